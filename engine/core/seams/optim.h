// The operations of optimisation, yield and statistics that the frame, the circuit-file input, the
// element models, the linear run and the harmonic-balance side call: the optimisers, the objective
// evaluation, the sweep indices, the statistical draws and samplers, the variable placement and
// the relative comparisons (those in core). The optimisation area fills them in; until it does,
// the stand-ins report that it is not available.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qjeng {

// A uniform deviate in [0, 1) from the statistics seed (StatOpt element 57).
double StatUniform();
// Two independent standard normal deviates (polar method) from the uniform generator on `seed`.
void NormalPair(int32_t &seed, double &first, double &second);
// A value of the tabulated distribution of the record whose first element is `record`, for the
// sample number; sample 1 reads the tables. Status non-zero on failure.
void StatDraw(int32_t record, int32_t sample, double &value, int32_t &status);
// Puts statistical sample k into the circuit (0: the nominal values back); status 0 or 1.
void StatSample(int32_t k, int32_t &status);
// Puts sensitivity step k into the circuit (0: the nominal values back); status 0 or 1.
void SensStep(int32_t k, int32_t &status);

// Variable placement. Mode 1 puts the variable part of the harmonic-balance solution into the
// circuit; status 0 or the failing device check's status.
void PutOptVar(int32_t mode, int32_t &status);
// Position of variable v's value (through the indirection of kinds 3 and 4), and its stored
// position; 0 for a variable outside the table.
int32_t OptVarPar(int32_t v);
int32_t OptVarIdx(int32_t v);
// Word k of the compiled circuit := x in single precision (nothing outside 1..50,000).
void SetParVal(double x, int32_t k);
// Comparisons within 1e-6 relative to the first argument: |a - b| <= |a| 1e-6; a >= b; a <= b.
bool RelEq(double a, double b);
bool RelGe(double a, double b);
bool RelLe(double a, double b);

// The harmonic-balance optimisation variables (at most 4), in internal units: each one's current
// value and its bounds. Empty while the run optimises none.
struct HbOptVar {
  double value = 0.0, lower = 0.0, upper = 0.0;
};
void HbOptVars(std::vector<HbOptVar> &vars);

void OptControl();
void SEARCH();
void RandomSearch();
void MMLC();
void AnaEval();
void LevMarOpt(std::span<double> a, std::span<double> b, std::span<double> v1, std::span<double> v2,
               std::span<double> v3, std::span<double> v4, std::span<int32_t> iv, int32_t n);
void ClrNxt();
void GetSweepIdx(int32_t dimension, int32_t &index, int32_t &count);
void SetSweepIdx(int32_t dimension, int32_t index);
int32_t PhsShftKind();
// Fills the "b5s" sample table (100 pairs): its length and kind words, 200 and 2; a limit below
// the length gives 0 and 0.
void FillRandTab(int32_t limit, int32_t &samples, int32_t &tables);

} // namespace qjeng
