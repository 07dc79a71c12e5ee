// The generic single-line driver: one to four sections of line of any medium on one substrate
// of the compiled circuit, each evaluated at the current element's frequency into impedance,
// permittivities, attenuations, length and the complex products the element models use.
#pragma once

#include <complex>
#include <cstdint>
#include <span>

namespace linephys {

// Which substrate kinds the driver takes: the engine's line elements only microstrip and
// stripline (kinds 1, 2), the line calculator kinds 1 to 7. Each program sets it at start.
enum class KezOneMode { kEngine, kLineProgram };
void SetKezOneMode(KezOneMode mode);
KezOneMode kezOneMode();

// Evaluates the sections of lineMod() on the substrate at lineMod().subPos of the compiled
// circuit `words` (positions from 1) at the frequency of the current element. On an error it
// sets ErrFlag and the element's error word and returns; sections done keep their results.
void KezOne(std::span<const float> words);

// Low-frequency line of a microstrip section (metres, ohms per square, hertz): complex
// characteristic impedance and propagation constant per metre from R, L, G and C, and the
// weight q of the high-frequency model in the blend. Key 20625 when w is not above 0.
void LowFreqKez(double w, double h, double cover, double t, double er, double Rs, double tand, double f,
                std::complex<double> &Zc, std::complex<double> &gamma, double &q);

} // namespace linephys
