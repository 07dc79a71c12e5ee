// The response of one goal entry at one frequency point and its distance from the target. Every
// denominator that can vanish is floored, so no infinity or NaN reaches an objective; a damaged
// record ends the evaluation with the goal error word instead of reading outside the circuit.
#include "engine/optim/goal_term.h"
#include "engine/core/seams/report.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "common/numeric/phase_angle.h"
#include "common/transform/timedomain.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/circuit_layout.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/elements/nport_data.h"
#include "engine/linear/figures/twoport_figures.h"
#include "engine/linear/goals/goal_records.h"
#include "engine/linear/responses/response_lists.h"
#include "engine/linear/solve/solve.h"
#include "engine/network/element_matrix.h"
#include "engine/network/matconv.h"
#include "engine/network/matrix_kind.h"
#include "engine/network/noise.h"
#include "engine/network/termination_wave.h"
#include "engine/optim/goal_sweep.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;
using Cf = std::complex<float>;
using Cd = std::complex<double>;

// Response kinds.
enum : int32_t {
  kComplex = 1,
  kImag = 2,
  kMag = 3,
  kPhase = 4,
  kReal = 5,
  kNoiseFigure = 6,
  kDelay = 7,
  kStability = 8,
  kMaxGain = 9,
  kMatching = 10,
  kUnilateral = 11,
  kNoiseGain = 12,
  kFmin = 13,
  kGopt = 14,
  kVswr = 15,
  kRatio = 16,
  kNoiseTemp = 17,
  kGms = 18,
  kGml = 19,
  kYms = 20,
  kYml = 21,
  kZms = 22,
  kZml = 23,
  kYopt = 24,
  kZopt = 25,
  kYin = 26,
  kYout = 27,
  kZin = 28,
  kZout = 29,
  kRnNorm = 30,
  kRn = 31,
  kGa = 32,
  kGp = 33,
  kGt = 34,
};
constexpr int32_t kElementRow = 9;
constexpr int32_t kTwoPortIndex = -93;
constexpr int32_t kMatrixFirst = 28, kMatrixLast = 46, kPhaseShifterType = 36;
// A goal table's target at each point: one value (type 32, -32 in decibels) or a complex pair
// (type 33) of a goal of one response; a matrix goal's (types 28 to 46 but these) a value for each
// entry.
constexpr int32_t kTableType = 32, kComplexTableType = 33;
constexpr int32_t kStoredTargetFirst = 11, kStoredTargetLast = 49;
constexpr int32_t kPolarPair = -12; // a pair's code: magnitude and angle; 12 real and imaginary
constexpr double kUnityMargin = 1e-14;
constexpr double kComplexTargetFloor = 1e-4;
constexpr double kMatrixTargetFloor = 0.01;
constexpr double kRewardCap = 1e15;
constexpr double kRewardMet = 1e-15;
constexpr double kRnFloor = 1e-10;
constexpr float kReducedYEntry = 10000.0f;
constexpr float kNoiseRoom = 290.0f;

bool gDbNoticed = false;

float Word(int32_t pos) { return circuit().at(pos); }

// A value in decibels, 20 log10 or 10 log10; -760 for a value at or below 1e-37, with the notice
// once per run.
float Decibels(double v, double factor) {
  if (v <= kGoalFloor) {
    if (!gDbNoticed) {
      gDbNoticed = true;
      common::msg_report_key_plain(common::kSevWarning, mk::kGoalNoDbNotice);
    }
    return kGoalNoDb;
  }
  return static_cast<float>(factor * std::log10(v));
}

// a / b with |b| floored at 1e-37 (its direction kept; 0 becomes 1e-37).
Cd FloorDiv(Cd a, Cd b) {
  const double m = std::abs(b);
  if (!(m >= kGoalFloor))
    b = m > 0.0 ? b * (kGoalFloor / m) : Cd(kGoalFloor, 0.0);
  return a / b;
}
double FloorReal(double x) { return std::fabs(x) >= kGoalFloor ? x : (x < 0.0 ? -kGoalFloor : kGoalFloor); }

// The difference of two phases in degrees, folded into -180..180 (negative phases taken + 360).
double PhaseDistance(double v, double t) {
  if (v < 0.0)
    v += 360.0;
  if (t < 0.0)
    t += 360.0;
  double d = v - t;
  if (d > 180.0)
    d = 360.0 - d;
  else if (d < -180.0)
    d += 360.0;
  return d;
}

// Fills the working two-port from the prepared S matrix and the block's terminations.
TwoPortFigures Figures(GoalTermContext &c) {
  common::TwoPortWork &w = twoPortWork();
  w.N = 2;
  w.m[0] = c.at(1, 1);
  w.m[1] = c.at(1, 2);
  w.m[2] = c.at(2, 1);
  w.m[3] = c.at(2, 2);
  w.z[0] = c.terms[0];
  w.z[1] = c.terms[1];
  int32_t position = 1;
  const auto *values = reinterpret_cast<const float *>(w.m.data());
  common::CPolarList(std::span<const float, 8>(values, 8), position, 4);
  TwoPortFigures fig;
  reportSeam().computeTwoPortFigures(fig);
  return fig;
}

// What a response gives: a real value or a complex one, how it goes into decibels (20, 10, or 0
// for never), whether it is a phase, and whether the entry gives no term at this point.
struct Response {
  bool skip = false;
  bool complex = false;
  bool phase = false;
  Cd c;
  double v = 0.0;
  double dbFactor = 20.0;
};

