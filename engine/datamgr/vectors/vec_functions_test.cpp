// The pointwise vector functions: closed forms, the complex functions against std::complex, the
// sentinels of special points and domains, the refusals of unsuited data and the result names.
#include "engine/datamgr/vectors/vec_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "common/msg/message_capture.h"
#include "common/numeric/constants.h"
#include "engine/datamgr/vectors/special_value.h"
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

using common::kPi;
using VecFn = DmVector (*)(const DmVector &);

TEST(VecFunctions, MaConvertsPointsOfEverySize) {
  common::MessageCapture capture;
  // Large values are values: their magnitude is formed without squaring them; a marker point is
  // undefined in both parts.
  DmVector v = ComplexVec({3, -1e154, 0, 1e200, 4e36}, {-4, -1e154, 0, 1e200, 1});
  EXPECT_EQ(vecMa(v), 0);
  EXPECT_EQ(v.maForm, 1);
  EXPECT_DOUBLE_EQ(Re(v)[0], 5.0);
  EXPECT_NEAR(Im(v)[0], -53.130102354155979, 1e-12);
  EXPECT_DOUBLE_EQ(Re(v)[1], std::sqrt(2.0) * 1e154);
  EXPECT_DOUBLE_EQ(Im(v)[1], -135.0);
  EXPECT_EQ(Re(v)[2], 0.0);
  EXPECT_DOUBLE_EQ(Re(v)[3], std::sqrt(2.0) * 1e200);
  EXPECT_EQ(Re(v)[4], kSpecialNoValue);
  EXPECT_EQ(Im(v)[4], kSpecialNoValue);
  EXPECT_TRUE(capture.records().empty());

  // Already in magnitude and angle form: nothing to do; a real vector has no imaginary part.
  const DmVector before = v;
  EXPECT_EQ(vecMa(v), 0);
  EXPECT_EQ(Re(v), Re(before));
  DmVector real = RealVec({1, 2});
  EXPECT_EQ(vecMa(real), 1);
  EXPECT_EQ(vecRi(real), 1);
  EXPECT_EQ(Re(real), (std::vector<double>{1, 2}));
}

TEST(VecFunctions, MaThenRiGivesTheInputBack) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-50.0, 50.0);
  std::vector<double> re(200), im(200);
  for (size_t k = 0; k < re.size(); ++k) {
    re[k] = u(gen);
    im[k] = u(gen);
  }
  DmVector v = ComplexVec(re, im, "S21");
  ASSERT_EQ(vecMa(v), 0);
  for (size_t k = 0; k < re.size(); ++k)
    ASSERT_NEAR(Re(v)[k], std::abs(std::complex<double>(re[k], im[k])), 1e-12 * 100);
  ASSERT_EQ(vecRi(v), 0);
  EXPECT_EQ(v.maForm, 0);
  for (size_t k = 0; k < re.size(); ++k) {
    EXPECT_NEAR(Re(v)[k], re[k], 1e-12 * 100);
    EXPECT_NEAR(Im(v)[k], im[k], 1e-12 * 100);
  }
  EXPECT_EQ(Text(v.name), "S21");
}

TEST(VecFunctions, PolarPartsOfToReIm) {
  DmVector v = ComplexVec({2, 4e36, 1}, {90, 0, 180}, "S11", "ohm");
  v.maForm = 1;
  v.dbRule = kDbPower;
  const DmVector re = vecMaRealPart(v), im = vecMaImagPart(v);
  EXPECT_NEAR(Re(re)[0], 0.0, 1e-15);
  EXPECT_DOUBLE_EQ(Re(im)[0], 2.0);
  EXPECT_EQ(Re(re)[1], kSpecialNoValue);
  EXPECT_EQ(Re(im)[1], kSpecialNoValue);
  EXPECT_DOUBLE_EQ(Re(re)[2], -1.0);
  EXPECT_EQ(Text(re.name), "MAG");
  EXPECT_EQ(Text(im.unit), "");
  EXPECT_EQ(re.dbRule, kDbPower);
  EXPECT_FALSE(re.im.has_value());
}

