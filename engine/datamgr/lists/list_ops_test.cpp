// Vector-list operations: each applies its vector operation to every vector, names the list, and
// pairs the vectors of two lists by the four count cases.
#include "engine/datamgr/lists/list_ops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "common/msg/message_capture.h"
#include "engine/datamgr/vectors/special_value.h"
#include "engine/datamgr/vectors/vec_arith.h"
#include "engine/datamgr/vectors/vec_functions.h"
#include "engine/datamgr/vectors/vec_reduce.h"
#include "engine/datamgr/vectors/vec_test_support.h"

namespace qjeng::dm {
namespace {

using testing::ComplexVec;
using testing::Details;
using testing::Im;
using testing::Re;
using testing::RealVec;
using testing::RegionVec;
using testing::Text;

// Builds an owning list for the tests: the vectors come in by value and each is moved into its own
// heap object. A null name or unit leaves that field as the DmVectorList constructor set it, so a
// case can tell a missing text from an empty one.
DmVectorList List(std::vector<DmVector> vectors, const char *name = nullptr, const char *unit = nullptr) {
  DmVectors owned;
  for (DmVector &v : vectors)
    owned.push_back(std::make_unique<DmVector>(std::move(v)));
  // Read before owned is handed over: inside the constructor call the order of the arguments is
  // not fixed, and size() there could see a vector already emptied by the move.
  const auto n = static_cast<int32_t>(owned.size());
  DmVectorList list(std::move(owned), n);
  if (name)
    list.name = DmString(name);
  if (unit)
    list.unit = DmString(unit);
  return list;
}

using ListFn = DmVectorList (*)(const DmVectorList &);
using VecFn = DmVector (*)(const DmVector &);

TEST(ListOps, UnaryOperationsMapEveryVectorAndNameTheList) {
  const struct {
    ListFn list;
    VecFn vec;
    const char *name = nullptr, *unit = nullptr; // null: the input list's
  } cases[] = {
      {listRe, vecRe},
      {listIm, vecIm},
      {listConjg, vecConjg},
      {listMag, vecMag},
      {listAng, vecAng, "Angle", "DEG"},
      {listCang, vecCang, "Angle", "DEG"},
      {listDb, vecDb, "MAG", "dB"},
      {listDb20, vecDb20, "MAG", "dB"},
      {listDbm, vecDbm, "MAG", "dBm"},
      {listDbw, vecDbw, "MAG", "dBw"},
      {listDb10, vecDb10, "MAG", "dB10"},
      {listLog, vecLog},
      {listLog10, vecLog10},
      {listExp, vecExp},
      {listSqrt, vecSqrt},
      {listSin, vecSin},
      {listCos, vecCos},
      {listTan, vecTan},
      {listAsin, vecAsin},
      {listAcos, vecAcos},
      {listAtan, vecAtan},
      {listSinh, vecSinh},
      {listCosh, vecCosh},
      {listTanh, vecTanh},
      {listAsinh, vecAsinh},
      {listAcosh, vecAcosh},
      {listAtanh, vecAtanh},
      {listInt, vecInt},
      {listNint, vecNint},
      {listNeg, vecNeg},
      {listSgn, vecSgn},
  };
  // The points cover the awkward inputs: -2 lies outside the real domain of the logarithm, square
  // root and arcsine, 0 is the edge of the logarithm, and 4e36 is the value for a missing point.
  // The vectors differ in length and name, so a result taken from the wrong index shows up.
  const DmVectorList in = List({RealVec({0.5, -2, 0}, "S21", "U"), RealVec({4e36, 3}, "S11")}, "S21", "U");
  for (const auto &c : cases) {
    const DmVectorList out = c.list(in);
    // Asserted rather than expected, because the loop below indexes both vectors.
    ASSERT_EQ(out.Count(), 2);
    EXPECT_EQ(Text(out.name), c.name ? c.name : "S21");
    EXPECT_EQ(Text(out.unit), c.unit ? c.unit : "U");
    for (int32_t i = 0; i < 2; ++i) {
      // The expected vector comes from the vector operation itself, so this checks the mapping and
      // not the arithmetic. The exact comparison also fails on a NaN, which is unequal even to
      // itself; out-of-domain points therefore have to give ordinary numbers.
      const DmVector want = c.vec(in.At(i));
      EXPECT_EQ(Re(out.At(i)), Re(want));
      EXPECT_EQ(Im(out.At(i)), Im(want));
      EXPECT_EQ(Text(out.At(i).name), Text(want.name));
    }
    // An empty list stays empty under the list's name (or the operation's own).
    const DmVectorList none = c.list(List({}, "L", "W"));
    EXPECT_EQ(none.Count(), 0);
    EXPECT_EQ(Text(none.name), c.name ? c.name : "L");
    EXPECT_EQ(Text(none.unit), c.unit ? c.unit : "W");
  }
  // The operand list is never changed.
  EXPECT_EQ(Re(in.At(0)), (std::vector<double>{0.5, -2, 0}));
}

TEST(ListOps, Db10NamesListAndVectors) {
  const DmVectorList out = listDb10(List({ComplexVec({3}, {4}, "S21", "U")}, "S21"));
  EXPECT_EQ(Text(out.name), "MAG");
  EXPECT_EQ(Text(out.unit), "dB10");
  EXPECT_EQ(Text(out.At(0).name), "MAG");
  // The unit dB10 goes on the list alone; the vector loses its U and carries an empty text.
  EXPECT_EQ(Text(out.At(0).unit), "");
  // |3+4i| = 5, and 10*log10(5) is about 6.99.
  EXPECT_NEAR(Re(out.At(0))[0], 10 * std::log10(5.0), 1e-12);
}

TEST(ListOps, ReductionsGiveOnePointPerVector) {
  DmVector v = RealVec({0.1, 0.2}, "X", "V");
  v.dbRule = kDbPower;
  // One vector with the power rule, one with a missing point in the middle, and one with no points
  // at all.
  const DmVectorList in = List({v, RealVec({3, 4e36, 4}, "Y", "A"), RealVec({})}, "L");
  const DmVectorList avg = listAvg(in);
  ASSERT_EQ(avg.Count(), 3);
  EXPECT_DOUBLE_EQ(Re(avg.At(0))[0], 0.15); // double precision, as MIN and MAX
  EXPECT_EQ(Re(avg.At(1))[0], 3.5);         // the regular points only
  EXPECT_EQ(Re(avg.At(2))[0], kSpecialNoValue);
  // The missing point counts neither in the sum nor in the divisor: sqrt((9 + 16) / 2) =
  // sqrt(12.5).
  EXPECT_DOUBLE_EQ(Re(listRms(in).At(1))[0], std::sqrt(12.5));
  EXPECT_EQ(Re(listRms(in).At(2))[0], kSpecialNoValue);
  // A value beyond single precision is a double like any other.
  EXPECT_EQ(Re(listAvg(List({RealVec({-6.55e86})})).At(0))[0], -6.55e86);

  const DmVectorList min = listMin(in), max = listMax(in);
  EXPECT_EQ(Re(min.At(0))[0], 0.1); // kept as a double
  // Were 4e36 compared like a regular value, it would win over 4.
  EXPECT_EQ(Re(max.At(1))[0], 4.0);
  EXPECT_EQ(Text(min.name), "L");
  // Stops before the third vector, which has no points; only its unit is checked, further down.
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(min.At(i).count, 1);
    EXPECT_EQ(Text(min.At(i).name), "<none>");
    EXPECT_EQ(min.At(i).dbRule, i == 0 ? kDbPower : kDbAmplitude); // the rule of what is reduced
    EXPECT_FALSE(min.At(i).im.has_value());
  }
  EXPECT_EQ(Text(min.At(0).unit), "V");
  EXPECT_EQ(Text(min.At(1).unit), "A");
  EXPECT_EQ(Text(min.At(2).unit), "<none>");
}

TEST(ListOps, BinaryOperationsPairVectorsByCount) {
  const DmVectorList three = List({RealVec({1, 2}), RealVec({3, 4}), RealVec({5, 6})}, "A", "V");
  const DmVectorList one = List({RealVec({10, 20})}, "B", "W");
  const DmVectorList two = List({RealVec({1, 2}), RealVec({3, 4})}, "C");

  const DmVectorList sum = listAdd(three, one);
  ASSERT_EQ(sum.Count(), 3);
  // The single vector serves every index: {5, 6} + {10, 20} = {15, 26}.
  EXPECT_EQ(Re(sum.At(2)), (std::vector<double>{15, 26}));
  EXPECT_EQ(Text(sum.name), "A");
  // One vector first: the result is assigned from the other list, the operand order kept.
  const DmVectorList diff = listSub(one, three);
  ASSERT_EQ(diff.Count(), 3);
  // 10 - 1 = 9 and 20 - 2 = 18; swapped operands would give -9 and -18.
  EXPECT_EQ(Re(diff.At(0)), (std::vector<double>{9, 18}));
  EXPECT_EQ(Text(diff.name), "A");
  EXPECT_EQ(Text(diff.unit), "V");

  common::MessageCapture capture;
  // Two against three is neither an equal count nor a one-vector list, so nothing is paired.
  const DmVectorList bad = listAdd(two, three);
  EXPECT_EQ(bad.Count(), 0);
  EXPECT_EQ(Text(bad.name), "<none>");
  EXPECT_EQ(Details(capture), std::vector<std::string>{"Vector lists have different size \n"});
}

TEST(ListOps, NamesOfBinaryResults) {
  // Multiplication and division join the texts, and a missing first one gives B or 1/B. A over a
  // leaves no name, as the two differ only in case, while the different units still give V/I. A
  // power has empty texts, and a sum keeps those of its first list.
  const struct {
    DmVectorList (*op)(const DmVectorList &, const DmVectorList &);
    const char *n1, *u1, *n2, *u2, *name, *unit;
  } cases[] = {
      {listMul, "A", "V", "B", "I", "A*B", "V*I"},     {listMul, nullptr, nullptr, "B", "I", "B", "I"},
      {listDiv, "A", "V", "a", "I", "<none>", "V/I"},  {listDiv, nullptr, nullptr, "B", "I", "1/B", "1/I"},
      {listDiv, "A", "V", nullptr, nullptr, "A", "V"}, {listPow, "A", "V", "B", "I", "", ""},
      {listAdd, "A", "V", "B", "I", "A", "V"},
  };
  for (const auto &c : cases) {
    const DmVectorList out = c.op(List({RealVec({1})}, c.n1, c.u1), List({RealVec({2})}, c.n2, c.u2));
    EXPECT_EQ(Text(out.name), c.name);
    EXPECT_EQ(Text(out.unit), c.unit);
  }
}

TEST(ListOps, ComplexOperandMakesComplexElements) {
  const DmVectorList z = List({ComplexVec({1, 2}, {1, 1})}), r = List({RealVec({2, 2})});
  const DmVectorList p = listMul(z, r);
  EXPECT_TRUE(p.IsComplex());
  // (1+i)*2 = 2+2i and (2+i)*2 = 4+2i.
  EXPECT_EQ(Re(p.At(0)), (std::vector<double>{2, 4}));
  EXPECT_EQ(Im(p.At(0)), (std::vector<double>{2, 2}));
  // The real list is the numerator here, and the result is still complex: 2/(1+i) = 2(1-i)/2 =
  // 1-i.
  const DmVectorList q = listDiv(r, z);
  EXPECT_TRUE(q.IsComplex());
  EXPECT_DOUBLE_EQ(Re(q.At(0))[0], 1.0);
  EXPECT_DOUBLE_EQ(Im(q.At(0))[0], -1.0);
}

// The rounding functions and the reductions take real data only: a complex list is refused as a
// whole, once, with no vectors left.
TEST(ListOps, RealOnlyOperationsRefuseAComplexListOnce) {
  const struct {
    DmVectorList (*op)(const DmVectorList &);
    const char *stem;
  } cases[] = {{listSgn, "Sgn"}, {listInt, "Int"}, {listNint, "Nint"}, {listMin, "Min"},
               {listMax, "Max"}, {listAvg, "Avg"}, {listRms, "Rms"}};
  for (const auto &c : cases) {
    // A fresh capture for each operation, so the comparison below proves one report although two
    // of the vectors are complex.
    common::MessageCapture capture;
    // The real vector comes first, so an operation that refused vector by vector would leave it in
    // the result.
    const DmVectorList out = c.op(List({RealVec({1}), ComplexVec({1}, {1}), ComplexVec({2}, {2})}, "Z"));
    EXPECT_EQ(out.Count(), 0) << c.stem;
    EXPECT_EQ(Text(out.name), "<none>");
    EXPECT_EQ(Details(capture),
              std::vector<std::string>{std::string(c.stem) + " on complex undefined    \n"});
  }
  common::MessageCapture capture;
  // Region data has its own wording, distinct from the complex one.
  EXPECT_EQ(listMax(List({RegionVec()})).Count(), 0);
  EXPECT_EQ(Details(capture), std::vector<std::string>{"Max on Regional Data undefined    \n"});
}

TEST(ListOps, InPlaceConversionsAndSmoothing) {
  DmVectorList list = List({RealVec({1}), ComplexVec({0}, {2})}, "L");
  // True because of the first vector, which is real only; 0+2i becomes magnitude 2 at 90 degrees.
  EXPECT_TRUE(listMa(list));
  EXPECT_EQ(Re(list.At(1)), (std::vector<double>{2}));
  EXPECT_EQ(Im(list.At(1)), (std::vector<double>{90}));
  // Works on the magnitude and angle that listMa left in the list, so the order of the two calls
  // matters.
  EXPECT_TRUE(listRi(list));
  EXPECT_NEAR(Im(list.At(1))[0], 2.0, 1e-15);
  DmVectorList complexOnly = List({ComplexVec({3}, {4})});
  EXPECT_FALSE(listMa(complexOnly));

  DmVectorList smooth = List({RealVec({1, 2, 6}), RealVec({0, 3, 0})}, "L");
  listMsmooth(smooth, 1.0);
  // With fraction 1.0 the middle point averages all three: (1 + 2 + 6) / 3 = 3, and (0 + 3 + 0) /
  // 3 = 1 in the second vector.
  EXPECT_DOUBLE_EQ(Re(smooth.At(0))[1], 3.0);
  EXPECT_DOUBLE_EQ(Re(smooth.At(1))[1], 1.0);
  EXPECT_EQ(Text(smooth.At(0).name), "MSMOOTH");
  EXPECT_EQ(Text(smooth.name), "L");
}

TEST(ListOps, IntersectionPerVector) {
  const DmVectorList y1 = List({RealVec({0, 1}), RealVec({0, 2})}, "Y");
  const DmVectorList y2 = List({RealVec({1, 0}), RealVec({2, 0})});
  // A single X vector is not shared among the curves as a single operand is in the arithmetic; the
  // second pair would otherwise cross at y = 1.
  const DmVectorList x = List({RealVec({0, 1})});
  common::MessageCapture capture;
  const DmVectorList out = listIntersect(y1, y2, x, true);
  ASSERT_EQ(out.Count(), 2);
  EXPECT_EQ(Text(out.name), "Y");
  // One line rises from 0 to 1 while the other falls from 1 to 0, so they meet halfway, at y =
  // 0.5.
  EXPECT_DOUBLE_EQ(Re(out.At(0))[0], 0.5);
  EXPECT_EQ(Re(out.At(1))[0], kSpecialNoValue); // no X vector for the second curve
  EXPECT_EQ(Details(capture), std::vector<std::string>{"Intersection needs a curve of each list \n"});
}

} // namespace
} // namespace qjeng::dm
