// The minimax step subproblem. Inner products are summed in double and stored in single
// precision; every loop is bounded by n, m, nc and the turn limit, so deviations that are not
// numbers end the solve instead of hanging it.
#include "engine/optim/minimax_subproblem.h"

#include <algorithm>
#include <cmath>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"

namespace qjeng {

namespace {

// Solves one minimax step by an active-set walk. Starting from h = 0, a solver object picks the
// largest deviation as reference, factors the active rows, and then alternates between dropping
// entries with a non-negative multiplier and moving along the direction that leaves the active
// rows unchanged. A move ends at the next blocking entry, which joins the active set, or at the
// sphere, which ends the solve. The solver's active list and the factorisation change in step, and
// the free functions below do the matrix work on that factorisation.
constexpr std::string_view kRoutine = "MmlLinSub";
constexpr float kNoBlock = 1e33f; // the ratio test's step when nothing blocks
constexpr int32_t kTurnsPerEntry = 50;

size_t At(int32_t i) { return static_cast<size_t>(i); }

float Dot(std::span<const float> x, std::span<const float> y, int32_t n) {
  double s = 0.0;
  for (int32_t j = 0; j < n; ++j)
    s += static_cast<double>(x[At(j)]) * y[At(j)];
  return static_cast<float>(s);
}

// Returns the sum of squares over from..to-1, not its root; callers take the root themselves or
// compare squares. An empty range gives 0.
float Norm2(std::span<const float> x, int32_t from, int32_t to) {
  double s = 0.0;
  for (int32_t j = from; j < to; ++j)
    s += static_cast<double>(x[At(j)]) * x[At(j)];
  return static_cast<float>(s);
}

class LinSub {
public:
  // Keeps a reference to p, so p and the arrays it views must outlive the object. f must hold at
  // least m values and constraints at least nc.
  LinSub(const MmlSubproblem &p) : problem_(p), n_(p.n), m_(p.m), nc_(p.nc) {
    out_.h.assign(At(n_), 0.0f);
    values_.assign(p.f.begin(), p.f.begin() + m_);
    constraintValues_.assign(p.constraints.begin(), p.constraints.begin() + nc_);
    dmark_.assign(At(m_), kMarkFree);
    cmark_.assign(At(nc_), kMarkFree);
    D_.assign(At(m_), 0.0f);
    Dc_.assign(At(nc_), 0.0f);
    row_.assign(At(n_), 0.0f);
    rowWork_.assign(At(n_), 0.0f);
    transformed_.assign(At(n_), 0.0f);
    direction_.assign(At(n_), 0.0f);
    mult_.assign(At(n_) + 1, 0.0f);
    limit_ = MmlTurnLimit(n_, m_, nc_);
  }

  MmlSubResult Solve(std::span<const int32_t> previous) {
    // Step 1: the largest deviation (the first on ties) is the reference.
    ref_ = 0;
    // The strict comparison keeps the first of equal deviations. With m = 0 the loop does not run
    // and ref_ names nothing, hence the later tests of m_.
    for (int32_t i = 1; i < m_; ++i)
      if (values_[At(i)] > values_[At(ref_)])
        ref_ = i;
    tau_ = static_cast<float>(n_) * kMmlEpsilon;
    MmlFormQ(factor_, n_);
    // Step 2: the constraints of the last accepted point first.
    for (const int32_t e : previous) {
      // Skips deviation entries, numbers out of range and repeats, and stops adding at n rows. A
      // constraint refused by Add stays free, so the ratio test can still meet it.
      if (e < 1 || e > nc_ || static_cast<int32_t>(act_.size()) >= n_ || cmark_[At(e - 1)] != kMarkFree)
        continue;
      if (Add(e))
        cmark_[At(e - 1)] = kMarkActive;
    }
    if (m_ > 0) {
      dmark_[At(ref_)] = kMarkActive;
      Loop();
    }
    return Finish();
  }

private:
  const float *G(int32_t i) const { return problem_.g.data() + At(i) * At(n_); }
  const float *A(int32_t k) const { return problem_.a.data() + At(k) * At(n_); }
  bool IsConstraint(int32_t e) const { return e <= nc_; }

