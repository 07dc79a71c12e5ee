// Passive noise of an element and the noise parameters of a two-port. Correlations are
// kelvin-weighted (a passive element at T has C = T (Y + Y^H)/2); the reference is 298 K.
#pragma once

#include <complex>
#include <cstdint>

namespace qjeng {

inline constexpr double kNoiseRefTemp = 298.0;

// C = T (Y + Y^H)/2 over the element's terminal count.
void PasNoi(float temperature);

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
