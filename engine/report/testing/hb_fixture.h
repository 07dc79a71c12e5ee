// Small harmonic-balance states for the results file and the reports that read the same view:
// loadHbFixture fills the view WriteHBOut and the text report take (and installs it as their
// source) by name. Every state reports its device ports' currents and its state-variable count.
//   OneTone       f1 = 1 GHz, H = 3, one diode, one kind-1 circuit port on 50 + j0 driven by
//                 E = 1 V at line 1; outputs: the error and the output power
//   OneToneSweep  OneTone with a dBm sweep of source 1 (-10 dBm at point 1, one dB a point)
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

#include "engine/report/hb_report.h"
#include "engine/report/results_file.h"

namespace qjeng::testing {

// False (nothing changed) for an unknown name.
bool loadHbFixture(std::string_view name);
// The loaded view; a test or the scripted run changes its point words between calls.
HbResultsInput &hbFixture();
// The fixture's swept value at point p (OneToneSweep).
double fixtureSweepValue(int32_t point);
// The linear subnetwork's matrices at the loaded fixture's device ports (n of them, leading
// dimension n): Y0 = 0.02 S on the diagonal, and at line index l (1..H) (0.02 + 0.01 l j) S.
SubnetMatrices fixtureSubnet();
// Back to the engine's blocks.
void unloadHbFixture();

} // namespace qjeng::testing
