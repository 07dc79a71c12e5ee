// Small harmonic-balance states for the results file and the reports that read the same view:
// loadHbFixture fills the view WriteHBOut and the text report take (and installs it as their
// source) by name. Every state reports its device ports' currents and its state-variable count.
//   OneTone       f1 = 1 GHz, H = 3, one diode, one kind-1 circuit port on 50 + j0 driven by
//                 E = 1 V at line 1; outputs: the error and the output power
//   OneToneSweep  OneTone with a dBm sweep of source 1 (-10 dBm at point 1, one dB a point)
//   PathWide      Terminals in a nonlinear optimisation, swept over the fundamental (1 GHz at
//                 point 1, 0.1 GHz a point) and the bias source at port 2 (5 V, 0.5 V a point);
//                 its second RF source (port 5, line 2) is optimised
//   DcOnly        H = 0: the diode, a DC source of 2 V at the port, no RF entries
//   Udm           user-model devices of families 25, 25, 26, 25
//   LinSsNoise    linearised and noise analyses: two circuit records, the second of stored size 2
//   Acpr          adjacent-channel outputs at ports 1 and 2
//   Terminals     five external ports (bias sources at 2 and 4, RF sources at 1 and 5, physical
//                 ports 1, 2 and 5), five device ports, outputs of kinds 1, 3, 8, 13 and 5, two
//                 optimisation variables (the first on its lower bound), sources and loads whose
//                 table entries have closed forms
#pragma once

#include <string_view>

#include "engine/core/seams/report.h"
#include "engine/report/hb_report.h"
#include "engine/report/results_file.h"

namespace qjeng::testing {

// False (nothing changed) for an unknown name.
bool loadHbFixture(std::string_view name);
// The loaded view; a test changes its point words (iterations, point counter, swept values)
// between calls as the engine's run would.
HbResultsInput &hbFixture();
// The linear subnetwork's matrices at the loaded fixture's device ports (n of them, leading
// dimension n): Y0 = 0.02 S on the diagonal, and at line index l (1..H) (0.02 + 0.01 l j) S.
SubnetMatrices fixtureSubnet();
// Back to the engine's blocks.
void unloadHbFixture();

// The solution path of a sweep state (OneToneSweep, PathWide) in the engine's blocks, as the set-up
// and the run controller leave them: the sweep table, the spectrum, the sources, the outputs, the
// variables and every point of the path store. The run's words (the stored-point count, the point
// counter, the stopping entry) stay as the reset left them: a test sets what its run would have.
// False (nothing changed) for another name.
//   OneToneSweep  the error 10^-6 p A and the output power -3 + (p - 1) dB at point p
//   PathWide      outputs of kinds 1, 3, 8, 13 and 5 (coefficients R1 = 1/(p + 2) at -10 p degrees,
//                 T1 = 3 + p at 45 degrees); variables 1 + 0.1 p nH and 2 pF, and the optimised
//                 source 0.5 p V at 30 degrees
bool loadPathFixture(std::string_view name);
// The blocks the solution path report reads, back to their state at load (the path store's points
// and the column descriptions included); the source operation unbound.
void resetPathBlocks();

} // namespace qjeng::testing
