// The goal sweep: the goal windows of every frequency point, the preparation of each active goal
// circuit's port matrix by response class, and the measure values appended to the goal value
// list. Every word of the goal definitions that is followed as a position or used as a count is
// checked first, so a damaged definition ends the sweep with its key instead of reading outside
// the compiled circuit, the port matrix or the value list.
#include "engine/linear/goals/lin_sweep.h"
#include "engine/core/seams/report.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/current_element.h"
#include "common/files/file_block.h"
#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "common/transform/timedomain.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/circuit_layout.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/linear/figures/twoport_figures.h"
#include "engine/linear/goals/goal_records.h"
#include "engine/linear/solve/analysis_point.h"
#include "engine/network/mat23.h"
#include "engine/network/matconv.h"
#include "engine/network/matrix_kind.h"
#include "engine/network/noise.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;
using Cd = std::complex<double>;

constexpr int32_t kKeepSub = INT32_MIN; // the status sub-code stays as it is
constexpr float kRfPoint = 1e5f;
constexpr double kTinyAdmittance = 1e-38;
constexpr float kDbFloor = 1e-38f;
constexpr float kNoDb = -760.0f;
constexpr float kReducedYEntry = 10000.0f;
constexpr double kSaturation = 1e38;
constexpr int32_t kElementRow = 9; // element codes run row by row over 9 columns
constexpr int32_t kImpedanceForm = 3;
constexpr int32_t kRecordWords = 11; // a measure record before its tail
constexpr int32_t kNodeHeadWords = 6;
constexpr int32_t kFirstDbForm = 5;
constexpr int32_t kLastForm = 8;
constexpr int32_t kOutReqTerms = 4;
constexpr int32_t kSolveListMode = 2; // the listed goals get their port counts refreshed

enum MeasureType : int32_t {
  kTypeNoValue = 1,
  kTypeImag = 2,
  kTypeMag = 3,
  kTypeAngle = 4,
  kTypeReal = 5,
  kTypeNoise = 6,
  kTypeDelay = 7,
  kTypeStability = 8,
  kType9 = 9,
  kType10 = 10,
  kTypeUnilateral = 11,
  kTypeAssocGain = 12,
};
enum ResponseClass : int32_t { kClassS = 1, kClassY = 2, kClassZ = 3, kClassVoltage = 4 };

// Sub-codes of the status 601 that the keys carry.
enum GoalSub : int32_t {
  kSubTermKind = 1,
  kSubMeasureType = 2,
  kSubPortForm = 4,
  kSubPoints = 5,
  kSubAperture = 8,
  kSubVoltageForm = 10,
  kSubNoValue = 16,
  kSubTermRef = 18,
  kSubDenominator = -9,
  kSubStability = -17,
  kSubTermTiny = -19,
};
// The status of a port matrix that could not be converted.
constexpr int32_t kConvStatus = 502;
constexpr int32_t kConvSub = 9;

LinSweepState gState;

bool InCircuit(int64_t first, int64_t last) {
  return first >= 1 && first <= last && last <= kCompiledCircuitWords;
}
float Word(int32_t pos) { return circuit().at(pos); }
int32_t IWord(int32_t pos) { return truncWord(circuit().at(pos)); }
int32_t Clamped(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN + 1, INT32_MAX)); }

template <class... A> bool Fail(int32_t key, int32_t sub, const A &...args) {
  common::ErrorWords &ew = common::errorWords();
  ew.code = key;
  common::SetRtn("LinSweep");
  common::msg_report_key_plain(common::kSevError, key, args...);
  ew.status = kGoalStatus;
  if (sub != kKeepSub)
    ew.detail = sub;
  return false;
}

// A word of the goal definitions that leads outside the compiled circuit.
bool Outside(int64_t position) { return Fail(mk::kPositionOutside, kKeepSub, Clamped(position)); }
// The same for a run of words first..last: the end that lies outside.
bool Outside(int64_t first, int64_t last) { return Outside(first < 1 ? first : last); }

// A port count or element code of the goal definitions outside what it may name.
bool BadDefinition(std::string_view what, int64_t value) {
  return Fail(mk::kGoalDefinition, kKeepSub, what, Clamped(value));
}