// Row and column of element n of a prepared matrix: (i, j) from its keyword position, -k the
// diagonal (k, k).
std::pair<int32_t, int32_t> ElementIndex(int32_t n) {
  if (n <= 0)
    return {-n, -n};
  const int32_t i = (n - 1) / kElementRow + 1;
  return {i, n - kElementRow * (i - 1)};
}

// The kinds between which the stored matrix converts to be prepared in form 1, 2, 3 or 5 (S, Y,
// Z, S).
std::pair<int32_t, int32_t> StoredConversion(const GoalTermContext &c, int32_t form) {
  const int32_t stored = std::abs(c.resultKind);
  return {stored == 3 ? kKindZ : stored, form == 2 ? kKindY : (form == 3 ? kKindZ : kKindS)};
}

class Term {
public:
  Term(int32_t entry, GoalTermContext &c) : e_{entry}, c_(c) {}
  bool Run();

private:
  bool Element(int32_t n, Cf &out) const;
  bool PlainElement(int32_t n, Cf &out) const;
  bool Compute(Response &r);
  bool Figure(Cd value, Response &r) const;
  bool Noise(float &rn, float &gopt, float &bopt, float &fmin, float &f) const;
  bool PortFigure(Response &r);
  bool Scalar(const Response &r);
  bool ComplexGoal(Cd v);
  bool TableBlock(int32_t want, int32_t &count, int32_t &code, int64_t &first) const;
  bool DataTarget(int32_t position, GoalMatrix &ref) const;
  bool Matrix();
  void Accumulate(double e, bool squared, bool capped);

  GoalEntryView e_;
  GoalTermContext &c_;
  int32_t kind_ = 0;
  int32_t type_ = 0;
  bool db_ = false;
  float w_ = 1.0f;
};

bool Term::Run() {
  if (!GoalWordsHeld(e_.pos, static_cast<int64_t>(e_.pos) + kGoalEntryHead - 1) ||
      !GoalWordsHeld(e_.pos, e_.next() - 1))
    return GoalFault(kGoalErrorWord, kDetailPosition);
  kind_ = e_.kind();
  if (kind_ > kAnalysisKindStep)
    kind_ %= kAnalysisKindStep;
  if (kind_ < kComplex || kind_ > kGt)
    return GoalFault(kGoalErrorWord, kDetailKind);
  type_ = e_.type();
  db_ = (type_ >= 5 && type_ <= 8) || type_ == -kTableType;
  if (type_ == -kTableType)
    type_ = kTableType;
  const bool table = type_ == kTableType || type_ == kComplexTableType;
  const bool matrix = !table && type_ >= kMatrixFirst && type_ <= kMatrixLast;
  if (!((type_ >= 1 && type_ <= 9) || table || matrix))
    return GoalFault(kGoalErrorWord, kDetailType);
  w_ = (e_.weightCount() == 1 ? e_.weight(0) : 1.0f) / GoalScaleDivisor();
  if (kind_ == kMatching) {
    c_.mnWanted = true;
    c_.mnWeight = w_;
    return true;
  }
  // Only the delay kind reads the auxiliary point of a pair.
  if (!c_.pointFlag && kind_ != kDelay)
    return true;
  if (matrix)
    return Matrix();
  Response r;
  if (!Compute(r))
    return false;
  if (r.skip)
    return true;
  if (c_.values != nullptr && r.complex)
    c_.values->insert(c_.values->end(), {r.c.real(), r.c.imag()});
  else if (c_.values != nullptr && kind_ == kDelay)
    c_.values->push_back(r.v / c_.delayUnit); // in seconds, whatever the delay unit of the goals
  else if (c_.values != nullptr)
    c_.values->push_back(db_ && r.dbFactor != 0.0 ? Decibels(r.v, r.dbFactor) : r.v);
  // A table of pairs steers a complex response, a table of values a real one.
  if (table && r.complex != (type_ == kComplexTableType))
    return GoalFault(kGoalErrorWord, kDetailType);
  if (r.complex)
    return ComplexGoal(r.c);
  return Scalar(r);
}

// The point's block of the goal table the entry names: `count` values (`want` of them, or any
// number when want is 0) from position `first`, after the block's code word `code` (|code| - 10
// values; one block per analysis frequency). False after the error word is set.
bool Term::TableBlock(int32_t want, int32_t &count, int32_t &code, int64_t &first) const {
  GoalTableBlock b;
  if (FindGoalTableBlock(truncWord(e_.target()), c_.point, b) != GoalTableFault::kNone ||
      (want != 0 && b.count != want) || truncWord(Word(static_cast<int32_t>(b.block))) != b.code)
    return GoalFault(kGoalErrorWord, kDetailPosition);
  code = b.code;
  count = b.count;
  first = b.block + 1;
  return true;
}

// Element n of the prepared matrix.
bool Term::Element(int32_t n, Cf &out) const {
  const auto [i, j] = ElementIndex(n);
  if (i < 1 || j < 1 || i > c_.ports || j > c_.ports)
    return GoalFault(kGoalErrorWord, kDetailKind);
  out = c_.at(i, j);
  return true;
}

