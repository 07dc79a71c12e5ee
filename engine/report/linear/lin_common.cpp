// The shared services of the linear output tables.
#include "engine/report/linear/lin_common.h"

#include <cmath>
#include <span>
#include <vector>

#include "common/current_element.h"
#include "common/files/file_block.h"
#include "common/files/units.h"
#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msg/text_output.h"
#include "common/msgkeys.h"
#include "common/reader/line_reader.h"
#include "common/text/text.h"
#include "common/transform/timedomain.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/services/clr_nxt.h"
#include "engine/core/services/runfiles.h"
#include "engine/input/blocks/frq_unit.h"
#include "engine/network/matrix_kind.h"
#include "engine/network/noise.h"
#include "engine/network/two_port_conv.h"

namespace qjeng {

namespace linout {

// Gives the linear tables their common services: status words, row output, checked reads of the
// compiled circuit, dialogue input and decibel or two-port conversions, and sends the current
// output code to its row routine. The state lives in the blocks behind outReq(), linPoint(),
// circuit() and twoPortWork(), so the request, the sweep point and the two-port must be set before
// a helper that reads them is called. A helper that cannot deliver returns false, a failure value
// or a fallback such as 0 or kNoDb, and the caller decides whether the table goes on.
common::TwoPortWork &work() { return twoPortWork(); }

void setStatus(int32_t status, int32_t detail) {
  common::errorWords().status = status;
  common::errorWords().detail = detail;
}

int32_t status() { return common::errorWords().status; }

void reportStatus(int32_t key) { common::RptErr(common::kSevError, key, nullptr); }

void endTable() { ClrNxt(); }

std::string fmtRow(std::string_view what, std::string_view format,
                   std::initializer_list<common::FmtArg> values) {
  std::vector<common::FmtArg> args(values);
  int32_t bad = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    double v = 0.0;
    if (const float *f = std::get_if<float>(&args[i]))
      v = *f;
    else if (const double *d = std::get_if<double>(&args[i]))
      v = *d;
    // Integers and texts leave v at 0.0 and pass this test, so just float and double entries can
    // be replaced.
    if (std::isfinite(v))
      continue;
    // A text in a numeric field is the formatter's overflow field.
    args[i] = std::string_view("?");
    // Keeps the first place, counted from 1: for the values 1.0, NaN, infinity both bad entries
    // are replaced, but the message names value 2.
    if (bad == 0)
      bad = static_cast<int32_t>(i) + 1;
  }
  if (bad != 0) {
    common::MessageArgs *list = common::MsgArgs();
    common::msglist_add_cstr(list, std::string(what) + ", value " + std::to_string(bad));
    common::msg_report_key_args(common::kSevWarning, common::msgkey::kLineNonFinite, list);
  }
  return common::formatRecord(format, std::span<const common::FmtArg>(args));
}

void putRow(std::string_view text) {
  if (common::cnstblk().printFlag == 0) {
    common::WriteMessage(common::kDestBoth, text);
    return;
  }
  // The spool takes each line whole, as the screen shows it.
  size_t start = 0;
  // With <= an empty text still gives one spool line, and a text ending in a line feed gives a
  // last blank one. For the three characters a, line feed, b the pieces start at 0 and 2; start
  // then becomes 4 and the loop ends.
  while (start <= text.size()) {
    size_t end = text.find(common::LineFeedChar, start);
    if (end == std::string_view::npos)
      end = text.size();
    common::UnitWriteText(common::CnstBlk::kPrintUnit, " " + std::string(text.substr(start, end - start)));
    start = end + 1;
  }
}

void putScreen(std::string_view text) { common::WriteMessage(common::kDestBoth, text); }

std::string_view freqDesc(float f) { return std::fabs(f) < kSmallFreq ? "1PE10.3" : "F10.5"; }

bool wordOk(int64_t k) { return k >= 1 && k <= kCompiledCircuitWords; }

float word(int32_t k) { return wordOk(k) ? circuit().at(k) : 0.0f; }

void setWord(int32_t k, float v) {
  if (wordOk(k))
    circuit().at(k) = v;
}

float sweepFreq(int32_t k) {
  const CompiledCircuit &cc = circuit();
  if (k < 1 || k > cc.nFreq)
    return 0.0f;
  return word(cc.freqListPos + k - 1);
}

Units units() {
  Units u;
  DelayUnit(u.scale, u.unit, u.delay);
  return u;
}

int32_t gdCount() {
  if (circuit().GroupDelayPairs == 0)
    return 0;
  return static_cast<int32_t>(word(gdBase()));
}

int32_t gdBase() { return circuit().upFill; }

bool loadPortRecords() {
  OutReq &req = outReq();
  const int32_t k = linPoint().counter;
  for (int32_t i = 0; i < kMaxOutPorts && i < req.n; ++i) {
    // Widened before the absolute value is taken, since the most negative 32-bit entry has no
    // positive counterpart in 32 bits. The sign plays no part here: -5000 and 5000 name the same
    // record.
    const int64_t e = std::llabs(static_cast<int64_t>(req.portList[static_cast<size_t>(i)]));
    if (e == 0)
      continue;
    // A point takes three words, of which two are read, real part first. Entry 5000 gives words
    // 5001 and 5002 at point 1, and 5004 and 5005 at point 2.
    const int64_t re = e + 3 * static_cast<int64_t>(k) - 2;
    // Ports handled before the bad one keep their new values, so a caller that needs the old
    // terminations must save them first.
    if (!wordOk(re) || !wordOk(re + 1))
      return false;
    req.term[static_cast<size_t>(i)] =
        CplxF(circuit().at(static_cast<int32_t>(re)), circuit().at(static_cast<int32_t>(re + 1)));
  }
  return true;
}

float dB20(double magnitude, double floor) {
  // The negated comparison also catches NaN, which would otherwise reach log10.
  if (!(magnitude > floor))
    return kNoDb;
  return static_cast<float>(20.0 * std::log10(magnitude));
}

void polarTwoPort() {
  const auto *values = reinterpret_cast<const float *>(work().m.data());
  int32_t position = 1;
  common::CPolarList(std::span<const float, 8>(values, 8), position, 4);
}

ToS twoPortToS(int32_t &form) {
  common::TwoPortWork &w = work();
  // The outcome of ABCDTS is read from the status word, while ConvWork below answers through its
  // return value.
  if (form == 1 || form == -1) {
    ABCDTS();
    return status() == 0 ? ToS::kDone : ToS::kFailed;
  }
  if (form == kKindY || form >= kKindPortReduced) {
    return ConvWork(2, w.z, form, kKindS) ? ToS::kDone : ToS::kFailed;
  }
  return ToS::kBadForm;
}

} // namespace linout
} // namespace qjeng

