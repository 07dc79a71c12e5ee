// A user device routine compiled into a test build of the engine in slot 1: a one-port junction
// diode with the law of the built-in one without its parasitics. Parameters T2 = IS, T3 = N and
// T4 = the junction temperature in kelvin (T1 is the port's delay); the port keeps its voltage and
// carries IS (exp(V / (N Vt)) - 1), Vt = k T / q with the engine's device constants.
#include <cmath>

#include "common/numeric/constants.h"
#include "engine/devices/usr_dev_slots.h"

namespace qjeng {

void UsrDevSetup01(UsrDevArray p, UsrDevArray v, UsrDevArray, UsrDevArray, UsrDevArray vOut, UsrDevArray,
                   UsrDevArray iOut, UsrDevArray, UsrDevArray, int32_t &firstCall, int32_t &,
                   int32_t &errorFlag) {
  const double is = p[1], nvt = p[2] * p[3] * common::kBoltzmannDevice / common::kChargeDevice;
  errorFlag = nvt > 0.0 ? 0 : 1;
  if (errorFlag != 0)
    return;
  vOut[0] = v[0];
  iOut[0] = is * std::expm1(v[0] / nvt);
  firstCall = 1;
}

void UsrDevEval01(UsrDevArray, UsrDevArray, UsrDevArray, UsrDevArray, UsrDevArray, UsrDevArray, UsrDevArray,
                  UsrDevArray, UsrDevArray, int32_t &, int32_t &, int32_t &errorFlag) {
  errorFlag = 0;
}

} // namespace qjeng
