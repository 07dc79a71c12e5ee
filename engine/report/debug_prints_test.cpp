#include <cmath>
#include <complex>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/report/hb_report.h"
#include "engine/report/testing/report_capture.h"

namespace qjeng {
namespace {

using testing::ReportCapture;

// The numbers of a line: 13-column fields after the leading blank, each checked for the
// exponent form with four digits and read back.
std::vector<double> numbersOf(const std::string &line) {
  static const std::regex e13(R"( *-?0\.\d{4}E[+-]\d{2})");
  std::vector<double> v;
  if (line.empty())
    return v;
  EXPECT_EQ((line.size() - 1) % 13, 0u) << line;
  for (size_t p = 1; p + 13 <= line.size(); p += 13) {
    const std::string field = line.substr(p, 13);
    EXPECT_TRUE(std::regex_match(field, e13)) << field;
    v.push_back(std::stod(field));
  }
  return v;
}

void expectNear(const std::vector<double> &got, const std::vector<double> &want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i)
    EXPECT_NEAR(got[i], want[i], std::abs(want[i]) * 1e-4) << i;
}

TEST(DebugPrints, JacobianTenPerLineWithTheRestOnTheLastLine) {
  for (int32_t n : {7, 20}) {
    std::vector<double> values;
    for (int32_t k = 1; k <= n; ++k)
      values.push_back(k * 1.5 * (k % 2 ? 1 : -1));
    ReportCapture cap;
    PrJacobian(values, n);
    const auto lines = cap.lines();
    const size_t numberLines = static_cast<size_t>(n / 10 + 1);
    ASSERT_EQ(lines.size(), 3 + 1 + numberLines + 2) << n;
    EXPECT_EQ(lines[3], " NEWTON: JACOBIAN");
    std::vector<double> got;
    for (size_t l = 0; l < numberLines; ++l)
      for (double v : numbersOf(lines[4 + l]))
        got.push_back(v);
    expectNear(got, values);
    // A multiple of ten ends with an empty line.
    EXPECT_EQ(lines[4 + numberLines - 1].empty(), n % 10 == 0);
    EXPECT_EQ(lines[4].substr(0, 14), "    0.1500E+01");
  }
}

TEST(DebugPrints, RealMatrixInGroupsOfTenColumns) {
  const int32_t rows = 2, ld = 3;
  for (int32_t columns : {25, 20}) {
    // Element (i, j), 0-based, column-major: 100 (i + 1) + j + 1.
    std::vector<double> a(static_cast<size_t>(ld * columns), -7.0);
    for (int32_t j = 0; j < columns; ++j)
      for (int32_t i = 0; i < rows; ++i)
        a[static_cast<size_t>(j * ld + i)] = 100.0 * (i + 1) + j + 1;
    ReportCapture cap;
    PrRMat("LINCALC: Y0", 7, a, ld, rows, columns, 0);
    const auto lines = cap.lines();
    EXPECT_EQ(lines[3], " LINCALC: Y0     SET NUMBER    7");
    const int32_t groups = (columns + 9) / 10;
    ASSERT_EQ(lines.size(), static_cast<size_t>(4 + groups * (2 + rows) + 2));
    for (int32_t g = 0; g < groups; ++g) {
      const size_t at = static_cast<size_t>(4 + g * (2 + rows));
      EXPECT_EQ(lines[at], "");
      EXPECT_EQ(lines[at + 1], " GROUP #" + std::string(g + 1 < 10 ? "   " : "  ") + std::to_string(g + 1));
      for (int32_t i = 0; i < rows; ++i) {
        std::vector<double> want;
        for (int32_t j = g * 10; j < std::min(columns, g * 10 + 10); ++j)
          want.push_back(100.0 * (i + 1) + j + 1);
        expectNear(numbersOf(lines[at + 2 + static_cast<size_t>(i)]), want);
      }
    }
  }
}

TEST(DebugPrints, ComplexMatrixWideRowsHoldAHundredValues) {
  const int32_t rows = 2, columns = 150;
  std::vector<std::complex<double>> a(static_cast<size_t>(rows * columns));
  for (int32_t j = 0; j < columns; ++j)
    for (int32_t i = 0; i < rows; ++i)
      a[static_cast<size_t>(j * rows + i)] = {i + 1.0 + j, -(j + 1.0)};
  ReportCapture cap;
  PrCMat("LINEARIZED", 2, a, rows, rows, columns, 1);
  const auto lines = cap.lines();
  ASSERT_EQ(lines.size(), 4u + rows + 2u);
  for (int32_t i = 0; i < rows; ++i) {
    std::vector<double> want;
    for (int32_t j = 0; j < 100; ++j) {
      want.push_back(i + 1.0 + j);
      want.push_back(-(j + 1.0));
    }
    expectNear(numbersOf(lines[4 + static_cast<size_t>(i)]), want);
  }
}

TEST(DebugPrints, ComplexGroupsHoldFiveValues) {
  std::vector<std::complex<double>> a(7, {1.0, -2.0});
  ReportCapture cap;
  PrCMat("YK", 1, a, 1, 1, 7, 0);
  const auto lines = cap.lines();
  ASSERT_EQ(lines.size(), 4u + 2u * 3u + 2u);
  EXPECT_EQ(numbersOf(lines[6]).size(), 10u);
  EXPECT_EQ(numbersOf(lines[9]).size(), 4u);
}

TEST(DebugPrints, MatricesBeyondTheirStorageAreNotRead) {
  std::vector<double> a(6, 1.0);
  ReportCapture cap;
  PrRMat("SHORT", 1, a, 2, 3, 3, 0); // rows beyond the leading dimension
  PrRMat("SHORT", 1, a, 2, 2, 4, 0); // columns beyond the storage
  PrJacobian(a, 7);                  // more values than handed over
  for (const std::string &line : cap.lines())
    EXPECT_EQ(line.find("E+"), std::string::npos) << line;
}

TEST(DebugPrints, NonFiniteValuesPrintAsTheFormatterWritesThem) {
  const std::vector<double> v = {NAN, INFINITY};
  ReportCapture cap;
  PrJacobian(v, 2);
  EXPECT_EQ(cap.lines()[4], "           NaN          Inf");
}

} // namespace
} // namespace qjeng
