// The physical FET (variant 5 of "fet"): small-signal elements from the geometry and material of
// the channel, with the internal bias found by a Newton solve when it is not given.
#pragma once

#include <cstdint>

namespace qjeng {

// The channel: geometry, material and the bias words as the element gives them.
struct FetChannel {
  double lg = 0, zg = 0, w = 0, n = 0, u0 = 0, lsg = 0, lsd = 0, vb0 = 0, esat = 0, vsat = 0;
  double vgsi = 0, vdsi = 0, vgs = 0, vds = 0, xids = 0, rhoc = 0, rho = 0, t = 0, h = 0, er = 0, m = 0;
  int32_t nvia = 0;
  double vd = 0, vdb = 0;
};

// Element values of the channel at the internal bias.
struct FetPhyValues {
  double cgs = 0, ri = 0, gm = 0, tau = 0, gds = 0, cgd = 0, rg = 0, rd = 0, rs = 0, lg = 0, ls = 0;
  double current = 0, pinchOff = 0;
};

// The element values at (vgsi, vdsi); vdsi must not be 0.
FetPhyValues FetPhyElm(const FetChannel &c, double vgsi, double vdsi);

// Finds vgsi and vdsi when either is not given (987651), rewriting xids in mode 1; false when the
// solve fails or takes more than 100 iterations.
bool FetPhyBias(FetChannel &c);

// The "fet" variant 5: checks, bias, element values, FetIntY and the parasitic network.
void FetPhysical();

} // namespace qjeng
