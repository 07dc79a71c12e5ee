// The automatic synthesis of the gain function: the questions still open for the chosen topology
// (element counts, line length, ripple, slope, transformer degree) and the building of the
// transducer gain GainNum/GainDen of the nine topologies.
#include "engine/synthesis/auto_synth.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/synthesis/gbw_calc.h"
#include "engine/synthesis/syn_dialogue.h"
#include "engine/synthesis/syn_levels.h"
#include "engine/synthesis/syn_poly.h"
#include "engine/synthesis/syn_store.h"

namespace qjeng {

namespace {

// Count limits of the questions (the counts must lie below them).
constexpr int32_t kBandpassLimit = 7;
// An accepted count still has to fit a polynomial of degree 16, so each builder tests its counts
// again after the questions; counts that were never asked for meet just that second test.
constexpr int32_t kLumpedLimit = 12;
constexpr int32_t kDistributedLimit = 13;
// Bounds the automatic choice alone. A typed transformer degree may go up to 8, as the gain has
// degree 2K and must fit in 16.
constexpr int32_t kMaxTransformerDegree = 4;
constexpr float kLcRippleLimit = 0.25f; // dB
constexpr float kLpRippleLimit = 0.2f;  // dB
constexpr double kNoUpperEdge = 999.0;  // GHz
constexpr double kDegPerHalfTurn = 180.0;
constexpr float kRightAngle = 90.0f;

SynNet &Net() { return synNet(); }

SynPolynomial Constant(double v) {
  SynPolynomial p;
  p.c[0] = v;
  return p;
}

// x^k·p.
bool Shift(SynPolynomial &p, int32_t k) {
  // A refused shift leaves p as it was. The copy below runs from the highest coefficient down,
  // since the ranges overlap and an upward loop would overwrite coefficients before they were
  // moved. With k = 1, 1 + 2x becomes x + 2x².
  if (p.degree + k > kPolyMaxDegree)
    return false;
  for (int32_t i = p.degree; i >= 0; --i)
    p.c[static_cast<size_t>(i + k)] = p.c[static_cast<size_t>(i)];
  for (int32_t i = 0; i < k; ++i)
    p.c[static_cast<size_t>(i)] = 0.0;
  p.degree += k;
  return true;
}

// Σ d_j·(b + a·x)^j: the polynomial d with its variable replaced by b + a·x.
bool Compose(const SynPolynomial &d, double a, double b, SynPolynomial &out) {
  // Each power of (b + a·x) is expanded and weighted by d_j, then added to the sum. For d = x², a
  // = 2, b = -1 the result is 1 - 4x + 4x². On a false return, out holds just the terms summed so
  // far.
  out = SynPolynomial{};
  for (int32_t j = 0; j <= d.degree; ++j) {
    SynPolynomial term;
    if (!BinomPoly(term, j, a, b))
      return false;
    for (int32_t i = 0; i <= term.degree; ++i)
      term.c[static_cast<size_t>(i)] *= d.c[static_cast<size_t>(j)];
    if (!PolyAdd(out, term))
      return false;
  }
  return true;
}

SynPolynomial Scaled(SynPolynomial p, double f) {
  for (double &c : p.c)
    c *= f;
  return p;
}

// The polynomial arithmetic of one build: a result past degree 16 marks the build failed.
struct GainAlgebra {
  // Sticky: once an operation fails it stays false, and later results of the same build mean
  // nothing. The builders can therefore chain operations without testing each one, but ok must be
  // read before the result is used, as Run does at the end.
  bool ok = true;
  void Check(bool done) { ok = ok && done; }
  SynPolynomial Squared(const SynPolynomial &p) {
    // PolyMul writes its product into its first argument, so a copy is multiplied and p stays
    // intact.
    SynPolynomial sq = p;
    Check(PolyMul(sq, p));
    return sq;
  }
  SynPolynomial Sum(SynPolynomial a, SynPolynomial b) {
    Check(PolyAdd(a, b));
    return a;
  }
  SynPolynomial Shifted(SynPolynomial p, int32_t k) {
    Check(Shift(p, k));
    return p;
  }
  SynPolynomial Composed(const SynPolynomial &d, double a, double b) {
    SynPolynomial out;
    Check(Compose(d, a, b, out));
    return out;
  }
  SynPolynomial Binomial(int32_t n, double a, double b) {
    SynPolynomial c;
    Check(BinomPoly(c, n, a, b));
    return c;
  }
  SynPolynomial Substituted(SynPolynomial c, int32_t m, double alpha, bool ascending) {
    Check(PolySubstitute(c, m, alpha, ascending));
    return c;
  }
};

SynPolynomial Chebyshev(int32_t n) {
  SynPolynomial T, Tprev;
  ChebyPoly(n, T, Tprev);
  return T;
}

// Uses the cosine form inside [-1, 1] and the hyperbolic form outside, where acos is undefined;
// odd orders change sign for negative x. Order 0 gives 1, which the lowpass transformer needs for
// its K - 1 term when K = 1. T_2(1.6667) comes to 4.5556.
double ChebyshevAt(int32_t n, double x) {
  if (n <= 0)
    return 1.0;
  if (std::fabs(x) <= 1.0)
    return std::cos(n * std::acos(x));
  const double v = std::cosh(n * std::acosh(std::fabs(x)));
  return x < 0.0 && n % 2 == 1 ? -v : v;
}

double Evaluate(const SynPolynomial &p, double x) {
  double v = 0.0;
  for (int32_t i = p.degree; i >= 0; --i)
    v = v * x + p.c[static_cast<size_t>(i)];
  return v;
}

// The mismatch is the same whichever side has the higher resistance, so 50 to 10 ohm and 10 to 50
// ohm both give 5. Equal terminations give 1 and hence a ripple factor of zero. Both resistances
// must be above zero.
double RatioAboveOne(double rs, double rl) {
  const double q = rl / rs;
  return q < 1.0 ? 1.0 / q : q;
}

// Ripple (dB) and VSWR of a ripple factor ε.
struct RippleOf {
  double ripple = 0.0;
  double vswr = 1.0;
};
// ε is the peak of the term added to 1 in the gain's denominator, before squaring. For ε = 0.1 the
// ripple is 10·log10(1.01) = 0.043 dB, the reflection 0.0995 and the VSWR 1.221.
RippleOf RippleFromEpsilon(double eps) {
  const double e2 = eps * eps;
  const double rho = std::sqrt(e2 / (1.0 + e2));
  return {10.0 * std::log10(1.0 + e2), (1.0 + rho) / (1.0 - rho)};
}

// Go lets the next step run. Left means the dialogue ended the level, and Run then keeps the level
// code as it stands. Failed makes Run send the level back to the options.
enum class Outcome { Go, Left, Failed };

// One pass through the level for one topology: ask what is open, check the counts, then build
// GainNum and GainDen in the shared net. The answers are written into that net as they are
// accepted, so they remain there when a later step leaves or fails.
class AutoLevel {
public:
  explicit AutoLevel(int32_t &code)
      : L_(code), first_(code == 0), net_(Net()), spec_(net_.spec), counts_(net_.counts) {}