TEST(VecFunctions, AnglesInDegrees) {
  const DmVector ang = vecAng(ComplexVec({-1, -1, 0, 1e-7, 0, 3, 4e36}, {0, -0.0, -2, 1, 0, -4, 1}, "S21"));
  const std::vector<double> expected = {180, 180, -90, 90, 0, -53.130102354155979, kSpecialNoValue};
  for (size_t k = 0; k < expected.size(); ++k)
    EXPECT_NEAR(Re(ang)[k], expected[k], 1e-12) << k;
  EXPECT_EQ(Text(ang.name), "Angle");
  EXPECT_EQ(Text(ang.unit), "DEG");

  // Real data lies on the real axis: 0 at 0 and above, 180 below, an undefined point stays so;
  // CANG follows the same angles.
  DmVector real = RealVec({1, -2, 0, -0.0, 4e36}, "V", "VOLT");
  real.dbRule = kDbPower;
  for (VecFn f : {vecAng, vecCang}) {
    const DmVector angles = f(real);
    EXPECT_EQ(Re(angles), (std::vector<double>{0, 180, 0, 0, kSpecialNoValue}));
    EXPECT_EQ(Text(angles.name), "Angle");
    EXPECT_EQ(Text(angles.unit), "DEG");
    EXPECT_EQ(angles.dbRule, kDbAmplitude); // fresh attributes for real input
  }
  // A real sign change is a step of 180 degrees, whichever way the angle is taken.
  EXPECT_EQ(Re(vecCang(RealVec({-1, 1, -1}))), (std::vector<double>{180, 0, 180}));
}

TEST(VecFunctions, ContinuousAngleUnwrapsOnlyThroughOneEighty) {
  const auto cang = [](std::vector<double> degrees) {
    std::vector<double> re, im;
    for (double d : degrees) {
      re.push_back(std::cos(d * kPi / 180));
      im.push_back(std::sin(d * kPi / 180));
    }
    return Re(vecCang(ComplexVec(re, im)));
  };
  const struct {
    std::vector<double> in, out;
  } cases[] = {
      {{170, -170, -150}, {170, 190, 210}},
      {{80, -100}, {80, -100}},
      {{-170, 170, 0}, {-170, -190, -360}},
  };
  for (const auto &c : cases) {
    const std::vector<double> got = cang(c.in);
    ASSERT_EQ(got.size(), c.out.size());
    for (size_t k = 0; k < got.size(); ++k)
      EXPECT_NEAR(got[k], c.out[k], 1e-9);
  }
  // A special first point: the running angle starts at the first regular point.
  const DmVector v = vecCang(ComplexVec({4e36, -1, -1}, {0, 0.01, -0.01}));
  EXPECT_EQ(Re(v)[0], kSpecialNoValue);
  EXPECT_NEAR(Re(v)[1], 179.427061302, 1e-8);
  EXPECT_NEAR(Re(v)[2], 180.572938698, 1e-8);
}

