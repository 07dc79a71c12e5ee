// The physical FET: element values from closed-form channel formulas, the internal bias by a damped
// Newton solve of the terminal equations, and the model's own parasitic network.
#include "engine/elements/fet_physical.h"
#include "common/msgkeys.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <vector>

#include "common/current_element.h"
#include "common/linalg/newton.h"
#include "common/msg/error_report.h"
#include "common/numeric/constants.h"
#include "engine/elements/elm_lib.h"
#include "engine/elements/elm_models.h"
#include "engine/elements/fet_model.h"
#include "engine/network/element_matrix.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

constexpr double kQ = 1.6021917e-19;
constexpr double kEps0 = 8.8541853e-12;
constexpr double kMu0 = 1.256637e-6;
// Compared with exact equality, so a bias word must hold precisely this value to count as not
// given.
constexpr double kNotSet = 987651.0;
constexpr int32_t kMaxIterations = 100;
constexpr double kStepLimit = 5.0;
constexpr double kTolerance = 1e-4;
constexpr double kFetTemp = 298.0;

bool failed() { return common::errorWords().ErrFlag != 0; }

double eps(const FetChannel &c) { return c.er * kEps0; }

// Channel resistance per length and the contact resistance.
double channelR(const FetChannel &c) { return 1.0 / (kQ * c.n * c.u0 * c.w * c.zg * c.m); }
double contactR(const FetChannel &c) { return c.rhoc / (c.zg * c.m); }
// Without vias the divisor would be 0, so nvia below 1 returns no resistance. The divisor grows
// with nvia, as for vias in parallel.
double viaR(const FetChannel &c) {
  return c.nvia >= 1 ? c.rho * c.h / (common::kPi * c.nvia * (c.vd + c.vdb) / 2.0) : 0.0;
}

// Depletion depth and extension of the depleted region at (vgsi, vdsi), d clipped at wClip.
void depletion(const FetChannel &c, double vgsi, double vdsi, double wClip, double &v, double &d,
               double &le) {
  // The floor keeps the square roots real and the divisor in le above 0 once vgsi reaches vb0. For
  // er 12.9, n 3.5e23, vb0 0.7, vgsi 0 and vdsi 1, v is 0.7, d about 53 nm and le about 130 nm.
  v = std::max(c.vb0 - vgsi, 1e-6);
  d = std::min(std::sqrt(2.0 * eps(c) * v / (kQ * c.n)), wClip);
  le = std::max(std::sqrt(2.0 * eps(c) / (v * kQ * c.n)) * (v + vdsi), 0.0);
}

// The bias equations: voltage form (Vg, Vd targets) or current form (It, Vd).
struct BiasForm {
  // FetPhyBias fills this by position as {current, vg, vd, it}, so the member order matters. vg is
  // read only in voltage form and it only in current form; vd serves both.
  bool current = false;
  double vg = 0.0, vd = 0.0, it = 0.0;
};

double channelCurrent(const FetChannel &c, double vgsi, double vdsi, double &rs, double &rd) {
  double v = 0, d = 0, le = 0;
  // Clipping just below w keeps w - d above 0, so the solver sees a small positive current even
  // past pinch-off.
  depletion(c, vgsi, vdsi, c.w - 1e-14, v, d, le);
  const double rch = channelR(c), rc = contactR(c);
  rs = c.lsg * rch + rc + viaR(c);
  // The drain side is shortened by the gate and by the depleted extension: with lsd 2.5, lsg 1, lg
  // 0.5 and le 0.13 um, 0.87 um of channel remains. Through le this is the only place vdsi enters;
  // the current itself depends on vgsi alone.
  rd = (c.lsd - c.lsg - c.lg - le) * rch + rc;
  return (c.w - d) * kQ * c.n * c.vsat * c.zg * c.m;
}

// Residuals of the bias equations at x; the current of the channel.
double FetPhyRes(const FetChannel &c, const BiasForm &form, const double *x, double *f) {
  double rs = 0, rd = 0;
  const double i = channelCurrent(c, x[0], x[1], rs, rd);
  // x[0] is vgsi and x[1] is vdsi. The factor 100 weights amperes against the volts of f[1]: a
  // current 1 mA off target gives a residual of 0.1.
  f[0] = form.current ? 100.0 * (i - form.it) : rs * i + x[0] - form.vg;
  f[1] = (rs + rd) * i + x[1] - form.vd;
  return i;
}

