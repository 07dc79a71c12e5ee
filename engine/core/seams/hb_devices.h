// What the nonlinear devices call of the harmonic-balance side: the noise hooks around a device
// evaluation, the device blocks of the Newton-Krylov path, and the display file's vector records
// through which the DC characteristics are written. The harmonic-balance routines fill the table in
// at engine initialisation (engine/api/engine_bindings.cpp); its entries are named for what the
// callers want done, not for the routines.
#pragma once

#include <cstdint>
#include <span>

#include "engine/core/nonlinear/device_blocks.h"

namespace qjeng {

// The spectrum plan as the user-model device's Jacobian-vector product reads it.
struct ConvGrid {
  int32_t H = 0;                 // spectral lines
  int32_t M = 0;                 // grid size
  int32_t N = 0;                 // time-grid length
  std::span<const int32_t> bins; // signed FFT bin of grid lines 0..M
  std::span<const double> omega; // angular frequency of lines 0..M
};

struct HbDeviceSeam {
  // The noise hooks while noise evaluation is on: the device's noise parameters before its family
  // evaluator, its noise sources after it.
  void (*setNoiseParameters)(int32_t device, std::span<double> scratchColumn, DevParamRec &rec) = nullptr;
  void (*addNoiseSources)(int32_t family, int32_t voltPort3, DevParamRec &rec,
                          std::span<double> scratchColumn, std::span<double> wave, int32_t device,
                          std::span<double> x, std::span<double> y, std::span<double> stateColumn,
                          int32_t &status) = nullptr;
  // The device blocks of the Newton-Krylov path: a built-in device's linearised block, a user-model
  // device's Jacobian waveforms and block column, and its part of the Jacobian-vector product.
  void (*linearisedBlock)(int32_t device, std::span<double> column) = nullptr;
  void (*userModelJacobianBlock)(int32_t device, int32_t nc, int32_t M, int64_t &position, int32_t nh,
                                 std::span<double> waveforms, std::span<double> column,
                                 int32_t &status) = nullptr;
  void (*userModelJacobianProduct)(int32_t device, std::span<const double> x, const ConvGrid &grid,
                                   int64_t acOffset, int64_t dcOffset, int64_t &position,
                                   std::span<const double> waveforms, std::span<double> aux,
                                   std::span<double> y, int32_t &status) = nullptr;
  // The display file's integer and real vector records; status 0, or -1 after a failed write.
  void (*writeIntegerRecord)(int32_t unit, int32_t label, int32_t count, std::span<const int32_t> values,
                             int32_t &status) = nullptr;
  void (*writeRealRecord)(int32_t unit, std::span<const double> first, int32_t firstCount,
                          std::span<const double> second, int32_t secondCount, int32_t &status) = nullptr;

  bool complete() const {
    return setNoiseParameters && addNoiseSources && linearisedBlock && userModelJacobianBlock &&
           userModelJacobianProduct && writeIntegerRecord && writeRealRecord;
  }
};
HbDeviceSeam &hbDeviceSeam();

} // namespace qjeng
