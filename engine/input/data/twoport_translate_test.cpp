#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/numeric/constants.h"
#include "engine/input/data/data_import.h"
#include "engine/input/testing/import_fixture.h"

namespace qjeng {
namespace {

using testing::WriteFile;

// The translation of the text, as lines without the tags of their user's lines (given in `origins`,
// 0 for an untagged line); empty on a failure (whose code is given).
std::vector<std::string> Translate(const std::string &name, const std::string &text, int32_t *code = nullptr,
                                   std::string *messages = nullptr, std::vector<int> *origins = nullptr) {
  const std::string in = WriteFile(name, text);
  common::MessageCapture capture;
  std::string out;
  const int32_t c = TwoPortReport(in, out);
  if (code != nullptr)
    *code = c;
  if (messages != nullptr)
    *messages = capture.texts();
  std::vector<std::string> lines;
  if (out.empty())
    return lines;
  std::istringstream s(testing::ReadFile(out));
  std::string l;
  while (std::getline(s, l)) {
    const size_t tag = l.rfind(kTranslationLineTag);
    if (origins != nullptr)
      origins->push_back(tag == std::string::npos ? 0
                                                  : std::stoi(l.substr(tag + kTranslationLineTag.size())));
    lines.push_back(l.substr(0, tag));
  }
  std::remove(out.c_str());
  return lines;
}

TEST(TwoPortTranslate, DefaultOptionsAndPortCounts) {
  std::vector<std::string> l = Translate("amp.s2p", "! no option line\n1 0.5 10 0.9 -90 0.9 -90 0.5 20\n"
                                                    "2 0.4 10 0.8 -90 0.8 -90 0.4 20\n");
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[0], "AMP 1GHZ  2GHZ  2  50  1");
  EXPECT_EQ(l[1], "Converted data");
  EXPECT_EQ(l[2], " 1GHZ  0.5  10  0.9  -90  0.9  -90  0.5  20");

