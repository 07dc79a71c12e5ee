// Stamps the analytic Jacobian columns of every device the way the gradient driver does: device
// after device, each evaluated alone in derivative mode, then its family's routines in their
// order (the line pairs for k = 1..H, the DC-row pairs, then the DC columns state by state; a
// plug-in model device all its columns through its spectra record), with
// the spectral, DC-row and DC-column counters running across the devices. On a synthetic bench it
// also checks the stamped columns against central differences of the residual vector through
// the full evaluation.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/options/control_options.h"
#include "engine/core/options/run_options.h"
#include "engine/core/testing/run_blocks.h"
#include "engine/devices/dev_eval.h"
#include "engine/hb/solver/error_eval.h"
#include "engine/hb/solver/eval_stage.h"
#include "engine/hb/solver/hb_setup_sink.h"
#include "engine/hb/solver/jacobian/gradient.h"
#include "engine/hb/solver/jacobian/jacobian_array.h"
#include "engine/hb/solver/jacobian/jacobian_layout.h"
#include "engine/hb/solver/jacobian/one_state_derivs.h"
#include "engine/hb/solver/jacobian/plugin_jacobian.h"
#include "engine/hb/solver/jacobian/three_state_derivs.h"
#include "engine/hb/solver/jacobian/two_state_derivs.h"
#include "engine/hb/solver/plugin_devices.h"
#include "engine/hb/solver/residual_vector.h"
#include "engine/hb/solver/solver_words.h"
#include "engine/hb/solver/unknown_vector.h"
#include "engine/hb/testing/synthetic_devices.h"

namespace qjeng::testing {

// status 0, a failing device evaluation's status, or -1 for a device whose family has no
// analytic group here.
inline int32_t StampAnalyticColumns(const PortMatrices &m, std::span<const int32_t> map,
                                    const JacColumnOffsets &offsets, bool wantJacobian = true) {
  int32_t nd = 0;
  GetNumDev(nd);
  const int32_t H = jacobLayout().lines;
  int32_t c1 = 0, c2 = 0, dcCounter = jacobLayout().NSPEC;
  StateLineArrays lines;
  StateDcRowValues rows;
  StateDcColValues cols;
  for (int32_t d = 1; d <= nd; ++d) {
    const int32_t P = DeviceEntryCount(d), p = DeviceFirstPort(d);
    SetFlag(analysisFlags().DeviceDerivMode, true);
    int32_t status = 0;
    if (FamilyOfDevice(d) >= kFirstUserFamily) {
      // A plug-in model device: its spectra record, then all its columns at once.
      UdmEvalHB(d, status);
      SetFlag(analysisFlags().DeviceDerivMode, false);
      if (status != 0)
        return status;
      if (wantJacobian)
        UdmJacobLines(d, P, PluginStamp{m, map, offsets}, c1, dcCounter, status);
      if (status != 0)
        return status;
      c2 += 2 * P * H;
      continue;
    }
    EvDev(d, {}, {}, status);
    SetFlag(analysisFlags().DeviceDerivMode, false);
    if (status != 0)
      return status;
    const double tau = portWaveControl().portDelay(p).delayed ? portWaveControl().portDelay(p).tau : 0.0;
    switch (P) {
    case 1:
      for (int32_t k = 1; k <= H; ++k) {
        OneStateLineDerivs(k, lines);
        if (wantJacobian)
          OneStateLineStamp(m, map, offsets, d, k, c1, p, lines);
      }
      for (int32_t k = 1; k <= H; ++k) {
        OneStateDcRowDerivs(k, rows);
        if (wantJacobian)
          OneStateDcRowStamp(m, map, offsets, d, c2, p, rows);
      }
      OneStateDcColDerivs(p, cols);
      if (wantJacobian)
        OneStateDcColStamp(m, map, offsets, d, dcCounter, p, cols);
      break;
    case 2:
      for (int32_t k = 1; k <= H; ++k) {
        TwoStateLineDerivs(k, tau, lines);
        if (wantJacobian)
          TwoStateLineStamp(m, map, offsets, d, k, c1, p, p + 1, lines);
      }
      for (int32_t k = 1; k <= H; ++k) {
        TwoStateDcRowDerivs(k, tau, rows);
        if (wantJacobian)
          TwoStateDcRowStamp(m, map, offsets, d, c2, p, p + 1, rows);
      }
      TwoStateDcColDerivs1(p, cols);
      if (wantJacobian)
        TwoStateDcColStamp1(m, map, offsets, dcCounter, d, p, p + 1, cols);
      TwoStateDcColDerivs2(p + 1, cols);
      if (wantJacobian)
        TwoStateDcColStamp2(m, map, offsets, dcCounter, d, p, p + 1, cols);
      break;
    case 3:
      for (int32_t k = 1; k <= H; ++k) {
        Dev3LineDeriv(k, tau, lines);
        if (wantJacobian)
          Dev3LineStamp(m, map, offsets, d, k, c1, p, p + 1, p + 2, lines);
      }
      for (int32_t k = 1; k <= H; ++k) {
        Dev3DcRowDeriv(k, tau, rows);
        if (wantJacobian)
          Dev3DcRowStamp(m, map, offsets, d, c2, p, p + 1, p + 2, rows);
      }
      Dev3DcColDeriv1(p, cols);
      if (wantJacobian)
        Dev3DcColStamp1(m, map, offsets, dcCounter, d, p, p + 1, p + 2, cols);
      Dev3DcColDeriv2(p + 1, cols);
      if (wantJacobian)
        Dev3DcColStamp2(m, map, offsets, dcCounter, d, p, p + 1, p + 2, cols);
      Dev3DcColDeriv3(p + 2, cols);
      if (wantJacobian)
        Dev3DcColStamp3(m, map, offsets, dcCounter, d, p, p + 1, p + 2, cols);
      break;
    default:
      return -1;
    }
  }
  return 0;
}

// Everything a column bench sets, back to its state at load.
inline void ResetColumnBenchState() {
  ResetRunBlocks();
  jacobPlanWords() = JacobPlanWords{};
  jacobianArray() = JacobianArray{};
  hbEvalState() = HbEvalState{};
  portWaveControl() = PortWaveControl{};
  derivFlags() = DerivFlags{};
  unknownIndexTable() = UnknownIndexTable{};
  common::spectrumPlan() = common::SpectrumPlan{};
  common::conversionPlan() = common::ConversionPlan{};
}

// A synthetic bench with its analytic columns stamped at the start state.
class ColumnBench {
public:
  explicit ColumnBench(SyntheticBench bench) : bench_(std::move(bench)) {}

