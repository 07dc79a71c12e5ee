// The FREQ block: the frequency list of a linear load (plain values, sweeps, a time-domain or a
// pulse set) and, for a harmonic-balance load, the tone lists, the harmonic orders and the tone
// structure handed to the spectrum plan that the run passes down with the read.
#include "engine/input/blocks/freq_block.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "common/reader/line_reader.h"
#include "common/text/text.h"
#include "engine/core/blocks/check_room.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/input/block_readers.h"
#include "engine/input/field_quantities.h"
#include "engine/input/reader.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

constexpr double kTolerance = 1e-6;
constexpr double kLn2Single = 0.6931471824645996; // ln 2 as a single-precision value
constexpr double kZeroPairUpper = 2e-6;           // pair of a frequency of 0
// Sweep values tried per item beyond the list's capacity: duplicates may be dropped on the way,
// but an item that drops this many is pathological and ends as a full list does.
constexpr int32_t kSweepTriesPerSlot = 20;

enum Keyword { kNone, kStep, kEstp, kTime, kPuls, kHarm, kIntm, kTone, kTone1, kTone2, kTone3, kFdev };
struct KeywordRow {
  std::string_view text;
  Keyword word;
};
constexpr KeywordRow kKeywords[] = {{"step", kStep},   {"estp", kEstp},   {"time", kTime}, {"puls", kPuls},
                                    {"harm", kHarm},   {"intm", kIntm},   {"tone", kTone}, {"tone1", kTone1},
                                    {"tone2", kTone2}, {"tone3", kTone3}, {"fdev", kFdev}};

// Working state of one block.
struct Tone {
  FreqList list;
  int32_t direction = 0; // 0 unset, 1 ascending, 2 descending
  int32_t kind = 0;      // 0 nothing, 1 only estp, 2 only step, -1 mixed or plain values
  bool deviation = false;
  double sign = 1.0;
};
struct FreqState {
  int32_t limit = kFreqListMax;
  int32_t tone = 1;
  int32_t choice = 0;
  int32_t harmonics1 = 4;
  int32_t harmonics2 = 0;
  int32_t toneLines = 0;
  int32_t highest = 0;
  int32_t swept = 0;
  bool deviationMode = false;
  std::array<Tone, 3> tones;
  int32_t fullWarnings = 0;     // items cut by the full list: warned once, counted at the block's end
  std::vector<double> analysed; // the list of a linear load, the spectral lines of a nonlinear one
};
FreqState gState;

const common::FieldTable &Fields() { return common::fieldTable(); }
bool IsPlain(int32_t k) { return k >= 1 && k <= Fields().count && Fields().kind(k) == common::kKindNumber; }
bool IsMarked(int32_t k) {
  return k >= 1 && k <= Fields().count && Fields().kind(k) == common::kKindOptNumber;
}
bool IsFourCharWord(int32_t k) { return k >= 1 && k <= Fields().count && Fields().kind(k) == 4; }
bool Nonlinear() { return circuit().AnalysisKind == kAnalysisNonlinear; }
Tone &Current() { return gState.tones[static_cast<size_t>(std::clamp(gState.tone, 1, 3) - 1)]; }

Keyword KeywordOf(int32_t k) {
  const int32_t kind = Fields().kind(k);
  if (kind <= 0 || kind >= common::kKindNumberToken)
    return kNone;
  const std::string_view text = Fields().text(k).substr(0, 8);
  for (const KeywordRow &row : kKeywords)
    if (common::KeyEq(text, row.text) == common::kTrue)
      return row.word;
  return kNone;
}

// A whole number of a double, clamped into the 32-bit range first.
int32_t Trunc(double v) {
  if (!(v == v))
    return 0;
  return static_cast<int32_t>(std::trunc(std::clamp(v, -2.0e9, 2.0e9)));
}

// The reader error at field k. The block ends, and with it the reading of the file: the error
// stops the reader at once rather than letting the first pass read on past the block.
bool Fail(int32_t code, int32_t k) {
  ReadErr(code, k, ErrAction::kStop);
  return false;
}

