// The phase-shifter set-up of an optimisation: before the first pass of a linear optimisation
// whose goals ask for the phase-shifter response, PShftr finds that goal, takes the wanted phase
// difference and the weights of the error terms from the host's request or a short dialogue,
// loads the goal circuit's port list into the linear analysis and asks the optimisation control
// for one linear analysis first (OptSpec's phase-shifter analysis request).
#pragma once

#include <cstdint>

namespace qjeng {

// Where the phase-shifter goal lies: its goal section (0 when there is none) and its entry. A walk
// that met a position outside the compiled circuit sets `outside` and finds nothing.
struct PhaseShifterGoal {
  int32_t section = 0;
  int32_t entry = 0;
  bool outside = false;
};
// The first goal entry of the optimisation goals with response kind 1 (modulo 1000) and goal type
// 36, walking every section, goal list and entry with checked and bounded positions.
PhaseShifterGoal FindPhaseShifterGoal();

// What loading a goal section's port list met: a port kind other than 1, 2, 12 and 14, or a
// section whose ports lie outside the compiled circuit or exceed the list.
enum class PortListFault { kNone, kKind, kOutside };
// Loads the port list of the goal section at `section` into LinCtl.
PortListFault LoadPortList(int32_t section);

// The set-up itself: clears the status, the sub-code and the analysis request and sets the
// defaults (weights 1.0), then, for a phase-shifter goal of one or two ports, the settings. A bad
// port kind or position gives status 505, sub-code 1 and message 10012.
void PShftr();

} // namespace qjeng
