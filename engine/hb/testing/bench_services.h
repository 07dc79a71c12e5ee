// The solver's sinks and stand-ins on a bench: the linear solve of a fake port network in place of
// the loaded circuit's, the bench's own devices and plug-in devices, a probe store that can refuse
// to open, recorded debug prints, reports, folds and fundamental changes, the lines of the present
// spectrum, a small table of RF sources and a minimiser of the test's own. It installs itself as
// all of them for its lifetime, and frees the plug-in models' spectra list it leaves.
#pragma once

#include <algorithm>
#include <array>
#include <complex>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/numeric/constants.h"
#include "common/transform/hb_fft.h"
#include "common/transform/hb_words.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/devices/dev_eval.h"
#include "engine/devices/udm_hb.h"
#include "engine/hb/control/stability.h"
#include "engine/hb/minimise/qnewt.h"
#include "engine/hb/setup/nl_records.h"
#include "engine/hb/setup/sampling_plan.h"
#include "engine/hb/setup/source_values.h"
#include "engine/hb/setup/tone_lines.h"
#include "engine/hb/solver/hb_point_sink.h"
#include "engine/hb/solver/hb_report_sink.h"
#include "engine/hb/solver/hb_setup_sink.h"
#include "engine/hb/solver/user_devices.h"
#include "engine/hb/testing/fake_port_network.h"
#include "engine/linear/solve/solve.h"

namespace qjeng::testing {

class BenchServices final : public HbReportSink, public HbSetupSink, public HbPointSink {
public:
  explicit BenchServices(FakePortNetwork *network = nullptr) : network_(network) {
    SetHbReportSink(this);
    SetHbSetupSink(this);
    SetHbPointSink(this);
    SetNetworkSolveStandIn([this] { SolveNetwork(); });
    SetDeviceEvalStandIn([this](int32_t d, std::span<double> x, std::span<double> y, int32_t &status) {
      EvaluateDevice(d, x, y, status);
    });
    SetPluginEvalStandIn([this](int32_t d, int32_t &status) { EvaluatePlugin(d, status); });
  }
  ~BenchServices() override {
    SetHbReportSink(nullptr);
    SetHbSetupSink(nullptr);
    SetHbPointSink(nullptr);
    SetNetworkSolveStandIn(nullptr);
    SetDeviceEvalStandIn(nullptr);
    SetPluginEvalStandIn(nullptr);
    int32_t status = 0;
    UdmFreeSpecList(status);
  }
  BenchServices(const BenchServices &) = delete;
  BenchServices &operator=(const BenchServices &) = delete;

  void SetNetwork(FakePortNetwork *network) { network_ = network; }

  // The linear solve: the fake network's (none: the element matrix stays as it is).
  void SolveNetwork() {
    if (network_ != nullptr)
      network_->Solve();
  }
  int32_t vpOpenForRun() override {
    ++probeOpens;
    if (probeStoreFails)
      return 0;
    probeStoreOpen = true;
    return 1;
  }
  int32_t vpClose() override {
    probeStoreOpen = false;
    return ++probeCloses;
  }
  void PrRMat(std::string_view title, int32_t set, std::span<const double>, int32_t, int32_t,
              int32_t) override {
    prints.push_back(std::string(title) + " " + std::to_string(set));
  }
  void PrCMat(std::string_view title, int32_t set, std::span<const std::complex<double>>, int32_t, int32_t,
              int32_t) override {
    prints.push_back(std::string(title) + " " + std::to_string(set));
  }
  void PrJacobian(std::span<const double> values, int32_t n) override {
    prints.push_back("NEWTON: JACOBIAN " + std::to_string(n) + " of " + std::to_string(values.size()));
  }
  // With linesFollowFund the line frequencies move with the tones (and the fake network, solved at
  // them, follows).
  void SetFund(double f1) override {
    fundamentals.push_back(f1);
    hbState().toneFreq[0] = f1;
    if (!linesFollowFund)
      return;
    HbSpectrum &sp = hbSpectrum();
    const auto &f = hbState().toneFreq;
    for (int32_t k = 1; k <= sp.lines && k <= kMaxSpectralLines; ++k) {
      const auto &h = sp.harmonics[static_cast<size_t>(k)];
      sp.LineFreq[static_cast<size_t>(k)] = h[0] * f[0] + h[1] * f[1] + h[2] * f[2];
      sp.LineOmega[static_cast<size_t>(k)] =
          common::kTwoPiFifteenDigits * sp.LineFreq[static_cast<size_t>(k)];
    }
  }
  bool linesFollowFund = false;

