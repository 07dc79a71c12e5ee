// How the noise of a harmonic-balance noise pass becomes the figures the report shows. Every noise
// source of the pass (the devices' noise currents and the linear subnetwork's noise at each
// sideband) is one entry of a source vector s with the correlation C = E[s s^H] in A^2/Hz; the
// output-port current at sideband j is the row tau_j applied to s. From the upper sideband U and the
// lower one L (held conjugated, as the sideband plan keeps negative frequencies) of a carrier at
// line h follow its noise relative to the carrier, split into the phase and the amplitude part.
#pragma once

#include <complex>
#include <cstdint>
#include <span>

#include "engine/devices/port_noise_temp.h"

namespace qjeng {

using NoiseCplx = std::complex<double>;

// The mean squares and the correlation of the two sidebands at the output.
struct SidebandNoise {
  double upper = 0.0;    // N_U = tau_U C tau_U^H
  double lower = 0.0;    // N_L = tau_L C tau_L^H
  NoiseCplx cross = 0.0; // N_UL = tau_U C tau_L^H
};

// x C y^H over n sources (C column-major, order n).
NoiseCplx NoiseForm(std::span<const NoiseCplx> x, std::span<const NoiseCplx> C, std::span<const NoiseCplx> y,
                    int32_t n);

// The sideband noise of the rows tauU and tauL (each n long) over the source correlation C.
SidebandNoise NoiseCombine(std::span<const NoiseCplx> tauU, std::span<const NoiseCplx> tauL,
                           std::span<const NoiseCplx> C, int32_t n);

// Noise of a carrier relative to its power, per hertz (plain ratios): the whole sideband noise and
// its phase and amplitude parts (rf = ph + am), a part within the rounding of the whole 0. Relative
// to a carrier of 0 they have no value (all three undefined).
struct CarrierNoise {
  double rf = 0.0;
  double ph = 0.0;
  double am = 0.0;
};
CarrierNoise CarrierNoiseOf(const SidebandNoise &n, NoiseCplx carrier);

// The noise factor of a conversion: outputNoise the output's noise at the output sideband, inputNoise
// the part of it a source termination at 290 K would cause (4 k 290 Re(Zt_in) |Z|^2), inputTemp the
// input termination's actual temperature, whose noise outputNoise already holds. Undefined when
// inputNoise is not positive: nothing of the input reaches the output.
double NoiseFactor(double outputNoise, double inputNoise, double inputTemp);

// 10 log10 of a plain ratio (NoiseRatioDb: minus infinity for 0, no value below 0 or for none).
double NoiseDb(double ratio);

} // namespace qjeng
