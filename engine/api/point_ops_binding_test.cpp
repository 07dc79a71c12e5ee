// The operations of an analysis point that the frame binds: the reduction is the Kron reduction.
#include <gtest/gtest.h>

#include <random>

#include "engine/linear/solve/analysis_point.h"
#include "engine/network/element_matrix.h"
#include "engine/network/testing/test_oracle.h"

namespace qjeng {
namespace {

TEST(CplxReduce, IsTheReductionOfTheAnalysisPoint) {
  // The engine's initialisation binds it; resetting the point's operations keeps the binding.
  ResetPointOps();
  ASSERT_NE(pointOps().cplxReduce, nullptr);
  std::mt19937 rng(29);
  const Mat23 y = oracle::randomPassive(rng, 5);
  ElementMatrix &em = elementMatrix();
  em.Y = y;
  em.C = oracle::thermalNoise(y, 5, 290.0);
  EXPECT_EQ(pointOps().cplxReduce(5, 2), 2);
  EXPECT_LT(oracle::relDiff(em.Y, oracle::schur(y, 2, 5), 2), 1e-12);
  EXPECT_LT(oracle::relDiff(em.C, oracle::thermalNoise(em.Y, 2, 290.0), 2), 1e-12);
}

} // namespace
} // namespace qjeng
