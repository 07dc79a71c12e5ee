// Bessel functions and Gamma against 40-digit reference values, and their bad-argument rules.
#include "common/special/bessel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/current_element.h"
#include "common/msg/message_capture.h"
#include "common/msg/messages.h"
#include "common/testing/reference_table.h"

namespace common {
namespace {

using reftest::ReadReferenceTable;

// Compares the Bessel and Gamma functions with reference tables read from CSV files, then checks
// zero, negative, non-finite and very large arguments. The functions leave results in shared
// state: orders 0 and 1 set or clear ElmNumErr on the current element, and BesJNu refills the
// table behind BesJTable. The tests therefore read the flag or table before another call changes
// it. Row-count assertions keep a short or empty table from passing unnoticed.
TEST(Bessel, OrdersZeroAndOneAgainstReference) {
  const auto rows = ReadReferenceTable("bessel01.csv");
  ASSERT_GT(rows.size(), 20u);
  for (const auto &r : rows) {
    const double x = r[0];
    SCOPED_TRACE(x);
    EXPECT_NEAR(BESSJ0L(x), r[1], 1e-6);
    EXPECT_NEAR(BESSJ1(x), r[2], 1e-6);
    EXPECT_NEAR(BESSN0(x), r[3], 1e-6);
    EXPECT_NEAR(BESSN1(x), r[4], 1e-6);
    EXPECT_EQ(currentElement().ElmNumErr, 0);
  }
  // The polynomial at 8 and the asymptotic form just above it meet.
  EXPECT_NEAR(BESSJ0L(8.0), 0.1716508, 1e-6);
  EXPECT_NEAR(BESSJ1(8.0), 0.2346364, 1e-6);
  // 8.0 itself still takes the polynomial; the next double above it is the first to take the
  // asymptotic form.
  EXPECT_NEAR(BESSJ0L(8.0), BESSJ0L(std::nextafter(8.0, 9.0)), 1e-6);
  EXPECT_NEAR(BESSJ1(8.0), BESSJ1(std::nextafter(8.0, 9.0)), 1e-6);
  EXPECT_NEAR(BESSN0(8.0), BESSN0(std::nextafter(8.0, 9.0)), 1e-6);
  EXPECT_NEAR(BESSN1(8.0), BESSN1(std::nextafter(8.0, 9.0)), 1e-6);
}

TEST(Bessel, ValuesAtZero) {
  EXPECT_EQ(BESSJ0L(0.0), 1.0);
  EXPECT_EQ(BESSJ1(0.0), 0.0);
  EXPECT_EQ(BESSN1(0.0), -1e30);
  EXPECT_EQ(BESSN0(0.0), -1e30);
}

TEST(Bessel, NegativeArgumentSetsFlagUntilNextValidCall) {
  double (*const fns[])(double) = {BESSJ0L, BESSJ1, BESSN0, BESSN1};
  for (auto fn : fns) {
    currentElement().ElmNumErr = 0;
    EXPECT_EQ(fn(-1.0), 0.0);
    EXPECT_EQ(currentElement().ElmNumErr, 1);
    // A valid call clears the flag on entry, so the error does not stick.
    fn(1.0);
    EXPECT_EQ(currentElement().ElmNumErr, 0);
  }
}

TEST(Bessel, NegativeArgumentReportsNameAndValue) {
  MessageCapture capture;
  BESSN1(-2.5);
  // Flushed first, so that the report is among the captured records when they are counted.
  msg_flush();
  ASSERT_EQ(capture.records().size(), 1u);
  const std::string &text = capture.records()[0].text;
  EXPECT_NE(text.find("BESSN1"), std::string::npos) << text;
  // The value is reported as a float, and -2.5 converts exactly.
  EXPECT_NE(text.find("-2.5"), std::string::npos) << text;
}

TEST(Bessel, AnyOrderAgainstReference) {
  EXPECT_NEAR(BesJNu(1.0, 0.5), 0.6713967, 1e-7);
  EXPECT_NEAR(BesJNu(1.0, -0.5), 0.4310989, 1e-7);
  EXPECT_NEAR(BesJNu(5.0, 2.0), 0.0465651, 1e-7);
  // Between 10 and 50 the downward recurrence is scaled by asymptotic values; the calls above,
  // with x below 10, scale it by a series sum instead.
  EXPECT_NEAR(BesJNu(20.0, 0.5), 0.1628808, 1e-7);

  const auto rows = ReadReferenceTable("bessel_jnu.csv");
  ASSERT_GT(rows.size(), 200u);
  for (const auto &r : rows) {
    const double nu = r[0], x = r[1], ref = r[2];
    SCOPED_TRACE(::testing::Message() << "nu=" << nu << " x=" << x);
    const double j = BesJNu(x, nu);
    // Near a zero of J a relative error would grow without bound, so small values are compared by
    // absolute difference.
    if (std::fabs(ref) < 0.1) {
      EXPECT_NEAR(j, ref, 1e-8);
    } else {
      EXPECT_NEAR(j / ref, 1.0, 1e-7);
    }
  }
}

TEST(Bessel, AnyOrderFillsTable) {
  // One call at order 3.25 leaves J of orders 0.25, 1.25, 2.25 and 3.25 at x = 2; for order -3.7
  // entry k holds J of order 0.3 - k.
  const auto rows = ReadReferenceTable("bessel_jnu.csv");
  // Matches order and argument exactly, so the table must contain the very pair asked for; a
  // missing pair fails the test.
  auto ref = [&](double nu, double x) {
    for (const auto &r : rows)
      if (r[0] == nu && r[1] == x)
        return r[2];
    ADD_FAILURE() << "no reference for " << nu << " " << x;
    return 0.0;
  };
  BesJNu(2.0, 3.25);
  EXPECT_NEAR(BesJTable()[3], ref(3.25, 2.0), 1e-8);
  // Copied out because the next BesJNu call overwrites the table.
  const double j025 = BesJTable()[0];
  // Both calls start the recurrence at entry 27, since max(n + 10, 27) is 27 for n = 3 and n = 0,
  // hence the very tight tolerance.
  EXPECT_NEAR(j025, BesJNu(2.0, 0.25), 1e-15);
  BesJNu(5.0, -3.7);
  // floor(-3.7) is -4, so mu is 0.3 and entry 4 holds order 0.3 - 4 = -3.7.
  EXPECT_NEAR(BesJTable()[4], ref(-3.7, 5.0), 1e-8);
  EXPECT_NEAR(BesJTable()[1], BesJNu(5.0, -0.7), 1e-12);
}

TEST(Bessel, AnyOrderOutsideDomain) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double cases[][2] = {{0.0, 1.0}, {-2.0, 0.5}, {nan, 1.0}, {inf, 1.0},
                             {1.0, nan}, {1.0, inf},  {1.0, -inf}};
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message() << "x=" << c[0] << " nu=" << c[1]);
    BesJNu(1.0, 0.5); // leave something in the table
    EXPECT_TRUE(std::isnan(BesJNu(c[0], c[1])));
    for (double v : BesJTable())
      EXPECT_EQ(v, 0.0);
  }
  // Orders beyond the table give 0.
  EXPECT_EQ(BesJNu(60.0, 200.5), 0.0);
  // The order is compared with the table size while still a double, because converting 1e300 to
  // int would be undefined.
  EXPECT_EQ(BesJNu(1.0, 1e300), 0.0);
  EXPECT_EQ(BesJNu(1.0, -1e300), 0.0);
}

