// The listing of a saved network and its writing into a circuit file: the file question, the
// network block, the standalone source block and output request, the parasitic comment and the
// copy of the loaded circuit behind the networks.
#include "engine/synthesis/syn_output.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <span>
#include <system_error>
#include <vector>

#include "common/files/file_block.h"
#include "common/files/units.h"
#include "common/fmt/edit_format.h"
#include "common/linebuf/line_buffer.h"
#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msg/text_output.h"
#include "common/msgkeys.h"
#include "common/reader/line_reader.h"
#include "common/text/text.h"
#include "engine/synthesis/syn_dialogue.h"
#include "engine/synthesis/syn_store.h"
#include "platform/safe_file.h"

namespace qjeng {

namespace {

// Electrical length in degrees of one mil of line in air at 1 GHz: 360 / (c / 1 GHz) with
// c = 299,792,458 m/s and 25.4 µm per mil.
constexpr float kInfiniteEdge = 900.0f; // an F2 from here has no upper edge: lengths at F1
constexpr size_t kRecordWidth = common::kWrtUnitWidth;
constexpr int32_t kNodeWidth = 3;
// The STEP line divides the band into ten: 1 to 2 GHz gives a step of 0.1 GHz.
constexpr int32_t kFreqSteps = 10;
constexpr int32_t kLineNodeFields = 2; // a request line: keyword, then its two nodes

// The walk of a saved network as the writer takes it: the entries in writing order and the
// entries of its terminations.
struct NetworkWalk {
  // Indices into the saved table, counted from 1, terminations included. For saved codes RS, CP,
  // LS, RL a forward walk holds 1, 2, 3, 4 and an input walk 4, 3, 2, 1.
  std::vector<int32_t> entries;
  // Zero means the termination was not met. A forward walk succeeds without an RS, so this one can
  // still be 0 when the block is written; rlEntry is set by every successful walk.
  int32_t rsEntry = 0;
  int32_t rlEntry = 0;
};

void ReportCode(std::string_view routine, int32_t code) {
  const int32_t first = kCodeOS, last = kCodeTRF, terminations = kCodeRS, lumped = kCodeLP;
  common::msg_report_key_plain(common::kSevError, common::msgkey::kSynElementCode, routine, "ICODE", first,
                               last, terminations, lumped, code);
}

void ReportIndex(std::string_view routine, int32_t index) {
  common::msg_report_key_plain(common::kSevError, common::msgkey::kSynIndexRange, routine, "I", 1,
                               kSavedEntries, index);
}

// Plans the walk: an input network from its first RL back to RS, any other from entry 1 forward
// to RL. False, reported, when a code belongs to no list or a termination is never met.
bool PlanWalk(bool input, NetworkWalk &walk) {
  const SavedNetwork &s = synNet().saved;
  // The forward walk ends at the first RL. Running through the whole table without one is reported
  // as the index just past its end.
  if (!input) {
    for (int32_t k = 1; k <= kSavedEntries; ++k) {
      const int32_t c = s.at(k).Code;
      if (!IsSavedCode(c)) {
        ReportCode("SAVCKT", c);
        return false;
      }
      walk.entries.push_back(k);
      if (c == kCodeRS)
        walk.rsEntry = k;
      if (c == kCodeRL) {
        walk.rlEntry = k;
        return true;
      }
    }
    ReportIndex("SAVCKT", kSavedEntries + 1);
    return false;
  }
  // The input walk needs its starting point first, so the first RL is searched for before any code
  // is checked; entries behind it play no part.
  int32_t rl = 0;
  for (int32_t k = 1; k <= kSavedEntries && rl == 0; ++k)
    if (s.at(k).Code == kCodeRL)
      rl = k;
  if (rl == 0) {
    ReportIndex("SAVCKT", kSavedEntries + 1);
    return false;
  }
  walk.rlEntry = rl;
  for (int32_t k = rl; k >= 1; --k) {
    const int32_t c = s.at(k).Code;
    if (!IsSavedCode(c)) {
      ReportCode("SAVCKT", c);
      return false;
    }
    walk.entries.push_back(k);
    if (c == kCodeRS) {
      walk.rsEntry = k;
      return true;
    }
  }
  // The walk passed entry 1 without meeting RS, which is reported as index 0. The caller must not
  // use the partly filled walk.
  ReportIndex("SAVCKT", 0);
  return false;
}

// Right-aligned in three columns, wider when the number needs it, so a large node number keeps its
// digits: 7 gives "  7" and 1234 gives "1234".
std::string NodeText(int32_t node) {
  const std::string digits = std::to_string(node);
  return common::fmtI(node, std::max(kNodeWidth, static_cast<int32_t>(digits.size())));
}

std::string StubLine(std::string_view name, int32_t n1, int32_t n2, double z, double e, double f) {
  return synLayout("(2x,a3,1x,i3,1x,i3,2x,'Z=',f9.4,'OH',2x,'E=',f10.4,2x,'F=',f12.4,'GHZ')",
                   {name, n1, n2, z, e, f});
}

std::string LumpedLine(int32_t code, int32_t n1, int32_t n2, double value) {
  const bool capacitor = code == kCodeCS || code == kCodeCP;
  return synLayout(capacitor ? "(2x,'CAP',1x,i3,1x,i3,' C=',f9.4,'PF')"
                             : "(2x,'IND',1x,i3,1x,i3,' L=',f9.4,'NH')",
                   {n1, n2, value});
}

// Whatever is not one of the four parallel codes counts as series. That covers the transformer,
// but also the terminations, so a caller walking a network has to keep those from advancing the
// node.
bool Series(int32_t code) { return code != kCodeOP && code != kCodeSP && code != kCodeCP && code != kCodeLP; }

// A parasitic as the comment and the source block write it.
struct ParasiticForm {
  std::string_view key;
  int32_t code;
};
constexpr std::array<ParasiticForm, 8> kParasiticForms = {{
    {"os", kCodeOS},
    {"ss", kCodeSS},
    {"op", kCodeOP},
    {"sp", kCodeSP},
    {"cs", kCodeCS},
    {"ls", kCodeLS},
    {"cp", kCodeCP},
    {"lp", kCodeLP},
}};

// The code of the parasitic the request names; 0 when it names none.
int32_t ParasiticCode() {
  // The key is a fixed field of four characters padded on the right, such as "cp  ", so it is
  // trimmed before the comparison. The comparison is exact and expects lower case.
  const std::array<char, 4> &key = synNet().request.ParasiticKey;
  const std::string_view k = common::trimmedRight(std::string_view(key.data(), key.size()));
  for (const ParasiticForm &f : kParasiticForms)
    if (f.key == k)
      return f.code;
  return 0;
}

bool HasParasitic() {
  const std::array<char, 4> &key = synNet().request.ParasiticKey;
  return std::any_of(key.begin(), key.end(), [](char c) { return c != ' ' && c != '\0'; });
}

void WriteBlock(SynCircuitFile &file, const NetworkWalk &walk, std::string_view name, int32_t count) {
  const SynRequest &req = synNet().request;
  const SavedNetwork &s = synNet().saved;
  // An empty name selects the standalone form, with its own FREQ and OUT blocks. A named network
  // becomes a numbered block for the circuit copied in behind it.
  const bool standalone = name.empty();
  const double f = req.F2 >= kInfiniteEdge ? req.F1 : req.F2;
  // The node reached so far. Parallel elements go from it to ground, node 0; series elements go to
  // the next node and advance it. CP, LS, CP gives 1-0, 1-2, 2-0 and leaves n at 2, the block's
  // second port.
  int32_t n = 1;
  file.Record(" BLK");
  for (int32_t k : walk.entries) {
    const SavedEntry &e = s.at(k);
    const int32_t c = e.Code;
    const int32_t second = Series(c) ? n + 1 : 0;
    if (IsLineCode(c)) {
      // The saved length is in mils, so the angle has to be computed at the same frequency f that
      // the line prints as F.
      const double length = f * kDegreesPerGhzMil * e.LengthMils;
      // The Fits calls repeat the width and decimals of the layout that prints the value, and the
      // two must be changed together. A misfit does not stop the block here; it makes Close
      // withhold the file.
      file.Fits("a line's impedance Z", e.Value, 9, 4);
      file.Fits("a line's electrical length E", length, 10, 4);
      file.Fits("a line's frequency F", f, 12, 4);
      file.Record(StubLine(LineWord(c), n, second, e.Value, length, f));
    } else if (c == kCodeTRF) {
      file.Fits("the transformer's ratio N", e.Value, 9, 4);
      file.Record(synLayout("(2x,a3,1x,i3,1x,i3,2x,'N=',f9.4)", {"trf", n, second, e.Value}));
    } else if (IsLumpedCode(c)) {
      file.Fits(c == kCodeCS || c == kCodeCP ? "a capacitance C (pF)" : "an inductance L (nH)", e.Value, 9,
                4);
      file.Record(LumpedLine(c, n, second, e.Value));
    } else {
      // Skipping the rest of the loop matters: Series is true for the terminations, so falling
      // through would count a node that no element connects.
      continue; // the terminations
    }
    if (second != 0)
      ++n;
  }
  const double rs = walk.rsEntry != 0 ? s.at(walk.rsEntry).Value : 0.0;
  const double rl = s.at(walk.rlEntry).Value;
  if (!standalone) {
    file.Record(synLayout("(' *',2x,'RS = ',f8.3)", {rs}));
    WriteParasiticComment(file);
    file.Record(synLayout("(' *',2x,'RL = ',f8.3)", {rl}));
    // One blank fewer after a two-digit number keeps 2POR in the same column: "imN3:  2POR" and
    // "imN12: 2POR".
    const std::string digits = std::to_string(count);
    file.Direct("  " + std::string(name) + "N" + digits + ":" + (digits.size() == 1 ? "  " : " ") +
                "2POR 1 " + common::fmtI(n, kNodeWidth));
    file.Direct(" END");
    return;
  }
  file.Direct(synLayout("(2x,a1,':',1x,'2POR',1x,'1',1x,i3)", {"a", n}));
  file.Direct(" END");
  file.Direct(" FREQ");
  // Zero is accepted here because a band may start at 0; the upper edge and the step must still be
  // above zero after rounding.
  file.Fits("the band's lower edge F1 (GHz)", req.F1, 9, 2, false);
  file.Fits("the band's upper edge F2 (GHz)", req.F2, 9, 2);
  // A very narrow band fails this check: a width of 0.004 GHz gives a step of 0.0004, which prints
  // as 0.000.
  file.Fits("the frequency step (GHz)", (req.F2 - req.F1) / kFreqSteps, 8, 3);
  file.Direct(synLayout("(2x,'STEP',f9.2,'GHZ',2x,f9.2,'GHZ',f8.3,'GHZ')",
                        {req.F1, req.F2, (req.F2 - req.F1) / kFreqSteps}));
  file.Direct(" END");
  // With a parasitic, the source is a block of its own and the output request refers to it, so
  // that routine writes the OUT block in place of the one below.
  if (HasParasitic()) {
    WriteSourceBlock(file, static_cast<float>(rl));
    return;
  }
  file.Record(" OUT");
  file.Fits("the source termination R1", rs, 8, 3, false);
  file.Fits("the load termination R2", rl, 8, 3);
  file.Record(synLayout("('  PRI ',a,' R1=',f8.3,' R2=',f8.3,'  S')", {"a   ", rs, rl}));
  file.Record(" END");
}

// A node field of a request line, truncated; 0 for a field that holds no usable number.
int32_t NodeField(int32_t k) {
  int32_t node = 0;
  return synInteger(k, node) ? node : 0;
}

} // namespace

SynCircuitFile::~SynCircuitFile() {
  try {
    Close();
  } catch (...) {
    // A message that could not be posted: the close itself has been done.
  }
}

bool SynCircuitFile::Open(std::string_view name) {
  // A file still open is finished first, so its text is written or its misfit reported before the
  // state is reused. If the new name is refused, no file is open afterwards.
  Close();
  namespace fs = std::filesystem;
  const std::string path(common::trimmedRight(name));
  bool usable = !path.empty();
  std::error_code ec;
  if (usable) {
    // The link itself is examined, not its target, so a symbolic link is refused like a directory
    // or device. A name that does not exist yet is acceptable; any other lookup failure is not.
    const fs::file_status st = fs::symlink_status(path, ec);
    if (fs::exists(st))
      usable = fs::is_regular_file(st) && ::access(path.c_str(), W_OK) == 0;
    else
      usable = st.type() == fs::file_type::not_found;
  }
  if (usable) {
    // The directory must allow writing and searching even if the file already exists. A bare name
    // has no parent path and is checked against the current directory.
    fs::path dir = fs::path(path).parent_path();
    if (dir.empty())
      dir = ".";
    usable = ::access(dir.c_str(), W_OK | X_OK) == 0;
  }
  if (!usable) {
    common::msg_report_key_plain(common::kSevWarning, common::msgkey::kSynFileOpen, path);
    return false;
  }
  // Nothing reaches the disk yet: text gathers in memory until Close, and both the text and the
  // misfit of an earlier file must be cleared here.
  path_ = path;
  text_.clear();
  misfit_.clear();
  written_ = false;
  open_ = true;
  common::cnstblk().circuitFileOpen = -1;
  return true;
}

// Normalizes a line to one leading blank, at most kRecordWidth characters of text, and blank
// padding to a fixed length. The log receives the text as passed in, even when no file is open.
void SynCircuitFile::Record(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  std::string_view body = first == std::string_view::npos ? std::string_view{} : text.substr(first);
  body = common::trimmedRight(body).substr(0, kRecordWidth);
  std::string record = " ";
  record += body;
  record.resize(1 + kRecordWidth, ' ');
  Whole(record);
  common::WriteMessage(common::kDestLog, text);
}

// Unlike Record, keeps the text's own indentation and length, and echoes it to the audit unit
// rather than the log.
void SynCircuitFile::Direct(std::string_view text) {
  Whole(text);
  common::UnitWriteText(common::cnstblk().auditUnit, text);
}

// Both other writers pass through here. Without an open file the text is dropped silently, so
// callers can produce a network whether or not a file was chosen.
void SynCircuitFile::Whole(std::string_view text) {
  if (!open_)
    return;
  text_ += text;
  text_ += '\n';
  written_ = true;
}

// Tells whether a value can be printed in a fixed-point field. With width 9 and 4 decimals a
// positive value must stay below 10000 and a negative one, which spends a place on its sign, above
// -1000.
bool SynCircuitFile::Fits(std::string_view what, double value, int32_t width, int32_t decimals,
                          bool positive) {
  const double scale = std::pow(10.0, decimals);
  // The test uses the printed value, since rounding can add a digit or lose the number: with 4
  // decimals 9999.99996 becomes 10000.0000 and is too wide, and 0.00004 becomes zero and fails
  // where a positive value is required.
  const double rounded = std::round(value * scale) / scale;
  // Fw.d keeps w - d - 1 places for the sign and the digits in front of the point.
  const double limit = std::pow(10.0, width - decimals - 1 - (rounded < 0.0 ? 1 : 0));
  const bool fits = std::isfinite(value) && std::fabs(rounded) < limit && (!positive || rounded > 0.0);
  // The first misfit is kept, and later ones do not replace it. It is formatted in exponent form
  // because the number may not suit the fixed field.
  if (!fits && misfit_.empty() && open_) {
    const std::string number = common::fmtE(value, 13, 5);
    misfit_ =
        std::string(what) + " = " + number.substr(std::min(number.find_first_not_of(' '), number.size()));
  }
  return fits;
}

void SynCircuitFile::Close() {
  if (!open_)
    return;
  // Cleared before anything is reported or written, so a second call, such as the destructor's
  // after an explicit Close, does nothing.
  open_ = false;
  common::cnstblk().circuitFileOpen = 0;
  // One misfit withholds the whole file, so a file already on disk under that name is not replaced
  // by a network with an unprintable value.
  if (!misfit_.empty()) {
    common::msg_report_key_plain(common::kSevError, common::msgkey::kSynValueMisfit, path_, misfit_);
    return;
  }
  // A file that was opened but received no text is not written at all.
  if (written_ && !platform::WriteFileAtomically(path_, text_))
    common::msg_report_key_plain(common::kSevError, common::msgkey::kFileWriteFailed, path_);
}

void PRICKT() {
  const SavedNetwork &s = synNet().saved;
  if (s.at(1).Code == kCodeNone)
    return;
  synShow(" ");
  synShow("Line length(s), if any, in air.");
  synShow("Network Description:");
  synShow("  Element                  Value");
  // Numbers the elements alone: terminations are listed without a number, so RS, CP, LS, RL shows
  // CP as 1 and LS as 2.
  int32_t k = 1;
  for (int32_t i = 1; i <= kSavedEntries; ++i) {
    const SavedEntry &e = s.at(i);
    const int32_t c = e.Code;
    // This is a range test on the codes, so it relies on their order: everything from kCodeOS to
    // kCodeTRF is listed with a length in mils.
    if (c >= kCodeOS && c <= kCodeTRF) {
      synShow(synLayout("(1x,i2,5x,a3,5x,f6.1,1x,a4,5x,f6.1,1x,'MILS')",
                        {k++, ElementName(c), e.Value, ElementUnit(c), e.LengthMils}));
    } else if (IsLumpedCode(c)) {
      synShow(synLayout("(1x,i2,5x,a3,14x,f9.4,1x,a2)", {k++, ElementName(c), e.Value, ElementUnit(c)}));
    } else if (c == kCodeRS || c == kCodeRL) {
      synShow(synLayout("(8x,a,5x,f6.1,1x,a)", {c == kCodeRS ? "rs  " : "rl  ", e.Value, "Ohms"}));
      if (c == kCodeRL)
        return;
    } else {
      ReportCode("PRICKT", c);
      return;
    }
  }
  ReportIndex("PRICKT", kSavedEntries + 1);
}

void AskCircuitFile(SynCircuitFile &file) {
  int32_t count = 0;
  // An answer without fields asks again, until the dialogue reports that it has stopped.
  while (count == 0 && !synDialogueStopped())
    count = synAsk(SynQ::kCircuitFile, {}, common::kDestScreen);
  // After the answer cap the question counts as answered "q".
  if (synDialogueStopped())
    return;
  const std::string_view name = common::fieldTable().text(1);
  if (common::MatchNC(name, "quit") == common::kTrue)
    return;
  // The engine takes kEngineConsoleMax characters of a console line: a name that reaches the last
  // of them may have been cut, and a cut name would write another file.
  if (common::fieldTable().end(1) >= common::kEngineConsoleMax) {
    common::msg_report_key_plain(common::kSevWarning, common::msgkey::kSynFileOpen, std::string(name));
    return;
  }
  // The result is not needed: a refused name has been reported by Open, and the file then stays
  // closed and ignores what is written to it.
  file.Open(name);
}

void SAVCKT(SynCircuitFile &file, int32_t served, std::string_view name, int32_t inputs, int32_t outputs) {
  const std::string_view role = common::trimmedRight(name);
  // An input network is walked from RL to RS, so its node 1 lies at the RL end; for other networks
  // it lies at the RS end.
  const bool input = role == "im";
  NetworkWalk walk;
  // An empty network or a failed walk writes nothing, but the closing below still takes place, so
  // text gathered from earlier networks is not lost.
  if (synNet().saved.at(1).Code != kCodeNone && PlanWalk(input, walk))
    WriteBlock(file, walk, role, input ? inputs : outputs);
  if (served < 1)
    file.Close();
}

void WriteSourceBlock(SynCircuitFile &file, float rl) {
  const int32_t code = ParasiticCode();
  if (code == 0)
    return;
  const SynRequest &req = synNet().request;
  const bool series = Series(code);
  file.Record(" BLK");
  file.Fits("the parasitic's value", req.ParasiticFinalValue, 9, 4);
  if (IsLineCode(code)) {
    file.Fits("the parasitic's electrical length E", req.ParasiticFinalAngle, 10, 4);
    file.Fits("the parasitic's frequency F", req.F2, 12, 4);
    file.Record(StubLine(LineWord(code), 1, series ? 2 : 0, req.ParasiticFinalValue, req.ParasiticFinalAngle,
                         req.F2));
  } else {
    file.Record(LumpedLine(code, 1, series ? 2 : 0, req.ParasiticFinalValue));
  }
  // The resistance sits behind the parasitic as seen from port node 1: a series one joins nodes 1
  // and 2 with R from 2 to ground, a parallel one shares node 1 with R.
  const int32_t m = series ? 2 : 1;
  file.Fits("the parasitic's source resistance R", req.ParasiticRS, 8, 3);
  file.Record(synLayout("('  RES ',i3,1x,i3,' R=',f8.3)", {m, 0, req.ParasiticRS}));
  file.Record(synLayout("('  SOURCE: 1POR 1 ',i3)", {0}));
  file.Record(" END");
  file.Record(" OUT");
  file.Fits("the load termination R2", rl, 8, 3);
  file.Record(synLayout("('  PRI',1x,a,' Z1=SOURCE',' R2=',f8.3,'  S')", {"a   ", rl}));
  file.Record(" END");
}

// Yields an empty string when the request's key matches no known parasitic, which the writer below
// takes as nothing to record.
std::string ParasiticCommentText() {
  const int32_t code = ParasiticCode();
  if (code == 0)
    return {};
  const SynRequest &req = synNet().request;
  const bool series = Series(code);
  if (IsLineCode(code))
    return synLayout(
        "(' *',1x,a3,2x,a,'Z = ',f10.5,'Ohms',1x,'  E = ',f9.5,a,'F = ',f10.5,' GHz(PARASITIC)')",
        {LineWord(code), series ? "SE   " : "PA   ", req.ParasiticFinalValue, req.ParasiticFinalAngle,
         series ? "    " : "   ", req.F2});
  const bool capacitor = code == kCodeCS || code == kCodeCP;
  return synLayout("(' *',2x,a3,2x,a,a1,' =',f10.5,1x,a2,'(PARASITIC)')",
                   {capacitor ? "CAP" : "IND", series ? "SE   " : "PA   ", capacitor ? "C" : "L",
                    req.ParasiticFinalValue, capacitor ? "pF" : "nH"});
}

void WriteParasiticComment(SynCircuitFile &file) {
  const std::string text = ParasiticCommentText();
  if (!text.empty())
    file.Record(text);
}

void CopyCircuitText(SynCircuitFile &file) {
  common::BufGo(1);
  std::string buf(static_cast<size_t>(common::kLogicalLineMax), ' ');
  int32_t inputs = 0, outputs = 0;
  const int32_t lines = common::lineBuffer().lineCount;
  for (int32_t i = 0; i < lines; ++i) {
    int32_t length = 0;
    common::BufGet(std::span<char>(buf), length);
    if (length < 0)
      break;
    // Empty lines are left out of the copy; a negative length ends it early.
    if (length == 0)
      continue;
    const std::string_view line(buf.data(), std::min(static_cast<size_t>(length), buf.size()));
    // The line is placed in the input line and split again, so that the keyword tests and
    // NodeField below work on this line's fields.
    common::inputLine().setText(line);
    int32_t count = common::kRdResplit;
    common::RdLine(common::kLineBufferUnit, count);
    common::WriteMessage(common::kDestLog, line);
    const bool input = count > 0 && synIs("imn");
    const bool output = count > 0 && synIs("omn");
    if (!input && !output) {
      file.Whole(line);
      continue;
    }
    // The request becomes an instance of its block, between the request's own two nodes.
    const int32_t n = input ? ++inputs : ++outputs;
    const std::string keyword(common::fieldTable().text(1).substr(0, 3));
    file.Whole("  " + keyword + std::to_string(n) + "  " + NodeText(NodeField(kLineNodeFields)) + " " +
               NodeText(NodeField(kLineNodeFields + 1)));
  }
  // The networks written earlier and this copy share one text, and this call puts both on disk, so
  // it has to come after the last line.
  file.Close();
}

} // namespace qjeng