  void Run() {
    const bool interactive = spec_.Automatic == 0;
    // Counts are asked for only in an interactive run without a first parasitic; otherwise the
    // values already in the net are used.
    askCounts_ = interactive && spec_.Parasitic1Kind == 0;
    Outcome o = Outcome::Go;
    switch (spec_.Topology) {
    case topology::kLCTransformer:
      o = LcTransformer(interactive);
      break;
    case topology::kBandpass:
      o = LumpedBandpass(interactive);
      break;
    case topology::kLowpass:
    case topology::kHighpass:
      o = LumpedLowOrHigh(interactive);
      break;
    case topology::kLPTransformer:
      o = LpTransformer(interactive);
      break;
    case topology::kDistBandpass:
    case topology::kDistLowpass:
    case topology::kHPTransformer:
      o = Commensurate(interactive);
      break;
    case topology::kGeneralized:
      o = Generalized(interactive);
      break;
    default:
      // An unknown topology leaves both the level code and the net untouched.
      return;
    }
    // Catches a degree overflow in the builders that don't test g_.ok themselves. GainNum and
    // GainDen may already have been overwritten by then, so after a failure they must not be taken
    // as a valid gain.
    if (o == Outcome::Go && !g_.ok)
      o = Unbuilt();
    if (o == Outcome::Failed)
      L_ = kLevelBackToOptions;
    else if (o == Outcome::Go)
      L_ = L_ == kLevelGbwDone ? kLevelBuiltAfterGbw : L_ == kLevelGainBandwidth ? kLevelBuilt : L_;
  }

private:
  // The answer left the level (the code is set).
  bool Leaves() { return synLeaves(L_); }

  void StartBuild() {
    // Called once the questions and count checks are over. A code raised here to
    // kLevelGainBandwidth becomes kLevelBuilt at the end of Run; a higher one is kept, so the
    // route the caller came by is not lost.
    if (L_ <= kLevelBackToOptions)
      L_ = kLevelGainBandwidth;
  }

  // Inverse of the ripple formula in RippleFromEpsilon: a ripple of 0.1 dB gives ε² = 10^0.01 - 1
  // = 0.0233.
  double Eps2() const { return std::pow(10.0, net_.Ripple / 10.0) - 1.0; }

  // A count question with nFields numeric fields; the counts come back in v. Empty keeps the
  // defaults except on a first entry.
  Outcome AskCounts(SynQ question, const std::string &withDefault, const std::string &firstEntry,
                    int32_t nFields, std::array<int32_t, 3> &v) {
    while (true) {
      const int32_t count = synAsk(question, first_ ? firstEntry : withDefault);
      if (Leaves())
        return Outcome::Left;
      // On a first entry an empty answer repeats the question, because its text offered no default
      // to accept.
      if (count == 0 && !first_)
        return Outcome::Go;
      if (count < nFields)
        continue;
      bool ok = true;
      for (int32_t k = 0; k < nFields; ++k) {
        int32_t x = 0;
        // Fields are numbered from 1 and v from 0. Zero is a valid count here, as a network may
        // lack one kind of element; the builders reject a total of zero later.
        ok = ok && synInteger(k + 1, x) && x >= 0;
        v[static_cast<size_t>(k)] = x;
      }
      if (ok)
        return Outcome::Go;
    }
  }