// a / b; a zero denominator gives the saturation value (0 for 0 / 0).
Cd Div(Cd a, Cd b) {
  if (b == Cd(0.0, 0.0))
    return a == Cd(0.0, 0.0) ? Cd() : Cd(kSaturation, 0.0);
  return a / b;
}
CplxF ToF(Cd v) {
  auto part = [](double x) { return static_cast<float>(std::clamp(x, -kSaturation, kSaturation)); };
  return {part(v.real()), part(v.imag())};
}

// The node-voltage-probe switch is off for the sweep and on again afterwards, whatever ends it.
class ProbeSuspend {
public:
  ProbeSuspend() : on_((circuitTable().probeSwitch & 1) != 0) {
    if (on_)
      circuitTable().probeSwitch &= ~1;
  }
  ~ProbeSuspend() {
    if (on_)
      circuitTable().probeSwitch |= 1;
  }
  ProbeSuspend(const ProbeSuspend &) = delete;
  ProbeSuspend &operator=(const ProbeSuspend &) = delete;

private:
  bool on_;
};

class Sweep {
public:
  explicit Sweep(CircuitWalk &walk) : walk_(walk) {}
  void Run();

private:
  bool Point(int32_t k, int32_t count);
  GoalPoint Here() const;
  bool InWindow(float lo, float hi) const;
  bool FindActive();
  bool Solve();
  bool Goal(int32_t g);
  bool Termination(int32_t w, std::complex<float> &z) const;
  void CopyMatrix();
  void LoadBlock(std::span<std::complex<float>> m) const;
  bool Prepare(int32_t cls);
  bool Convert(int32_t cls, std::span<std::complex<float>> m, DetForm det) const;
  bool PlainElement(int32_t cls, int32_t row, int32_t col, std::complex<float> &v) const;
  bool VoltageRatios();
  bool Node(int32_t n);
  bool Measure(int32_t m, int32_t cls);
  bool Delay(int32_t m, std::complex<float> b, float &v, bool &append);
  float Unilateral();
  bool AssociatedGain(float &v);
  TwoPortFigures Figures();
  bool Append(float v);

  std::complex<float> &M(int32_t i, int32_t j) {
    return common::currentElement().ElmPortMat[static_cast<size_t>((i - 1) + (j - 1) * kMatDim)];
  }
  bool FirstOfPair() const {
    return (aperture_ > 0.0f && gState.alternation == 0) || (aperture_ < 0.0f && gState.alternation == 1);
  }

  CircuitWalk &walk_;
  int32_t k_ = 0;
  float f_ = 0.0f, fPrev_ = 0.0f, fNext_ = 0.0f;
  int32_t pair_ = 0;
  float aperture_ = 0.0f;
  float scale_ = 1.0f;
  bool allWindows_ = false;
  float held_ = 0.0f;
  std::vector<int32_t> active_;
  // The goal in hand: its stored block, port form, port count and the class its matrix holds.
  int32_t block_ = 0;
  int32_t form_ = 0;
  int32_t ports_ = 0;
  int32_t prepared_ = 0;
};

void Sweep::Run() {
  const ProbeSuspend probes;
  common::ErrorWords &ew = common::errorWords();
  ew.status = 0;
  ew.detail = 0;
  linCtl().pointsAbove0 = 0;
  linCtl().pointsAboveRf = 0;
  goalValueBlock().count = 0;
  const int32_t points = linCtl().SetupCount;
  if (points == 0) {
    Fail(mk::kSweepNoGoalPoints, kSubPoints);
    return;
  }
  if (points < 0 || points > kMaxGoalPoints) {
    Fail(mk::kSweepGoalPoints, kSubPoints, points);
    return;
  }
  const OutReq &req = outReq();
  for (int32_t k = 0; k < kGoalTermSlots; ++k)
    gState.terms[static_cast<size_t>(k)] = req.term[static_cast<size_t>(k < kOutReqTerms ? k : 0)];
  const CompiledCircuit &c = circuit();
  gState.alternation = 1;
  pair_ = c.GroupDelayPairs;
  aperture_ = c.GroupDelayPert;
  scale_ = 1.0f;
  if (pair_ != 0) {
    if (common::IsLibMode() == 0) {
      std::string unit, delay;
      reportSeam().frequencyAndDelayUnits(scale_, unit, delay);
    }
    if (aperture_ > 0.0f)
      gState.alternation = 0;
  }
  allWindows_ = goalEvalKind().kind == kEvalAllWindows;
  held_ = 0.0f;
  const int32_t count = c.nFreq;
  if (count > 0 && !InCircuit(c.freqListPos, static_cast<int64_t>(c.freqListPos) + count - 1)) {
    Outside(c.freqListPos, static_cast<int64_t>(c.freqListPos) + count - 1);
    return;
  }
  for (int32_t k = 1; k <= count; ++k)
    if (!Point(k, count))
      return;
}

