// Frequency dependence of a single microstrip: Kirschning-Jansen (er <= 20) and Kobayashi
// (er > 20) effective permittivity, Jansen-Kirschning characteristic impedance.
#include <algorithm>
#include <cmath>

#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "linephys/microstrip.h"
#include "linephys/model_error.h"
#include "linephys/single_constant.h"

namespace linephys {

namespace {

constexpr double kMmPerInch = sp(25.4);
constexpr double kMinRatio = sp(0.01);
constexpr double kMaxRatio = 100.0;
constexpr double kMaxEr = 128.0;
constexpr double kHalfLightMmPerS = 1.4989625e11;

// The fitted laws leave their range for large arguments; their exponentials are evaluated with
// the argument limited so that nothing underflows or overflows.
double expLow(double x) { return std::exp(std::max(x, -20.0)); }
double expClamped(double x) { return std::exp(std::clamp(x, -20.0, 20.0)); }

} // namespace

void EfFrq(double W, double H, double F, double ER, double EE0, double &EEF) {
  if (ER > kMaxEr) {
    reportModelError("EfFrq", common::msgkey::kMsErTooHigh);
    return;
  }
  double u = W / H;
  if (!(u <= kMaxRatio && u >= kMinRatio)) {
    reportModelError("EfFrq", common::msgkey::kMsWidthRatio);
    return;
  }
  const double hmm = H * kMmPerInch;
  const double fn = F * hmm;
  if (ER <= 20.0) {
    u = std::max(u, kMinRatio);
    const double fnTerm = 1.0 + sp(0.0157) * fn;
    if (fnTerm > 81.0) {
      reportModelError("EfFrq", common::msgkey::kMsFreqHeight);
      return;
    }
    const double p1 = sp(0.27488) + (sp(0.6315) + sp(0.525) / std::pow(fnTerm, 20)) * u -
                      sp(0.065683) * expLow(-sp(8.7513) * u);
    const double p2 = sp(0.33622) * (1.0 - expLow(-sp(0.03442) * ER));
    const double p3 = sp(0.0363) * expLow(-sp(4.6) * u) * (1.0 - expLow(-std::pow(fn / sp(38.7), sp(4.97))));
    const double p4 = 1.0 + sp(2.751) * (1.0 - expLow(-std::pow(ER / sp(15.916), 8)));
    const double p = p1 * p2 * std::pow((sp(0.1844) + p3 * p4) * fn, sp(1.5763));
    EEF = ER - (ER - EE0) / (1.0 + p);
    return;
  }
  // Kobayashi: the TM0 surface-wave onset sets the frequency scale.
  const double fTM0 = kHalfLightMmPerS * std::atan(ER * std::sqrt((EE0 - 1.0) / (ER - EE0))) /
                      (common::kPiSingle * hmm * std::sqrt(ER - EE0));
  const double f50 = fTM0 / (sp(0.75) + (sp(0.75) - sp(0.332) / std::pow(ER, sp(1.73))) * u);
  const double inv = 1.0 / (1.0 + u);
  const double m0 = 1.0 + inv + sp(0.31) * inv * inv * inv;
  const double x = F * 1e9 / f50;
  const double mc =
      u > sp(0.7) ? 1.0 : 1.0 + (sp(1.4) * inv) * (sp(0.15) - sp(0.235) * std::exp(-sp(0.45) * x));
  EEF = ER - (ER - EE0) / (1.0 + std::pow(x, m0 * mc));
}

void Z0Fq(double W, double H, double T, double Z0S, double ER, double EE0, double F, double EEF, double &Z) {
  const double u = W / H;
  if (!(u <= kMaxRatio && u >= kMinRatio)) {
    reportModelError("Z0Fq", common::msgkey::kMsWidthRatio);
    return;
  }
  if (ER > kMaxEr) {
    reportModelError("Z0Fq", common::msgkey::kMsErTooHigh);
    return;
  }
  const double wmm = W * kMmPerInch;
  const double hmm = H * kMmPerInch;
  const double tmm = T * kMmPerInch;
  const double fn = F * hmm;

  double du = 0.0;
  if (tmm >= sp(1e-8)) {
    const double r = tmm / hmm;
    const double s = 1.0 / (common::kPiSingle * (wmm / tmm + sp(1.1)));
    du =
        (r / common::kPiSingle) * ((1.0 + 1.0 / ER) / 2.0) * (std::log(4.0 / std::sqrt(r * r + s * s)) - 1.0);
  }
  const double ue = u + du;

  const double r1 = std::min(sp(0.03891) * std::pow(ER, sp(1.4)), 20.0);
  const double r2 = std::min(sp(0.267) * std::pow(ue, 7), 20.0);
  const double r3 = sp(4.766) * expClamped(-std::min(sp(3.228) * std::pow(ue, sp(0.641)), 20.0));
  const double r4 = sp(0.016) + std::pow(sp(0.0514) * ER, sp(4.524));
  const double r5 = std::pow(fn / sp(28.843), 12);
  const double r6 = std::min(sp(22.2) * std::pow(ue, sp(1.92)), 20.0);
  const double r7 = sp(1.206) - sp(0.3144) * expClamped(-r1) * (1.0 - expClamped(-r2));
  const double r8 = 1.0 + sp(1.275) * (1.0 - expClamped(-sp(0.004625) * r3 * std::pow(ER, sp(1.674)) *
                                                        std::pow(fn / sp(18.365), sp(2.745))));
  const double erm1_6 = std::pow(ER - 1.0, 6);
  const double r9 = sp(5.086) * r4 * r5 / (sp(0.3838) + sp(0.386) * r4) * expClamped(-r6) /
                    (1.0 + sp(1.2992) * r5) * erm1_6 / (1.0 + 10.0 * erm1_6);
  const double r10 = sp(0.00044) * std::pow(ER, sp(2.136)) + sp(0.0184);
  const double fr6 = std::pow(fn / sp(19.47), 6);
  const double r11 = fr6 / (1.0 + sp(0.0962) * fr6);
  const double r12 = 1.0 / (1.0 + sp(0.00245) * ue * ue);
  const double r13 = sp(0.9408) * std::pow(EEF, r8) - sp(0.9603);
  const double r14 = (sp(0.9408) - r9) * std::pow(EE0, r8) - sp(0.9603);
  const double r15 = sp(0.707) * r10 * std::pow(fn / sp(12.3), sp(1.097));
  const double ue6 = std::pow(ue / 15.0, 6);
  const double wideTerm = ue6 > sp(87.49824) ? 1.0 : 1.0 - expClamped(-ue6);
  const double r16 = 1.0 + sp(0.0503) * ER * ER * r11 * wideTerm;
  const double r17 =
      r7 * (1.0 - sp(1.1241) * (r12 / r16) * expClamped(-sp(0.026) * std::pow(fn, sp(1.15656)) - r15));
  Z = Z0S * std::pow(r13 / r14, r17);
}

} // namespace linephys
