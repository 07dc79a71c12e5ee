// The linear FET: equivalent-circuit variants with given or fitted noise coefficients, the
// temperature coefficients and the parasitic network shared with the bipolar transistor.
#include "engine/elements/fet_model.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/elements/elm_lib.h"
#include "engine/elements/elm_models.h"
#include "engine/elements/fet_physical.h"
#include "engine/network/element_matrix.h"
#include "engine/network/kernels.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

constexpr double kNotSet = 987651.0;
constexpr double kLightSpeed = 299792512.0;
constexpr int32_t kTcCount = 19;

bool failed() { return common::errorWords().ErrFlag != 0; }

// The temperature word: the ambient when negative or not set.
double junctionTemp(double t) { return t < 0.0 || t == kNotSet ? ambientTemp() : t; }

// Zero row and column sums for terminal 3 of a 2 x 2 block.
void completeThird(Mat23 &m) {
  for (int32_t i = 1; i <= 2; ++i) {
    m(i, 3) = -(m(i, 1) + m(i, 2));
    m(3, i) = -(m(1, i) + m(2, i));
  }
  m(3, 3) = -(m(3, 1) + m(3, 2));
}

// The terminal noise of a two-port (terminal 3 common) from its chain-form correlation.
void chainToTerminals(Cplx y11, Cplx y21, double cvv, Cplx cvi, double cii) {
  Mat23 &c = elementMatrix().C;
  c(1, 1) = std::norm(y11) * cvv - 2.0 * (y11 * cvi).real() + cii;
  c(2, 2) = std::norm(y21) * cvv;
  c(1, 2) = (cvv * y11 - std::conj(cvi)) * std::conj(y21);
  c(2, 1) = std::conj(c(1, 2));
  completeThird(c);
}

// A shunt admittance between terminals a and b.
void shunt(int32_t a, int32_t b, Cplx y) {
  Mat23 &m = elementMatrix().Y;
  m(a, a) += y;
  m(b, b) += y;
  m(a, b) -= y;
  m(b, a) -= y;
}

// The FET work block: every value of one evaluation, cleared per call.
struct FetWork {
  double gm = 0, fT = 0, tau = 0, cgs = 0, cgd = 0, cdc = 0, ggs = 0, ri = 0, gds = 0, rg = 0, rd = 0, rs = 0,
         cds = 0, cge = 0, cde = 0, lg = 0, ld = 0, ls = 0, cgsb = 0, cdsb = 0, lgb = 0, ldb = 0, lsb = 0,
         zgt = 0, zdt = 0, zst = 0, lgt = 0, ldt = 0, lst = 0, cgsp = 0, cdsp = 0, cgdp = 0;
  double p = 0, r = 0, cr = 0, ci = 0, tj = 0, fc = 0, fcp = 0, tds = 0, gdg = 0, cgde = 0;
  double fmin = 0, rn = 0, fn = 0, zo = 0;
  Cplx gamma;
  int32_t tcIndex = 0;
};

// Positions 0-31 common to the equivalent-circuit variants.
void readCommon(FetWork &w) {
  double *const dst[] = {&w.gm,  &w.fT,  &w.tau,  &w.cgs,  &w.cgd, &w.cdc,  &w.ggs,  &w.ri,
                         &w.gds, &w.rg,  &w.rd,   &w.rs,   &w.cds, &w.cge,  &w.cde,  &w.lg,
                         &w.ld,  &w.ls,  &w.cgsb, &w.cdsb, &w.lgb, &w.ldb,  &w.lsb,  &w.zgt,
                         &w.zdt, &w.zst, &w.lgt,  &w.ldt,  &w.lst, &w.cgsp, &w.cdsp, &w.cgdp};
  for (int32_t k = 0; k < 32; ++k)
    *dst[k] = par(k + 1);
}