  static void ReportCount(int32_t key) { common::MsgRptI(key, common::kSevWarning, common::kModeHold); }

  Outcome AskRipple() {
    while (true) {
      const std::string q = net_.Ripple != 0.0 ? synLayout("(' dB Ripple? (x/<',f8.5,'>): ')", {net_.Ripple})
                                               : std::string(" dB Ripple? <x>: ");
      const int32_t count = synAsk(SynQ::kRipple, q);
      if (Leaves())
        return Outcome::Left;
      // An empty answer needs a positive stored ripple, because zero ripple would make ε² zero and
      // remove the Chebyshev term from the gain.
      if (count == 0 && net_.Ripple > 0.0)
        return Outcome::Go;
      float r = 0.0f;
      // The power is tested in float so that a huge ripple can't turn into an infinite ε². An
      // entry of 400 dB would be 10^40, past the range of float, and is asked again.
      if (synNumber(1, r) && r > 0.0f && std::isfinite(std::pow(10.0f, r / 10.0f))) {
        net_.Ripple = r;
        return Outcome::Go;
      }
    }
  }

  // The slope question; a typed slope must be above 0 (positive) or at least 0.
  Outcome AskSlope(bool positive, double &slope) {
    while (true) {
      const int32_t count = synAsk(SynQ::kSlope);
      if (Leaves())
        return Outcome::Left;
      // Cleared before each answer is judged, so an empty answer means a flat gain.
      slope = 0.0;
      if (count == 0)
        return Outcome::Go;
      float s = 0.0f;
      if (!synNumber(1, s) || !std::isfinite(std::pow(10.0f, s / 10.0f)))
        continue;
      if (positive ? s > 0.0f : s >= 0.0f) {
        slope = s;
        return Outcome::Go;
      }
    }
  }

  Outcome AskAngle(bool singleField) {
    while (true) {
      const std::string q =
          first_ ? std::string(" Electrical Length (degs) at F2? <x>: ")
                 : synLayout("(' Electrical Length (degs) at F2 (x/<',f7.3,'>): ')", {spec_.LineAngle});
      const int32_t count = synAsk(SynQ::kLineAngle, q);
      if (Leaves())
        return Outcome::Left;
      float a = 0.0f;
      // On a later entry an empty answer keeps the stored angle, provided it lies strictly between
      // 0 and 90 degrees. Otherwise control falls through to the hint and the question is
      // repeated.
      if (count == 0 && !first_) {
        if (spec_.LineAngle > 0.0 && spec_.LineAngle < kRightAngle)
          return Outcome::Go;
      } else if (synNumber(1, a) && (!singleField || count == 1) && a > 0.0f && a < kRightAngle) {
        spec_.LineAngle = a;
        // The first typed angle is also kept in the request; later changes alter the spec alone.
        if (first_)
          net_.request.ParasiticAngle = a;
        return Outcome::Go;
      }
      synShow(" Please enter an angle between 0 and 90 Degrees.");
    }
  }

  Outcome AskTerminations() {
    while (true) {
      const int32_t count =
          synAsk(SynQ::kSourceAndLoadDefault,
                 synLayout("(' RS & RL? (x,y/<',f9.3,',',f9.3,'>): ')", {spec_.RS, spec_.RL}));
      if (Leaves())
        return Outcome::Left;
      if (count == 0)
        return Outcome::Go;
      float rs = 0.0f, rl = 0.0f;
      // Both values are checked before either is stored, so a half-valid answer can't leave a new
      // RS beside an old RL. Zero is refused because the resistance ratio divides by RS and may be
      // inverted.
      if (synNumber(1, rs) && synNumber(2, rl) && rs > 0.0f && rl > 0.0f && rs <= kTerminationLimit &&
          rl <= kTerminationLimit) {
        spec_.RS = rs;
        spec_.RL = rl;
        return Outcome::Go;
      }
    }
  }

  Outcome AskDegree(int32_t &K) {
    while (true) {
      const int32_t count =
          synAsk(SynQ::kDegree, synLayout("(' Degree of Transformer? (x/<',i2,'>): ')", {K}));
      if (Leaves())
        return Outcome::Left;
      if (count == 0)
        return Outcome::Go;
      int32_t v = 0;
      if (!synInteger(1, v) || v < 1)
        continue;
      // The squared Chebyshev polynomial has degree 2K, so K = 8 is the highest that fits. A value
      // below 1 just repeats the question, while one too large is reported first.
      if (2 * v > kPolyMaxDegree) {
        ReportCount(common::msgkey::kSynCountLimit);
        continue;
      }
      K = v;
      return Outcome::Go;
    }
  }