  // The row of entry e under the current reference.
  void Row(int32_t e) {
    if (IsConstraint(e)) {
      std::copy_n(A(e - 1), n_, row_.begin());
      return;
    }
    // The difference to the reference is used because a direction orthogonal to it changes both
    // deviations at the same rate, which keeps them equal.
    const float *gr = G(ref_);
    const float *gi = G(e - nc_ - 1);
    for (int32_t j = 0; j < n_; ++j)
      row_[At(j)] = gr[j] - gi[j];
  }

  // Factors entry e as the next column and appends it to act_, so that act_[k] always belongs to
  // column k of R. A refusal changes neither; the caller sets the mark.
  bool Add(int32_t e) {
    Row(e);
    MmlApplyQ(factor_, row_, rowWork_);
    if (!MmlAddRow(factor_, rowWork_, tau_))
      return false;
    act_.push_back(e);
    tau_ += kMmlEpsilon;
    return true;
  }

  float &Mark(int32_t e) { return IsConstraint(e) ? cmark_[At(e - 1)] : dmark_[At(e - nc_ - 1)]; }

  // The working vector Q^T (-g_ref) and the multipliers of the active rows; returns the
  // reference's implied multiplier.
  float Multipliers() {
    // Solves for -g_ref as a combination of the active rows. At an optimum the multipliers are
    // negative and those of the deviations, reference included, sum to -1. With n = 1, g_ref = 1
    // and g_i = -1 the row is 2, so the entry gets -1 / 2 = -0.5 and the reference -1 + 0.5 =
    // -0.5.
    const float *gr = G(ref_);
    for (int32_t j = 0; j < n_; ++j)
      row_[At(j)] = -gr[j];
    MmlApplyQ(factor_, row_, transformed_);
    MmlBackSub(factor_, transformed_, mult_);
    double sum = 0.0;
    for (size_t k = 0; k < act_.size(); ++k)
      if (!IsConstraint(act_[k]))
        sum += mult_[k];
    return static_cast<float>(-1.0 - sum);
  }

  bool Turn() {
    // The count goes up before the test, so a capped solve reports limit_ + 1 turns.
    if (++out_.turns <= limit_)
      return true;
    out_.capped = true;
    return false;
  }

  // A refused entry was dependent on the active rows of that moment. Once a row has gone it may be
  // independent, so it must be able to block again.
  void ResetDependent() {
    for (float &mark : dmark_)
      if (mark == kMarkDependent)
        mark = kMarkFree;
    for (float &mark : cmark_)
      if (mark == kMarkDependent)
        mark = kMarkFree;
  }

  // Drops active entry `index`, or the reference (index -1), which first changes places with the
  // first active deviation entry.
  void Drop(int32_t index) {
    if (index < 0) {
      const auto first = std::find_if(act_.begin(), act_.end(), [&](int32_t e) { return !IsConstraint(e); });
      // Without an active deviation the reference's multiplier is exactly -1, so SignCheck does
      // not ask for this drop.
      if (first == act_.end())
        return;
      const int32_t newRef = *first - nc_ - 1;
      dmark_[At(ref_)] = kMarkFree;
      act_.erase(first);
      // Must be set before the re-additions below, since Row builds the deviation rows from ref_.
      // The new reference keeps its active mark.
      ref_ = newRef;
      // The rows of the other active deviations change with the reference: factor them anew.
      std::vector<int32_t> kept;
      kept.swap(act_);
      MmlFormQ(factor_, n_);
      for (const int32_t e : kept)
        if (!Add(e))
          Mark(e) = kMarkDependent;
      // act_ was emptied above, so its size is the number of re-additions, each of which raised
      // tau_ by one epsilon.
      tau_ -= static_cast<float>(act_.size()) * kMmlEpsilon; // re-additions are not new entries
    } else {
      Mark(act_[At(index)]) = kMarkFree;
      MmlDropRow(index, factor_);
      act_.erase(act_.begin() + index);
    }
    tau_ += kMmlEpsilon;
    ResetDependent();
  }