// The element with every part of the conversion's determinant kept: the group delay differences
// the two points of its pair, and where a lossless two-port's phase lies on the wrap the part the
// cleaned determinant removes is the whole phase step.
bool Term::PlainElement(int32_t n, Cf &out) const {
  if (!Element(n, out))
    return false;
  if (c_.form == 4 || (c_.form == 2 && std::abs(c_.resultKind) >= kKindPortReduced))
    return true; // no determinant in that form: the element in hand
  auto [from, to] = StoredConversion(c_, c_.form);
  if (from == to || !namesForm(from))
    return true; // no conversion, no determinant
  GoalMatrix m = c_.stored;
  if (MatConvChk(from, to, c_.ports, kGoalMatDim, m,
                 std::span<const Cf>(c_.terms.data(), static_cast<size_t>(c_.ports)), DetForm::kPlain) != 0)
    return true; // the cleaned conversion's element stands
  const auto [i, j] = ElementIndex(n);
  out = m[static_cast<size_t>((i - 1) + (j - 1) * kGoalMatDim)];
  return true;
}

// A complex figure in the form its response index asks: 101 (or 0) complex, 102 imaginary part,
// 103 magnitude, 104 phase (0..360), 105 real part.
bool Term::Figure(Cd value, Response &r) const {
  switch (e_.index()) {
  case 102:
    r.v = value.imag();
    return true;
  case 103:
    r.v = std::abs(value);
    return true;
  case 104:
    r.v = std::arg(value) * 180.0 / common::kPi;
    if (r.v < 0.0)
      r.v += 360.0;
    r.dbFactor = 0.0;
    return true;
  case 105:
    r.v = value.real();
    return true;
  default:
    r.complex = true;
    r.c = value;
    return true;
  }
}

bool Term::Noise(float &rn, float &gopt, float &bopt, float &fmin, float &f) const {
  ClcNoi(rn, gopt, bopt, fmin, c_.terms[0], f, c_.record);
  return common::errorWords().status == 0;
}

// Input and output admittance and impedance of the terminated two-port.
bool Term::PortFigure(Response &r) {
  GoalMatrix m = c_.stored;
  int32_t from = std::abs(c_.resultKind) == 3 ? kKindZ : std::abs(c_.resultKind);
  const bool impedance = kind_ == kZin || kind_ == kZout;
  const bool input = kind_ == kYin || kind_ == kZin;
  if (from >= kKindPortReduced) {
    static constexpr int32_t kCodes[] = {1013, 1014, 1011, 1012};
    int32_t k = from;
    PortImp(kCodes[kind_ - kYin], k, c_.ports, kGoalMatDim, m, std::span<const Cf>(c_.terms.data(), 2));
    const Cd y(m[0]);
    return Figure(impedance ? FloorDiv(1.0, y) : y, r);
  }
  int32_t to = impedance ? kKindZ : kKindY;
  const int32_t flag = kind_ - kYin;
  if (MatConvChk(from, to, c_.ports, kGoalMatDim, m, std::span<const Cf>(c_.terms.data(), c_.ports)) != 0) {
    c_.convFlags[static_cast<size_t>(flag)] = 1;
    r.skip = true;
    return true;
  }
  const auto at = [&](int32_t i, int32_t j) {
    return Cd(m[static_cast<size_t>((i - 1) + (j - 1) * kGoalMatDim)]);
  };
  Cd zs(c_.terms[0]), zl(c_.terms[1]);
  if (!impedance) {
    zs = FloorDiv(1.0, zs);
    zl = FloorDiv(1.0, zl);
  }
  const Cd value = input ? at(1, 1) - FloorDiv(at(1, 2) * at(2, 1), at(2, 2) + zl)
                         : at(2, 2) - FloorDiv(at(1, 2) * at(2, 1), at(1, 1) + zs);
  return Figure(value, r);
}

