// Tests of the settings file, environment settings and the system helpers.
#include "common/settings/settings.h"

#include "platform/registry.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace common {
namespace {

namespace fs = std::filesystem;

// Exercises settings lookup, file probes and system helpers against real files. Fixture tests work
// in a temporary directory named by process id. SetUp points ORVANE_REGISTRY at a registry file
// there before storing the home directory, so lookups stay inside that directory; TearDown unsets
// the variable and deletes the tree. The helper tests run without the fixture and touch
// process-wide state, such as the clock start and the shell terminal flag.
class Settings : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("settings_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "home");
    registry_ = (dir_ / "registry.ini").string();
    ::setenv("ORVANE_REGISTRY", registry_.c_str(), 1);
    // Must follow the setenv, so that the value lands in this test's own registry file.
    platform::RegSetString(platform::kDirectoriesKey, platform::kHomeDirValue, (dir_ / "home").string());
    exeName_ = fs::read_symlink("/proc/self/exe").filename().string();
  }
  void TearDown() override {
    ::unsetenv("ORVANE_REGISTRY");
    fs::remove_all(dir_);
  }
  void writeSettings(const std::string &fileName, const std::string &text) {
    std::ofstream(dir_ / "home" / fileName) << text;
  }
  fs::path dir_;
  std::string registry_;
  std::string exeName_;
};

