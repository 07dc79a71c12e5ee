// The evaluation of one nonlinear device. EvDev sizes and obtains the two arrays of the evaluation
// and runs the dispatch FNLModels, which
// loads the device's port numbers into the current-device ports, runs the noise hooks, calls the
// evaluator of the device's family and prints its operating point in verbose linearised runs.
// EvDev in derivative mode also keeps the device's linear block in DevLinValues.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

namespace qjeng {

// The port numbers of the controlling voltages and output currents of the device being evaluated,
// loaded up to the family's counts (the others keep the previous device's numbers), and the device
// whose evaluator ran last (0 when the last dispatch called none).
struct CurDevPorts {
  std::array<int32_t, 3> volt{};
  std::array<int32_t, 3> curr{};
  int32_t evaluated = 0;
};
CurDevPorts &curDevPorts();

// Evaluates device d (from 1) once; x and y are the caller's work arrays, passed through to the
// noise hook. status 0, -2 when the arrays could not be obtained (message 1100), else what the
// noise hook left.
void EvDev(int32_t d, std::span<double> x, std::span<double> y, int32_t &status);
// The point where a bench puts its own devices in place of the families' evaluators: while one is
// set, EvDev calls it in place of its own work. A test sets it for its lifetime; an empty one puts
// the families back.
using DeviceEvalStandIn =
    std::function<void(int32_t d, std::span<double> x, std::span<double> y, int32_t &status)>;
void SetDeviceEvalStandIn(DeviceEvalStandIn standIn);

// Line 0 of the derivative spectra that family f's linear block reads (DevWave), kept as device
// d's row of DevLinValues; the evaluation does this itself in derivative mode.
void KeepLinBlock(int32_t d, int32_t f);

// The evaluation mode of the FET evaluators: no noise pass, a noise pass at a run-controller point,
// another noise pass.
inline constexpr int32_t kEvalModePlain = 0;
inline constexpr int32_t kEvalModeNoisePoint = 2;
inline constexpr int32_t kEvalModeNoise = 3;
void GetEvalMode(int32_t &mode);

// Device evaluation by model family, with the two temporary arrays of one evaluation (the waveform
// array and the derivative array), the caller's two work arrays x and y (passed through to the
// noise analysis), the model scratch array and the device work array; status non-zero on failure.
void FNLModels(int32_t device, std::span<double> wave, std::span<double> deriv, std::span<double> x,
               std::span<double> y, std::span<double> scratch, std::span<double> work, int32_t &status);
// FNLModels with the two temporary arrays of one evaluation, p and q doubles long (at least 1),
// made for the call, the model scratch array and the device work array; status -2 when an array
// cannot be obtained (the device is not evaluated), else the evaluation's.
void eval_devices_with_temps(int32_t device, int32_t p, int32_t q, std::span<double> caller1,
                             std::span<double> caller2, int32_t &status);

} // namespace qjeng
