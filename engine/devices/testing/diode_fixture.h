// Test support for the diode models: checked diodes of the `diod` element at 298 K (device
// ports 1), their DC point with its matrix, and one evaluation on a one-tone plan.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <string>
#include <utility>
#include <vector>

#include "common/transform/hb_words.h"
#include "engine/core/nonlinear/dev_eval_blocks.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/options/control_options.h"
#include "engine/devices/dc/dc_sweep.h"
#include "engine/devices/dev_eval.h"
#include "engine/devices/drivers/chk_nl_model.h"
#include "engine/devices/drivers/dc_curves.h"
#include "engine/devices/testing/dev_testkit.h"
#include "engine/devices/testing/record_builder.h"

namespace qjeng::devtest {

using Values = std::vector<std::pair<std::string, float>>;
inline constexpr int32_t kPort = 1;
inline constexpr double kFreq = 1e9;

class DiodeFixture : public ::testing::Test {
public:
  void TearDown() override {
    ResetDevSpectra();
    ResetDevEvalBlocks();
    analysisFlags() = AnalysisFlags{};
    common::spectrumPlan() = common::SpectrumPlan{};
    ctrlClearValues();
  }
  // A checked diode of variant 1, 2 or 3 at 298 K; status of its check.
  int32_t Diode(int32_t variant, Values values, int32_t &d) {
    values.insert(values.begin(), {{"tj", 298.0f}, {"tnom", 298.0f}});
    d = b_.Add("diod", variant, values);
    nlDevTab().ports[static_cast<size_t>(d - 1)] = DevPorts{{kPort, 2, 3}, {kPort, 2, 3}};
    int32_t status = 99;
    std::vector<double> scratch(25, 0.0);
    ChkNLModel(d, scratch, status);
    return status;
  }
  int32_t Checked(int32_t variant, Values values) {
    int32_t d = 0;
    EXPECT_EQ(Diode(variant, std::move(values), d), 0) << RecordBuilder::AllText();
    return d;
  }
  // The DC point at state x and its matrix.
  static double DcAt(int32_t d, double x, double &didx) {
    std::array<double, 3> xs{x}, t{}, r{};
    std::array<double, 9> J{};
    int32_t status = 0;
    DcDevEval(xs, t, r, J, 3, 1, true, d, status);
    EXPECT_EQ(status, 0);
    didx = J[0];
    return r[0];
  }
  // One evaluation with derivatives at DC + Re(line e^{jwt}) on a one-tone plan of H lines.
  static void Wave(int32_t d, double dc, Cplx line, int32_t H) {
    ASSERT_GT(devtest::OneTone(kFreq, H), 0);
    PortSpectrum &p = portState().at(kPort);
    p = PortSpectrum{};
    p.dc = dc;
    if (H >= 1)
      p.line(1) = line;
    SetFlag(analysisFlags().DeviceDerivMode, true);
    std::vector<double> x(1), y(1);
    int32_t status = 0;
    EvDev(d, x, y, status);
    ASSERT_EQ(status, 0);
  }
  static double Rel(double a, double b) { return std::abs(a - b) / std::max(std::abs(b), 1e-300); }
  RecordBuilder b_;
};

} // namespace qjeng::devtest
