// The small routines that move the optimisation variables between the compiled circuit and the
// optimisers: placing the optimiser's coordinates into the circuit, clearing the goal groups'
// evaluation state, the logarithmic coordinate of the gradient and minimax optimisers, the
// at-limit test, a guarded reciprocal and the variable line of the reports.
//
// Variables are numbered from 1 (VarTab row i - 1). Each names the middle of three words of the
// compiled circuit: its lower limit, its value (or, for the indirect kinds 3 and 4, the position
// of the value) and its upper limit.
#pragma once

#include <cstdint>
#include <string>

namespace qjeng {

// ln(1e-36): the coordinate of a variable at its lower limit.
inline constexpr double kLogFloor = -82.893066;

// The kind of variable i: 0 unbounded, 1 bounded, 3 unbounded and indirect, 4 bounded and
// indirect. The reader's other type words (a range marker of a named value, the negated slot of a
// data item) name a direct variable with its limits beside it: kind 1.
int32_t VarKind(int32_t i);

// The lower and upper limit of variable i, read beside its stored position; false (both 0) for a
// variable or position outside the tables.
bool VarLimits(int32_t i, float &lower, float &upper);

// Puts the optimiser coordinates X(1..n) into the circuit as the variables' values, by the
// optimiser kind (OptimiserKind): the Levenberg-Marquardt coordinate L + (X - 1) R, the logarithmic
// coordinate of the gradient search (held within the limits of a bounded variable, which is then
// marked at its limit) and of the minimax optimiser, or the value itself for random search.
void PutOptVars();

// Clears the error accumulator and point counter of every goal group of the optimisation goals,
// so that the next goal sweep evaluates every group anew.
void ClrElemMarks();

// ln(value - lower limit of i); kLogFloor when that difference is at most 1e-36.
double VarToLog(double value, int32_t i);
// The inverse: the lower limit of i for y <= kLogFloor, else lower limit + e^y.
double LogToVar(double y, int32_t i);

// For the bounded kinds 1 and 4: -1 when value <= 1.00001 x lower limit, 1 when value >= 0.99999 x
// upper limit, else 0; always 0 for kinds 0 and 3.
int32_t VarAtLimit(int32_t i, double value);

// 1/a when b < |a|; otherwise -c for a < 0, else c.
double SafeRecip(double a, double b, double c);

// True when the engine does not run as a library, or the circuit is linear, or the optimiser is
// the random search.
bool ShowBest();

// Value of variable i in report units: value x factor when the unit word begins with "/", value /
// factor otherwise, unconverted when the factor is 0 (or i is outside the table).
double ReportValue(int32_t i, double value);
// The 4-character unit word of variable i (blanks outside the table).
std::string UnitText(int32_t i);

// The report line of variable i: "  (" i "):" the value in report units, the unit word, 10 blanks,
// "(" i "):", then " At limit" for a variable marked at its limit, else the gradient.
std::string VarLine(int32_t i, double value, double gradient);

} // namespace qjeng