TEST(Bessel, GammaAgainstReference) {
  const auto rows = ReadReferenceTable("gamma.csv");
  ASSERT_GT(rows.size(), 10u);
  for (const auto &r : rows) {
    SCOPED_TRACE(r[0]);
    // Gamma spans many magnitudes, so the ratio is checked and not the difference.
    EXPECT_NEAR(GammaInc(r[0], 0.0) / r[1], 1.0, 1e-8);
  }
  EXPECT_TRUE(std::isinf(GammaInc(1e10, 0.0))); // no long loop
  // The added half avoids a pole at a negative integer; below -190 the result is 0 without
  // stepping up to 1.
  EXPECT_EQ(GammaInc(-1e10 - 0.5, 0.0), 0.0);
}

TEST(Bessel, UpperIncompleteGamma) {
  const auto rows = ReadReferenceTable("gamma_upper.csv");
  ASSERT_GT(rows.size(), 5u);
  for (const auto &r : rows) {
    SCOPED_TRACE(::testing::Message() << "a=" << r[0] << " x=" << r[1]);
    // With x above 0 the result is the integral from x to infinity, and columns are a, x and
    // value.
    EXPECT_NEAR(GammaInc(r[0], r[1]) / r[2], 1.0, 1e-6);
  }
}

} // namespace
} // namespace common
