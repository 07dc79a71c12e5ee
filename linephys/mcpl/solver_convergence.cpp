// The coupled-line solver run until its modes settle: the basis and term counts a calculator
// starts from are good for narrow strips far from the walls, and the figures of wide strips close
// to a wall, or of strips close to each other, move by tens of per cent as they grow.
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "common/msg/error_report.h"
#include "linephys/mcpl/mcpl.h"
#include "linephys/model_error.h"

namespace linephys {

namespace {

// The basis of one strip grows by four functions a round (two longitudinal, two transverse, so
// that the symmetric ones a single strip couples to grow as well), the series by a factor two, to
// the solver's capacities: 60 longitudinal and 40 transverse functions, 100 in all, over the strips.
constexpr int32_t kBasisStep = 4;
constexpr int32_t kTermFactor = 2;
constexpr int32_t kMaxTransverse = 40;
constexpr int kStillRounds = 2;

bool roomFor(int32_t N, int32_t K, int32_t M) {
  const int32_t Nz = (N + 1) / 2, Nx = N / 2;
  return N * K <= 100 && Nz * K <= 60 && Nx * K <= kMaxTransverse && M <= kMcplMaxTerms;
}

// The modes of one result in order of falling impedance: (Z, eeff) of line 1.
std::array<std::pair<double, double>, kMcplMaxStrips> modes(const McplResult &r, int32_t K) {
  std::array<std::pair<double, double>, kMcplMaxStrips> m{};
  for (int32_t k = 0; k < K; ++k)
    m[static_cast<std::size_t>(k)] = {r.Z[static_cast<std::size_t>(k)], r.eeff[static_cast<std::size_t>(k)]};
  std::sort(m.begin(), m.begin() + K, [](const auto &a, const auto &b) { return a.first > b.first; });
  return m;
}

double largestMove(const McplResult &a, const McplResult &b, int32_t K) {
  const auto ma = modes(a, K), mb = modes(b, K);
  double move = 0.0;
  for (int32_t k = 0; k < K; ++k) {
    const auto &x = ma[static_cast<std::size_t>(k)], &y = mb[static_cast<std::size_t>(k)];
    move = std::max({move, std::fabs(x.first / y.first - 1.0), std::fabs(x.second / y.second - 1.0)});
  }
  return std::isfinite(move) ? move : INFINITY;
}

} // namespace

McplSettling MCplConverged(const McplProblem &p, McplResult &out, double tolerance, double accuracy) {
  McplSettling s;
  s.used = p;
  McplResult last;
  int rounds = 0, stillRounds = 0;
  McplProblem q = p;
  while (true) {
    McplResult now;
    double f0 = -1.0;
    FlagWatch watch;
    MCplCall(q, now, f0);
    if (watch.raised())
      return s;
    s.used = q;
    out = now;
    s.move = rounds++ > 0 ? largestMove(now, last, q.K) : INFINITY;
    // The figures approach their limit about as 1/M, and a larger basis can move them back: two
    // still rounds in a row settle them.
    stillRounds = s.move <= tolerance ? stillRounds + 1 : 0;
    if (stillRounds == kStillRounds) {
      s.settled = true;
      return s;
    }
    last = now;
    McplProblem next = q;
    next.N += kBasisStep;
    next.M *= kTermFactor;
    if (!roomFor(next.N, next.K, next.M)) {
      // The largest basis: figures not yet within `accuracy` take the largest series as well,
      // where it is a step as large as a round's (a smaller one would move them less than the
      // error it leaves).
      next = q;
      next.M = std::min(q.M * kTermFactor, kMcplMaxTerms);
      if (!(accuracy > 0.0) || !(s.move > accuracy) || 2 * next.M < 3 * q.M)
        return s;
    }
    q = next;
  }
}

} // namespace linephys
