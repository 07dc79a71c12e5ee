// Test fixture: a simulated bus bound as the GPIB backend, a definition file loaded into the
// store, and the notices collected.
#pragma once

#include "platform/gpib/sim_gpib.h"
#include "vantor/instdef.h"
#include "vantor/notice.h"
#include "vantor/test_files.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vantor::testing {

class BusFixture : public ::testing::Test {
protected:
  void SetUp() override {
    sim_ = std::make_shared<platform::SimGpibDriver>();
    platform::SetGpibDriver(sim_);
    SetVantorNoticeSink([this](std::string_view text) { notices_.emplace_back(text); });
  }
  void TearDown() override {
    FreeInstrumentDefinitions();
    platform::SetGpibDriver(nullptr);
    SetVantorNoticeSink(nullptr);
  }
  void loadDefinitions(std::string_view text) {
    FreeInstrumentDefinitions();
    ASSERT_EQ(LoadInstrumentDefinitions(dir_.write("VANTOR.DAT", text).c_str()), 0);
  }
  platform::SimDeviceConfig &addDevice(int pad, const std::string &kind, const std::string &id) {
    platform::SimDeviceConfig c;
    c.kind = kind;
    c.id = id;
    sim_->addDevice(pad, c);
    return *sim_->device(pad);
  }
  // The transcript lines that name this call ("ibwrt", "ibrd" ...), with their detail.
  std::vector<std::string> calls(const std::string &call) const {
    std::vector<std::string> out;
    for (const std::string &line : sim_->transcript()) {
      const std::size_t space = line.find(' ');
      const std::string rest = line.substr(space + 1);
      if (rest.rfind(call, 0) == 0)
        out.push_back(rest.size() > call.size() ? rest.substr(call.size() + 1) : std::string());
    }
    return out;
  }
  // The calls of the transcript without their descriptors and details.
  std::vector<std::string> callNames() const {
    std::vector<std::string> out;
    for (const std::string &line : sim_->transcript()) {
      const std::size_t a = line.find(' ');
      const std::size_t b = line.find(' ', a + 1);
      out.push_back(line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1));
    }
    return out;
  }

  std::shared_ptr<platform::SimGpibDriver> sim_;
  std::vector<std::string> notices_;
  TempDir dir_;
};

} // namespace vantor::testing