void WarnFull(int32_t count) {
  if (gState.fullWarnings++ > 0)
    return;
  common::msg_report_key_plain(common::kSevWarning, mk::kFreqListFull, count);
  cktReader().keys.push_back(mk::kFreqListFull);
}

// One warning stands for every item the full list cut: how many they were.
void CountRepeatedWarnings() {
  if (gState.fullWarnings > 1)
    common::msg_report_key_plain(common::kSevWarning, mk::kRepeatedWarning, gState.fullWarnings);
}

// Adds f to the current tone; false after the full-list warning (the rest of the item is dropped).
bool Add(double f) {
  Tone &t = Current();
  if (AddFreq(t.list.count, f, t.list.values, kTolerance, gState.limit) == 0)
    return true;
  WarnFull(t.list.count);
  return false;
}

bool CheckTimePulse(int32_t k) {
  if (freqDef().timeFlag != 0)
    return Fail(2001, k);
  if (freqDef().pulseFlag != 0)
    return Fail(2007, k);
  return true;
}

// Harmonic balance: a deviation sweep below zero is turned round with the tone's sign; otherwise
// the limits must be non-negative with a positive one (strictly positive for estp).
bool CheckSweepLimits(double &a, double &b, bool strict, int32_t k) {
  Tone &t = Current();
  if (t.deviation && a < 0.0 && b < 0.0) {
    a = -a;
    b = -b;
    t.sign = -1.0;
    return true;
  }
  const bool ok = strict ? (a > 0.0 && b > 0.0) : ((a >= 0.0 && b > 0.0) || (a > 0.0 && b >= 0.0));
  return ok ? true : Fail(2060, k + 1);
}

// Linear analysis: a frequency below 0 has no meaning (0 Hz is kept: elements have their
// zero-frequency forms); the item is refused at its first limit.
bool CheckLinearLimits(double a, double b, int32_t k) {
  if (Nonlinear() || (a >= 0.0 && b >= 0.0))
    return true;
  return Fail(2060, k + 1);
}

void SetDirection(double a, double b) {
  Tone &t = Current();
  if (t.direction == 0)
    t.direction = Nonlinear() ? (b - a < 0.0 ? 2 : 1) : 1;
}

// "step" a b d at field k.
bool Step(int32_t k, double a, double b, double d) {
  Tone &t = Current();
  t.kind = t.kind == 0 || t.kind == 2 ? 2 : -1;
  if (!CheckTimePulse(k))
    return false;
  if (Nonlinear() && !CheckSweepLimits(a, b, false, k))
    return false;
  if (!CheckLinearLimits(a, b, k))
    return false;
  SetDirection(a, b);
  if (t.direction == 2) {
    std::swap(a, b);
    d = std::abs(d);
  }
  // Said at the stop, which is where the two disagree as the line reads.
  if (b - a <= 0.0)
    return Fail(36, k + 2);
  // A step below 0 is no step too small: it leads away from the stop.
  if (d < 0.0) {
    ReportAtField(k + 3, mk::kRdFreqStepAway, {});
    return false;
  }
  if (d == 0.0)
    return Fail(2050, k + 3);
  if (d < kTolerance * b) {
    // Said at the step, with the unit a bare number is in: a step written without its unit.
    const std::string step(Fields().text(k + 3));
    const common::MessageArg args[] = {common::MessageArg::Text(step), common::MessageArg::Double(d),
                                       common::MessageArg::Double(b), common::MessageArg::Text(step)};
    ReportAtField(k + 3, mk::kRdStepBelowStop, args);
    return false;
  }
  // The points are a, a + d, ... below the stop, then the stop itself. A step point within the
  // list's own tolerance of the stop is the stop (the fields are single-precision values, so
  // 1001 GHz is not exactly 1000 steps of 1 GHz from 1 GHz): it counts once.
  const double below = std::max(std::ceil((b * (1.0 - kTolerance) - a) / d), 1.0);
  // A sweep longer than the list is refused whole, in both analyses: cut at the list's end it
  // would run to another stop than the one written.
  if (below + 1.0 > gState.limit)
    return Fail(206, k);
  const double tries = static_cast<double>(kSweepTriesPerSlot) * gState.limit;
  for (double i = 0.0; i < below; i += 1.0) {
    if (i >= tries) {
      WarnFull(t.list.count);
      return true;
    }
    if (!Add(a + i * d))
      return true;
  }
  Add(b);
  return true;
}

