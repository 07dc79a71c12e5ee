// Placement of the optimisation variables of a nonlinear circuit, whose values are part of the
// harmonic-balance solution: circuit parameters, source amplitudes and phases, and entries of the
// source-value table. PutOptVar, OptVarPar, OptVarIdx and SetParVal, which the harmonic-balance
// side calls, are declared in engine/core/seams/optim.h with the relative comparisons.
//
// A variable's nonlinear code (VarTab `kindCode`): 0 a circuit parameter; last digit 1 a source
// amplitude whose tens digit gives its unit (0 or 3 voltage, 1 power, 2 power in dBm); 2 a source
// phase; 3 the source's entry of the source-value table. Its source number is VarTab `ordinal`.
#pragma once

#include "engine/core/seams/optim.h"

namespace qjeng {

// Copies the value of every element-defined source (the sources after the entries of the
// circuit's source record) into the source-value table.
void RefreshElemSrc();

} // namespace qjeng
