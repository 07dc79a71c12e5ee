// Test support for the device blocks of the Newton-Krylov path: a one-tone plan on a 16-point
// grid (lines 1..H at bins 1..H), devices placed in the device table, and the recording evaluators
// leaving spectra that a test chooses per device.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <cstdint>
#include <functional>
#include <vector>

#include "common/msg/error_report.h"
#include "common/transform/fft.h"
#include "common/transform/hb_words.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/testing/run_blocks.h"
#include "engine/devices/dev_eval.h"
#include "engine/devices/testing/model_library_double.h"
#include "engine/devices/testing/newton_blocks_double.h"

namespace qjeng::devtest {

class NewtonFixture : public ::testing::Test {
protected:
  static constexpr int32_t kN = 16;
  static constexpr int32_t kNH = kN + 1;
  static constexpr double kF0 = 1e9;

  void SetUp() override {
    Reset();
    Plan(2);
    // Each evaluation leaves the spectra the test chose for the device just evaluated.
    doubles::evaluatorCalls().action = [this] {
      for (int32_t s = 0; s < kDevWaveCount; ++s)
        ClearDevWave(s, common::spectrumPlan().G);
      const int32_t d = Evaluated();
      if (spectra)
        spectra(d, devWave());
    };
  }
  void TearDown() override { Reset(); }

  static void Reset() {
    testing::ResetRunBlocks();
    devParamRecs() = DevParamRecs{};
    common::spectrumPlan() = common::SpectrumPlan{};
    common::conversionPlan() = common::ConversionPlan{};
    common::rFftState() = common::RFftState{};
    portWaveControl() = PortWaveControl{};
    ResetUserFamilies();
    curDevPorts() = CurDevPorts{};
    doubles::evaluatorCalls() = {};
    doubles::newtonBlockCalls() = {};
    common::errorWords() = common::ErrorWords{};
  }

  // One tone at kF0 with H lines on a grid of H + 2 lines; the N-point grid puts line l at bin l.
  static void Plan(int32_t H) {
    common::SpectrumPlan &sp = common::spectrumPlan();
    sp.N = kN;
    sp.H = H;
    sp.G = H + 2;
    for (int32_t j = 0; j <= sp.G; ++j)
      sp.mix[static_cast<size_t>(j)] = {j, 0, 0};
    hbState().toneFreq = {kF0, 0.0, 0.0};
    common::ConversionPlan &cp = common::conversionPlan();
    cp.K = sp.G;
    cp.Nc = kN;
    for (int32_t j = 0; j <= sp.G; ++j)
      cp.bins[static_cast<size_t>(j)] = j;
  }

  // Device d (from 1) of family f; its controlling voltages are states first..first + NV - 1 and
  // its output ports the same numbers.
  static void Device(int32_t d, int32_t f, int32_t first) {
    NlDevTab &t = nlDevTab();
    t.count = std::max(t.count, d);
    t.family.resize(static_cast<size_t>(t.count));
    t.ports.resize(static_cast<size_t>(t.count));
    t.family[static_cast<size_t>(d - 1)] = f;
    DevPorts ports;
    for (int32_t k = 0; k < devFamilyTable().row(f).unknowns && k < kDevSlots; ++k)
      ports.volt[static_cast<size_t>(k)] = ports.curr[static_cast<size_t>(k)] = first + k;
    t.ports[static_cast<size_t>(d - 1)] = ports;
    hbDims().devicePorts = std::max(hbDims().devicePorts, first + devFamilyTable().row(f).unknowns - 1);
  }

  // The device whose evaluator ran: the one whose first output port the evaluator was handed.
  static int32_t Evaluated() {
    const int32_t port = doubles::evaluatorCalls().last.curr[0];
    for (int32_t d = 1; d <= nlDevTab().count; ++d)
      if (PortsOfDevice(d).curr[0] == port)
        return d;
    return 0;
  }

  // The spectra the evaluation of device d leaves.
  std::function<void(int32_t d, DevWave &w)> spectra;
};

} // namespace qjeng::devtest