// Reads variants 1, 6-9 (given coefficients) or 2, 10-13 (measured noise); false when refused.
bool readFet(FetWork &w, bool measured) {
  readCommon(w);
  auto at = [](int32_t pos) { return par(pos + 1); };
  if (!measured) {
    w.p = at(32);
    w.tj = at(33);
    w.fc = at(34);
    w.r = at(35);
    w.cr = at(36);
    w.ci = at(37);
    w.tds = at(38);
    w.fcp = at(39);
    w.tcIndex = static_cast<int32_t>(std::lround(at(40)));
    w.gdg = at(41);
    w.cgde = at(42);
    return true;
  }
  w.tj = at(32);
  w.fc = at(33);
  w.fmin = std::pow(10.0, std::min(at(34), 370.0) / 10.0);
  const double mgo = at(35), pgo = at(36) * common::kPi / 180.0;
  if (mgo < 0.0 || mgo > 1.0)
    return reportElementError("FET", mk::kFetGammaOpt), false;
  w.gamma = mgo * Cplx(std::cos(pgo), std::sin(pgo));
  const double rn = at(37);
  w.fn = at(38);
  w.zo = at(39);
  if (w.fmin < 0.0 || rn < 0.0)
    return reportElementError("FET", mk::kFetNoiseNegative), false;
  if (w.fn <= 0.0 && rn * w.fmin > 0.0)
    return reportElementError("FET", mk::kFetNoiseFreq), false;
  if (w.zo <= 0.0)
    return reportElementError("FET", mk::kFetNoiseRef), false;
  w.tds = std::max(at(40), 0.0);
  w.fcp = at(41);
  w.tcIndex = static_cast<int32_t>(std::lround(at(42)));
  w.gdg = at(43);
  w.cgde = at(44);
  w.rn = rn * w.zo;
  return true;
}

void applyTc(FetWork &w) {
  std::array<double, kTcCount> tc{};
  GetTC(w.tcIndex, kTcCount, tc);
  if (failed())
    return;
  const double t = w.tj;
  // Values 2-10 linear, 11-19 quadratic: gm, gds, rs, ri, rd, rg, cgs, cgd, cds.
  double *const target[] = {&w.gm, &w.gds, &w.rs, &w.ri, &w.rd, &w.rg, &w.cgs, &w.cgd, &w.cds};
  for (size_t i = 0; i < 9; ++i)
    *target[i] = TcPoly300(*target[i], tc[1 + i], tc[10 + i], t);
}

bool flickerOk(double fcp) { return fcp >= 0.25 && fcp <= 3.0; }

// Output-conductance delay at omega: gds cos m, Cds less sin m gds/(omega + 1).
void outputDelay(double omega, double tds, double &gds, double &cds) {
  const double m = omega * tds;
  gds *= std::cos(m);
  cds -= std::sin(m) * gds / (omega + 1.0);
}

// Solves the 4 x 4 real system a x = b by partial pivoting; false when singular.
bool solve4(std::array<std::array<double, 5>, 4> a, std::array<double, 4> &x) {
  for (int c = 0; c < 4; ++c) {
    int piv = c;
    for (int r = c + 1; r < 4; ++r)
      if (std::abs(a[r][c]) > std::abs(a[piv][c]))
        piv = r;
    if (std::abs(a[piv][c]) < 1e-300)
      return false;
    std::swap(a[c], a[piv]);
    for (int r = c + 1; r < 4; ++r) {
      const double f = a[r][c] / a[c][c];
      for (int k = c; k < 5; ++k)
        a[r][k] -= f * a[c][k];
    }
  }
  for (int c = 3; c >= 0; --c) {
    double s = a[c][4];
    for (int k = c + 1; k < 4; ++k)
      s -= a[c][k] * x[k];
    x[c] = s / a[c][c];
  }
  return std::all_of(x.begin(), x.end(), [](double v) { return std::isfinite(v); });
}