// "estp" a b q at field k.
bool Estp(int32_t k, double a, double b, double q) {
  Tone &t = Current();
  t.kind = t.kind == 0 || t.kind == 1 ? 1 : -1;
  if (!CheckTimePulse(k))
    return false;
  if (Nonlinear() && !CheckSweepLimits(a, b, true, k))
    return false;
  if (!CheckLinearLimits(a, b, k))
    return false;
  SetDirection(a, b);
  if (t.direction == 2)
    std::swap(a, b);
  if (b <= a)
    return Fail(38, k + 2);
  if (q < 2.0)
    return Fail(39, k);
  const double n = std::trunc(q);
  // A start at 0 adds the value 0 ahead of the n points.
  if (n + (a <= kTolerance ? 1.0 : 0.0) > gState.limit)
    return Fail(206, k);
  if (a <= kTolerance) {
    if (!Add(0.0))
      return true;
    a = kTolerance;
  }
  const double r = std::pow(b / a, 1.0 / (n - 1.0));
  const double tries = static_cast<double>(kSweepTriesPerSlot) * gState.limit;
  for (double i = 0.0; i < n; i += 1.0) {
    if (i >= tries) {
      WarnFull(t.list.count);
      return true;
    }
    const double v = a * std::pow(r, i);
    if (v >= a && v <= b && !Add(v))
      return true;
  }
  Add(b);
  return true;
}

// "time" T dt at field k.
bool Time(int32_t k, double span, double dt) {
  if (Current().list.count > 0)
    return Fail(2001, k);
  if (!(span > 0.0) || !(dt > 0.0) || dt > span || dt < kTolerance * span)
    return Fail(2003, k);
  FreqDef &fd = freqDef();
  fd.timeFlag = -1;
  const double e = std::trunc(std::log(span / dt) / kLn2Single - 0.5);
  int64_t n = e < 0.0 || e >= 32.0 ? 0 : (int64_t{1} << static_cast<int32_t>(e));
  n = std::max<int64_t>(n, 16);
  const int64_t m = 2 * n;
  if (m > gState.limit)
    return Fail(2005, k);
  fd.expectedPoints = static_cast<int32_t>(n);
  fd.timePoints = static_cast<int32_t>(m);
  fd.dt = static_cast<float>(span / static_cast<double>(m));
  for (int64_t i = 0; i < n; ++i)
    if (!Add(static_cast<double>(i) / span))
      return true;
  return true;
}

// "puls" f0 F tr w at field k (single-precision values).
bool Pulse(int32_t k, float f0, float rate, float rise, float width) {
  if (Current().list.count > 0)
    return Fail(2007, k);
  if (f0 < 0.0f || rate < 0.0f || rise < 0.0f || width < 0.0f)
    return Fail(2009, k);
  if (rate == 0.0f)
    return Fail(2010, k);
  if (rate < 1.0f)
    rate = 1.0f / rate;
  if (width == 0.0f)
    width = 0.01f;
  // A width below 1 is a duty ratio: the line count comes from the rise time, which must then be
  // positive.
  if (width < 1.0f && rise == 0.0f)
    return Fail(2009, k);
  const double n = width >= 1.0f
                       ? std::trunc(static_cast<double>(width) + 0.5)
                       : std::trunc(1.0 / (common::kPi * rise * static_cast<double>(rate) * width) + 0.5);
  double m = std::trunc(std::log(n + 1.0) / kLn2Single + 0.5);
  if (n + 1.0 != std::exp2(m))
    m += 1.0;
  const double lines = std::exp2(m) - 1.0;
  if (lines > gState.limit)
    return Fail(2011, k);
  if (lines * rate > f0)
    return Fail(2012, k);
  const auto kk = static_cast<int32_t>(lines);
  FreqDef &fd = freqDef();
  fd.pulseFlag = -1;
  fd.expectedPoints = 2 * kk + 1;
  fd.timePoints = 2 * kk + 2;
  fd.dt = 1.0f / (static_cast<float>(fd.timePoints) * rate);
  fd.f0 = f0;
  fd.tau = rise;
  fd.dfp = rate;
  gState.harmonics2 = kk;
  for (int32_t i = -kk; i <= kk; ++i)
    if (!Add(static_cast<double>(f0) + i * static_cast<double>(rate)))
      return true;
  return true;
}

