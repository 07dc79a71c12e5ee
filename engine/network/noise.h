// Passive noise of an element and the noise parameters of a two-port. Correlations are
// kelvin-weighted (a passive element at T has C = T (Y + Y^H)/2); the reference is 298 K.
#pragma once

#include <complex>
#include <cstdint>

namespace qjeng {

inline constexpr double kNoiseRefTemp = 298.0;

// C = T (Y + Y^H)/2 over the element's terminal count.
void PasNoi(float temperature);

// The two-port noise parameters in double precision: Rn (ohms), the optimum source admittance
// gopt + j bopt, Fmin and the noise factor f at the source impedance given. ind: 0 good, -1 the
// kind is no noise form (or the record could not be read). unbounded: the source has no positive
// conductance, so F has no finite value (f then holds the single-precision saturation 1e38).
struct NoiseParameters {
  double rn = 0.0, gopt = 0.0, bopt = 0.0, fmin = 1.0, f = 1.0;
  int32_t ind = 0;
  bool unbounded = false;
};
NoiseParameters NoiParOf(int32_t kind, std::complex<double> m11, std::complex<double> m21, double c11,
                         double c22, std::complex<double> c12, std::complex<double> zs);
// The same from the noise record at s (as ClcNoi reads it, from the block's doubles where they are
// kept); failures as ClcNoi reports them, with ind -1.
NoiseParameters ClcNoiOf(std::complex<double> zs, int32_t s);
// The same noise for an element given as S at 50 ohms (kind 100 and above): the noise waves of a
// passive network at T, C = T (I - S S^H)/4, which is (Z0/4)(I + S) C_Y (I + S)^H of PasNoi's.
void PasNoiS50(float temperature);

// Noise parameters of a two-port from M11, M21 and its noise correlation (kinds 2, 50..99, 100
// and above). ind: 0 good, -1 the kind is no noise form (outputs untouched). A source impedance
// that is zero or has no positive conductance gives F = 1e38.
void NoiPar(int32_t kind, double m11r, double m11i, double m21r, double m21i, double c11, double c22,
            double c12r, double c12i, float &rn, float &gopt, float &bopt, float &fmin,
            std::complex<float> zs, float &f, int32_t &ind);

// Noise parameters of the two-port noise record at compiled-circuit index s (a circuit's stored
// block, at its start word; the word before it holds the record code 202): Rn (ohms), the
// optimum source admittance, Fmin and the noise factor F for the source impedance zs. A record of
// another kind sets status 513 with sub-code 1 and key 20188.
void ClcNoi(float &rn, float &gopt, float &bopt, float &fmin, std::complex<float> zs, float &f, int32_t s);

} // namespace qjeng
