// The gradient driver: at the present unknown vector of one analysis point, the Jacobian of the
// residual vector (residual_vector.h) into the Jacobian store, and the gradient of the objective,
// as the point solve's flags ask. A device whose family has analytic derivatives switched on is
// evaluated once in derivative mode and its family's column routines fill its columns; every
// other device's unknowns, and the ports of the user-defined device elements, are differentiated
// by finite differences (step max(|x|, 0.1) x 1e-6). The gradient is always a finite difference,
// and it also covers the variables that follow the state in the unknown vector (the optimisation
// variables of an optimisation run, then its further variables): they move the circuit, so each
// of their differences solves the linear subnetwork afresh.
// With a frequency unknown (an oscillator analysis, or a switched continuation that sweeps a tone
// frequency) the driver adds the frequency column and, in the oscillator's first points, the
// amplitude-norm rescaling of the oscillator line's rows (freq_columns.h).
//
// Every way out puts back what the driver moved: the unknown vector, the fundamental frequency,
// the linear subnetwork's matrices and the responses of the devices (port voltages, device
// currents, linear currents), so that a caller may retry the point.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/hb/solver/jacobian/jacobian_store.h"
#include "engine/hb/solver/point_arrays.h"

namespace qjeng {

// What the point solve asks of the driver (logical words: bit 0). WantJacobian and WantGradient
// are opposite to each other; WantFreqColumn is set by the oscillator search for its point solves.
// The derivative-mode word the device evaluations read is AnalysisFlags::DeviceDerivMode.
struct DerivFlags {
  int32_t WantJacobian = 0;
  int32_t WantGradient = 0;
  int32_t WantFreqColumn = 0;
};
DerivFlags &derivFlags();

// The dimension words of the driver's parameter-derivative arrays (their harmonic ranges); the
// minimiser and the Newton stages set all four to 1 when they start.
std::array<int32_t, 4> &paramDerivRanges();

// Analytic derivatives allowed at all (option "anader", as the iteration options leave it).
bool AnalyticOn();
// Family f's analytic switch: the option reader's word where it filled one, else the default (on
// for every family with analytic derivatives: every built-in family but 11, every plug-in family).
bool FamilyAnalyticSwitch(int32_t f);
// Sets family f's switch (the option reader, and benches that send a family to finite differences).
void SetFamilyAnalyticSwitch(int32_t f, bool on);

// Whether the differenced columns of a device evaluate that device alone at each moved state, the
// others keeping their responses at X: on (the default) where the circuit allows it (every device
// of a built-in family, each port driven by its own device's states, no oscillator frequency or
// switched-continuation parameter among the unknowns); off, every device is evaluated at every
// moved state, the plain way the tests and benchmarks compare with. Both give the same numbers.
bool &differenceDeviceAlone();
// Whether the present circuit's differenced columns evaluate each device alone.
bool DifferencedDevicesAlone();

// The finite-difference step of an unknown x: max(|x|, floor) x step.
inline constexpr double kFdStep = 1e-6;
inline constexpr double kFdFloor = 0.1;
double FdStep(double x, double floor = kFdFloor, double step = kFdStep);

// The position of the frequency unknown in the vector, or 0 when there is none.
int32_t FrequencyUnknownPos();

// After an unknown at `position` was put back: at the frequency unknown, the fundamental frequency
// from X and the stage word 25 (the subnetwork restored); elsewhere the stage word -1; nothing
// without a frequency unknown.
void RestoreFreqUnknown(int32_t position, std::span<const double> X);

// The driver. a: the point's evaluation arrays (a.Y0 and a.YK are also the linear subnetwork's
// port matrices the analytic routines read); X the unknown vector; r0 the nominal residual; work a
// residual of the Jacobian's order; g the gradient (only the entries of the device and
// user-element unknowns and of the variables after the state are written); list the unknown list
// (state s: entries first(s) + 1 .. first(s) + count(s) of the unknown index table, each a
// position in X; then the variables after the state); F0 the nominal objective; order 1 forward,
// 2 central differences of the gradient. With WantGradient also the entries of the variables after
// the state (VarGradFd). status 0, 1501 on a stop, -1 when the Jacobian cannot be had, else the
// first failing evaluation's status.
void HbGrad(const HbPointArrays &a, std::span<double> X, std::span<const double> r0, std::span<double> work,
            std::span<double> g, std::span<const int32_t> list, std::span<const int32_t> EntryPositionMap,
            const JacColumnOffsets &offsets, double F0, int32_t order, int32_t &status);

// The gradient by finite differences in the unknowns of device d's port states. status -1 when an
// objective evaluation fails.
void DevGradFd(int32_t d, const HbPointArrays &a, std::span<double> X, double F0, std::span<double> g,
               std::span<const int32_t> list, double step, double floor, int32_t order, int32_t &status);

// The gradient by finite differences in the variables after the state: list entries
// NStateUnknowns + 1 .. NStateUnknowns + NOptVar + NExtraVar, each the position of its variable in
// X (entries naming no position of X are passed over). Every perturbed evaluation solves the linear
// subnetwork afresh; the subnetwork's matrices, the unknowns, the state and the device responses
// are put back on every way out. Order 1 forward from F0, 2 central (F0 unused); the step is the
// driver's. status 0, 1501 on a stop, else -1 when an objective evaluation fails.
void VarGradFd(const HbPointArrays &a, std::span<double> X, double F0, std::span<double> g,
               std::span<const int32_t> list, int32_t order, int32_t &status);

// The gradient of the objective (its goals included) by the variables after the state, as the
// latest point solve of an optimisation run left it at its solution: one entry per variable, in
// the vector's order; empty when that point had no such variables or its solve failed.
std::vector<double> &varGradient();

} // namespace qjeng