  struct Case {
    std::string text;
    std::string firstData; // its third line
  };
  const Case cases[] = {
      {"# HZ S RI R 75\n100 0.1 0.2\n", " 100HZ  0.1  0.2"},
      {"# HZ S MA\n1 1 2 3 4 5 6\n1 2 3 4 5 6\n1 2 3 4 5 6\n", " 1HZ  1  2  3  4  5  6"},
      {"# HZ S MA\n1 1 2 3 4 5 6 7 8\n1 2 3 4 5 6 7 8\n1 2 3 4 5 6 7 8\n1 2 3 4 5 6 7 8\n",
       " 1HZ  1  2  3  4  5  6  7  8"},
  };
  for (const Case &c : cases) {
    l = Translate("x.snp", c.text);
    ASSERT_GE(l.size(), 3u) << c.text;
    EXPECT_EQ(l[2], c.firstData);
  }
  l = Translate("x.s1p", "# HZ S RI R 75\n100 0.1 0.2\n");
  EXPECT_EQ(l[0], "X 100HZ  100HZ  1  75  -1");
  // 3 ports: continuation lines indented by nine blanks; 4 ports from 9 + 8 fields.
  l = Translate("x.s3p", "# HZ S MA\n1 1 2 3 4 5 6\n1 2 3 4 5 6\n1 2 3 4 5 6\n");
  ASSERT_EQ(l.size(), 5u);
  EXPECT_EQ(l[3], "         1  2  3  4  5  6");
  l = Translate("x.s4p", "# HZ S DB\n1 1 2 3 4 5 6 7 8\n1 2 3 4 5 6 7 8\n1 2 3 4 5 6 7 8\n1 2 3 4 5 6 7 8\n");
  ASSERT_EQ(l.size(), 6u);
  EXPECT_EQ(l[0], "X 1HZ  1HZ  1  50  31");
}

// Y and Z values are written normalised to R: read, they are siemens and ohms (y / R, z R).
TEST(TwoPortTranslate, MagnitudeAngleAndRealImaginaryAgree) {
  const std::string rows[] = {"0.02 60 0.01 -30 0.03 120 0.04 45",
                              "0.01 0.0173205081 0.00866025404 -0.005 "
                              "-0.015 0.0259807621 0.0282842712 0.0282842712"};
  const std::vector<std::string> ma = Translate("y.s2p", "# MHZ Y MA R 50\n100 " + rows[0] + "\n");
  const std::vector<std::string> ri = Translate("y.s2p", "# MHZ Y RI R 50\n100 " + rows[1] + "\n");
  ASSERT_EQ(ma.size(), 3u);
  ASSERT_EQ(ri.size(), 3u);
  EXPECT_EQ(ma[0], "Y 100MHZ  100MHZ  1  50  2");
  EXPECT_EQ(ri[0], ma[0]);
  EXPECT_EQ(ma[2].substr(0, 49), " 100MHZ  0.00020000000000000004  0.00034641016151");
  std::istringstream a(ma[2].substr(8)), b(ri[2].substr(8));
  for (int i = 0; i < 8; ++i) {
    double x = 0, y = 0;
    a >> x;
    b >> y;
    EXPECT_NEAR(x, y, 1e-8 * std::max(1.0, std::fabs(y)) + 1e-10) << i;
  }
  const std::vector<std::string> z = Translate("z.s1p", "# GHZ Z MA\n1 50 90\n");
  EXPECT_EQ(z[0], "Z 1GHZ  1GHZ  1  50  3");
  EXPECT_EQ(z[2].substr(0, 13), " 1GHZ  1.5308");
  EXPECT_NE(z[2].find("  2500"), std::string::npos) << z[2];
  // In decibels, at another R and in any order of the option line's words.
  const std::vector<std::string> db = Translate("z.s1p", "# R 25 DB GHZ Z\n1 6.0205999132796242 0\n");
  ASSERT_EQ(db.size(), 3u);
  EXPECT_EQ(db[0], "Z 1GHZ  1GHZ  1  25  3");
  EXPECT_NEAR(std::stod(db[2].substr(6)), 50.0, 1e-9);
}

// Every data line names the line of the user's file it was made from: comment and blank lines and
// CR LF ends do not move the count, and each matrix row of a point keeps its own line.
TEST(TwoPortTranslate, DataLinesNameTheirUsersLine) {
  std::vector<int> origins;
  const std::vector<std::string> l =
      Translate("x.s3p",
                "! three ports\r\n# HZ S MA\r\n\r\n1 1 2 3 4 5 6\r\n! between\r\n1 2 3 4 5 6\r\n"
                "1 2 3 4 5 6\r\n",
                nullptr, nullptr, &origins);
  ASSERT_EQ(l.size(), 5u);
  EXPECT_EQ(origins, (std::vector<int>{0, 0, 4, 6, 7}));
  origins.clear();
  Translate("n.s2p", "# GHZ S MA R 50\n1 1 2 3 4 5 6 7 8\n\n1 0.5 0.3 40 0.2\n", nullptr, nullptr, &origins);
  EXPECT_EQ(origins, (std::vector<int>{0, 0, 2, 0, 4}));
}

// Noise rows follow the points under a head that gives R, the reference of their noise resistance;
// at the analysis's 50 ohms the rows stay as written.
TEST(TwoPortTranslate, NoiseRowsKeepTheirReference) {
  const std::vector<std::string> l =
      Translate("n.s2p", "# GHZ S MA R 50\n1 1 2 3 4 5 6 7 8\n1 0.5 0.3 40 0.2\n2 0.6 0.3 50 0.2\n");
  ASSERT_EQ(l.size(), 6u);
  EXPECT_EQ(l[3], " NOI   RN  50");
  EXPECT_EQ(l[4], " 1GHZ  0.5  0.3  40  0.2");
}

// The optimum source reflection of a noise row is relative to the file's R: it becomes the
// reflection of the same source impedance against the analysis's 50 ohms. At R 75 a reflection of
// 0.2 is the source 112.5 ohms, (112.5 - 50)/(112.5 + 50) = 0.384615... against 50 ohms; the noise
// resistance stays normalised to R, which the head gives.
TEST(TwoPortTranslate, NoiseRowsAtAnotherReference) {
  const std::vector<std::string> l =
      Translate("n.s2p", "# GHZ S RI R 75\n1 1 2 3 4 5 6 7 8\n1 0.5 0.2 0 0.2\n2 0.6 0.5 90 0.3\n");
  ASSERT_EQ(l.size(), 6u);
  EXPECT_EQ(l[3], " NOI   RN  75");
  std::istringstream row(l[4]);
  std::string f;
  double fmin = 0, m = 0, a = 0, rn = 0;
  row >> f >> fmin >> m >> a >> rn;
  EXPECT_EQ(f, "1GHZ");
  EXPECT_EQ(fmin, 0.5);
  EXPECT_NEAR(m, 62.5 / 162.5, 1e-15);
  EXPECT_NEAR(a, 0.0, 1e-12);
  EXPECT_EQ(rn, 0.2);
  // 0.5j against 75 ohms: z = 75 (1 + 0.5j)/(1 - 0.5j) = 45 + 60j ohms.
  std::istringstream second(l[5]);
  second >> f >> fmin >> m >> a >> rn;
  const std::complex<double> z(45.0, 60.0), g = (z - 50.0) / (z + 50.0);
  EXPECT_NEAR(m, std::abs(g), 1e-14);
  EXPECT_NEAR(a, std::arg(g) * 180.0 / common::kPi, 1e-12);
}

// A row of another length than its place takes is refused at its line with the count it holds and
// the count expected: a point cut short or wrapped over two lines, a point after the noise rows, a
// line of a point of three ports cut short, a point that ends before its last line.
TEST(TwoPortTranslate, RowsOfAnotherLengthAreRefusedAtTheirLine) {
  const std::string head = "! rows\n# GHZ S MA R 50\n";
  const std::string point = "1 0.5 0 0.9 -90 0.9 -90 0.5 0\n";
  struct Case {
    std::string name;
    std::string text;
    std::string message; // after "Line N of the data file NAME: "
    int line;
  };
  const Case cases[] = {
      {"r.s2p", head + point + "2 0.45 -60 2.8 120 0.07 50 0.55 1 2\n",
       "This row holds 10 numbers, where a point of a two-port file holds 9 and a noise row 5", 4},
      {"r.s2p", head + point + "2 0.45 -60 2.8 120 0.07 50 0.55\n", "This row holds 8 numbers", 4},
      {"r.s2p", head + point + "2 0.45 -60 2.80 1\n", "This row holds 5 numbers", 4},
      // Wrapped over two lines: named at its own first line, not read as noise.
      {"r.s2p", head + point + "2 0.45 -60 2.8 120\n  0.07 50 0.55 0\n", "This row holds 5 numbers", 4},
      {"r.s2p", head + "1 0.45 -60 2.8 120\n  0.07 50 0.55 0\n" + point, "This row holds 4 numbers", 4},
      {"r.s2p", head + point + "1 1 0.3 40 0.2\n" + "3 0.5 0 0.9 -90 0.9 -90 0.5 0\n",
       "This point follows the noise rows", 5},
      {"r.s1p", head + "1 0.5 0\n2 0.5 0 0\n",
       "This row holds 4 numbers, where a row of a 1-port file holds 3", 4},
      {"r.s1p", head + "1 0.5 0\n2 0.4 10 0.3 20\n", "This row holds 5 numbers, where a row of a 1-port", 4},
      {"r.s3p", head + "1 1 2 3 4 5 6\n1 2 3 4 5 6\n1 2 3\n",
       "This line holds 3 numbers, where a point of 3 ports holds 7 on its first line and 6 on each of the "
       "2 lines after it",
       5},
      {"r.s3p", head + "1 1 2 3 4 5 6\n1 2 3 4 5 6\n2 1 2 3 4 5 6\n1 2 3 4 5 6\n1 2 3 4 5 6\n",
       "This point ends after 2 of its 3 lines", 3},
      {"r.s3p", head + "1 1 2 3 4 5 6\n1 2 3 4 5 6\n", "This point ends after 2 of its 3 lines", 3},
      // Without .sNp the rows give the count: four ports where three lines of eight follow the first
      // line of nine, else two.
      {"r.dat",
       head + "1 1 2 3 4 5 6 7 8\n1 2 3 4 5 6 7 8\n1 2 3 4 5 6 7 8\n1 2 3 4 5 6 7 8\n" +
           "2 1 2 3 4 5 6 7 8\n1 2 3 4 5 6 7 8\n",
       "This point ends after 2 of its 4 lines", 7},
      {"r.dat", head + "1 1 2 3 4 5 6 7 8\n1 2 3 4 5 6 7 8\n",
       "This row holds 8 numbers, where a point of a two-port", 4},
      {"r.dat", head + "1 2\n", "This row of 2 numbers begins no point", 3},
  };
  for (const Case &c : cases) {
    int32_t code = 0;
    std::string messages;
    EXPECT_TRUE(Translate(c.name, c.text, &code, &messages).empty()) << c.text;
    EXPECT_EQ(code, -9) << c.text;
    const std::string at =
        "Line " + std::to_string(c.line) + " of the data file " + testing::TestDir() + "/" + c.name + ": ";
    EXPECT_NE(messages.find(at + c.message), std::string::npos) << c.text << messages;
  }
}

// Files written at full double precision (fields of 20 characters and more) translate whole: every
// value of every point, in real and imaginary parts or in magnitude and angle, equal to the file's
// to 1e-12 of itself, also where Y data in magnitude and angle are converted.
TEST(TwoPortTranslate, FullPrecisionFieldsOfAnyLength) {
  const std::vector<std::string> points = {
      "1.0 -0.33557656139904546 0.12345678901234567 0.91234567890123451 -40.000000000000002 "
      "0.012345678901234567 0.0098765432109876543 -0.21234567890123452 131.23456789012345",
      "1.5 -0.30557656139904546 0.22345678901234567 0.81234567890123451 -50.000000000000002 "
      "0.022345678901234567 0.019876543210987654 -0.22234567890123452 132.23456789012346",
      "2.0000000000000000001 0.28557656139904546 -0.32345678901234567 0.71234567890123451 "
      "-60.000000000000002 0.032345678901234567 0.029876543210987654 0.23234567890123452 "
      "-133.23456789012346"};
  std::string body;
  for (const std::string &p : points)
    body += p + "\n";
  auto values = [](const std::string &line, size_t skip) {
    std::istringstream in(line);
    std::string word;
    std::vector<double> v;
    for (size_t i = 0; in >> word; ++i)
      if (i >= skip)
        v.push_back(std::stod(word));
    return v;
  };
  for (const char *format : {"RI", "MA"}) {
    const std::vector<std::string> l =
        Translate("full.s2p", std::string("# GHZ S ") + format + " R 50\n" + body);
    ASSERT_EQ(l.size(), 2 + points.size()) << format;
    for (size_t p = 0; p < points.size(); ++p) {
      const std::vector<double> file = values(points[p], 1), read = values(l[2 + p], 1);
      ASSERT_EQ(read.size(), file.size()) << format << " point " << p;
      for (size_t i = 0; i < file.size(); ++i)
        EXPECT_NEAR(read[i], file[i], 1e-12 * std::fabs(file[i]))
            << format << " point " << p << " value " << i;
    }
    EXPECT_EQ(l.back().substr(0, 25), " 2.0000000000000000001GHZ");
  }
  // Y in magnitude and angle becomes real and imaginary parts with every digit kept.
  const std::vector<std::string> y =
      Translate("full.s1p", "# GHZ Y MA R 50\n1 0.012345678901234567 -40.000000000000002\n");
  ASSERT_EQ(y.size(), 3u);
  const std::vector<double> ri = values(y[2], 1);
  ASSERT_EQ(ri.size(), 2u);
  const double angle = -40.000000000000002 * common::kPi / 180.0;
  EXPECT_NEAR(ri[0], 0.012345678901234567 / 50 * std::cos(angle), 1e-12 * 0.0124 / 50);
  EXPECT_NEAR(ri[1], 0.012345678901234567 / 50 * std::sin(angle), 1e-12 * 0.0124 / 50);
}

// A refused row is named at its line of the user's file: blank lines, CR LF line ends and
// continuation lines do not move the count, and the caret stands under the field as written.
TEST(TwoPortTranslate, RefusedRowsAreNamedAtTheirLineAndField) {
  struct Case {
    std::string text;
    std::string line;  // "Line N of the data file NAME: " and the message
    std::string echo;  // the line as echoed
    std::string field; // the caret stands under it
  };
  const std::string head = "! amplifier\r\n# GHZ S MA R 50\r\n";
  const Case cases[] = {
      {head + "1 0.5 0 0.9 -90 0.9 -90 0.5 0\r\n\r\n\r\n2 0.5 0 0.9 -90 0.9 -90 0.5 1e999\r\n",
       "Line 6 of the data file rows.s2p: 1e999 is not a finite number", "2 0.5 0 0.9 -90 0.9 -90 0.5 1e999",
       "1e999"},
      {head + "1 0.5 0 0.9 -90 0.9 -90 0.5 0\n\t3 0.5 0 0.9 -90 0.9 -90 0.5 0\n2.5 0.5 0 0.9 -90 0.9 -90 0.5 "
              "0\n",
       "Line 5 of the data file rows.s2p: The frequency 2.5 does not lie above 3, the frequency of the row "
       "before",
       "2.5 0.5 0 0.9 -90 0.9 -90 0.5 0", "2.5"},
      {head + "1 0.5 0 0.9 -90 0.9 -90 0.5 0\n2 0.5 0 0.9 -90\n+ 0.9 -90 0.5 0x\n",
       "Line 5 of the data file rows.s2p: 0x is not a number", "+ 0.9 -90 0.5 0x", "0x"},
      {head + "1 0.5 0 0.9 -90 0.9 -90 0.5 0\n2 0.5 0 0.9 -90 0.9 -90 0.5 0\n! noise\n1 1 0.3 40 0.2\n"
              "0.5 1 0.3 40 0.2\n",
       "Line 7 of the data file rows.s2p: The frequency 0.5 does not lie above 1, the frequency of the row "
       "before",
       "0.5 1 0.3 40 0.2", "0.5"},
  };
  for (const Case &c : cases) {
    int32_t code = 0;
    std::string messages;
    EXPECT_TRUE(Translate("rows.s2p", c.text, &code, &messages).empty()) << c.text;
    EXPECT_EQ(code, -9);
    // The file as the caller names it (here with its folder).
    std::string line = c.line;
    line.replace(line.find("rows.s2p"), 8, testing::TestDir() + "/rows.s2p");
    EXPECT_NE(messages.find(line), std::string::npos) << messages;
    const std::string caret = std::string(c.echo.find(c.field), ' ') + "^";
    EXPECT_NE(messages.find("\n" + c.echo + "\n" + caret + "\n"), std::string::npos) << messages;
    EXPECT_EQ(messages.find("could not be translated"), std::string::npos) << "said once, at its line";
  }
}

// The name's ".sNp" gives the port count: a two-port file whose last row is cut to eight values
// stays a two-port file (the rows alone would make it a four-port one) and the cut row is refused.
// A name without it leaves the count to the rows.
TEST(TwoPortTranslate, TheNameGivesThePortCount) {
  const std::string rows =
      "# GHZ S MA R 50\n1 0.5 0 0.9 -90 0.9 -90 0.5 0\n2 0.45 -60 2.8 120 0.07 50 0.55\n";
  for (const char *name : {"cut.s2p", "cut.S2P"}) {
    std::string messages;
    EXPECT_TRUE(Translate(name, rows, nullptr, &messages).empty());
    EXPECT_NE(messages.find("This row holds 8 numbers, where a point of a two-port file holds 9"),
              std::string::npos)
        << messages;
  }
  const std::vector<std::string> l = Translate("cut.dat", rows.substr(0, rows.rfind("2 0.45")));
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0], "CUT 1GHZ  1GHZ  1  50  1");
}