  // Evaluates the bench once at its start state (with `driven`, at its exact driven state) with
  // analytic derivatives on, coupling threshold q, the two-tone products of order up to maxOrder
  // kept and, with reach > 0,
  // the unknowns by line in the banded layout of that reach; DC boxes of different widths (none
  // the default). Then stamps the columns into a cleared Jacobian. status 0, or the first failing
  // step's.
  int32_t Prepare(double q, int32_t reach, bool driven = false, int32_t maxOrder = kMaxProductOrder) {
    ctrlClearValues();
    ctrlStoreValue(kOptAnaDer, 1.0);
    ctrlStoreValue(kOptQ, q);
    services_.SetNetwork(&bench_.bench.network);
    ApplySyntheticBench(bench_, services_, driven);
    hbEvalState() = HbEvalState{};
    SetFlag(analysisFlags().LineMajorOrder, reach > 0);
    jacobPlanWords() = JacobPlanWords{};
    jacobPlanWords().maxOrder = maxOrder;
    jacobPlanWords().reach = reach;
    for (int32_t s = 1; s <= kMaxHbStates; ++s)
      dcLimitTable().at(s) = {-1.0 - 0.1 * s, 2.0 + 0.3 * s, 0};
    evalStageCode() = EvalStageCode{};
    evalStageCode().linear = 0;
    evalStageCode().device = -1;
    const size_t n = static_cast<size_t>(bench_.bench.ports()),
                 lines = static_cast<size_t>(bench_.bench.lines);
    a_.y0.assign(n * n, 0.0);
    a_.yk.assign(n * n * lines, {});
    a_.ykn.assign(lines, {});
    int32_t status = -1;
    HbErrLin(a_.y0, a_.yk, a_.ykn, a_.y0Slots, a_.ykSlots, a_.work(), a_.dw2, a_.dw1, runOptions(), status);
    if (status != 0)
      return status;
    hbEvalState().newPass = false;
    const JacobLayout &L = jacobLayout();
    if (L.N > SyntheticArrays::kRows)
      return -1;
    jac_alloc(L.length, status);
    if (status != 0)
      return status;
    jac_zero(L.length);
    const PortMatrices m{a_.y0, a_.yk, bench_.bench.ports()};
    return StampAnalyticColumns(m, map(), offsets());
  }

