// Opto-electronic elements: the laser diode and the LED turn a drive into an optical signal, the
// fibre and the attenuator carry it, the photodiode turns it back into a current. An optical
// signal is a node voltage: an optical output is the port (2, 4) whose voltage is y1 times the
// electrical or optical input voltage across (1, 3). None of them adds noise.
#include <algorithm>
#include <cmath>
#include <complex>

#include "common/current_element.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/elements/elm_lib.h"
#include "engine/elements/elm_models.h"
#include "engine/elements/opto.h"
#include "engine/network/element_matrix.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

constexpr double kCharge = 1.6e-19;
constexpr double kJunctionFactor = 0.0001724; // 2kT/q per kelvin, volts
constexpr double kNotSet = 987651.0;
constexpr double kHugeTransfer = 1e15;
constexpr double kFibreC = 1.5e8; // half the speed of light: the delay is n L / c as pi f n L / (c/2)

// The temperature word: the ambient when negative or not set.
double optoTemp(double t) { return t < 0.0 || t == kNotSet ? ambientTemp() : t; }

Cplx jw(double x) { return {0.0, common::currentElement().ElmOmega * x}; }

} // namespace

void OptoOut(const Cplx &y1, const Cplx &y2) {
  ElementMatrix &em = elementMatrix();
  for (int32_t j = 1; j <= 4; ++j)
    for (int32_t i = 1; i <= 4; ++i)
      em.Y(i, j) = 0.0;
  em.Y(1, 1) = y2;
  em.Y(3, 3) = y2;
  em.Y(1, 3) = -y2;
  em.Y(3, 1) = -y2;
  em.Y(4, 1) = -y1;
  em.Y(4, 3) = y1;
  em.Y(4, 2) = 1.0;
  em.Y(2, 4) = -1.0;
  em.Y(4, 4) = Cplx(1.0, 1.0); // the extra unknown is not exchanged
  em.kind = 50;
  em.nTerm = 4;
}

void LaserDiode() {
  const double idc = par(1), vol = par(2), il = par(3), eff = par(4), rs = par(5), csb = par(6),
               rsub = par(7), lp = par(8), rp = par(9), cp = par(10), csc = par(11), taup = par(12),
               taun = par(13), go = par(14), no = par(15), eps = par(16), beta = par(17), gama = par(18),
               temp = optoTemp(par(19));
  const double a = taup * go * gama;
  if (a == 0.0 || taun == 0.0)
    return reportElementError("LaserDiode", mk::kModelUndefined);
  const double ith = kCharge * vol * (1.0 / a + no) / taun;
  const double ip = idc - (ith + il);
  if (ip <= 0.0)
    return reportElementError("LaserDiode", mk::kLdThreshold);
  const double b = a * no + 1.0;
  if (b == 0.0)
    return reportElementError("LaserDiode", mk::kModelUndefined);
  const double d = ip * b, v2 = kJunctionFactor * temp;
  const double rj = v2 / (d + ith);
  if (rj == 0.0 || !std::isfinite(rj))
    return reportElementError("LaserDiode", mk::kLdResistance);
  const double cj = taun * ith / v2, l = taup * v2 / d, rsp = l * beta * ith / (ip * taup), g = cj * go;
  if (g == 0.0)
    return reportElementError("LaserDiode", mk::kLdGain);
  const double reps = static_cast<double>(static_cast<float>(eps / g));
  const double k = (reps + rj + rsp) * eff / rj;
  if (k == 0.0)
    return reportElementError("LaserDiode", mk::kLdResistance);
  const Cplx ysub = jw(csb) / (1.0 + jw(csb) * rsub);
  const Cplx p = 1.0 + rs * ysub, zp = rp + jw(lp), aa = p * zp + rs;
  const Cplx zl = (reps + rsp) + jw(l), yc = 1.0 / rj + jw(csc + cj);
  const Cplx bb = yc * aa + ysub * zp + 1.0, e = zl * bb + aa;
  const Cplx gg = p * yc + jw(cp) * bb + ysub, h = jw(cp) * aa + zl * gg + p;
  const Cplx y1 = std::abs(e / k) <= 1e-15 ? Cplx(kHugeTransfer) : k / e;
  OptoOut(y1, (h / k) * y1);
}

void LED() {
  const double i = std::max(par(1), 1e-37), eff = par(3), rs = par(4), csb = par(5), lp = par(6), cp = par(7),
               csc = par(8), taun = par(9), temp = optoTemp(par(10));
  const double v2 = kJunctionFactor * temp;
  if (v2 == 0.0)
    return reportElementError("LED", mk::kModelUndefined);
  const double rj = v2 / i, cj = taun * i / v2;
  const Cplx p = 1.0 + rs * jw(csb), a = p * jw(lp) + rs, yc = jw(csc + cj);
  const Cplx b = yc * a + jw(csb) * jw(lp) + 1.0, e = rj * b + a;
  const Cplx g = p * yc + jw(cp) * b + jw(csb), h = jw(cp) * a + rj * g + p;
  const Cplx y1 = std::abs(e / eff) <= 1e-15 ? Cplx(kHugeTransfer) : eff / e;
  OptoOut(y1, h / e);
}

void PIN() {
  const auto &e = common::currentElement();
  const double res = par(1), cpd = par(2), rp = par(3), lp = par(4), cp = par(5), tau = par(6);
  const double f = e.ElmFreqD, w = e.ElmOmega;
  double r = res;
  if (f > 1e-25 && tau > 1e-37) {
    const double x = common::kPi * f * tau;
    r = res * std::sin(x) / x;
  }
  const Cplx n(1.0 - w * w * lp * cpd, w * cpd * rp);
  if (std::norm(n) <= 1e-37)
    return reportElementError("PIN", mk::kPortReducedNoY);
  ElementMatrix &em = elementMatrix();
  em.Y(1, 1) = 0.0;
  em.Y(1, 2) = 0.0;
  em.Y(2, 1) = -r / n;
  em.Y(2, 2) = (jw(cp) * n + jw(cpd)) / n;
  em.kind = 4;
  em.nTerm = 4;
}

void FbrElm() {
  const auto &e = common::currentElement();
  const double f = e.ElmFreqD;
  const double a = par(1) * 0.001, len = std::max(par(2) * 1000.0, 1e-37), n = par(3);
  const double lr = par(6) * 1000.0;
  const double gamma = std::lround(par(4)) == 1 ? 1.0 : par(7);
  double bw = par(5);
  if (e.ElmVariant == 1)
    bw *= 1.414;
  double h = 1.0;
  if (bw < 1e25 && f != 0.0) {
    const double be = bw * std::pow(lr / len, gamma);
    h = be <= 1e-25 ? 0.0 : std::exp(-0.69315 * (f / be) * (f / be));
  }
  const double phase = -common::kPi * f * n * len / kFibreC;
  OptoOut(std::pow(10.0, -a * len / 10.0) * h * Cplx(std::cos(phase), std::sin(phase)), 0.0);
}

void OattElm() { OptoOut(std::pow(10.0, -par(1) / 10.0), 0.0); }

} // namespace qjeng