bool Sweep::Point(int32_t k, int32_t count) {
  const int32_t pos = circuit().freqListPos + k - 1;
  k_ = k;
  f_ = Word(pos);
  fPrev_ = k > 1 ? Word(pos - 1) : f_;
  fNext_ = k < count ? Word(pos + 1) : f_;
  common::SetElementFrequency(f_, common::AngularPrecision::kDouble);
  linCtl().freqIndex = k;
  linRunState().pointIndex = k;
  if (!FindActive())
    return false;
  if (!active_.empty()) {
    if (f_ > kRfPoint)
      ++linCtl().pointsAboveRf;
    if (f_ > 0.0f)
      ++linCtl().pointsAbove0;
    if (!Solve())
      return false;
    for (int32_t g : active_)
      if (!Goal(g))
        return false;
  }
  if (pair_ != 0)
    gState.alternation = 1 - gState.alternation;
  return true;
}

// While the alternation word is 0 the point is the auxiliary one of its pair: the window is
// tested at the pair's goal frequency.
GoalPoint Sweep::Here() const { return {f_, fPrev_, fNext_, pair_, gState.alternation == 0, allWindows_}; }

bool Sweep::InWindow(float lo, float hi) const { return InGoalWindow(lo, hi, Here()); }

bool Sweep::FindActive() {
  int64_t where = 0;
  switch (CollectGoalBlocks(SweepGoalStart(), Here(), kMaxActiveGoals, active_, where)) {
  case GoalListFault::kOutside:
    return Outside(where);
  case GoalListFault::kFull:
    return Fail(mk::kSweepTooManyGoals, kKeepSub, kMaxActiveGoals + 1);
  default:
    return true;
  }
}

bool Sweep::Solve() {
  if (circuit().NlDevicesFlag != 0)
    SolveSubCkts(walk_, kSolveListMode, static_cast<int32_t>(active_.size()), active_);
  else
    SolveFreq(walk_);
  return common::errorWords().status == 0;
}

bool Sweep::Goal(int32_t g) {
  block_ = IWord(g);
  ports_ = IWord(g + 4);
  if (ports_ < 1 || ports_ > kGoalTermSlots)
    return BadDefinition("goal port count", ports_);
  if (!InCircuit(g, static_cast<int64_t>(g) + 4 + kGoalTermWords * ports_))
    return Outside(g, static_cast<int64_t>(g) + 4 + kGoalTermWords * ports_);
  if (!InCircuit(block_, static_cast<int64_t>(block_) + 2 * ports_ * ports_))
    return Outside(block_, static_cast<int64_t>(block_) + 2 * ports_ * ports_);
  form_ = IWord(block_);
  if (form_ == 0)
    return Fail(mk::kSweepPortForm, kSubPortForm, form_);
  for (int32_t k = 1; k <= ports_; ++k) {
    std::complex<float> z;
    if (!Termination(g + 5 + kGoalTermWords * (k - 1), z))
      return false;
    gState.terms[static_cast<size_t>(k - 1)] = z;
    if (k <= kOutReqTerms)
      outReq().term[static_cast<size_t>(k - 1)] = z;
  }
  CopyMatrix();
  prepared_ = 0;
  for (int64_t pos = IWord(g + 3);; ++pos) {
    if (!InCircuit(pos, pos))
      return Outside(pos);
    const int32_t node = IWord(static_cast<int32_t>(pos));
    if (node == 0)
      return true;
    if (!Node(node))
      return false;
  }
}

