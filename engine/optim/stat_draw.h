// The fixed table of 100 pairs of random samples and the draw of one toleranced value from a
// tabulated distribution or from that table. FillRandTab and StatDraw, which the circuit-file
// input and the element models call, are declared in engine/core/seams/optim.h.
//
// The tabulated distributions: "B5D" is the DIST block's sample list (DistSize values in DistNk
// columns), "B5S" the fixed table read as 2 columns of 100 rows, and "B6S" the fixed table by
// pairs (GetRandTab). A record's row offset moves the draw down its column until a value lies
// within the record's bounds.
#pragma once

#include <array>
#include <cstdint>

namespace qjeng {

// The fixed sample table: a length word (200), a kind word (2) and 100 pairs, the first member
// uniform in [-0.8, 0.7), the second a standard normal deviate limited to [-4, 3] by rejection.
inline constexpr int32_t kRandTabValues = 200;
inline constexpr int32_t kRandTabColumns = 2;
struct RandTab {
  int32_t length = 0;
  int32_t kind = 0;
  std::array<float, kRandTabValues> values{};
};
RandTab &randTab();

// Member j (1 uniform, 2 normal) of pair i; pairs repeat after 100. (1, 1) fills the table anew
// (the same table every time); so does any pair of a table never filled. A member outside 1..2
// gives false.
bool GetRandTab(int32_t i, int32_t j, float &value);

// A value of the tabulated distribution of the record whose first element is `record`, for the
// sample number; sample 1 reads the tables. Status non-zero on failure.
void StatDraw(int32_t record, int32_t sample, double &value, int32_t &status);

// Fills the "b5s" sample table (100 pairs): its length and kind words, 200 and 2; a limit below
// the length gives 0 and 0.
void FillRandTab(int32_t limit, int32_t &samples, int32_t &tables);

} // namespace qjeng