namespace qjeng {

void LinRunRow() {
  StabCircles circles;
  int32_t noNoise = 0;
  switch (outReq().code) {
  case kOutVG:
    return PrVGain();
  case kOutS2:
    return PrStabCir(circles);
  case kOutS4:
    return PrMaxGain();
  case kOutS5:
    return PrGainCir();
  case kOutS6:
    return PrNoiseCir(noNoise);
  case kOutS:
  case kOutY:
  case kOutZ:
  case kOutSK:
  case kOutSdB:
    return PrMatTab();
  default:
    // The status is set first because reportStatus() reports whatever status is pending.
    linout::setStatus(201, 1);
    linout::reportStatus(common::msgkey::kLinOutCode);
    return;
  }
}

} // namespace qjeng

namespace qjeng::linout {

namespace {
// At or below this magnitude noisePoint() treats the optimum admittance as zero and does not
// divide by it.
constexpr float kTinyYopt = 3.1622776e-19f;
}

int32_t ask(OutQ question, std::string_view shown, int32_t destination) {
  const common::Question &q = kOutQuestions[question];
  const std::string_view prompt = shown.empty() ? q.text : shown;
  common::WriteMessage(destination, std::string(prompt) + common::KeepOnLineChar);
  PrtSimInpt(q.tag);
  const int32_t count = common::RdAnswer(q, prompt);
  common::WriteMessage(common::kDestLog, common::inputLine().text());
  return count;
}

bool fieldIs(int32_t k, std::string_view keyword) {
  return common::KeyEq(common::fieldTable().text(k), keyword) != 0;
}

bool fieldStarts(int32_t k, std::string_view word) {
  return common::MatchNC(common::fieldTable().text(k), word) != 0;
}

bool fieldNumber(int32_t k) { return common::fieldTable().kind(k) == common::kKindNumber; }

float fieldValue(int32_t k) { return common::fieldTable().value(k); }

void pushLevel(int32_t code, int32_t arg1, int32_t arg2) {
  common::CommandStack &stack = common::commandStack();
  const common::CommandLevel saved = stack.current;
  // The new level stands in stack.current while PutNxt runs, and the caller's level is put back
  // afterwards. Starting from a blank level keeps the caller's other fields out of it.
  stack.current = common::CommandLevel{};
  stack.current.code = code;
  stack.current.arg1 = arg1;
  stack.current.arg2 = arg2;
  common::PutNxt();
  stack.current = saved;
}

std::string circuitName(int32_t i) {
  const CircuitTable &table = circuitTable();
  if (i < 1 || i > table.count || i > kMaxCircuits)
    return {};
  const auto &raw = table.names[static_cast<size_t>(i - 1)];
  std::string name(raw.data(), raw.size());
  name.resize(static_cast<size_t>(common::LenTrm(name)));
  return name;
}

Answer &lastAnswer() {
  // One value shared by the dialogues: it holds the last ending answer until another one replaces
  // it, and an ordinary answer does not reset it.
  static Answer answer = Answer::kNone;
  return answer;
}

bool endsDialogue(int32_t count) {
  // The count is tested first, so an empty answer ends the dialogue without a look at field 1.
  if (count == 0 || fieldIs(1, "c")) {
    lastAnswer() = Answer::kCont;
    return true;
  }
  if (fieldIs(1, "cmd")) {
    lastAnswer() = Answer::kCmd;
    endTable();
    return true;
  }
  if (!fieldNumber(1) && fieldStarts(1, "quit")) {
    lastAnswer() = Answer::kQuit;
    return true;
  }
  return false;
}

float dB10(double ratio) {
  if (!(ratio > 0.0))
    return kNoDb;
  return static_cast<float>(10.0 * std::log10(ratio));
}

bool noisePoint(NoisePoint &np) {
  const OutReq &req = outReq();
  float rn = 0.0f, gopt = 0.0f, bopt = 0.0f;
  ClcNoi(rn, gopt, bopt, np.fmin, req.term[0], np.f, req.resultLoc);
  if (status() != 0)
    return false;
  const float z0 = linCtl().RefResistance;
  np.rn = z0 > 0.0f ? rn / z0 : 0.0f;
  np.yopt = CplxF(gopt, bopt);
  if (std::abs(np.yopt) <= kTinyYopt) {
    // As the admittance goes to 0, zopt grows without bound and (zopt - zs) / (zopt + zs) tends to
    // 1, so that limit is stored.
    np.gopt = CplxF(1.0f, 0.0f);
  } else {
    // A yopt of 0.01 with a source of 50 ohms gives zopt = 100 and a reflection of 50 / 150, about
    // 0.333.
    const std::complex<double> zopt = 1.0 / std::complex<double>(np.yopt);
    const std::complex<double> zs(req.term[0]);
    np.gopt = CplxF((zopt - zs) / (zopt + zs));
  }
  common::CPolar(np.gopt, np.goptMag, np.goptAng);
  return true;
}

} // namespace qjeng::linout
