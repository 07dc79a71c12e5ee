// The write-back of optimised values. Each physical line of the circuit text is matched against the
// fields of the statement it belongs to; the fields on it that carry optimised values ("?"-marked
// numbers, and the values of optimised named values) are rewritten with five significant digits in
// the unit they were written in, and the line replaces its old text in the line buffer. The file is
// then rewritten whole through the safe writer.
#include "engine/input/loader/upd_ckt.h"
#include "engine/core/blocks/circuit_layout.h"

#include <array>
#include <cmath>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/files/file_block.h"
#include "common/linebuf/line_buffer.h"
#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "common/reader/line_reader.h"
#include "common/reader/unit_suffixes.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/services/callbacks.h"
#include "engine/core/services/circuit_queries.h"
#include "engine/core/services/run_names.h"
#include "platform/safe_file.h"

namespace qjeng {

namespace {

constexpr int32_t kSignificantDigits = 5;
constexpr int32_t kMaxGroup = 6;
constexpr int32_t kNamedValueKind = 1;

enum class Outcome { Done, LineNotFound, BadUnit };

std::string BufferLine(int32_t n) {
  std::array<char, common::kBufLineMax + 1> text{};
  int32_t length = 0;
  common::BufGo(n);
  common::BufGet(text, length);
  return std::string(text.data(), static_cast<size_t>(std::clamp(length, 0, common::kBufLineMax)));
}

int32_t LineCount() {
  int32_t count = 0;
  int32_t current = 0;
  common::BufPos(count, current);
  return count;
}

// First non-blank character, or 0 for a blank line.
char Lead(std::string_view line) {
  const size_t p = line.find_first_not_of(" \t");
  return p == std::string_view::npos ? '\0' : line[p];
}

bool Skipped(std::string_view line) {
  const char c = Lead(line);
  return c == '\0' || c == '*' || c == ';';
}

// The statement text of a physical line: from its first non-blank character (past one leading "+"
// of a continuation) to the last non-blank character before a ";". Begin is 0-based.
struct Stretch {
  size_t begin = 0;
  std::string_view text;
};

Stretch StatementText(std::string_view line) {
  size_t b = line.find_first_not_of(" \t");
  if (b != std::string_view::npos && line[b] == '+')
    b = line.find_first_not_of(" \t", b + 1);
  if (b == std::string_view::npos)
    return {};
  size_t e = std::min(line.find(';', b), line.size());
  while (e > b && (line[e - 1] == ' ' || line[e - 1] == '\t'))
    --e;
  return {b, line.substr(b, e - b)};
}

bool IsMarkedNumber(int32_t k) { return common::fieldTable().kind(k) == common::kKindOptNumber; }

bool IsMarked(int32_t k) {
  const int32_t kind = common::fieldTable().kind(k);
  return kind <= -1 && kind >= -99;
}

bool TextIs(int32_t k, std::string_view word) {
  return common::KeyEq(common::fieldTable().text(k), word) != 0;
}

// The value at a compiled-circuit position held as a real; false outside the array.
bool WordAt(float position, double &value) {
  if (!std::isfinite(position))
    return false;
  const long p = std::lround(position);
  if (p < 1 || p > kCompiledCircuitWords)
    return false;
  value = circuit().at(static_cast<int32_t>(p));
  return true;
}

// The value with five significant digits. Between 0.01 and 0.1 the plain form spends one of its
// digits on the zero after the point, so the value is rounded here and given one digit more.
std::string FiveDigits(double v) {
  constexpr double kLow = 0.01;
  constexpr double kHigh = 0.1;
  constexpr double kScale = 1e6; // the fifth significant digit of 0.0xxxxx
  if (std::fabs(v) >= kLow && std::fabs(v) < kHigh)
    return common::Real2Txt(static_cast<float>(std::round(v * kScale) / kScale), kSignificantDigits + 1);
  return common::Real2Txt(static_cast<float>(v), kSignificantDigits);
}

// The new text of a field holding `value` in the unit it was written in.
bool NewFieldText(std::string_view old, double value, std::string &out) {
  const size_t last = old.find_last_of("0123456789.");
  if (last == std::string_view::npos || last + 1 == old.size()) {
    out = FiveDigits(value);
    return true;
  }
  const std::string_view suffix = old.substr(last + 1);
  const bool inverse = suffix.front() == '/';
  const std::string_view name = suffix.substr(inverse ? 1 : 0, 4);
  const common::UnitSuffix *unit = nullptr;
  for (const common::UnitSuffix &u : common::unitSuffixTable().entries)
    if (common::KeyEq(std::string_view(u.name.data(), u.name.size()), name) != 0) {
      unit = &u;
      break;
    }
  if (unit == nullptr || name.empty())
    return false;
  out = FiveDigits(common::InSuffixUnit(value, unit->factor, inverse)) + std::string(suffix);
  return true;
}

struct Edit {
  int32_t begin; // logical-line positions of the field
  int32_t end;
  std::string text;
};

class Updater {
public:
  Outcome run() {
    const int32_t lines = LineCount();
    for (int32_t n = 1; n <= lines; ++n) {
      const std::string line = BufferLine(n);
      if (Skipped(line))
        continue;
      const Outcome o = updateLine(n, line);
      if (o != Outcome::Done)
        return o;
    }
    return Outcome::Done;
  }

