// The goal windows, the goal-list walk and the port terminations of the goal records.
#include "engine/linear/goals/goal_records.h"

#include <algorithm>
#include <cmath>

namespace qjeng {

namespace {

constexpr float kWholeAxis = 1e25f;
constexpr int32_t kStoredAsImpedance = 3;

constexpr double kSaturation = 1e38;
using Cd = std::complex<double>;

float Word(int64_t pos) { return circuit().at(static_cast<int32_t>(pos)); }

// a / b; a zero denominator gives the saturation value (0 for 0 / 0).
Cd Div(Cd a, Cd b) {
  if (b == Cd(0.0, 0.0))
    return a == Cd(0.0, 0.0) ? Cd() : Cd(kSaturation, 0.0);
  return a / b;
}
std::complex<float> ToF(Cd v) {
  auto part = [](double x) { return static_cast<float>(std::clamp(x, -kSaturation, kSaturation)); };
  return {part(v.real()), part(v.imag())};
}

} // namespace

bool InGoalWindow(float lower, float upper, const GoalPoint &p) {
  float low = -kWholeAxis, high = kWholeAxis;
  if (!p.allWindows) {
    low = lower - std::fabs(lower) * kGoalWindowTolerance;
    high = upper + std::fabs(upper) * kGoalWindowTolerance;
  }
  float xLow = p.f, xHigh = p.f;
  if (p.auxiliary && p.pairs > 0)
    xLow = xHigh = p.fNext;
  else if (p.auxiliary && p.pairs < 0)
    xHigh = p.fPrev;
  return low <= xLow && xHigh <= high;
}

GoalListFault CollectGoalBlocks(int32_t start, const GoalPoint &p, size_t limit, std::vector<int32_t> &blocks,
                                int64_t &where) {
  blocks.clear();
  if (start == 0)
    return GoalListFault::kNone;
  // The list runs downward and cannot be longer than the circuit.
  for (int64_t pos = static_cast<int64_t>(start) - 1;
       pos >= static_cast<int64_t>(start) - kCompiledCircuitWords; --pos) {
    if (!GoalWordsHeld(pos, pos)) {
      where = pos;
      return GoalListFault::kOutside;
    }
    const int32_t g = truncWord(Word(pos));
    if (g == 0)
      return GoalListFault::kNone;
    if (!GoalWordsHeld(g, static_cast<int64_t>(g) + kGoalBlockHead - 1)) {
      where = g < 1 ? g : static_cast<int64_t>(g) + kGoalBlockHead - 1;
      return GoalListFault::kOutside;
    }
    if (!InGoalWindow(Word(g + 1), Word(g + 2), p))
      continue;
    if (blocks.size() >= limit)
      return GoalListFault::kFull;
    blocks.push_back(g);
  }
  where = static_cast<int64_t>(start) - kCompiledCircuitWords - 1;
  return GoalListFault::kOutside;
}

TermFault ResolveTermination(int32_t w, int32_t k, double tiny, std::complex<float> &z, int32_t &kind,
                             int64_t &where) {
  if (!GoalWordsHeld(w, static_cast<int64_t>(w) + 2)) {
    where = w < 1 ? w : static_cast<int64_t>(w) + 2;
    return TermFault::kOutside;
  }
  kind = truncWord(Word(w));
  const float a = Word(w + 1), b = Word(w + 2);
  if (kind == 1 || kind == 2) {
    z = {a, b};
    return TermFault::kNone;
  }
  if (kind != 12 && kind != 14)
    return TermFault::kKind;
  const int64_t r = truncWord(a);
  if (r == 0) {
    z = {};
    return TermFault::kNone;
  }
  if (kind == 12) {
    const int64_t first = 3 * static_cast<int64_t>(k) + r - 2;
    if (!GoalWordsHeld(first, first + 1)) {
      where = first;
      return TermFault::kOutside;
    }
    z = {Word(first), Word(first + 1)};
    return TermFault::kNone;
  }
  if (!GoalWordsHeld(r, r + 2)) {
    where = r;
    return TermFault::kOutside;
  }
  const std::complex<double> v(Word(r + 1), Word(r + 2));
  if (truncWord(Word(r)) == kStoredAsImpedance) {
    z = {static_cast<float>(v.real()), static_cast<float>(v.imag())};
    return TermFault::kNone;
  }
  if (std::norm(v) < tiny)
    return TermFault::kTiny;
  const std::complex<double> inv = 1.0 / v;
  z = {static_cast<float>(inv.real()), static_cast<float>(inv.imag())};
  return TermFault::kNone;
}

void GoalVoltageRatios(std::span<std::complex<float>> m, int32_t ld, bool chain, std::complex<float> zs,
                       std::complex<float> zl) {
  const auto at = [&m, ld](int32_t i, int32_t j) -> std::complex<float> & {
    return m[static_cast<size_t>((i - 1) + (j - 1) * ld)];
  };
  const Cd s(zs), yl = Div(1.0, Cd(zl));
  const Cd m11(at(1, 1)), m12(at(1, 2)), m21(at(2, 1)), m22(at(2, 2));
  Cd zin, t;
  if (chain) {
    const Cd x = m11 + m12 * yl;
    zin = Div(x, m21 + m22 * yl);
    t = Div(1.0, x);
  } else {
    const Cd u = m22 + yl;
    zin = Div(u, m11 * u - m12 * m21);
    t = Div(-m21, u);
  }
  const Cd vs = Div(zin * t, s + zin);
  at(2, 1) = ToF(t);
  at(1, 1) = ToF(vs);
  at(1, 2) = ToF((1.0 + s * yl) * vs);
}

} // namespace qjeng
