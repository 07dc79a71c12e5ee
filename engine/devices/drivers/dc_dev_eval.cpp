// The DC evaluation of a device at given states: a one-sample evaluation without spectral lines,
// the residual of the first DevEval vector against the targets and its matrix, from the evaluator
// or by forward differences.
#include <algorithm>
#include <array>
#include <cmath>

#include "common/numeric/numeric_hooks.h"
#include "common/transform/hb_words.h"
#include "engine/core/nonlinear/dev_eval_blocks.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/options/control_options.h"
#include "engine/devices/dc/dc_sweep.h"
#include "engine/devices/dev_eval.h"
#include "engine/devices/drivers/dc_curves.h"

namespace qjeng {

namespace {

constexpr double kFdRelStep = 1e-6;
constexpr double kFdSmallStep = 0.01;
constexpr double kTolRel = 0.001;
constexpr double kTolFloor = 0.001;

// The evaluation's surroundings while it lasts: a one-sample plan without lines, DC pre-analysis
// mode; what they were comes back at the end.
class DcEvaluation {
public:
  DcEvaluation() : plan_(common::spectrumPlan()), flags_(analysisFlags()) {
    common::SpectrumPlan &sp = common::spectrumPlan();
    sp.N = sp.N1 = sp.N2 = sp.N3 = 1;
    sp.H = 0;
    sp.G = 0;
    SetFlag(analysisFlags().DcPreMode, true);
  }
  ~DcEvaluation() {
    common::spectrumPlan() = plan_;
    AnalysisFlags &f = analysisFlags();
    f.DcPreMode = flags_.DcPreMode;
    f.DeviceDerivMode = flags_.DeviceDerivMode;
  }
  DcEvaluation(const DcEvaluation &) = delete;
  DcEvaluation &operator=(const DcEvaluation &) = delete;

private:
  common::SpectrumPlan plan_;
  AnalysisFlags flags_;
};

// One evaluation of device d at its DC port values; false when it failed or no evaluator ran.
bool Evaluate(int32_t d, bool derivatives, int32_t &status) {
  SetFlag(analysisFlags().DeviceDerivMode, derivatives);
  std::array<double, 1> x{}, y{};
  int32_t st = 0;
  EvDev(d, x, y, st);
  if (st == common::kStopStatus) {
    status = st;
    return false;
  }
  if (st != 0 || curDevPorts().evaluated != d) {
    status = -1;
    return false;
  }
  return true;
}

} // namespace

double DcFdStep(double x) { return std::abs(x) > kFdRelStep ? kFdRelStep * std::abs(x) : kFdSmallStep; }

double DcTolerance(double t) { return kTolRel * std::max(std::abs(t), kTolFloor); }

void DcDevEval(std::span<double> x, std::span<const double> t, std::span<double> r, std::span<double> J,
               int32_t ld, int32_t m, bool wantJacobian, int32_t device, int32_t &status) {
  status = 0;
  const int32_t f = FamilyOfDevice(device);
  const auto M = static_cast<size_t>(m);
  if (!HasFamilyRow(f) || m < 1 || m > kMaxSweepAxes || x.size() < M || t.size() < M || r.size() < M ||
      (wantJacobian && (ld < m || J.size() < static_cast<size_t>(ld) * (M - 1) + M))) {
    status = -1;
    return;
  }
  const DcEvaluation scope;
  const DevPorts ports = PortsOfDevice(device);
  auto port = [&](size_t j) -> double * {
    const int32_t p = ports.volt[j];
    return IsNlPort(p) ? &portState().at(p).dc : nullptr;
  };
  for (size_t j = 0; j < M; ++j)
    if (double *v = port(j))
      *v = x[j];
  if (!Evaluate(device, wantJacobian, status))
    return;
  const DevEval base = devEval();
  for (size_t j = 0; j < M; ++j)
    r[j] = base.first[j] - t[j];
  if (!wantJacobian)
    return;
  const auto LD = static_cast<size_t>(ld);
  const int32_t option = devFamilyTable().row(f).adOption;
  if (option > 0 && std::trunc(ctrlGetValue(option)) != 0.0) {
    for (size_t j = 0; j < M; ++j)
      for (size_t i = 0; i < M; ++i)
        J[i + j * LD] = base.dcMatrix[j][i];
    return;
  }
  DevEval result = base;
  for (size_t j = 0; j < M; ++j) {
    const double saved = x[j];
    const double h = DcFdStep(saved);
    x[j] = saved + h;
    if (double *v = port(j))
      *v = x[j];
    const bool ok = Evaluate(device, false, status);
    x[j] = saved;
    if (double *v = port(j))
      *v = saved;
    if (!ok)
      return;
    for (size_t i = 0; i < M; ++i) {
      J[i + j * LD] = (devEval().first[i] - base.first[i]) / h;
      result.dcMatrix[j][i] = J[i + j * LD];
    }
  }
  // The point of the states, not of the last difference step.
  devEval() = result;
}

} // namespace qjeng
