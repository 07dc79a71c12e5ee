// Vector arithmetic: values against std::complex, one-point operands, size mismatches, division by
// zero, special points, and the names, units and attributes of the results.
#include "engine/datamgr/vectors/vec_arith.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/msg/message_capture.h"
#include "engine/datamgr/vectors/special_value.h"
#include "engine/datamgr/vectors/vec_functions.h"
#include "engine/datamgr/vectors/vec_support.h"
#include "engine/datamgr/vectors/vec_test_support.h"

namespace qjeng::dm {
namespace {

using testing::ArcVec;
using testing::CircleVec;
using testing::ComplexVec;
using testing::Details;
using testing::Im;
using testing::Re;
using testing::RealVec;
using testing::RegionVec;
using testing::Text;

using C = std::complex<double>;
constexpr double kU = kSpecialNoValue;

TEST(VecArith, OnePointOperandsAndSizeMismatch) {
  common::MessageCapture capture;
  const DmVector a = RealVec({1, 2, 3}, "A", "V"), ten = RealVec({10}, "T", "W");
  DmVector sum = vecAdd(a, ten);
  EXPECT_EQ(Re(sum), (std::vector<double>{11, 12, 13}));
  EXPECT_EQ(Text(sum.name), "A");
  EXPECT_EQ(Text(sum.unit), "V");
  sum = vecAdd(ten, a);
  EXPECT_EQ(Re(sum), (std::vector<double>{11, 12, 13}));
  EXPECT_EQ(Text(sum.name), "A");
  EXPECT_EQ(Text(sum.unit), "V");
  EXPECT_TRUE(capture.records().empty());

  const DmVector mismatch = vecAdd(RealVec({1, 2}, "P"), RealVec({1, 2, 3}, "Q"));
  EXPECT_EQ(Details(capture), std::vector<std::string>{"Vectors have different size \n"});
  EXPECT_EQ(Re(mismatch), (std::vector<double>{1, 2}));
  EXPECT_EQ(Text(mismatch.name), "P");
  // Real op complex of different sizes: the first operand with imaginary parts 0.
  const DmVector mixed = vecMul(RealVec({1, 2}), ComplexVec({1, 2, 3}, {1, 1, 1}));
  EXPECT_EQ(Re(mixed), (std::vector<double>{1, 2}));
  EXPECT_EQ(Im(mixed), (std::vector<double>{0, 0}));
}

TEST(VecArith, NamesOfSumsProductsAndQuotients) {
  const struct {
    std::function<DmVector(const DmVector &, const DmVector &)> op;
    const char *aName, *bName, *aUnit, *bUnit;
    const char *name, *unit;
  } cases[] = {
      {vecAdd, "Vout", "VOUT", "v", "V", "Vout", "v"},
      {vecAdd, "A", "B", "V", "W", "<none>", "<none>"},
      {vecMul, "V", "I", "VOLT", "AMP", "V*I", "<none>"},
      {vecMul, "V", nullptr, nullptr, "AMP", "V", "AMP"},
      {vecMul, "V", "I", "U", "u", "V*I", "U"},
      {vecDiv, "V", "I", "VOLT", "AMP", "V/I", "<none>"},
      {vecDiv, "A", "a", nullptr, nullptr, "<none>", "<none>"},
      {vecDiv, nullptr, "I", nullptr, "AMP", "1/I", "1/AMP"},
      {vecDiv, "V", nullptr, "VOLT", nullptr, "V", "VOLT"},
      {vecPow, "V", "I", "VOLT", "AMP", "", ""},
  };
  for (const auto &c : cases) {
    const DmVector out = c.op(RealVec({1, 2}, c.aName, c.aUnit), RealVec({3, 4}, c.bName, c.bUnit));
    EXPECT_EQ(Text(out.name), c.name);
    EXPECT_EQ(Text(out.unit), c.unit);
  }
  // Real ^ complex has neither name nor unit.
  const DmVector pow = vecPow(RealVec({2, 3}, "X"), ComplexVec({1, 1}, {0, 0}, "Y"));
  EXPECT_EQ(Text(pow.name), "<none>");
}

TEST(VecArith, AmplitudeProductIsAPower) {
  const DmVector v = RealVec({2, 3}, "V"), i = RealVec({5, 10}, "I");
  const DmVector p = vecMul(v, i);
  EXPECT_EQ(Text(p.name), "V*I");
  EXPECT_EQ(p.dbRule, kDbPower);
  EXPECT_NEAR(Re(vecDb(p))[0], 10.0, 1e-12); // 10 log10(10)
  EXPECT_NEAR(Re(vecDb(p))[1], 10 * std::log10(30.0), 1e-12);
  // A power added to an amplitude keeps the power rule; complex / complex subtracts the rules.
  EXPECT_EQ(vecAdd(v, p).dbRule, kDbPower);
  DmVector za = ComplexVec({1}, {1}), zb = ComplexVec({1}, {2});
  za.dbRule = kDbPower;
  EXPECT_EQ(vecDiv(za, zb).dbRule, kDbAmplitude);
  EXPECT_EQ(vecDiv(RealVec({1}), zb).dbRule, kDbAmplitude);
}

// A number has no decibel rule of its own: combined with another operand the result takes that
// one's rule, at one point as over a sweep, in every position and with every operator (a whole
// power of a quantity below).
TEST(VecArith, NumberTakesTheOtherOperandsRule) {
  DmVector two = RealVec({2});
  two.dbRule = kDbNumber;
  const DmVector one = ComplexVec({0.5}, {0.1}), sweep = ComplexVec({0.5, 0.4, 0.3}, {0.1, 0.2, 0.3});
  for (const DmVector *s : {&one, &sweep}) {
    const DmVector power = vecMul(*s, *s);
    EXPECT_EQ(power.dbRule, kDbPower);
    EXPECT_EQ(vecPow(two, *s).dbRule, kDbAmplitude);
    for (auto op : {vecAdd, vecSub, vecMul, vecDiv}) {
      EXPECT_EQ(op(two, *s).dbRule, kDbAmplitude) << s->count;
      EXPECT_EQ(op(*s, two).dbRule, kDbAmplitude) << s->count;
      EXPECT_EQ(op(two, power).dbRule, kDbPower) << s->count;
      EXPECT_EQ(op(power, two).dbRule, kDbPower) << s->count;
    }
    // DB(2 S21) is 20 log10 |2 S21| either way.
    EXPECT_NEAR(Re(vecDb(vecMul(two, *s)))[0], 20 * std::log10(2 * std::hypot(0.5, 0.1)), 1e-12);
  }
  EXPECT_EQ(vecMul(two, two).dbRule, kDbNumber);
  // A whole power is a product: S21^2 is a power like S21*S21, S21^3 has the rule of three factors;
  // a fractional power keeps the base's rule.
  const DmVector s21 = ComplexVec({0.5}, {0.1});
  EXPECT_EQ(vecPow(s21, two).dbRule, vecMul(s21, s21).dbRule);
  DmVector three = RealVec({-3});
  three.dbRule = kDbNumber;
  EXPECT_EQ(vecPow(s21, three).dbRule, 3);
  DmVector half = RealVec({0.5});
  half.dbRule = kDbNumber;
  EXPECT_EQ(vecPow(s21, half).dbRule, kDbAmplitude);
}

// A division by 0 has no value: the undefined point, whatever the sizes (a one-point divisor is no
// different from a divisor of the same size), counted as made by the operation and not refused.
TEST(VecArith, DivisionByZeroIsUndefined) {
  common::MessageCapture capture;
  const int64_t made = vecops::vecOpTally().madeUndefined;
  EXPECT_EQ(Re(vecDiv(RealVec({1, -1, 0}), RealVec({0, 0, 0}))), (std::vector<double>{kU, kU, kU}));
  EXPECT_EQ(Re(vecDiv(RealVec({1, -1}), RealVec({0}))), (std::vector<double>{kU, kU}));
  EXPECT_EQ(Re(vecDiv(RealVec({1}), RealVec({0}))), (std::vector<double>{kU}));
  const DmVector byZero = vecDiv(ComplexVec({1, -2}, {-1, 3}), ComplexVec({0}, {0}));
  EXPECT_EQ(Re(byZero), (std::vector<double>{kU, kU}));
  EXPECT_EQ(Im(byZero), (std::vector<double>{kU, kU}));
  EXPECT_EQ(vecops::vecOpTally().madeUndefined - made, 8); // a complex point counts once
  EXPECT_TRUE(capture.records().empty());

  const DmVector q = vecDiv(ComplexVec({1, 0}, {0, 2}), ComplexVec({0}, {1}));
  EXPECT_EQ(Re(q), (std::vector<double>{0, 2}));
  EXPECT_EQ(Im(q), (std::vector<double>{-1, 0}));

  // A special one-point divisor makes everything undefined.
  EXPECT_EQ(Re(vecDiv(RealVec({1, 2}), RealVec({4e36}))), (std::vector<double>{kU, kU}));
}

TEST(VecArith, ReciprocalOfAVector) {
  DmVector z = RealVec({1, 2, 4}, "Z", "ohm");
  const DmVector y = vecDiv(RealVec({2}), z);
  EXPECT_EQ(Re(y), (std::vector<double>{2, 1, 0.5}));
  EXPECT_EQ(Text(y.name), "1/Z");
  EXPECT_EQ(Text(y.unit), "MHO");
  EXPECT_EQ(Text(z.unit), "ohm"); // the operand keeps its own text
  z.SetUnit("dB");
  EXPECT_EQ(Text(vecDiv(RealVec({2}), z).unit), "1/DB");
  z.SetUnit("Oh");
  EXPECT_EQ(Text(vecDiv(RealVec({2}), z).unit), "MHO");

  const DmVector zeros = vecDiv(RealVec({0}, "N"), RealVec({1, 2, 3}, "Z", "OHM"));
  EXPECT_EQ(Re(zeros), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(Text(zeros.name), "<none>");
  EXPECT_EQ(Text(zeros.unit), "<none>");

  const DmVector undefined = vecDiv(RealVec({4e36}), RealVec({1, 0}));
  EXPECT_EQ(Re(undefined), (std::vector<double>{kU, kU}));
  EXPECT_EQ(Re(vecDiv(RealVec({-3}), RealVec({1, 0}))), (std::vector<double>{-3, kU}));
  // 0 / 0 has no value either.
  EXPECT_EQ(Re(vecDiv(RealVec({0}), RealVec({2, 0}))), (std::vector<double>{0, kU}));
}

// A point with an undefined part is undefined in every part of the result: no part of it comes
// back as a number (IM of (4e36 + j) + 2 is no 1).
TEST(VecArith, SpecialPointsAreWhollyUndefined) {
  const struct {
    std::function<DmVector(const DmVector &, const DmVector &)> op;
    DmVector a, b;
    std::vector<double> re, im;
  } cases[] = {
      {vecAdd, ComplexVec({4e36}, {1}), RealVec({2}), {kU}, {kU}},
      {vecAdd, ComplexVec({1}, {4e36}), RealVec({2}), {kU}, {kU}},
      {vecAdd, RealVec({4e36}), ComplexVec({1}, {2}), {kU}, {kU}},
      {vecMul, ComplexVec({1}, {4e36}), RealVec({2}), {kU}, {kU}},
      {vecMul, ComplexVec({1}, {4e36}), ComplexVec({2}, {0}), {kU}, {kU}},
      {vecDiv, ComplexVec({1}, {4e36}), RealVec({2}), {kU}, {kU}},
      {vecPow, ComplexVec({2}, {0}), ComplexVec({9e36}, {0}), {kU}, {kU}},
      {vecAdd, RealVec({4e36}), RealVec({1}), {kU}, {}},
      {vecAdd, ComplexVec({1}, {2}), RealVec({3}), {4}, {2}},
  };
  for (const auto &c : cases) {
    const DmVector out = c.op(c.a, c.b);
    EXPECT_EQ(Re(out), c.re);
    EXPECT_EQ(Im(out), c.im);
  }
}

TEST(VecArith, Negation) {
  const DmVector n = vecNeg(ComplexVec({4e36, 3, 1}, {2, 4e36, -1}, "S", "U"));
  EXPECT_EQ(Re(n), (std::vector<double>{kU, kU, -1}));
  EXPECT_EQ(Im(n), (std::vector<double>{kU, kU, 1}));
  EXPECT_EQ(Text(n.name), "S");
  const DmVector r = vecNeg(RealVec({1, 9e36}));
  EXPECT_EQ(Re(r), (std::vector<double>{-1, kU}));
  EXPECT_FALSE(r.im.has_value());
}

TEST(VecArith, ShapesAreRefused) {
  const struct {
    DmVector a, b;
    const char *detail;
  } cases[] = {
      {CircleVec(), RealVec({1, 2}), "Operation is not available for Circular Data  \n"},
      {RealVec({1, 2}), RegionVec(), "Operation is not available for Regional Data  \n"},
      {CircleVec(), RegionVec(), "Operation is not available for Regional Data  \n"},
      {ArcVec(), ComplexVec({1}, {1}), "Operation is not available for Arc Data  \n"},
  };
  for (const auto &c : cases)
    for (auto op : {vecAdd, vecSub, vecMul, vecDiv, vecPow}) {
      common::MessageCapture capture;
      const DmVector out = op(c.a, c.b);
      EXPECT_EQ(out.count, 0);
      EXPECT_FALSE(out.re.has_value());
      EXPECT_EQ(Details(capture), std::vector<std::string>{c.detail});
    }
  common::MessageCapture capture;
  EXPECT_EQ(vecNeg(ArcVec()).count, 0);
  EXPECT_EQ(capture.records().size(), 1u);
}

// Equal sizes and one-point operands of every kind pairing against std::complex.
TEST(VecArith, ValuesMatchStdComplex) {
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> u(0.2, 3.0);
  const auto draw = [&](size_t n, bool complex) {
    std::vector<double> re(n), im(n);
    for (size_t k = 0; k < n; ++k) {
      re[k] = u(gen) * (k % 2 ? -1 : 1);
      im[k] = complex ? u(gen) * (k % 3 ? 1 : -1) : 0.0;
    }
    return complex ? ComplexVec(re, im) : RealVec(re);
  };
  const struct {
    const char *name;
    DmVector (*op)(const DmVector &, const DmVector &);
    std::function<C(C, C)> truth;
  } ops[] = {
      {"+", vecAdd, [](C x, C y) { return x + y; }},          {"-", vecSub, [](C x, C y) { return x - y; }},
      {"*", vecMul, [](C x, C y) { return x * y; }},          {"/", vecDiv, [](C x, C y) { return x / y; }},
      {"^", vecPow, [](C x, C y) { return std::pow(x, y); }},
  };
  for (const auto &op : ops)
    for (bool ac : {false, true})
      for (bool bc : {false, true})
        for (auto [na, nb] : {std::pair<size_t, size_t>{6, 6}, {6, 1}, {1, 6}}) {
          const DmVector a = draw(na, ac), b = draw(nb, bc);
          const DmVector out = op.op(a, b);
          ASSERT_EQ(out.count, 6);
          ASSERT_EQ(out.im.has_value(), ac || bc) << op.name;
          for (size_t k = 0; k < 6; ++k) {
            const size_t i = na == 1 ? 0 : k, j = nb == 1 ? 0 : k;
            const C x(Re(a)[i], ac ? Im(a)[i] : 0.0), y(Re(b)[j], bc ? Im(b)[j] : 0.0);
            if (op.name == std::string("^") && !ac && !bc && x.real() < 0) {
              EXPECT_EQ(Re(out)[k], kU); // a negative base to a real power has no real value
              continue;
            }
            const C want = op.truth(x, y);
            const double tol = 1e-12 * std::max(1.0, std::abs(want));
            EXPECT_NEAR(Re(out)[k], want.real(), tol) << op.name << ac << bc << na << nb;
            if (ac || bc) {
              EXPECT_NEAR(Im(out)[k], want.imag(), tol) << op.name << ac << bc << na << nb;
            }
          }
        }
}

TEST(VecArith, SubtractionIsTheSumWithTheNegation) {
  std::vector<DmVector> operands = {RealVec({1, 2, 3}, "A", "V"), RealVec({5}, "b", "v"),
                                    ComplexVec({1, 4e36, 3}, {0, 1, 4e36}, "A", "W"), ComplexVec({2}, {-1}),
                                    RealVec({7, 8}, "X")};
  operands[1].dbRule = kDbPower;
  operands[2].quantityClass = 2;
  for (const DmVector &a : operands)
    for (const DmVector &b : operands) {
      const DmVector sub = vecSub(a, b), ref = vecAdd(vecNeg(b), a);
      EXPECT_EQ(Re(sub), Re(ref));
      EXPECT_EQ(Im(sub), Im(ref));
      EXPECT_EQ(Text(sub.name), Text(ref.name));
      EXPECT_EQ(Text(sub.unit), Text(ref.unit));
      EXPECT_EQ(sub.dbRule, ref.dbRule);
      EXPECT_EQ(sub.quantityClass, ref.quantityClass);
    }
  // The difference of equal sizes carries b's attributes with a's power rule.
  DmVector a = RealVec({3, 4}), b = RealVec({1, 1});
  a.dbRule = kDbPower;
  b.quantityClass = 1;
  const DmVector d = vecSub(a, b);
  EXPECT_EQ(Re(d), (std::vector<double>{2, 3}));
  EXPECT_EQ(d.dbRule, kDbPower);
  EXPECT_EQ(d.quantityClass, 1);
}

// Names follow the sizes; the decibel rule is the equal-size rule whatever the sizes, so that a
// value has one rule at one point and over a sweep.
TEST(VecArith, AttributesOfOnePointResults) {
  DmVector c1 = ComplexVec({1}, {1}, "C1"), cn = ComplexVec({1, 2}, {1, 2}, "CN", "U");
  DmVector r1 = RealVec({2}, "R1"), rn = RealVec({1, 2}, "RN", "V");
  c1.dbRule = kDbPower;
  cn.dbRule = kDbPower;
  const struct {
    const char *what;
    DmVector out;
    const char *name;
    int32_t dbRule;
  } cases[] = {
      {"complex + one complex", vecAdd(cn, c1), "CN", kDbPower},
      {"one complex + complex", vecAdd(c1, cn), "<none>", kDbPower},
      {"real + one complex", vecAdd(rn, c1), "RN", kDbPower},
      {"one real + complex", vecAdd(r1, cn), "CN", kDbPower},
      {"one complex + real", vecAdd(c1, rn), "<none>", kDbPower},
      {"complex * one complex", vecMul(cn, c1), "CN", 4},
      {"one complex * complex", vecMul(c1, cn), "<none>", 4},
      {"real * one complex", vecMul(rn, c1), "RN", 3},
      {"complex * one real", vecMul(cn, r1), "CN", 3},
      {"one real ^ complex", vecPow(r1, cn), "CN", kDbAmplitude},
      {"complex ^ one real", vecPow(cn, r1), "", kDbPower},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Text(c.out.name), c.name) << c.what;
    EXPECT_EQ(c.out.dbRule, c.dbRule) << c.what;
  }
}

} // namespace
} // namespace qjeng::dm
