// The output forms of a device evaluation: a waveform column into a port's DC value and lines, or
// into the two-sided spectrum of a derivative array; the derivative arrays of an identically zero
// or unit derivative; the time-derivative term of a charge; and the sign turn of the currents
// (computed into the device, stored out of it).
#pragma once

#include <cstdint>
#include <span>

#include "engine/core/nonlinear/dev_lines.h"

namespace qjeng {

// The forward transform of a column into the DC value and lines 1..H of a port spectrum.
void ColumnToSpectra(std::span<const double> column, PortSpectrum &port);
// The forward transform of a derivative column into DevWave array s over lines -G..G; an s outside
// 0..44 changes nothing.
void ColumnToArray(std::span<const double> column, int32_t s);
// Array s zero over -G..G.
void ZeroDeriv(int32_t s);
// Array s zero over -G..G but 1 + 0j at line 0.
void UnitDeriv(int32_t s);
// A(m) += j omega_m B(m) and A(-m) -= j omega_m B(-m) for grid lines m = 1..G (A(0) unchanged):
// the derivative of i = q' where A holds d i/d x and B d q/d x.
void AddTimeDerivative(int32_t a, int32_t b);
// Whether a device's charges enter its currents and derivatives: the plan holds a line above DC, or
// the devices are linearised about their solved state (a point solved at DC alone has its small
// signal at a frequency of its own). The DC pre-analysis is the caller's to leave out.
bool ChargesCount();
// The DC value and lines 1..H of port c's current negated.
void NegateCurrent(int32_t c);

} // namespace qjeng
