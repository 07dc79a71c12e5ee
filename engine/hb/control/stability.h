// The stability sweep inside the run controller. One parameter (sweep entry 1: a tone frequency, a
// bias level or an RF source level) is swept while a probe quantity is watched: the amplitude of
// one state on one line, or its DC value. Two variants:
// - switching continuation: where the parameter cannot be stepped past a turning point of the
//   solution curve, the probe amplitude becomes the swept quantity (SWTCON) until the parameter
//   leaves the window it had at the switch, then the parameter takes over again; sign changes of
//   the Jacobian's determinant (CALDET, DET) near a reversal of the parameter's direction mark the
//   turning points;
// - Nyquist plot: the step follows the phase and magnitude change of the complex value the
//   linearised analysis leaves after each point, and the phase is accumulated (TPHDEL).
// The words are HbState::stab and SwitchedContinuation; StabInit, SWTMNG and NyqStep are the
// run services' (run_services.h).
#pragma once

#include <complex>
#include <cstdint>

namespace qjeng {

// The sweep is stepped by XSTEP: a stability sweep after its first switch or Nyquist rejection.
bool StabilitySteps();
// The probe value of the present solution: the probe state's DC value on line 0, else the
// magnitude of its value on the probe line (0 for a probe outside the states).
double ProbeOfSolution();

// The run controller's stability branches. StabRecordSwitching: SWTCON of the calculation just
// done into the switching history (row step + 1). StabFarCheck: FAR of a passed point from the
// probe norm of the last accepted point (and the per-tone norms of a multi-tone run).
// StabEndCheck: the verdict of a passed point while stepped (code 0, 1, 11 or 1009; step + 1).
// StabNewPoint: the next target into row step + 1 from XSTEP halved `halvings` times (code 102
// or 11 where the sweep cannot go on).
void StabRecordSwitching();
void StabFarCheck();
void StabEndCheck();
void StabNewPoint(int32_t halvings);
// The recording parts: SAVEVR's (the first step, the probe's change) and SavePoint's (direction,
// determinant sign changes and turning points; in the Nyquist variant the accumulated phase).
void StabSaveVr();
void StabSavePoint();

// The stability sweep: its start at the beginning of a run (status 0, or non-zero to end the run),
// the switching between the sweep variable and the probe amplitude after a point (code in and out,
// above kSwitchRequest a request to switch) and the step control of the Nyquist variant.
inline constexpr int32_t kSwitchRequest = 1000;
void StabInit(int32_t &status);
void SWTMNG(int32_t &code);
void NyqStep(int32_t &code);
// The Nyquist measure (the accumulated phase change in units of pi) that the point whose monitored
// value is z brings, before the step control has accepted it: what that point's report carries.
double NyquistMeasure(std::complex<double> z);

} // namespace qjeng