TEST(VecFunctions, DecibelsFollowTheRuleOfTheQuantity) {
  DmVector amplitude = RealVec({10, 0, -10, 4e36}, "V", "VOLT");
  DmVector power = amplitude;
  power.dbRule = kDbPower;
  power.quantityClass = 2;
  // A zero magnitude takes the floor of 1e-30: 10 log10(1e-30) = -300 before the factor and offset.
  const struct {
    VecFn f;
    const DmVector *in;
    double first;
    double ofZero;
  } cases[] = {
      {vecDb, &amplitude, 20, -600},   {vecDb, &power, 10, -300},      {vecDb20, &power, 20, -600},
      {vecDb10, &amplitude, 10, -300}, {vecDbw, &amplitude, 10, -300}, {vecDbm, &amplitude, 40, -270},
  };
  for (const auto &c : cases) {
    const DmVector out = c.f(*c.in);
    EXPECT_DOUBLE_EQ(Re(out)[0], c.first);
    EXPECT_NEAR(Re(out)[1], c.ofZero, 1e-9); // zero magnitude
    EXPECT_DOUBLE_EQ(Re(out)[2], c.first);   // |x|
    EXPECT_EQ(Re(out)[3], kSpecialNoValue);
    EXPECT_EQ(Text(out.name), "MAG");
    EXPECT_EQ(Text(out.unit), "");
    EXPECT_EQ(out.dbRule, c.in->dbRule);
    EXPECT_EQ(out.quantityClass, c.in->quantityClass == 2 ? 3 : c.in->quantityClass);
  }
  EXPECT_DOUBLE_EQ(Re(vecDbm(RealVec({1})))[0], 30.0);
  EXPECT_NEAR(Re(vecDb20(RealVec({0})))[0], -600.0, 1e-9);
  EXPECT_NEAR(Re(vecDb(RealVec({1e-40})))[0], -600.0, 1e-9); // below the floor as well
  // Complex data: the magnitude of (3, 4) is 5.
  EXPECT_NEAR(Re(vecDb(ComplexVec({3}, {4})))[0], 20 * std::log10(5.0), 1e-12);
}

TEST(VecFunctions, MagnitudeTreatsEveryPointAlone) {
  common::MessageCapture capture;
  const DmVector in = ComplexVec({-3e200, 3, -5, 0, 4e36}, {-4e200, 4, 0, 0, 1}, "S21", "U");
  const DmVector mag = vecMag(in);
  const std::vector<double> m = Re(mag);
  EXPECT_DOUBLE_EQ(m[0], 5e200);
  EXPECT_EQ((std::vector<double>(m.begin() + 1, m.end())), (std::vector<double>{5, 5, 0, kSpecialNoValue}));
  EXPECT_EQ(Text(mag.name), "MAG");
  EXPECT_EQ(Text(mag.unit), "U");
  EXPECT_TRUE(capture.records().empty());
  const DmVector db = vecDb(in);
  EXPECT_NEAR(Re(db)[0], 20 * std::log10(5e200), 1e-9);
  EXPECT_NEAR(Re(db)[2], 20 * std::log10(5.0), 1e-12);
  EXPECT_NEAR(Re(db)[3], -600.0, 1e-9);
  EXPECT_EQ(Re(db)[4], kSpecialNoValue);
  // Real data: a marker stays the undefined value; circles count by their centres.
  EXPECT_EQ(Re(vecMag(RealVec({-3, 4e36, 9e36}))), (std::vector<double>{3, 4e36, 4e36}));
  EXPECT_NEAR(Re(vecMag(CircleVec()))[0], std::sqrt(10.0), 1e-15);
}

TEST(VecFunctions, PartsAndConjugate) {
  const DmVector c = ComplexVec({1, 4e36}, {2, 9e36}, "Z", "OHM");
  // A point with an undefined part: no part of it is a number.
  EXPECT_EQ(Re(vecRe(ComplexVec({1, 3}, {2, 9e36}))), (std::vector<double>{1, 4e36}));
  EXPECT_EQ(Re(vecIm(c)), (std::vector<double>{2, 4e36}));
  EXPECT_EQ(Text(vecIm(c).name), "Z");
  const DmVector conj = vecConjg(c);
  EXPECT_EQ(Re(conj), (std::vector<double>{1, 4e36}));
  EXPECT_EQ(Im(conj), (std::vector<double>{-2, 4e36}));
  EXPECT_EQ(Text(conj.unit), "OHM");

  const DmVector real = RealVec({5, 4e36}, "V");
  EXPECT_EQ(Re(vecRe(real)), (std::vector<double>{5, 4e36}));
  DmVector power = RealVec({5, 4e36}, "V");
  power.dbRule = kDbPower;
  const DmVector im = vecIm(power);
  EXPECT_EQ(Re(im), (std::vector<double>{0, 4e36})); // an undefined point stays undefined
  // The part measures what its data do, as RE's: IM of a power is a power.
  EXPECT_EQ(Text(im.name), "V");
  EXPECT_EQ(im.dbRule, kDbPower);
  // Circles: RE takes the centre, IM gives zeros, CONJG an exact copy.
  EXPECT_EQ(Re(vecRe(CircleVec())), (std::vector<double>{1, 2}));
  EXPECT_EQ(Re(vecIm(CircleVec())), (std::vector<double>{0, 0}));
  EXPECT_TRUE(vecConjg(CircleVec()).IsCircle());
  EXPECT_EQ(Im(vecConjg(CircleVec())), (std::vector<double>{3, 4}));
}