  // The transformer loop: the ripple of degree K, the automatic choice or the continue question.
  // ripple(K) gives ε; returns Go with K and ε fixed.
  template <class EpsilonOf>
  Outcome TransformerDegree(bool interactive, float limit, int32_t &K, double &eps, EpsilonOf epsilonOf) {
    K = 1;
    net_.MIL = 0.0;
    // Bounds the dialogue, so a run of answers that never accepts a ripple still ends.
    for (int32_t rounds = 0; rounds < kMaxAnswers; ++rounds) {
      if (interactive && AskDegree(K) == Outcome::Left)
        return Outcome::Left;
      eps = epsilonOf(K);
      const RippleOf r = RippleFromEpsilon(eps);
      net_.Ripple = r.ripple;
      if (!interactive) {
        // The automatic run takes the lowest degree whose ripple is within the limit, or degree 4
        // whatever its ripple. For the LC transformer with 50 to 10 ohm and F2 = 2·F1, K = 1 gives
        // 1.099 dB, above 0.25, and K = 2 gives 0.164 dB, so K = 2 is chosen.
        if (static_cast<float>(r.ripple) <= limit || K >= kMaxTransformerDegree)
          return Outcome::Go;
        ++K;
        continue;
      }
      synShow(synLayout("(' Ripple = ',f8.5,' dB  VSWR = ',f8.5)", {r.ripple, r.vswr}));
      while (true) {
        const int32_t count = synAsk(SynQ::kTransformerContinue);
        if (Leaves())
          return Outcome::Left;
        if (count == 0 || synIs("y"))
          return Outcome::Go;
        // A refusal offers the next degree as the default of the next degree question, or the same
        // one when K is already 8. An answer that is neither yes nor no also returns to that
        // question, with K unchanged.
        if (synIs("n") && 2 * (K + 1) <= kPolyMaxDegree)
          ++K;
        break;
      }
    }
    synStopDialogue();
    return Outcome::Left;
  }

  Outcome LcTransformer(bool interactive) {
    if (interactive && AskTerminations() == Outcome::Left)
      return Outcome::Left;
    const double a = spec_.F1 / spec_.F2;
    const double q = RatioAboveOne(spec_.RS, spec_.RL);
    int32_t K = 1;
    double eps = 0.0;
    if (const Outcome o = TransformerDegree(interactive, kLcRippleLimit, K, eps,
                                            [&](int32_t k) { return LcTransformerEpsilon(q, a, k); });
        o != Outcome::Go)
      return o;
    StartBuild();
    // GainDen = 1 + (ε·T_K(X))², X = (2w - 1 - a²)/(1 - a²).
    const double d = 1.0 - a * a;
    // X maps the band in w, the square of frequency over F2, onto -1 to 1. With a = 0.5, w = 0.25
    // gives -1 and w = 1 gives 1. At w = 0, |X| is the x0 of LcTransformerEpsilon, so GainDen
    // there is 1 + (q - 1)²/(4q). For q = 5 that is 1.8, a gain of 0.556, just what 50 ohm
    // delivers straight into 10 ohm.
    const SynPolynomial den = g_.Composed(g_.Squared(Scaled(Chebyshev(K), eps)), 2.0 / d, -(1.0 + a * a) / d);
    net_.GainNum = Constant(1.0);
    net_.GainDen = g_.Sum(den, net_.GainNum);
    counts_.NumHPE = 0;
    counts_.NumLPE = 2 * K;
    counts_.NumUE = 0;
    return Outcome::Go;
  }

  // A build whose polynomials passed degree 16.
  Outcome Unbuilt() {
    common::MsgRptI(common::msgkey::kSynInterpFailed, common::kSevWarning, common::kModeHold);
    return Outcome::Failed;
  }

  // The outcome of an interpolation: Go, or Failed (reported or declined), or Left.
  Outcome Accuracy(int32_t err) {
    // A negative code is a failed interpolation. A positive one leaves the decision to the user:
    // an empty answer or yes keeps the fit, no gives the build up, and anything else repeats the
    // question.
    if (err < 0) {
      common::MsgRptI(common::msgkey::kSynInterpFailed, common::kSevWarning, common::kModeHold);
      return Outcome::Failed;
    }
    if (err == 0)
      return Outcome::Go;
    while (true) {
      const int32_t count = synAsk(SynQ::kAccuracy);
      if (Leaves())
        return Outcome::Left;
      if (count == 0 || synIs("y"))
        return Outcome::Go;
      if (synIs("n"))
        return Outcome::Failed;
    }
  }

