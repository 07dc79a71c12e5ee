// The operations of optimisation, yield and statistics that the frame, the circuit-file input, the
// element models and the linear run call: the optimisers, the objective evaluation, the sweep
// indices and the statistical draws. The optimisation area fills them in; until it does, the
// stand-ins report that it is not available.
#pragma once

#include <cstdint>
#include <span>

namespace qjeng {

// A uniform deviate in [0, 1) from the statistics seed.
double StatUniform();
// Two independent standard normal deviates (polar method).
void NormalPair(int32_t &seed, double &first, double &second);
// A value of the tabulated distribution of record t for the sample; status non-zero on failure.
void StatDraw(int32_t record, int32_t sample, double &value, int32_t &status);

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
// Loads the "b5s" sample tables, at most `limit` samples: their count and the number of tables.
void FillRandTab(int32_t limit, int32_t &samples, int32_t &tables);

} // namespace qjeng
