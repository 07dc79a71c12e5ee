// The data-file reader on files written by the test: header detection, the row limits, the
// column choices and the refusals of bad files.
#include "engine/datamgr/datafile/data_file.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "common/msg/message_capture.h"
#include "common/numeric/constants.h"
#include "common/testing/scratch_dir.h"

namespace qjeng::dm {
namespace {

// Runs readDataFile on small files made on the spot and checks the result lists, the answer and
// the captured messages. A test writes its text to the scratch directory, reads it into a request
// and looks at the first data vector and, where it matters, the first axis vector. Files are
// written in binary mode, so the reader meets exactly the bytes given in the test. Failing reads
// are checked twice over: by their message and by what is left in the request's result.
std::string WriteFile(const std::string &name, const std::string &text) {
  const auto path = common::reftest::TestScratchDir("datamgr") / name;
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

// Row i holds i and 10*i, so Rows(2) is "1 10" and "2 20"; the number of rows read is all the
// limit tests look at.
std::string Rows(int32_t n) {
  std::string text;
  for (int32_t i = 1; i <= n; ++i)
    text += std::to_string(i) + " " + std::to_string(10 * i) + "\n";
  return text;
}

// Dereferences the result, so it may be called only after a read that succeeded; hence the ASSERT
// on the answer before it.
const DmVector &Data(const DmRequest &r) { return (*r.result)[kListData].At(0); }

TEST(DataFile, HeadersAreFoundOrCounted) {
  const std::string file = WriteFile("h.dat", "\n\nfreq gain\n1 5\n2 6\n3 7\n");
  DmRequest r;
  ASSERT_EQ(readDataFile(r, file, 2, 0, kDataReal, ' ', -1, 1), 0);
  EXPECT_EQ(*Data(r).re, (std::vector<double>{5, 6, 7}));
  EXPECT_EQ(*(*r.result)[kListAxis].At(0).re, (std::vector<double>{1, 2, 3}));
  // hlines=2: the first non-empty line and the next one are skipped, whatever they hold.
  DmRequest h;
  ASSERT_EQ(readDataFile(h, file, 2, 2, kDataReal, ' ', -1, 0), 0);
  // The skipped lines are "freq gain" and "1 5"; the two blank lines at the top do not use up the
  // count.
  EXPECT_EQ(*Data(h).re, (std::vector<double>{6, 7}));
  EXPECT_EQ(*(*h.result)[kListAxis].At(0).re, (std::vector<double>{0, 0})); // no x column: zeros
}

TEST(DataFile, RowLimits) {
  common::MessageCapture capture;
  const std::string ten = WriteFile("ten.dat", Rows(10));
  DmRequest a;
  ASSERT_EQ(readDataFile(a, ten, 1, 0, kDataReal, ' ', 5, 0), 0);
  EXPECT_EQ(Data(a).count, 5);
  // The capture is not cleared within this test, so this check must stay ahead of the next read,
  // which does emit the message.
  EXPECT_FALSE(capture.contains("resulting data size"));
  DmRequest b;
  // Asking for 20 rows of a 10-row file draws a message but still succeeds with the 10 rows found.
  ASSERT_EQ(readDataFile(b, ten, 1, 0, kDataReal, ' ', 20, 0), 0);
  EXPECT_EQ(Data(b).count, 10);
  EXPECT_TRUE(capture.contains("resulting data size is less than specified"));
  const std::string big = WriteFile("big.dat", Rows(5000));
  DmRequest c;
  ASSERT_EQ(readDataFile(c, big, 1, 0, kDataReal, ' ', 5000, 0), 0);
  EXPECT_TRUE(capture.contains("The specified column size is too large."));
  EXPECT_EQ(Data(c).count, kDataFileMaxRows);
  DmRequest d;
  // The same 5000 rows that were cut to the limit when a size was given are refused when none is.
  EXPECT_EQ(readDataFile(d, big, 1, 0, kDataReal, ' ', -1, 0), 1);
  EXPECT_TRUE(capture.contains("The Data file is too big."));
  EXPECT_EQ(d.result, nullptr);
}

TEST(DataFile, MagnitudeAngleAndMixedSeparators) {
  const std::string file = WriteFile("ma.dat", "1 2 3\n4;5\t\t6\n");
  DmRequest r;
  // Column 2 is the magnitude and the angle comes from column 3, so the first row is 2 at 3
  // degrees.
  ASSERT_EQ(readDataFile(r, file, 2, 0, kDataMagAng, ' ', -1, 1), 0);
  const DmVector &v = Data(r);
  ASSERT_TRUE(v.IsComplex());
  const double deg = common::kPi / 180.0;
  EXPECT_NEAR((*v.re)[0], 2 * std::cos(3 * deg), 1e-12);
  EXPECT_NEAR((*v.im)[0], 2 * std::sin(3 * deg), 1e-12);
  EXPECT_NEAR((*v.re)[1], 5 * std::cos(6 * deg), 1e-12);
  EXPECT_EQ(*(*r.result)[kListAxis].At(0).re, (std::vector<double>{1, 4}));
  // Units convert through the unit parser; a long line is read whole.
  const std::string units = WriteFile("u.dat", "1GHz " + std::string(600, ' ') + "10mil\n");
  DmRequest u;
  ASSERT_EQ(readDataFile(u, units, 2, 0, kDataReal, ' ', -1, 1), 0);
  // The 600 blanks count as one separator, so "10mil" is column 2: 10 * 2.54e-5 = 2.54e-4.
  EXPECT_NEAR((*Data(u).re)[0], 2.54e-4, 1e-15);
  EXPECT_EQ((*(*u.result)[kListAxis].At(0).re)[0], 1e9);
}

TEST(DataFile, BadFilesAreRefusedAndKeepThePreviousResult) {
  common::MessageCapture capture;
  const std::string good = WriteFile("good.dat", "1 2\n");
  DmRequest r;
  ASSERT_EQ(readDataFile(r, good, 1, 0, kDataReal, ' ', -1, 0), 0);
  // The address is kept, so a refused read must leave the very same object in place, not an equal
  // copy.
  const DmResultLists *before = r.result.get();
  struct Case {
    std::string file;
    const char *expected;
  };
  const auto dir = common::reftest::TestScratchDir("datamgr");
  const Case cases[] = {
      {(dir / "missing.dat").string(), "cannot be opened"},
      {dir.string(), "cannot be opened"},
      {WriteFile("short.dat", "1 2 3\n4 5\n"), "fewer fields"},
      {WriteFile("word.dat", "1 2 3\n4 5 x7\n"), "column 3 of data row 2"},
      {WriteFile("bin.dat", std::string("1 2 3\n4 5 \x01\x02\x7f\n", 13)), "not a number"},
      {WriteFile("empty.dat", ""), "resulting data size"},
  };
  for (const Case &c : cases) {
    capture.clear();
    // An expected text beginning with "r" marks the empty file: it alone is read with a size of 5,
    // and its answer and result are not checked.
    const int32_t answer = readDataFile(r, c.file, 3, 0, kDataReal, ' ', c.expected[0] == 'r' ? 5 : -1, 0);
    EXPECT_TRUE(capture.contains(c.expected)) << c.file << "\n" << capture.texts();
    if (c.expected[0] != 'r') {
      EXPECT_EQ(answer, 1) << c.file;
      EXPECT_EQ(r.result.get(), before) << c.file;
    }
  }
}

TEST(DataFile, SixBadUnitsReportedOnceWithTheirRows) {
  common::MessageCapture capture;
  std::string text;
  // Each line begins with a number and so is taken as data; the "#" after the 2 is outside the
  // unit language.
  for (int i = 0; i < 6; ++i)
    text += "1 2#\n";
  const std::string file = WriteFile("units.dat", text);
  DmRequest r;
  EXPECT_EQ(readDataFile(r, file, 2, 0, kDataReal, ' ', -1, 0), 1); // the first bad field ends the read
  EXPECT_TRUE(capture.contains("Error(s) in process data/unit in data file"));
  EXPECT_TRUE(capture.contains("column 2 of data row 1"));
}

} // namespace
} // namespace qjeng::dm
