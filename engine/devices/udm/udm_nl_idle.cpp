// The nonlinear services while no nonlinear device is being evaluated: there is no instance, so no
// samples exist, nothing is wanted and every store is refused.
#include "engine/devices/udm/udm_services.h"

namespace qjeng::udm_nl {

namespace {
constexpr int kRefused = -1;
} // namespace

int GetNSamplePts() { return 0; }
int NeedDeriv() { return 0; }
int NeedNoise() { return 0; }
int NeedDCIV() { return 0; }
const double *GetV(int) { return nullptr; }
int SetI(int, const double *) { return kRefused; }
int SetQ(int, const double *) { return kRefused; }
int SetdIdV(int, int, const double *) { return kRefused; }
int SetdQdV(int, int, const double *) { return kRefused; }
int SetNLNmat(int, int, double *) { return kRefused; }
int SetKFlicker(int, double *) { return kRefused; }
int SetIV1(int, const double *) { return kRefused; }
int SetIV2(int, const double *) { return kRefused; }
int SetIV3(double) { return kRefused; }
int SetIV4(double) { return kRefused; }

} // namespace qjeng::udm_nl
