/*
 * Checks how data files are told apart by their text and what the import then reports.
 * Classification runs on strings in memory, while the import tests write real files and look at
 * the status, the returned name and its character codes. The last test covers the cutting of item
 * names out of paths.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/msg/message_capture.h"
#include "engine/input/data/data_import.h"
#include "engine/input/testing/import_fixture.h"

namespace qjeng {
namespace {

using testing::WriteFile;

int32_t Kind(const std::string &text) {
  std::istringstream in(text);
  return DataFileKind(in);
}

// The first printable character decides: ".5" reads as two-port text while a leading digit means
// the engine's own form. A "!" line makes a file mixed only when it comes after engine text, not
// when it opens the file.
TEST(DataFileImport, Classification) {
  struct Case {
    std::string text;
    int32_t kind;
  };
  const Case cases[] = {
      {"\n  CITIFILE A.01\n", kFileCiti},
      {"! comment\n# GHZ S MA\n", kFileTwoPort},
      {"#GHZ\n", kFileTwoPort},
      {"  1 2 3\n", kFileTwoPort == 0 ? kFileEngine : kFileEngine},
      {"AMP 1 2 3\n* title\n1 2 3\n", kFileEngine},
      {"AMP 1 2 3\n! late comment\n", kFileMixed},
      {"%binary\n", kFileUnknown},
      {"\x01\x02\xff\n  \n", kFileUnknown},
      {"", kFileUnknown},
      {".5 1 2\n", kFileTwoPort},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Kind(c.text), c.kind) << c.text;
}

TEST(DataFileImport, StatusesAndNames) {
  common::MessageCapture capture;
  struct Case {
    std::string name;
    std::string text;
    int32_t status;
  };
  const Case cases[] = {
      {"own.dat", "AMP 1e9 2e9 2 50 1\ntitle\n1e9 1 2 3 4 5 6 7 8\n", 0},
      {"mixed.dat", "AMP 1e9 2e9 2 50 1\n! x\n", -2},
      {"pct.dat", "%x\n", -3},
      {"bad.cti", "CITIFILE A\nCITIFILE B\n", -4},
      {"bad.s2p", "# THZ S MA\n1 2 3\n", -1},
  };
  // Counted around the cases to show that a translator that gives up leaves no file behind.
  const int before = testing::CountTranslations();
  for (const Case &c : cases) {
    std::string name = WriteFile(c.name, c.text);
    const std::string given = name;
    std::vector<int32_t> chars;
    // 9 is no status of the import, so a call that left the status unset would show.
    int32_t length = 0, status = 9;
    DataFileImport(name, chars, length, status);
    EXPECT_EQ(status, c.status) << c.name;
    if (status == 0) {
      EXPECT_EQ(name, given);
      EXPECT_EQ(length, static_cast<int32_t>(given.size()));
      EXPECT_EQ(chars.front(), static_cast<int32_t>(given[0]));
    } else {
      EXPECT_EQ(length, 0);
    }
  }
  EXPECT_EQ(testing::CountTranslations(), before);

  std::string name = testing::TestDir() + "/absent.dat";
  std::vector<int32_t> chars;
  int32_t length = 0, status = 0;
  DataFileImport(name, chars, length, status);
  EXPECT_EQ(status, -3);
  name = testing::TestDir();
  DataFileImport(name, chars, length, status);
  EXPECT_EQ(status, -3); // a directory is not a data file
}

TEST(DataFileImport, TranslationReplacesTheName) {
  std::string name = WriteFile("amp.s1p", "# GHZ S RI\n1 0.5 0.1\n");
  std::vector<int32_t> chars;
  int32_t length = 0, status = 0;
  DataFileImport(name, chars, length, status);
  ASSERT_EQ(status, 1);
  EXPECT_EQ(std::filesystem::path(name).parent_path().string(), common::PrivateTempDir());
  EXPECT_EQ(length, static_cast<int32_t>(name.size()));
  EXPECT_EQ(static_cast<char>(chars.back()), name.back());
  EXPECT_NE(testing::ReadFile(name).find(" 1GHZ  0.5  0.1"), std::string::npos);
  // The translation belongs to the caller, so the test removes it.
  std::remove(name.c_str());
}

TEST(DataFileImport, TildeNamesTheTemporaryDirectory) {
  const std::filesystem::path tmp = std::filesystem::temp_directory_path();
  // Only the last part of the test directory is kept, so the test needs that directory to stand
  // directly in the system's temporary one.
  const std::filesystem::path dir = std::filesystem::path(testing::TestDir()).filename();
  WriteFile("tilde.dat", "AMP 1 2 3\n");
  for (const std::string sep : {"\\", "/"}) {
    // The text between "~" and the first separator is dropped, so "anything" does not appear in
    // the expected path.
    std::string name = "~anything" + sep + dir.string() + sep + "tilde.dat";
    std::vector<int32_t> chars;
    int32_t length = 0, status = 9;
    DataFileImport(name, chars, length, status);
    EXPECT_EQ(status, 0) << name;
    EXPECT_EQ(name, (tmp / dir / "tilde.dat").string());
  }
}

// Both separators count, and the cut is at the first "." of the base name, so "amp.v1.s2p" gives
// "amp" and a base name that starts with a dot gives an empty one.
TEST(DataFileImport, DataNames) {
  EXPECT_EQ(DataNameOf("data/amp.s2p"), "amp");
  EXPECT_EQ(DataNameOf("C:\\x\\amp.v1.s2p"), "amp");
  EXPECT_EQ(DataNameOf("amp"), "amp");
  EXPECT_EQ(DataNameOf("dir/.s2p"), "");
}

} // namespace
} // namespace qjeng
