// Interpolation of tabulated network data onto the analysis frequencies: cubic splines (or
// straight lines) per value column, angle columns through their cosine and sine, dB data,
// linear extrapolation outside the table with a warning once per loaded circuit. Results are
// written as one block per analysis frequency into the compiled circuit array (or a keyed data
// table for more than 272 ports), through the InterpTarget the engine binds.
#pragma once

#include <cstdint>
#include <span>

namespace common {

inline constexpr int32_t kKeyedPortBase = 272; // n above this: n - 272 ports into a keyed table

// count >= 0: reads count points from the DATA scratch unit, skipping `source` leading fields;
// count < 0: takes the stored tabulated-data record number `source` (its mode replaces mode).
// mode 0 splines, 1 straight lines. kind 31 (dB) becomes 1. key: the keyed-table key (n > 272),
// advanced for every keyed table read from data lines. Failures leave the reader's error count
// -1 (stop, full array, absent record) or count one reader error (bad data lines).
void DataInterp(int32_t count, int32_t source, int32_t &kind, int32_t n, int32_t mode, int32_t &key);
// Values per frequency point for a kind and port count (the kept value for kinds without one).
int32_t ValuesPerPoint(int32_t kind, int32_t n);
// Whether value column j (from 1) of a point of the kind is an angle in degrees, interpolated
// through its cosine and sine (a polar table's angles; every value of a goal table of negative
// kind, the second of one of kind -12).
bool IsAngleColumn(int32_t kind, int32_t j);

// Allocates the work arrays and runs Interpa; 20576 when they cannot be allocated.
void CallInterpa(int32_t npts, int32_t count, int32_t source, int32_t &kind, int32_t n, int32_t mode,
                 int32_t vpp, int32_t &key);

// Reads npts points of vpp values into x and the column-major table (vpp x npts); false after
// message 291 (one reader error counted).
bool RdDataPts(int32_t npts, std::span<float> x, std::span<float> table, int32_t vpp, int32_t skip,
               int32_t n);
// Reads the next data line of the DATA unit (comment lines skipped); fields < 0 at the end.
void RdDataLine(int32_t &lines, int32_t &fields);

// Spline of Forsythe, Malcolm and Moler on component (1 or 2) of the value pairs: on
// [x_i, x_i+1], y = y_i + b_i t + c_i t^2 + d_i t^3. Arrays of pairs: entry i of component c
// at 2 i + c - 1.
void SplCof(int32_t n, int32_t component, std::span<const float> x, std::span<const float> values,
            std::span<float> b, std::span<float> c, std::span<float> d);
// Value at u: linear extrapolation outside the table (angles of two-component columns
// extrapolated as angles, status 1), plus 100 in status when u is more than 1e-7 outside;
// inside the spline (mode 0) or the straight line (other modes).
float SplVal(int32_t n, int32_t component, float u, std::span<const float> x, std::span<const float> values,
             std::span<const float> b, std::span<const float> c, std::span<const float> d, int32_t components,
             int32_t &status, int32_t mode);

} // namespace common