  // The line of the product in the present spectrum: 0 for DC, -1 when absent.
  int32_t HrmIndex(int32_t k1, int32_t k2, int32_t k3) override {
    if (k1 == 0 && k2 == 0 && k3 == 0)
      return 0;
    const HbSpectrum &sp = hbSpectrum();
    for (int32_t k = 1; k <= sp.lines && k <= kMaxSpectralLines; ++k) {
      const auto &h = sp.harmonics[static_cast<size_t>(k)];
      if (h[0] == k1 && h[1] == k2 && h[2] == k3)
        return k;
    }
    return -1;
  }
  // Sources keep one level and one phase (degrees) each, whatever the form.
  void SourceValue(int32_t mode, int32_t, int32_t source, std::complex<double> &out) override {
    if (source < 1 || source > kSources)
      return;
    const Source &s = sources[static_cast<size_t>(source - 1)];
    out = {s.level, mode == 2 ? s.phaseDeg : 0.0};
  }
  void SetSourceValue(double value, int32_t form, double phase, int32_t phaseUnit, int32_t source) override {
    settings.push_back({value, form, phase, phaseUnit, source});
    if (source >= 1 && source <= kSources)
      sources[static_cast<size_t>(source - 1)].level = value;
  }

  // Source groups of the spread form, 1-based; a group past the table has no entry (status 5).
  struct SourceGroup {
    int32_t column = 0, stride = 0, exclusion1 = 0, exclusion2 = 0;
  };
  std::vector<SourceGroup> sourceGroups;
  void GetSrcGroup(int32_t g, int32_t &status, int32_t &column, int32_t &stride, int32_t &exclusion1,
                   int32_t &exclusion2) override {
    column = stride = exclusion1 = exclusion2 = 0;
    if (g < 1 || g > static_cast<int32_t>(sourceGroups.size())) {
      status = 5;
      return;
    }
    const SourceGroup &e = sourceGroups[static_cast<size_t>(g - 1)];
    status = 0;
    column = e.column;
    stride = e.stride;
    exclusion1 = e.exclusion1;
    exclusion2 = e.exclusion2;
  }

