#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "engine/input/data/data_import.h"
#include "engine/input/testing/import_fixture.h"

namespace qjeng {
namespace {

using testing::WriteFile;

const char *kAmp = "CITIFILE A.01.00\n"
                   "NAME AMP\n"
                   "VAR FREQ MAG 3\n"
                   "DATA S[1,1] RI\n"
                   "SEG 1E9 2E9 3\n"
                   "BEGIN\n"
                   "0.5,-0.1\n"
                   "0.4,-0.2\n"
                   "0.3,-0.3\n"
                   "END\n";

TEST(CitiTranslate, OnePortSegment) {
  const std::string in = WriteFile("amp1.cti", kAmp);
  std::string out;
  ASSERT_EQ(CitiToFlp(in, out), 0);
  EXPECT_EQ(testing::ReadFile(out), "AMP1 1e+09Hz 2e+09Hz 3 50.000 -1\n"
                                    "CITI File to FLP Translation.\n"
                                    "1e+09Hz   0.5   -0.1\t;@4\n"
                                    "1.5e+09Hz   0.4   -0.2\t;@4\n"
                                    "2e+09Hz   0.3   -0.3\t;@4\n");
  EXPECT_NE(out.find("/so"), std::string::npos);
  std::remove(out.c_str());
}

TEST(CitiTranslate, SegmentOfOnePointAndVariableList) {
  std::string in =
      WriteFile("one.cti", "CITIFILE A\nVAR FREQ MAG 1\nDATA S[1,1] RI\nSEG 1E9 1E9 1\nBEGIN\n1,2\nEND\n");
  std::string out;
  ASSERT_EQ(CitiToFlp(in, out), 0);
  EXPECT_EQ(testing::ReadFile(out), "ONE 1e+09Hz 1e+09Hz 1 50.000 -1\nCITI File to FLP Translation.\n"
                                    "1e+09Hz   1   2\t;@3\n");
  std::remove(out.c_str());

  // Two ports from an explicit list: each BEGIN block fills the array of its DATA line, which goes
  // to the entry its name gives; the line holds them as the two-port form does, S11 S21 S12 S22.
  in = WriteFile("two.cti", "CITIFILE A\nVAR FREQ MAG 1\nDATA S[2,2] RI\nDATA S[1,1] RI\nDATA S[1,2] RI\n"
                            "DATA S[2,1] RI\nVAR_LIST_BEGIN\n5E8\nVAR_LIST_END\n"
                            "BEGIN\n22,0\nEND\nBEGIN\n11,0\nEND\nBEGIN\n12,0\nEND\nBEGIN\n21,0\nEND\n");
  ASSERT_EQ(CitiToFlp(in, out), 0);
  EXPECT_NE(testing::ReadFile(out).find("\n5e+08Hz   11   0   21   0   12   0   22   0\t;@3\n"),
            std::string::npos)
      << testing::ReadFile(out);
  std::remove(out.c_str());

  // Three ports: three lines, row i holding S[i,1] .. S[i,3], the later ones indented by 14 blanks;
  // the DATA lines in the order of their columns. Each line names the DATA line of its row's first
  // entry; a one- or two-port point the first DATA line.
  std::string nine = "CITIFILE A\nVAR FREQ MAG 1\n";
  for (int j = 1; j <= 3; ++j)
    for (int i = 1; i <= 3; ++i)
      nine += "DATA S[" + std::to_string(i) + "," + std::to_string(j) + "] RI\n";
  nine += "SEG 1E9 1E9 1\n";
  for (int j = 1; j <= 3; ++j)
    for (int i = 1; i <= 3; ++i)
      nine += "BEGIN\n" + std::to_string(i) + std::to_string(j) + ",0\nEND\n";
  in = WriteFile("three.cti", nine);
  ASSERT_EQ(CitiToFlp(in, out), 0);
  EXPECT_NE(testing::ReadFile(out).find("1e+09Hz   11   0   12   0   13   0\t;@3\n"
                                        "                 21   0   22   0   23   0\t;@4\n"
                                        "                 31   0   32   0   33   0\t;@5\n"),
            std::string::npos)
      << testing::ReadFile(out);
  std::remove(out.c_str());
}

// Each fault with its code, a part of its text and the line of the file it is reported at (0: the
// file as a whole), the echo of that line following the message.
TEST(CitiTranslate, FaultsGiveTheirKeysAtTheirLineAndLeaveNoFile) {
  struct Case {
    std::string text;
    int32_t code;
    std::string text_part;
    int line;
  };
  const std::string one = "CITIFILE A\nVAR FREQ MAG 1\nDATA S[1,1] RI\nSEG 1E9 1E9 1\n";
  const std::string three = "CITIFILE A\nVAR FREQ MAG 3\nDATA S[1,1] RI\nSEG 1E9 2E9 3\nBEGIN\n";
  const Case cases[] = {
      {"CITIFILE A\nCITIFILE B\n", 260, "second CITIFILE", 2},
      {"CITIFILE A\nVAR FREQ MAG 1\nDATA S[1,1] MA\n", 220, "RI format", 3},
      {"CITIFILE A\nVAR FREQ MAG 1\nDATA X RI\n", 240, "begin with S", 3},
      // A variable that is no frequency, whatever its format.
      {"CITIFILE A\nVAR TIME DB 2\n", 450, "The variable TIME is no frequency", 2},
      {"CITIFILE A\nVAR POWER MAG 2\n", 450, "The variable POWER is no frequency", 2},
      {"CITIFILE A\nVAR FR.Q MAG 2\n", 450, "The variable FR.Q is no frequency", 2},
      {"CITIFILE A\nVAR_LIST_BEGIN\n", 100, "before its VAR", 2},
      {"CITIFILE A\nVAR FREQ MAG 3\nSEG 1 2\n", 230, "four fields", 3},
      {"CITIFILE A\nVAR FREQ MAG 3\nSEG 1 -2 3\n", 210, "must be positive", 3},
      {one + "BEGIN\n0.5 0.1\nEND\n", 250, "not a pair", 6},
      {"CITIFILE A\nVAR FREQ MAG 1\nDATA S[1,1] RI\nDATA S[1,2] RI\nDATA S[2,1] RI\nSEG 1 1 "
       "1\nBEGIN\n1,0\nEND\n"
       "BEGIN\n1,0\nEND\nBEGIN\n1,0\nEND\n",
       1, "square matrix", 0},
      {"CITIFILE A\n", 1, "square matrix", 0},
      // Counts that are no whole number of values: never made an integer unchecked.
      {"CITIFILE A\nVAR FREQ MAG 0\n", 290, "The count 0 must be a whole number from 1 to 1000000", 2},
      {"CITIFILE A\nVAR FREQ MAG 1e22\n", 290, "The count 1e22 must be", 2},
      {"CITIFILE A\nVAR FREQ MAG 2.5\n", 290, "The count 2.5 must be", 2},
      {"CITIFILE A\nVAR FREQ MAG -3\n", 290, "The count -3 must be", 2},
      {"CITIFILE A\nVAR FREQ MAG 1000001\n", 290, "The count 1000001 must be", 2},
      {"CITIFILE A\nVAR FREQ MAG 3\nSEG 1E9 2E9 1e30\n", 290, "The count 1e30 must be", 3},
      // Rows against the variable's values.
      {three + "0.5,0\n0.4,0\nEND\n", 300, "S[1,1] ends after 2 rows; its frequency variable has 3 values",
       8},
      {three + "0.5,0\n0.4,0\n0.3,0\n0.2,0\nEND\n", 310, "gets a row 4, one more than the 3 values", 9},
      {three + "0.5,0\n0.4,0\n0.3,0\nEND\nBEGIN\n1,0\nEND\n", 320,
       "no DATA array left to fill: the file "
       "declares 1",
       10},
      {"CITIFILE A\nVAR FREQ MAG 2\nDATA S[1,1] "
       "RI\nVAR_LIST_BEGIN\n1E9\nVAR_LIST_END\nBEGIN\n1,0\n1,0\nEND\n",
       330, "ends after 1 values; its VAR line gives 2", 6},
      {"CITIFILE A\nVAR FREQ MAG 1\nDATA S[1,1] RI\nVAR_LIST_BEGIN\n1E9\n2E9\nVAR_LIST_END\n", 340,
       "Value 2 of the variable list is one more than the count 1", 6},
      {"CITIFILE A\nVAR FREQ MAG 3\nDATA S[1,1] RI\nSEG 1E9 2E9 4\n", 350,
       "SEG count 4 differs from the count 3", 4},
      {"CITIFILE A\nVAR FREQ MAG 1\nDATA S[1,1] RI\nDATA S[1,2] RI\nDATA S[2,1] RI\nDATA S[2,2] RI\n"
       "SEG 1E9 1E9 1\nBEGIN\n1,0\nEND\nBEGIN\n1,0\nEND\nBEGIN\n1,0\nEND\n",
       360, "S[2,2] is filled by no BEGIN block", 6},
      // Values no table can hold, and frequencies that do not rise.
      {one + "BEGIN\n1e999,0\nEND\n", 270, "not a finite number", 6},
      {one + "BEGIN\n0.5,nan\nEND\n", 270, "not a finite number", 6},
      {"CITIFILE A\nVAR FREQ MAG 2\nDATA S[1,1] RI\nVAR_LIST_BEGIN\n1E9\n1E39\nVAR_LIST_END\n", 270,
       "not a finite", 6},
      // Names that give no entry, entries named twice or outside the matrix the arrays form.
      {"CITIFILE A\nVAR FREQ MAG 1\nDATA S11 RI\n", 370, "S11 names no matrix entry: its name must be S[i,j]",
       3},
      {"CITIFILE A\nVAR FREQ MAG 1\nDATA S[0,1] RI\n", 370, "S[0,1] names no matrix entry", 3},
      {"CITIFILE A\nVAR FREQ MAG 1\nDATA S[1,41] RI\n", 370, "S[1,41] names no", 3},
      {"CITIFILE A\nVAR FREQ MAG 1\nDATA S[1,2]x RI\n", 370, "S[1,2]x names no", 3},
      {"CITIFILE A\nVAR FREQ MAG 1\nDATA S[1,2] RI\nDATA s[1,2] RI\n", 380,
       "s[1,2] names the entry S[1,2] again; line 3 declared it first", 4},
      {"CITIFILE A\nVAR FREQ MAG 1\nDATA S[2,1] RI\nSEG 1E9 1E9 1\nBEGIN\n1,0\nEND\n", 390,
       "S[2,1] lies outside the matrix of 1 port(s) that the file's 1 arrays form", 3},
      {"CITIFILE A\nVAR FREQ MAG 1\nDATA S[1,1] RI\nDATA S[1,2] RI\nDATA S[3,1] RI\nDATA S[2,2] RI\n"
       "SEG 1E9 1E9 1\nBEGIN\n1,0\nEND\nBEGIN\n1,0\nEND\nBEGIN\n1,0\nEND\nBEGIN\n1,0\nEND\n",
       390, "S[3,1] lies outside the matrix of 2 port(s)", 5},
      // Files cut inside a block, a variable without values, lines before the VAR line.
      {three + "0.5,0\n", 400, "ends inside the BEGIN block of the data array S[1,1], after 1 of its 3 rows",
       6},
      {three + "0.5,0\n0.4,0\n0.3,0\n", 400, "after 3 of its 3 rows: its END line is missing", 8},
      {"CITIFILE A\nVAR FREQ MAG 2\nDATA S[1,1] RI\nVAR_LIST_BEGIN\n1E9\n", 410,
       "ends inside the variable list, after 1 of its 2 values", 5},
      {"CITIFILE A\nVAR FREQ MAG 2\nDATA S[1,1] RI\nBEGIN\n1,0\n1,0\nEND\n", 420, "FREQ gets no values", 2},
      {"CITIFILE A\nSEG 1E9 2E9 3\n", 430, "This SEG line comes before the VAR line", 2},
      {"CITIFILE A\nDATA S[1,1] RI\nBEGIN\n", 430, "This BEGIN line comes before the VAR line", 3},
      {"CITIFILE A\nVAR FREQ MAG 2\nVAR POWER MAG 2\n", 440,
       "already has the variable FREQ, declared at line 2", 3},
      {"CITIFILE A\nVAR FREQ MAG 3\nDATA S[1,1] RI\nVAR_LIST_BEGIN\n1E9\n3E9\n2E9\nVAR_LIST_END\n"
       "BEGIN\n1,0\n1,0\n1,0\nEND\n",
       280, "do not rise", 0},
      {"CITIFILE A\nVAR FREQ MAG 3\nDATA S[1,1] RI\nSEG 3E9 1E9 3\nBEGIN\n1,0\n1,0\n1,0\nEND\n", 280,
       "do not rise", 0},
  };
  const int before = testing::CountTranslations();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const std::string in = WriteFile("bad.cti", c.text);
    common::MessageCapture capture;
    std::string out;
    EXPECT_EQ(CitiReport(in, out, "shown.cti"), c.code);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(capture.contains(c.text_part, common::kSevError)) << capture.texts();
    const std::string at = "Line " + std::to_string(c.line) + " of the data file shown.cti: ";
    EXPECT_EQ(capture.texts().find(at) != std::string::npos, c.line > 0) << capture.texts();
    EXPECT_NE(capture.texts().find("shown.cti"), std::string::npos);
  }
  std::string out;
  EXPECT_EQ(CitiToFlp(testing::TestDir() + "/absent.cti", out), 10);
  EXPECT_EQ(CitiToFlp(WriteFile(".cti", kAmp), out), 30); // no data name
  EXPECT_EQ(testing::CountTranslations(), before);
}

// A file cut anywhere after its VAR line (a copy that stopped short, a download cut off) is refused
// at a line of its own, whatever the line the cut falls in: a block without its END, a row without
// its imaginary part, an array no BEGIN block fills, a variable without values. Only the whole file
// reads.
TEST(CitiTranslate, EveryCutOfAFileIsRefusedAtALine) {
  const std::string lists = "CITIFILE A.01.00\nVAR FREQ MAG 2\nDATA S[2,1] RI\nDATA S[1,1] RI\n"
                            "DATA S[2,2] RI\nDATA S[1,2] RI\nVAR_LIST_BEGIN\n1E9\n2E9\nVAR_LIST_END\n"
                            "BEGIN\n0.21,-0.01\n0.22,-0.02\nEND\nBEGIN\n0.11,-1e-5\n0.12,-2e-5\nEND\n"
                            "BEGIN\n0.5,0.25\n0.45,0.2\nEND\nBEGIN\n1.5e-9,3\n2.5e-9,4\nEND\n";
  const std::string segment = "CITIFILE A.01.00\nNAME X\nVAR FREQ MAG 3\nDATA S[1,1] RI\nSEG_LIST_BEGIN\n"
                              "SEG 1E9 2E9 3\nSEG_LIST_END\nBEGIN\n0.5,-0.1\n0.4,-0.2\n0.3,-0.3\nEND\n";
  const int before = testing::CountTranslations();
  for (const std::string &whole : {lists, segment}) {
    std::string out;
    ASSERT_EQ(CitiToFlp(WriteFile("whole.cti", whole), out), 0);
    std::remove(out.c_str());
    const size_t afterVar = whole.find('\n', whole.find("VAR FREQ")) + 1;
    for (size_t cut = afterVar; cut + 1 < whole.size(); ++cut) {
      SCOPED_TRACE(whole.substr(0, cut));
      const std::string in = WriteFile("cut.cti", whole.substr(0, cut));
      common::MessageCapture capture;
      EXPECT_NE(CitiReport(in, out, "cut.cti"), 0);
      EXPECT_TRUE(out.empty());
      EXPECT_NE(capture.texts().find("Line "), std::string::npos) << capture.texts();
    }
  }
  EXPECT_EQ(testing::CountTranslations(), before);
}

} // namespace
} // namespace qjeng