  Outcome LumpedBandpass(bool interactive) {
    while (askCounts_) {
      std::array<int32_t, 3> v = {counts_.NumHPE, 0, 0};
      if (AskCounts(SynQ::kBandpassCount, synLayout("(' #HPE=#LPE; #HPE? (x/<',i2,'>): ')", {counts_.NumHPE}),
                    " #HPE=#LPE; #HPE? (x): ", 1, v) == Outcome::Left)
        return Outcome::Left;
      if (v[0] >= kBandpassLimit) {
        ReportCount(common::msgkey::kSynCountLimit);
        continue;
      }
      counts_.NumHPE = v[0];
      break;
    }
    double slope = 0.0;
    if (interactive) {
      if (AskRipple() == Outcome::Left)
        return Outcome::Left;
      if (spec_.Parasitic1Kind == 0 && AskSlope(true, slope) == Outcome::Left)
        return Outcome::Left;
    }
    const int32_t n = counts_.NumHPE;
    // Repeats the check because the count may not have come from the question. The denominator has
    // degree 2n, so n can't pass 8.
    if (n < 1 || 2 * n > kPolyMaxDegree) {
      ReportCount(common::msgkey::kSynCountLimit);
      return Outcome::Failed;
    }
    StartBuild();
    const double a = spec_.F1 / spec_.F2;
    // R(w) = Σ c_k X^k w^((n-k)/2), X = (w - a)/(1 - a).
    const SynPolynomial T = Chebyshev(n);
    SynPolynomial R;
    // T_n has only powers of the same parity as n, so k moves in twos and (n - k)/2 is a whole
    // number. R equals w^(n/2)·T_n(X/√w), whose argument is -1 at w = a² and 1 at w = 1. For n = 1
    // and a = 0.5, R = 2w - 1.
    for (int32_t k = n % 2; k <= n; k += 2) {
      const SynPolynomial term =
          Scaled(g_.Binomial(k, 1.0 / (1.0 - a), -a / (1.0 - a)), T.c[static_cast<size_t>(k)]);
      R = g_.Sum(R, g_.Shifted(term, (n - k) / 2));
    }
    const SynPolynomial den = Scaled(g_.Squared(R), Eps2());
    // R² carries a factor w^n relative to T_n², so the numerator needs the same factor for the
    // gain to reduce to 1/(1 + ε²·T_n²).
    const SynPolynomial num = g_.Shifted(Constant(1.0), n);
    net_.GainNum = num;
    net_.GainDen = g_.Sum(den, num);
    // Tested here rather than left to Run, because the slope step below would otherwise work on a
    // failed polynomial.
    if (!g_.ok)
      return Unbuilt();
    counts_.NumHPE = n;
    counts_.NumLPE = n;
    counts_.NumUE = 0;
    if (slope == 0.0)
      return Outcome::Go;
    // The gain rises across the band by the slope: GainDen/w^x through 2n + 1 points.
    const double x = slope / (20.0 * std::log10(spec_.F2 / spec_.F1));
    const int32_t m = 2 * n + 1;
    std::vector<double> ws(static_cast<size_t>(m)), ys(static_cast<size_t>(m));
    for (int32_t i = 0; i < m; ++i) {
      const double f = i == m - 1 ? 1.0 : a + i * (1.0 - a) / (2 * n);
      const double w = f * f;
      ws[static_cast<size_t>(i)] = w;
      ys[static_cast<size_t>(i)] = Evaluate(den, w) / std::pow(w, x);
    }
    const int32_t err = PolyInterp(ws, ys);
    const Outcome o = Accuracy(err);
    if (o != Outcome::Go)
      return o;
    net_.GainDen = SynPolynomial{};
    net_.GainDen.degree = 2 * n;
    std::copy(ys.begin(), ys.end(), net_.GainDen.c.begin());
    return Outcome::Go;
  }

  Outcome LumpedLowOrHigh(bool interactive) {
    const bool low = spec_.Topology == topology::kLowpass;
    // A reference into the shared counts, so storing the answer updates the element kind that
    // belongs to the topology.
    int32_t &count = low ? counts_.NumLPE : counts_.NumHPE;
    const std::string_view name = low ? "LPE" : "HPE";
    while (askCounts_) {
      std::array<int32_t, 3> v = {count, 0, 0};
      if (AskCounts(low ? SynQ::kLowpassCount : SynQ::kHighpassCount,
                    synLayout("(' #',a,'? (x/<',i2,'>): ')", {name, count}),
                    " #" + std::string(name) + "? (x): ", 1, v) == Outcome::Left)
        return Outcome::Left;
      // Odd counts are refused for both topologies, but with different messages: a highpass one
      // gets the limit message here, a lowpass one the odd-total message below. The largest
      // accepted count is 10.
      if (v[0] >= kLumpedLimit || (!low && v[0] % 2 != 0)) {
        ReportCount(common::msgkey::kSynCountLimit);
        continue;
      }
      if (v[0] % 2 != 0) {
        ReportCount(common::msgkey::kSynOddTotal);
        continue;
      }
      count = v[0];
      break;
    }
    if (interactive && AskRipple() == Outcome::Left)
      return Outcome::Left;
    const int32_t n = count;
    if (n < 1 || n > kPolyMaxDegree || n % 2 != 0) {
      ReportCount(n % 2 != 0 ? common::msgkey::kSynOddTotal : common::msgkey::kSynCountLimit);
      return Outcome::Failed;
    }
    // The open side of the band gets a fixed edge in the spec, replacing what was there: zero for
    // a lowpass, 999 GHz for a highpass.
    if (low)
      spec_.F1 = 0.0;
    else
      spec_.F2 = kNoUpperEdge;
    StartBuild();
    // T_n(√w) (lowpass) or w^(n/2)·T_n(1/√w) (highpass), both polynomials in w.
    const SynPolynomial T = Chebyshev(n);
    SynPolynomial P;
    P.degree = n / 2;
    // As n is even, T_n has only even powers, and its coefficient of x^(2j) becomes that of w^j.
    // The highpass stores them in reverse order. For n = 2, T_2 = 2x² - 1 gives 2w - 1 for the
    // lowpass and 2 - w for the highpass.
    for (int32_t j = 0; j <= n / 2; ++j)
      P.c[static_cast<size_t>(low ? j : n / 2 - j)] = T.c[static_cast<size_t>(2 * j)];
    const SynPolynomial num = g_.Shifted(Constant(1.0), low ? 0 : n);
    net_.GainNum = num;
    net_.GainDen = g_.Sum(Scaled(g_.Squared(P), Eps2()), num);
    counts_.NumHPE = low ? 0 : n;
    counts_.NumLPE = low ? n : 0;
    counts_.NumUE = 0;
    return Outcome::Go;
  }

