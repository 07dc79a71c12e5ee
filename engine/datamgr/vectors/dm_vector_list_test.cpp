// Vector lists: adoption, copies that keep each vector's kind, the assignment that makes every
// element complex, and the printed rows.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "engine/datamgr/vectors/dm_vector_list.h"

namespace qjeng::dm {
namespace {

DmVectors Curves(std::initializer_list<std::unique_ptr<DmVector> (*)()> makers) {
  DmVectors v;
  for (auto make : makers)
    v.push_back(make());
  return v;
}
std::unique_ptr<DmVector> Complex() {
  return std::make_unique<DmComplexVector>(std::vector<double>{1.0, 2.0}, std::vector<double>{3.0, 4.0});
}
std::unique_ptr<DmVector> Real() { return std::make_unique<DmFloatVector>(std::vector<double>{5.0}); }

TEST(DmVectorList, AdoptionKeepsTheFirstN) {
  DmVectorList list(Curves({Complex, Real, Real}), 2);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.PointCount(), 2);
  EXPECT_TRUE(list.IsComplex());
  // No vectors to keep: the array is released and the count is 0.
  list.Adopt(Curves({Real}), 0);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.PointCount(), 0);
  EXPECT_FALSE(list.IsComplex() || list.IsCircle() || list.IsRegion());
  list.Adopt(Curves({Real}), 5);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(DmVectorList(DmVectors{}, 0).Count(), 0);
}

TEST(DmVectorList, CopiesKeepEachKind) {
  DmVectorList source(Curves({Complex, Real}), 2);
  source.name.emplace("S21");
  const DmVectorList copy(source);
  EXPECT_STREQ(copy.name->Text(), "S21");
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_TRUE(copy.At(0).IsComplex());
  EXPECT_FALSE(copy.At(1).IsComplex());
  EXPECT_FALSE(copy.At(1).im.has_value());
}

TEST(DmVectorList, AssignmentFromAComplexListMakesEveryElementComplex) {
  const DmVectorList source(Curves({Complex, Real}), 2);
  DmVectorList target(Curves({Real}), 1);
  target = source;
  ASSERT_EQ(target.Count(), 2);
  for (int32_t i = 0; i < 2; ++i)
    EXPECT_TRUE(target.At(i).IsComplex()) << i;
  EXPECT_EQ(*target.At(1).im, (std::vector<double>{0.0}));

  const DmVectorList realSource(Curves({Real, Complex}), 2);
  target = realSource;
  EXPECT_FALSE(target.At(0).IsComplex());
  EXPECT_TRUE(target.At(1).IsComplex());

  target = DmVectorList();
  EXPECT_EQ(target.Count(), 0);
  EXPECT_FALSE(target.name.has_value());
}

TEST(DmVectorList, PrintRowWritesOneFieldPerVector) {
  const DmVectorList list(Curves({Complex, Real}), 2);
  std::ostringstream out;
  EXPECT_EQ(list.PrintRow(out, 1), 2);
  EXPECT_EQ(out.str(), "(2,\t4)\t" + std::string(13, ' '));
}

} // namespace
} // namespace qjeng::dm
