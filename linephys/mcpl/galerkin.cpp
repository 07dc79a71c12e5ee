// The physics of the coupled-line solver: Fourier transforms of the edge-singular basis
// functions, the spectral Green's function of the layered box at one spectral term, the
// Galerkin matrix at a trial propagation constant with the asymptotic remainder of its high
// terms, and the two determinant functions whose zeros are the modes.
#include <array>
#include <cmath>
#include <span>

#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "linephys/mcpl/mcpl_kernels.h"
#include "linephys/model_error.h"
#include "linephys/single_constant.h"

namespace linephys::mcpl {

namespace {

// Beyond this argument tanh differs from 1 by less than 1e-17, which a double cannot resolve.
constexpr double kTanhLimit = 20.0;
constexpr double kTinyGamma = 1e-20;
constexpr double kTinyDenominator = 1e-30;

// Green's-function values of the exact terms and the work matrix of the determinants.
struct GalerkinWork {
  // Indexed by spectral term in Eigmat, so the number of exact terms has to stay within
  // kMaxExactTerms.
  std::array<double, kMaxExactTerms> Gzz{}, Gxz{}, Gxx{};
  std::array<double, kFullLd * kFullLd> A{}, even{};
  std::array<int, kMaxCoefficients> indx{};
};
// One buffer for the whole process: each trial overwrites the last one's values, so determinant
// evaluations must not overlap.
GalerkinWork &work() {
  static GalerkinWork w;
  return w;
}

// The weight of term n (zero-based) in the Galerkin sums.
double termWeight(int n) { return solverCommon().symmetry == 1 && n == 0 ? 0.5 : 1.0; }

// Compares all four entries exactly, those of absent outer layers included.
bool homogeneous(const SolverCommon &sc) {
  return sc.er[3] == sc.er[0] && sc.er[1] == sc.er[0] && sc.er[2] == sc.er[0];
}

} // namespace

// Symmetry 1 gives 0, 1, 2 times piA, the other case 0.5, 1.5, 2.5 times piA; only the first has a
// term with alpha = 0, which termWeight halves.
double spectralAlpha(int n) {
  const SolverCommon &sc = solverCommon();
  return sc.symmetry == 1 ? n * sc.piA : (n + 0.5) * sc.piA;
}

// Fills T2 with Bessel orders 0 to N / 2 and T1 with orders from 1 up, divided by the term index.
// N = 4 gives nb = 3: T2 holds orders 0, 1, 2 and T1 holds 1 and 2 at positions 0 and 1. Other
// values of symmetry or problem leave the tables untouched.
void BasisSpectra(BasisTables &tables) {
  const SolverCommon &sc = solverCommon();
  const int nb = sc.N / 2 + 1;
  const bool useSin = (sc.symmetry == 1 && sc.problem == 1) || (sc.symmetry == 2 && sc.problem == 2);
  const bool useCos = (sc.symmetry == 1 && sc.problem == 2) || (sc.symmetry == 2 && sc.problem == 1);
  if (!useSin && !useCos)
    return;
  std::array<double, kMaxCoefficients + 2> J{};
  for (int n = 0; n < tables.M; ++n) {
    const double alpha = spectralAlpha(n);
    for (int j = 0; j < sc.K; ++j) {
      const auto uj = static_cast<std::size_t>(j);
      const double u = alpha * sc.w[uj] * 0.5;
      // The phase belongs to the centre of interval j, while u carries its half-width.
      const double phi = alpha * (sc.x[uj] + 0.5 * sc.w[uj]);
      BesJSeq(nb, u, J);
      for (int k = 0; k < nb; ++k) {
        // Each order turns the phase by a quarter period, so with the sine, order 1 becomes
        // -cos(phi).
        const double arg = phi - k * common::kHalfPiSixteenDigits;
        const double trig = useSin ? std::sin(arg) : std::cos(arg);
        tables.T2[tables.idx(j, k, n, tables.orders2)] = trig * J[static_cast<std::size_t>(k)];
      }
      for (int k = 1; k < nb; ++k) {
        // Term 0 is set to zero, as the division by n has no value there.
        tables.T1[tables.idx(j, k - 1, n, tables.orders1)] =
            n == 0 ? 0.0 : tables.T2[tables.idx(j, k, n, tables.orders2)] / n;
      }
    }
  }
}

// Per layer, G stands for gamma tanh(gamma h) and R for tanh(gamma h) / gamma, both kept real. For
// q < 0 gamma is imaginary and tanh turns into tan, which flips the sign of G but not of R: g = 2,
// h = 0.5 give T = 1.557, G = -3.115, R = 0.779. Absent outer layers stay zero.
void LayerTerms(double beta2, int n, LayerValues &out) {
  const SolverCommon &sc = solverCommon();
  out = LayerValues{};
  out.alpha = spectralAlpha(n);
  out.alpha2 = out.alpha * out.alpha;
  out.S = out.alpha2 + beta2;
  for (std::size_t i = 0; i < 4; ++i) {
    const bool present = (i == 1 || i == 2) || (i == 0 && sc.layer1()) || (i == 3 && sc.layer4());
    if (!present)
      continue;
    const double q = out.S - sc.k02er[i];
    const double g = std::sqrt(std::abs(q));
    out.gamma[i] = g;
    if (q < 0.0) {
      out.propagating[i] = true;
      out.T[i] = std::tan(g * sc.h[i]);
      out.G[i] = -g * out.T[i];
    } else {
      out.T[i] = g * sc.h[i] > kTanhLimit ? 1.0 : std::tanh(g * sc.h[i]);
      out.G[i] = g * out.T[i];
    }
    // As g goes to 0, T / g tends to h, so the limit replaces a 0 / 0.
    out.R[i] = g > kTinyGamma ? out.T[i] / g : sc.h[i];
  }
}

// Combines the layers below and above the conductor plane into A and B, then into Ze and Zh.
// Problem 2 uses the negative reciprocals of problem 1's pair. An outer layer that is absent drops
// out, leaving er / G and 1 / R of the inner one.
void Zeh(double beta2, int n, int N, GreenTerm &out) {
  const SolverCommon &sc = solverCommon();
  LayerValues lv;
  LayerTerms(beta2, n, lv);
  const auto &er = sc.er;
  const auto &G = lv.G;
  const auto &R = lv.R;
  double Dbelow = sc.layer1() ? er[1] * G[0] + er[0] * G[1] : G[1];
  double Dabove = sc.layer4() ? er[2] * G[3] + er[3] * G[2] : G[2];
  // In problem 2 A multiplies Ze directly, so a vanishing denominator is held off zero with its
  // sign kept; in problem 1 a growing A only drives Ze to 0.
  if (sc.problem == 2) {
    if (std::abs(Dbelow) < kTinyDenominator)
      Dbelow = Dbelow < 0.0 ? -kTinyDenominator : kTinyDenominator;
    if (std::abs(Dabove) < kTinyDenominator)
      Dabove = Dabove < 0.0 ? -kTinyDenominator : kTinyDenominator;
  }
  const double Abelow = sc.layer1() ? er[1] * (er[0] + er[1] * G[0] * R[1]) / Dbelow : er[1] / Dbelow;
  const double Aabove = sc.layer4() ? er[2] * (er[3] + er[2] * G[3] * R[2]) / Dabove : er[2] / Dabove;
  const double A = Abelow + Aabove;
  const double Bbelow = sc.layer1() ? (1.0 + R[0] * G[1]) / (R[0] + R[1]) : 1.0 / R[1];
  const double Babove = sc.layer4() ? (1.0 + R[3] * G[2]) / (R[2] + R[3]) : 1.0 / R[2];
  const double B = Bbelow + Babove;
  out.alpha = lv.alpha;
  out.alpha2 = lv.alpha2;
  if (sc.problem == 1) {
    out.Ze = -1.0 / (sc.omegaEps0 * A);
    out.Zh = sc.omegaMu0 / B;
  } else {
    out.Ze = sc.omegaEps0 * A;
    out.Zh = -B / sc.omegaMu0;
  }
  const double S = lv.S;
  const double s = sc.sqrtFG;
  const double fG = sc.fG;
  const double K = sc.K;
  if (sc.problem == 1) {
    if (fG == 0.0) {
      reportModelError("Zeh", common::msgkey::kMcplZeroFreq);
      return;
    }
    // F supplies the 1 / S of the Green's function times a factor free of n and beta. That factor
    // scales the whole matrix alike, so it changes the size of the determinant but not its zeros.
    // N = 1, K = 2, fG = 0.5 give 400 / S.
    if (N == 1) {
      out.F = fG <= 1.0 ? (100.0 * K / S) / fG : 1.0 / (s * S);
    } else if (N <= 3) {
      out.F = fG <= 0.001 ? (0.35 / S) / (K * s) : fG <= 1.0 ? (4.0 / S) / (K * s) : (sp(0.85) / s) / S;
    } else {
      out.F = fG <= 0.001 ? (0.5 / S) / (K * s) : fG <= 1.0 ? (6.0 / S) / (K * s) : (2.0 / s) / S;
    }
  } else {
    out.F = (N == 2 || N == 3) ? (2.0 / S) / (K * s) : 1.0 / (S * s);
  }
}

bool termVanishes(const BasisTables &tables, int n) {
  for (int k = 0; k < tables.orders2; ++k)
    for (int j = 0; j < tables.K; ++j)
      if (tables.t2(j, k, n) != 0.0)
        return false;
  if (tables.T1.empty())
    return true;
  for (int k = 0; k < tables.orders1; ++k)
    for (int j = 0; j < tables.K; ++j)
      if (tables.t1(j, k, n) != 0.0)
        return false;
  return true;
}

// Fills both triangles of the symmetric matrix, column-major with leading dimension ld: first the
// z functions, strip by strip, then the x functions. With nt below tables.M it adds the sums of
// ZXRME, which must have run for the same tables and solver data. Returns false after an error.
bool Eigmat(double beta, int N, int ld, const BasisTables &tables, std::span<double> A) {
  const SolverCommon &sc = solverCommon();
  GalerkinWork &gw = work();
  // Truncation splits N between the two kinds: N = 3 gives Nz = 2 and Nx = 1, N = 4 gives 2 and 2,
  // N = 1 gives 1 and 0.
  const int Nz = static_cast<int>((N + 1) * 0.5f);
  const int Nx = static_cast<int>(N * 0.5f);
  if (Nz == 0 || (N > 1 && Nx == 0)) {
    reportModelError("Eigmat", common::msgkey::kMcplGalerkinBasis);
    return false;
  }
  const double beta2 = beta * beta;
  const int nt = std::min(sc.nt, tables.M);
  for (int n = 0; n < nt; ++n) {
    const auto un = static_cast<std::size_t>(n);
    // Cleared before the skip below, as the buffer still holds the previous trial's values.
    gw.Gzz[un] = gw.Gxz[un] = gw.Gxx[un] = 0.0;
    // A term whose transforms all vanish adds nothing; its Green's function may not exist
    // (the alpha = 0 term at the root of a homogeneous stack).
    if (termVanishes(tables, n))
      continue;
    FlagWatch watch;
    GreenTerm g;
    // Takes sc.N rather than N, so that a reduced matrix gets the same scale F as the stored
    // remainder.
    Zeh(beta2, n, sc.N, g);
    if (watch.raised())
      return false;
    if (sc.problem == 1) {
      // Ze and Zh trade places between the two problems; ZXRME splits the same expressions into
      // powers of beta and has to change with them.
      gw.Gzz[un] = (g.Zh * g.alpha2 + g.Ze * beta2) * g.F;
      if (N > 1)
        gw.Gxx[un] = (g.Zh * beta2 + g.Ze * g.alpha2) * g.F;
    } else {
      gw.Gzz[un] = (g.Zh * beta2 + g.Ze * g.alpha2) * g.F;
      if (N > 1)
        gw.Gxx[un] = (g.Zh * g.alpha2 + g.Ze * beta2) * g.F;
    }
    if (N > 1)
      gw.Gxz[un] = (g.Ze - g.Zh) * g.alpha * beta * g.F;
  }
  const int K = sc.K;
  const int nzRows = K * Nz;
  auto at = [&](int i, int j) -> double & { return A[static_cast<std::size_t>(j * ld + i)]; };
  // Positions of a coefficient in the full order, where the remainder is kept.
  auto fullZ = [&](int p) { return (p / Nz) * sc.Nz + p % Nz; };
  const RemainderMatrices &rm = remainderMatrices();
  const bool remainder = nt < tables.M;
  for (int p = 0; p < nzRows; ++p) {
    const int j = p / Nz, k = p % Nz;
    // Only pp <= p is computed, matching the triangle ZXRME fills; the mirrored write supplies the
    // rest.
    for (int pp = 0; pp <= p; ++pp) {
      const int jj = pp / Nz, kk = pp % Nz;
      double sum = 0.0;
      for (int n = 0; n < nt; ++n)
        sum +=
            termWeight(n) * tables.t2(j, k, n) * gw.Gzz[static_cast<std::size_t>(n)] * tables.t2(jj, kk, n);
      if (remainder) {
        const auto r = static_cast<std::size_t>(fullZ(pp) * kMaxZRows + fullZ(p));
        sum += beta2 * rm.zz2[r] + rm.zz0[r];
      }
      at(p, pp) = sum;
      at(pp, p) = sum;
    }
  }
  if (N > 1) {
    const int nxRows = K * Nx;
    for (int p = 0; p < nzRows; ++p) {
      const int j = p / Nz, k = p % Nz;
      for (int q = 0; q < nxRows; ++q) {
        const int jj = q / Nx, kk = q % Nx;
        double sum = 0.0;
        for (int n = 0; n < nt; ++n)
          sum +=
              termWeight(n) * tables.t2(j, k, n) * gw.Gxz[static_cast<std::size_t>(n)] * tables.t1(jj, kk, n);
        // Uses p without fullZ, which is right while N above 1 means the full order, as DetFull
        // passes it.
        if (remainder)
          sum += beta * rm.zx1[static_cast<std::size_t>(q * kMaxZRows + p)];
        at(p, nzRows + q) = sum;
        at(nzRows + q, p) = sum;
      }
    }
    for (int q = 0; q < nxRows; ++q) {
      const int j = q / Nx, k = q % Nx;
      for (int qq = 0; qq <= q; ++qq) {
        const int jj = qq / Nx, kk = qq % Nx;
        double sum = 0.0;
        for (int n = 0; n < nt; ++n)
          sum +=
              termWeight(n) * tables.t1(j, k, n) * gw.Gxx[static_cast<std::size_t>(n)] * tables.t1(jj, kk, n);
        if (remainder) {
          const auto r = static_cast<std::size_t>(qq * kMaxXRows + q);
          sum += beta2 * rm.xx2[r] + rm.xx0[r];
        }
        at(nzRows + q, nzRows + qq) = sum;
        at(nzRows + qq, nzRows + q) = sum;
      }
    }
  }
  return true;
}

// Sums the terms from nt up once, with Ze, Zh and F frozen at the reference permittivity, as
// coefficients of beta^2, beta and 1. Eigmat then adds them at any trial beta without repeating
// the high terms. termWeight is left out because it differs from 1 only at term 0, which belongs
// to the exact sum while nt is at least 1.
void ZXRME(double epsRef, const BasisTables &tables) {
  const SolverCommon &sc = solverCommon();
  RemainderMatrices &rm = remainderMatrices();
  rm = RemainderMatrices{};
  if (sc.Nz == 0 || (sc.N > 1 && sc.Nx == 0)) {
    reportModelError("ZXRME", common::msgkey::kMcplRemainderBasis);
    return;
  }
  const double beta2 = sc.k02 * epsRef;
  const int K = sc.K, Nz = sc.Nz, Nx = sc.Nx;
  const int nzRows = K * Nz, nxRows = K * Nx;
  for (int n = sc.nt; n < tables.M; ++n) {
    FlagWatch watch;
    GreenTerm g;
    Zeh(beta2, n, sc.N, g);
    if (watch.raised())
      return;
    double czz2 = 0, czz0 = 0, cxx2 = 0, cxx0 = 0;
    if (sc.problem == 1) {
      czz2 = g.Ze * g.F;
      czz0 = g.alpha2 * g.Zh * g.F;
      cxx2 = g.Zh * g.F;
      cxx0 = g.alpha2 * g.Ze * g.F;
    } else {
      czz2 = g.Zh * g.F;
      czz0 = g.alpha2 * g.Ze * g.F;
      cxx2 = g.Ze * g.F;
      cxx0 = g.alpha2 * g.Zh * g.F;
    }
    const double cxz1 = (g.Ze - g.Zh) * g.F * g.alpha;
    for (int p = 0; p < nzRows; ++p) {
      const double tp = tables.t2(p / Nz, p % Nz, n);
      for (int pp = 0; pp <= p; ++pp) {
        const double prod = tp * tables.t2(pp / Nz, pp % Nz, n);
        const auto r = static_cast<std::size_t>(pp * kMaxZRows + p);
        rm.zz2[r] += prod * czz2;
        rm.zz0[r] += prod * czz0;
      }
      if (sc.N > 1) {
        for (int q = 0; q < nxRows; ++q)
          rm.zx1[static_cast<std::size_t>(q * kMaxZRows + p)] += tp * tables.t1(q / Nx, q % Nx, n) * cxz1;
      }
    }
    if (sc.N > 1) {
      for (int q = 0; q < nxRows; ++q) {
        const double tq = tables.t1(q / Nx, q % Nx, n);
        for (int qq = 0; qq <= q; ++qq) {
          const double prod = tq * tables.t1(qq / Nx, qq % Nx, n);
          const auto r = static_cast<std::size_t>(qq * kMaxXRows + q);
          rm.xx2[r] += prod * cxx2;
          rm.xx0[r] += prod * cxx0;
        }
      }
    }
  }
}

namespace {

// The rows and columns of a centred slot's even family, copied into `even` (leading dimension
// ld): the functions of the first kind of even order and those of the second kind of odd order
// (each the derivative-like partner of the first kind's order above it). Returns their count.
int evenFamily(std::span<const double> A, int ld, std::span<double> even) {
  // With sc.Nz = 3 and sc.Nx = 2 the rows are 0, 2 and 3 + 1 = 4, so 3 of 5 remain. Only the first
  // slot's indices are listed.
  const SolverCommon &sc = solverCommon();
  std::array<int, kMaxCoefficients> rows{};
  int n = 0;
  for (int k = 0; k < sc.Nz; k += 2)
    rows[static_cast<std::size_t>(n++)] = k;
  for (int k = 1; k < sc.Nx; k += 2)
    rows[static_cast<std::size_t>(n++)] = sc.Nz + k;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      even[static_cast<std::size_t>(j * ld + i)] = A[static_cast<std::size_t>(
          rows[static_cast<std::size_t>(j)] * ld + rows[static_cast<std::size_t>(i)])];
  return n;
}

// Takes t as a trial effective permittivity, beta^2 / k0^2, which must not be negative.
double determinant(double t, int N, int ld, const BasisTables &tables) {
  const SolverCommon &sc = solverCommon();
  const double beta = std::sqrt(sc.k02 * t);
  // A uniform filling has its mode at t = er, so a simple difference with its zero and sign change
  // there replaces the matrix.
  if (homogeneous(sc))
    return beta - std::sqrt(sc.k02 * sc.er[0]);
  GalerkinWork &gw = work();
  // A failed assembly also returns 0, the value at a mode; the raised model error tells the two
  // apart.
  if (!Eigmat(beta, N, ld, tables, gw.A))
    return 0.0;
  std::span<double> A(gw.A);
  int n = N == 1 ? sc.K : sc.NK;
  if (sc.evenSlot && N > 1) {
    n = evenFamily(gw.A, ld, gw.even);
    A = gw.even;
  }
  double d = 1.0;
  int flag = 0;
  LuFactor(A, n, ld, gw.indx, d, flag);
  // Singular factors are incomplete: the matrix is singular, its determinant 0.
  if (flag != 0)
    return 0.0;
  for (int i = 0; i < n; ++i)
    d *= A[static_cast<std::size_t>(i * ld + i)];
  return d;
}

} // namespace

// Keeps one z function per strip and no x functions, so the matrix is only K by K.
double DetReduced(double t, const BasisTables &tables) { return determinant(t, 1, kReducedLd, tables); }

double DetFull(double t, const BasisTables &tables) {
  return determinant(t, solverCommon().N, kFullLd, tables);
}

} // namespace linephys::mcpl