  // The gradient driver at the present state: the unknown vector gathered, the residual and the
  // objective evaluated there; with `jacobian` the Jacobian into the store (the columns Prepare
  // stamped are cleared first), else the gradient of the given order into g. The minimiser's
  // first iteration: the plans are not rebuilt. status 0, or the first failing step's.
  int32_t Drive(bool jacobian, int32_t order, std::vector<double> &g) {
    const int32_t n = std::min(hbDims().states, kMaxHbStates) * (2 * jacobLayout().lines + 1);
    x_.assign(static_cast<size_t>(n), 0.0);
    list_.assign(static_cast<size_t>(n), 0);
    GatherState(x_, list_);
    hbState().iterationCounter = 1;
    std::vector<double> r0;
    int32_t status = Residual(r0);
    if (status != 0)
      return status;
    const double F0 = hbResid().F;
    std::vector<double> work(r0.size(), 0.0);
    g.assign(static_cast<size_t>(n), 0.0);
    const HbPointArrays a{a_.y0,     a_.yk,  a_.ykn, a_.y0Slots,   a_.ykSlots,
                          a_.work(), a_.dw2, a_.dw1, &runOptions()};
    DerivFlags &flags = derivFlags();
    SetFlag(flags.WantJacobian, jacobian);
    SetFlag(flags.WantGradient, !jacobian);
    evalStageCode() = EvalStageCode{};
    HbGrad(a, x_, r0, work, g, list_, map(), offsets(), F0, order, status);
    flags = DerivFlags{};
    return status;
  }
  // The central difference of the residual vector in the frequency unknown f1 / FreqRef (the
  // subnetwork solved afresh at each frequency); the state and the frequency are put back.
  int32_t FrequencyDifference(std::vector<double> &column) {
    const double ref = oscSearchState().FreqRef;
    const double x0 = hbState().toneFreq[0] / ref, h = FdStep(x0);
    std::vector<double> plus, minus, nominal;
    int32_t status = ResidualAtFrequency(x0 + h, plus);
    if (status == 0)
      status = ResidualAtFrequency(x0 - h, minus);
    const int32_t back = ResidualAtFrequency(x0, nominal);
    if (status != 0 || back != 0)
      return status != 0 ? status : back;
    column.assign(plus.size(), 0.0);
    for (size_t i = 0; i < plus.size(); ++i)
      column[i] = (plus[i] - minus[i]) / (2.0 * h);
    return 0;
  }
  // The residual vector with the fundamental at x FreqRef.
  int32_t ResidualAtFrequency(double x, std::vector<double> &R) {
    hbSetupSink().SetFund(x * oscSearchState().FreqRef);
    evalStageCode() = EvalStageCode{0, -1};
    int32_t status = -1, m = 0;
    HbErrLin(a_.y0, a_.yk, a_.ykn, a_.y0Slots, a_.ykSlots, a_.work(), a_.dw2, a_.dw1, runOptions(), status);
    if (status != 0)
      return status;
    R.assign(static_cast<size_t>(jacobLayout().N), 0.0);
    HbResVec(R, map(), m, status);
    return status;
  }

  // The bench's linear network (the subnetwork the evaluations solve).
  FakePortNetwork &network() { return bench_.bench.network; }

  // The unknown vector and list of the latest Drive.
  std::span<double> unknowns() { return x_; }
  std::span<const int32_t> unknownList() const { return list_; }
  HbPointArrays arrays() {
    return {a_.y0, a_.yk, a_.ykn, a_.y0Slots, a_.ykSlots, a_.work(), a_.dw2, a_.dw1, &runOptions()};
  }

  std::span<const int32_t> map() {
    return std::span<const int32_t>(a_.iw).subspan((kMapColumn - 1) * SyntheticArrays::kRows,
                                                   SyntheticArrays::kRows);
  }
  JacColumnOffsets offsets() {
    return {std::span<int32_t>(a_.iw).subspan((kOffsetColumn - 1) * SyntheticArrays::kRows),
            SyntheticArrays::kRows};
  }

  // The unknown of entry e: a part of a state's line phasor, or (line 0) a state's scaled DC value.
  struct Unknown {
    int32_t state = 0, line = 0;
    bool imaginary = false;
  };
  static Unknown EntryUnknown(int32_t e) {
    const JacobLayout &L = jacobLayout();
    if (e > L.NSPEC)
      return {e - L.NSPEC, 0, false};
    int32_t nd = 0, before = 0;
    GetNumDev(nd);
    for (int32_t d = 1; d <= nd; ++d) {
      const int32_t P = DeviceEntryCount(d), size = 2 * P * L.lines;
      if (e <= before + size) {
        const int32_t r = (e - before - 1) % (2 * P);
        return {DeviceFirstPort(d) + r % P, (e - before - 1) / (2 * P) + 1, r >= P};
      }
      before += size;
    }
    return {};
  }