bool Sweep::Termination(int32_t w, std::complex<float> &z) const {
  int32_t kind = 0;
  int64_t where = 0;
  switch (ResolveTermination(w, k_, kTinyAdmittance, z, kind, where)) {
  case TermFault::kKind:
    return Fail(mk::kSweepTermKind, kSubTermKind, kind);
  case TermFault::kOutside:
    return Fail(mk::kSweepTermRef, kSubTermRef, Clamped(where));
  case TermFault::kTiny:
    return Fail(mk::kSweepTermTiny, kSubTermTiny);
  default:
    return true;
  }
}

// The goal's stored block into m (leading dimension 23, cleared around it).
void Sweep::LoadBlock(std::span<std::complex<float>> m) const {
  std::fill(m.begin(), m.end(), std::complex<float>());
  for (int32_t i = 1; i <= ports_; ++i)
    for (int32_t j = 1; j <= ports_; ++j) {
      const int32_t w = block_ + 1 + 2 * ((i - 1) * ports_ + (j - 1));
      m[static_cast<size_t>((i - 1) + (j - 1) * kMatDim)] = {Word(w), Word(w + 1)};
    }
}

void Sweep::CopyMatrix() {
  common::CurrentElement &e = common::currentElement();
  LoadBlock(e.ElmPortMat);
  e.ElmPortKind = form_;
  e.ElmPortOrder = ports_;
}

bool Sweep::Prepare(int32_t cls) {
  if (cls == kClassVoltage)
    return VoltageRatios();
  if (cls == kClassY && form_ >= kKindPortReduced) {
    // A port-reduced form has no admittance matrix to give.
    for (int32_t i = 1; i <= ports_; ++i)
      for (int32_t j = 1; j <= ports_; ++j)
        M(i, j) = {kReducedYEntry, 0.0f};
    return true;
  }
  return Convert(cls, common::currentElement().ElmPortMat, DetForm::kCleaned);
}

// The stored block in m converted to the class's kind; false after a failed conversion.
bool Sweep::Convert(int32_t cls, std::span<std::complex<float>> m, DetForm det) const {
  // Both chain forms convert as the chain matrix; the stored impedance form is kind Z.
  int32_t from = std::abs(form_);
  if (from == kImpedanceForm)
    from = kKindZ;
  int32_t to = cls == kClassS ? kKindS : (cls == kClassY ? kKindY : kKindZ);
  const std::span<const std::complex<float>> refs(gState.terms.data(), static_cast<size_t>(ports_));
  if (failedIn([&] { MatConv(from, to, ports_, kMatDim, m, refs, det); })) {
    common::errorWords().status = kConvStatus;
    common::errorWords().detail = kConvSub;
    return false;
  }
  return true;
}

// The element of the class's matrix with every part of the conversion's determinant kept: the group
// delay differences the two points of its pair, and where a lossless two-port's phase lies on the
// wrap the part the cleaned determinant removes is the whole phase step.
bool Sweep::PlainElement(int32_t cls, int32_t row, int32_t col, std::complex<float> &v) const {
  if (cls == kClassVoltage || (cls == kClassY && form_ >= kKindPortReduced))
    return true; // no determinant of that step: the element in hand
  std::array<std::complex<float>, kMatDim * kMatDim> m{};
  LoadBlock(m);
  if (!Convert(cls, m, DetForm::kPlain))
    return false;
  v = m[static_cast<size_t>((row - 1) + (col - 1) * kMatDim)];
  return true;
}

// The terminated two-port's voltage ratios.
bool Sweep::VoltageRatios() {
  const bool chain = std::abs(form_) == kKindChain;
  if (ports_ < 2 || (!chain && form_ != kKindY))
    return Fail(mk::kSweepPortForm, kSubVoltageForm, form_);
  GoalVoltageRatios(common::currentElement().ElmPortMat, kMatDim, chain, gState.terms[0], gState.terms[1]);
  return true;
}