// A variable-marked value at field k (harmonic balance): the swept tone 1. Moves k past what it
// consumed.
bool Swept(int32_t &k) {
  const int32_t count = Fields().count;
  for (int32_t f = k; f <= std::min(k + 1, count) && IsMarked(f); ++f)
    if (!CheckNumField(f, NumField::kFreqSwept))
      return false;
  const double x = Fields().value(k);
  double second = x;
  if (k == count || IsFourCharWord(k + 1)) {
  } else if (IsMarked(k + 1) && (k + 1 == count || IsFourCharWord(k + 2))) {
    second = Fields().value(++k);
  } else {
    return Fail(118, k);
  }
  if (gState.tone != 1)
    return Fail(118, k);
  Tone &t = gState.tones[0];
  t.list.values[0] = std::min(x, second);
  t.list.values[1] = std::max(x, second);
  t.list.count = 2;
  t.direction = second < x ? 2 : 1;
  gState.swept = 1;
  return true;
}

// A plain value at field k.
bool Plain(int32_t k) {
  Tone &t = Current();
  t.kind = -1;
  if (!CheckTimePulse(k))
    return false;
  if (!CheckNumField(k, NumField::kFreqPoint))
    return false;
  const double f = Fields().value(k);
  // Only a deviation from tone 1 may be negative; a tone of its own is refused here, at its line,
  // rather than when the run sets its spectrum up.
  if (f < 0.0 && (!Nonlinear() || !t.deviation))
    return Fail(2051, k);
  // At 0 Hz every line of the spectrum would be DC.
  if (f == 0.0 && Nonlinear() && !t.deviation)
    return Fail(kRdErrZeroTone, k);
  if (t.direction == 0) {
    if (!Nonlinear())
      t.direction = 1;
    else if (t.list.count == 1)
      t.direction = t.list.values[0] <= f ? 1 : 2;
  }
  Add(f);
  return true;
}

// The operand checks of keyword w at field k; false after an error.
bool CheckOperands(Keyword w, int32_t k) {
  const int32_t r = Fields().count - k;
  switch (w) {
  case kTime:
    return r < 2 ? Fail(2004, k) : (r > 2 ? Fail(2006, k) : true);
  case kPuls:
    return r < 3 || r > 4 ? Fail(2008, k) : true;
  case kStep:
  case kEstp:
    return r < 3 ? Fail(35, k) : true;
  case kHarm:
    if (gState.choice != 0)
      return Fail(2052, k);
    if (!IsPlain(k + 1))
      return Fail(18, k);
    if (r >= 2 && !IsPlain(k + 2))
      return Fail(17, k + 2);
    return r > 2 ? Fail(17, k + 3) : true;
  case kIntm:
    if (gState.choice != 0)
      return Fail(2052, k);
    if (!IsPlain(k + 1))
      return Fail(18, k);
    return r > 1 ? Fail(17, k + 2) : true;
  case kTone:
    return IsPlain(k + 1) ? true : Fail(18, k);
  case kFdev:
    return r < 1 ? Fail(18, k) : true;
  default:
    // A frequency written with SPICE's scale letter ("10g") is told what to write.
    if (const std::optional<ReaderMessage> m = ScaleLetter(Fields().text(k), common::Quantity::kFrequency)) {
      ReportAtField(k, m->key, m->args);
      return false;
    }
    return Fail(17, k);
  }
}

