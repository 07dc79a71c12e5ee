// The tabulated noise data of a nonlinear device and the waveform sections of its noise evaluation:
// where each family's noise waveforms lie in the evaluation's first work array, the reading of a
// device's noise table (spline grids, scattered bias points or a keyed polynomial record) and the
// interpolation at a bias point.
//
// Layout of the tabulated data (the device's column of the model scratch array, 1-based words):
//   1        table kind: 1 keyed polynomial record (FET families), 2 or 3 tables;
//   160, 161 kind 3: the flicker mode and the flicker frequency exponent;
//   kind 1:  from word 2, thirteen items, each a code followed by its data (NoisePolyTable);
//   kinds 2 and 3, two-coordinate families (a grid):
//            2 nx, 3 ny, 4 item count g, 5..8 x range (lower, upper) and y range;
//            from word 162: the x axis (nx ascending values), the y axis (ny), then g grids of
//            nx x ny values (column-major, x fastest);
//   kinds 2 and 3, three-coordinate families 9 and 12 (scattered points):
//            2 point count n, 4 item count g, 5..10 x, y and z ranges;
//            from word 162: X(1..n), Y(1..n), Z(1..n), then g value sets of n values.
// Items in order: the flicker families K' and A; the FET families N1, N2, Re N3, Im N3, K', A. An
// item beyond the count is absent.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/devices/family_noise.h"

namespace qjeng {

// ---- waveform sections

// The section numbers of a family's noise waveforms by position 1..12 (kNoSection: not used), as
// the family's row gives them (engine/devices/family_noise.h).
struct NoiseSections {
  std::array<int32_t, kNoiseSectionPositions> section{};
  int32_t at(int32_t position) const { return section[static_cast<size_t>(position - 1)]; }
};
// False for a family without noise waveforms.
bool NoiseSectionLayout(int32_t family, NoiseSections &out);

// ---- interpolation over scattered points

struct BiasRange {
  double lo = 0.0;
  double hi = 0.0;
  double clamp(double v) const { return v < lo ? lo : (v > hi ? hi : v); }
};
// Inverse-distance interpolation of V at (x, y, z) over the table points (X, Y, Z) (n = the
// shortest of the four spans): 4 nearest points when x and y lie strictly inside their ranges,
// else 3 (all when fewer). A bias point on kept points gives the mean of their values.
double NearBiasPts(double x, double y, double z, std::span<const double> X, std::span<const double> Y,
                   std::span<const double> Z, std::span<const double> V, const BiasRange &xRange,
                   const BiasRange &yRange);

// ---- keyed polynomial record (FET data of kind 1)

// Coefficient matrix of a polynomial in the two bias coordinates: rows the powers of y, columns the
// powers of x (column-major).
struct NoisePoly {
  int32_t rows = 0;
  int32_t columns = 0;
  std::vector<double> c;
  bool present() const { return rows > 0 && columns > 0; }
  double value(double x, double y) const;
};
inline constexpr int32_t kPolyFlickerMode = 101; // flicker coefficients given: no flicker waveform
struct NoisePolyData {
  std::array<BiasRange, 2> range{}; // codes 1..4
  std::array<NoisePoly, 3> N{};     // codes 5, 6, 7: N1, N2, |N3|
  double flicker = 0.0;             // code 8
  double flicker2 = 0.0;            // code 9 or 23
  double X = 1.0;                   // code 10 (not positive: 1.0)
  double X2 = 2.0;                  // code 11 (not positive: 2.0)
  std::array<double, 2> further{};  // codes 12, 13
  int32_t F = 0;                    // kPolyFlickerMode when a flicker coefficient is positive
};
// Reads the thirteen items from words (the record after its kind word). False when a code is
// unknown, a count is not a whole number in range, or an item runs past the record: nothing
// outside words is read.
bool NoisePolyTable(std::span<const double> words, NoisePolyData &out);

// ---- a device's noise table

inline constexpr int32_t kTableKindPoly = 1;
inline constexpr int32_t kTableKindGrid = 2;
inline constexpr int32_t kTableKindFlicker = 3;
inline constexpr int32_t kNoiseDataStart = 162; // first word of axes and values

enum class NoiseItem : int32_t { kN1 = 0, kN2, kN3Re, kN3Im, kK, kA };

struct NoiseTable {
  int32_t kind = 0;
  bool scatter = false; // three coordinates, interpolated by NearBiasPts
  BiasRange x, y, z;
  // Grid: axes, value grids and their second-derivative tables along y.
  std::vector<double> xAxis, yAxis;
  std::vector<std::vector<double>> grid, second;
  // Scattered points and their value sets.
  std::vector<double> X, Y, Z;
  std::vector<std::vector<double>> values;
  NoisePolyData poly;
  bool fet = false;

  // Whether the table gives the item, and its value at the (already clamped) bias point.
  bool has(NoiseItem item) const;
  double value(NoiseItem item, double xv, double yv, double zv = 0.0) const;

private:
  int32_t index(NoiseItem item) const;
};

// Reads device `device`'s table of family `family` from its data column. A malformed table is
// refused with a message naming the device (status -1); status 0 otherwise.
void NoiseTableSetup(int32_t family, int32_t device, std::span<const double> data, NoiseTable &out,
                     int32_t &status);

} // namespace qjeng