bool Term::Compute(Response &r) {
  const bool twoPortS = c_.ports == 2 && (c_.form == 1 || c_.form == 5);
  const bool twoPortKind =
      kind_ == kStability || kind_ == kMaxGain || kind_ == kUnilateral || kind_ == kNoiseGain;
  if (twoPortKind && !twoPortS)
    return GoalFault(kGoalErrorWord, kDetailTwoPort);
  const bool noiseKind =
      kind_ == kNoiseFigure || kind_ == kFmin || kind_ == kNoiseTemp || kind_ == kRnNorm || kind_ == kRn;
  if (noiseKind && c_.ports != 2)
    return GoalFault(kGoalErrorWord, 0);
  switch (kind_) {
  case kComplex:
  case kImag:
  case kMag:
  case kPhase:
  case kReal: {
    Cf a;
    if (!Element(e_.index(), a))
      return false;
    float mag = 0.0f, angle = 0.0f;
    common::CPolar(a, mag, angle);
    r.complex = kind_ == kComplex;
    r.c = Cd(a);
    r.v = kind_ == kImag ? a.imag() : (kind_ == kMag ? mag : (kind_ == kPhase ? angle : a.real()));
    r.phase = kind_ == kPhase;
    return true;
  }
  case kDelay: {
    Cf a;
    if (!PlainElement(e_.index(), a))
      return false;
    // With delay pairs one point of each pair keeps the element for the other; without them
    // every point keeps it for the next.
    const float pert = circuit().GroupDelayPert;
    const bool pairs = circuit().GroupDelayPairs != 0;
    const bool keepOnly = pairs && ((pert > 0.0f && !c_.pointFlag) || (pert < 0.0f && c_.pointFlag));
    const bool compute = pairs ? !keepOnly : c_.point > 1;
    if (compute) {
      const Cd sp(e_.kept(1), e_.kept(2));
      const double sum = e_.kept(0) + std::abs(a);
      const double den = sum * sum * (common::kPi / 2.0) * (c_.f - c_.fPrev) / c_.delayUnit;
      if (!(den > 0.0) || !std::isfinite(den))
        return GoalFault(kGoalErrorWord, kDetailDelay);
      r.v = (sp * std::conj(Cd(a))).imag() / den;
    }
    if (!pairs || keepOnly) {
      e_.kept(0) = std::abs(a);
      e_.kept(1) = a.real();
      e_.kept(2) = a.imag();
    }
    r.skip = !compute;
    return true;
  }
  case kStability:
    r.v = Figures(c_).k;
    return true;
  case kMaxGain:
  case kUnilateral: {
    const TwoPortFigures fig = Figures(c_);
    r.dbFactor = 10.0;
    if (fig.caseCode != 5 && fig.caseCode != 6) {
      r.skip = true;
      return true;
    }
    const Cd s12(c_.at(1, 2)), s21(c_.at(2, 1));
    if (kind_ == kMaxGain || s12 == Cd()) {
      r.v = kind_ == kMaxGain ? std::pow(10.0, fig.mag / 10.0) : fig.mag;
      return true;
    }
    const Cd q = s21 / s12;
    r.v = std::norm(q - 1.0) / FloorReal(2.0 * (fig.k * std::abs(q) - q.real()));
    return true;
  }
  case kNoiseGain:
  case kGopt:
  case kYopt:
  case kZopt: {
    if (c_.ports != 2)
      return GoalFault(kGoalErrorWord, 0);
    float rn = 0.0f, gopt = 0.0f, bopt = 0.0f, fmin = 0.0f, f = 0.0f;
    if (!Noise(rn, gopt, bopt, fmin, f))
      return false;
    const Cd yopt(gopt, bopt);
    const Cd zopt = FloorDiv(1.0, yopt);
    const Cd z1(c_.terms[0]);
    const Cd g = FloorDiv(zopt - z1, zopt + z1);
    if (kind_ == kYopt)
      return Figure(yopt, r);
    if (kind_ == kZopt)
      return Figure(zopt, r);
    if (kind_ == kGopt)
      return Figure(g, r);
    // The available gain combines the source with power-wave S: its reflection is the power-wave
    // one, which is GOPT's only for a real Z1.
    const Cd gs = FloorDiv(zopt - z1, zopt + std::conj(z1));
    const Cd s11(c_.at(1, 1)), s12(c_.at(1, 2)), s21(c_.at(2, 1)), s22(c_.at(2, 2));
    const Cd gout = s22 + FloorDiv(s12 * s21 * gs, 1.0 - s11 * gs);
    const double ga = std::norm(s21) * (1.0 - std::norm(gs)) /
                      FloorReal(std::norm(1.0 - s11 * gs) * (1.0 - std::norm(gout)));
    r.v = ga > 0.0 ? 10.0 * std::log10(ga) : ga;
    r.dbFactor = 0.0;
    return true;
  }
  case kNoiseFigure:
  case kFmin:
  case kNoiseTemp:
  case kRnNorm:
  case kRn: {
    float rn = 0.0f, gopt = 0.0f, bopt = 0.0f, fmin = 0.0f, f = 0.0f;
    if (!Noise(rn, gopt, bopt, fmin, f))
      return false;
    r.dbFactor = 0.0;
    if (kind_ == kNoiseFigure) {
      // The noise figure at the block's source termination, in decibels whatever the goal's form,
      // as the statistics sweep gives it.
      r.v = 10.0 * std::log10(std::max(f, 1.0f));
    } else if (kind_ == kFmin) {
      r.v = std::max(fmin, 1.0f);
      r.dbFactor = 10.0;
    } else if (kind_ == kNoiseTemp) {
      r.v = (std::max(f, 1.0f) - 1.0f) * kNoiseRoom;
    } else {
      r.v = kind_ == kRn ? rn : rn / std::max<double>(c_.terms[0].real(), kRnFloor);
    }
    return true;
  }
  case kVswr: {
    Cf a;
    if (!Element(e_.index(), a))
      return false;
    const double g = std::abs(a);
    if (std::fabs(1.0 - g) < kUnityMargin) {
      common::msg_report_key_plain(common::kSevError, mk::kGoalVswrUnity, -e_.index());
      return GoalFault(kGoalErrorWord, kDetailVswr);
    }
    r.v = (1.0 + g) / std::fabs(1.0 - g);
    return true;
  }
  case kRatio:
  case kGa:
  case kGp:
  case kGt: {
    if (e_.index() != kTwoPortIndex || c_.ports != 2) {
      r.skip = true;
      return true;
    }
    r.dbFactor = 10.0;
    if (kind_ == kRatio) {
      const double s12 = std::abs(Cd(c_.at(1, 2)));
      if (s12 < kUnityMargin) {
        common::msg_report_key_plain(common::kSevError, mk::kGoalS12Tiny);
        return GoalFault(kGoalErrorWord, kDetailRatio);
      }
      r.v = std::abs(Cd(c_.at(2, 1))) / s12;
      return true;
    }
    Figures(c_);
    r.v = kind_ == kGa ? GainGA() : (kind_ == kGp ? GainGP() : GainGT());
    return true;
  }
  case kGms:
  case kGml:
  case kYms:
  case kYml:
  case kZms:
  case kZml: {
    if (c_.ports != 2)
      return GoalFault(kGoalErrorWord, kDetailTwoPort);
    const TwoPortFigures fig = Figures(c_);
    const bool source = kind_ == kGms || kind_ == kYms || kind_ == kZms;
    const Cd g(source ? fig.gms : fig.gml);
    const Cd z(source ? c_.terms[0] : c_.terms[1]);
    if (kind_ == kGms || kind_ == kGml)
      return Figure(g, r);
    // The termination a power-wave reflection stands for: (Z + G conj(Z)) / (1 - G).
    const Cd num = TerminationNumerator(g, z);
    if (kind_ == kYms || kind_ == kYml)
      return Figure(FloorDiv(1.0 - g, num), r);
    return Figure(FloorDiv(num, 1.0 - g), r);
  }
  default: // kYin .. kZout
    if (c_.ports != 2)
      return GoalFault(kGoalErrorWord, kDetailTwoPort);
    return PortFigure(r);
  }
}