// Outside a real function's domain, at a pole and beyond the doubles there is no value: the one
// undefined value, counted as made by the function.
TEST(VecFunctions, RealDomainsAndMarkers) {
  constexpr double kU = kSpecialNoValue;
  const struct {
    VecFn f;
    double x, expected;
  } cases[] = {
      {vecLog, -1, kU},
      {vecLog, 0, kU},
      {vecLog, std::exp(2.0), 2.0},
      {vecLog10, -1, kU},
      {vecLog10, 0, kU},
      {vecLog10, 1000, 3},
      {vecSqrt, -4, kU},
      {vecSqrt, 16, 4},
      {vecExp, 9e36, kU},
      {vecExp, 1, std::numbers::e},
      {vecExp, 800, kU},
      {vecSinh, -800, kU},
      {vecCosh, 800, kU},
      {vecAcosh, 0.5, kU},
      {vecAcosh, 1, 0},
      {vecAtanh, 1, kU},
      {vecAtanh, -1, kU},
      {vecAtanh, 0.5, std::atanh(0.5)},
      {vecAsin, 1.5, kSpecialNoValue},
      {vecAcos, -1.5, kSpecialNoValue},
      {vecAsin, 1, kPi / 2},
      {vecAtan, 1, kPi / 4},
      {vecTan, kPi / 4, 1},
      {vecSinh, 1, std::sinh(1.0)},
      {vecCosh, 1, std::cosh(1.0)},
      {vecTanh, 1, std::tanh(1.0)},
      {vecSin, kPi / 6, 0.5},
      {vecCos, 0, 1},
      {vecAsinh, -1e9, std::asinh(-1e9)},
      {vecAsinh, 4e36, kU},
      {vecExp, 200, std::exp(200.0)}, // a large value is a value
  };
  for (const auto &c : cases) {
    const int64_t made = vecops::vecOpTally().madeUndefined;
    const double got = Re(c.f(RealVec({c.x})))[0];
    EXPECT_NEAR(got, c.expected, 1e-12 * std::max(1.0, std::fabs(c.expected))) << c.x;
    // Only a regular input made undefined counts.
    EXPECT_EQ(vecops::vecOpTally().madeUndefined - made, got == kU && c.x != 4e36 && c.x != 9e36 ? 1 : 0)
        << c.x;
  }
  // TAN at the double nearest pi/2 is large and finite; a cosine of exactly 0 never occurs in doubles.
  EXPECT_GT(Re(vecTan(RealVec({kPi / 2})))[0], 1e15);
  EXPECT_EQ(specialValueCode(Re(vecTan(RealVec({kPi / 2})))[0]), kSvOrdinary);
}

