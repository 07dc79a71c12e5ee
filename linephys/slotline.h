// Slotline on a dielectric substrate by a transverse-resonance search for the wavelength ratio,
// in single precision. Lengths in inches, frequency in gigahertz.
#pragma once

#include <cstdint>

namespace linephys {

// The mode of SltCal that takes the model waveguide width from the residual argument.
inline constexpr int32_t kSlotWidthGiven = 3;

// Analysis: Z0 and ee of a slot of width W in a plane with air of height c1 on its open side,
// the substrate (thickness h, permittivity er) backed by air of height c2, in a box of width a,
// metal thickness t. status 1 on every failure.
void StlAnl(float fG, float W, float c1, float h, float c2, float a, float t, float er, float &Z0, float &ee,
            int32_t &status);
// Residual of the transverse-resonance condition at the wavelength ratio p = lambda0/lambda'
// (delta = W/a). p below 1 gives status 1 and leaves the residual as it was.
void SltCal(float er, float p, float c1, float c2, float h, float delta, float a, float fG, int32_t mode,
            float &residual, int32_t &status);
// Closed-form first guess of lambda'/lambda0 for u = W/h and r = h/lambda0.
float SlotFirstGuess(float u, float er, float r);

} // namespace linephys