// The fields of each keyword's operands.
using OperandFields = std::array<NumField, 4>;
const OperandFields &FieldsOf(Keyword w) {
  using enum NumField;
  static constexpr OperandFields kStepFields = {kStepStart, kStepStop, kStepStep, kStepStep};
  static constexpr OperandFields kEstpFields = {kEstpStart, kEstpStop, kEstpPoints, kEstpPoints};
  static constexpr OperandFields kTimeFields = {kTimeSpan, kTimeStep, kTimeStep, kTimeStep};
  static constexpr OperandFields kPulsFields = {kPulsCentre, kPulsRate, kPulsRise, kPulsWidth};
  return w == kStep ? kStepFields : (w == kEstp ? kEstpFields : (w == kTime ? kTimeFields : kPulsFields));
}

// The operands of w at field k as plain numbers; false after an error at the keyword.
bool ReadOperands(Keyword w, int32_t k, std::array<double, 4> &v, int32_t &used) {
  used = w == kTime ? 2 : (w == kPuls ? std::min(Fields().count - k, 4) : 3);
  v = {0.0, 0.0, 0.0, 0.0};
  const OperandFields &fields = FieldsOf(w);
  for (int32_t i = 0; i < used; ++i) {
    if (!IsPlain(k + 1 + i))
      return Fail(w == kPuls ? 2008 : 35, k);
    if (!CheckNumField(k + 1 + i, fields[static_cast<size_t>(i)]))
      return false;
    v[static_cast<size_t>(i)] = Fields().value(k + 1 + i);
  }
  // The points of an exponential sweep are a count.
  if (w == kEstp && !IsWholeField(k + 3))
    return Fail(kRdErrNotWhole, k + 3);
  return true;
}

// A harmonic order or sideband count at field k: a whole number, checked as written against the
// line limit before anything is built from it (a larger order cannot fit, and the planner's work
// grows with it).
bool Order(int32_t k, int32_t &order, int32_t least, std::string_view item, NumField field) {
  if (!CheckNumField(k, field))
    return false;
  if (!IsWholeField(k))
    return Fail(kRdErrNotWhole, k);
  if (WrittenValue(k) < least) {
    const common::MessageArg args[] = {common::MessageArg::Text(Fields().text(k)),
                                       common::MessageArg::Int(least),
                                       common::MessageArg::Text(std::string(item))};
    ReportAtField(k, mk::kRdOrderBelowLeast, args);
    return false;
  }
  if (WrittenValue(k) > kMaxSpectralLines) {
    const common::MessageArg args[] = {common::MessageArg::Text(Fields().text(k)),
                                       common::MessageArg::Int(kMaxSpectralLines),
                                       common::MessageArg::Int(kMaxSpectralLines)};
    ReportAtField(k, mk::kRdOrderAboveLines, args);
    return false;
  }
  order = Trunc(WrittenValue(k));
  return true;
}

// The tone item at field k; its number written at field n (k itself for TONE1 .. TONE3).
bool ToneItem(int32_t k, int32_t number, int32_t n) {
  ++gState.toneLines;
  gState.highest = std::max(gState.highest, number);
  gState.tone = number;
  if (number == 3)
    return Fail(207, n);
  if (Current().list.count > 0)
    return Fail(gState.deviationMode && number == 2 ? 2058 : 2059, k);
  return true;
}

bool Fdev(int32_t k) {
  if (gState.tone == 1) {
    if (gState.tones[0].list.count == 0)
      return Fail(2053, k);
    if (gState.tones[1].list.count != 0)
      return Fail(2057, k);
    gState.tone = 2;
    gState.tones[1].deviation = true;
    gState.deviationMode = true;
    return true;
  }
  if (Current().list.count != 0)
    return Fail(2054, k);
  Current().deviation = true;
  return true;
}