// One bias solve from x; false on failure or after the iteration limit.
bool solveBias(const FetChannel &c, const BiasForm &form, std::array<double, 2> &x, double &current) {
  std::array<double, 2> f{};
  std::array<double, 5> a{};
  std::array<double, 5> work{};
  std::array<int32_t, 3> ipiv{};
  const std::array<double, 2> tol{kTolerance, kTolerance}, bound{kStepLimit, kStepLimit};
  common::NewtonState st;
  int32_t counter = 0, request = common::kNewtonStart, info = 0;
  // Reverse communication: the solver returns with a request instead of calling the residual
  // itself. Everything captured here carries its state between calls and must outlive the whole
  // loop.
  auto call = [&] {
    common::RevComNewton(x, f, a, 2, 2, 1.0, tol, bound, counter, request, info, ipiv, work, st.reals,
                         st.flags);
  };
  call();
  while (info == 0 && request != common::kNewtonDone) {
    if (counter > kMaxIterations)
      return false;
    current = FetPhyRes(c, form, x.data(), f.data());
    if (request == common::kNewtonJacobian) {
      // The Jacobian by central differences of the residual (column-major).
      for (int j = 0; j < 2; ++j) {
        std::array<double, 2> xp = x, xm = x, fp{}, fm{};
        // The step scales with x but has a floor, so the start at 0 still gets 1e-6 and x = 3 gets
        // 3e-6.
        const double h = 1e-6 * std::max(1.0, std::abs(x[static_cast<size_t>(j)]));
        xp[static_cast<size_t>(j)] += h;
        xm[static_cast<size_t>(j)] -= h;
        FetPhyRes(c, form, xp.data(), fp.data());
        FetPhyRes(c, form, xm.data(), fm.data());
        for (int i = 0; i < 2; ++i)
          a[static_cast<size_t>(i + 2 * j)] =
              (fp[static_cast<size_t>(i)] - fm[static_cast<size_t>(i)]) / (2.0 * h);
      }
    }
    call();
  }
  if (info != 0 || !std::isfinite(x[0]) || !std::isfinite(x[1]))
    return false;
  // The last residual may belong to an earlier iterate, so the current is evaluated again at the
  // accepted x.
  current = FetPhyRes(c, form, x.data(), f.data());
  return true;
}

// Series impedance at terminal k when it is not zero.
void series(int32_t k, double r, double x) {
  if (r != 0.0 || x != 0.0)
    ReduY_N(3, k, r, x, kFetTemp, 1);
}

// Shunt capacitances gate-source, gate-drain, drain-source; skipped when all are 0.
void shunts(double w, double cgs, double cgd, double cds) {
  if (cgs == 0.0 && cgd == 0.0 && cds == 0.0)
    return;
  // Only Y changes: ideal capacitances add no thermal noise, so C stays as it is. The four entries
  // of each branch cancel along rows and columns, which preserves the zero sums.
  Mat23 &y = elementMatrix().Y;
  auto add = [&](int32_t a, int32_t b, double c) {
    const Cplx v(0.0, w * c);
    y(a, a) += v;
    y(b, b) += v;
    y(a, b) -= v;
    y(b, a) -= v;
  };
  add(1, 3, cgs);
  add(1, 2, cgd);
  add(2, 3, cds);
}

void refuse(int32_t key, std::string_view name) { reportElementError("FET", key, name); }

} // namespace