  Outcome LpTransformer(bool interactive) {
    if (interactive && AskTerminations() == Outcome::Left)
      return Outcome::Left;
    if (AskAngle(false) == Outcome::Left)
      return Outcome::Left;
    // Line length is proportional to frequency, so the angle at F1 is the angle at F2 times F1/F2.
    // F1 must lie below F2, or s2 - s1 is no longer positive.
    const double th2 = SynTheta2(), th1 = th2 * spec_.F1 / spec_.F2;
    const double s1 = std::pow(std::sin(th1), 2), s2 = std::pow(std::sin(th2), 2);
    const double p = (s1 + s2) / (s2 - s1);
    const double A = (std::cos(th1) + std::cos(th2)) / 2.0, B = (std::cos(th1) - std::cos(th2)) / 2.0;
    const double q = RatioAboveOne(spec_.RS, spec_.RL);
    int32_t K = 1;
    double eps = 0.0;
    if (const Outcome o = TransformerDegree(interactive, kLpRippleLimit, K, eps,
                                            [&](int32_t k) {
                                              // Sets ε so that the gain at zero frequency equals
                                              // the plain mismatch of the terminations. There u =
                                              // 0 and X = -p, where both terms of F have the same
                                              // sign, hence the plus in the divisor. For q = 4 the
                                              // factor in q is 0.75, which gives a gain of 1/(1 +
                                              // 0.5625) = 0.64.
                                              return ((q - 1.0) / (2.0 * std::sqrt(q))) /
                                                     (A * ChebyshevAt(k, p) + B * ChebyshevAt(k - 1, p));
                                            });
        o != Outcome::Go)
      return o;
    StartBuild();
    // F = A·T_K(X) - B·T_{K-1}(X), X = (2u - s1 - s2)/(s2 - s1), in u = sin²θ.
    const SynPolynomial F = g_.Sum(Scaled(Chebyshev(K), eps * A), Scaled(Chebyshev(K - 1), -eps * B));
    // The numerator is 1 - u, which is cos²θ.
    SynPolynomial num;
    num.degree = 1;
    num.c[0] = 1.0;
    num.c[1] = -1.0;
    const SynPolynomial den =
        g_.Sum(g_.Composed(g_.Squared(F), 2.0 / (s2 - s1), -(s1 + s2) / (s2 - s1)), num);
    const int32_t m = 2 * K;
    // Changes the variable from sin²θ to tan²θ. Numerator and denominator must be given the same
    // m, since each is multiplied by (1 + tan²θ)^m and the factor cancels only in their ratio.
    net_.GainNum = g_.Substituted(num, m, 1.0, false);
    net_.GainDen = g_.Substituted(den, m, 1.0, false);
    counts_.NumLPE = 1;
    counts_.NumHPE = 0;
    counts_.NumUE = 2 * K - 1;
    return Outcome::Go;
  }