TEST(TwoPortTranslate, FaultsGiveTheirKeysAndLeaveNoFile) {
  struct Case {
    std::string name;
    std::string text;
    int32_t code;
    std::string part;
  };
  const Case cases[] = {
      {"a.s2p", "# HZ S\n", -5, "no frequency line"},
      {".s2p", "# HZ S MA\n1 2 3\n", -3, "no data name"},
      // The option line, each refused at its word.
      {"a.s1p", "# HZ S MA R 50 7\n1 2 3\n", -9, "a.s1p: 7 is no word of the option line"},
      {"a.s1p", "# THZ S MA\n1 2 3\n", -9, "THZ is no word of the option line"},
      {"a.s1p", "# GHZ S XX R 50\n1 2 3\n", -9, "XX is no word of the option line"},
      {"a.s1p", "# GHZ S MA X 50\n1 2 3\n", -9, "X is no word of the option line"},
      {"a.s2p", "# GHZ H MA R 50\n1 1 2 3 4 5 6 7 8\n", -9, "H parameters cannot be read"},
      {"a.s2p", "# GHZ g MA R 50\n1 1 2 3 4 5 6 7 8\n", -9, "g parameters cannot be read"},
      {"a.s1p", "# GHZ S MA R nan\n1 2 3\n", -9, "The reference resistance nan must be a finite number"},
      {"a.s1p", "# GHZ S MA R -50\n1 2 3\n", -9, "The reference resistance -50 must be"},
      {"a.s1p", "# GHZ S MA R 0\n1 2 3\n", -9, "The reference resistance 0 must be"},
      {"a.s1p", "# GHZ S MA R 1e999\n1 2 3\n", -9, "The reference resistance 1e999 must be"},
      {"a.s1p", "# GHZ S MA R\n1 2 3\n", -9, "R must be followed by the reference resistance"},
      {"a.s1p", "# GHZ S MA R 50 MHZ\n1 2 3\n", -9,
       "MHZ gives the frequency unit of the option line a second"},
      {"a.s1p", "# GHZ S MA RI\n1 2 3\n", -9, "RI gives the format of the option line a second"},
      // Rows of another port count than the name's.
      {"a.s2p", "# GHZ S MA R 50\n\n1 0.5 10\n2 0.5 20\n", -9,
       "a.s2p: The file's name gives 2 ports, whose frequency lines hold 9 numbers; "
       "this "
       "line holds 3"},
  };
  const int before = testing::CountTranslations();
  for (const Case &c : cases) {
    int32_t code = 0;
    std::string messages;
    EXPECT_TRUE(Translate(c.name, c.text, &code, &messages).empty());
    EXPECT_EQ(code, c.code);
    EXPECT_NE(messages.find(c.part), std::string::npos) << messages;
  }
  std::string out;
  common::MessageCapture capture;
  EXPECT_EQ(TwoPortReport(testing::TestDir() + "/absent.s2p", out), -1);
  EXPECT_TRUE(capture.contains("cannot be opened", common::kSevError));
  EXPECT_EQ(testing::CountTranslations(), before);
}

} // namespace
} // namespace qjeng
