// What a point's solve and its small-signal analysis hand to the rooms above the solver: the
// quasi-Newton minimiser of the minimisers' room, the bipolar parameter fold of the noise pass and
// the stability sweep's Nyquist measure of the run control. The solver defines it; the run control
// fills it in at engine initialisation (engine/hb/control/point_sink.cpp); tests and hbbench
// install a sink of their own.
#pragma once

#include <complex>
#include <cstdint>
#include <span>

#include "engine/core/options/run_options.h"

namespace qjeng {

struct HbPointArrays;

class HbPointSink {
public:
  virtual ~HbPointSink() = default;

  // The quasi-Newton minimiser with its Newton hand-over (arguments as minimise/qnewt.h gives
  // them).
  virtual void QNEWT(std::span<double> H, const HbPointArrays &a, const RunOptions &options,
                     std::span<double> W, std::span<int32_t> I, std::span<double> X, std::span<double> R,
                     std::span<double> Z, std::span<double> T, std::span<double> Gout,
                     std::span<const int32_t> idx, int32_t &status, double &F, int32_t &count, int32_t limit,
                     int32_t &force) = 0;
  // The bipolar parameter fold (mode kFoldBip folds, kRestoreBip restores: below).
  virtual void FoldBipPar(int32_t mode) = 0;
  // The Nyquist measure of a point whose monitored value is z (control/stability.h).
  virtual double NyquistMeasure(std::complex<double> z) = 0;
};

// The modes of the bipolar parameter fold (FoldBipPar): fold, and restore.
inline constexpr int32_t kFoldBip = 1;
inline constexpr int32_t kRestoreBip = 2;

// The sink in force: the installed one, else the production one.
HbPointSink &hbPointSink();
// Installs a sink (nullptr restores the production one).
void SetHbPointSink(HbPointSink *sink);
// The production sink; the run control's BindHbPointSink gives it at engine initialisation.
void BindProductionHbPointSink(HbPointSink &sink);
// The production sink (null before the engine's initialisation).
HbPointSink *productionHbPointSink();

} // namespace qjeng
