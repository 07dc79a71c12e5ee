// Tests of the case-blind file look-up of the link's settings and definition files.
#include "platform/link_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;

// The exact name first; then a name that differs in case alone, when it is the only one; several
// such names are no choice, whatever order the folder lists them in: none is taken, all are named.
TEST(LinkSettings, TheExactNameFirstThenTheOnlyOneThatDiffersInCase) {
  const fs::path dir = fs::path(::testing::TempDir()) / "link_settings_case";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const auto put = [&](const char *name) { std::ofstream(dir / name) << name << '\n'; };
  std::vector<std::string> clash{"stale"};
  EXPECT_EQ(FindFileNoCase(dir.string(), "VANTOR.DAT", &clash), dir.string() + "/VANTOR.DAT");
  EXPECT_TRUE(clash.empty());
  put("vantor.dat");
  EXPECT_EQ(FindFileNoCase(dir.string(), "VANTOR.DAT", &clash), (dir / "vantor.dat").string());
  EXPECT_TRUE(clash.empty());
  put("VAntOr.dAt");
  EXPECT_EQ(FindFileNoCase(dir.string(), "VANTOR.DAT", &clash), dir.string() + "/VANTOR.DAT");
  EXPECT_EQ(clash, (std::vector<std::string>{"VAntOr.dAt", "vantor.dat"}));
  EXPECT_EQ(ClashNames(clash), "VAntOr.dAt and vantor.dat");
  put("VANTOR.DAT");
  EXPECT_EQ(FindFileNoCase(dir.string(), "VANTOR.DAT", &clash), dir.string() + "/VANTOR.DAT");
  EXPECT_TRUE(clash.empty());
  EXPECT_EQ(ClashNames({"a", "b", "c"}), "a, b and c");
  fs::remove_all(dir);
}

} // namespace
} // namespace platform