TEST(VecFunctions, RoundingFunctions) {
  const DmVector x = RealVec({2.5, -2.5, 2.6, -2.6, -2.7, 0, 4e36}, "N", "U");
  EXPECT_EQ(Re(vecNint(x)), (std::vector<double>{2, -2, 3, -3, -3, 0, kSpecialNoValue}));
  EXPECT_EQ(Re(vecInt(x)), (std::vector<double>{2, -2, 2, -2, -2, 0, kSpecialNoValue}));
  EXPECT_EQ(Re(vecSgn(x)), (std::vector<double>{1, -1, 1, -1, -1, 1, kSpecialNoValue}));
  EXPECT_EQ(Text(vecInt(x).name), "N");
  EXPECT_EQ(Text(vecNint(x).unit), "U");
  EXPECT_EQ(Text(vecSgn(x).name), "<none>");
}

TEST(VecFunctions, RefusedKindsReportAndFallBack) {
  struct Case {
    VecFn f;
    DmVector in;
    std::string detail;
    std::vector<double> values; // of the fallback
  };
  const DmVector region = RegionVec();
  const std::vector<Case> cases = {
      {vecDb10, ArcVec(), "DB10 is not available for Arc Data  \n", {0, 0}},
      {vecDb, region, "DB is not available for Regional Data  \n", {0, 0}},
      {vecDb20, region, "DB20 is not available for Regional Data  \n", {1, 2}},
      {vecDbm, CircleVec(), "DBM is not available for Circular Data  \n", {0, 0}},
      {vecAsinh, region, "ASinh is not available for Regional Data  \n", {}},
      {vecLog10, CircleVec(), "Log10 is not available for Circular Data  \n", {}},
      {vecAtan, ArcVec(), "ATan is not available for Arc Data  \n", {}},
      {vecNint, ComplexVec({1}, {1}), "Nint on complex undefined    \n", {}},
      {vecSgn, ComplexVec({1}, {1}), "Sgn on complex undefined    \n", {}},
      {vecInt, region, "Int on Regional Data undefined    \n", {}},
      {vecSgn, ArcVec(), "Sgn on Arc Data undefined    \n", {}},
  };
  for (const Case &c : cases) {
    common::MessageCapture capture;
    const DmVector out = c.f(c.in);
    EXPECT_EQ(Details(capture), std::vector<std::string>{c.detail});
    EXPECT_EQ(Re(out), c.values) << c.detail;
    EXPECT_EQ(out.count, static_cast<int32_t>(c.values.size()));
    EXPECT_FALSE(out.im.has_value());
  }
  // DB20 of region data keeps the region's name.
  DmVector named = RegionVec();
  named.SetName("GAMMA");
  EXPECT_EQ(Text(vecDb20(named).name), "GAMMA");
  EXPECT_EQ(Text(vecDb(named).name), "<none>");
}

