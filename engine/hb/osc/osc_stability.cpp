// The Floquet exponents of a solved oscillation near the imaginary axis, from the conversion matrix
// of its linearisation over offsets, and the verdict they give.
#include "engine/hb/osc/osc_stability.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <span>
#include <vector>

#include "common/linalg/lapack_layer.h"
#include "common/numeric/constants.h"
#include "common/numeric/numeric_hooks.h"
#include "common/transform/hb_fft.h"
#include "common/transform/hb_words.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/services/callbacks.h"
#include "engine/devices/contract/dev_conv_lines.h"
#include "engine/devices/dev_eval.h"
#include "engine/hb/noise/hb_noise.h"
#include "engine/hb/solver/subnet/lincalc.h"

namespace qjeng {

namespace {

using C = std::complex<double>;
using common::kTwoPiFifteenDigits;

// The offsets at which the strip 0 <= Omega <= w0 / 2 is sampled: the centres of this many cells.
constexpr int32_t kCells = 12;
// The step of the central difference that gives dD/ds, as a share of w0.
constexpr double kSlopeStep = 1e-3;
// Exponents further left than this share of w0 are not followed: far from the axis the local form
// is not exact, and they decay within a few periods anyway. To the right the pencil reaches
// further: an exponent there grows by a factor of 23 a period.
constexpr double kReach = 0.1;
constexpr double kReachRight = 0.5;
// Around an exponent followed to its offset the pencil is exact for its neighbours too: those
// within this share of w0 are followed as well (a high-Q tank puts its amplitude's exponent beside
// the time shift's, both on the real axis).
constexpr double kNeighbours = 0.02;
// An eigenvalue of a cell is an exponent of that cell when its imaginary part lies within this many
// cell widths of the cell's centre (a little more than half, so that none falls between two).
constexpr double kCellReach = 0.75;
// The moves of an exponent to the offset of its own imaginary part, and the change, as a share of
// w0, below which it stays.
constexpr int32_t kMoves = 6;
// The Newton steps on the local model's root within one move.
constexpr int32_t kNewtonSteps = 12;
constexpr double kSettled = 1e-7;
// The smallest offset evaluated (a share of w0): at zero the sideband of harmonic 0 would be DC.
constexpr double kLeastOffset = 1e-3;
// Two exponents nearer than this share of w0 are one.
constexpr double kSameExponent = 1e-4;
// A start this near (a share of w0) to one already followed is the same exponent seen again.
constexpr double kSameStart = 3e-3;
// The time-shift exponent: within this share of w0 of zero, its mode aligned with the orbit's time
// derivative at least this well (|cos| of the angle between them).
constexpr double kShiftReach = 0.05;
constexpr double kShiftAlignment = 0.5;
// The exponents nearer the axis than this many times the time-shift exponent's distance from zero
// are within the check's resolution.
constexpr double kResolution = 10.0;

// The sizes of the pencil: device ports N, harmonics H, sidebands 2H + 1, order M = N (2H + 1), the
// subnetwork's ports n and the states.
struct Sizes {
  int32_t N = 0, H = 0, nsb = 0, M = 0, n = 0, states = 0;
};

size_t At(int32_t ld, int32_t i, int32_t j) { return MatAt(ld, i, j); }

// What a check changes, put back on every way out: the line frequencies and the tables interpolated
// at them, the derivative and results words.
class PlanGuard {
public:
  PlanGuard()
      : freq_(hbSpectrum().LineFreq), omega_(hbSpectrum().LineOmega), deriv_(analysisFlags().DeviceDerivMode),
        results_(hbState().writeResults) {
    hbState().writeResults = 0;
  }
  ~PlanGuard() {
    HbSpectrum &sp = hbSpectrum();
    sp.LineFreq = freq_;
    sp.LineOmega = omega_;
    if (moved_)
      InterpolateTablesAtLines(sp.lines);
    analysisFlags().DeviceDerivMode = deriv_;
    hbState().writeResults = results_;
  }
  PlanGuard(const PlanGuard &) = delete;
  PlanGuard &operator=(const PlanGuard &) = delete;
  void moved() { moved_ = true; }

private:
  decltype(HbSpectrum::LineFreq) freq_;
  decltype(HbSpectrum::LineOmega) omega_;
  int32_t deriv_, results_;
  bool moved_ = false;
};

// The devices' derivative waveforms sampled finely enough for the conversion matrix. Its entries
// are the derivatives' lines up to 2 H, and a derivative of a device driven hard has lines far
// beyond: sampled at the solver's count (a little over 4 H for an oscillator) the lines near 2 H
// take in those above by aliasing, enough to put an exponent that grows at a parasitic resonance
// near a high harmonic where the circuit has none. At kFineSamplesPerLine samples per line of the
// plan the lines the matrix uses lie far below the aliased ones. The solver's plan is put back on
// every way out.
constexpr int32_t kFineSamplesPerLine = 8;
class FineSampling {
public:
  explicit FineSampling(int32_t &status) : plan_(common::spectrumPlan()) {
    common::SpectrumPlan &sp = common::spectrumPlan();
    int32_t n = sp.N;
    while (n < kFineSamplesPerLine * sp.H && 2 * n <= common::kHbMaxSamples)
      n *= 2;
    if (n == sp.N || sp.T != 1)
      return;
    sp.N = sp.N1 = n;
    common::HbFftPlan(status);
    changed_ = true;
  }
  ~FineSampling() {
    if (!changed_)
      return;
    common::spectrumPlan() = plan_;
    int32_t status = 0;
    common::HbFftPlan(status);
    // The devices' outputs as the solver's sampling gives them, which it takes up again.
    for (int32_t d = 1; d <= nlDevTab().count && status == 0; ++d)
      EvDev(d, {}, {}, status);
  }
  FineSampling(const FineSampling &) = delete;
  FineSampling &operator=(const FineSampling &) = delete;

private:
  common::SpectrumPlan plan_;
  bool changed_ = false;
};

// The device-port block of the linear subnetwork at each frequency (hertz, above 0), N x N each,
// solved in batches of the plan's line count.
void LinearBlocks(const Sizes &z, std::span<const double> freqs, PlanGuard &guard, std::vector<C> &out,
                  int32_t &status) {
  HbSpectrum &sp = hbSpectrum();
  const int32_t L = sp.lines;
  const size_t block = static_cast<size_t>(z.N) * static_cast<size_t>(z.N);
  out.assign(freqs.size() * block, C());
  std::vector<double> Y0(static_cast<size_t>(z.n) * static_cast<size_t>(z.n));
  std::vector<C> YK(static_cast<size_t>(z.n) * static_cast<size_t>(z.n) * static_cast<size_t>(L));
  std::vector<C> YKn(1);
  const NoiseFlagOff noiseOff;
  guard.moved();
  for (size_t first = 0; first < freqs.size(); first += static_cast<size_t>(L)) {
    for (int32_t k = 1; k <= L; ++k) {
      const double f = freqs[std::min(first + static_cast<size_t>(k - 1), freqs.size() - 1)];
      sp.LineFreq[static_cast<size_t>(k)] = f;
      sp.LineOmega[static_cast<size_t>(k)] = kTwoPiFifteenDigits * f;
    }
    InterpolateTablesAtLines(L);
    LINCALC(Y0, YK, YKn, status);
    if (status != 0)
      return;
    for (int32_t k = 1; k <= L && first + static_cast<size_t>(k - 1) < freqs.size(); ++k)
      for (int32_t c = 1; c <= z.N; ++c)
        for (int32_t r = 1; r <= z.N; ++r)
          out[(first + static_cast<size_t>(k - 1)) * block + At(z.N, r, c)] = YK[StackAt(z.n, r, c, k)];
  }
}

// The state behind each device port (1..N), 0 where none.
std::vector<int32_t> PortStates(const Sizes &z) {
  std::vector<int32_t> states(static_cast<size_t>(z.N), 0);
  int32_t offset = 0;
  for (int32_t d = 1; d <= nlDevTab().count; ++d) {
    const int32_t P = ConversionPorts(FamilyOfDevice(d));
    const DevPorts ports = PortsOfDevice(d);
    for (int32_t a = 1; a <= P && offset + a <= z.N; ++a)
      states[static_cast<size_t>(offset + a - 1)] = ports.volt[static_cast<size_t>(a - 1)];
    offset += P;
  }
  return states;
}

// Whether every device has a conversion form whose ports fill the device ports, each on a state
// of its own: what the check needs.
bool Checkable(const Sizes &z) {
  int32_t ports = 0;
  for (int32_t d = 1; d <= nlDevTab().count; ++d) {
    const int32_t family = FamilyOfDevice(d);
    if (family < 1 || family > kBuiltinFamilies || ConversionPorts(family) < 1)
      return false;
    ports += ConversionPorts(family);
  }
  if (ports != z.N)
    return false;
  const std::vector<int32_t> states = PortStates(z);
  return std::all_of(states.begin(), states.end(), [&](int32_t s) { return IsNlPort(s) && s <= z.states; });
}

// The conversion matrix D(s) at s = j Omega for several offsets at once (one evaluation of each
// device serves them all), in the state unknowns: D = Y L + R, Y the linear subnetwork's
// device-port blocks on the diagonal, L and R the devices' network-side and current conversions.
// Sideband j carries harmonic -m(j): frequency Omega / 2 pi - m(j) f1. M x M, column-major.
// The device conversion's arrays, kept from one conversion to the next (fresh ones each time fault
// their pages in again).
struct ConversionScratch {
  std::vector<C> Y, conv{C()}, left, right, scratch;
  std::vector<int32_t> pivots;
  std::vector<double> scale;
};
void Conversion(const Sizes &z, double f1, std::span<const double> offsets, PlanGuard &guard,
                ConversionScratch &cs, std::vector<std::vector<C>> &D, int32_t &status) {
  const auto nsb = static_cast<size_t>(z.nsb), M = static_cast<size_t>(z.M);
  std::vector<double> freqs;
  std::vector<std::vector<double>> omega(offsets.size());
  for (size_t o = 0; o < offsets.size(); ++o)
    for (int32_t j = 1; j <= z.nsb; ++j) {
      const double F = SidebandFreq(j, offsets[o] / kTwoPiFifteenDigits, f1);
      omega[o].push_back(kTwoPiFifteenDigits * F);
      freqs.push_back(std::abs(F));
    }
  std::vector<C> &Y = cs.Y;
  LinearBlocks(z, freqs, guard, Y, status);
  if (status != 0)
    return;
  // The sideband table E(i, k) = m(i) - m(k) of the device conversion.
  std::vector<double> words(nsb * nsb);
  for (int32_t k = 1; k <= z.nsb; ++k)
    for (int32_t i = 1; i <= z.nsb; ++i)
      words[At(z.nsb, i, k)] = SidebandHarmonic(i) - SidebandHarmonic(k);
  const SidebandHarmonicTable E(words, z.nsb);
  const int32_t q = 3 * z.nsb;
  const size_t qs = static_cast<size_t>(q);
  cs.left.resize(qs * qs);
  cs.right.resize(qs * qs);
  cs.scratch.resize(qs);
  cs.pivots.resize(qs);
  cs.scale.resize(qs);
  const std::vector<C> &left = cs.left, &right = cs.right;
  // D is built sample by sample in place: each device's current conversion R on its own rows, and
  // its network-side conversion L through the subnetwork's block Y of each sideband into every
  // device port's row (conjugated on the sidebands of negative frequency).
  D.resize(offsets.size());
  for (std::vector<C> &Do : D)
    Do.assign(M * M, C());
  const size_t block = static_cast<size_t>(z.N) * static_cast<size_t>(z.N);
  SetFlag(analysisFlags().DeviceDerivMode, true);
  int32_t offset = 0;
  for (int32_t d = 1; d <= nlDevTab().count; ++d) {
    if (PollAbort() == 1) {
      status = common::kStopStatus;
      return;
    }
    const int32_t family = FamilyOfDevice(d), P = ConversionPorts(family);
    EvDev(d, {}, {}, status);
    if (status != 0)
      return;
    ConversionWork w{z.N, z.nsb, q, cs.conv, cs.left, cs.right, cs.scratch, cs.pivots, cs.scale};
    for (size_t o = 0; o < offsets.size(); ++o) {
      FormDeviceMatrices(d, family, omega[o], E, &DevConvSpectra, w, status);
      if (status != 0)
        return;
      std::vector<C> &Do = D[o];
      for (int32_t s = 1; s <= z.nsb; ++s) {
        const size_t y = (o * nsb + static_cast<size_t>(s - 1)) * block;
        const bool negative = omega[o][static_cast<size_t>(s - 1)] < 0.0;
        for (int32_t t = 1; t <= z.nsb; ++t)
          for (int32_t b = 1; b <= P; ++b) {
            const int32_t col = (t - 1) * z.N + offset + b;
            for (int32_t a = 1; a <= P; ++a) {
              const size_t from = At(q, (s - 1) * P + a, (t - 1) * P + b);
              Do[At(z.M, (s - 1) * z.N + offset + a, col)] += right[from];
              const C l = left[from];
              if (l == C())
                continue;
              for (int32_t p = 1; p <= z.N; ++p) {
                const C yk = Y[y + At(z.N, p, offset + a)];
                Do[At(z.M, (s - 1) * z.N + p, col)] += (negative ? std::conj(yk) : yk) * l;
              }
            }
          }
      }
    }
    offset += P;
  }
}

// D(s) near an offset Omega from kSamples samples on the axis, at Omega + m h (m = -2..2): every row
// as a polynomial of degree 4 in t = (s - j Omega) / (j h), those of the sideband of harmonic 0 with
// a term a / s in place of the highest power (the linear subnetwork's admittance there has a pole at
// s = 0 where an inductive path leads to ground, which no series about a point beside it reaches
// past). The degree reaches the exponents of high-Q tanks, whose ports' admittances have poles a few
// hundredths of w0 from the axis.
constexpr int32_t kSamples = 5;
using Basis = std::array<C, kSamples>;

struct LocalModel {
  double Omega = 0.0, h = 0.0;
  int32_t M = 0, dcRows = 0;
  // The samples D(j (Omega + m h)), and per kind of row (plain, harmonic 0) the inverse of its
  // basis's sample matrix: the model at s weighs the samples by the basis at s through it, the same
  // as the coefficients through the samples would give, without forming them.
  std::vector<std::vector<C>> samples;
  std::array<std::array<Basis, kSamples>, 2> inverse{};
  // The basis of a row at s, and its derivative by s.
  void BasisAt(bool dc, C s, Basis &f, Basis &df) const {
    const C jh(0.0, h), t = (s - C(0.0, Omega)) / jh;
    C power = 1.0;
    for (int32_t i = 0; i < kSamples; ++i) {
      f[static_cast<size_t>(i)] = power;
      df[static_cast<size_t>(i)] = i == 0 ? C() : static_cast<double>(i) * power / t / jh;
      power *= t;
    }
    // t^(i - 1) without dividing by a t that may be zero.
    C lower = 1.0;
    for (int32_t i = 1; i < kSamples; ++i) {
      df[static_cast<size_t>(i)] = static_cast<double>(i) * lower / jh;
      lower *= t;
    }
    if (dc) {
      f[kSamples - 1] = 1.0 / s;
      df[kSamples - 1] = -1.0 / (s * s);
    }
  }
  // D and dD/ds at s (the arrays reused at their size).
  void At(C s, std::vector<C> &D, std::vector<C> &slope) const {
    const size_t size = static_cast<size_t>(M) * static_cast<size_t>(M);
    D.resize(size);
    slope.resize(size);
    // The weights of the samples, per kind of row, for D and for its slope.
    std::array<Basis, 2> w{}, dw{};
    for (size_t dc = 0; dc < 2; ++dc) {
      Basis f{}, df{};
      BasisAt(dc == 1, s, f, df);
      for (size_t j = 0; j < kSamples; ++j)
        for (size_t i = 0; i < kSamples; ++i) {
          w[dc][j] += f[i] * inverse[dc][i][j];
          dw[dc][j] += df[i] * inverse[dc][i][j];
        }
    }
    for (int32_t col = 1; col <= M; ++col)
      for (int32_t row = 1; row <= M; ++row) {
        const size_t k = MatAt(M, row, col), kind = row <= dcRows ? 1 : 0;
        C d, sl;
        for (size_t j = 0; j < kSamples; ++j) {
          d += w[kind][j] * samples[j][k];
          sl += dw[kind][j] * samples[j][k];
        }
        D[k] = d;
        slope[k] = sl;
      }
  }
};

// The inverse of a small complex matrix by Gauss-Jordan elimination with row pivoting.
std::array<Basis, kSamples> Inverse(std::array<Basis, kSamples> A) {
  std::array<Basis, kSamples> X{};
  for (size_t i = 0; i < kSamples; ++i)
    X[i][i] = 1.0;
  for (size_t c = 0; c < kSamples; ++c) {
    size_t p = c;
    for (size_t r = c + 1; r < kSamples; ++r)
      if (std::abs(A[r][c]) > std::abs(A[p][c]))
        p = r;
    std::swap(A[c], A[p]);
    std::swap(X[c], X[p]);
    const C d = A[c][c];
    for (size_t j = 0; j < kSamples; ++j) {
      A[c][j] /= d;
      X[c][j] /= d;
    }
    for (size_t r = 0; r < kSamples; ++r) {
      if (r == c)
        continue;
      const C m = A[r][c];
      for (size_t j = 0; j < kSamples; ++j) {
        A[r][j] -= m * A[c][j];
        X[r][j] -= m * X[c][j];
      }
    }
  }
  return X;
}

// The arrays of one check, kept from model to model: the model's samples and D, dD/ds at a point
// (order M each; fresh ones for every model would be most of the check's time).
struct Work {
  LocalModel model;
  ConversionScratch conversion;
  std::vector<C> D, slope, x, K;
};

// The model at Omega, in work.model.
void ModelAt(const Sizes &z, double f1, double Omega, PlanGuard &guard, Work &work, int32_t &status) {
  LocalModel &m = work.model;
  m.Omega = Omega;
  m.M = z.M;
  m.dcRows = z.N; // sideband 1 carries harmonic 0
  const double w0 = kTwoPiFifteenDigits * f1;
  m.h = std::min(kSlopeStep * w0, Omega / 3.0);
  std::array<double, kSamples> offsets{};
  for (int32_t i = 0; i < kSamples; ++i)
    offsets[static_cast<size_t>(i)] = Omega + (i - kSamples / 2) * m.h;
  Conversion(z, f1, offsets, guard, work.conversion, m.samples, status);
  if (status != 0)
    return;
  for (int32_t dc = 0; dc < 2; ++dc) {
    std::array<Basis, kSamples> V{};
    for (size_t i = 0; i < kSamples; ++i) {
      Basis slope{};
      m.BasisAt(dc == 1, C(0.0, offsets[i]), V[i], slope);
    }
    m.inverse[static_cast<size_t>(dc)] = Inverse(V);
  }
}

// The eigenvalues mu of A + mu B (B's sign turned for the layer's A v = mu B v), with their right
// vectors (columns of v) when asked; an infinite one as HUGE_VAL.
struct Pencil {
  std::vector<C> mu;
  std::vector<C> v;
};
Pencil Eigen(int32_t M, std::vector<C> A, std::vector<C> B, bool vectors, int32_t &status) {
  Pencil p;
  for (C &x : B)
    x = -x;
  std::vector<C> alpha(static_cast<size_t>(M)), beta(alpha.size());
  if (vectors)
    p.v.resize(A.size());
  int32_t info = 0;
  common::ZGGEV(M, A, B, alpha, beta, vectors, p.v, info);
  if (info == common::kStopStatus)
    status = info;
  if (info != 0)
    return p;
  for (size_t k = 0; k < alpha.size(); ++k)
    p.mu.push_back(beta[k] == C() ? C(HUGE_VAL, 0.0) : alpha[k] / beta[k]);
  return p;
}

// The eigenvalues mu of A + mu B within `radius` of `sigma`, by shift and invert: with K = A + sigma B
// factorised once, K^-1 B v = v / (sigma - mu), and Arnoldi's iteration on K^-1 B finds the
// eigenvalues of largest modulus, those of mu nearest sigma, first. An eigenvalue counts as found
// when its Ritz value's residual moves mu by less than `tolerance`. reach: the distance from sigma
// within which every Ritz value was found, up to the farthest found (or, the space exhausted, up to
// the first not found); complete: the reach passes the radius. Where it does not, the caller takes
// the whole pencil.
struct Near {
  std::vector<C> mu; // every eigenvalue within `reach` of sigma
  double reach = 0.0;
  bool complete = false;
};
// The Krylov space's dimension: the eigenvalues near an offset are a few of the pencil's.
constexpr int32_t kKrylov = 24;
Near NearEigen(int32_t M, std::span<const C> A, std::span<const C> B, C sigma, double radius,
               double tolerance, std::vector<C> &K, int32_t &status) {
  Near out;
  const auto n = static_cast<size_t>(M);
  K.assign(A.begin(), A.end());
  for (size_t k = 0; k < K.size(); ++k)
    K[k] += sigma * B[k];
  std::vector<int32_t> pivots(n);
  int32_t info = 0;
  common::ZGETRF(M, K, pivots, info);
  if (info == common::kStopStatus)
    status = info;
  if (info != 0)
    return out;
  const int32_t m = std::min(M, kKrylov);
  const auto ms = static_cast<size_t>(m);
  std::vector<C> V(n * (ms + 1)), H((ms + 1) * ms), w(n);
  // A start with every entry, none of them alike.
  double norm = 0.0;
  for (size_t i = 0; i < n; ++i) {
    V[i] =
        C(1.0 + 0.5 * std::sin(0.7 * static_cast<double>(i)), 0.3 * std::cos(1.3 * static_cast<double>(i)));
    norm += std::norm(V[i]);
  }
  for (size_t i = 0; i < n; ++i)
    V[i] /= std::sqrt(norm);
  int32_t used = m;
  double beyond = 0.0; // the last subdiagonal entry: the residual's scale
  for (int32_t j = 0; j < m; ++j) {
    const auto js = static_cast<size_t>(j);
    std::fill(w.begin(), w.end(), C());
    for (size_t col = 0; col < n; ++col) {
      const C x = V[js * n + col];
      for (size_t row = 0; row < n; ++row)
        w[row] += B[col * n + row] * x;
    }
    common::ZGETRS(M, 1, K, pivots, w, info);
    if (info != 0)
      return out;
    // Gram-Schmidt twice against the space so far.
    for (int pass = 0; pass < 2; ++pass)
      for (size_t i = 0; i <= js; ++i) {
        C h;
        for (size_t r = 0; r < n; ++r)
          h += std::conj(V[i * n + r]) * w[r];
        for (size_t r = 0; r < n; ++r)
          w[r] -= h * V[i * n + r];
        H[js * (ms + 1) + i] += h;
      }
    double wn = 0.0;
    for (const C x : w)
      wn += std::norm(x);
    wn = std::sqrt(wn);
    beyond = wn;
    if (!std::isfinite(wn))
      return out;
    if (wn <= 1e-13 * std::abs(H[js * (ms + 1) + js]) || wn == 0.0) {
      used = j + 1; // an invariant space: its Ritz values are eigenvalues
      beyond = 0.0;
      break;
    }
    H[js * (ms + 1) + js + 1] = wn;
    for (size_t r = 0; r < n; ++r)
      V[(js + 1) * n + r] = w[r] / wn;
  }
  const auto us = static_cast<size_t>(used);
  std::vector<C> Hm(us * us), I(us * us), alpha(us), beta(us), Y(us * us);
  for (size_t c = 0; c < us; ++c) {
    for (size_t r = 0; r < us; ++r)
      Hm[c * us + r] = H[c * (ms + 1) + r];
    I[c * us + c] = 1.0;
  }
  common::ZGGEV(used, Hm, I, alpha, beta, true, Y, info);
  if (info == common::kStopStatus)
    status = info;
  if (info != 0)
    return out;
  // The Ritz values by their distance from sigma: those before the first one not found are all the
  // pencil's eigenvalues that near.
  std::vector<std::pair<double, C>> ritz;
  std::vector<double> missed;
  for (size_t i = 0; i < us; ++i) {
    if (beta[i] == C() || alpha[i] == C())
      continue;
    const C theta = alpha[i] / beta[i], mu = sigma - 1.0 / theta;
    double yn = 0.0;
    for (size_t r = 0; r < us; ++r)
      yn += std::norm(Y[i * us + r]);
    const double residual = beyond * std::abs(Y[i * us + us - 1]) / std::sqrt(yn);
    if (residual / std::norm(theta) < tolerance)
      ritz.emplace_back(std::abs(mu - sigma), mu);
    else
      missed.push_back(std::abs(mu - sigma));
  }
  const bool exhausted = used == M || beyond == 0.0;
  const double firstMissed = missed.empty() ? HUGE_VAL : *std::min_element(missed.begin(), missed.end());
  // An exhausted space holds every eigenvalue it could; else the reach ends at the farthest found.
  out.reach = exhausted ? firstMissed : 0.0;
  for (const auto &[distance, mu] : ritz)
    if (distance < firstMissed) {
      out.mu.push_back(mu);
      if (!exhausted)
        out.reach = std::max(out.reach, distance);
    }
  out.complete = out.reach > radius;
  return out;
}

// Where the eigenvalues near an offset are sought: two discs about points on its line, the one
// about the axis (Re mu from -kReach w0 to kSplit w0), the other right of it (to kReachRight w0),
// each a little wider than its part of the cell's rectangle; the second is left out where the
// first one's space already reaches past it.
constexpr double kSplit = 0.1;
struct Disc {
  double centre, radius, from, to; // shares of w0
};
constexpr std::array<Disc, 2> kDiscs = {Disc{0.0, 0.11, -kReach, kSplit},
                                        Disc{0.3, 0.21, kSplit, kReachRight}};
// The accuracy of an eigenvalue of the scan, as a share of w0: a start the following refines.
constexpr double kScanAccuracy = 1e-5;

// The exponents near j Omega as the model's pencil gives them there: j Omega + mu; by the few
// eigenvalues near the offset, or where those do not settle (or `fullScan` asks), the whole pencil.
Pencil PencilAt(const Sizes &z, double f1, double Omega, bool fullScan, PlanGuard &guard, Work &work,
                int32_t &status) {
  ModelAt(z, f1, Omega, guard, work, status);
  if (status != 0)
    return {};
  std::vector<C> &D = work.D, &slope = work.slope;
  work.model.At(C(0.0, Omega), D, slope);
  const double w0 = kTwoPiFifteenDigits * f1;
  if (!fullScan) {
    Pencil p;
    bool complete = true;
    std::array<Near, kDiscs.size()> nears;
    for (size_t k = 0; k < kDiscs.size(); ++k) {
      const Disc &d = kDiscs[k];
      // A disc an earlier one's reach holds already takes that one's eigenvalues (most offsets
      // have few exponents near the axis, and the first factorisation reaches far).
      const auto holds = [&](size_t e) {
        return nears[e].reach >= (std::abs(kDiscs[e].centre - d.centre) + d.radius) * w0;
      };
      size_t from = 0;
      while (from < k && !holds(from))
        ++from;
      if (from < k)
        nears[k] = nears[from];
      else
        nears[k] = NearEigen(z.M, D, slope, d.centre * w0, d.radius * w0, kScanAccuracy * w0, work.K, status);
      if (status != 0)
        return {};
      const Near &near = nears[k];
      complete = complete && (from < k || near.complete);
      for (const C mu : near.mu)
        if (mu.real() >= d.from * w0 && mu.real() < d.to * w0)
          p.mu.push_back(mu);
    }
    if (complete)
      return p;
  }
  return Eigen(z.M, D, slope, false, status);
}

// An exponent brought into the strip 0 <= Im <= w0 / 2: by whole multiples of j w0, then
// conjugated where its imaginary part is negative.
C IntoStrip(C lambda, double w0) {
  const double turns = std::round(lambda.imag() / w0);
  lambda -= C(0.0, turns * w0);
  return lambda.imag() < 0.0 ? std::conj(lambda) : lambda;
}

// The orbit's time derivative in the state unknowns, sideband-major as the pencil's vectors: the
// mode of the time-shift exponent.
std::vector<C> TimeDerivative(const Sizes &z, double f1, std::span<const int32_t> states) {
  std::vector<C> u(static_cast<size_t>(z.M));
  const double w0 = kTwoPiFifteenDigits * f1;
  for (int32_t j = 1; j <= z.nsb; ++j) {
    const int32_t k = -SidebandHarmonic(j);
    if (k == 0)
      continue;
    for (int32_t p = 1; p <= z.N; ++p) {
      const C V = portState().at(states[static_cast<size_t>(p - 1)]).line(std::abs(k));
      u[static_cast<size_t>((j - 1) * z.N + p - 1)] = C(0.0, k * w0) * (k > 0 ? V : std::conj(V));
    }
  }
  return u;
}

double Alignment(std::span<const C> a, std::span<const C> b) {
  C dot;
  double na = 0.0, nb = 0.0;
  for (size_t k = 0; k < a.size() && k < b.size(); ++k) {
    dot += std::conj(a[k]) * b[k];
    na += std::norm(a[k]);
    nb += std::norm(b[k]);
  }
  return na > 0.0 && nb > 0.0 ? std::abs(dot) / std::sqrt(na * nb) : 0.0;
}

// The root s of the model near the s given, with its null vector v: Newton's step on
// D(s) v = 0, v normalised on u = v of the step before: x = D(s)^-1 D'(s) v, s -= (u^H v) / (u^H x).
// The start vector is D(s)^-1 of an even one: near a root, that is the null vector already (one
// factorisation of D(s) serves it and the first step). Ends when a step is below `tolerance` or
// after kNewtonSteps; false where a solve failed or s left the finite numbers.
bool RootNear(int32_t M, Work &work, double tolerance, C &s, std::vector<C> &v, int32_t &status) {
  const LocalModel &m = work.model;
  std::vector<C> &D = work.D, &slope = work.slope, &x = work.x;
  v.assign(static_cast<size_t>(M), C(1.0, 0.0));
  std::vector<int32_t> pivots(static_cast<size_t>(M));
  for (int32_t step = 0; step <= kNewtonSteps; ++step) {
    int32_t info = 0;
    // The first step leaves s where it was: the second solves with the same factors of D(s).
    if (step != 1) {
      m.At(s, D, slope);
      common::ZGETRF(M, D, pivots, info);
    }
    x.assign(static_cast<size_t>(M), C());
    if (step == 0)
      x = v;
    else
      for (int32_t col = 1; col <= M; ++col)
        for (int32_t row = 1; row <= M; ++row)
          x[static_cast<size_t>(row - 1)] += slope[MatAt(M, row, col)] * v[static_cast<size_t>(col - 1)];
    if (info == 0)
      common::ZGETRS(M, 1, D, pivots, x, info);
    if (info == common::kStopStatus)
      status = info;
    if (info != 0)
      return false;
    C uv, ux;
    double norm = 0.0;
    for (size_t k = 0; k < x.size(); ++k) {
      uv += std::conj(v[k]) * v[k];
      ux += std::conj(v[k]) * x[k];
      norm += std::norm(x[k]);
    }
    if (!(norm > 0.0) || !std::isfinite(norm))
      return false;
    const C stepBy = step == 0 ? C() : uv / ux;
    norm = std::sqrt(norm);
    for (size_t k = 0; k < x.size(); ++k)
      v[k] = x[k] / norm;
    s -= stepBy;
    if (!std::isfinite(s.real()) || !std::isfinite(s.imag()))
      return false;
    if (step > 0 && std::abs(stepBy) < tolerance)
      break;
  }
  return true;
}

// A start of the scan is an eigenvalue of the pencil at the offset where it was seen, up to 0.75 of
// a cell from its own; there the pencil is exact to the square of that distance. Seen again from
// its own offset, a start that is an exponent is among that pencil's eigenvalues within this share
// of w0 (half a cell) of where it was seen; one that is not had come of the distance (the time
// shift's root seen from the next cell has been one), and following it would take many moves to
// nothing.
constexpr double kSeenAgain = 0.02;
// A start seen this many cell widths or more from its offset is seen again (nearer ones are exact
// enough: the pencil's error goes with the square of the distance).
constexpr double kSeenFrom = 0.25;

// The start seen again from the model at Omega: the nearest eigenvalue of its pencil within
// kSeenAgain w0, as an exponent. false where the pencil has none that near (the eigenvalues about
// the start all settled); the start as it was where they did not settle.
bool SeenAgain(int32_t M, double Omega, double w0, Work &work, C &start, int32_t &status) {
  std::vector<C> &D = work.D, &slope = work.slope;
  work.model.At(C(0.0, Omega), D, slope);
  const C sigma = start - C(0.0, Omega);
  const Near near = NearEigen(M, D, slope, sigma, kSeenAgain * w0, kScanAccuracy * w0, work.K, status);
  const auto distance = [&](C mu) { return std::abs(mu - sigma); };
  const auto nearest =
      std::min_element(near.mu.begin(), near.mu.end(), [&](C a, C b) { return distance(a) < distance(b); });
  if (nearest != near.mu.end() && distance(*nearest) <= kSeenAgain * w0) {
    start = C(0.0, Omega) + *nearest;
    return true;
  }
  return !near.complete;
}

// One exponent followed to the offset of its imaginary part, with its mode there.
struct Followed {
  C lambda;
  std::vector<C> mode;
  bool settled = false;
  std::vector<C> neighbours; // the pencil's other exponents near it at its last offset
};
Followed Follow(const Sizes &z, double f1, C lambda, bool fullScan, bool seeAgain, PlanGuard &guard,
                Work &work, int32_t &status) {
  const double w0 = kTwoPiFifteenDigits * f1;
  Followed f{lambda, {}, false, {}};
  for (int32_t move = 0; move < kMoves && status == 0; ++move) {
    const double Omega = std::clamp(f.lambda.imag(), kLeastOffset * w0, 0.5 * w0);
    ModelAt(z, f1, Omega, guard, work, status);
    if (status != 0)
      return f;
    // Newton on the model's root, D(s) v = 0: inverse iteration, each step one solve with D(s)
    // (the pencil's full eigenproblem costs many times more).
    C s = f.lambda;
    if (move == 0 && seeAgain && !SeenAgain(z.M, Omega, w0, work, s, status))
      return f;
    if (status != 0)
      return f;
    if (!RootNear(z.M, work, kSettled * w0, s, f.mode, status))
      return f;
    const C next = IntoStrip(s, w0);
    const bool settled = move > 0 && std::abs(next - f.lambda) < kSettled * w0;
    f.lambda = next;
    // The model was made where the exponent lies: one more move would make it at the same place.
    if (settled || std::abs(std::clamp(next.imag(), kLeastOffset * w0, 0.5 * w0) - Omega) < kSettled * w0) {
      // The pencil's other exponents near the root, which the caller follows too.
      std::vector<C> &D = work.D, &slope = work.slope;
      work.model.At(s, D, slope);
      // Those within kNeighbours w0 of the root, the root's own beside them: a shift beside the
      // root keeps K regular.
      Pencil p;
      const Near near = fullScan ? Near{}
                                 : NearEigen(z.M, D, slope, 0.25 * kNeighbours * w0, 1.5 * kNeighbours * w0,
                                             kScanAccuracy * w0, work.K, status);
      if (status != 0)
        return f;
      p.mu = near.mu;
      if (!near.complete)
        p = Eigen(z.M, D, slope, false, status);
      if (status != 0 || p.mu.empty())
        return f;
      size_t own = 0;
      for (size_t k = 1; k < p.mu.size(); ++k)
        if (std::abs(p.mu[k]) < std::abs(p.mu[own]))
          own = k;
      for (size_t k = 0; k < p.mu.size(); ++k)
        if (k != own && std::abs(p.mu[k]) < kNeighbours * w0)
          f.neighbours.push_back(IntoStrip(s + p.mu[k], w0));
      f.settled = true;
      break;
    }
  }
  return f;
}

// The sideband that carries most of a mode: its harmonic k (sideband j carries -m(j)).
int32_t MainHarmonic(const Sizes &z, std::span<const C> mode) {
  int32_t best = 1;
  double most = -1.0;
  for (int32_t j = 1; j <= z.nsb; ++j) {
    double e = 0.0;
    for (int32_t p = 1; p <= z.N; ++p) {
      const size_t at = static_cast<size_t>((j - 1) * z.N + p - 1);
      e += at < mode.size() ? std::norm(mode[at]) : 0.0;
    }
    if (e > most) {
      most = e;
      best = j;
    }
  }
  return -SidebandHarmonic(best);
}

} // namespace

std::vector<OscStability> &oscStabilityRecord() {
  static std::vector<OscStability> record;
  return record;
}

void CheckOscStability(OscStability &r, int32_t &status, bool fullScan) {
  status = 0;
  r = OscStability{};
  const HbDims &dims = hbDims();
  Sizes z;
  z.N = dims.devicePorts;
  z.H = hbSpectrum().lines;
  z.nsb = 2 * z.H + 1;
  z.M = z.N * z.nsb;
  z.n = dims.devicePorts + dims.externalPorts;
  z.states = std::min(dims.states, kMaxNlPorts);
  const double f1 = hbState().toneFreq[0];
  r.f1 = f1;
  r.H = z.H;
  r.states = z.states;
  if (hbCtl().tones != 1 || z.H < 1 || z.N < 1 || !(f1 > 0.0) || !Checkable(z))
    return;
  const double w0 = kTwoPiFifteenDigits * f1, cell = 0.5 * w0 / kCells;
  PlanGuard guard;
  const FineSampling fine(status);
  if (status != 0)
    return;
  Work work;

  // The exponents of each cell, near the axis.
  // The strip's two edges, where real exponents and those of a period doubling lie, beside the
  // cells' centres.
  std::vector<double> offsets{kLeastOffset * w0, 0.5 * w0};
  for (int32_t i = 0; i < kCells; ++i)
    offsets.push_back((i + 0.5) * cell);
  std::vector<C> found;
  // Per start: whether it lies so far from the offset it was seen at that it is seen again from its
  // own before it is followed (the plain reference follows every start as it stands).
  std::vector<bool> far;
  for (const double Omega : offsets) {
    const Pencil p = PencilAt(z, f1, Omega, fullScan, guard, work, status);
    if (status != 0)
      return;
    for (const C mu : p.mu)
      if (std::isfinite(mu.real()) && mu.real() > -kReach * w0 && mu.real() < kReachRight * w0 &&
          std::abs(mu.imag()) <= kCellReach * cell) {
        found.push_back(IntoStrip(C(0.0, Omega) + mu, w0));
        far.push_back(!fullScan && std::abs(mu.imag()) > kSeenFrom * cell);
      }
  }
  // Each followed to its own offset; one found twice is kept once.
  std::vector<Followed> exponents;
  std::vector<C> started;
  for (size_t next = 0; next < found.size(); ++next) {
    const C lambda = found[next];
    // One found again from a neighbouring cell, or already reached from another start, is not
    // followed twice.
    const auto near = [&](C x) { return std::abs(x - lambda) < kSameStart * w0; };
    if (std::any_of(started.begin(), started.end(), near) ||
        std::any_of(exponents.begin(), exponents.end(), [&](const Followed &e) { return near(e.lambda); }))
      continue;
    started.push_back(lambda);
    Followed f = Follow(z, f1, lambda, fullScan, next < far.size() && far[next], guard, work, status);
    if (status != 0)
      return;
    if (!f.settled || f.mode.empty() || f.lambda.real() < -kReach * w0)
      continue;
    found.insert(found.end(), f.neighbours.begin(), f.neighbours.end());
    const bool known = std::any_of(exponents.begin(), exponents.end(), [&](const Followed &e) {
      return std::abs(e.lambda - f.lambda) < kSameExponent * w0;
    });
    if (!known)
      exponents.push_back(std::move(f));
  }
  // The time shift's: the one near zero whose mode is the orbit's time derivative.
  const std::vector<int32_t> states = PortStates(z);
  const std::vector<C> u = TimeDerivative(z, f1, states);
  size_t shift = exponents.size();
  double aligned = kShiftAlignment;
  for (size_t k = 0; k < exponents.size(); ++k) {
    const double a = Alignment(exponents[k].mode, u);
    if (std::abs(exponents[k].lambda) < kShiftReach * w0 && a > aligned) {
      aligned = a;
      shift = k;
    }
  }
  if (shift == exponents.size())
    return; // the orbit's own exponent was not found: the check cannot tell
  r.checked = true;
  r.shiftResidue = std::abs(exponents[shift].lambda) / w0;
  exponents.erase(exponents.begin() + static_cast<std::ptrdiff_t>(shift));
  std::sort(exponents.begin(), exponents.end(),
            [](const Followed &a, const Followed &b) { return a.lambda.real() > b.lambda.real(); });
  const double T = 1.0 / f1;
  for (const Followed &e : exponents) {
    FloquetExponent x;
    x.lambda = e.lambda;
    x.multiplier = std::exp(e.lambda.real() * T);
    x.harmonic = MainHarmonic(z, e.mode);
    x.frequency = std::abs(x.harmonic * f1 + e.lambda.imag() / kTwoPiFifteenDigits);
    r.exponents.push_back(x);
  }
  const double growing = std::max(kGrowingShare * w0, kResolution * r.shiftResidue * w0);
  r.stable = r.exponents.empty() || r.exponents.front().lambda.real() <= growing;
  if (exponents.empty())
    return;
  // The rightmost exponent's mode per state and harmonic.
  r.mode.assign(static_cast<size_t>(z.nsb) * static_cast<size_t>(z.states), C());
  for (int32_t j = 1; j <= z.nsb; ++j) {
    const int32_t k = -SidebandHarmonic(j);
    for (int32_t p = 1; p <= z.N; ++p) {
      const int32_t s = states[static_cast<size_t>(p - 1)];
      r.mode[static_cast<size_t>((k + z.H) * z.states + s - 1)] =
          exponents.front().mode[static_cast<size_t>((j - 1) * z.N + p - 1)];
    }
  }
}

} // namespace qjeng
