// A user-defined model: URES, a resistor of R ohms (default 50) between its two terminals. Built
// with the tests into build/release/engine/devices/testdata/udm/ures/ures.so; a plug-in of your own
// is built the same way against engine/include/udm.h.
#include "udm.h"

extern "C" {
UDM_DEFINE_MARKER
UDM_DEFINE_SERVICES
}

namespace {

// The admittance 1/R between the terminals; the engine adds the resistor's thermal noise.
int Resistor() {
  const double y = 1.0 / HudmGetModelParams()[0];
  HudmSetYmat(1, 1, y, 0.0);
  HudmSetYmat(2, 2, y, 0.0);
  HudmSetYmat(1, 2, -y, 0.0);
  HudmSetYmat(2, 1, -y, 0.0);
  return 0;
}

} // namespace

extern "C" {
ModelTableRow ModelTable[] = {
    {"Linear", "URES", Resistor, 2, 0, 0, 0, nullptr, nullptr, "R=50"},
    {nullptr, nullptr, nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr},
};
}
