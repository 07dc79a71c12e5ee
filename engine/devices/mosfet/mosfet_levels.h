// The MOSFET's channel at levels 2 and 3: the saturation voltage's quartic, the weak-inversion
// blend both levels share, the two levels' drain currents with their turn-on, threshold and
// saturation voltages, and the level-3 charge-partition gate capacitances. The equations are
// written over numbers that carry their partials (mosfet_dual.h): the inputs are seeded by the
// caller, so the same code gives the current and its exact derivatives along the same branches.
#pragma once

#include <optional>

#include "engine/devices/mosfet/mosfet_channel.h"
#include "engine/devices/mosfet/mosfet_dual.h"

namespace qjeng {

// The smallest positive real root x of x^4 + a3 x^3 + a2 x^2 + a1 x + a0 found through the
// resolvent cubic whose residual is at most 1e-6; none when no candidate passes.
std::optional<double> MosQuartic(double a3, double a2, double a1, double a0);
// The same root with its partials from the coefficients' partials: p(x) = 0 differentiated,
// dx = -(x^3 da3 + x^2 da2 + x da1 + da0) / p'(x).
std::optional<MosGrad> MosQuartic(const MosGrad &a3, const MosGrad &a2, const MosGrad &a1, const MosGrad &a0);

// The weak-inversion blend below von: ids0 is the current computed at vgsx = von, slope the level's
// estimate of its slope in vgs, vtxn = vt xn.
template <class T>
T MosWeakInversion(const T &ids0, const T &slope, const T &vgsd, const T &von, const T &vtxn);

// One level's channel over numbers of type T (inputs the delayed vgs, V = |vds| and vbs).
template <class T> struct MosLevelOut {
  T ids{}, von{}, vth{}, vdsat{};
  T xn{};                                 // the subthreshold slope factor: von = vth + vt xn
  T fbody{}, gammas{}, sigma{}, qbonco{}; // level 3 only
};
MosLevelOut<MosGrad> MosLevel2(const MosConsts &c, const MosGrad &vgsd, const MosGrad &V, const MosGrad &vbs);
template <class T> MosLevelOut<T> MosLevel3(const MosConsts &c, const T &vgsd, const T &V, const T &vbs);

// The level-3 charge-partition capacitances Cgs, Cgd, Cgb and the terms T1..T5 of the drain and
// bulk currents at the undelayed vgs and signed vds, with their partials in (vgs, vds, vbs).
MosGateCaps MosChargePartition(const MosConsts &c, double vgs, double vds, double vbs);

} // namespace qjeng
