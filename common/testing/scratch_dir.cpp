#include "common/testing/scratch_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>

namespace common::reftest {

std::filesystem::path TestScratchDir(const char *area) {
  static std::set<std::filesystem::path> emptied;
  const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string leaf =
      t != nullptr ? std::string(t->test_suite_name()) + "." + t->name() : std::string("outside");
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) /
                                    (std::string(area) + "-" + std::to_string(::getpid())) / leaf;
  if (emptied.insert(dir).second)
    std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

std::filesystem::path WriteScratchFile(const char *area, const std::string &name, const std::string &text) {
  const std::filesystem::path file = TestScratchDir(area) / name;
  std::ofstream(file) << text;
  return file;
}

} // namespace common::reftest
