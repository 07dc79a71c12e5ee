// Old model files brought to the current keywords: renames and removals per model kind as one
// table, the CTRL section's renamed and dropped lines, the analysis line commented out. The
// original is kept in a backup that is never overwritten; the file is replaced whole.
#include "engine/input/data/old_model_translate.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>
#include <vector>

#include "common/text/text.h"
#include "engine/input/feature_scan.h"
#include "platform/byte_order_mark.h"
#include "platform/safe_file.h"

namespace qjeng {

namespace {

// The limit is 64 MiB. A read that does not succeed ends the translation with status 1, before the
// backup or the file is written.
constexpr size_t kMaxFileBytes = size_t{64} << 20;

enum class Action {
  Rename,        // the keyword takes its new name
  Remove,        // the keyword goes with its "=" and value
  RemoveModel,   // a model name: it goes with the "MODEL =" before it
  RemoveWithOne, // a model name that goes with the one token after it
};

// `now` is read for Rename alone; the removing rows leave it empty.
struct RenameRow {
  ModelKind kind;
  std::string_view old;
  std::string_view now;
  Action action;
};

// A row counts only for its own kind, so one old word may stand under several, as ALPHA does for
// Diode and Fet. Two old words may also share a new one: ISGD and IBO both become IB0. The array
// size must follow the number of rows, since a size too large compiles and leaves blank rows at
// the end.
constexpr std::array<RenameRow, 60> kRenames{{
    {ModelKind::Bip, "TEMP", "TJ", Action::Rename},      {ModelKind::Bip, "FC", "FCC", Action::Rename},
    {ModelKind::Bip, "IBMIN", "IBMN", Action::Rename},   {ModelKind::Bip, "IBMAX", "IBMX", Action::Rename},
    {ModelKind::Bip, "NPLOT", "NPLT", Action::Rename},   {ModelKind::Bip, "ANA", "", Action::Remove},
    {ModelKind::Diode, "CDO", "CD0", Action::Rename},    {ModelKind::Diode, "RO", "R0", Action::Rename},
    {ModelKind::Diode, "ALPHA", "ALFA", Action::Rename}, {ModelKind::Diode, "GAMMA", "GAMA", Action::Rename},
    {ModelKind::Diode, "ANA", "", Action::Remove},       {ModelKind::Fet, "CURT", "", Action::RemoveModel},
    {ModelKind::Fet, "MATK", "", Action::RemoveModel},   {ModelKind::Fet, "STATZ", "", Action::RemoveModel},
    {ModelKind::Fet, "TOM", "", Action::RemoveModel},    {ModelKind::Fet, "NMOS", "", Action::RemoveWithOne},
    {ModelKind::Fet, "PMOS", "", Action::RemoveWithOne}, {ModelKind::Fet, "VTO", "VT0", Action::Rename},
    {ModelKind::Fet, "LAMBDA", "LAMB", Action::Rename},  {ModelKind::Fet, "ALPHA", "ALFA", Action::Rename},
    {ModelKind::Fet, "AO", "A0", Action::Rename},        {ModelKind::Fet, "GAMMA", "GAMA", Action::Rename},
    {ModelKind::Fet, "VDSO", "VDS0", Action::Rename},    {ModelKind::Fet, "CGSO", "CGS0", Action::Rename},
    {ModelKind::Fet, "FCGS", "MGS", Action::Rename},     {ModelKind::Fet, "CGDO", "CGD0", Action::Rename},
    {ModelKind::Fet, "FCGD", "MGD", Action::Rename},     {ModelKind::Fet, "ISGS", "IS", Action::Rename},
    {ModelKind::Fet, "NGS", "N", Action::Rename},        {ModelKind::Fet, "RFGS", "RF", Action::Rename},
    {ModelKind::Fet, "RAGS", "R1", Action::Rename},      {ModelKind::Fet, "ISGD", "IB0", Action::Rename},
    {ModelKind::Fet, "NGD", "NR", Action::Rename},       {ModelKind::Fet, "VBGD", "VBD", Action::Rename},
    {ModelKind::Fet, "TEMP", "TJ", Action::Rename},      {ModelKind::Fet, "VGMIN", "VGMN", Action::Rename},
    {ModelKind::Fet, "VGMAX", "VGMX", Action::Rename},   {ModelKind::Fet, "VDMIN", "VDMN", Action::Rename},
    {ModelKind::Fet, "VDMAX", "VDMX", Action::Rename},   {ModelKind::Fet, "NPLOT", "NPLT", Action::Rename},
    {ModelKind::Fet, "VPO", "VP0", Action::Rename},      {ModelKind::Fet, "IGO", "IG0", Action::Rename},
    {ModelKind::Fet, "IBO", "IB0", Action::Rename},      {ModelKind::Fet, "R1O", "R10", Action::Rename},
    {ModelKind::Fet, "C1O", "C10", Action::Rename},      {ModelKind::Fet, "CFO", "CF0", Action::Rename},
    {ModelKind::Fet, "DELTA", "DELT", Action::Rename},   {ModelKind::Fet, "LEVEL", "LVL", Action::Rename},
    {ModelKind::Fet, "CGBO", "CGB0", Action::Rename},    {ModelKind::Fet, "UO", "U0", Action::Rename},
    {ModelKind::Fet, "UCRIT", "UCRT", Action::Rename},   {ModelKind::Fet, "THETA", "THET", Action::Rename},
    {ModelKind::Fet, "KAPPA", "KAPA", Action::Rename},   {ModelKind::Fet, "VBSO", "VBS0", Action::Rename},
    {ModelKind::Fet, "VBGS", "", Action::Remove},        {ModelKind::Fet, "GMGS", "", Action::Remove},
    {ModelKind::Fet, "RFGD", "", Action::Remove},        {ModelKind::Fet, "RAGD", "", Action::Remove},
    {ModelKind::Fet, "GMGD", "", Action::Remove},        {ModelKind::Fet, "ANA", "", Action::Remove},
}};

// Lines of the CTRL section that no longer exist.
constexpr std::array<std::string_view, 7> kDroppedControl = {"SVTOL", "CFNEWT", "INITSWP", "ANAG",
                                                             "RANGE", "SHOWDC", "PTH"};

using Tokens = std::vector<std::string>;

bool Is(const std::string &token, std::string_view word) {
  return common::KeyEq(token, word) == common::kTrue;
}

// The first matching row wins. The pointer leads into the constant table, so it stays valid;
// nullptr means the token is kept.
const RenameRow *FindRename(ModelKind kind, const std::string &token) {
  for (const RenameRow &r : kRenames)
    if (r.kind == kind && Is(token, r.old))
      return &r;
  return nullptr;
}

// Removes the token at k with its "=" and value when they follow.
void RemoveWithValue(Tokens &t, size_t k) {
  // "VBGS = 1" loses three tokens, "VBGS =" at the end of the line two, and a bare "VBGS" one. The
  // following token then stands at k, so a caller that goes on scanning must not advance.
  size_t n = 1;
  if (k + 1 < t.size() && t[k + 1] == "=")
    n = std::min<size_t>(3, t.size() - k);
  t.erase(t.begin() + static_cast<std::ptrdiff_t>(k), t.begin() + static_cast<std::ptrdiff_t>(k + n));
}

// Every repeat of the words after the first of each goes.
void DropRepeats(Tokens &t, std::initializer_list<std::string_view> words) {
  // Each word is counted by itself: "NPN NPN PNP" becomes "NPN PNP". The index stays put after an
  // erase, because the next token has moved into its place.
  for (std::string_view w : words) {
    bool seen = false;
    for (size_t k = 0; k < t.size();) {
      if (Is(t[k], w)) {
        if (seen) {
          t.erase(t.begin() + static_cast<std::ptrdiff_t>(k));
          continue;
        }
        seen = true;
      }
      ++k;
    }
  }
}

void TranslateModel(Tokens &t, size_t from, ModelKind kind) {
  if (kind == ModelKind::Bip)
    DropRepeats(t, {"NPN", "PNP"});
  if (kind == ModelKind::Diode)
    DropRepeats(t, {"CHIP", "BEAM", "PACK"});
  // The index moves on only past a token that is kept or renamed; after a removal the same
  // position holds a token not yet looked at.
  for (size_t k = from; k < t.size();) {
    // Only "MODEL" and "=" go here, and the type stays as a bare word: "BIP MODEL = NPN" becomes
    // "BIP NPN". The check on k + 2 keeps the look-ahead inside the line.
    if (kind == ModelKind::Bip && Is(t[k], "MODEL") && k + 2 < t.size() && t[k + 1] == "=" &&
        (Is(t[k + 2], "NPN") || Is(t[k + 2], "PNP"))) {
      t.erase(t.begin() + static_cast<std::ptrdiff_t>(k), t.begin() + static_cast<std::ptrdiff_t>(k + 2));
      continue;
    }
    // Every token from `from` on is looked up, values as well as keywords. That is how a model
    // name standing after "MODEL =" is found.
    const RenameRow *row = FindRename(kind, t[k]);
    if (row == nullptr) {
      ++k;
      continue;
    }
    // This has to be known before anything is erased, as it looks at the two tokens ahead of k.
    const bool afterModel = k >= 2 && t[k - 1] == "=" && Is(t[k - 2], "MODEL");
    switch (row->action) {
    case Action::Rename:
      t[k] = std::string(row->now);
      ++k;
      break;
    case Action::Remove:
      RemoveWithValue(t, k);
      break;
    case Action::RemoveModel:
    case Action::RemoveWithOne: {
      // A model name is the value of "MODEL =": the three go together.
      const size_t first = afterModel ? k - 2 : k;
      // `last` is one past the final token to go. "MODEL = CURT" loses all three tokens, "CURT =
      // 1" also three, and "CURT" alone one. NMOS and PMOS take the next token along, and the
      // minimum holds the range inside a line that ends early.
      size_t last = k + 1;
      if (row->action == Action::RemoveWithOne)
        last = std::min(t.size(), k + 2);
      else if (!afterModel && k + 1 < t.size() && t[k + 1] == "=")
        last = std::min(t.size(), k + 3);
      t.erase(t.begin() + static_cast<std::ptrdiff_t>(first), t.begin() + static_cast<std::ptrdiff_t>(last));
      // The erased range may begin two tokens before k, so the scan resumes at its start. In "FET
      // MODEL = CURT VTO = -1", k falls from 3 to 1, where VTO now stands and is renamed next.
      k = first;
      break;
    }
    }
  }
}

// The search starts at 1, so the element's own name in front is never removed. Later repeats of
// the word stay.
void RemoveFirst(Tokens &t, std::string_view word) {
  for (size_t k = 1; k < t.size(); ++k)
    if (Is(t[k], word)) {
      RemoveWithValue(t, k);
      return;
    }
}

// The kind of a model or element line. A ".MODEL" card names its kind second or, after the
// model's name, third (the form the feature scan looks for); the renames start after it.
ModelKind KindOf(const Tokens &t, size_t &from) {
  // `from` ends up just behind the kind: 2 for ".MODEL FET" and 3 for ".MODEL M1 FET". Element
  // lines keep 1, as their kind is the first token. The caller must pass at least one token.
  from = 1;
  if (Is(t[0], ".MODEL")) {
    for (size_t k = 1; k <= 2 && k < t.size(); ++k) {
      from = k + 1;
      if (Is(t[k], "BIP"))
        return ModelKind::Bip;
      if (Is(t[k], "DIOD") || Is(t[k], "D"))
        return ModelKind::Diode;
      if (Is(t[k], "FET"))
        return ModelKind::Fet;
    }
    return ModelKind::None;
  }
  if (Is(t[0], "BIP"))
    return ModelKind::Bip;
  if (Is(t[0], "DIOD"))
    return ModelKind::Diode;
  if (Is(t[0], "FET"))
    return ModelKind::Fet;
  if (Is(t[0], "LD"))
    return ModelKind::Ld;
  if (Is(t[0], "IPRB") || Is(t[0], "VPRB"))
    return ModelKind::Probe;
  if (Is(t[0], "MUI"))
    return ModelKind::Mui;
  return ModelKind::None;
}

bool IsInteger(const std::string &text) {
  int32_t value = 0;
  int32_t error = 0;
  common::Txt2Int(text, value, error);
  return error == 0;
}

// Tokens are set one blank apart, so the spacing inside a line is lost. OldModelLine therefore
// uses this only for lines that changed.
std::string Join(const Tokens &t) {
  std::string out;
  for (const std::string &s : t) {
    if (!out.empty())
      out += ' ';
    out += s;
  }
  return out;
}

} // namespace

// The last extension gives way to ".qj6": "amp.v2.ckt" becomes "amp.v2.qj6" in the same directory.
// A dot in first place is part of the name and stays. Files that differ only in their extension
// share one backup name.
std::string OldModelBackupName(std::string_view fileName) {
  const std::filesystem::path path(fileName);
  std::string base = path.filename().string();
  const size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot > 0)
    base.erase(dot);
  return (path.parent_path() / (base + ".qj6")).string();
}

