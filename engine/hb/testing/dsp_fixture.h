// A circuit of nonlinear devices for the display-file tests: a family-13 diode (IS 1e-14 in slot 0,
// state 1, port 1) and a voltage probe (state 2, port 2), the working file in a scratch folder of
// the test's own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/files/file_block.h"
#include "common/testing/scratch_dir.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/devices/udm/udm_registry.h"

namespace qjeng::testing {

inline constexpr int32_t kFamilyDiode13 = 13;
inline constexpr double kDiodeIs = 1e-14;

// One row for SetDevices: state fills the device's first voltage entry, port its first current
// entry.
struct DspDevice {
  int32_t family = 0;
  int32_t state = 0;
  int32_t port = 0;
};

class DspFixture : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = common::reftest::TestScratchDir("display_file");
    // Saved before the override, since the work name outlives the test and TearDown puts it back.
    savedWork_ = common::fileBlk().workName;
    common::fileBlk().workName = (dir_ / "diode_rect.ckt").string();
    SetDevices({{kFamilyDiode13, 1, 1}, {kFamilyVprb, 2, 2}});
    DeviceRecord(1)->slot(0) = kDiodeIs;
    SetUdmLoaded(0);
  }
  void TearDown() override {
    // The device tables are shared state, so both are emptied to keep this circuit from the next
    // test.
    nlDevTab() = NlDevTab{};
    devParamRecs() = DevParamRecs{};
    SetUdmLoaded(0);
    common::fileBlk().workName = savedWork_;
  }

  // Replaces the whole table, keeping count equal to the lengths of family and ports;
  // {kFamilyVprb, 2, 2} gives volt[0] = 2 and curr[0] = 2. Parameter records stay as they were.
  static void SetDevices(const std::vector<DspDevice> &devices) {
    NlDevTab &t = nlDevTab();
    t = NlDevTab{};
    t.count = static_cast<int32_t>(devices.size());
    for (const DspDevice &d : devices) {
      t.family.push_back(d.family);
      DevPorts p;
      p.volt[0] = d.state;
      p.curr[0] = d.port;
      t.ports.push_back(p);
    }
  }

public:
  // Overwrites an existing file; binary mode keeps line endings exactly as given.
  static void Put(const std::filesystem::path &p, const std::string &text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
  }

protected:
  // Shares its stem with the work name set in SetUp, so change both together.
  std::filesystem::path dspFile() const { return dir_ / "diode_rect.dsp"; }
  // A file that cannot be opened reads as an empty string, just like an empty one.
  static std::string Slurp(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::filesystem::path dir_;
  std::string savedWork_;
};

} // namespace qjeng::testing
