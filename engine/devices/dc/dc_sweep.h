// The DC characteristic of a device: the characteristic routines of the families, which fill the
// sweep of family_curves.h, the grid routines they share and the device state block that keeps the
// points. IV (engine/devices/drivers/dc_curves.h) drives them.
#pragma once

#include <cstdint>
#include <span>

#include "engine/devices/family_curves.h"

namespace qjeng {

// Writes the selected device state block to the display unit: its header (rows, entries, the
// counts of the swept ports; -1 rows when the block is empty) and one record per row. status
// non-zero when a write failed.
void WriteDeviceStateBlock(int32_t unit, int32_t &status);
// The header record of a state block alone: point count (kEmptyStateBlock for none), axis count,
// then the counts of the swept ports.
inline constexpr int32_t kEmptyStateBlock = -1;
void WriteStateBlockHeader(int32_t unit, int32_t points, int32_t axes, std::span<const int32_t> counts,
                           int32_t &status);

void IvDiod(int32_t device, DcSweep &sweep, int32_t &status);       // family 1
void IvMatFet(int32_t device, DcSweep &sweep, int32_t &status);     // family 2
void IvCurFet(int32_t device, DcSweep &sweep, int32_t &status);     // family 3
void IvBip(int32_t device, DcSweep &sweep, int32_t &status);        // families 4 and 12
void IvRayFet(int32_t device, DcSweep &sweep, int32_t &status);     // family 5
void IvLd(int32_t device, DcSweep &sweep, int32_t &status);         // family 6
void IvLed(int32_t device, DcSweep &sweep, int32_t &status);        // family 7
void IvPin(int32_t device, DcSweep &sweep, int32_t &status);        // family 8
void IvMosFet(int32_t device, DcSweep &sweep, int32_t &status);     // family 9
void IvDiod13(int32_t device, DcSweep &sweep, int32_t &status);     // family 13
void IvDiod14(int32_t device, DcSweep &sweep, int32_t &status);     // family 14
void IvPhysMesFet(int32_t device, DcSweep &sweep, int32_t &status); // family 16
void IvJfet(int32_t device, DcSweep &sweep, int32_t &status);       // family 17

// The points per curve (control option maxncvpnts), truncated.
int32_t CurvePoints();
// The fraction (0..1) of point k of n (k limited to 1..n): denser at both ends, joined at g = f,
// when maxncvpnts is 30 (its default), else even spacing; n = 1 gives 1.
double CurveSpacing(int32_t k, int32_t n, double f);
// n grid values from low to high, split at zero when the range holds it (n / 2 below zero).
void BiasGrid(double low, double high, double scale, int32_t n, std::span<double> grid);
// n grid values over a..b, split at zero in proportion when the range holds it.
void BiasGridQuad(double a, double b, int32_t n, std::span<double> grid);
// n gate values: bottom, then from the half-volt step at or below bottom up to top.
void GateGrid(double top, double bottom, int32_t n, std::span<double> grid);

} // namespace qjeng