FetPhyValues FetPhyElm(const FetChannel &c, double vgsi, double vdsi) {
  FetPhyValues r;
  double v = 0, d = 0, le = 0;
  depletion(c, vgsi, vdsi, c.w + 1e-14, v, d, le);
  const double e = eps(c);
  r.current = (c.w - d) * c.vsat * c.m * kQ * c.n * c.zg;
  r.cgs = (le / (2.0 * c.lg) + 1.0 - 2.0 * d / (c.lg + 2.0 * le)) * e * c.zg * c.m * c.lg / d;
  r.cgd = 2.0 * e * c.zg * c.m / (1.0 + 2.0 * le / c.lg);
  // The floor bounds ri when the channel is nearly closed and the current approaches 0.
  r.ri = c.vsat * c.lg / std::max(c.u0 * r.current, 1e-6);
  r.gm = std::sqrt(e * kQ * c.n / (2.0 * (c.esat * c.lg + v))) * c.vsat * c.zg * c.m;
  // The difference can be negative at low drain voltage. For lg 0.5 um, d 53.4 nm and le 130 nm it
  // is 64.8 - 70.3 nm, so tau becomes 0.
  r.tau = std::max((le / 2.0 - 2.0 * d / (2.0 * le / c.lg + 1.0)) / c.vsat, 0.0);
  r.gds = r.current / (4.0 * vdsi);
  r.rg = std::abs(c.t) < 1e-20 ? 0.0 : c.rho * c.zg / (3.0 * c.t * c.lg);
  const double rch = channelR(c), rc = contactR(c);
  r.rd = (c.lsd - c.lsg - c.lg - le) * rch + rc;
  r.rs = c.lsg * rch + rc;
  // An inductance, unlike c.lg, which is a length; FetPhysical puts it in series with the gate
  // resistance.
  r.lg = d * kMu0 * c.zg / (c.m * c.m * c.lg);
  if (c.nvia >= 1) {
    // Half the mean of vd and vdb, relative to h. With 60 and 40 um, h 100 um and two vias, x is
    // 0.25 and ls about 8.5 pH.
    const double rad = (c.vd + c.vdb) / 4.0, x = rad / c.h;
    r.ls = (kMu0 * c.h / (2.0 * common::kPi * c.nvia)) *
           (std::asinh(1.0 / x) + 1.5 * (1.0 + x / 4.0) * (x - std::sqrt(x * x + 1.0)));
    r.rs += viaR(c);
  }
  // The vgsi at which the unclipped depletion depth equals w. The default channel gives 0.7 -
  // 2.455 = -1.755 V.
  r.pinchOff = c.vb0 - kQ * c.n * c.w * c.w / (2.0 * e);
  return r;
}

// Two solves in sequence: the first finds the current at zero gate voltage, the second starts from
// that solution. With both external voltages given it solves for them; otherwise it aims at xids
// times the first current, so xids 0.5 means half of it. The channel is written only after both
// succeed.
bool FetPhyBias(FetChannel &c) {
  const bool mode1 = c.vgs != kNotSet && c.vds != kNotSet;
  std::array<double, 2> x{0.0, 0.0};
  double idss = 0.0, current = 0.0;
  if (!solveBias(c, {false, 0.0, c.vds, 0.0}, x, idss))
    return false;
  if (mode1) {
    if (!solveBias(c, {false, c.vgs, c.vds, 0.0}, x, current))
      return false;
    c.xids = current / std::max(idss, 1e-6);
    c.vgsi = static_cast<float>(x[0]);
    c.vdsi = static_cast<float>(x[1]);
    return true;
  }
  if (!solveBias(c, {true, 0.0, c.vds, c.xids * idss}, x, current))
    return false;
  c.vgsi = x[0];
  c.vdsi = x[1];
  return true;
}

