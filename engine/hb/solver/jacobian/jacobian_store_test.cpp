#include "engine/hb/solver/jacobian/jacobian_store.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/testing/run_blocks.h"
#include "engine/hb/solver/jacobian/jacobian_array.h"

namespace qjeng {
namespace {

class JacobianStoreTest : public ::testing::Test {
protected:
  JacobianStoreTest() { ::testing::internal::CaptureStderr(); }
  ~JacobianStoreTest() override {
    ::testing::internal::GetCapturedStderr();
    jacobianArray() = JacobianArray{};
    testing::ResetRunBlocks();
  }
  // What was written to the error stream since the last call.
  std::string Stderr() {
    std::string out = ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    return out;
  }
  void Alloc(int32_t n) {
    int32_t status = 0;
    jac_alloc(n, status);
    jac_zero(n);
  }
  double At(int32_t k) {
    double v = 0;
    jac_get(k, v);
    return v;
  }
  // A dense system of H lines and NS states: offsets (c - 1) N in every kind.
  JacColumnOffsets Dense(int32_t H, int32_t NS) {
    hbSpectrum().lines = H;
    hbDims().states = NS;
    n_ = (2 * H + 1) * NS;
    offsets_.assign(static_cast<size_t>(4 * n_), 0);
    JacColumnOffsets off{offsets_, n_};
    for (int32_t c = 1; c <= n_; ++c)
      for (int32_t k = 1; k <= 4; ++k)
        off.at(c, k) = (c - 1) * n_;
    Alloc(n_ * n_);
    return off;
  }
  std::vector<int32_t> offsets_;
  int32_t n_ = 0;
};

constexpr const char *kAccessLine = "Pointer To Jacobian Exception:SetJacob: Access Violation\n";

TEST_F(JacobianStoreTest, SetJacobChecksTheRecordedLength) {
  Alloc(5);
  int32_t status = -7;
  for (const int32_t k : {0, 6}) {
    SetJacob(k, 9.0, status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(Stderr(), kAccessLine);
  }
  for (int32_t k = 1; k <= 5; ++k)
    EXPECT_EQ(At(k), 0.0);
  SetJacob(5, 9.0, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(At(5), 9.0);
  EXPECT_EQ(Stderr(), "");
}

TEST_F(JacobianStoreTest, SetJacobRefusedAfterZeroLengthOrFailedAlloc) {
  Alloc(4);
  jac_zero(0);
  int32_t status = 0;
  SetJacob(1, 1.0, status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(Stderr(), kAccessLine);
}

TEST_F(JacobianStoreTest, JacobIndexAndCheckRowCol) {
  EXPECT_EQ(JacobIndex(1, 1, 7), 0);
  EXPECT_EQ(JacobIndex(3, 2, 7), 9);
  EXPECT_EQ(Stderr(), "");
  EXPECT_EQ(JacobIndex(0, 1, 7), -1);
  EXPECT_EQ(Stderr(), "Exception:Invalid index Calculation\n");

  struct Case {
    int32_t row, col;
    int32_t result;
    const char *line;
  };
  const int32_t L = 8;
  const Case cases[] = {{L, L, 0, ""},
                        {L + 1, L + 1, -1, "Exception:Invalid Row Calculation\n"},
                        {1, L + 1, -1, "Exception:Invalid Col Calculation\n"},
                        {0, 1, -1, "Exception:Invalid Row Calculation\n"},
                        {1, 0, -1, "Exception:Invalid Col Calculation\n"},
                        {-3, -3, -1, "Exception:Invalid Row Calculation\n"}};
  for (const Case &c : cases) {
    EXPECT_EQ(CheckRowCol(c.row, c.col, L), c.result) << c.row << " " << c.col;
    EXPECT_EQ(Stderr(), c.line);
  }
}

TEST_F(JacobianStoreTest, Maps) {
  nlDevTab().count = 3;
  nlDevTab().family = {1, 2, 1};
  hbSpectrum().lines = 2;
  int32_t status = 5;
  AllocJacobMaps(status);
  EXPECT_EQ(status, 5); // passed, never written
  SetCoupledDevice(2, 1, 3);
  SetDeviceBlock(2, 3, 17);
  int32_t v = 0;
  GetCoupledDevice(2, 1, v);
  EXPECT_EQ(v, 3);
  GetDeviceBlock(2, 3, v);
  EXPECT_EQ(v, 17);
  // entry (i, d) at (i - 1) nd + (d - 1); (k, d) at (d - 1) H + (k - 1)
  EXPECT_EQ(jacobMaps().coupling[3], 3);
  EXPECT_EQ(jacobMaps().blocks[5], 17);
}

TEST_F(JacobianStoreTest, DimensionQueries) {
  nlDevTab().count = 2;
  nlDevTab().family = {2, 0};
  int32_t nd = 0, nv = -5;
  GetNumDev(nd);
  EXPECT_EQ(nd, 2);
  GetDevNV(1, nv);
  EXPECT_EQ(nv, 2);
  nv = -5;
  GetDevNV(2, nv); // no family: unchanged
  EXPECT_EQ(nv, -5);
  GetDevNV(9, nv);
  EXPECT_EQ(nv, -5);
  hbSpectrum().lines = 7;
  hbDims().states = 3;
  int32_t H = 0, NS = 0;
  GetNHarmPorts(H, NS);
  EXPECT_EQ(H, 7);
  EXPECT_EQ(NS, 3);
}

TEST_F(JacobianStoreTest, StampRealImagWritesTheFourParts) {
  const JacColumnOffsets off = Dense(1, 2); // order 6
  const std::complex<double> x(1, 2), y(3, 4);
  EXPECT_EQ(StampRealImag(off, kSpectralBySpectral, 1, 2, 3, 4, x, &y), 0);
  EXPECT_EQ(At(2 * 6 + 1), 1.0); // (1, 3) Re x
  EXPECT_EQ(At(3 * 6 + 1), 3.0); // (1, 4) Re y
  EXPECT_EQ(At(2 * 6 + 2), 2.0); // (2, 3) Im x
  EXPECT_EQ(At(3 * 6 + 2), 4.0); // (2, 4) Im y
  // without y only the two x parts; a row past the order ends the helper at its first write
  EXPECT_EQ(StampRealImag(off, kSpectralBySpectral, 5, 6, 1, 2, x, nullptr), 0);
  EXPECT_EQ(At(6), 2.0);
  EXPECT_EQ(At(6 + 6), 0.0);
  EXPECT_EQ(StampRealImag(off, kSpectralBySpectral, 7, 1, 1, 2, x, &y), -1);
  EXPECT_EQ(Stderr(), "Exception:Invalid Row Calculation\n");
}

TEST_F(JacobianStoreTest, StampPairSkipsTheImaginaryColumnWithoutASecondArray) {
  const JacColumnOffsets off = Dense(1, 2);
  const double re[] = {0.0, 5.0}, im[] = {0.0, 6.0};
  EXPECT_EQ(StampPair(off, kDcBySpectral, 5, 1, 2, re, im, 2), 0);
  EXPECT_EQ(At(5), 5.0);
  EXPECT_EQ(At(6 + 5), 6.0);
  EXPECT_EQ(StampPair(off, kDcBySpectral, 6, 1, 2, re, {}, 2), 0);
  EXPECT_EQ(At(6), 5.0);
  EXPECT_EQ(At(6 + 6), 0.0);
}

// The DC rows of a two-port plug-in device on ports 1 and 2 of three: each column j scaled by the
// width of its state's DC range; other devices' ports take the subnetwork's admittance alone.
TEST_F(JacobianStoreTest, StampDcBlockScalesEachColumnByItsRange) {
  const JacColumnOffsets off = Dense(1, 3); // NSPEC would be 6 with 3 one-port states
  const int32_t nspec = 2 * 1 * 3, N = n_;
  dcLimitTable().at(1) = {-10.0, 10.0, 0};
  dcLimitTable().at(2) = {0.0, 5.0, 1};
  dcLimitTable().at(3) = {-1.0, 1.0, 1};
  const std::vector<double> G0 = {1, 2, 3, 4, 5, 6, 7, 8, 9}; // column-major 3 x 3
  const std::vector<double> g = {0.5, 0.25, -0.5, 1.0};       // row-major 2 x 2
  const int32_t ports[] = {1, 2};
  ASSERT_EQ(StampDcBlock(off, ports, g, G0, 3, nspec), 0);
  auto dc = [&](int32_t i, int32_t j) { return At((nspec + j - 1) * N + nspec + i); };
  EXPECT_DOUBLE_EQ(dc(1, 1), (1 + 0.5) * 20.0);
  EXPECT_DOUBLE_EQ(dc(1, 2), (4 + 0.25) * 5.0);
  EXPECT_DOUBLE_EQ(dc(2, 1), (2 - 0.5) * 20.0);
  EXPECT_DOUBLE_EQ(dc(2, 2), (5 + 1.0) * 5.0);
  EXPECT_DOUBLE_EQ(dc(1, 3), 7 * 2.0);
  EXPECT_DOUBLE_EQ(dc(2, 3), 8 * 2.0);
  EXPECT_EQ(dc(3, 1), 0.0);
}

// A one-port plug-in device on a subnetwork of three ports, the two after it a circuit port and a
// bias port: they are no unknowns, so only the device's own DC entry is written, and the stamp
// succeeds instead of refusing a column beyond the system.
TEST_F(JacobianStoreTest, StampDcBlockLeavesTheExternalPortsOut) {
  const JacColumnOffsets off = Dense(1, 1);
  const int32_t nspec = 2;
  dcLimitTable().at(1) = {-10.0, 10.0, 0};
  const std::vector<double> G0 = {1e-3, -1e-6, -1e-3, -1e-6, 1e-6, 0, -1e-3, 0, 1e-3}; // 3 x 3
  const std::vector<double> g = {0.25};
  const int32_t ports[] = {1};
  ASSERT_EQ(StampDcBlock(off, ports, g, G0, 3, nspec), 0) << Stderr();
  EXPECT_DOUBLE_EQ(At(nspec * n_ + nspec + 1), (1e-3 + 0.25) * 20.0);
  EXPECT_EQ(Stderr(), "");
}

TEST_F(JacobianStoreTest, StampLineBlocksGoesRowByRowThroughPairs) {
  const JacColumnOffsets off = Dense(1, 2);
  const int32_t rows[] = {5, 6}, re[] = {1, 3}, im[] = {2, 4};
  const std::complex<double> block[] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
  ASSERT_EQ(StampLineBlocks(off, rows, re, im, block), 0);
  EXPECT_EQ(At(0 * 6 + 5), 1.0);
  EXPECT_EQ(At(1 * 6 + 5), 2.0);
  EXPECT_EQ(At(2 * 6 + 5), 3.0);
  EXPECT_EQ(At(3 * 6 + 6), 8.0);
}

} // namespace
} // namespace qjeng
