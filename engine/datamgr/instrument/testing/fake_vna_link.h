// Test support: the instrument link set up with the fake instrument library, through a registry
// stand-in and a link settings file of the test's own scratch folder.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/testing/scratch_dir.h"
#include "platform/registry.h"

namespace qjeng::testing {

class FakeVnaLink {
public:
  // Writes the settings (the lines of [VNASettings]); the library is the fake unless given.
  explicit FakeVnaLink(const std::string &settings = "VNAEnabled=1\nVNAPorts=2\nVNARefZ=50\n",
                       bool withLibrary = true) {
    dir_ = common::reftest::TestScratchDir("vna");
    const std::string registry = (dir_ / "registry.ini").string();
    setenv("ORVANE_REGISTRY", registry.c_str(), 1);
    platform::RegSetString(platform::kDirectoriesKey, platform::kHomeDirValue, dir_.string());
    Write(settings + (withLibrary ? "VNALib=" FAKE_VNA_LIBRARY "\n" : ""));
    unsetenv("FAKE_VNA_POINTS");
    unsetenv("FAKE_VNA_FAIL");
  }
  ~FakeVnaLink() {
    unsetenv("ORVANE_REGISTRY");
    unsetenv("FAKE_VNA_POINTS");
    unsetenv("FAKE_VNA_FAIL");
  }
  void Write(const std::string &settings) {
    std::ofstream(dir_ / "orvt85.ini") << "[VNASettings]\n" << settings;
  }

private:
  std::filesystem::path dir_;
};

} // namespace qjeng::testing
