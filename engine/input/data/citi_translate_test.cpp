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
  EXPECT_EQ(testing::ReadFile(out), "AMP1 1000000000Hz 2000000000Hz 3 50.000 -1\n"
                                    "CITI File to FLP Translation.\n"
                                    " 1000000000Hz   0.5000    -0.1000\n"
                                    " 1500000000Hz   0.4000    -0.2000\n"
                                    " 2000000000Hz   0.3000    -0.3000\n");
  EXPECT_NE(out.find("/so"), std::string::npos);
  std::remove(out.c_str());
}

TEST(CitiTranslate, SegmentOfOnePointAndVariableList) {
  std::string in =
      WriteFile("one.cti", "CITIFILE A\nVAR FREQ MAG 1\nDATA S11 RI\nSEG 1E9 1E9 1\nBEGIN\n1,2\nEND\n");
  std::string out;
  ASSERT_EQ(CitiToFlp(in, out), 0);
  EXPECT_EQ(testing::ReadFile(out),
            "ONE 1000000000Hz 1000000000Hz 1 50.000 -1\nCITI File to FLP Translation.\n"
            " 1000000000Hz   1.0000     2.0000\n");
  std::remove(out.c_str());

  // Two ports from an explicit list, arrays taken in name order.
  in = WriteFile("two.cti", "CITIFILE A\nVAR FREQ MAG 1\nDATA S[2,2] RI\nDATA S[1,1] RI\nDATA S[1,2] RI\n"
                            "DATA S[2,1] RI\nVAR_LIST_BEGIN\n5E8\nVAR_LIST_END\n"
                            "BEGIN\n1,0\nEND\nBEGIN\n2,0\nEND\nBEGIN\n3,0\nEND\nBEGIN\n4,0\nEND\n");
  ASSERT_EQ(CitiToFlp(in, out), 0);
  EXPECT_NE(testing::ReadFile(out).find("  500000000Hz   1.0000     0.0000     2.0000     0.0000     "
                                        "3.0000     0.0000     4.0000     0.0000   \n"),
            std::string::npos)
      << testing::ReadFile(out);
  std::remove(out.c_str());

  // Three ports: three lines, the later ones indented by 14 blanks.
  std::string nine = "CITIFILE A\nVAR FREQ MAG 1\n";
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j)
      nine += "DATA S[" + std::to_string(i) + "," + std::to_string(j) + "] RI\n";
  nine += "SEG 1E9 1E9 1\n";
  for (int k = 0; k < 9; ++k)
    nine += "BEGIN\n" + std::to_string(k) + ",0\nEND\n";
  in = WriteFile("three.cti", nine);
  ASSERT_EQ(CitiToFlp(in, out), 0);
  const std::string text = testing::ReadFile(out);
  EXPECT_NE(text.find("\n                3.0000     0.0000"), std::string::npos) << text;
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
  const std::string one = "CITIFILE A\nVAR FREQ MAG 1\nDATA S1 RI\nSEG 1E9 1E9 1\n";
  const std::string three = "CITIFILE A\nVAR FREQ MAG 3\nDATA S1 RI\nSEG 1E9 2E9 3\nBEGIN\n";
  const Case cases[] = {
      {"CITIFILE A\nCITIFILE B\n", 260, "second CITIFILE", 2},
      {"CITIFILE A\nVAR FREQ MAG 1\nDATA S[1,1] MA\n", 220, "RI format", 3},
      {"CITIFILE A\nVAR FREQ MAG 1\nDATA X RI\n", 240, "begin with S", 3},
      {"CITIFILE A\nVAR TIME DB 2\n", 200, "format MAG", 2},
      {"CITIFILE A\nVAR_LIST_BEGIN\n", 100, "before its VAR", 2},
      {"CITIFILE A\nSEG 1 2\n", 230, "four fields", 2},
      {"CITIFILE A\nSEG 1 -2 3\n", 210, "must be positive", 2},
      {one + "BEGIN\n0.5 0.1\nEND\n", 250, "not a pair", 6},
      {"CITIFILE A\nVAR FREQ MAG 1\nDATA S1 RI\nDATA S2 RI\nDATA S3 RI\nSEG 1 1 1\nBEGIN\n1,0\nEND\n"
       "BEGIN\n1,0\nEND\nBEGIN\n1,0\nEND\n",
       1, "square matrix", 0},
      {"CITIFILE A\n", 1, "square matrix", 0},
      // Counts that are no whole number of values: never made an integer unchecked.
      {"CITIFILE A\nVAR FREQ MAG 0\n", 290, "The count 0 must be a whole number from 1 to 1000000", 2},
      {"CITIFILE A\nVAR FREQ MAG 1e22\n", 290, "The count 1e22 must be", 2},
      {"CITIFILE A\nVAR FREQ MAG 2.5\n", 290, "The count 2.5 must be", 2},
      {"CITIFILE A\nVAR FREQ MAG -3\n", 290, "The count -3 must be", 2},
      {"CITIFILE A\nVAR FREQ MAG 1000001\n", 290, "The count 1000001 must be", 2},
      {"CITIFILE A\nSEG 1E9 2E9 1e30\n", 290, "The count 1e30 must be", 2},
      // Rows against the variable's values.
      {three + "0.5,0\n0.4,0\nEND\n", 300, "S1 ends after 2 rows; its frequency variable has 3 values", 8},
      {three + "0.5,0\n0.4,0\n0.3,0\n0.2,0\nEND\n", 310, "gets a row 4, one more than the 3 values", 9},
      {three + "0.5,0\n0.4,0\n0.3,0\nEND\nBEGIN\n1,0\nEND\n", 320,
       "no DATA array left to fill: the file "
       "declares 1",
       10},
      {"CITIFILE A\nVAR FREQ MAG 2\nDATA S1 RI\nVAR_LIST_BEGIN\n1E9\nVAR_LIST_END\nBEGIN\n1,0\n1,0\nEND\n",
       330, "ends after 1 values; its VAR line gives 2", 6},
      {"CITIFILE A\nVAR FREQ MAG 1\nDATA S1 RI\nVAR_LIST_BEGIN\n1E9\n2E9\nVAR_LIST_END\n", 340,
       "Value 2 of the variable list is one more than the count 1", 6},
      {"CITIFILE A\nVAR FREQ MAG 3\nDATA S1 RI\nSEG 1E9 2E9 4\n", 350, "SEG count 4 differs from the count 3",
       4},
      {"CITIFILE A\nVAR FREQ MAG 1\nDATA S[1,1] RI\nDATA S[1,2] RI\nDATA S[2,1] RI\nDATA S[2,2] RI\n"
       "SEG 1E9 1E9 1\nBEGIN\n1,0\nEND\nBEGIN\n1,0\nEND\nBEGIN\n1,0\nEND\n",
       360, "S[2,2] is filled by no BEGIN block", 6},
      // Values no table can hold, and frequencies that do not rise.
      {one + "BEGIN\n1e999,0\nEND\n", 270, "not a finite number", 6},
      {one + "BEGIN\n0.5,nan\nEND\n", 270, "not a finite number", 6},
      {"CITIFILE A\nVAR FREQ MAG 2\nDATA S1 RI\nVAR_LIST_BEGIN\n1E9\n1E39\nVAR_LIST_END\n", 270,
       "not a finite", 6},
      {"CITIFILE A\nVAR FREQ MAG 3\nDATA S1 RI\nVAR_LIST_BEGIN\n1E9\n3E9\n2E9\nVAR_LIST_END\n"
       "BEGIN\n1,0\n1,0\n1,0\nEND\n",
       280, "do not rise", 0},
      {"CITIFILE A\nVAR FREQ MAG 3\nDATA S1 RI\nSEG 3E9 1E9 3\nBEGIN\n1,0\n1,0\n1,0\nEND\n", 280,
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

} // namespace
} // namespace qjeng
