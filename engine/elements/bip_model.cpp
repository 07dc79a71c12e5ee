// The linear bipolar transistor: a T-shaped intrinsic circuit with a frequency-dependent current
// gain and closed-form noise, inside the parasitic network of the FET.
#include <algorithm>
#include <array>
#include <cmath>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/elements/bip_model.h"
#include "engine/elements/elm_lib.h"
#include "engine/elements/elm_models.h"
#include "engine/elements/fet_model.h"
#include "engine/network/element_matrix.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

constexpr double kNotSet = 987651.0;

bool failed() { return common::errorWords().ErrFlag != 0; }
} // namespace

void BipIntY(double &alpha, double &fa, double &tau, double &ci, double &gc, double &ce, double &ge,
             double &fc, double &t, double &nfac, double &rb1) {
  const auto &e = common::currentElement();
  const double w = e.ElmOmega, f = w / (2.0 * common::kPi);
  ElementMatrix &em = elementMatrix();
  const double v = fa != 0.0 ? f / fa : 0.0;
  const Cplx af = alpha * std::exp(Cplx(0.0, -w * tau)) / Cplx(1.0, v);
  const Cplx ye(ge, w * ce), yc(gc, w * ci);
  Mat23 &y = em.Y;
  for (int32_t j = 1; j <= 3; ++j)
    for (int32_t i = 1; i <= 3; ++i) {
      y(i, j) = 0.0;
      em.C(i, j) = 0.0;
    }
  y(1, 1) = ye + yc - af * ge;
  y(1, 2) = -yc;
  y(1, 3) = -ye + af * ge;
  y(2, 1) = -yc + af * ge;
  y(2, 2) = yc;
  y(2, 3) = -af * ge;
  y(3, 1) = -ye;
  y(3, 2) = 0.0;
  y(3, 3) = ye;
  if (rb1 > 0.0)
    ReduY_N(3, 1, rb1, 0.0, 0.0, 0);
  if (failed())
    return;
  // Noise parameters of the intrinsic transistor with rb1, then its terminal correlation.
  const double re = ge > 0.0 ? 1.0 / ge : 0.0;
  const double x = f * std::max(2.0 * common::kPi * nfac * re * ce, 1e-15);
  const double wf = fa >= 1.0 ? 1.0 + (f / fa) * (f / fa) : 1.0;
  const double d = (1.0 + x * x) * wf - alpha;
  const double xopt = wf * 2.0 * common::kPi * f * ce * re * re / d;
  const double ropt = std::sqrt(std::max((2.0 * rb1 + re) * re * wf / d + rb1 * rb1 - xopt * xopt, 0.0));
  const double rep = std::max(re, 1e-8);
  const double fmin = fc / (f + 1.0) + wf / alpha + (ropt + rb1) * (d / alpha) / rep;
  const double n =
      t * (((wf - alpha + x * x) * (rb1 / rep) * (rb1 / rep) + wf / (alpha * alpha)) * rep / 2.0 +
           (wf / (alpha * alpha) - (1.0 - alpha) / alpha) * rb1);
  const Cplx zopt(ropt, xopt);
  const Cplx yopt = std::norm(zopt) > 0.0 ? 1.0 / zopt : Cplx(0.0);
  const double cvv = n;
  const Cplx cvi = (fmin - 1.0) * t / 2.0 - n * std::conj(yopt);
  const double cii = n * std::norm(yopt);
  const Cplx y11 = y(1, 1), y21 = y(2, 1);
  Mat23 &c = em.C;
  c(1, 1) = cii + std::norm(y11) * cvv - 2.0 * (y11 * cvi).real();
  c(2, 2) = std::norm(y21) * cvv;
  c(1, 2) = (y11 * cvv - std::conj(cvi)) * std::conj(y21);
  c(2, 1) = std::conj(c(1, 2));
  for (int32_t i = 1; i <= 2; ++i) {
    c(i, 3) = -(c(i, 1) + c(i, 2));
    c(3, i) = -(c(1, i) + c(2, i));
  }
  c(3, 3) = -(c(3, 1) + c(3, 2));
}

void Bip() {
  const auto &e = common::currentElement();
  auto at = [](int32_t pos) { return par(pos + 1); };
  double alpha = std::max(at(0), 0.001);
  if (alpha >= 1.0)
    return reportElementError("Bip", mk::kBipAlpha);
  double fa = at(1), tau = at(2), ci = at(3), rc = at(4), re = at(5), ce = at(6), rb1 = at(7);
  const double co = at(8), ro = at(9), rb2 = at(10), rc1 = at(11), rc2 = at(12), re1 = at(13), cbe = at(14),
               cbc = at(15), cce = at(16), lb = at(17), lc = at(18), le = at(19);
  double nfac = at(20), tj = at(21), fc = at(22);
  const double rce = at(23);
  const std::array<double, 3> zt{at(24), at(25), at(26)}, lt{at(27), at(28), at(29)};
  const double cbcp = at(30), ccep = at(31), cbep = at(32);
  double t = tj < 0.0 || tj == kNotSet ? ambientTemp() : tj;
  double gc = rc != 0.0 ? 1.0 / rc : 0.0, ge = re != 0.0 ? 1.0 / re : 0.0;
  BipIntY(alpha, fa, tau, ci, gc, ce, ge, fc, t, nfac, rb1);
  if (failed())
    return;
  if (rc1 != 0.0)
    ReduY_N(3, 2, rc1, 0.0, t, 1);
  if (failed())
    return;
  ElementMatrix &em = elementMatrix();
  const double w = e.ElmOmega;
  if (co != 0.0 || ro != 0.0) {
    const double q = w * ro * co, den = 1.0 + q * q;
    const Cplx yb(w * w * co * co * ro / den, w * co / den);
    em.Y(1, 1) += yb;
    em.Y(2, 2) += yb;
    em.Y(1, 2) -= yb;
    em.Y(2, 1) -= yb;
  }
  // rce joins collector and emitter: a conductance to the reference alone would break the zero sums
  // whenever the emitter is not grounded.
  if (rce > 0.0) {
    const double g = 1.0 / rce;
    em.Y(2, 2) += g;
    em.Y(3, 3) += g;
    em.Y(2, 3) -= g;
    em.Y(3, 2) -= g;
  }
  const std::array<double, 3> r1{rb2, rc2, re1}, l1{lb, lc, le}, zero{0.0, 0.0, 0.0};
  FetPar(r1, l1, w, cbe, cce, cbc, t, 1);
  if (failed())
    return;
  FetPar(zero, zero, w, cbep, ccep, cbcp, t, 1);
  if (failed())
    return;
  TermLines(zt, lt, w, t, 1.0);
  if (failed())
    return;
  em.nTerm = 3;
  em.kind = 0;
}

} // namespace qjeng