// The noise coefficients P, R and C from the measured data at fn; kFetNoiseFit (flag, no report)
// when the de-embedded two-port has no transfer.
void FetNoiFit(FetWork &w) {
  const double gdsSaved = w.gds, cdsSaved = w.cds;
  const double wn = common::kTwoPiEightDigits * w.fn;
  outputDelay(wn, w.tds, w.gds, w.cds);
  double gdc = 0.0, t = w.tj;
  Cplx y1, a;
  FetIntY(wn, w.gm, w.fT, w.tau, w.cgs, w.ggs, w.ri, w.cgd, w.gdg, w.cdc, gdc, w.cds, w.gds, w.r, w.p, w.cr,
          w.ci, t, w.fc, w.fcp, w.rg, w.rs, 0, y1, a);
  const std::array<double, 3> rr{w.rg, w.rd, w.rs}, ll{w.lg, w.ld, w.ls};
  FetPar(rr, ll, wn, w.cge, w.cde, 0.0, t, 0);
  ElementMatrix &em = elementMatrix();
  // The measured noise of that two-port at T.
  const Cplx y11 = em.Y(1, 1), y21 = em.Y(2, 1);
  const Cplx ys = (1.0 - w.gamma) / ((1.0 + w.gamma) * w.zo);
  Mat23 &c = em.C;
  c(1, 1) = t * (w.rn * std::norm(y11 + ys) - (w.fmin - 1.0) * y11.real());
  c(1, 2) = (t / 2.0) * std::conj(y21) * (2.0 * w.rn * (y11 + ys) + 1.0 - w.fmin);
  c(2, 1) = std::conj(c(1, 2));
  c(2, 2) = t * w.rn * std::norm(y21);
  completeThird(c);
  // De-embedding in reverse order, the resistors' noise going with them.
  for (int32_t k = 1; k <= 3; ++k)
    if (wn * ll[static_cast<size_t>(k - 1)] != 0.0)
      ReduY_N(3, k, 0.0, -wn * ll[static_cast<size_t>(k - 1)], t, 1);
  shunt(1, 3, Cplx(0.0, -wn * w.cge));
  shunt(2, 3, Cplx(0.0, -wn * w.cde));
  for (int32_t k = 1; k <= 3; ++k)
    if (rr[static_cast<size_t>(k - 1)] != 0.0)
      ReduY_N(3, k, -rr[static_cast<size_t>(k - 1)], 0.0, t, 1);
  const double gm = w.gm;
  w.gds = gdsSaved;
  w.cds = cdsSaved;
  if (failed())
    return;
  const Cplx d11 = em.Y(1, 1), d21 = em.Y(2, 1);
  if (std::abs(d21) == 0.0) {
    common::errorWords().code = mk::kFetNoiseFit;
    common::SetErrFlag(1);
    return;
  }
  // Chain-form correlation of the intrinsic device, scaled by |Y21'|^2.
  const double cvv = c(2, 2).real() / std::norm(d21);
  const Cplx cvi = std::conj(cvv * d11 - c(1, 2) / std::conj(d21));
  const double cii = c(1, 1).real() - std::norm(d11) * cvv + 2.0 * (d11 * cvi).real();
  // The intrinsic relations of FetIntY, linear in Sg, Sd, Re c, Im c.
  const Cplx ygd(w.gdg, wn * w.cgd);
  const Cplx y21p = a - ygd, wv = ygd * (a + (y1 - ygd));
  const double s = std::norm(y21p);
  const Cplx ay1 = a * std::conj(y1), wc = std::conj(wv), y1w = std::conj(y1) * wv;
  const Cplx vi = cvi * s;
  std::array<std::array<double, 5>, 4> m{{
      {std::norm(a), 1.0, 2.0 * a.real(), 2.0 * a.imag(), cvv * s},
      {(a * wc).real(), std::conj(y1).real(), (ay1 + wc).real(), (Cplx(0, -1) * ay1 + Cplx(0, 1) * wc).real(),
       vi.real()},
      {(a * wc).imag(), std::conj(y1).imag(), (ay1 + wc).imag(), (Cplx(0, -1) * ay1 + Cplx(0, 1) * wc).imag(),
       vi.imag()},
      {std::norm(wv), std::norm(y1), 2.0 * y1w.real(), 2.0 * y1w.imag(), cii * s},
  }};
  std::array<double, 4> x{};
  if (!solve4(m, x) || x[0] <= 0.0 || gm == 0.0) {
    common::errorWords().code = mk::kFetNoiseFit;
    common::SetErrFlag(1);
    return;
  }
  double sg = x[0], sd = x[1];
  const Cplx cc(x[2], x[3]);
  if (w.fcp > 0.0) {
    const double xf = 2.0 * gm * cc.real() + (w.rg + w.rs + sg) * gm * gm + sd;
    sd -= xf * std::pow(w.fc, w.fcp) / (std::pow(w.fn, w.fcp) + std::pow(w.fc, w.fcp));
  }
  w.r = gm * sg / t;
  w.p = sd / (gm * t);
  const Cplx corr = -cc / std::sqrt(Cplx(sg * sd));
  w.cr = corr.real();
  w.ci = corr.imag();
}

} // namespace

