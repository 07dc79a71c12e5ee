// The test plug-in of user-defined models: linear models that the engine evaluates, rows whose
// parameter lists and names exercise the registration rules, and a model that throws.
#include <stdexcept>

#include "udm.h"

extern "C" {
UDM_DEFINE_MARKER
UDM_DEFINE_SERVICES
}

namespace {

// A resistor of R ohms between its two terminals; it also writes a noise entry, which the engine
// replaces by the resistor's thermal noise (noise flag 0).
int Resistor() {
  const double *p = HudmGetModelParams();
  const double y = 1.0 / p[0];
  HudmSetYmat(1, 1, y, 0.0);
  HudmSetYmat(2, 2, y, 0.0);
  HudmSetYmat(1, 2, -y, 0.0);
  HudmSetYmat(2, 1, -y, 0.0);
  HudmSetNmat(1, 1, 123.0, 0.0);
  return 0;
}

// A conductance G to ground at each terminal.
int Shunts() {
  const double g = HudmGetModelParams()[0];
  HudmSetYmat(1, 1, g, 0.0);
  HudmSetYmat(2, 2, g, 0.0);
  return 0;
}

int Unit() { return HudmSetYmat(1, 1, 1.0, 0.0); }

int Throws() { throw std::runtime_error("model failure"); }

int Complains() {
  udmSendErrorMessage("50% %n %s");
  return 1;
}

// Whether the substrate values reached the model.
int Substrate() {
  const double *s = HudmGetSubstrateParams();
  return s == nullptr ? 1 : Resistor();
}

} // namespace

extern "C" {
ModelTableRow ModelTable[] = {
    {"Linear", "URES", Resistor, 2, 0, 0, 0, nullptr, nullptr, "R=50"},
    {"Linear", "AMPLIFIER1", Shunts, 2, 0, 0, 0, nullptr, nullptr, "G=0.01"},
    {"Linear", "PARAMS", Unit, 1, 0, 0, 0, nullptr, nullptr, " L = 1e-9 ,C=2p,R"},
    {"Linear", "BADW", Unit, 1, 0, 0, 0, nullptr, nullptr, "W=abc"},
    {"Linear", "EMPTYW", Unit, 1, 0, 0, 0, nullptr, nullptr, "W="},
    {"Linear", "LONGP", Unit, 1, 0, 0, 0, nullptr, nullptr, "LONGPARAM1=1"},
    {"Nonlinear", "NL3", Unit, 3, 0, 0, 0, "d,g,s", "gs,ds", ""},
    {"Nonlinear", "NLP", Unit, 3, 0, 0, 0, "g,p,s", "gs,ds", ""},
    {"Nonlinear", "NLFEW", Unit, 3, 0, 0, 0, "d,g", "gs,ds", ""},
    {"Nonlinear", "NLB", Unit, 3, 0, 0, 0, "d,g,s,b", "gs,ds", ""},
    {"Nonlinear", "NLV", Unit, 3, 0, 0, 0, "d,g,s", "g,ds", ""},
    {"Linear", "USUB", Substrate, 2, 0, 1, 0, nullptr, nullptr, "A=1"},
    {"Linear", "UTHROW", Throws, 1, 0, 0, 0, nullptr, nullptr, ""},
    {"Linear", "UMSG", Complains, 2, 0, 0, 0, nullptr, nullptr, "R=50"},
    {nullptr, nullptr, nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr},
};
}
