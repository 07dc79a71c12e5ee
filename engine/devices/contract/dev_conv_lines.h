// The conversion spectra of the device evaluated last, as the harmonic-balance Jacobian reads them.
#pragma once

#include <complex>
#include <cstdint>

namespace qjeng {

// The conversion spectra of the device evaluated last, for its port pair (a, b) (1..3) at harmonic h
// (-240..240) of the derivative grid: X = d I_a / d V_b, Y = d I_a / d V_b', Z = d I_a / d V_b'' and
// T the delayed transconductance (I2 against V1 delayed; zero for every other pair), with tau the
// delay of the device's first voltage port (0 when it has none). On the network side the same
// derivatives of the port voltage R_a that the network sees. A pair or harmonic outside its range,
// or a derivative no spectrum holds, reads 0.
struct DevConvValues {
  std::complex<double> X, Y, Z, T;
  double tau = 0.0;
};
enum class ConvSide : int32_t { kNetwork, kDevice };
DevConvValues DevConvSpectra(int32_t device, int32_t a, int32_t b, int32_t h,
                             ConvSide side = ConvSide::kDevice);

} // namespace qjeng