// e as the error of least squares: squared unless for the least-squares optimiser, then weighted;
// a negative weight rewards distance (|w|/e, capped at 1e15 when the goal is met).
void Term::Accumulate(double e, bool squared, bool capped) {
  const bool lm = c_.optimiser == kOptimiserLevMar;
  if (squared && !lm)
    e *= e;
  const double w = w_;
  double term = 0.0;
  if (w > 0.0)
    term = w * e;
  else if (w < 0.0)
    term = capped && std::fabs(w * e) <= kRewardMet ? kRewardCap : std::fabs(w) / FloorReal(e);
  const int32_t acc = c_.accumulator;
  if (GoalWordsHeld(acc, acc))
    circuit().at(acc) += static_cast<float>(term);
  if (!lm)
    return;
  LmState &s = lmState();
  if (c_.pass == 0) {
    s.Store(term, {});
    return;
  }
  const int32_t k = ++c_.residuals;
  if (k <= s.counter && static_cast<size_t>(k) <= s.r.size() && c_.pass <= LmState::kLmColumns)
    s.jac(k, c_.pass) = (term - s.r[static_cast<size_t>(k - 1)]) * c_.stepFactor / c_.h;
}

bool Term::ComplexGoal(Cd v) {
  Cd t(e_.target(), e_.target2());
  if (type_ == kComplexTableType) {
    int32_t count = 0, code = 0;
    int64_t first = 0;
    if (!TableBlock(2, count, code, first))
      return false;
    const double a = Word(static_cast<int32_t>(first)), b = Word(static_cast<int32_t>(first + 1));
    t = code == kPolarPair ? std::polar(a, b * common::kPi / 180.0) : Cd(a, b);
  }
  const double scale = std::max(std::norm(t), kComplexTargetFloor);
  if (c_.lsq) {
    double e = std::norm(v - t) / scale;
    if (c_.optimiser == kOptimiserLevMar)
      e = std::sqrt(e);
    Accumulate(e, false, false);
    return common::errorWords().status == 0;
  }
  GoalDevTab &d = goalDevTab();
  d.twoSided = 1;
  d.twoEntry = 1;
  PutGoalDev(static_cast<float>((v.real() - t.real()) / scale),
             static_cast<float>((v.imag() - t.imag()) / scale), w_);
  d.twoSided = d.twoEntry = 0;
  return common::errorWords().status == 0;
}

bool Term::Scalar(const Response &r) {
  double v = r.v;
  if (db_ && r.dbFactor != 0.0)
    v = Decibels(v, r.dbFactor);
  GoalDevTab &d = goalDevTab();
  double t = e_.target(), t2 = e_.target2();
  if (type_ == kTableType) {
    int32_t count = 0, code = 0;
    int64_t first = 0;
    if (!TableBlock(1, count, code, first))
      return false;
    t = Word(static_cast<int32_t>(first));
  }
  if (kind_ == kDelay)
    t *= c_.delayUnit;
  double e = 0.0, d1 = 0.0, d2 = 0.0;
  bool magnitude = false, two = false;
  if (r.phase) {
    const double dist = PhaseDistance(v, t);
    e = std::fabs(dist);
    d1 = dist;
    magnitude = true;
  } else {
    if (t2 < t && (type_ == 2 || type_ == 6))
      std::swap(t, t2);
    switch (type_) {
    case 2:
    case 6:
      d1 = t - v;
      d2 = v - t2;
      e = v < t ? t - v : (v > t2 ? v - t2 : 0.0);
      two = true;
      break;
    case 3:
    case 7:
      d1 = v - t;
      e = v > t ? v - t : 0.0;
      break;
    case 4:
    case 8:
      d1 = t - v;
      e = v < t ? t - v : 0.0;
      break;
    case 9: {
      const GoalGroupView g{c_.accumulator - 3};
      d1 = g.counter() <= 1.0f ? 0.0 : v - t;
      e = d1;
      magnitude = true;
      e_.target() = static_cast<float>(v);
      break;
    }
    default: // 1, 5 and 32: equal to the target
      d1 = e = v - t;
      magnitude = true;
      break;
    }
  }
  if (c_.lsq) {
    Accumulate(e, true, true);
    return common::errorWords().status == 0;
  }
  d.twoSided = magnitude ? 1 : 0;
  d.twoEntry = two ? 1 : 0;
  PutGoalDev(static_cast<float>(d1), static_cast<float>(d2), w_);
  d.twoSided = d.twoEntry = 0;
  return common::errorWords().status == 0;
}

