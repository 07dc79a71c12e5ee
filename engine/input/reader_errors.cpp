// Reader error reporting: the code table that turns a reader error code into its message key and
// arguments, and the position line and echo that surround every message of the reader.
#include <algorithm>
#include <string>

#include "common/linebuf/line_buffer.h"
#include "common/msg/error_report.h"
#include "common/msg/messages.h"
#include "common/msgkeys.h"
#include "common/reader/line_reader.h"
#include "engine/core/circuit_blocks.h"
#include "engine/input/reader.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;
using common::MessageArg;

// What a code adds to its message.
enum class Arg { kNone, kInt, kFieldText, kText, kFreqLimit };

// One row: codes first..last report keys key + (code - first).
struct CodeRow {
  int32_t first;
  int32_t last;
  int32_t key;
  Arg arg = Arg::kNone;
  int32_t value = 0;          // kInt
  std::string_view text = {}; // kText
};

constexpr int32_t kLogicalLineLimit = 20000;
constexpr int32_t kMaxFreqPoints = 1001;
constexpr int32_t kMaxFreqPairs = 500;
constexpr int32_t kMarkerLineMax = 4500;

// Rows of single codes with an argument come before the ranges that hold them.
constexpr CodeRow kCodeTable[] = {
    {40, 40, 1010149, Arg::kInt, 1001},
    {111, 111, 1010219, Arg::kInt, kMaxCircuitNodes},
    {121, 121, 1010229, Arg::kInt, kCircuitNameMax},
    {196, 196, 1010451, Arg::kFieldText},
    {199, 199, 1010455, Arg::kFieldText},
    {203, 204, 1010460, Arg::kFieldText},
    {1, 21, 1010111},
    {22, 22, 1010119},
    {23, 95, 1010132},
    {96, 96, 1010053},
    {97, 139, 1010205},
    {140, 140, 1010053},
    {141, 153, 1010248},
    {154, 154, 1010128},
    {155, 163, 1010261},
    {164, 164, 1010083},
    {165, 188, 1010270},
    {189, 189, 1010049},
    {190, 190, 1010423},
    {191, 191, 1010425},
    {192, 193, 1010428},
    {194, 194, 1010448},
    {195, 198, 1010450},
    {199, 200, 1010455},
    {201, 204, 1010458},
    {205, 205, 1015068, Arg::kInt, kLogicalLineLimit},
    {206, 206, 1010032, Arg::kInt, 1001},
    {207, 207, 1230, Arg::kText, 0, "Three tone analysis"},
    {208, 208, 1230, Arg::kText, 0, "Parameter NOIS in nonlinear device"},
    {209, 209, 1229, Arg::kInt, kMaxInstances},
    {210, 210, 1228, Arg::kInt, 4},
    {211, 211, 1230, Arg::kText, 0, "User-Defined Model"},
    {212, 212, 1230, Arg::kText, 0, "Digital Modulation Source"},
    {213, 213, 1230, Arg::kText, 0, "Analog Composite Source"},
    {214, 214, 1230, Arg::kText, 0, "Nonlinear Noise Analysis"},
    {215, 215, 1230, Arg::kText, 0, "This element"},
    {216, 216, 1230, Arg::kText, 0, "NP > 4 for NPOR element"},
    {217, 217, 1230, Arg::kText, 0, "The model"},
    {218, 218, 1032, Arg::kInt, 100},
    {286, 286, 1010379},
    {500, 524, 1010086},
    {2001, 2004, 1010295},
    {2005, 2005, 1010299, Arg::kFreqLimit},
    {2006, 2029, 1010300},
    {2030, 2030, 1010326},
    {2031, 2031, 1010068},
    {2032, 2035, 1010059},
    {2036, 2036, 1010026},
    {2037, 2037, 1010076},
    {2038, 2039, 1010063},
    {2040, 2040, 1010028},
    {2041, 2041, 1010058},
    {2042, 2043, 1010341},
    {2044, 2044, 1010025},
    {2045, 2045, 1010071},
    {2046, 2046, 1010040, Arg::kText, 0, "NVAR"},
    {2047, 2047, 1010015, Arg::kText, 0, "NVAR"},
    {2048, 2048, 1010056},
    {2049, 2049, 1010343},
    {2050, 2050, 1010400},
    {2051, 2059, 1010403},
    {2060, 2060, 1010046},
    {2061, 2061, 1010430},
};
constexpr int32_t kUnlistedKey = 1010294;

// The column of the field at the cursor; 1 when the cursor names no field.
int32_t ErrorColumn() {
  const int32_t k = cktState().cursor;
  const common::FieldTable &ft = common::fieldTable();
  if (k < 1 || k > common::kFieldMax || ft.begin(k) < 1)
    return 1;
  return ft.begin(k);
}

