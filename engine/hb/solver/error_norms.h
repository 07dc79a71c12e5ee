// The numbers the minimisers and the run controller judge a harmonic-balance state by: the DC and
// harmonic-balance error norms, the least-p-th objective over the error and the goals, and the
// output quantities (port power, harmonic ratio, reflection, efficiency, gain, power-added
// efficiency, line frequency) with the three port functions the reports share.
#pragma once

#include <complex>
#include <cstdint>

namespace qjeng {

struct RunOptions;

// Every norm term and every sum of squares is capped here: a diverging device gives large but
// finite norms.
inline constexpr double kNormCap = 1e48;
// Below this |Z + Zs| a reflection has no finite value.
inline constexpr double kReflectionPole = 1e-13;
// Decibel floor of the goal terms on power-like outputs.
inline constexpr double kGoalDbFloor = 1e-25;

// EDC, EHB (hbResid().error, also output 1) and, when final is 0 or in an optimisation run, the
// outputs 2..NOUT; status 0 or the first nonzero status of an output.
void HbErrNorm(int32_t final, int32_t &status);
// The objective F and its terms T(k) (hbResid()), the least-p-th of the terms with p option pth of
// the options handed. Status -1 after message 1092 when a term's output is unavailable at the first
// iteration (F then unchanged; 1501 is kept).
void HbObjFun(const RunOptions &options, int32_t &status);

// The first RF source driving external port p at a line of line h's frequency group; -1 if none.
int32_t PortIndex(int32_t h, int32_t p);
// Output q into the output table; status 0.
void NlOutVal(int32_t q, int32_t &status);

// Power in watts at external port p, line h (h <= 0: the DC power leaving the circuit there,
// dcSupplyTable()); for a driven port the power reflected towards its source.
double PortPower(int32_t h, int32_t p);
// dcSupplyTable() from the external ports' DC currents (hbLinCurrents()).
void DcPortPowers();
// The impedance port p sees at line h; (1e300, 0) when no current flows there.
void PortImped(int32_t h, int32_t p, std::complex<double> &Z);

} // namespace qjeng