  void SamplePlanRed(int32_t &status) override {
    ++samplePlans;
    status = samplePlanStatus;
    if (status == 0 && samplePlan)
      samplePlan(status);
  }
  // The devices' evaluation, in place of the families' and the models' (what was called is kept).
  void EvaluateDevice(int32_t d, std::span<double> x, std::span<double> y, int32_t &status) {
    evaluated.push_back(d);
    status = 0;
    if (devices != nullptr)
      devices(d, x, y, status);
  }
  void EvaluatePlugin(int32_t d, int32_t &status) {
    evaluated.push_back(d);
    status = userDeviceStatus;
    if (status == 0 && plugins)
      plugins(d, status);
  }
  void GetUsrDev(int32_t k, UsrDev &dev, int32_t &status) override {
    status = k >= 1 && k <= static_cast<int32_t>(userDevices.size()) ? 0 : -1;
    if (status == 0)
      dev = userDevices[static_cast<size_t>(k - 1)];
  }
  // The point solve's neighbours on the bench: the minimiser in force (none: the engine's
  // QNEWT), the fold modes asked for (a fold leaves the folded word as foldLeavesFolded says) and
  // the start reports asked for (the stage, 0 for the subnetwork matrices), answering reportStatus.
  void QNEWT(std::span<double> H, const HbPointArrays &a, const RunOptions &options, std::span<double> W,
             std::span<int32_t> I, std::span<double> X, std::span<double> R, std::span<double> Z,
             std::span<double> T, std::span<double> Gout, std::span<const int32_t> idx, int32_t &status,
             double &F, int32_t &count, int32_t limit, int32_t &force) override {
    if (minimiser)
      minimiser(H, a, W, I, X, R, Z, T, Gout, idx, status, F, count, limit, force);
    else
      qjeng::QNEWT(H, a, options, W, I, X, R, Z, T, Gout, idx, status, F, count, limit, force);
  }
  // The spectrum plan's line table and mixing rows, and the stability sweep's measure, as their
  // owners answer.
  void BuildSpectrum(int32_t &status) override { qjeng::BuildSpectrum(status); }
  void LineFreqs() override { qjeng::LineFreqs(); }
  double NyquistMeasure(std::complex<double> z) override { return qjeng::NyquistMeasure(z); }
  void FoldBipPar(int32_t mode) override {
    folds.push_back(mode);
    SetFlag(hbCtl().foldedParams, foldLeavesFolded);
  }
  void HBReport(std::span<const double>, std::span<const std::complex<double>>, int32_t stage,
                int32_t &status) override {
    reports.push_back(stage);
    status = reportStatus;
  }
  void PrLinSubY(std::span<const double>, std::span<const std::complex<double>>, int32_t &status) override {
    reports.push_back(0);
    status = reportStatus;
  }
  using Minimiser = std::function<void(
      std::span<double>, const HbPointArrays &, std::span<double>, std::span<int32_t>, std::span<double>,
      std::span<double>, std::span<double>, std::span<double>, std::span<double>, std::span<const int32_t>,
      int32_t &, double &, int32_t &, int32_t, int32_t &)>;
  Minimiser minimiser;
  std::vector<int32_t> folds, reports;
  bool foldLeavesFolded = true;
  int32_t reportStatus = 0;

  static double Omega(int32_t k) {
    return k >= 1 && k <= kMaxSpectralLines
               ? common::kTwoPiFifteenDigits * hbSpectrum().LineFreq[static_cast<size_t>(k)]
               : 0.0;
  }

  // The linearised analysis's neighbours: the step reports are recorded; the determinant's
  // reference magnitude is the bench's.
  int32_t PutStepRes(int32_t &mode) override {
    stepReports.push_back(mode);
    return 0;
  }
  void LinDevY(int32_t, std::span<std::complex<double>>, int32_t, std::span<const double>, std::span<int32_t>,
               std::span<std::complex<double>>, double &magnitude, int32_t &status) override {
    ++referenceRuns;
    magnitude = referenceMagnitude;
    status = 0;
  }
  void PrtPortY(std::string_view, int32_t d) override { prints.push_back("port Y " + std::to_string(d)); }
  std::vector<int32_t> stepReports;
  double referenceMagnitude = 1.0;
  int32_t referenceRuns = 0;

  static constexpr int32_t kSources = 4;
  struct Source {
    double level = 0.0;
    double phaseDeg = 0.0;
  };
  struct Setting {
    double value;
    int32_t form;
    double phase;
    int32_t phaseUnit;
    int32_t source;
  };
  std::array<Source, kSources> sources{};
  std::vector<Setting> settings;
  std::vector<double> fundamentals;
  std::vector<std::string> prints;
  // The bench's own sampling plan (none: the plan stays as it is).
  std::function<void(int32_t &)> samplePlan;
  // The device evaluation of the bench (none: devices leave their currents) and what was called.
  std::function<void(int32_t, std::span<double>, std::span<double>, int32_t &)> devices;
  std::vector<int32_t> evaluated;
  // The plug-in evaluation of the bench (none: plug-in devices leave their currents; the records
  // it makes join the models' spectra list), and the user-defined device elements of the bench's
  // circuit.
  std::function<void(int32_t, int32_t &)> plugins;
  std::vector<UsrDev> userDevices;
  int32_t samplePlans = 0, samplePlanStatus = 0, userDeviceStatus = 0;
  bool probeStoreFails = false;
  bool probeStoreOpen = false;
  int32_t probeOpens = 0, probeCloses = 0;

private:
  FakePortNetwork *network_ = nullptr;
};

} // namespace qjeng::testing