  bool changed() const { return changed_; }

private:
  // The statement's first line and the index of line n among its physical lines.
  void statementStart(int32_t n, int32_t &first, int32_t &index) {
    first = n;
    std::vector<int32_t> physical{n};
    while (Lead(BufferLine(first)) == '+' && first > 1) {
      int32_t p = first - 1;
      while (p >= 1 && Skipped(BufferLine(p)))
        --p;
      if (p < 1)
        break;
      first = p;
      physical.push_back(p);
    }
    index = static_cast<int32_t>(physical.size());
  }

  void readStatement(int32_t first) {
    int32_t reset = 0;
    common::RdLine(common::kRdResetUnit, reset);
    common::BufGo(first);
    int32_t count = 0;
    common::RdLine(common::kLineBufferUnit, count);
    fields_ = std::max(count, 0);
  }

  Outcome updateLine(int32_t n, const std::string &line) {
    int32_t first = 0;
    int32_t index = 0;
    statementStart(n, first, index);
    readStatement(first);
    const common::FieldTable &ft = common::fieldTable();
    const bool statementStart = first == n;
    if (fields_ >= 1 && statementStart && trackBlock())
      return Outcome::Done;
    if (inBlock_)
      return Outcome::Done;
    if (fields_ >= 1 && TextIs(1, ".model"))
      return Outcome::Done;

    // Where this physical line's text lies in the joined statement.
    const common::InputLine &in = common::inputLine();
    const Stretch s = StatementText(line);
    if (s.text.empty())
      return Outcome::Done; // a lone "+" or a line of comment after one: no fields of its own
    const int32_t segFirst = index <= 1 ? 1 : in.physLength[static_cast<size_t>(index - 2)] + 1;
    const int32_t segLast = index <= in.physCount ? in.physLength[static_cast<size_t>(index - 1)] : in.length;
    const std::string_view joined = in.slice(segFirst, segLast);
    const size_t at = s.text.empty() ? std::string_view::npos : joined.find(s.text);
    if (fields_ < 1 || at == std::string_view::npos)
      return lineNotFound();
    const int32_t from = segFirst + static_cast<int32_t>(at);
    const int32_t to = from + static_cast<int32_t>(s.text.size()) - 1;
    int32_t k0 = 1;
    while (k0 <= fields_ && ft.begin(k0) < from)
      ++k0;
    if (k0 > fields_)
      return lineNotFound();
    int32_t k1 = k0;
    while (k1 + 1 <= fields_ && ft.begin(k1 + 1) <= to)
      ++k1;

    std::vector<Edit> edits;
    Outcome o = namedValue(k0, k1, edits);
    if (o == Outcome::Done && edits.empty())
      o = markedGroups(k0, k1, edits);
    if (o != Outcome::Done)
      return o;
    if (edits.empty())
      return Outcome::Done;
    // Later fields first, so the positions of the earlier ones stay valid.
    std::string text = line;
    const int64_t shift = static_cast<int64_t>(s.begin) - from + 1;
    for (auto e = edits.rbegin(); e != edits.rend(); ++e) {
      const size_t b = static_cast<size_t>(e->begin + shift - 1);
      const size_t len = static_cast<size_t>(e->end - e->begin + 1);
      text.replace(b, len, e->text);
    }
    if (text == line)
      return Outcome::Done; // the line holds these values already
    if (text.size() > static_cast<size_t>(common::kBufLineMax))
      return lineNotFound();
    common::BufGo(n);
    common::BufRepl(text);
    changed_ = true;
    return Outcome::Done;
  }

  // In a nonlinear circuit the frequency, output, variable, optimisation and control blocks keep
  // their values. True when the statement opens or closes such a block.
  bool trackBlock() {
    if (!NonlinearLoad())
      return false;
    if (inBlock_) {
      if (TextIs(1, "end"))
        inBlock_ = false;
      return true;
    }
    for (std::string_view w : {"freq", "nout", "nvar", "nopt", "ctrl"})
      if (TextIs(1, w)) {
        inBlock_ = true;
        return true;
      }
    return false;
  }

