// Test support for the two-port FETs (the Statz and TOM FET, the physics-based MESFET, the JFET):
// a device of a list checked, its evaluation at DC states, every derivative column against central
// differences of the port currents, and the DC matrix against differences of the external voltages.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/numeric/constants.h"
#include "common/transform/hb_words.h"
#include "engine/core/nonlinear/dev_eval_blocks.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/devices/contract/one_tone_plan.h"
#include "engine/devices/dev_models.h"
#include "engine/devices/fet/fet_frame.h"
#include "engine/devices/testing/checked_device.h"
#include "engine/devices/testing/dev_testkit.h"
#include "engine/devices/testing/record_builder.h"

namespace qjeng::devtest {

using FetEvaluator = void (*)(const DevParamRec &, const EvalWork &, int32_t, int32_t, int32_t, int32_t,
                              DevStateColumn);
using Values = std::vector<std::pair<std::string, float>>;

inline constexpr int32_t kFetW1 = kFetWaveColumns, kFetW2 = kFetDerivs;
inline constexpr int32_t kColIg = 5, kColId = 6;
inline constexpr int32_t kFlagOn = -1;

class FetFixture : public CheckedDevice {
protected:
  explicit FetFixture(FetEvaluator ev) : ev_(ev) {}
  // A device of the keyword's list on the two ports checked; its status.
  int32_t Checked(std::string_view keyword, int32_t variant, const Values &values) {
    return CheckedDevice::Checked(keyword, variant, values, DevPorts{{1, 2, 0}, {1, 2, 0}});
  }

  void Run(std::vector<double> &W1, std::vector<double> &W2) {
    std::vector<double> state(16, 0.0);
    ev_(rec(), EvalWork{W1, W2}, 1, 2, 1, 2, state);
  }
  // The DC operating point at the states (vgs, vds), derivatives wanted.
  const DevEval &Dc(double vgs, double vds) {
    EXPECT_TRUE(PlanOneTone(0.0, 0, 1));
    analysisFlags().DcPreMode = kFlagOn;
    analysisFlags().DeviceDerivMode = kFlagOn;
    portState().at(1).dc = vgs;
    portState().at(2).dc = vds;
    std::vector<double> W1(kFetW1), W2(kFetW2);
    Run(W1, W2);
    return devEval();
  }
  static double Array0(int32_t a) { return devWave().at(a, 0).real(); }

  // Every derivative column against the central difference of its port current over a one-tone
  // plan whose inputs (vgs, vds, delayed vgs and the two time derivatives) are set independently.
  // The largest difference relative to the column's largest magnitude.
  void ExpectDerivativesMatch(std::array<double, 3> vgs, std::array<double, 2> vds, double tol) {
    const int32_t n = OneTone(1e9, 2);
    ASSERT_GT(n, 0);
    analysisFlags().DeviceDerivMode = kFlagOn;
    SampleSource source;
    for (int32_t i = 0; i < n; ++i) {
      const double ph = 2.0 * common::kPi * i / n;
      source.wave(1, WaveKind::kX).push_back(vgs[0] + vgs[1] * std::cos(ph));
      source.wave(1, WaveKind::kDelayed).push_back(vgs[0] + vgs[1] * std::cos(ph - 0.4));
      source.wave(1, WaveKind::kDx).push_back(vgs[2] * std::sin(ph));
      source.wave(2, WaveKind::kX).push_back(vds[0] + vds[1] * std::sin(ph));
      source.wave(2, WaveKind::kDx).push_back(-vgs[2] * std::cos(ph));
    }
    const KitEvaluator ev = [this](std::vector<double> &W1, std::vector<double> &W2) { Run(W1, W2); };
    struct Probe {
      int32_t out, deriv, port;
      WaveKind kind;
      double h;
    };
    const Probe probes[] = {
        {kColIg, kDIgVg, 1, WaveKind::kX, 1e-6}, {kColIg, kDIgVd, 2, WaveKind::kX, 1e-6},
        {kColId, kDIdVg, 1, WaveKind::kX, 1e-6}, {kColId, kDIdVd, 2, WaveKind::kX, 1e-6},
        {kColIg, kCIgVg, 1, WaveKind::kDx, 1e3}, {kColIg, kCIgVd, 2, WaveKind::kDx, 1e3},
        {kColId, kCIdVg, 1, WaveKind::kDx, 1e3}, {kColId, kGmDelayed, 1, WaveKind::kDelayed, 1e-6},
    };
    for (const Probe &p : probes) {
      std::vector<double> W1(static_cast<size_t>(kFetW1 * n)), W2(static_cast<size_t>(kFetW2 * n));
      Run(W1, W2);
      double scale = 0.0;
      for (double x : Column(W2, p.deriv))
        scale = std::max(scale, std::abs(x));
      const double worst = PerSampleFd(source, ev, p.out, p.deriv, p.port, p.kind, p.h, kFetW1, kFetW2);
      EXPECT_LE(worst, tol * std::max(scale, 1e-9))
          << "derivative column " << p.deriv << " at vgs " << vgs[0] << ", vds " << vds[0];
    }
  }

  // The DC matrix against central differences of the external voltages in the states.
  void ExpectDcMatrixMatches(double vgs, double vds, double tol) {
    const DevEval at = Dc(vgs, vds);
    const double h = 1e-6;
    for (int32_t j = 0; j < 2; ++j) {
      std::array<double, 2> x = {vgs, vds};
      x[static_cast<size_t>(j)] += h;
      const DevEval up = Dc(x[0], x[1]);
      x[static_cast<size_t>(j)] -= 2.0 * h;
      const DevEval down = Dc(x[0], x[1]);
      for (int32_t i = 0; i < 2; ++i) {
        const double fd = (up.first[static_cast<size_t>(i)] - down.first[static_cast<size_t>(i)]) / (2.0 * h);
        const double m = at.dcMatrix[static_cast<size_t>(j)][static_cast<size_t>(i)];
        EXPECT_NEAR(m, fd, tol * std::max(1.0, std::abs(fd))) << "row " << i << " column " << j;
      }
    }
  }

  FetEvaluator ev_;
};

} // namespace qjeng::devtest