  // The stamped element (row position r, column position c); none outside the band.
  std::optional<double> Stamped(int32_t r, int32_t c) {
    const JacobLayout &L = jacobLayout();
    const bool spectralRow = r <= L.NSPEC, spectralCol = c <= L.NSPEC;
    const int32_t kind = spectralRow ? (spectralCol ? kSpectralBySpectral : kSpectralByDc)
                                     : (spectralCol ? kDcBySpectral : kDcByDc);
    if (kind == kSpectralBySpectral && L.layout == kBandedLayout && std::abs(r - c) > L.m)
      return std::nullopt;
    double v = 0.0;
    jac_get(r + offsets().at(c, kind), v);
    return v;
  }

  // One compared element: positions, the column's unknown, the stamped value, the central
  // difference and the largest difference of the column.
  struct Element {
    int32_t row = 0, column = 0;
    Unknown unknown;
    double stamped = 0.0, difference = 0.0, columnScale = 0.0;
  };
  // Visits every element of every column within the band; the step of an unknown x is
  // max(|x|, 0.1) x 1e-6. status 0, or a failing evaluation's.
  int32_t CompareWithDifferences(const std::function<void(const Element &)> &visit) {
    const JacobLayout &L = jacobLayout();
    for (int32_t e = 1; e <= L.N; ++e) {
      const Unknown u = EntryUnknown(e);
      if (!IsNlPort(u.state))
        return -1;
      const PortSpectrum saved = portState().at(u.state);
      const double h = std::max(std::abs(Value(u)), kStepFloor) * kRelativeStep;
      std::vector<double> plus, minus;
      Move(u, h);
      int32_t status = Residual(plus);
      portState().at(u.state) = saved;
      Move(u, -h);
      if (status == 0)
        status = Residual(minus);
      portState().at(u.state) = saved;
      if (status != 0)
        return status;
      Element x;
      x.column = map()[static_cast<size_t>(e - 1)];
      x.unknown = u;
      for (size_t r = 0; r < plus.size(); ++r)
        x.columnScale = std::max(x.columnScale, std::abs(plus[r] - minus[r]) / (2.0 * h));
      for (int32_t r = 1; r <= L.N; ++r) {
        const std::optional<double> v = Stamped(r, x.column);
        if (!v)
          continue;
        x.row = r;
        x.stamped = *v;
        x.difference = (plus[static_cast<size_t>(r - 1)] - minus[static_cast<size_t>(r - 1)]) / (2.0 * h);
        visit(x);
      }
    }
    std::vector<double> nominal;
    return Residual(nominal); // every response back at the start state
  }

  // The bench's services.
  BenchServices &services() { return services_; }

private:
  static constexpr int32_t kMaxProductOrder = 6;
  static constexpr double kRelativeStep = 1e-6, kStepFloor = 0.1;

public:
  // The residual vector at the present state (every device evaluated, the subnetwork kept).
  int32_t Residual(std::vector<double> &R) {
    int32_t status = -1, m = 0;
    HbErr(a_.yk, a_.work(), runOptions(), status);
    if (status != 0)
      return status;
    R.assign(static_cast<size_t>(jacobLayout().N), 0.0);
    HbResVec(R, map(), m, status);
    return status;
  }

private:
  // Moves the unknown by h (a DC unknown moves the state's DC value by h times its box width).
  static void Move(const Unknown &u, double h) {
    PortSpectrum &x = portState().at(u.state);
    if (u.line == 0) {
      const DcLimit &box = dcLimitTable().at(u.state);
      x.dc += h * (box.hi - box.lo);
      return;
    }
    x.line(u.line) += u.imaginary ? std::complex<double>(0.0, h) : std::complex<double>(h, 0.0);
  }
  static double Value(const Unknown &u) {
    const PortSpectrum &x = portState().at(u.state);
    if (u.line == 0) {
      const DcLimit &box = dcLimitTable().at(u.state);
      return (x.dc - box.lo) / (box.hi - box.lo) + 1.0;
    }
    return u.imaginary ? x.line(u.line).imag() : x.line(u.line).real();
  }

  SyntheticBench bench_;
  BenchServices services_;
  SyntheticArrays a_;
  std::vector<double> x_;
  std::vector<int32_t> list_;
};

} // namespace qjeng::testing