// A matrix goal: every element of the port matrix against its target, or the phase-shifter terms.
// A goal table gives each element one value at the point, the elements in order (11, 12, ..., 21,
// ...): the part the goal weighs (an angle in degrees for the phase), or the complex element's real
// target.
bool Term::Matrix() {
  int32_t tp = truncWord(e_.target());
  if (!GoalWordsHeld(tp, tp))
    return GoalFault(kGoalErrorWord, kDetailPosition);
  const int32_t code = std::abs(truncWord(Word(tp)));
  const int32_t n = c_.ports;
  const int32_t elements = n * n;
  GoalMatrix ref{};
  std::array<float, static_cast<size_t>(kGoalMaxPorts) * kGoalMaxPorts> values{};
  int32_t count = 0;
  const bool stored = code >= kStoredTargetFirst && code <= kStoredTargetLast;
  if (stored) {
    int32_t signedCode = 0;
    int64_t first = 0;
    if (!TableBlock(0, count, signedCode, first))
      return false;
    count = std::min(count, elements);
    for (int32_t k = 0; k < count; ++k) {
      values[static_cast<size_t>(k)] = Word(static_cast<int32_t>(first + k));
      ref[static_cast<size_t>((k / n) + (k % n) * kGoalMatDim)] = {values[static_cast<size_t>(k)], 0.0f};
    }
  } else if (type_ == kPhaseShifterType) {
    const int32_t form = c_.form == 5 ? 1 : c_.form;
    if (!GoalPortConv(tp, form, c_, ref))
      return false;
  } else if (!DataTarget(tp, ref)) {
    return GoalFault(kGoalErrorWord, 0);
  }
  const int32_t request = optSpec().phaseMode;
  const bool lm = c_.optimiser == kOptimiserLevMar;
  const int32_t weights = e_.weightCount();
  const int32_t part = kind_ < kComplex || kind_ > kReal ? kComplex : kind_;
  double sum = 0.0;
  float err = 0.0f;
  for (int32_t i = 1; i <= n; ++i)
    for (int32_t j = 1; j <= n; ++j) {
      const Cd a(c_.at(i, j));
      const Cd b(ref[static_cast<size_t>((i - 1) + (j - 1) * kGoalMatDim)]);
      const int32_t k = (i - 1) * n + j;
      if (stored && k > count)
        continue; // a table of fewer values leaves the later elements alone
      if (request == 1 || request == 2) {
        const bool ok = c_.lsq ? PhsGoalSq(k, Cf(a), Cf(b), err) : PhsGoalDev(k, Cf(a), Cf(b));
        if (!ok)
          return false;
        continue;
      }
      float we = w_;
      if (weights > 1) {
        // A two-port's off-diagonal weights are taken crosswise.
        const int32_t slot = n == 2 && i != j ? (j - 1) * n + i : k;
        if (slot > weights)
          continue;
        we = e_.weight(slot - 1) / GoalScaleDivisor();
      }
      if (we == 0.0f)
        continue;
      const double scale = std::pow(std::max(std::abs(b), kMatrixTargetFloor), 2.0);
      double diff1 = 0.0, diff2 = 0.0;
      bool two = false;
      switch (part) {
      case kImag:
        diff1 = a.imag() - (stored ? b.real() : b.imag());
        break;
      case kMag:
        diff1 = std::abs(a) - std::abs(b);
        break;
      case kPhase:
        diff1 = PhaseDistance(std::arg(a) * 180.0 / common::kPi, stored ? values[static_cast<size_t>(k - 1)]
                                                                        : std::arg(b) * 180.0 / common::kPi);
        break;
      case kReal:
        diff1 = a.real() - b.real();
        break;
      default:
        diff1 = a.real() - b.real();
        diff2 = a.imag() - b.imag();
        two = true;
        break;
      }
      const double sq = (diff1 * diff1 + diff2 * diff2) / scale;
      if (c_.lsq) {
        sum += lm ? we * we * sq : we * sq;
        continue;
      }
      GoalDevTab &d = goalDevTab();
      d.twoSided = 1;
      d.twoEntry = two ? 1 : 0;
      PutGoalDev(static_cast<float>(diff1 / scale), static_cast<float>(diff2 / scale), we);
      d.twoSided = d.twoEntry = 0;
      if (common::errorWords().status != 0)
        return false;
    }
  if (c_.lsq) {
    const double total = (request == 1 || request == 2) ? err : (lm ? std::sqrt(sum) : sum);
    const float saved = w_;
    w_ = 1.0f;
    Accumulate(total, false, false);
    w_ = saved;
  }
  return common::errorWords().status == 0;
}

// The target matrix of an N-port data record at the current point, in the group's form (the "sk"
// form as S). The element matrix and the current element's port copy the record is read through
// are kept as they were; false when the record cannot be read or converted.
bool Term::DataTarget(int32_t position, GoalMatrix &ref) const {
  const ElementMatrix savedMatrix = elementMatrix();
  const common::CurrentElement savedElement = common::currentElement();
  int32_t n = c_.ports > 4 ? -c_.ports : c_.ports;
  int32_t k = position, form = c_.form == 5 ? 1 : c_.form;
  int32_t so = 1, ss = 1, shs = 1; // no zero-frequency option
  common::currentElement().ElmPortCopyFlag = 1;
  NPdata(n, k, form, so, ss, shs);
  const bool ok = common::errorWords().ErrFlag == 0;
  if (ok)
    for (int32_t j = 1; j <= c_.ports; ++j)
      for (int32_t i = 1; i <= c_.ports; ++i)
        ref[static_cast<size_t>((i - 1) + (j - 1) * kGoalMatDim)] = Cf(elementMatrix().Y(i, j));
  elementMatrix() = savedMatrix;
  common::currentElement() = savedElement;
  return ok;
}