std::string upper(std::string s) {
  for (char &c : s)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST_F(Settings, FindsSettingsFileCaseBlind) {
  // File name, section and key are each written in the opposite case to the one looked up, so all
  // three matches must ignore case.
  writeSettings(upper(exeName_ + ".ini"), "[QJENV]\nwxenv=/x\n");
  EXPECT_EQ(settings_file_path(), (dir_ / "home" / upper(exeName_ + ".ini")).string());
  EXPECT_EQ(settings_get("WXENV"), "/x");
  std::string result(260, '#');
  GetEnvSet("WXENV   ", result);
  EXPECT_EQ(result.substr(0, 3), "/x ");
  // Blanks from index 2 to the end show that the '#' fill was overwritten over the full 260
  // characters.
  EXPECT_EQ(result.find_first_not_of(' ', 2), std::string::npos);
}

TEST_F(Settings, NewFileGetsExactNameAndEmptyHomeUsesConfigDir) {
  EXPECT_EQ(settings_file_path(), (dir_ / "home" / (exeName_ + ".ini")).string());
  platform::RegSetString(platform::kDirectoriesKey, platform::kHomeDirValue, "");
  // An empty home value falls back to the directory holding registry.ini, which is dir_ and not
  // dir_/home.
  EXPECT_EQ(settings_file_path(), (dir_ / (exeName_ + ".ini")).string());
}

TEST_F(Settings, EnvSetLengths) {
  std::string v200(200, 'a');
  // One character more than kMaxSettingText.
  std::string v261(261, 'b');
  writeSettings(exeName_ + ".ini", "[qjenv]\nmid=" + v200 + "\nlong=" + v261 + "\n");
  std::string result(260, '#');
  GetEnvSet("absent", result);
  EXPECT_EQ(result, std::string(260, ' '));
  GetEnvSet("mid", result);
  EXPECT_EQ(result.substr(0, 200), v200) << "the whole value";
  EXPECT_EQ(result.substr(200), std::string(60, ' '));
  GetEnvSet("long", result);
  EXPECT_EQ(result, std::string(260, ' ')) << "a value too long is absent, not cut";
  // 300 entries would hold even the 261-character value, so the 0 expected for it below comes from
  // the length limit and not from the buffer size.
  std::vector<int32_t> chars(300, -1);
  EXPECT_EQ(settings_get_ichr("mid", chars), 200);
  EXPECT_EQ(chars[200], 0);
  EXPECT_EQ(settings_get_ichr("long", chars), 0);
  EXPECT_EQ(settings_get("long"), v261) << "the plain reader keeps long values";
}

TEST_F(Settings, FileTextKind) {
  // highAt counts from 1, and 0 means no high byte: 1000 changes index 999, the last byte probed,
  // while 1001 falls just outside.
  auto make = [&](const char *name, std::size_t size, std::size_t highAt) {
    std::string bytes(size, 'a');
    if (highAt > 0)
      bytes[highAt - 1] = static_cast<char>(200);
    std::string p = (dir_ / name).string();
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // probe opens the file.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  };
  EXPECT_EQ(file_text_kind(make("empty", 0, 0)), 1);
  EXPECT_EQ(file_text_kind(make("late", 2000, 1001)), 1);
  EXPECT_EQ(file_text_kind(make("edge", 2000, 1000)), 2);
  EXPECT_EQ(file_text_kind((dir_ / "none").string()), 0);
  EXPECT_EQ(file_text_kind(dir_.string()), 0);
}

TEST_F(Settings, LibProbe) {
  auto make = [&](const char *name, const char *text) {
    std::string p = (dir_ / name).string();
    std::ofstream(p) << text;
    return p;
  };
  int32_t encrypted = -1, status = -1;
  lib_probe_file(make("enc.lib", "Version 2\n* ENCRYPTED\nxx\n"), encrypted, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(encrypted, 1);
  lib_probe_file(make("noversion.lib", "model\nENCRYPTED\n"), encrypted, status);
  EXPECT_EQ(encrypted, 1) << "line 2 is checked without a Version line";
  // The marker counts only on the second line, and this file has none.
  lib_probe_file(make("one.lib", "ENCRYPTED\n"), encrypted, status);
  EXPECT_EQ(encrypted, 0);
  lib_probe_file((dir_ / "missing.lib").string(), encrypted, status);
  EXPECT_EQ(status, 29);
  lib_reader_reset();
  lib_reader_reset();
}

TEST(SettingsHelpers, IExp10AndClock) {
  struct Case {
    float x;
    int32_t expected;
  };
  // For 0.05, log10 is about -1.301, which truncates to -1 and drops to -2. For -0.1 the sum is
  // about -0.99999: it truncates to 0, yet gives -1 because the sign is taken before truncation.
  const Case cases[] = {{0.05f, -2}, {1000.0f, 3}, {1e-22f, 0}, {-0.1f, -1}, {9.99f, 0}, {0.0f, 0}};
  for (const Case &c : cases)
    EXPECT_EQ(IExp10(c.x), c.expected) << c.x;
  EXPECT_EQ(clock_seconds(1), 0.0);
  double elapsed = clock_seconds(0);
  EXPECT_GE(elapsed, 0.0);
  EXPECT_EQ(elapsed, std::floor(elapsed));
  EXPECT_EQ(cdate_text().size(), 25u);
  EXPECT_EQ(cdate_text().back(), '\n');
  std::vector<int32_t> key(10, -1);
  temp_key_ichr(key);
  EXPECT_EQ(key[0], 'q');
  EXPECT_EQ(key[6], 0);
}

TEST(SettingsHelpers, ShellCmdOnlyFromTerminal) {
  fs::path marker = fs::temp_directory_path() / ("shell_test_" + std::to_string(::getpid()));
  std::string command = "touch " + marker.string();
  // With a terminal on standard input the command would really run, so refusal is checked only
  // without one.
  if (::isatty(0) == 0) {
    EXPECT_EQ(ShellCmd(command), 1);
    EXPECT_FALSE(fs::exists(marker));
  }
  SetShellCmdAssumeTerminal(true);
  // ShellCmd waits for the command to finish, so the marker can be checked at once.
  EXPECT_EQ(ShellCmd(command + "   "), 0);
  EXPECT_TRUE(fs::exists(marker));
  EXPECT_EQ(ShellCmd("    "), 1);
  settings_reset(); // the terminal flag is back off
  // Removed before the last check, which would otherwise find the file left by the accepted
  // command.
  fs::remove(marker);
  if (::isatty(0) == 0) {
    EXPECT_EQ(ShellCmd(command), 1);
    EXPECT_FALSE(fs::exists(marker));
  }
}

} // namespace
} // namespace common
