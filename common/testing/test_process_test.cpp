// What every test program gets: a temporary folder of its process alone, removed at its end and
// inherited by what it starts (process_temp.cpp), and the choice of one file's tests in a program
// that holds many (test_file_filter.cpp). Both are seen from outside, by running this program again.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "common/testing/run_command.h"

namespace {

namespace fs = std::filesystem;
using common::reftest::RunCommand;

std::string Self() { return fs::read_symlink("/proc/self/exe").string(); }

// The value after "<key>: " on a line of the text, empty when there is none.
std::string Field(const std::string &text, const std::string &key) {
  const size_t at = text.find(key + ": ");
  if (at == std::string::npos)
    return "";
  const size_t from = at + key.size() + 2;
  return text.substr(from, text.find('\n', from) - from);
}

TEST(ProcessTemp, IsAFolderOfThisProcessAlone) {
  const char *tmp = std::getenv("TMPDIR");
  const char *testTmp = std::getenv("TEST_TMPDIR");
  ASSERT_NE(tmp, nullptr);
  ASSERT_NE(testTmp, nullptr);
  EXPECT_STREQ(tmp, testTmp);
  const fs::path dir(tmp);
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_EQ(dir.filename().string().rfind("orvtest-" + std::to_string(::getpid()) + "-", 0), 0u) << dir;
  EXPECT_EQ(fs::temp_directory_path(), dir);
  EXPECT_EQ(::testing::TempDir(), dir.string() + "/");
  // For the test below, which runs this one in a process of its own.
  std::printf("process folder: %s\n", tmp);
}

TEST(ProcessTemp, IsInheritedByAChildAndRemovedAtItsEnd) {
  const fs::path mine(std::getenv("TMPDIR"));
  int status = -1;
  const std::string out =
      RunCommand("'" + Self() + "' --gtest_filter=ProcessTemp.IsAFolderOfThisProcessAlone 2>&1", status);
  EXPECT_EQ(status, 0) << out;
  const fs::path child(Field(out, "process folder"));
  ASSERT_FALSE(child.empty()) << out;
  EXPECT_NE(child, mine);
  EXPECT_EQ(child.parent_path(), mine);
  EXPECT_FALSE(fs::exists(child));
  // A shell the child starts sees the child's folder, not this one.
  const std::string seen = RunCommand("echo \"$TMPDIR\"", status);
  EXPECT_EQ(seen, mine.string() + "\n");
}

TEST(TestFileFilter, KeepsTheTestsOfOneFile) {
  int status = -1;
  const std::string listed =
      RunCommand("'" + Self() + "' --orv_test_file=reference_table_test --gtest_list_tests", status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(listed.find("ReferenceTable."), std::string::npos) << listed;
  EXPECT_EQ(listed.find("ProcessTemp."), std::string::npos) << listed;
  EXPECT_EQ(listed.find("TestFileFilter."), std::string::npos) << listed;
}

TEST(TestFileFilter, AGivenFilterNarrowsTheFile) {
  int status = -1;
  const std::string listed = RunCommand(
      "'" + Self() +
          "' --orv_test_file=test_process_test '--gtest_filter=*Child*:TestFileFilter.*-*Narrows*' "
          "--gtest_list_tests",
      status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(listed.find("IsInheritedByAChildAndRemovedAtItsEnd"), std::string::npos) << listed;
  EXPECT_NE(listed.find("KeepsTheTestsOfOneFile"), std::string::npos) << listed;
  EXPECT_EQ(listed.find("IsAFolderOfThisProcessAlone"), std::string::npos) << listed;
  EXPECT_EQ(listed.find("AGivenFilterNarrowsTheFile"), std::string::npos) << listed;
  EXPECT_EQ(listed.find("ReferenceTable"), std::string::npos) << listed;
}

TEST(TestFileFilter, AFileWithoutTestsInTheProgramFails) {
  int status = -1;
  const std::string out = RunCommand("'" + Self() + "' --orv_test_file=no_such_test 2>&1", status);
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("holds no test of no_such_test.cpp"), std::string::npos) << out;
}

} // namespace