// The keyword item at field k; moves k to the last field it consumed.
bool Word(int32_t &k) {
  const Keyword w = KeywordOf(k);
  if (!CheckOperands(w, k))
    return false;
  std::array<double, 4> v{};
  int32_t used = 0;
  switch (w) {
  case kStep:
  case kEstp:
  case kTime:
  case kPuls: {
    if (!ReadOperands(w, k, v, used))
      return false;
    const int32_t at = k;
    k += used;
    if (w == kStep)
      return Step(at, v[0], v[1], v[2]);
    if (w == kEstp)
      return Estp(at, v[0], v[1], v[2]);
    if (w == kTime)
      return Time(at, v[0], v[1]);
    return Pulse(at, static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]),
                 static_cast<float>(v[3]));
  }
  case kHarm:
    cktReader().spectrumOrders = PlaceOfField(k + 1);
    // Two orders make a mixer plan (harmonics of tone 1, sidebands of tone 2), which needs both;
    // one alone may be 0, a plan of DC alone.
    if (!Order(k + 1, gState.harmonics1, IsPlain(k + 2) ? kMinMixerOrder : kMinHarmonics,
               IsPlain(k + 2) ? "HARM with two orders" : "HARM",
               IsPlain(k + 2) ? NumField::kMixerOrder : NumField::kHarmOrder))
      return false;
    if (IsPlain(k + 2)) {
      gState.choice = 22;
      if (!Order(k + 2, gState.harmonics2, kMinMixerOrder, "HARM with two orders", NumField::kMixerOrder))
        return false;
      k += 2;
    } else {
      gState.choice = 10;
      k += 1;
    }
    return true;
  case kIntm:
    gState.choice = 21;
    cktReader().spectrumOrders = PlaceOfField(k + 1);
    return Order(++k, gState.harmonics1, kMinImdOrder, "INTM", NumField::kIntmOrder);
  case kTone: {
    const int32_t at = k++;
    if (!CheckNumField(k, NumField::kToneNumber))
      return false;
    if (!IsWholeField(k))
      return Fail(kRdErrNotWhole, k);
    if (WrittenValue(k) < 1 || WrittenValue(k) > kMaxTones) {
      const common::MessageArg arg = common::MessageArg::Text(Fields().text(k));
      ReportAtField(k, mk::kRdToneNumber, std::span(&arg, 1));
      return false;
    }
    return ToneItem(at, Trunc(WrittenValue(k)), k);
  }
  case kTone1:
  case kTone2:
  case kTone3:
    return ToneItem(k, w - kTone1 + 1, k);
  case kFdev:
    return Fdev(k);
  default:
    return Fail(17, k);
  }
}

bool Line() {
  const int32_t count = Fields().count;
  for (int32_t k = 1; k <= count; ++k) {
    cktState().cursor = k;
    cktState().currentField = k;
    const int32_t kind = Fields().kind(k);
    bool ok = true;
    if (kind == common::kKindNumber)
      ok = Plain(k);
    else if (kind == common::kKindOptNumber && Nonlinear())
      ok = Swept(k);
    else if (kind == common::kKindOptNumber)
      ok = Fail(17, k);
    else
      ok = Word(k);
    if (!ok)
      return false;
  }
  return true;
}

// Writes the pair (code, next free low word) into the directory; false when there is no room.
bool Enter(int32_t code) {
  if (NewDirEnt() != 0)
    return false;
  CompiledCircuit &c = circuit();
  c.at(c.DirSegmentBase + c.DirWordsUsed) = static_cast<float>(code);
  ++c.DirWordsUsed;
  c.at(c.DirSegmentBase + c.DirWordsUsed) = static_cast<float>(c.upFill);
  return true;
}

void Put(float w) {
  CompiledCircuit &c = circuit();
  c.at(c.upFill++) = w;
}