  // Step 3.1: drops entries whose multiplier is not negative; false when the turns ran out.
  bool SignCheck() {
    for (;;) {
      const float refMult = Multipliers();
      int32_t worst = -1;
      // Starting from the reference's multiplier with worst = -1 makes Drop exchange the reference
      // unless an active entry is strictly larger.
      float largest = refMult;
      for (size_t k = 0; k < act_.size(); ++k)
        if (mult_[k] > largest) {
          largest = mult_[k];
          worst = static_cast<int32_t>(k);
        }
      // Written as a negation so that a multiplier that is not a number ends the check instead of
      // causing a drop.
      if (!(largest >= 0.0f))
        return true;
      if (!Turn())
        return false;
      Drop(worst);
    }
  }

  // Step 3.3: the blocking entry along d (0 for none) and its step.
  int32_t RatioTest(float &alpha) const {
    float ac = kNoBlock, ad = kNoBlock;
    int32_t kc = 0, kd = 0;
    for (int32_t k = 0; k < nc_; ++k) {
      if (cmark_[At(k)] != kMarkFree || !(Dc_[At(k)] < 0.0f))
        continue;
      // The constraint value c + a Dc reaches zero at a = -c / Dc; only falling constraints can
      // block.
      const float a = -constraintValues_[At(k)] / Dc_[At(k)];
      if (a <= ac) {
        ac = a;
        kc = k + 1;
      }
    }
    const float Dref = D_[At(ref_)], vref = values_[At(ref_)];
    for (int32_t i = 0; i < m_; ++i) {
      const float slope = Dref - D_[At(i)];
      if (dmark_[At(i)] != kMarkFree || !(slope < 0.0f))
        continue;
      // Step at which deviation i catches up with the reference. With values 1 (reference) and 0
      // and rates -1 and 1, the slope is -2 and the step (0 - 1) / -2 = 0.5.
      const float a = (values_[At(i)] - vref) / slope;
      if (a <= ad) {
        ad = a;
        kd = nc_ + i + 1;
      }
    }
    // On equal steps the constraint wins. Negative ratios, which occur when an entry is already
    // slightly past its bound, become a step of 0.
    if (kd != 0 && (kc == 0 || ad < ac)) {
      alpha = std::max(ad, 0.0f);
      return kd;
    }
    alpha = kc != 0 ? std::max(ac, 0.0f) : kNoBlock;
    return kc;
  }

  void Move(float alpha) {
    for (int32_t j = 0; j < n_; ++j)
      out_.h[At(j)] += alpha * direction_[At(j)];
    // std::max keeps its first argument when the second is not a number, so such deviations do not
    // enter flin.
    float largest = kMmlNoMove;
    for (int32_t i = 0; i < m_; ++i) {
      values_[At(i)] += alpha * D_[At(i)];
      largest = std::max(largest, values_[At(i)]);
    }
    out_.flin = largest;
    for (int32_t k = 0; k < nc_; ++k)
      constraintValues_[At(k)] += alpha * Dc_[At(k)];
  }

  void Loop() {
    const float lambda2 = problem_.lambda * problem_.lambda;
    for (;;) {
      if (!SignCheck())
        return;
      // Step 3.2: the direction outside the active span, if any is left.
      const int32_t rows = factor_.rows;
      if (rows >= n_)
        return;
      const float outside = Norm2(transformed_, rows, n_);
      // When -g_ref lies in the active span up to tau_, no descent direction is left and, the
      // signs having been checked, the step is optimal. Both sides are squares, hence tau_
      // squared.
      if (!(outside > tau_ * tau_ * Norm2(transformed_, 0, n_)))
        return;
      MmlNullDir(factor_, transformed_, direction_);
      for (int32_t i = 0; i < m_; ++i)
        D_[At(i)] = Dot({G(i), At(n_)}, direction_, n_);
      for (int32_t k = 0; k < nc_; ++k)
        Dc_[At(k)] = Dot({A(k), At(n_)}, direction_, n_);
      const float d2 = Norm2(direction_, 0, n_);
      const float h2 = Norm2(out_.h, 0, n_);
      // Repeats the ratio test along the same direction while blocking entries are refused. The
      // direction, its rates and h2 stay valid because a refusal changes neither the factorisation
      // nor h.
      for (;;) {
        if (!Turn())
          return;
        float alpha = kNoBlock;
        const int32_t e = RatioTest(alpha);
        if (MmlSphereStep(lambda2, out_.h, h2, direction_, d2, alpha)) {
          // The trust region ends the solve.
          Move(alpha);
          return;
        }
        if (e == 0)
          return;
        // Step 3.4.
        if (!Add(e)) {
          // The mark takes the entry out of the next ratio test, which would otherwise choose it
          // again.
          Mark(e) = kMarkDependent;
          continue;
        }
        Mark(e) = kMarkActive;
        // A zero step is not a move: flin stays at kMmlNoMove if nothing else moves h.
        if (alpha > 0.0f)
          Move(alpha);
        break;
      }
    }
  }

