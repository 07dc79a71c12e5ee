// Two-port figures of merit from the working two-port (S11, S12, S21, S22 with the terminations
// Zs and ZL in twoPortWork()): stability and maximum gains, the three power gains, gain,
// reflection, stability, noise and mismatch circles, circle mapping, group delay, the map of a
// response over a probe element and a guarded arc tangent. Single precision throughout.
//
// StabGain, GainCir, RhoCir and the stability circles take |Sij| from the magnitude table of the
// current element (ElmPolar, filled by CPolarList): refresh it after changing the two-port.
#pragma once

#include <complex>
#include <cstdint>
#include <span>

namespace qjeng {

using CplxF = std::complex<float>;

// Case: 1 |S12|, |S21| both below 1e-18; 2 only |S12|; 3 only |S21|; 4 K <= 1; 5 K > 1 and
// |Delta| >= 1; 6 K > 1 and |Delta| < 1.
void StabGain(float &k, CplxF &delta, float &d2, float &b1, float &b2, CplxF &c1, CplxF &c2, float &mag,
              float &msg, CplxF &gms, CplxF &gml, int32_t &caseCode);

// Available, operating and transducer gain at the terminations of the working two-port. They
// renormalise its S values to 50 ohms first; a two-port without transmission has gain 0.
float GainGA();
float GainGP();
float GainGT();
// Renormalises the S values from the references (zs, zl) to 50 ohms.
void RenormS(CplxF zs, CplxF zl);

// Constant-gain circle: side +1 available gain in the source plane, -1 operating gain in the
// load plane.
void GainCir(int32_t side, float k, float d2, CplxF c1, CplxF c2, float g, float &centreRe, float &centreIm,
             float &radius);
// The image of a termination circle at the other port (conjugate reflections).
void MapCir(int32_t side, CplxF centre, float radius, CplxF delta, CplxF &imageCentre, float &imageRadius);
// Terminations at one side that give |reflection| = q at the other (q = 1: stability circle).
void RhoCir(int32_t side, float q, CplxF &centre, float &radius);
// The point of a circle towards p, its image at the other port, and the mismatch circle of
// factor m around it.
void CirPtRfl(CplxF delta, int32_t side, float centreRe, float centreIm, float radius, float pointRe,
              float pointIm, float m, float &mappedRe, float &mappedIm, float &mismatchRe, float &mismatchIm,
              float &mismatchRadius);
// Constant-noise circle for the noise factor f (ratios; rn normalised to the reference).
void NoiseCir(float f, float fmin, CplxF gopt, float rn, float &centreRe, float &centreIm, float &radius);
// Group delay in seconds from a frequency pair: minus the phase step from s1 to s2 (within
// +-180 degrees, so a pair may straddle a wrap of the phase) over the step of the angular
// frequency as the elements were analysed at; 0 for equal frequencies or a vanishing value.
float GrpDelay(float f2, CplxF s2, float f1, CplxF s1);
// The bilinear map w(z) = A + B (z - conj C)/(z + C) through the responses at z = j, 1, -j, and
// with y = 1/z the coefficients B' and C'.
void MapCoef(std::span<const CplxF, 3> w, CplxF &a, CplxF &b, CplxF &c, CplxF &bp, CplxF &cp);
// The map of 1/w; a degenerate map is left unchanged with ErrFlag 1.
void MapRecip(CplxF &a, CplxF &b, CplxF &c, CplxF &bp, CplxF &cp);
// Full-quadrant arc tangent with 0 for a vanishing argument.
float SafeAtan2(float y, float x);

} // namespace qjeng