// The physical line of the logical line that holds the column (1-based).
int32_t PhysLineOf(int32_t column) {
  const common::InputLine &in = common::inputLine();
  const int32_t n = std::clamp(in.physCount, 1, common::kPhysLineTableMax);
  for (int32_t k = 1; k <= n; ++k)
    if (in.physLength[static_cast<size_t>(k - 1)] >= column)
      return k;
  return n;
}

void Report(int32_t key, std::span<const MessageArg> args) {
  common::msg_report_key_list({}, common::kSevError, key, args);
}

} // namespace

ReaderMessage ReaderErrorMessage(int32_t code) {
  ReaderMessage m;
  if (code == 0)
    return m;
  m.key = kUnlistedKey;
  for (const CodeRow &row : kCodeTable) {
    if (code < row.first || code > row.last)
      continue;
    m.key = row.key + (code - row.first);
    switch (row.arg) {
    case Arg::kNone:
      break;
    case Arg::kInt:
      m.args.push_back(MessageArg::Int(row.value));
      break;
    case Arg::kText:
      m.args.push_back(MessageArg::Text(row.text));
      break;
    case Arg::kFieldText:
      m.args.push_back(MessageArg::Text(common::fieldTable().text(cktState().cursor)));
      break;
    case Arg::kFreqLimit:
      m.args.push_back(MessageArg::Int(circuit().GroupDelayPairs != 0 ? kMaxFreqPairs : kMaxFreqPoints));
      break;
    }
    return m;
  }
  m.args.push_back(MessageArg::Int(code));
  return m;
}

int32_t PhysLineNumber(int32_t k) {
  const common::InputLine &in = common::inputLine();
  const common::LineBuffer &buf = common::lineBuffer();
  const int32_t count = std::clamp(in.physCount, 1, common::kPhysLineTableMax);
  k = std::clamp(k, 1, count);
  const int32_t read = std::clamp(buf.currentLine - 1, 0, buf.lineCount);
  const int32_t lookAhead = in.pending == 1 ? 1 : 0;
  return read - lookAhead - in.physSkipped[static_cast<size_t>(k - 1)] - (count - k);
}

void ErrLinePos(int32_t column) {
  common::SetMsgHold(1);
  if (common::inputLine().length == 0)
    return;
  const int32_t line = PhysLineNumber(PhysLineOf(column));
  if (line > 0) {
    const MessageArg arg = MessageArg::Int(line);
    Report(mk::kCircuitLineTail, std::span(&arg, 1));
    common::msg_set_append_pending(); // the message itself completes the position line
  }
}

void ErrLineEcho(int32_t column) {
  const common::InputLine &in = common::inputLine();
  if (in.length > 0) {
    const int32_t count = std::clamp(in.physCount, 1, common::kPhysLineTableMax);
    const int32_t marked = PhysLineOf(column);
    int32_t begin = 1;
    for (int32_t k = 1; k <= count; ++k) {
      const int32_t end = std::min(in.physLength[static_cast<size_t>(k - 1)], in.length);
      std::string text(in.slice(begin, end));
      std::replace(text.begin(), text.end(), '\t', ' ');
      MessageArg arg = MessageArg::Text(text);
      Report(mk::kCircuitLineEcho, std::span(&arg, 1));
      if (k == marked) {
        const int32_t at = std::clamp(column - begin + 1, 1, kMarkerLineMax);
        std::string marker(static_cast<size_t>(at - 1), ' ');
        marker += '^';
        arg = MessageArg::Text(marker);
        Report(mk::kCircuitLineEcho, std::span(&arg, 1));
      }
      begin = end + 1;
    }
  }
  common::SetMsgHold(0);
  common::FlushHeldMsgs();
}

void CktRdErr(int32_t code) {
  const int32_t column = ErrorColumn();
  cktReader().lastCode = code;
  if (code != 0) {
    ErrLinePos(column);
    const ReaderMessage m = ReaderErrorMessage(code);
    cktReader().lastKey = m.key;
    cktReader().keys.push_back(m.key);
    Report(m.key, m.args);
  }
  ErrLineEcho(column);
}

void ReadErr(int32_t code, int32_t field, ErrAction action) {
  cktState().cursor = field;
  cktState().currentField = field;
  CktRdErr(code);
  int32_t &flag = cktState().errCount;
  if (action == ErrAction::kStop)
    flag = -1;
  else if (flag >= 0)
    ++flag;
}

void ReportAtField(int32_t field, int32_t key, std::span<const MessageArg> args) {
  cktState().cursor = field;
  const int32_t column = ErrorColumn();
  ErrLinePos(column);
  cktReader().lastKey = key;
  cktReader().keys.push_back(key);
  Report(key, args);
  ErrLineEcho(column);
  cktState().errCount = -1;
}

} // namespace qjeng