  MmlSubResult Finish() {
    out_.hnorm = std::sqrt(Norm2(out_.h, 0, n_));
    if (m_ == 0)
      return out_;
    // Computed again because the active set may have changed since the last sign check, for
    // example by a drop just before the turns ran out.
    const float refMult = Multipliers();
    out_.active = act_;
    out_.mult.assign(mult_.begin(), mult_.begin() + static_cast<std::ptrdiff_t>(act_.size()));
    out_.active.push_back(nc_ + ref_ + 1);
    out_.mult.push_back(refMult);
    if (out_.capped) {
      common::SetRtn(kRoutine);
      common::MsgRptI(common::msgkey::kMmlSubproblemCap, common::kSevWarning, common::kModeDeliver,
                      common::kAbsentText, limit_);
    }
    return out_;
  }

  const MmlSubproblem &problem_;
  const int32_t n_, m_, nc_;
  MmlFactor factor_;
  MmlSubResult out_;
  std::vector<float> values_, constraintValues_, dmark_, cmark_, D_, Dc_, row_, rowWork_, transformed_,
      direction_, mult_;
  // Active entries in the order of the columns of R. The reference is not among them; Finish
  // appends it to the result.
  std::vector<int32_t> act_;
  int32_t ref_ = 0;
  int32_t limit_ = 0;
  // Relative tolerance for dependence: n epsilon at the start, one epsilon more for each row added
  // or dropped, as rounding builds up in the factorisation.
  float tau_ = 0.0f;
};

} // namespace

void MmlFormQ(MmlFactor &factor, int32_t n) {
  factor.n = std::max(n, 0);
  factor.rows = 0;
  factor.Q.assign(At(factor.n) * At(factor.n), 0.0f);
  factor.R.assign(At(factor.n) * At(factor.n), 0.0f);
  for (int32_t j = 0; j < factor.n; ++j)
    factor.q(j, j) = 1.0f;
}

void MmlApplyQ(const MmlFactor &factor, std::span<const float> v, std::span<float> w) {
  const int32_t n = factor.n;
  // w is written while v is still being read, so the two must not overlap.
  for (int32_t c = 0; c < n; ++c)
    w[At(c)] = Dot({factor.Q.data() + At(c) * At(n), At(n)}, v, n);
}

bool MmlAddRow(MmlFactor &factor, std::span<const float> w, float tau) {
  const int32_t n = factor.n, p = factor.rows;
  if (p >= n)
    return false;
  const float outside = std::sqrt(Norm2(w, p, n));
  const float total = std::sqrt(Norm2(w, 0, n));
  // Also refuses a zero row and one with entries that are not numbers. Past this point outside is
  // positive, so uu and the new diagonal entry are not zero.
  if (!(outside > tau * total))
    return false;
  // The reflection I - 2 u u^T / u^T u maps w(p..n-1) onto sigma e_p.
  const float x0 = w[At(p)];
  // The sign opposite to x0 avoids cancellation in x0 - sigma. For the tail (3, 4), sigma = -5, u
  // = (8, 4) and uu = 80; the scale is 2 * 40 / 80 = 1, giving (-5, 0).
  const float sigma = x0 >= 0.0f ? -outside : outside;
  std::vector<float> u(w.begin() + p, w.begin() + n);
  u[0] = x0 - sigma;
  const double uu = Norm2(u, 0, n - p);
  // Multiplies Q by the reflection from the right. Columns before p stay as they are, so the
  // earlier columns of R remain valid.
  for (int32_t r = 0; r < n; ++r) {
    double s = 0.0;
    for (int32_t c = p; c < n; ++c)
      s += static_cast<double>(factor.q(r, c)) * u[At(c - p)];
    const double scale = 2.0 * s / uu;
    for (int32_t c = p; c < n; ++c)
      factor.q(r, c) -= static_cast<float>(scale * u[At(c - p)]);
  }
  for (int32_t r = 0; r < p; ++r)
    factor.t(r, p) = w[At(r)];
  factor.t(p, p) = sigma;
  factor.rows = p + 1;
  return true;
}

void MmlDropRow(int32_t index, MmlFactor &factor) {
  const int32_t n = factor.n, p = factor.rows;
  if (index < 0 || index >= p)
    return;
  for (int32_t c = index; c + 1 < p; ++c)
    for (int32_t r = 0; r < n; ++r)
      factor.t(r, c) = factor.t(r, c + 1);
  // MmlAddRow writes a new column down to its diagonal and relies on zeros below it.
  for (int32_t r = 0; r < n; ++r)
    factor.t(r, p - 1) = 0.0f;
  // The columns after the removed one have one entry below the diagonal: rotate it away.
  for (int32_t k = index; k + 1 < p; ++k) {
    const float a = factor.t(k, k), b = factor.t(k + 1, k);
    const float r = std::hypot(a, b);
    if (r == 0.0f)
      continue;
    // For a = 3 and b = 4 this gives c = 0.6 and s = 0.8, turning the pair into (5, 0). The same
    // rotation on two columns of Q keeps the product Q R unchanged.
    const float c = a / r, s = b / r;
    for (int32_t col = k; col + 1 < p; ++col) {
      const float x = factor.t(k, col), y = factor.t(k + 1, col);
      factor.t(k, col) = c * x + s * y;
      factor.t(k + 1, col) = col == k ? 0.0f : -s * x + c * y;
    }
    for (int32_t row = 0; row < n; ++row) {
      const float x = factor.q(row, k), y = factor.q(row, k + 1);
      factor.q(row, k) = c * x + s * y;
      factor.q(row, k + 1) = -s * x + c * y;
    }
  }
  factor.rows = p - 1;
}

void MmlNullDir(const MmlFactor &factor, std::span<const float> w, std::span<float> d) {
  const int32_t n = factor.n;
  for (int32_t r = 0; r < n; ++r) {
    double s = 0.0;
    // The first rows components are left out, which makes d orthogonal to the active rows. With no
    // active row Q is the identity after MmlFormQ, and d is w itself.
    for (int32_t c = factor.rows; c < n; ++c)
      s += static_cast<double>(factor.q(r, c)) * w[At(c)];
    d[At(r)] = static_cast<float>(s);
  }
}

void MmlBackSub(const MmlFactor &factor, std::span<const float> w, std::span<float> mult) {
  for (int32_t r = factor.rows - 1; r >= 0; --r) {
    double s = w[At(r)];
    for (int32_t c = r + 1; c < factor.rows; ++c)
      s -= static_cast<double>(factor.t(r, c)) * mult[At(c)];
    // Needs a nonzero diagonal, which MmlAddRow ensures by refusing dependent rows.
    mult[At(r)] = static_cast<float>(s / factor.t(r, r));
  }
}

bool MmlSphereStep(float lambda2, std::span<const float> a, float a2, std::span<const float> d, float d2,
                   float &alpha) {
  if (!(d2 > 0.0f))
    return false;
  const auto n = static_cast<int32_t>(std::min(a.size(), d.size()));
  const double t = static_cast<double>(Dot(a, d, n)) / d2;
  // The roots of |a + alpha d|^2 = lambda2 are -t - s and -t + s. For a = d = (1, 0) and lambda2 =
  // 9, t = 1 and s = 3, so they are -4 and 2. The bound at 0 covers a point that rounding has put
  // just outside the sphere.
  const double s = std::sqrt(std::max(t * t + (static_cast<double>(lambda2) - a2) / d2, 0.0));
  const auto far = static_cast<float>(s - t), near = static_cast<float>(-s - t);
  if (alpha > far) {
    alpha = far;
    return true;
  }
  if (alpha < near)
    alpha = near;
  return false;
}

int32_t MmlTurnLimit(int32_t n, int32_t m, int32_t nc) { return kTurnsPerEntry * (n + m + nc); }

MmlSubResult MmlLinSub(const MmlSubproblem &p, std::span<const int32_t> previous) {
  return LinSub(p).Solve(previous);
}

} // namespace qjeng
