// Data vectors: kinds decided by arrays, copies that keep them, truncation, the magnitude-angle
// conversion and the printed points.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "engine/datamgr/vectors/dm_vector.h"
#include "engine/datamgr/vectors/special_value.h"

namespace qjeng::dm {
namespace {

const std::vector<double> kX = {1.0, 2.0}, kY = {3.0, 4.0}, kR = {0.5, 0.25};
const std::vector<double> kStart = {10.0, 20.0}, kEnd = {30.0, 40.0}, kSide = {1.0, -1.0};

struct Kinds {
  bool complex, circle, region, arc;
};
Kinds KindsOf(const DmVector &v) { return {v.IsComplex(), v.IsCircle(), v.IsRegion(), v.IsArc()}; }
bool operator==(const Kinds &a, const Kinds &b) {
  return a.complex == b.complex && a.circle == b.circle && a.region == b.region && a.arc == b.arc;
}

std::string Printed(const DmVector &v, int32_t i) {
  std::ostringstream out;
  v.PrintElement(out, i);
  return out.str();
}

TEST(DmVector, EmptyBaseVector) {
  const DmVector v;
  EXPECT_FALSE(v.name.has_value());
  EXPECT_EQ(v.dbRule, kDbAmplitude);
  EXPECT_EQ(v.count, 0);
  EXPECT_EQ(KindsOf(v), (Kinds{false, false, false, false}));
}

// Each kind, and a plain DmVector copied from it, answers the same kind tests: the copy decides
// from its arrays alone.
TEST(DmVector, BaseCopiesKeepTheKind) {
  const DmFloatVector real{std::span<const double>(kX)};
  const DmComplexVector complex(kX, kY);
  const DmCircleVector circle(kX, kY, kR);
  const DmArcVector arc(kX, kY, kR, kStart, kEnd);
  const DmRegionVector region(kX, kY, kR, kSide);
  struct Case {
    const DmVector *v;
    Kinds kinds;
  };
  const Case cases[] = {{&real, {false, false, false, false}},
                        {&complex, {true, false, false, false}},
                        {&circle, {false, true, false, false}},
                        {&arc, {false, false, false, true}},
                        {&region, {false, false, true, false}}};
  for (const Case &c : cases) {
    EXPECT_EQ(KindsOf(*c.v), c.kinds);
    const DmVector copy(*c.v);
    EXPECT_EQ(KindsOf(copy), c.kinds);
    DmVector assigned;
    assigned = *c.v;
    EXPECT_EQ(KindsOf(assigned), c.kinds);
    EXPECT_EQ(copy.count, 2);
    EXPECT_EQ(*copy.re, kX);
  }
  EXPECT_EQ(*region.inside, (std::vector<uint8_t>{1, 0}));
  EXPECT_EQ(*DmVector(arc).endAngle, kEnd);
}

TEST(DmVector, ConversionsBetweenRealAndComplex) {
  DmComplexVector complex(kX, kY);
  complex.SetName("S21");
  complex.SetUnit(nullptr);
  const DmFloatVector real(complex);
  EXPECT_FALSE(real.im.has_value());
  EXPECT_EQ(*real.re, kX);
  EXPECT_STREQ(real.name->Text(), "S21");
  ASSERT_TRUE(real.unit.has_value());
  EXPECT_TRUE(real.unit->IsNull());

  const DmComplexVector fromReal(real);
  EXPECT_TRUE(fromReal.IsComplex());
  EXPECT_EQ(*fromReal.im, (std::vector<double>{0.0, 0.0}));

  DmComplexVector target(3);
  target = real;
  EXPECT_EQ(target.count, 2);
  EXPECT_EQ(*target.im, (std::vector<double>{0.0, 0.0}));

  const DmVector keepRe = DmVector::KeepRe(complex), keepReIm = DmVector::KeepReIm(complex);
  EXPECT_FALSE(keepRe.im.has_value());
  EXPECT_TRUE(keepReIm.IsComplex());
  EXPECT_EQ(DmComplexVector(0).count, 0);
  EXPECT_FALSE(DmComplexVector(0).re.has_value());
  const std::vector<float> single = {0.5f, 1.5f};
  EXPECT_EQ(*DmFloatVector(std::span<const float>(single)).re, (std::vector<double>{0.5, 1.5}));
}

TEST(DmVector, Truncate) {
  DmArcVector arc(kX, kY, kR, kStart, kEnd);
  arc.Truncate(2);
  EXPECT_EQ(arc.count, 2);
  arc.Truncate(-1);
  EXPECT_EQ(arc.count, 2);
  arc.Truncate(1);
  EXPECT_EQ(arc.count, 1);
  EXPECT_EQ(*arc.endAngle, (std::vector<double>{30.0}));
  arc.Truncate(0);
  EXPECT_EQ(arc.count, 0);
  ASSERT_TRUE(arc.re && arc.im && arc.radius && arc.startAngle && arc.endAngle);
  EXPECT_TRUE(arc.re->empty());
  EXPECT_TRUE(arc.IsArc());
}

TEST(DmVector, MagnitudeAngleToRealImaginary) {
  DmComplexVector v(std::vector<double>{2.0, kSpecialNoValue, 1.0}, std::vector<double>{90.0, 0.0, 9e36});
  v.maForm = 1;
  ASSERT_TRUE(v.ToReIm());
  EXPECT_EQ(v.maForm, 0);
  EXPECT_NEAR((*v.re)[0], 0.0, 1e-15);
  EXPECT_DOUBLE_EQ((*v.im)[0], 2.0);
  for (int k = 1; k < 3; ++k) {
    EXPECT_EQ((*v.re)[k], kSpecialNoValue);
    EXPECT_EQ((*v.im)[k], kSpecialNoValue);
  }
  // Already in real and imaginary form: nothing changes.
  EXPECT_TRUE(v.ToReIm());
  DmComplexVector noIm;
  noIm.maForm = 1;
  noIm.re.emplace(1, 1.0);
  noIm.count = 1;
  EXPECT_FALSE(noIm.ToReIm());
  EXPECT_EQ(noIm.maForm, 1);
}

TEST(DmVector, PrintedPointsAndBlankFields) {
  const DmComplexVector complex(std::vector<double>{1.5}, std::vector<double>{-2.0});
  const DmFloatVector real{std::vector<double>{0.25}};
  const DmCircleVector circle(kX, kY, kR);
  const DmArcVector arc(kX, kY, kR, kStart, kEnd);
  const DmRegionVector region(kX, kY, kR, kSide);
  EXPECT_EQ(Printed(complex, 0), "(1.5,\t-2)\t");
  EXPECT_EQ(Printed(complex, 1), std::string(29, ' '));
  EXPECT_EQ(Printed(real, 0), "0.25");
  EXPECT_EQ(Printed(real, 1), std::string(13, ' '));
  EXPECT_EQ(Printed(real, -1), std::string(13, ' '));
  EXPECT_EQ(Printed(circle, 1), "2,4;0.25");
  EXPECT_EQ(Printed(arc, 0), "1,3;0.5,10,30");
  EXPECT_EQ(Printed(region, 1), "2,4;0.25;0");
  EXPECT_EQ(Printed(region, 2), std::string(29, ' '));
  EXPECT_EQ(Printed(DmVector(complex), 0), "1.5\t-2");
  EXPECT_EQ(Printed(DmVector(real), 3), std::string(13, ' '));
  // A count the arrays do not reach prints blanks instead of reading past them.
  DmVector broken(complex);
  broken.count = 5;
  EXPECT_EQ(Printed(broken, 3), std::string(29, ' '));
}

} // namespace
} // namespace qjeng::dm
