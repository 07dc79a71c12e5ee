// One evaluation of the harmonic-balance error at the present state: the currents the linear
// subnetwork draws at its ports from the port voltages and the sources, the supply powers, the
// largest and smallest port currents and the Newton tolerance derived from them.
#pragma once

#include <complex>
#include <cstdint>
#include <span>

#include "engine/hb/solver/subnet/lincalc.h"

namespace qjeng {

struct RunOptions;

// The error evaluation's results and words kept between calls: the largest and smallest port
// current of the latest evaluation, the Newton tolerance, the tolerance-relaxation count of the
// Newton stages, the coupling width of the pass and the width last built, the new-pass flag, and
// the oscillator probe (admittance Gp, voltage Vp, the current Ip it drew).
struct HbEvalState {
  double IMAX = 0.0;
  double IMIN = 0.0;
  double newtonTol = 0.0;
  int32_t relaxCount = 0;
  int32_t couplingWidth = 0;
  int32_t builtWidth = -1;
  bool newPass = false;
  int32_t singleRebuild = 0; // 1: rebuild the plans once, then end the evaluation
  // The slot extents of the callers' saved subnetworks: Y0 slots M x M, YK slots M2 x M2 x M3.
  int32_t M = kMaxSubnetPorts, M2 = kMaxSubnetPorts, M3 = kMaxSpectralLines;
  double probeG = 0.0;
  std::complex<double> probeV{};
  std::complex<double> probeI{};
};
HbEvalState &hbEvalState();

// The most the relaxation count multiplies the tolerance by: 10^15.
inline constexpr int32_t kMaxRelaxation = 15;

// The caller's integer work array: NUnknowns rows; column 4 the entry-position map, the columns
// from 5 on the Jacobian's column offsets.
inline constexpr int32_t kMapColumn = 4;
inline constexpr int32_t kOffsetColumn = 5;
struct HbEvalWork {
  std::span<int32_t> IW;
  int32_t rows = 0;
};

// The evaluation with the linear subnetwork refreshed, restored from slot 1 or saved into a slot
// as the stage code asks (Y0Slots and YKSlots the callers' slots); DW1 and DW2 the device work
// arrays; options the run's options the caller was handed (the tolerance, the coupling width).
// status 0, 1501 on a stop, -1 when LINCALC failed, else the first failing call's status.
void HbErrLin(std::span<double> Y0, std::span<HbCplx> YK, std::span<HbCplx> YKn, std::span<double> Y0Slots,
              std::span<HbCplx> YKSlots, const HbEvalWork &IW, std::span<double> DW2, std::span<double> DW1,
              const RunOptions &options, int32_t &status);
// The same from the rebuild on, with the Y0 and device work arrays HbErrLin last received.
void HbErr(std::span<HbCplx> YK, const HbEvalWork &IW, const RunOptions &options, int32_t &status);
// The objective the minimisers call: X scattered into the state, then HbErrLin; F the objective
// plus the DC-limit penalty.
void HbObjEval(std::span<double> Y0, std::span<HbCplx> YK, std::span<HbCplx> YKn, std::span<double> Y0Slots,
               std::span<HbCplx> YKSlots, const HbEvalWork &IW, std::span<double> DW2, std::span<double> DW1,
               const RunOptions &options, std::span<const double> X, double &F, int32_t &status);
// The highest state an evaluation's device word (EvalStageCode::device) may name: a word s in
// 1..kMaxDeviceSelector evaluates only the devices on state s and takes only their ports from the
// state; the other devices' ports keep the responses they hold. -1 evaluates every device.
inline constexpr int32_t kMaxDeviceSelector = 10;
// Every device but `skip` (0 for none) evaluated at the present state, all device ports first
// taken from it: the responses the other devices keep while skip's states alone are moved under
// device words. Built-in families only; DW1 and DW2 the device work arrays. status as HbErrLin's.
void HbDevicesAtState(int32_t skip, std::span<double> DW1, std::span<double> DW2, int32_t &status);
// The sign of a source at external port p in the linear currents: 1 for a voltage-source port,
// -1 otherwise.
double SourceSign(int32_t externalPort);
// Makes slot `from` of the callers' saved linear subnetworks the content of slot `to`: the
// per-harmonic port matrices, and the DC one when withDc is set (the minimisers' accepted trial
// becomes the point the later restores return to).
void CopyLinearSlot(std::span<double> Y0Slots, std::span<HbCplx> YKSlots, int32_t from, int32_t to,
                    bool withDc);
// The harmonic coupling width the pass's plans keep (options newttype and diag first).
int32_t CouplingWidthChoice(const RunOptions &options);

// C0 and CK of the linear subnetwork from the port voltages and the sources (Y0 n x n, YK
// n x n x H, column-major from 1), the DC supply powers, IMAX and IMIN, then the Newton tolerance.
// status 0.
void HbLinCurrents(std::span<const double> Y0, std::span<const HbCplx> YK, const RunOptions &options,
                   int32_t &status);
// The Newton tolerance from option hbtol, the tone count and IMIN/IMAX.
void HbNewtonTol(const RunOptions &options);

} // namespace qjeng
