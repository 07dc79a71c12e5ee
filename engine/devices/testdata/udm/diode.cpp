// A test plug-in with one nonlinear model: the junction diode of the built-in model without its
// parasitics, I = IS (exp(V / (N Vt)) - 1) with Vt = k T / q at the ambient temperature the engine
// gives (and the engine's constants), with its conductance. Its DC characteristic sweeps 0 to 0.8 V.
#include <cmath>
#include <vector>

#include "udm.h"

extern "C" {
UDM_DEFINE_MARKER
UDM_DEFINE_SERVICES
}

namespace {

constexpr double kBoltzmann = 1.380622e-23; // J/K
constexpr double kCharge = 1.6021917e-19;   // C
constexpr int kSweepPoints = 17;
constexpr double kSweepStep = 0.05; // V

int Diode() {
  const double *p = HudmGetModelParams();
  const double is = p[0], nvt = p[1] * kBoltzmann * HudmGetTambient() / kCharge;
  if (!(nvt > 0.0)) {
    udmSendErrorMessage("UDIODE needs N > 0 and an ambient temperature above 0 K");
    return 1;
  }
  if (HudmNeedDCIV() != 0) {
    std::vector<double> sweep;
    for (int k = 0; k < kSweepPoints; ++k)
      sweep.push_back(kSweepStep * k);
    return HudmSetIV1(kSweepPoints, sweep.data());
  }
  const int n = HudmGetNSamplePts();
  const double *v = HudmGetV(1);
  std::vector<double> i(static_cast<size_t>(n)), g(i.size());
  for (size_t t = 0; t < i.size(); ++t) {
    const double e = std::exp(v[t] / nvt);
    i[t] = is * (e - 1.0);
    g[t] = is * e / nvt;
  }
  if (HudmSetI(1, i.data()) != 0)
    return 1;
  return HudmSetdIdV(1, 1, g.data());
}

} // namespace

extern "C" {
ModelTableRow ModelTable[] = {
    {"Nonlinear", "UDIODE", Diode, 2, 0, 0, 0, "a,c", "ac", "IS=1e-14,N=1"},
    {nullptr, nullptr, nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr},
};
}
