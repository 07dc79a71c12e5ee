// The shared blocks of the linear analysis: its control words (which the readers also write), the
// working port matrix of the reports and responses, the pivot-pair log and the noise switches,
// with their owner resets.
#pragma once

#include <array>
#include <cstdint>

#include "common/linalg/two_port_work.h"

namespace qjeng {

// Control words of the linear analysis that the run set-up resets or reads.
struct LinCtl {
  int32_t solveWord1 = 0;
  int32_t solveWord2 = 0;
  int32_t solverOption = 0;
  double freqTolerance = 0.001;
  int32_t freqIndex = 0; // index of the current frequency point
  // Points a sweep has solved above 100 kHz and above 0 Hz; a caller that solves frequencies of
  // its own resets them before its first frequency and counts as a sweep does.
  int32_t pointsAboveRf = 0;
  int32_t pointsAbove0 = 0;
  // Words the circuit-file readers write.
  int32_t OutListStart = 0;    // index of the first word of the OUT block's output list
  int32_t OptGoalStart = 0;    // index of the word naming the OPT/SPEC goal block's trailer
  int32_t StatGoalStart = 0;   // the same for the STAT goal block
  float RefResistance = 50.0f; // reference resistance of the analysis ("rsrce"), ohms
  int32_t SetupCount = 0;      // count word of the linear set-up (1 after the completion checks)
  // The port list of the optimisation circuit, loaded by the optimisation control and the
  // phase-shifter set-up: the port count, then per port either a signed port number (kind 12
  // positive, kind 14 negated) or, with port number 0, the two termination values.
  struct PortEntry {
    int32_t port = 0;
    std::array<float, 2> value{};
  };
  static constexpr int32_t kMaxListedPorts = 23;
  int32_t portCount = 0;
  std::array<PortEntry, kMaxListedPorts> ports{};
  int32_t phaseShifterResult = 0; // cleared before the phase-shifter set-up
};
LinCtl &linCtl();

// The working port matrix of the reports and responses (common/linalg/two_port_work.h).
common::TwoPortWork &twoPortWork();

// The log of node pairs that elements and blocks tie together by an ideal connection: pair i
// (from 1) is (first[i - 1], second[i - 1]), second 0 meaning ground. The count is
// CurrentElement::PivLogCount and never exceeds the capacity; a refused append sets ErrFlag 20.
inline constexpr int32_t kPivLogPairs = 557;
struct PivLog {
  std::array<int32_t, kPivLogPairs> first{};
  std::array<int32_t, kPivLogPairs> second{};
};
PivLog &pivLog();
// Appends the node pair (a, b) to the pivot-pair log; a full log stores nothing, keeps the count
// at its capacity and sets ErrFlag 20. PivLogAppend tells whether the pair was stored.
int32_t LogNodePair(int32_t a, int32_t b);
bool PivLogAppend(int32_t a, int32_t b);
// Binds the log as the target of the line models' node pairs (AddNodePair), so that they and the
// kernels fill one log. The engine's initialisation calls it.
void BindPivLog();

// The two noise switches of the linear solve: both 1 once noise-correlation data of the run's port
// circuits are stored. The noise circles and tables need both, the noise row the second.
struct NoiseSwitches {
  int32_t first = 0;
  int32_t second = 0;
};
NoiseSwitches &noiseSwitches();

// Whether the linear solve carries the noise correlation along with the admittances: on unless a
// caller that reads nothing of a run's noise turns it off for the run. Turned off, the solve leaves
// the correlation out of stamping and reduction, every stored block holds a zero correlation, and
// both noise switches are 0 until a run with it on stores its blocks, so every noise reader
// refuses the run's results instead of reading zeros. The admittances are the same either way.
namespace detail {
extern bool gNoiseCarried; // read at every stamp and reduction: through the inline reader
} // namespace detail
inline bool NoiseCarried() { return detail::gNoiseCarried; }
void CarryNoise(bool on);

// Reference resistance (ohms) of the response evaluation's standard terminations, which the
// impedance element with reference terminations reads: the real part of the source termination
// that the response evaluation puts into the working two-port before it solves the probe points.
inline double refTermZ() { return static_cast<double>(twoPortWork().z[0].real()); }

// The pivot settings of the port reduction: a pivot measure below pivlim starts the search for a
// better pivot, which stops at a measure of pivlim * pivmul. The circuit-file reader copies the
// options "pivlim" and "pivmul" (kOptPivLim, kOptPivMul) into them.
struct PivotSettings {
  double pivlim = 0.001;
  double pivmul = 100.0;
};
PivotSettings &pivotSettings();

// Owner resets used by the run set-up.
void ResetLinCtlForInit(); // the two circuit-solve words and the solver option := 0
void ResetLinCtlForRun();  // frequency tolerance := 0.001

} // namespace qjeng