bool Sweep::Node(int32_t n) {
  if (!InCircuit(n, static_cast<int64_t>(n) + kNodeHeadWords - 1))
    return Outside(n, static_cast<int64_t>(n) + kNodeHeadWords - 1);
  int32_t cls = IWord(n);
  if (cls == 0)
    cls = kClassS;
  if (!InWindow(Word(n + 1), Word(n + 2)))
    return true;
  if (cls < kClassS || cls > kClassVoltage)
    return Fail(mk::kSweepGoalClass, kKeepSub, cls);
  if (cls != prepared_) {
    if (prepared_ != 0)
      CopyMatrix();
    prepared_ = cls;
    if (!Prepare(cls))
      return false;
  }
  const int32_t count = IWord(n + 5);
  int64_t m = static_cast<int64_t>(n) + kNodeHeadWords;
  for (int32_t i = 0; i < count; ++i) {
    if (!InCircuit(m, m + kRecordWords - 1))
      return Outside(m, m + kRecordWords - 1);
    const int32_t tail = IWord(static_cast<int32_t>(m) + 10);
    if (tail < 0)
      return BadDefinition("measure record tail", tail);
    if (!InCircuit(m, m + kRecordWords + tail - 1))
      return Outside(m + kRecordWords + tail - 1);
    if (!Measure(static_cast<int32_t>(m), cls))
      return false;
    m += kRecordWords + tail;
  }
  return true;
}

bool Sweep::Measure(int32_t m, int32_t cls) {
  int32_t type = IWord(m);
  if (type > kAnalysisKindStep)
    type %= kAnalysisKindStep;
  if (type < kTypeNoValue || type > kTypeAssocGain)
    return Fail(mk::kSweepMeasureType, kSubMeasureType, type);
  const bool readsElement = (type >= kTypeImag && type <= kTypeReal) || type == kTypeDelay;
  const int32_t e = IWord(m + 1);
  const int32_t row = (e - 1) / kElementRow + 1;
  const int32_t col = e - kElementRow * (row - 1);
  if (readsElement && (e < 1 || row > ports_ || col > ports_))
    return BadDefinition("measure element", e);
  const int32_t formCode = IWord(m + 2);
  if (formCode < 1 || formCode > kLastForm)
    return Fail(mk::kSweepGoalForm, kKeepSub, formCode);
  if (type == kType9)
    return Fail(mk::kSweepType9, kKeepSub);
  if (type == kType10)
    return Fail(mk::kSweepType10, kKeepSub);
  if (gState.alternation == 0 && type != kTypeDelay)
    return true;
  std::complex<float> element = readsElement ? M(row, col) : std::complex<float>();
  if (type == kTypeDelay && !PlainElement(cls, row, col, element))
    return false;
  float mag = 0.0f, angle = 0.0f;
  common::CPolar(element, mag, angle);
  float v = 0.0f;
  bool append = true;
  switch (type) {
  case kTypeNoValue:
    return Fail(mk::kSweepNoValue, kSubNoValue);
  case kTypeImag:
    v = element.imag();
    break;
  case kTypeMag:
    v = mag;
    break;
  case kTypeAngle:
    v = angle;
    break;
  case kTypeReal:
    v = element.real();
    break;
  case kTypeNoise: {
    float f = held_;
    if (noiseSwitches().first == 1 && ports_ == 2) {
      float rn = 0.0f, gopt = 0.0f, bopt = 0.0f, fmin = 0.0f;
      ClcNoi(rn, gopt, bopt, fmin, gState.terms[0], f, block_);
      if (common::errorWords().status != 0)
        return false;
    }
    v = 10.0f * std::log10(std::max(f, 1.0f));
    break;
  }
  case kTypeDelay:
    if (!Delay(m, element, v, append))
      return false;
    break;
  case kTypeStability:
    if (cls != kClassS || ports_ != 2)
      return Fail(mk::kSweepStabilityK, kSubStability);
    v = Figures().k;
    break;
  case kTypeUnilateral:
    v = Unilateral();
    break;
  default: // kTypeAssocGain
    if (!AssociatedGain(v))
      return false;
    break;
  }
  if (!append)
    return true;
  if (formCode >= kFirstDbForm && type != kTypeNoise && type != kTypeAssocGain)
    v = v > kDbFloor ? 20.0f * std::log10(v) : kNoDb;
  held_ = v;
  return Append(v);
}