  Outcome Commensurate(bool interactive) {
    const int32_t t = spec_.Topology;
    const bool lowpass = t == topology::kDistLowpass;
    // The highpass transformer skips this whole block, so its counts and ripple must already be in
    // the net.
    if (t != topology::kHPTransformer) {
      if (lowpass && askCounts_ && AskAngle(false) == Outcome::Left)
        return Outcome::Left;
      int32_t &second = lowpass ? counts_.NumLPE : counts_.NumHPE;
      const std::string what = lowpass ? " #UE and #LPE? (x,y" : " #UE and #HPE? (x,y";
      while (askCounts_) {
        std::array<int32_t, 3> v = {counts_.NumUE, second, 0};
        if (AskCounts(lowpass ? SynQ::kUnitAndLowpass : SynQ::kUnitAndHighpass,
                      what + synLayout("('/<',2(i2,1x),'>): ')", {counts_.NumUE, second}), what + "): ", 2,
                      v) == Outcome::Left)
          return Outcome::Left;
        if (v[0] + v[1] >= kDistributedLimit) {
          ReportCount(common::msgkey::kSynCountLimit);
          continue;
        }
        counts_.NumUE = v[0];
        second = v[1];
        break;
      }
      if (interactive && AskRipple() == Outcome::Left)
        return Outcome::Left;
      // Without a parasitic nothing set the line length of the bandpass: a quarter wave at the
      // band centre.
      if (t == topology::kDistBandpass && spec_.Parasitic1Kind == 0)
        spec_.LineAngle = kDegPerHalfTurn * spec_.F2 / (spec_.F1 + spec_.F2);
    }
    // The element kind that the topology doesn't have is cleared, so an old count can't enter the
    // total n.
    if (lowpass)
      counts_.NumHPE = 0;
    else
      counts_.NumLPE = 0;
    const int32_t n = counts_.NumUE + counts_.NumHPE + counts_.NumLPE;
    if (n < 1 || n > kPolyMaxDegree) {
      ReportCount(common::msgkey::kSynCountLimit);
      return Outcome::Failed;
    }
    StartBuild();
    const double th2 = SynTheta2(), th1 = th2 * spec_.F1 / spec_.F2;
    const int32_t E = lowpass ? counts_.NumLPE : counts_.NumHPE;
    // Scales the variable so that x² = S·sin²θ for the lowpass, or S·cos²θ for the others, is
    // exactly 1 at the band edge. A lowpass with 45 degrees at F2 has S = 2, and 2·0.5 = 1.
    const double S = lowpass ? 1.0 / std::pow(std::sin(th2), 2) : 1.0 / std::pow(std::cos(th1), 2);
    const double sign = lowpass ? 1.0 : -1.0;
    const double e2 = Eps2();
    // The fitted polynomial has degree n in x², so n + 1 samples determine it.
    const size_t m = static_cast<size_t>(n) + 1;
    std::vector<double> us(m), ys(m);
    for (int32_t i = 0; i <= n; ++i) {
      const double x = i == n ? sign : sign * i / n;
      double cosine = 1.0;
      // Both ends use known values. At x = 0 each arc cosine is π/2, and at |x| = 1 the squared
      // cosine is 1, so the default stands. The general formula would divide zero by zero at |x| =
      // 1 if S were 1. The clamp stops rounding from pushing the argument outside the domain of
      // acos.
      if (i == 0)
        cosine = std::cos((counts_.NumUE + E) * static_cast<double>(kSynHalfPi));
      else if (i < n)
        cosine = std::cos(counts_.NumUE * std::acos(x) +
                          E * std::acos(std::clamp(x * std::sqrt((S - 1.0) / (S - x * x)), -1.0, 1.0)));
      us[static_cast<size_t>(i)] = x * x;
      ys[static_cast<size_t>(i)] = e2 * cosine * cosine * std::pow(S - x * x, E);
    }
    // PolyInterp replaces the sample values in ys with coefficients, lowest power first, which are
    // then copied into den.
    const Outcome o = Accuracy(PolyInterp(us, ys));
    if (o != Outcome::Go)
      return o;
    SynPolynomial den;
    den.degree = n;
    std::copy(ys.begin(), ys.end(), den.c.begin());
    // This is (S - x²)^E, the same factor that the samples carry, so the gain reduces to 1/(1 +
    // ε²·cos²).
    const SynPolynomial num = g_.Binomial(E, -1.0, S);
    den = g_.Sum(den, num);
    const bool ascending = !lowpass;
    net_.GainNum = g_.Substituted(num, n, S, ascending);
    net_.GainDen = g_.Substituted(den, n, S, ascending);
    return Outcome::Go;
  }

