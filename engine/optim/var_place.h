// Placement of the optimisation variables of a nonlinear circuit, whose values are part of the
// harmonic-balance solution: circuit parameters, source amplitudes and phases, and entries of the
// source-value table. The harmonic-balance side reaches OptVarPar through the optimisation seam;
// the circuit word it writes (SetParVal) is the core's.
//
// A variable's nonlinear code (VarTab `kindCode`): 0 a circuit parameter; last digit 1 a source
// amplitude whose tens digit gives its unit (0 or 3 voltage, 1 power, 2 power in dBm); 2 a source
// phase; 3 the source's entry of the source-value table. Its source number is VarTab `ordinal`.
#pragma once

#include <cstdint>
#include <vector>

namespace qjeng {

// Copies the value of every element-defined source (the sources after the entries of the
// circuit's source record) into the source-value table.
void RefreshElemSrc();

// Variable placement. Mode 1 puts the variable part of the harmonic-balance solution into the
// circuit; status 0 or the failing device check's status.
void PutOptVar(int32_t mode, int32_t &status);

// Position of variable v's value (through the indirection of kinds 3 and 4), and its stored
// position; 0 for a variable outside the table.
int32_t OptVarPar(int32_t v);
int32_t OptVarIdx(int32_t v);

// The optimisation variables of the loaded circuit, in internal units: each one's value as the
// compiled circuit holds it and its bounds. Empty while the circuit has none.
struct HbOptVar {
  double value = 0.0, lower = 0.0, upper = 0.0;
};
void HbOptVars(std::vector<HbOptVar> &vars);

} // namespace qjeng