  // A named value whose word is an optimised variable: its value field is rewritten.
  Outcome namedValue(int32_t k0, int32_t k1, std::vector<Edit> &edits) {
    const common::FieldTable &ft = common::fieldTable();
    if (fields_ < 2 || k0 > 2 || k1 < 2)
      return Outcome::Done;
    const common::InputLine &in = common::inputLine();
    if (in.slice(ft.end(1) + 1, ft.begin(2) - 1).find(':') == std::string_view::npos)
      return Outcome::Done;
    const int32_t c = CktIndex(ft.text(1));
    if (c < 1)
      return Outcome::Done;
    const CircuitTable &t = circuitTable();
    const size_t ci = static_cast<size_t>(c - 1);
    if (std::lround(t.kinds[ci]) != kNamedValueKind)
      return Outcome::Done;
    const float entry = t.results[ci];
    bool isVariable = false;
    for (int32_t v = 0; v < std::clamp(circuit().nVars, 0, kMaxVariables); ++v)
      isVariable = isVariable || varLocations().location[static_cast<size_t>(v)] == entry;
    double value = 0.0;
    if (!isVariable || !WordAt(entry, value))
      return Outcome::Done;
    return addEdit(2, value, edits);
  }

  // "?"-marked groups: each takes the next variable; its value field is rewritten.
  Outcome markedGroups(int32_t k0, int32_t k1, std::vector<Edit> &edits) {
    int32_t k = k0;
    while (k <= k1) {
      if (!IsMarked(k)) {
        ++k;
        continue;
      }
      int32_t c = 1;
      while (c < kMaxGroup && k + c <= fields_ && IsMarked(k + c))
        ++c;
      int32_t j = k;
      if (c == 3 && !TextIs(j + 2, "%") && !TextIs(j + 2, "pct"))
        ++j;
      const int32_t next = j + 1;
      if (TextIs(next, "pct") || (c == 5 && TextIs(next, "%")))
        j += 2;
      if (TextIs(next, "dbm") || (c == 6 && TextIs(next, "watt")))
        j += 2;
      const int32_t var = variable_++;
      double value = 0.0;
      if (j <= k1 && IsMarkedNumber(j) && var < std::clamp(circuit().nVars, 0, kMaxVariables) &&
          WordAt(varLocations().location[static_cast<size_t>(var)], value)) {
        const Outcome o = addEdit(j, value, edits);
        if (o != Outcome::Done)
          return o;
      }
      if (c == 5) {
        k = j + 3;
      } else {
        k = j + 1;
        if (c == 3) {
          ++k;
          if (IsMarked(k))
            ++k;
        }
      }
    }
    return Outcome::Done;
  }

  Outcome addEdit(int32_t k, double value, std::vector<Edit> &edits) {
    const common::FieldTable &ft = common::fieldTable();
    std::string text;
    if (!NewFieldText(ft.text(k), value, text)) {
      common::MsgRptI(common::msgkey::kUpdateBadUnit, common::kSevError, common::kModeDeliver);
      return Outcome::BadUnit;
    }
    edits.push_back({ft.begin(k), ft.end(k), std::move(text)});
    return Outcome::Done;
  }

  Outcome lineNotFound() {
    common::MsgRptI(common::msgkey::kUpdateLineNotFound, common::kSevError, common::kModeDeliver);
    return Outcome::LineNotFound;
  }

  int32_t fields_ = 0;
  int32_t variable_ = 0;
  bool inBlock_ = false;
  bool changed_ = false;
};

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// What the circuit file's text has beside its lines, which the reader takes off and a rewrite puts
// back: a UTF-8 byte-order mark before them, and the line end CRLF when its first line ends so.
struct TextForm {
  std::string_view mark;
  std::string_view eol = "\n";
};

TextForm TextFormOf(const std::string &path) {
  TextForm form;
  std::ifstream in(path, std::ios::binary);
  std::string first;
  if (!in || !std::getline(in, first))
    return form;
  if (first.starts_with(kUtf8Mark))
    form.mark = kUtf8Mark;
  if (!first.empty() && first.back() == '\r')
    form.eol = "\r\n";
  return form;
}

bool WriteCircuitFile(const std::string &path) {
  const TextForm form = TextFormOf(path);
  const std::string_view eol = form.eol;
  std::string text(form.mark);
  const int32_t lines = LineCount();
  for (int32_t n = 1; n <= lines; ++n) {
    text += BufferLine(n);
    text += eol;
  }
  std::string error;
  if (platform::WriteFileAtomically(path, text, &error))
    return true;
  common::msg_report_key_plain(common::kSevError, common::msgkey::kFileWriteFailedWhy, path, error);
  return false;
}

int32_t gFailures = 0; // updates that failed, over the process

} // namespace

void UpdCkt() {
  Updater updater;
  const Outcome o = updater.run();
  common::BufGo(1);
  int32_t reset = 0;
  common::RdLine(common::kRdResetUnit, reset);
  if (o != Outcome::Done) {
    ++gFailures;
    return;
  }
  common::SetWrkExt("ORG");
  const common::FileBlk &fb = common::fileBlk();
  const std::string path = BesideCircuit(common::trimmedRight(fb.workName));
  // A file that holds these values already (the end of a command after the end of its pass saved
  // them) is not written, and the host hears of a save only when there was one.
  if (!updater.changed())
    return;
  if (!WriteCircuitFile(path)) {
    ++gFailures;
    return;
  }
  HostStatusText(path);
}

int32_t UpdCktFailures() { return gFailures; }

} // namespace qjeng