void FetPhysical() {
  // Positions here count from 0 while par counts from 1.
  auto at = [](int32_t pos) { return par(pos + 1); };
  FetChannel c;
  c.lg = at(0);
  c.zg = at(1);
  c.w = at(2);
  c.n = at(3);
  c.u0 = at(4);
  c.lsg = at(6);
  c.lsd = at(7);
  c.vb0 = at(8);
  c.esat = at(9);
  c.vsat = at(10);
  c.vgsi = at(11);
  c.vdsi = at(12);
  c.vgs = at(13);
  c.vds = at(14);
  c.xids = at(15);
  c.rhoc = at(16);
  c.rho = at(17);
  c.t = at(18);
  c.h = at(19);
  c.er = at(20);
  c.m = at(21);
  c.nvia = static_cast<int32_t>(std::lround(at(22)));
  c.vd = at(23);
  c.vdb = at(24);
  const struct {
    double value;
    std::string_view name;
  } positive[] = {{c.lg, "LG"},   {c.zg, "ZG"},   {c.w, "W"},       {c.n, "N"},       {c.u0, "U0"},
                  {c.lsg, "LSG"}, {c.lsd, "LSD"}, {c.esat, "ESAT"}, {c.vsat, "VSAT"}, {c.xids, "XIDS"}};
  // Written as a negated comparison so that NaN is refused too. These checks come before the bias
  // solve, which divides by several of these values.
  for (const auto &p : positive)
    if (!(p.value > 0.0))
      return refuse(mk::kFetPositive, p.name);
  if (c.nvia < 0)
    return refuse(mk::kFetVia, "NVIA");
  if (c.nvia >= 1 && !(c.vd > 0.0))
    return refuse(mk::kFetVia, "VD");
  if (c.nvia >= 1 && !(c.vdb > 0.0))
    return refuse(mk::kFetVia, "VDB");
  // Selects the parasitic set. With 1, the extra capacitances go straight into the intrinsic
  // values and no shunt stages follow; otherwise cdsl is the intrinsic drain-source value and the
  // shunts are added in three stages.
  const bool set1 = std::lround(at(25)) == 1;
  const double cgsg = at(26), cog = at(27), cgdg = at(28), cgps = at(29), cgbp = at(30), cgsa = at(31),
               cdsl = at(32), cdbp = at(33), cgdp = at(34), cgda = at(35), cdps = at(36);
  // One missing voltage is enough to solve for both, overwriting the one that was given. With both
  // given, xids keeps its input value.
  if (c.vgsi == kNotSet || c.vdsi == kNotSet) {
    if (!FetPhyBias(c))
      return reportElementError("FET", mk::kFetBias);
  }
  // gds = I/(4 vdsi) has no value at a zero drain voltage.
  if (c.vdsi == 0.0)
    return refuse(mk::kFetPositive, "VDSI");
  const FetPhyValues v = FetPhyElm(c, c.vgsi, c.vdsi);
  double cgs = v.cgs + (set1 ? cgsg : 0.0), cgd = v.cgd + (set1 ? cgdg : 0.0), cds = set1 ? cog : cdsl;
  // FetIntY takes these by non-const reference, hence the named locals. An fT of 1e17 makes the gm
  // roll-off negligible: at 5 GHz, f/fT is 5e-8. p uses xids, so the bias solve must come first;
  // lg 0.5 um and xids 0.5 give 1.25.
  double gm = v.gm, fT = 1e17, tau = v.tau, ggs = 0, ri = v.ri, gdg = 0, cdc = 0, gdc = 0, gds = v.gds, r = 0,
         p = 2.5 * c.xids * (c.lg * 2e6), cr = 1.0, ci = 0.0, t = kFetTemp, fc = 1e7, fcp = 1.0, rg = v.rg,
         rs = v.rs;
  Cplx a, b;
  const double w = common::currentElement().ElmOmega;
  FetIntY(w, gm, fT, tau, cgs, ggs, ri, cgd, gdg, cdc, gdc, cds, gds, r, p, cr, ci, t, fc, fcp, rg, rs, 1, a,
          b);
  // From here the network is wrapped from the inside out, each step acting on the matrix built so
  // far, so the order is part of the model. The resistances come from v, not from the locals
  // handed to FetIntY.
  series(2, v.rd, 0.0);
  series(3, v.rs, 0.0);
  if (!set1)
    shunts(w, cgsa, cgda, cdps);
  series(1, v.rg, w * v.lg);
  if (!set1)
    shunts(w, cgps, 0.0, 0.0);
  // A pure reactance, since the via resistance is already within v.rs.
  series(3, 0.0, w * v.ls);
  if (!set1)
    shunts(w, cgbp, cgdp, cdbp);
  // Failures in the steps above show only in the error flag; the matrix is then not labelled as
  // finished.
  if (failed())
    return;
  ElementMatrix &em = elementMatrix();
  em.nTerm = 3;
  em.kind = 0;
}

} // namespace qjeng