TEST(VecFunctions, ComplexFunctionsAtTheirConventions) {
  const auto one = [](VecFn f, double x, double y) {
    const DmVector out = f(ComplexVec({x}, {y}));
    return std::complex<double>(Re(out)[0], Im(out)[0]);
  };
  const auto expectNear = [](std::complex<double> got, std::complex<double> want, const char *what) {
    EXPECT_NEAR(got.real(), want.real(), 1e-12) << what;
    EXPECT_NEAR(got.imag(), want.imag(), 1e-12) << what;
  };
  expectNear(one(vecLog, -1, 0), {0, kPi}, "log(-1)");
  expectNear(one(vecLog, -1, -0.0), {0, kPi}, "log(-1 - 0i)");
  expectNear(one(vecLog, 0, -1), {0, -kPi / 2}, "log(-i)");
  expectNear(one(vecLog, 0, 0), {kSpecialNoValue, kSpecialNoValue}, "log 0");
  expectNear(one(vecLog10, 0, 0), {kSpecialNoValue, kSpecialNoValue}, "log10 0");
  expectNear(one(vecLog10, -1, 0), {0, kPi / std::numbers::ln10}, "log10(-1)");
  expectNear(one(vecSqrt, -4, 0), {0, 2}, "sqrt(-4)");
  expectNear(one(vecSqrt, -4, -0.0), {0, 2}, "sqrt(-4 - 0i)");
  // ATAN: the principal value off the poles (atan(-2) is -1.107, atan(1) is pi/4); the poles +-i
  // and ATANH's +-1 have no value.
  expectNear(one(vecAtan, -2, 0), {std::atan(-2.0), 0}, "atan(-2)");
  expectNear(one(vecAtan, 1, 0), {kPi / 4, 0}, "atan(1)");
  expectNear(one(vecAtan, 0, 1), {kSpecialNoValue, kSpecialNoValue}, "atan(i)");
  expectNear(one(vecAtan, 0, -1), {kSpecialNoValue, kSpecialNoValue}, "atan(-i)");
  expectNear(one(vecAtanh, 1, 0), {kSpecialNoValue, kSpecialNoValue}, "atanh(1)");
  expectNear(one(vecAtanh, -1, 0), {kSpecialNoValue, kSpecialNoValue}, "atanh(-1)");
  // Far from the origin: values, not overflows (tanh(400 + i) is 1, atan(1e200 i) is pi/2).
  expectNear(one(vecTanh, 400, 1), {1, 0}, "tanh(400 + i)");
  expectNear(one(vecTan, 1, -400), {0, -1}, "tan(1 - 400i)");
  expectNear(one(vecAtan, 0, 1e200), {kPi / 2, 0}, "atan(1e200 i)");
  expectNear(one(vecAsin, 1e200, 0), {kPi / 2, std::log(2e200)}, "asin(1e200)");
  expectNear(one(vecLog, 3e200, 4e200), {std::log(5e200), std::atan2(4.0, 3.0)}, "log(3e200 + 4e200 i)");
  expectNear(one(vecSin, 0, 800), {kSpecialNoValue, kSpecialNoValue}, "sin(800 i) overflows");
  // ASIN: the imaginary part's sign follows y.
  expectNear(one(vecAsin, 0.5, -0.5), std::asin(std::complex<double>(0.5, -0.5)), "asin below");
  expectNear(one(vecAsin, 2, 0), std::asin(std::complex<double>(2, 0)), "asin(2)");
  expectNear(one(vecAcos, 2, 0), std::acos(std::complex<double>(2, 0)), "acos(2)");
  // A pole of TAN: cos 2x + cosh 2y = 0 needs y = 0 and cos 2x = -1, which doubles never hit; a
  // special point is undefined in both parts whatever the function.
  for (VecFn f : {vecLog, vecExp, vecSqrt, vecSin, vecTan, vecAsin, vecAtanh})
    expectNear(one(f, 1, 4e36), {kSpecialNoValue, kSpecialNoValue}, "special");
}