// `kind` goes in and out: a model or element line sets it, and the "+" lines after it are
// translated by the same kind. The caller must therefore pass the same variable for the lines of a
// file, in their order.
std::string OldModelLine(std::string_view line, bool controlSection, ModelKind &kind, bool &write) {
  write = true;
  const std::string_view code = BeforeComment(line);
  // This relies on the code part being the front of the line; what follows it is carried over
  // unchanged.
  const std::string_view comment = line.substr(code.size());
  Tokens t = ModelTokens(code);
  if (t.empty())
    return std::string(line);
  if (Is(t[0], "DCANALYSIS")) {
    // The position counts from 1. A line starting at its first character gets a "*" in front;
    // otherwise the blank just before the word is overwritten, so with text from position 3 the
    // character at index 1 changes and the length stays the same.
    const int32_t first = common::FstNB(line);
    std::string out(line);
    if (first <= 1)
      out.insert(0, "*");
    else
      out[static_cast<size_t>(first - 2)] = '*';
    return out;
  }
  // The translation edits the tokens in place, so a copy is needed to tell whether anything
  // changed.
  const Tokens before = t;
  if (controlSection) {
    if (Is(t[0], "ANA")) {
      t[0] = "ANADER";
    } else if (Is(t[0], "DCANA")) {
      t[0] = "DCINIT";
    } else if (Is(t[0], "ITER")) {
      // The value is the third token in "ITER = 5" and the second in "ITER 5".
      const size_t v = t.size() > 2 && t[1] == "=" ? 2 : 1;
      // A value that is no integer keeps the line as written.
      if (v < t.size() && IsInteger(t[v]))
        t[0] = "MAXITER";
    }
  } else {
    size_t from = 1;
    // A continuation keeps the kind of the line it belongs to. Any other line sets the kind anew,
    // to None if it is not recognised, so the renames do not leak into the continuations of an
    // unrelated line.
    if (t[0] == "+") {
      from = 1;
    } else {
      kind = KindOf(t, from);
    }
    switch (kind) {
    case ModelKind::Bip:
    case ModelKind::Diode:
    case ModelKind::Fet:
      TranslateModel(t, from, kind);
      break;
    case ModelKind::Ld:
      for (size_t k = 1; k < t.size(); ++k)
        if (Is(t[k], "GAMMA"))
          t[k] = "GAMA";
      break;
    case ModelKind::Probe:
      RemoveFirst(t, "R");
      break;
    case ModelKind::Mui:
      RemoveFirst(t, "NC");
      break;
    case ModelKind::None:
      break;
    }
  }
  if (t == before)
    return std::string(line); // nothing to translate: the line stays as written
  // The blanks ahead of the first word are kept: with text from position 3, two characters are
  // copied. The lower bound of 0 keeps the length from turning negative.
  const int32_t first = common::FstNB(code);
  std::string out(code.substr(0, static_cast<size_t>(std::max(first - 1, 0))));
  out += Join(t);
  if (!comment.empty())
    out += " " + std::string(comment);
  return out;
}