// The frequency-set record of a linear load, pairs when group delay is requested.
void WriteLinear() {
  CompiledCircuit &c = circuit();
  const FreqList &list = gState.tones[0].list;
  const auto values = std::span<const double>(list.values.data(), static_cast<size_t>(list.count));
  gState.analysed.assign(values.begin(), values.end());
  const bool pairs = c.GroupDelayPairs != 0;
  const int32_t words = pairs ? 2 * list.count : list.count;
  if (ChkRoom(words) != 0)
    return;
  const double a = 1.0 - static_cast<double>(c.GroupDelayPert);
  for (int32_t i = 0; i < list.count; ++i) {
    const double f = values[static_cast<size_t>(i)];
    if (!pairs) {
      Put(static_cast<float>(f));
    } else if (i == 0 && f <= 0.0) {
      Put(0.0f);
      Put(static_cast<float>(kZeroPairUpper));
    } else if (a <= 1.0) {
      Put(static_cast<float>(a * f));
      Put(static_cast<float>(f));
    } else {
      Put(static_cast<float>(f));
      Put(static_cast<float>(a * f));
    }
  }
  c.nFreq = words;
}

void WriteNonlinear(int32_t code, SpectrumPlan plan) {
  CompiledCircuit &c = circuit();
  SpectrumRequest req;
  std::vector<double> lists;
  for (size_t t = 0; t < 3; ++t) {
    const Tone &tone = gState.tones[t];
    lists.insert(lists.end(), tone.list.values.begin(), tone.list.values.begin() + tone.list.count);
    req.deviation[t] = tone.deviation ? 1 : 0;
    req.direction[t] = tone.direction;
    req.counts[t] = tone.list.count;
    req.signs[t] = tone.sign;
  }
  req.toneLists = lists;
  req.typeCode = code;
  req.harmonics1 = gState.harmonics1;
  req.tones = gState.toneLines;
  req.harmonics2 = gState.harmonics2;
  req.swept = gState.swept;
  std::vector<double> lines(static_cast<size_t>(kFreqListMax));
  int32_t count = gState.tones[0].list.count;
  int32_t error = 0;
  plan(req, count, lines, error);
  if (error != 0) {
    cktState().errCount = -1; // the spectrum set-up has reported why
    return;
  }
  count = std::clamp(count, 0, kFreqListMax);
  if (ChkRoom(count) != 0)
    return;
  for (int32_t i = 0; i < count; ++i)
    Put(static_cast<float>(lines[static_cast<size_t>(i)]));
  c.nFreq = count;
  // Only the analysed frequencies: the probe file's section holds exactly the spectral lines.
  gState.analysed.assign(lines.begin(), lines.begin() + count);
  if (!Enter(2001) || ChkRoom(4) != 0)
    return;
  Put(static_cast<float>(code));
  Put(static_cast<float>(gState.harmonics1));
  Put(static_cast<float>(gState.toneLines));
  Put(static_cast<float>(gState.harmonics2));
  int32_t written = gState.toneLines;
  if (gState.tones[1].deviation && written == 1) {
    if (gState.tones[1].list.count == 0) {
      Fail(41, 1);
      return;
    }
    written = 2;
  }
  for (int32_t t = 1; t <= std::min(written, 3); ++t) {
    const Tone &tone = gState.tones[static_cast<size_t>(t - 1)];
    if (!Enter(2000 + 10 * t) || ChkRoom(tone.list.count + 3) != 0)
      return;
    Put(tone.deviation ? 1.0f : 0.0f);
    Put(static_cast<float>(tone.kind));
    Put(static_cast<float>(tone.list.count));
    for (int32_t i = 0; i < tone.list.count; ++i) {
      const int32_t j = tone.direction == 2 ? tone.list.count - 1 - i : i;
      Put(static_cast<float>(tone.sign * tone.list.values[static_cast<size_t>(j)]));
    }
  }
}