// Every complex function against std::complex (C99 Annex G) at random points off the branch cuts.
TEST(VecFunctions, ComplexFunctionsMatchStdComplex) {
  using C = std::complex<double>;
  const struct {
    const char *name;
    VecFn f;
    std::function<C(C)> truth;
  } cases[] = {
      {"LOG", vecLog, [](C z) { return std::log(z); }},
      {"LOG10", vecLog10, [](C z) { return std::log10(z); }},
      {"EXP", vecExp, [](C z) { return std::exp(z); }},
      {"SQRT", vecSqrt, [](C z) { return std::sqrt(z); }},
      {"SIN", vecSin, [](C z) { return std::sin(z); }},
      {"COS", vecCos, [](C z) { return std::cos(z); }},
      {"TAN", vecTan, [](C z) { return std::tan(z); }},
      {"ASIN", vecAsin, [](C z) { return std::asin(z); }},
      {"ACOS", vecAcos, [](C z) { return std::acos(z); }},
      {"ATAN", vecAtan, [](C z) { return std::atan(z); }},
      {"SINH", vecSinh, [](C z) { return std::sinh(z); }},
      {"COSH", vecCosh, [](C z) { return std::cosh(z); }},
      {"TANH", vecTanh, [](C z) { return std::tanh(z); }},
      {"ASINH", vecAsinh, [](C z) { return std::asinh(z); }},
      {"ACOSH", vecAcosh, [](C z) { return std::acosh(z); }},
      {"ATANH", vecAtanh, [](C z) { return std::atanh(z); }},
  };
  std::mt19937 gen(42);
  std::uniform_real_distribution<double> u(-3.0, 3.0);
  std::vector<double> re, im;
  while (re.size() < 400) {
    const double x = u(gen), y = u(gen);
    if (std::fabs(x) < 0.05 || std::fabs(y) < 0.05)
      continue; // the cuts lie on the axes
    re.push_back(x);
    im.push_back(y);
  }
  const DmVector z = ComplexVec(re, im);
  for (const auto &c : cases) {
    const DmVector out = c.f(z);
    ASSERT_TRUE(out.IsComplex()) << c.name;
    for (size_t k = 0; k < re.size(); ++k) {
      const C want = c.truth({re[k], im[k]});
      const double tol = 1e-9 * std::max(1.0, std::abs(want));
      ASSERT_NEAR(Re(out)[k], want.real(), tol) << c.name << " at " << re[k] << "," << im[k];
      ASSERT_NEAR(Im(out)[k], want.imag(), tol) << c.name << " at " << re[k] << "," << im[k];
    }
  }
}

TEST(VecFunctions, NamesOfTheResults) {
  DmVector real = RealVec({0.5}, "X", "U");
  real.dbRule = kDbPower;
  DmVector cplx = ComplexVec({0.5}, {0.5}, "X", "U");
  const struct {
    VecFn f;
    const DmVector *in;
    const char *name, *unit;
  } cases[] = {
      {vecLog, &real, "<none>", "<none>"},   {vecExp, &cplx, "<none>", "<none>"},
      {vecAsin, &real, "ANGLE", "RAD"},      {vecAtan, &cplx, "ANGLE", "RAD"},
      {vecAsinh, &real, "<none>", "<none>"}, {vecAcosh, &cplx, "ANGLE", "RAD"},
      {vecAtanh, &cplx, "ANGLE", "RAD"},     {vecRe, &cplx, "X", "U"},
      {vecMag, &cplx, "MAG", "U"},           {vecInt, &real, "X", "U"},
  };
  for (const auto &c : cases) {
    const DmVector out = c.f(*c.in);
    EXPECT_EQ(Text(out.name), c.name);
    EXPECT_EQ(Text(out.unit), c.unit);
  }
  EXPECT_EQ(vecLog(real).dbRule, kDbPower); // attributes stay
  EXPECT_FALSE(vecExp(real).im.has_value());
}

TEST(VecFunctions, KeywordTable) {
  const VecFunctionRow *row = vecFunctionRow("db10");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->stem, "DB10");
  EXPECT_EQ(row->pattern, KindPattern::kDecibel);
  ASSERT_NE(vecFunctionRow("ASINH"), nullptr);
  EXPECT_EQ(vecFunctionRow("ASINH")->stem, "ASinh");
  EXPECT_EQ(vecFunctionRow("NINT")->pattern, KindPattern::kRealOnly);
  EXPECT_EQ(vecFunctionRow("FOO"), nullptr);
}

TEST(VecFunctions, MalformedVectorsReadNoFurtherThanTheirArrays) {
  DmVector v;
  v.count = 3;
  v.re = std::vector<double>{1.0};
  v.im = std::vector<double>{};
  EXPECT_EQ(Re(vecLog(v)).size(), 3u);
  EXPECT_EQ(Re(vecMag(v)).size(), 3u);
  EXPECT_EQ(vecMa(v), 0);
  DmVector empty;
  for (VecFn f : {vecAng, vecCang, vecDb, vecSqrt, vecNint, vecConjg})
    EXPECT_EQ(f(empty).count, 0);
}

} // namespace
} // namespace qjeng::dm
