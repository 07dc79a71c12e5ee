// Frequency dependence of the interdigitated coupler: effective permittivities and impedances at
// the analysis frequency, dielectric and conductor losses, and the estimates of the centre
// frequency from the length or of the quarter-wave length from the centre frequency.
#include <algorithm>
#include <array>
#include <cmath>

#include "common/numeric/constants.h"
#include "linephys/coupled_microstrip.h"
#include "linephys/lange_model.h"
#include "linephys/metals.h"
#include "linephys/model_error.h"

namespace linephys {

namespace {

constexpr double kOpenHc = 40.0;
constexpr double kThin = 1e-6;
constexpr double kGoldRho = 2.44;       // micro-ohm cm
constexpr double kQuarterWaveGHzIn = 3; // f sqrt(eeff) L of a quarter wave, GHz inch
constexpr double kCoarseStep = 0.1;     // GHz
constexpr double kFineStep = 0.01;      // GHz
// The search walks down from the static estimate; dispersion only raises the permittivities, so it
// needs few steps. The cap keeps a length far outside the models' range from walking for ever.
constexpr int32_t kMaxSearchSteps = 10000;

// x = f (sqrt(KO(f)) + sqrt(KE(f))) / 2 at f; false when a model failed.
bool phaseProduct(LngModel &m, double f, double &x) {
  const double u = m.W / m.H, g = m.S / m.H;
  FlagWatch watch;
  double ke0 = 0, ko0 = 0, ke = 0, ko = 0;
  EffDc2(u, g, kOpenHc, 0.0, m.ER, ke0, ko0);
  if (watch.raised())
    return false;
  Eeff2N(u, g, m.H, m.ER, ke0, ko0, f, ke, ko);
  if (watch.raised())
    return false;
  x = f * (std::sqrt(ko) + std::sqrt(ke)) / 2;
  return true;
}

// Centre frequency of the quarter wave over L; false when a model failed.
bool estimateF0(LngModel &m) {
  const double target = kQuarterWaveGHzIn / m.L;
  double f = LngFirstTrial(m.L, m.EFFKE, m.EFFKO);
  double x = 0;
  // Steps f down while the phase product stays above the target.
  const auto walkDown = [&](double step) {
    for (int32_t i = 0; x > target && f > step && i < kMaxSearchSteps; ++i) {
      f -= step;
      if (!phaseProduct(m, f, x))
        return false;
    }
    return true;
  };
  if (!phaseProduct(m, f, x) || !walkDown(kCoarseStep))
    return false;
  if (x != target) {
    f += kCoarseStep - kFineStep;
    if (!phaseProduct(m, f, x) || !walkDown(kFineStep))
      return false;
  }
  m.F0 = f;
  return true;
}

} // namespace

double LngFirstTrial(double L, double EFFKE, double EFFKO) {
  const double target = kQuarterWaveGHzIn / L;
  return std::floor(10 * target / ((std::sqrt(EFFKO) + std::sqrt(EFFKE)) / 2)) / 10;
}

double ZDispN(double W, double S, double T, double H, double Zs, double f, double &er, double Ks, double Kf,
              double x) {
  double dWe = 0;
  if (T > kThin) {
    const double p = std::pow(1 / (4 * common::kPiFifteenDigits * (W / T + 1.1)), 6 / (T / H + 3));
    const double a = T / (4 * H + T);
    const double dua = (T / (common::kPiFifteenDigits * H)) * std::log(std::exp(1.0) / std::sqrt(a * a + p));
    if (er <= 1)
      er = 1.01;
    const double dur = (1 + 1 / std::cosh(std::sqrt(er - 1))) / 2 * dua;
    const double dt = 2 * T / ((er + 1) * std::max(S, 1e-6));
    dWe = (1 - 0.5 * std::exp(-0.69 * dur / dt)) * dur * H;
  }
  const double weq = H * common::kHundredTwentyPiTwelveDigits / (Zs * std::sqrt(Ks)) + dWe;
  const double fp = 5.90142726898 / (weq * std::sqrt(Ks));
  const double r = f / fp;
  const double weqF = (weq - W) / (1 + x * r * r) + W - dWe;
  return H * common::kHundredTwentyPiTwelveDigits / (std::sqrt(Kf) * weqF);
}

void LngDisp(LngModel &m) {
  FlagWatch watch;
  m.cover = kOpenHc * m.H;
  if (m.F0 <= 0 && !estimateF0(m))
    return;
  m.F0MHz = m.F0 * 1000;
  const double u = m.W / m.H, g = m.S / m.H, t = m.T / m.H;
  double ke0 = 0, ko0 = 0;
  EffDc2(u, g, kOpenHc, 0.0, m.ER, ke0, ko0);
  if (watch.raised())
    return;
  Eeff2N(u, g, m.H, m.ER, ke0, ko0, m.F0, m.EFFEf, m.EFFOf);
  if (watch.raised())
    return;
  if (m.N == 4 || m.N == 6) {
    m.ZOEf = ZDispN(m.W, m.S, m.T, m.H, m.ZOE, m.F0, m.ER, m.EFFKE, m.EFFEf,
                    5.8 * std::sqrt((m.EFFKE - 1) * m.W / (m.EFFKE * m.H)));
    m.ZOOf = ZDispN(m.W, m.S, m.T, m.H, m.ZOO, m.F0, m.ER, m.EFFKO, m.EFFOf,
                    0.15 * std::sqrt((m.EFFKO - 1) * m.W / (m.EFFKO * m.H)));
  } else {
    Z0FQ2N(m.W, m.S, m.T, m.H, kOpenHc, m.ER, m.ZOE, m.ZOO, m.EFFOf, ko0, m.F0, m.ZOEf, m.ZOOf);
    if (watch.raised())
      return;
  }
  double de = 0, dO = 0;
  DLosCpl(m.F0, m.ER, m.tand, m.EFFEf, m.EFFOf, de, dO);
  if (watch.raised())
    return;
  if (!m.metalRs && m.Rs <= 1e-16 && t > 0) {
    std::array<double, 3> rho{kGoldRho, 0, 0}, thick{m.T * 2.54, 0, 0};
    LayerRs(1, m.F0, rho, thick, m.Rs, m.skin);
    if (watch.raised())
      return;
  }
  double ce = 0, co = 0;
  CLosCpl(u, g, t, kOpenHc, m.H * 2.54, m.Rs, m.skin, m.ZOE, m.ZOO, ce, co);
  if (watch.raised())
    return;
  m.AE = de + ce;
  m.AO = dO + co;
  if (m.L <= 0) {
    const double eavg = (m.EFFOf + m.EFFEf + 2 * std::sqrt(m.EFFOf * m.EFFEf)) / 4;
    m.L = 29.97925 / (std::sqrt(eavg) * m.F0 * 10.16);
  }
}

} // namespace linephys