double TcPoly300(double p, double a, double b, double t) {
  const double d = t - 300.0;
  return p * (1.0 + a * d + b * d * d);
}

void GetTC(int32_t index, int32_t n, std::span<double> values) {
  const size_t count = std::min(static_cast<size_t>(std::max(n, 0)), values.size());
  std::fill_n(values.begin(), count, 0.0);
  if (index == 0)
    return;
  // The count word and its n values must lie in the compiled circuit.
  if (index < 1 || static_cast<int64_t>(index) + n > kCompiledCircuitWords)
    return reportElementError("GetTC", mk::kTcRecordOutside);
  if (std::lround(circuit().at(index)) != n)
    return reportElementError("GetTC", mk::kTcRecordValues);
  for (size_t i = 0; i < count; ++i)
    values[i] = static_cast<double>(circuit().at(index + 1 + static_cast<int32_t>(i)));
}

void FetIntY(double omega, double &gm, double &fT, double &tau, double &cgs, double &ggs, double &ri,
             double &cgd, double &gdg, double &cdc, double &gdc, double &cds, double &gds, double &r,
             double &p, double &cr, double &ci, double &t, double &fc, double &fcp, double &rg, double &rs,
             int32_t noise, Cplx &aOut, Cplx &bOut) {
  const double w = omega, f = w / (2.0 * common::kPi);
  ElementMatrix &em = elementMatrix();
  const Cplx ygs(ggs, w * cgs), ydc(gdc, w * cdc), ygd(gdg, w * cgd), yds(gds, w * cds);
  const double v = fT != 0.0 ? f / fT : 0.0;
  const Cplx d = 1.0 / (1.0 + ri * (ygs + ydc));
  const Cplx gmc = gm * std::exp(Cplx(0.0, -w * tau)) / Cplx(1.0, v);
  const Cplx a = gmc * d, b = ygs * d;
  Mat23 &y = em.Y;
  for (int32_t j = 1; j <= 3; ++j)
    for (int32_t i = 1; i <= 3; ++i) {
      y(i, j) = 0.0;
      em.C(i, j) = 0.0;
    }
  y(1, 1) = ygd + b * (1.0 + ri * ydc);
  y(1, 2) = -ygd - ri * ydc * b;
  y(2, 1) = -ygd + a + ri * ydc * (a - b);
  y(2, 2) = ygd + yds + d * ydc - ri * ydc * (a - b);
  completeThird(y);
  aOut = ygd + b;
  bOut = a;
  if (noise != 1)
    return;
  const double pp = std::max(p, 1e-6);
  const double gmp = std::abs(gm) <= 1e-20 ? (gm < 0.0 ? -1e-20 : 1e-20) : gm;
  const double sg = t * r / gmp;
  double sd = t * pp * gm;
  const Cplx c = -Cplx(cr, ci) * std::sqrt(Cplx(sg * sd));
  if (fcp > 0.0) {
    const double f1 = std::max(f, 1.0);
    sd += std::pow(fc, fcp) / std::pow(f1, fcp) *
          (gm * gm * (sg + rs + rg) + sd + 2.0 * gm * std::conj(c).real());
  }
  const Cplx y1 = ygd + b, y21p = a - ygd, wv = ygd * (a + b);
  const double s = std::norm(y21p);
  if (s == 0.0)
    return; // no transfer: the noise of the chain form does not exist; the guard of the dispatcher
            // sees the matrix as it is
  const double cvv = (sg * std::norm(a) + 2.0 * (std::conj(c) * a).real() + sd) / s;
  const Cplx cvi = ((sd + std::conj(c) * a) * std::conj(y1) + (sg * a + c) * std::conj(wv)) / s;
  const double cii =
      (sd * std::norm(y1) + 2.0 * (std::conj(y1) * std::conj(c) * wv).real() + sg * std::norm(wv)) / s;
  chainToTerminals(y(1, 1), y(2, 1), cvv, cvi, cii);
}

