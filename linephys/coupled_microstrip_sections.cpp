// Two-strip microstrip lines of the generic line driver: a line made of two edge-coupled strips
// of equal width (at gap S, or at gap 2*S), its impedance and permittivity, static and at a
// frequency, and its conductor and dielectric losses.
#include <cmath>

#include "common/numeric/constants.h"
#include "linephys/coupled_microstrip.h"
#include "linephys/model_error.h"
#include "linephys/single_constant.h"

namespace linephys {

namespace {

constexpr double kLight = common::kLightSpeedCmSingle; // cm/s
constexpr double kHalfInvLight = 1.667820204059131e-11;
constexpr double kLight2 = 8.987554718139485e20;
constexpr double kCmPerInch = sp(2.54);
constexpr double kFreeSpaceZ = 376.73431;
constexpr double kLossFrequency = 0.01; // Hz: the air line of the loss rule is static
constexpr double kPerCmToPerM = 100.0;

} // namespace

void CplSecZ1(double F, double W, double T, double H, double HC, double S, double er, double &Z0, double &ee,
              double &Zf, double &eef) {
  const double u = W / H;
  const double g = S / H;
  const double hc = HC / H;
  const double t = T / H;
  FlagWatch watch;
  double Zea = 0.0, Zoa = 0.0;
  ZCplDc(u, g, hc, t, 1.0, Zea, Zoa);
  if (watch.raised())
    return;
  const double Ca = (1.0 / (Zea * kLight) + 1.0 / (Zoa * kLight)) / 2.0;

  double Ze = 0.0, Zo = 0.0, eee = 0.0, eeo = 0.0;
  ZCplDc(u, g, hc, t, er, Ze, Zo);
  if (watch.raised())
    return;
  EffDc2(u, g, hc, t, er, eee, eeo);
  if (watch.raised())
    return;
  const double C = (std::sqrt(eeo) / (Zo * kLight) + std::sqrt(eee) / (Ze * kLight)) / 2.0;
  const double ee0 = C / Ca;
  const double Z00 = 1.0 / (kLight * std::sqrt(C * Ca));

  double eeef = eee, eeof = eeo;
  Eeff2N(u, g, H / kCmPerInch, er, eee, eeo, F * 1e-9, eeef, eeof);
  if (watch.raised())
    return;
  const double eeF = (std::sqrt(eeof) / (Zo * kLight) + std::sqrt(eeef) / (Ze * kLight)) / 2.0 / Ca;
  // The impedance follows the permittivity's dispersion; in air there is none.
  const double k = er > 1.0 ? (eeF - 1.0) / (ee0 - 1.0) : 1.0;
  Z0 = Z00;
  ee = ee0;
  eef = eeF;
  Zf = std::sqrt(ee0 / eeF) * Z00 * k;
}

void CplSecZ2(double F, double W, double T, double H, double HC, double S, double er, double &Z0, double &ee,
              double &Zf, double &eef) {
  const double hc = HC / H;
  EvenOddModes m;
  if (!EvenOddAtFrequency(F, W, 2.0 * S, T, H, hc, hc, er, m))
    return;

  // Inductance and capacitance per length of the line from the two modes.
  const double p = 1.0 - 1.0 / er;
  auto line = [&](double ze, double zo, double ae, double ao, double &Z, double &e) {
    const double L = (zo * std::sqrt(ao) + ze * std::sqrt(ae)) * kHalfInvLight;
    const double C = kHalfInvLight * ((std::sqrt(ao) / zo + std::sqrt(ae) / ze) -
                                      (std::sqrt(ao) / zo - std::sqrt(ae) / ze) * p);
    e = L * C * kLight2;
    Z = std::sqrt(L / C);
  };
  line(m.Ze0, m.Zo0, m.eee0, m.eeo0, Z0, ee);
  line(m.Zef, m.Zof, m.eeef, m.eeof, Zf, eef);
}

void CplSecLos(int32_t mode, double W, double H, double HC, double T, double S, double er, double Rs,
               double d, double Z0, double ee, double F, double tand, double &alphaC, double &alphaD) {
  alphaC = 0.0;
  alphaD = 0.0;
  if (mode != 1 && mode != 2)
    return;
  const auto model = mode == 1 ? CplSecZ1 : CplSecZ2;

  double dn = sp(0.1) * d;
  if (0.5 * T <= dn)
    dn = sp(0.1) * T;
  if (0.5 * S <= dn)
    dn = sp(0.1) * S;
  // Without thickness (or skin depth) there is no increment to difference over.
  if (dn > 0.0) {
    const double dS = mode == 1 ? dn : dn / 2.0;
    FlagWatch watch;
    double Za = 0.0, eea = 0.0, Zfa = 0.0, eefa = 0.0;
    model(kLossFrequency, W, T, H, HC, S, 1.0, Za, eea, Zfa, eefa);
    if (watch.raised())
      return;
    double Zg = 0.0, eeg = 0.0, Zfg = 0.0, eefg = 0.0;
    model(kLossFrequency, W + dn, T + dn, H - dn, HC - dn, S - dS, 1.0, Zg, eeg, Zfg, eefg);
    if (watch.raised())
      return;
    alphaC = kPerCmToPerM * (Rs / kFreeSpaceZ) * 2.0 * ((Zfa - Zfg) / dn) / (2.0 * Z0);
  }
  if (er > 1.0)
    alphaD = kPerCmToPerM * (F * common::kPiSingle * er * tand / kLight) * (ee - 1.0) /
             (std::sqrt(ee) * (er - 1.0));
}

} // namespace linephys