// Every matching-network element of the circuit: its term.
constexpr int32_t kTypeImn = 49, kTypeOmn = 50;
constexpr int32_t kWalkEnd = -999;
template <class F> void MnTerms(CircuitWalk &walk, F &&use) {
  const CompiledCircuit &cc = circuit();
  if (cc.nFreq < 1 || !GoalWordsHeld(cc.freqListPos, static_cast<int64_t>(cc.freqListPos) + cc.nFreq - 1))
    return;
  const float f1 = Word(cc.freqListPos), f2 = Word(cc.freqListPos + cc.nFreq - 1);
  ElementWalk &ew = elementWalk();
  ew.recordKind = -998;
  ew.position = 0;
  ew.segment = 0;
  ew.slot = 0;
  common::CurrentElement &e = common::currentElement();
  for (int32_t guard = 0; guard < kCompiledCircuitWords && common::errorWords().ErrFlag == 0; ++guard) {
    walk.NxtElm();
    if (e.ElmType <= kWalkEnd)
      return;
    if (e.ElmType != kTypeImn && e.ElmType != kTypeOmn)
      continue;
    const auto p = [&e](int32_t k) { return e.ElmPar[static_cast<size_t>(e.ElmFirstPar + k)]; };
    use(MatchingTerm(truncWord(p(0)), p(1), p(2), p(3), p(4), f1, f2));
  }
}

} // namespace

float MatchingTerm(int32_t code, float p1, float p2, float p3, float p4, float f1, float f2) {
  double x = 0.0;
  if (code < 11) {
    const double a = f1 * p3 / FloorReal(p4);
    double b = f2 * p3 / FloorReal(p4);
    if (code != 2 && code != 3)
      b = std::min(b, 90.0);
    double q = p2 / FloorReal(p1);
    if (code > 2)
      q = 1.0 / FloorReal(q);
    const double den = (code == 2 || code == 3)
                           ? std::cos((b - a) * common::kRadPerDeg) + std::cos((a + b) * common::kRadPerDeg)
                           : std::cos((b - a) * common::kRadPerDeg) - std::cos((a + b) * common::kRadPerDeg);
    x = std::sin((b - a) * common::kRadPerDeg) / FloorReal(den) * q / common::kHalfPiSingleDigits;
  } else {
    const int32_t c = code - 10;
    if (c == 2 || c == 3)
      x = 2.0 * (f2 - f1) * (c == 2 ? p2 / FloorReal(p1) : p2 * p1);
    else
      x = (1.0 / FloorReal(f1) - 1.0 / FloorReal(f2)) / 2.0 *
          (c == 1 ? 1.0 / FloorReal(p2 * p1) : p1 / FloorReal(p2));
  }
  return static_cast<float>(x - 0.5);
}

bool GoalFault(int32_t word, int32_t detail) {
  common::ErrorWords &ew = common::errorWords();
  // The report shows the detail's size; the word keeps its sign.
  ew.status = word;
  ew.detail = std::abs(detail);
  common::SetRtn("GoalTerm");
  common::RptErr(common::kSevError, mk::kGoalEvalError, nullptr);
  ew.status = word;
  ew.detail = detail;
  return false;
}

float GoalScaleDivisor() {
  const float s = optSpec().goalScale;
  return s > 0.0f ? s : 1.0f;
}

void ResetGoalDbNotice() { gDbNoticed = false; }

bool GoalTerm(int32_t entry, GoalTermContext &c) { return Term(entry, c).Run(); }

int32_t MatConvChk(int32_t &fromKind, int32_t &toKind, int32_t n, int32_t ld,
                   std::span<std::complex<float>> m, std::span<const std::complex<float>> zref, DetForm det) {
  common::ErrorWords &ew = common::errorWords();
  const int32_t saved = ew.ErrFlag;
  ew.ErrFlag = 0;
  MatConv(fromKind, toKind, n, ld, m, zref, det);
  const bool failed = ew.ErrFlag == 1;
  ew.ErrFlag = failed ? 0 : saved;
  return failed ? 1 : 0;
}

bool PrepareGoalForm(GoalTermContext &c, int32_t form) {
  if (form < 1 || form > 5)
    return GoalFault(kGoalErrorWord, kDetailForm);
  c.m = c.stored;
  c.form = form;
  const int32_t n = c.ports;
  const int32_t stored = std::abs(c.resultKind);
  if (form == 4) {
    // The terminated two-port's voltage ratios.
    if (n < 2 || (stored != kKindChain && c.resultKind != kKindY))
      return GoalFault(kGoalErrorWord, kDetailVoltage);
    GoalVoltageRatios(c.m, kGoalMatDim, stored == kKindChain, c.terms[0], c.terms[1]);
    return true;
  }
  if (form == 2 && stored >= kKindPortReduced) {
    for (int32_t i = 1; i <= n; ++i)
      for (int32_t j = 1; j <= n; ++j)
        c.at(i, j) = {kReducedYEntry, 0.0f};
    return true;
  }
  auto [from, to] = StoredConversion(c, form);
  if (MatConvChk(from, to, n, kGoalMatDim, c.m,
                 std::span<const Cf>(c.terms.data(), static_cast<size_t>(n))) != 0)
    return GoalFault(kGoalConvWord, 9);
  return true;
}

