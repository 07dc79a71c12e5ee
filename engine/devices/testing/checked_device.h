// Test support for the device families' tests: a device of an element's list checked, its record, and
// the blocks an evaluation leaves behind put back after each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/transform/hb_words.h"
#include "engine/core/nonlinear/dev_eval_blocks.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/devices/drivers/chk_nl_model.h"
#include "engine/devices/records/dev_records.h"
#include "engine/devices/testing/record_builder.h"

namespace qjeng::devtest {

class CheckedDevice : public ::testing::Test {
protected:
  using Values = std::vector<std::pair<std::string, float>>;

  void TearDown() override {
    ResetDevSpectra();
    common::spectrumPlan() = common::SpectrumPlan{};
    analysisFlags() = AnalysisFlags{};
    devEval() = DevEval{};
    devOut() = DevOut{};
    portWaveControl() = PortWaveControl{};
  }
  // A device of the keyword's list on the given ports, checked; its status. A new list each time:
  // at most ten devices carry records.
  int32_t Checked(std::string_view keyword, int32_t variant, const Values &values, const DevPorts &ports) {
    b_.reset();
    b_ = std::make_unique<RecordBuilder>();
    device_ = b_->Add(keyword, variant, values);
    nlDevTab().ports[static_cast<size_t>(device_ - 1)] = ports;
    int32_t status = 99;
    ChkNLModel(device_, scratch_, status);
    return status;
  }
  DevParamRec &rec() { return *DeviceRecord(device_); }

  std::unique_ptr<RecordBuilder> b_;
  std::vector<double> scratch_ = std::vector<double>(25, 0.0);
  int32_t device_ = 0;
};

} // namespace qjeng::devtest