  Outcome Generalized(bool interactive) {
    if (askCounts_ && AskAngle(true) == Outcome::Left)
      return Outcome::Left;
    while (askCounts_) {
      std::array<int32_t, 3> v = {counts_.NumUE, counts_.NumHPE, counts_.NumLPE};
      const std::string what = " #UE, #HPE and #LPE? (x,y,z";
      if (AskCounts(SynQ::kUnitHighAndLow,
                    what +
                        synLayout("('/<',3(i2,1x),'>): ')", {counts_.NumUE, counts_.NumHPE, counts_.NumLPE}),
                    what + "): ", 3, v) == Outcome::Left)
        return Outcome::Left;
      // The total must be even and at most 12; the three counts are stored together only when both
      // tests pass.
      const int32_t sum = v[0] + v[1] + v[2];
      if (sum >= kDistributedLimit) {
        ReportCount(common::msgkey::kSynCountLimit);
        continue;
      }
      if (sum % 2 != 0) {
        ReportCount(common::msgkey::kSynOddTotal);
        continue;
      }
      counts_.NumUE = v[0];
      counts_.NumHPE = v[1];
      counts_.NumLPE = v[2];
      break;
    }
    double slope = 0.0;
    if (interactive) {
      if (AskRipple() == Outcome::Left)
        return Outcome::Left;
      if (spec_.Parasitic1Kind == 0 && AskSlope(false, slope) == Outcome::Left)
        return Outcome::Left;
    }
    const int32_t n = counts_.NumUE + counts_.NumHPE + counts_.NumLPE;
    if (n < 1 || n > kPolyMaxDegree) {
      ReportCount(common::msgkey::kSynCountLimit);
      return Outcome::Failed;
    }
    StartBuild();
    const double th2 = SynTheta2(), th1 = th2 * spec_.F1 / spec_.F2;
    // Cosine falls with angle, so c1 exceeds c2 and G is positive as long as the band has some
    // width.
    const double c1 = std::cos(th1), c2 = std::cos(th2), G = 2.0 / (c1 - c2);
    const double e2 = Eps2();
    const double rise = std::pow(10.0, slope / 10.0) - 1.0;
    const size_t m = static_cast<size_t>(n) + 1;
    std::vector<double> ts(m), ys(m);
    for (int32_t i = 0; i <= n; ++i) {
      const double th = th1 + i * (th2 - th1) / n;
      const double c = std::cos(th);
      double F = 1.0;
      // At the band edges each arc cosine is 0 (at F1) or π (at F2), so F is 1 or cos(nπ) and
      // needs no division. The general form would divide by c - 1, which is zero at F1 when F1 =
      // 0.
      if (i == n)
        F = std::cos(n * static_cast<double>(kSynPi));
      else if (i > 0)
        F = std::cos(
            counts_.NumUE * std::acos(std::clamp((c - c2) * G - 1.0, -1.0, 1.0)) +
            counts_.NumHPE * std::acos(std::clamp((c2 - 1.0) * (c - c1) * G / (c - 1.0) + 1.0, -1.0, 1.0)) +
            counts_.NumLPE * std::acos(std::clamp((c2 + 1.0) * (c - c1) * G / (c + 1.0) + 1.0, -1.0, 1.0)));
      // Falls linearly with angle from 10^(slope/10) at F1 to 1 at F2, so the gain rises by the
      // slope across the band. A slope of 3 dB makes the denominator 1.995 times larger at F1 and
      // leaves it unchanged at F2.
      const double L = 1.0 + (th - th2) * rise / (th1 - th2);
      const double t = std::pow(std::tan(th), 2);
      ts[static_cast<size_t>(i)] = t;
      // The first factor moves between 1 and 1 + ε² as F goes from -1 to 1. The powers of t and 1
      // + t repeat the numerator, so the samples already describe the whole denominator and
      // nothing is added after the fit, unlike in Commensurate.
      ys[static_cast<size_t>(i)] =
          ((F + 1.0) * e2 / 2.0 + 1.0) * L * std::pow(t, counts_.NumHPE) * std::pow(1.0 + t, counts_.NumUE);
    }
    const Outcome o = Accuracy(PolyInterp(ts, ys));
    if (o != Outcome::Go)
      return o;
    SynPolynomial den;
    den.degree = n;
    std::copy(ys.begin(), ys.end(), den.c.begin());
    net_.GainNum = g_.Shifted(g_.Binomial(counts_.NumUE, 1.0, 1.0), counts_.NumHPE);
    net_.GainDen = den;
    return Outcome::Go;
  }

  // Refers to the caller's level code, which the dialogue and the build change directly.
  int32_t &L_;
  // Fixed at construction from a code of 0, as the code itself may change during the run while the
  // question texts must go on treating it as a first entry.
  const bool first_;
  SynNet &net_;
  SynSpec &spec_;
  StructureCounts &counts_;
  bool askCounts_ = false;
  GainAlgebra g_;
};

} // namespace

bool PolySubstitute(SynPolynomial &c, int32_t m, double alpha, bool ascending) {
  // A refusal leaves c unchanged. The limit on c.degree also keeps the exponent m - i below from
  // going negative.
  if (c.degree > m || m > kPolyMaxDegree || c.degree < 0)
    return false;
  SynPolynomial out;
  // Builds (1 + x)^m·c(α/(1 + x)) term by term. In ascending order that is the result, which suits
  // a variable α·cos²θ with x = tan²θ. Reversing the coefficients gives (1 + x)^m·c(α·x/(1 + x))
  // instead, which suits α·sin²θ. For c = 1 - u, m = 2, α = 1 the sum is x + x², and reversed it
  // is 1 + x.
  out.degree = m;
  double power = 1.0;
  for (int32_t i = 0; i <= c.degree; ++i) {
    SynPolynomial term;
    BinomPoly(term, m - i, 1.0, 1.0);
    for (double &v : term.c)
      v *= c.c[static_cast<size_t>(i)] * power;
    PolyAdd(out, term);
    power *= alpha;
  }
  SynPolynomial result;
  for (int32_t k = 0; k <= m; ++k)
    result.c[static_cast<size_t>(ascending ? k : m - k)] = out.c[static_cast<size_t>(k)];
  result.degree = m;
  // Leading coefficients can cancel to exactly zero, as in that example, where degree 2 drops to
  // 1. Trimming them makes the stored degree the real one; a zero polynomial ends at degree 0.
  while (result.degree > 0 && result.c[static_cast<size_t>(result.degree)] == 0.0)
    --result.degree;
  c = result;
  return true;
}

double LcTransformerEpsilon(double q, double a, int32_t K) {
  // x0 is the size of the Chebyshev argument at zero frequency, so dividing by T_K(x0) fixes the
  // gain there at the mismatch of the terminations. It needs a below 1. With q = 5, a = 0.5 and K
  // = 2, x0 is 1.6667 and ε = 0.8944/4.5556 = 0.196.
  const double x0 = (1.0 + a * a) / (1.0 - a * a);
  return ((q - 1.0) / (2.0 * std::sqrt(q))) / ChebyshevAt(K, x0);
}

void AutoSynth(int32_t &levelCode) {
  // A new object for each call: what must last between calls lives in the shared net and in
  // levelCode.
  AutoLevel level(levelCode);
  level.Run();
}

} // namespace qjeng