// Group delay from the two points of a pair: the first point keeps the element in the record.
bool Sweep::Delay(int32_t m, std::complex<float> b, float &v, bool &append) {
  if (aperture_ == 0.0f)
    return Fail(mk::kSweepGdAperture, kSubAperture);
  if (FirstOfPair()) {
    circuit().at(m + 5) = std::abs(b);
    circuit().at(m + 6) = b.real();
    circuit().at(m + 7) = b.imag();
    append = false;
    return true;
  }
  const float aMag = Word(m + 5), aRe = Word(m + 6), aIm = Word(m + 7);
  const float sum = aMag + std::abs(b);
  const float d = sum * sum * common::kHalfPiSingle * (f_ - fPrev_) / scale_;
  if (!(d > 0.0f) || !std::isfinite(d))
    return Fail(mk::kSweepGdDenominator, kSubDenominator);
  v = GrpDelay(f_, b, fPrev_, std::complex<float>(aRe, aIm)) * scale_;
  return true;
}

TwoPortFigures Sweep::Figures() {
  common::TwoPortWork &w = twoPortWork();
  w.N = 2;
  w.m[0] = M(1, 1);
  w.m[1] = M(1, 2);
  w.m[2] = M(2, 1);
  w.m[3] = M(2, 2);
  int32_t position = 1;
  const auto *values = reinterpret_cast<const float *>(w.m.data());
  common::CPolarList(std::span<const float, 8>(values, 8), position, 4);
  TwoPortFigures fig;
  reportSeam().computeTwoPortFigures(fig);
  return fig;
}

// Mason's unilateral gain (a ratio); the maximum gain when nothing flows backwards.
float Sweep::Unilateral() {
  const TwoPortFigures fig = Figures();
  const Cd s12(M(1, 2)), s21(M(2, 1));
  if (s12 == Cd(0.0, 0.0))
    return fig.mag;
  const Cd k = s21 / s12;
  const double den = 2.0 * (fig.k * std::abs(k) - k.real());
  if (den == 0.0)
    return static_cast<float>(kSaturation);
  return ToF(Cd(std::norm(k - 1.0) / den, 0.0)).real();
}

// The associated gain at the optimum noise source, in dB when above 0.
bool Sweep::AssociatedGain(float &v) {
  float rn = 0.0f, gopt = 0.0f, bopt = 0.0f, fmin = 0.0f, f = 0.0f;
  ClcNoi(rn, gopt, bopt, fmin, gState.terms[0], f, block_);
  if (common::errorWords().status != 0)
    return false;
  const Cd zs(gState.terms[0]);
  const Cd zopt = Div(1.0, Cd(gopt, bopt));
  const Cd gamma = std::abs(zopt) >= kSaturation ? Cd(1.0, 0.0) : Div(zopt - zs, zopt + zs);
  const Cd s11(M(1, 1)), s12(M(1, 2)), s21(M(2, 1)), s22(M(2, 2));
  const Cd den = 1.0 - s11 * gamma;
  const Cd inv = den == Cd(0.0, 0.0) ? Cd() : 1.0 / den;
  const Cd gOut = s22 + s12 * s21 * gamma * inv;
  const double outFactor = 1.0 - std::norm(gOut);
  double ga = 0.0;
  if (outFactor != 0.0)
    ga = std::norm(s21) * (1.0 - std::norm(gamma)) * std::norm(inv) / outFactor;
  v = ga > 0.0 ? static_cast<float>(10.0 * std::log10(ga)) : static_cast<float>(ga);
  return true;
}

bool Sweep::Append(float v) {
  GoalValueBlock &list = goalValueBlock();
  if (list.count < 0 || list.count >= kGoalValueSlots)
    return Fail(mk::kGoalValuesFull, kKeepSub, kGoalValueSlots);
  list.values[static_cast<size_t>(list.count++)] = v;
  return true;
}

} // namespace

LinSweepState &linSweepState() { return gState; }

int32_t SweepGoalStart() {
  const LinCtl &l = linCtl();
  return l.StatGoalStart != 0 ? l.StatGoalStart : l.OptGoalStart;
}

void LinSweep(CircuitWalk &walk) { Sweep(walk).Run(); }

void LinSweep() { LinSweep(productionWalk()); }

} // namespace qjeng
