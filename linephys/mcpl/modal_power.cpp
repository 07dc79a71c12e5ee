// Modal analysis of the coupled-line solver: the basis coefficients of each mode as the null
// vector of its Galerkin matrix, the net strip currents, the modal power with the conductor and
// dielectric loss powers from the spectral fields of every layer, and the impedance of every
// line in every mode by power orthogonality.
#include <array>
#include <cmath>

#include "common/msgkeys.h"
#include "linephys/mcpl/mcpl_kernels.h"
#include "linephys/model_error.h"

namespace linephys::mcpl {

namespace {

constexpr double kEta0Squared = 142122.3;
constexpr double kCoshLimit = 35.0;

struct ModalWork {
  std::array<double, kFullLd * kFullLd> A{};
  std::array<int, kMaxCoefficients> indx{};
  std::array<double, kMaxCoefficients> x{};
  std::array<double, kReducedLd * kReducedLd> B{};
  std::array<double, kReducedLd> z{};
};
ModalWork &modalWork() {
  static ModalWork w;
  return w;
}

} // namespace

bool Pwrs(double beta, const std::array<double, 2> &Rs, const std::array<double, 4> &tand,
          std::span<const double> Cz, std::span<const double> Cx, const BasisTables &tables, ModePower &out) {
  const SolverCommon &sc = solverCommon();
  out = ModePower{};
  const double wm = sc.omegaMu0;
  if (wm == 0.0) {
    reportModelError("Pwrs", common::msgkey::kMcplFieldFreq);
    return false;
  }
  const auto &er = sc.er;
  const auto &h = sc.h;
  const double beta2 = beta * beta;
  std::array<double, 4> SP{}, SW{};
  double SL1 = 0.0, SL2 = 0.0;
  const int K = sc.K, Nz = sc.Nz, Nx = sc.Nx;
  for (int n = 0; n < tables.M; ++n) {
    if (er[3] == 0.0 || er[0] == 0.0) {
      reportModelError("Pwrs", common::msgkey::kMcplFieldEr);
      return false;
    }
    double Sz = 0.0, Sx = 0.0;
    for (int j = 0; j < K; ++j) {
      for (int k = 0; k < Nz; ++k)
        Sz += Cz[static_cast<std::size_t>(j * Nz + k)] * tables.t2(j, k, n);
      for (int k = 0; k < Nx; ++k)
        Sx += Cx[static_cast<std::size_t>(j * Nx + k)] * tables.t1(j, k, n);
    }
    // A term without transforms carries no field; its layer values may not exist.
    if (termVanishes(tables, n))
      continue;
    LayerValues lv;
    LayerTerms(beta2, n, lv);
    const double alpha = lv.alpha, S = lv.S;
    std::array<double, 4> T2s{}, g2{}, C{1, 1, 1, 1}, Ip{}, Im{}, Ge{};
    for (std::size_t i = 0; i < 4; ++i) {
      const bool present = (i == 1 || i == 2) || (i == 0 && sc.layer1()) || (i == 3 && sc.layer4());
      if (!present)
        continue;
      const double g = lv.gamma[i];
      T2s[i] = lv.propagating[i] ? -lv.T[i] * lv.T[i] : lv.T[i] * lv.T[i];
      g2[i] = lv.propagating[i] ? -g * g : g * g;
      const double gh = g * h[i];
      C[i] = lv.propagating[i] ? std::cos(gh)
                               : (std::abs(gh) <= kCoshLimit ? std::cosh(gh) : std::exp(kCoshLimit) / 2);
      Ip[i] = lv.R[i] + h[i] / (C[i] * C[i]);
      Im[i] = lv.R[i] - h[i] / (C[i] * C[i]);
      Ge[i] = lv.G[i] / er[i];
    }
    const auto &G = lv.G;
    const auto &R = lv.R;
    double P1 = 0, Q1 = 0;
    if (sc.problem == 1) {
      P1 = Sz * beta + Sx * alpha;
      Q1 = Sz * alpha - Sx * beta;
    } else {
      P1 = Sx * beta + Sz * alpha;
      Q1 = Sx * alpha - Sz * beta;
    }
    const double Ebelow = Ge[0] + Ge[1], Eabove = Ge[2] + Ge[3];
    const double Rbelow = R[0] + R[1], Rabove = R[2] + R[3];
    double Al = 0, Au = 0, Bl = 0, Bu = 0;
    if (sc.problem == 1) {
      const double f1 = sc.layer1() ? 1.0 + G[0] * R[1] * er[1] / er[0] : 1.0;
      const double f4 = sc.layer4() ? 1.0 + G[3] * R[2] * er[2] / er[3] : 1.0;
      const double Dtm = f1 * Eabove + f4 * Ebelow;
      const double Dte = (1.0 + G[1] * R[0]) * Rabove + (1.0 + G[2] * R[3]) * Rbelow;
      if (Dtm == 0.0 || Dte == 0.0) {
        reportModelError("Pwrs", common::msgkey::kMcplNoPower);
        return false;
      }
      Al = -Eabove * P1 / Dtm;
      Au = Ebelow * P1 / Dtm;
      const double t = Q1 * wm / Dte;
      Bl = -Rabove * t;
      Bu = Rbelow * t;
    } else {
      // A zero sum would give infinite amplitudes.
      if (Ebelow == 0.0 || Eabove == 0.0) {
        reportModelError("Pwrs", common::msgkey::kMcplNoPower);
        return false;
      }
      Al = -(sc.omegaEps0 / Ebelow) * P1;
      Au = (sc.omegaEps0 / Eabove) * P1;
      Bl = Q1 / Rbelow;
      Bu = -Q1 / Rabove;
    }
    const double Ul = sc.layer1() ? G[0] * Al * er[1] / er[0] : 0.0;
    const double Uu = sc.layer4() ? -G[3] * Au * er[2] / er[3] : 0.0;
    const double Vl = Bl * R[0];
    const double Vu = -Bu * R[3];
    std::array<double, 4> p{}, w{};
    // Outer layers, beyond the inner layer next to them.
    struct Outer {
      std::size_t i, a;
      double A, B;
      bool present;
    };
    for (const Outer &o : {Outer{0, 1, Al, Bl, sc.layer1()}, Outer{3, 2, Au, Bu, sc.layer4()}}) {
      if (!o.present)
        continue;
      const std::size_t i = o.i;
      const double Ca2 = C[o.a] * C[o.a];
      const double X0 = o.A * o.A * kEta0Squared / er[i];
      const double X2 = o.B * o.B * Im[i] / g2[i];
      const double X3 = X0 * Ip[i];
      p[i] = ((X3 + X2) * 0.5 * beta / wm + alpha * o.A * o.B * R[i] / sc.k02er[i]) / S / Ca2;
      if (tand[i] > 0.0)
        w[i] = (X2 + (X3 * S + X0 * g2[i] * Im[i]) / sc.k02er[i]) * 0.5 / S / Ca2;
    }
    struct Inner {
      std::size_t i;
      double sigma, A, B, U, V;
    };
    for (const Inner &in : {Inner{1, 1.0, Al, Bl, Ul, Vl}, Inner{2, -1.0, Au, Bu, Uu, Vu}}) {
      const std::size_t i = in.i;
      const double R2 = R[i] * R[i];
      const double Q6 = (in.B * in.B * Im[i] / g2[i] + in.V * in.V * Ip[i]) * 0.5;
      const double Q3 = Q6 + in.sigma * in.B * in.V * R2;
      const double Q4 = in.sigma * in.A * in.U * R2;
      const double Q0 = (in.U * in.U * Im[i] / g2[i] + in.A * in.A * Ip[i]) * 0.5 + Q4;
      const double Q2 =
          alpha *
          ((in.U * in.V + in.A * in.B) * R[i] + (in.U * in.B / g2[i] + in.A * in.V) * in.sigma * T2s[i]) /
          sc.k02er[i];
      p[i] = ((Q0 * kEta0Squared / er[i] + Q3) * beta / wm + Q2) / S;
      if (tand[i] > 0.0) {
        const double Sg = S / g2[i];
        w[i] = (kEta0Squared *
                    ((Sg * Im[i] + Ip[i]) * 0.5 * in.U * in.U +
                     (Sg * Ip[i] + Im[i]) * 0.5 * g2[i] * in.A * in.A + (S + g2[i]) * Q4) /
                    (sc.k02er[i] * er[i]) +
                Q6 + in.B * in.V * R2) /
               S;
      }
    }
    double L1 = 0.0, L2 = 0.0;
    if (Rs[0] > 0.0) {
      if (sc.problem == 1) {
        L1 = Sz * Sz + Sx * Sx;
      } else {
        const double e1 = Ul * R[1] + Uu * R[2] + Al - Au;
        const double e2 = Vl * G[1] + Vu * G[2] + Bl - Bu;
        L1 = (e1 * e1 + e2 * e2 / (wm * wm)) / S;
      }
    }
    if (Rs[1] > 0.0) {
      const double c12 = C[0] * C[1], c34 = C[2] * C[3];
      const double bl = Bl / wm, bu = Bu / wm;
      L2 = ((bl * bl + Al * Al) / (c12 * c12) + (bu * bu + Au * Au) / (c34 * c34)) / S;
    }
    const double weight = sc.symmetry == 1 && n == 0 ? 0.5 : 1.0;
    for (std::size_t i = 0; i < 4; ++i) {
      SP[i] += weight * p[i];
      SW[i] += weight * w[i];
    }
    SL1 += weight * L1;
    SL2 += weight * L2;
  }
  const double a = sc.a;
  out.P = 2.0 * (SP[0] + SP[1] + SP[2] + SP[3]) / a;
  out.Pd = sc.omegaEps0 *
           (er[0] * tand[0] * SW[0] + er[1] * tand[1] * SW[1] + er[2] * tand[2] * SW[2] +
            er[3] * tand[3] * SW[3]) /
           a;
  out.Pc = Rs[0] * SL1 / a + Rs[1] * SL2 / a;
  return true;
}

void ZImpd(std::span<const double> beta, const std::array<double, 2> &Rs, const std::array<double, 4> &tand,
           const BasisTables &tables) {
  const SolverCommon &sc = solverCommon();
  ModalResults &mr = modalResults();
  ModalWork &mw = modalWork();
  const int K = sc.K, NK = sc.NK, Nz = sc.Nz, Nx = sc.Nx;
  auto I = [&](int m, int j) -> double & { return mr.I[static_cast<std::size_t>(j * kMcplLd + m)]; };
  for (int m = 0; m < K; ++m) {
    const auto um = static_cast<std::size_t>(m);
    {
      FlagWatch watch;
      Eigmat(beta[um], sc.N, kFullLd, tables, mw.A);
      if (watch.raised())
        return;
    }
    mw.x[0] = 1.0;
    if (NK > 1) {
      // Rows and columns 2..NK of the matrix, in place, against minus its first column.
      std::span<double> sub(mw.A.data() + kFullLd + 1, mw.A.size() - kFullLd - 1);
      std::span<double> rhs(mw.x.data() + 1, static_cast<std::size_t>(NK - 1));
      for (int i = 1; i < NK; ++i)
        mw.x[static_cast<std::size_t>(i)] = -mw.A[static_cast<std::size_t>(i)];
      double d = 1.0;
      int flag = 0;
      LuFactor(sub, NK - 1, kFullLd, mw.indx, d, flag);
      if (flag != 0) {
        reportModelError("ZImpd", common::msgkey::kMcplNoPower);
        return;
      }
      LuSolve(sub, NK - 1, kFullLd, mw.indx, rhs);
    }
    std::array<double, kMaxZRows> Cz{};
    std::array<double, kMaxXRows> Cx{};
    for (int j = 0; j < K; ++j) {
      for (int k = 0; k < Nz; ++k)
        Cz[static_cast<std::size_t>(j * Nz + k)] = mw.x[static_cast<std::size_t>(j * Nz + k)];
      for (int k = 0; k < Nx; ++k)
        Cx[static_cast<std::size_t>(j * Nx + k)] = mw.x[static_cast<std::size_t>(K * Nz + j * Nx + k)];
    }
    I(m, 0) = 1.0;
    for (int j = 1; j < K; ++j)
      I(m, j) = mw.x[static_cast<std::size_t>(j * Nz)];
    ModePower pw;
    {
      FlagWatch watch;
      Pwrs(beta[um], Rs, tand, Cz, Cx, tables, pw);
      if (watch.raised())
        return;
    }
    mr.P[um] = pw.P;
    mr.Pc[um] = pw.Pc;
    mr.Pd[um] = pw.Pd;
    if (pw.P == 0.0) {
      reportModelError("ZImpd", common::msgkey::kMcplNoPower);
      return;
    }
    mr.alphaC[um] = pw.Pc / pw.P;
    mr.alphaD[um] = pw.Pd / pw.P;
  }
  auto Z = [&](int m, int j) -> double & { return mr.Z[static_cast<std::size_t>(j * kMcplLd + m)]; };
  if (K == 1) {
    const double i11 = I(0, 0), P = mr.P[0];
    if (sc.problem == 1 && i11 > 0.0) {
      Z(0, 0) = P / (i11 * i11);
    } else if (sc.problem == 2 && P > 0.0) {
      Z(0, 0) = i11 * i11 / P;
    } else {
      reportModelError("ZImpd", common::msgkey::kMcplNoPower);
    }
    return;
  }
  for (int i = 0; i < K; ++i) {
    for (int r = 0; r < K; ++r) {
      for (int c = 0; c < K; ++c)
        mw.B[static_cast<std::size_t>(c * kReducedLd + r)] = I(i, c) * I(r, c);
      mw.z[static_cast<std::size_t>(r)] = r == i ? mr.P[static_cast<std::size_t>(i)] : 0.0;
    }
    double d = 1.0;
    int flag = 0;
    LuFactor(mw.B, K, kReducedLd, mw.indx, d, flag);
    if (flag != 0) {
      reportModelError("ZImpd", common::msgkey::kMcplNoPower);
      return;
    }
    LuSolve(mw.B, K, kReducedLd, mw.indx, mw.z);
    for (int c = 0; c < K; ++c) {
      const double zc = mw.z[static_cast<std::size_t>(c)];
      if (sc.problem == 1) {
        Z(i, c) = zc;
      } else if (zc > 0.0) {
        Z(i, c) = 1.0 / zc;
      } else {
        reportModelError("ZImpd", common::msgkey::kMcplNoPower);
        return;
      }
    }
  }
}

} // namespace linephys::mcpl