void EndOfBlock(SpectrumPlan plan) {
  if (gState.tones[0].list.count == 0) {
    Fail(41, 1);
    return;
  }
  int32_t code = 0;
  if (Nonlinear()) {
    if ((gState.toneLines >= 2 && gState.tones[1].list.count == 0) ||
        (gState.toneLines >= 3 && gState.tones[2].list.count == 0)) {
      Fail(41, 1);
      return;
    }
    code = gState.choice;
    int32_t error = 0;
    AnaTypeCd(code, gState.swept, gState.toneLines, gState.highest, error);
    if (error != 0) {
      Fail(error, 1);
      return;
    }
    if (plan == nullptr) {
      // A run that reads a harmonic-balance circuit passes its plan: without one no line is known.
      ReportAtField(1, mk::kRdNoSpectrumPlan, {});
      cktState().errCount = -1;
      return;
    }
  }
  if (!Enter(kBlkFreq))
    return;
  CompiledCircuit &c = circuit();
  c.freqListPos = c.upFill;
  if (Nonlinear())
    WriteNonlinear(code, plan);
  else
    WriteLinear();
}

} // namespace

std::span<const double> AnalysedFrequencies() { return gState.analysed; }

int32_t AddFreq(int32_t &count, double f, std::span<double> list, double tolerance, int32_t limit) {
  const double lo = (1.0 - tolerance) * f;
  const double hi = (1.0 + tolerance) * f;
  auto at = [&](int32_t i) -> double & { return list[static_cast<size_t>(i)]; };
  int32_t where = -1;
  if (count == 0 || lo > at(count - 1)) {
    where = count;
  } else if (hi < at(0)) {
    where = 0;
  } else {
    for (int32_t i = 0; i + 1 < count && where < 0; ++i)
      if (lo > at(i) && hi < at(i + 1))
        where = i + 1;
  }
  if (where < 0)
    return 0; // a near-duplicate: dropped whether or not the list is full
  // Only a value that would be added finds the list full: a sweep that ends on a value it holds
  // already has lost nothing.
  if (count + 1 > limit || count + 1 > static_cast<int32_t>(list.size()))
    return 1;
  for (int32_t i = count; i > where; --i)
    at(i) = at(i - 1);
  at(where) = f;
  ++count;
  return 0;
}

void AnaTypeCd(int32_t &choice, int32_t swept, int32_t &toneLines, int32_t highest, int32_t &error) {
  error = 0;
  const bool sweep = swept == 1;
  switch (choice) {
  case 0:
  case 10:
    if (toneLines <= 1 && toneLines >= 0 && highest <= 1 && highest >= 0) {
      choice = sweep ? 15 : 10;
      toneLines = 1;
    } else {
      error = 2055;
    }
    return;
  case 21:
  case 22:
    if (toneLines == 2 && highest == 2)
      choice = choice == 21 ? (sweep ? 26 : 21) : (sweep ? 27 : 22);
    else if (highest != 2 || toneLines == 3)
      error = 2055;
    else
      error = 2056;
    return;
  default:
    error = 2055;
    return;
  }
}

void ResetFreqBlockState() {
  freqDef() = FreqDef{};
  gState.analysed.clear();
}

void RdFreq(SpectrumPlan plan) {
  CompiledCircuit &c = circuit();
  c.FreqPlanFlag = -1;
  if (c.nFreq != 0) {
    Fail(34, 1);
    return;
  }
  gState = FreqState{};
  gState.limit = c.GroupDelayPairs != 0 ? kFreqPairLimit : kFreqListMax;
  freqDef() = FreqDef{};
  for (;;) {
    int32_t count = 0;
    NxtCktLn(common::kLineBufferUnit, count);
    if (count < 0) {
      Fail(kRdErrNoEnd, 0);
      return;
    }
    if (count == 0)
      continue;
    const bool end = FieldIs(1, "end");
    if (!end && freqDef().timeFlag != 0) {
      Fail(2001, 1);
      return;
    }
    if (!end && freqDef().pulseFlag != 0) {
      Fail(2007, 1);
      return;
    }
    if (end) {
      CountRepeatedWarnings();
      EndOfBlock(plan);
      return;
    }
    if (!Line())
      return;
  }
}

} // namespace qjeng