void ReduY_N(int32_t n, int32_t k, double r, double x, double t, int32_t noise) {
  const Cplx z(r, x);
  if (std::norm(z) < 1e-37)
    return;
  ElementMatrix &em = elementMatrix();
  Mat23 &y = em.Y;
  const Cplx d = 1.0 + z * y(k, k);
  if (std::abs(d) == 0.0)
    return reportElementError("ReduY_N", mk::kModelUndefined);
  std::array<Cplx, kMatDim + 1> col{}, row{};
  for (int32_t i = 1; i <= n; ++i) {
    col[static_cast<size_t>(i)] = y(i, k);
    row[static_cast<size_t>(i)] = y(k, i);
  }
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= n; ++i)
      y(i, j) -= z * col[static_cast<size_t>(i)] * row[static_cast<size_t>(j)] / d;
  if (noise != 1)
    return;
  // i' = M i - (Y(:,k)/d) e with M = I - (Z/d) Y(:,k) e_k^T and e the resistor's noise voltage.
  Mat23 &c = em.C;
  Mat23 mc; // M C
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= n; ++i)
      mc(i, j) = c(i, j) - z / d * col[static_cast<size_t>(i)] * c(k, j);
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= n; ++i) {
      const Cplx uj = col[static_cast<size_t>(j)] / d, ui = col[static_cast<size_t>(i)] / d;
      c(i, j) =
          mc(i, j) - std::conj(z / d * col[static_cast<size_t>(j)]) * mc(i, k) + t * r * ui * std::conj(uj);
    }
}

void FetPar(std::span<const double, 3> r, std::span<const double, 3> l, double omega, double cgsX,
            double cdsX, double cgdX, double t, int32_t noise) {
  for (int32_t k = 1; k <= 3 && !failed(); ++k)
    if (r[static_cast<size_t>(k - 1)] != 0.0)
      ReduY_N(3, k, r[static_cast<size_t>(k - 1)], 0.0, t, noise);
  if (omega * cgsX != 0.0)
    shunt(1, 3, Cplx(0.0, omega * cgsX));
  if (omega * cdsX != 0.0)
    shunt(2, 3, Cplx(0.0, omega * cdsX));
  if (omega * cgdX != 0.0)
    shunt(1, 2, Cplx(0.0, omega * cgdX));
  for (int32_t k = 1; k <= 3 && !failed(); ++k)
    if (omega * l[static_cast<size_t>(k - 1)] != 0.0)
      ReduY_N(3, k, 0.0, omega * l[static_cast<size_t>(k - 1)], t, noise);
}