// Status 0 means the file was rewritten, 1 that it could not be read, 2 that a backup existed or
// could not be written, and 4 that the rewrite failed. The backup is written first, so the old
// text is on disk before the file is replaced.
void OldModelTranslate(std::string_view fileName, int32_t &status) {
  const std::string name(fileName);
  std::string original;
  if (platform::ReadBoundedFile(name, kMaxFileBytes, original) != platform::ReadStatus::kOk) {
    status = 1;
    return;
  }
  // The first backup keeps the original: an existing one is never replaced.
  const std::string backup = OldModelBackupName(name);
  std::error_code ec;
  // The link itself is examined, so even a link that leads nowhere counts as an existing backup. A
  // failed query is not "not_found" either and also stops the work. A second run beside the first
  // backup ends here with status 2 and leaves the file alone.
  if (std::filesystem::symlink_status(backup, ec).type() != std::filesystem::file_type::not_found ||
      !platform::WriteFileAtomically(backup, original)) {
    status = 2;
    return;
  }
  // A byte-order mark stays at the head of the rewritten file, outside the first line's words.
  std::string text = original;
  const bool marked = platform::DropByteOrderMark(text);
  const std::vector<std::string> lines = SplitLines(text);
  std::string out(marked ? platform::kUtf8ByteOrderMark : std::string_view());
  bool control = false;
  ModelKind kind = ModelKind::None;
  for (const std::string &line : lines) {
    const std::string_view text = line;
    // A line with "*" in front is copied before the kind can change, so such a line between a
    // model card and its "+" lines does not separate them.
    if (!text.empty() && text.front() == '*') {
      out += line + "\n";
      continue;
    }
    const std::string_view body = BeforeComment(text);
    // The line that opens the section and the END that closes it are copied as they stand. END is
    // tested only inside the section; elsewhere it goes through OldModelLine like other lines.
    if (!control && StartsWithKey(body, "CTRL")) {
      control = true;
      out += line + "\n";
      continue;
    }
    if (control && common::KeyEq(body, "END") == common::kTrue) {
      control = false;
      out += line + "\n";
      continue;
    }
    // A dropped line leaves no empty line behind, so the lines after it move up. The same words
    // outside the section are not dropped.
    if (control && std::any_of(kDroppedControl.begin(), kDroppedControl.end(),
                               [&](std::string_view w) { return StartsWithKey(body, w); }))
      continue;
    bool write = true;
    const std::string translated = OldModelLine(text, control, kind, write);
    if (write)
      out += translated + "\n";
  }
  status = platform::WriteFileAtomically(name, out) ? 0 : 4;
}

} // namespace qjeng