bool GoalPortConv(int32_t &pos, int32_t form, const GoalTermContext &c, GoalMatrix &out) {
  if (form < 1 || form > 3) {
    common::msg_report_key_plain(common::kSevError, mk::kGoalPortConvForm, form);
    common::errorWords().status = kGoalConvWord;
    common::errorWords().detail = 1;
    return false;
  }
  if (!GoalWordsHeld(pos, pos)) {
    common::errorWords().status = kGoalErrorWord;
    common::errorWords().detail = kDetailPosition;
    return false;
  }
  int32_t kind = truncWord(Word(pos));
  if (kind == -1)
    kind = 1;
  if (kind <= 0 || (kind >= 4 && kind <= 49)) {
    common::msg_report_key_plain(common::kSevError, mk::kGoalPortConvKind, kind);
    common::errorWords().status = kGoalConvWord;
    common::errorWords().detail = 2;
    return false;
  }
  const int32_t n = c.ports;
  if (!GoalWordsHeld(pos + 1, static_cast<int64_t>(pos) + 2 * n * n)) {
    common::errorWords().status = kGoalErrorWord;
    common::errorWords().detail = kDetailPosition;
    return false;
  }
  out.fill({});
  for (int32_t i = 1; i <= n; ++i)
    for (int32_t j = 1; j <= n; ++j) {
      const int32_t w = pos + 1 + 2 * ((i - 1) * n + (j - 1));
      out[static_cast<size_t>((i - 1) + (j - 1) * kGoalMatDim)] = {Word(w), Word(w + 1)};
    }
  pos += 2 * n * n;
  std::array<Cf, kGoalMaxPorts> refs = c.terms;
  for (Cf &z : refs)
    if (std::abs(z) == 0.0f)
      z = {1.0f, 0.0f};
  int32_t from = kind == 3 ? kKindZ : kind;
  int32_t to = form == 2 ? kKindY : (form == 3 ? kKindZ : kKindS);
  if (MatConvChk(from, to, n, kGoalMatDim, out, std::span<const Cf>(refs.data(), static_cast<size_t>(n))) !=
      0) {
    common::errorWords().status = kGoalConvWord;
    common::errorWords().detail = 9;
    return false;
  }
  return true;
}

bool PhsGoalDev(int32_t k, std::complex<float> a, std::complex<float> b) {
  const OptSpec &o = optSpec();
  const auto &w = o.phaseWeights;
  const auto db = [](float x) { return std::max(20.0f * std::log10(std::max(x, kGoalFloor)), kGoalNoDb); };
  const float phaseErr = o.phaseDifference - common::PhaseAngle(a.real(), a.imag(), b.real(), b.imag());
  GoalDevTab &d = goalDevTab();
  const auto put = [&d](float v, float weight, bool magnitude) {
    d.twoSided = magnitude ? 1 : 0;
    PutGoalDev(v, 0.0f, weight / GoalScaleDivisor());
    d.twoSided = 0;
  };
  if (o.phaseMode == 1) {
    const float la = -db(std::abs(a)), lb = -db(std::abs(b));
    put(phaseErr, w[0], true);
    put(std::max(la, lb), w[1], false);
    put(la - lb, w[2], true);
    return common::errorWords().status == 0;
  }
  if (o.phaseMode == 2 && k >= 1 && k <= 4) {
    if (k == 3) {
      put(db(std::abs(a)) - db(std::abs(b)), w[1], true);
      put(phaseErr, w[0], true);
    } else if (k == 1 || k == 4) {
      put(std::abs(a) - std::abs(b), w[k == 1 ? 2 : 4], true);
      put(std::max(std::abs(a), std::abs(b)), w[k == 1 ? 3 : 5], false);
    }
    return common::errorWords().status == 0;
  }
  common::msg_report_key_plain(common::kSevError, mk::kPhsGoalDevBad, o.phaseMode, k);
  common::errorWords().status = kPhaseGoalWord;
  return false;
}

bool PhsGoalSq(int32_t k, std::complex<float> a, std::complex<float> b, float &err) {
  const OptSpec &o = optSpec();
  const auto &w = o.phaseWeights;
  const auto db = [](float x) { return std::max(20.0f * std::log10(std::max(x, kGoalFloor)), kGoalNoDb); };
  const float phaseErr = o.phaseDifference - common::PhaseAngle(a.real(), a.imag(), b.real(), b.imag());
  const auto add = [&err](float v, float weight) { err += weight * v * v; };
  if (o.phaseMode != 1 && o.phaseMode != 2) {
    common::msg_report_key_plain(common::kSevError, mk::kPhsGoalSqRequest, o.phaseMode);
    common::errorWords().status = kPhaseGoalWord;
    return false;
  }
  if (o.phaseMode == 1) {
    const float la = -db(std::abs(a)), lb = -db(std::abs(b));
    add(phaseErr, w[0]);
    add(std::max(la, lb), w[1]);
    add(la - lb, w[2]);
    return true;
  }
  if (k < 1 || k > 4) {
    common::msg_report_key_plain(common::kSevError, mk::kPhsGoalSqElement, k);
    common::errorWords().status = kPhaseGoalWord;
    return false;
  }
  if (k == 3) {
    add(db(std::abs(a)) - db(std::abs(b)), w[1]);
    add(phaseErr, w[0]);
  } else if (k == 1 || k == 4) {
    add(std::abs(a) - std::abs(b), w[k == 1 ? 2 : 4]);
    add(std::max(std::abs(a), std::abs(b)), w[k == 1 ? 3 : 5]);
  }
  return true;
}

void MnSqTerm(float &objective, float weight) { MnSqTerm(objective, weight, productionWalk()); }

void MnSqTerm(float &objective, float weight, CircuitWalk &walk) {
  float sum = 0.0f;
  MnTerms(walk, [&sum](float term) {
    if (term > 0.0f)
      sum += term * term;
  });
  objective += weight * sum;
}

void MnDevTerm(float weight) { MnDevTerm(weight, productionWalk()); }

void MnDevTerm(float weight, CircuitWalk &walk) {
  MnTerms(walk, [weight](float term) { PutGoalDev(term, 0.0f, weight); });
}

} // namespace qjeng