void TermLines(std::span<const double, 3> z, std::span<const double, 3> len, double omega, double /*t*/,
               double kFactor) {
  ElementMatrix &em = elementMatrix();
  for (int32_t k = 1; k <= 3 && !failed(); ++k) {
    const double zk = z[static_cast<size_t>(k - 1)], lk = len[static_cast<size_t>(k - 1)];
    if (omega == 0.0 || lk == 0.0)
      continue;
    const double theta = omega * lk * kFactor / kLightSpeed;
    if (std::sin(theta) * zk == 0.0)
      continue;
    const Cplx ya(0.0, -1.0 / (std::tan(theta) * zk)), yt(0.0, 1.0 / (zk * std::sin(theta)));
    // Terminal 4 is the line's outer end; it takes terminal k's place, k becomes the inner node.
    for (int32_t i = 1; i <= 4; ++i) {
      em.Y(i, 4) = 0.0;
      em.Y(4, i) = 0.0;
      em.C(i, 4) = 0.0;
      em.C(4, i) = 0.0;
    }
    em.Y(k, k) += ya;
    em.Y(4, 4) = ya;
    em.Y(k, 4) = yt;
    em.Y(4, k) = yt;
    for (int32_t i = 1; i <= 4; ++i) {
      std::swap(em.Y(i, k), em.Y(i, 4));
      std::swap(em.C(i, k), em.C(i, 4));
    }
    for (int32_t j = 1; j <= 4; ++j) {
      std::swap(em.Y(k, j), em.Y(4, j));
      std::swap(em.C(k, j), em.C(4, j));
    }
    std::array<int32_t, 4> nodes{1, 2, 3, 4};
    int32_t m = 1;
    GaussPiv(4, 3, m, 1, 1e-15, nodes);
    if (m != 0)
      return reportElementError("TermLines", mk::kModelUndefined);
    em.kind = 0;
  }
}

void FET() {
  const auto &e = common::currentElement();
  const int32_t v = e.ElmVariant;
  if (v == 3 || v == 4)
    return reportElementError("FET", mk::kKezOneEngineKind);
  if (v == 5)
    return FetPhysical();
  const bool given = v == 1 || (v >= 6 && v <= 9);
  const bool measured = v == 2 || (v >= 10 && v <= 13);
  if (!given && !measured)
    return reportElementError("FET", mk::kFetVariant);
  FetWork w;
  if (!readFet(w, measured))
    return;
  w.tj = junctionTemp(w.tj);
  applyTc(w);
  if (failed())
    return;
  if (!flickerOk(w.fcp))
    return reportElementError("FET", mk::kFetFlicker);
  if (measured) {
    FetNoiFit(w);
    if (failed()) {
      if (common::errorWords().code == mk::kFetNoiseFit)
        reportElementError("FET", mk::kFetNoiseFit);
      return;
    }
  }
  const double omega = e.ElmOmega;
  outputDelay(omega, w.tds, w.gds, w.cds);
  if (!flickerOk(w.fcp))
    return reportElementError("FET", mk::kFetFlicker);
  double gdc = 0.0;
  Cplx a, b;
  FetIntY(omega, w.gm, w.fT, w.tau, w.cgs, w.ggs, w.ri, w.cgd, w.gdg, w.cdc, gdc, w.cds, w.gds, w.r, w.p,
          w.cr, w.ci, w.tj, w.fc, w.fcp, w.rg, w.rs, 1, a, b);
  const std::array<double, 3> r1{w.rg, w.rd, w.rs}, l1{w.lg, w.ld, w.ls}, zero{0.0, 0.0, 0.0},
      l2{w.lgb, w.ldb, w.lsb}, zt{w.zgt, w.zdt, w.zst}, lt{w.lgt, w.ldt, w.lst};
  FetPar(r1, l1, omega, w.cge, w.cde, w.cgde, w.tj, 1);
  FetPar(zero, l2, omega, w.cgsb, w.cdsb, 0.0, w.tj, 1);
  FetPar(zero, zero, omega, w.cgsp, w.cdsp, w.cgdp, w.tj, 1);
  if (failed())
    return;
  TermLines(zt, lt, omega, w.tj, 1.0);
  if (failed())
    return;
  ElementMatrix &em = elementMatrix();
  em.nTerm = 3;
  em.kind = 0;
}

} // namespace qjeng
