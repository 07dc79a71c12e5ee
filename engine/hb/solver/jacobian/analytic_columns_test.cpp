// The analytic Jacobian columns of the one-, two- and three-state families against central finite
// differences of the residual vector through the full evaluation, element by element, on the
// synthetic benches: the exponential diode with one and with two tones, and mixed3 (a one-, a two-
// and a three-state device, two of them coupled and one with no linear path to the others), with
// every product kept, every item coupled (q = 0) or only the joined ones (q = 1e-10), dense and,
// within its band, banded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "common/msg/message_capture.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/options/control_options.h"
#include "engine/hb/solver/error_eval.h"
#include "engine/hb/solver/eval_stage.h"
#include "engine/hb/solver/jacobian/jacobian_array.h"
#include "engine/hb/solver/jacobian/jacobian_layout.h"
#include "engine/hb/solver/jacobian/state_columns.h"
#include "engine/hb/solver/jacobian/three_state_derivs.h"
#include "engine/hb/solver/residual_vector.h"
#include "engine/hb/solver/subnet/lincalc.h"
#include "engine/hb/testing/analytic_columns.h"
#include "engine/hb/testing/jacobian_fixture.h"
#include "engine/hb/testing/synthetic_devices.h"

namespace qjeng {
namespace {

using C = std::complex<double>;

struct Case {
  std::string bench;
  double q = 0.0;
  bool banded = false;
};

class AnalyticColumnsTest : public ::testing::Test {
protected:
  void TearDown() override { testing::ResetColumnBenchState(); }

  // The bench prepared with its analytic columns stamped.
  testing::ColumnBench &Prepare(const Case &c) {
    bench_.emplace(*testing::FindSyntheticBench(c.bench));
    EXPECT_EQ(bench_->Prepare(c.q, c.banded ? 2 : 0), 0) << c.bench;
    EXPECT_EQ(jacobLayout().layout, c.banded ? kBandedLayout : kDenseLayout);
    return *bench_;
  }
  std::span<const int32_t> map() { return bench_->map(); }
  double Stamped(int32_t r, int32_t c) { return bench_->Stamped(r, c).value_or(-1.0); }

  std::optional<testing::ColumnBench> bench_;
};

TEST_F(AnalyticColumnsTest, ColumnsEqualCentralDifferencesOfTheResidual) {
  const std::vector<Case> cases = {
      {"diode1t", 0.0, false},  {"diode2t", 0.0, false}, {"mixed3", 0.0, false},
      {"mixed3", 1e-10, false}, {"diode1t", 0.0, true},  {"diode2t", 0.0, true},
  };
  for (const Case &c : cases) {
    const std::string label = c.bench + " q " + std::to_string(c.q) + (c.banded ? " banded" : " dense");
    testing::ColumnBench &b = Prepare(c);
    int32_t compared = 0;
    EXPECT_EQ(b.CompareWithDifferences([&](const testing::ColumnBench::Element &x) {
      ++compared;
      EXPECT_NEAR(x.stamped, x.difference, 1e-6 * x.columnScale + 1e-300)
          << label << ": row " << x.row << ", column " << x.column << " (state " << x.unknown.state
          << ", line " << x.unknown.line << (x.unknown.imaginary ? ", imaginary" : "") << ")";
    }),
              0);
    EXPECT_GT(compared, jacobLayout().N) << label;
  }
}

// diode2t at its driven state (0.6 V + 30 mV at each tone), the products limited to order 6, the
// sampling plan's Jacobian order for mixing products of order 3: the columns are the central
// differences of the residual. Lines of order 3 mix to order 6; a limit of 3 leaves the higher
// products out and the columns then miss the differences by far more than the differencing error.
TEST_F(AnalyticColumnsTest, DrivenTwoToneColumnsNeedEveryProductOfTwoLines) {
  struct Limit {
    int32_t maxOrder;
    bool agrees;
  };
  for (const Limit &c : {Limit{6, true}, Limit{3, false}}) {
    bench_.emplace(*testing::FindSyntheticBench("diode2t"));
    ASSERT_EQ(bench_->Prepare(0.0, 0, true, c.maxOrder), 0);
    ASSERT_GT(std::abs(portState().at(1).line(1)), 0.01);
    double worst = 0.0;
    int32_t compared = 0;
    EXPECT_EQ(bench_->CompareWithDifferences([&](const testing::ColumnBench::Element &x) {
      ++compared;
      worst = std::max(worst, std::abs(x.stamped - x.difference) / x.columnScale);
    }),
              0);
    EXPECT_GT(compared, jacobLayout().N);
    if (c.agrees)
      EXPECT_LT(worst, 1e-6) << "limit " << c.maxOrder;
    else
      EXPECT_GT(worst, 1e-3) << "limit " << c.maxOrder;
  }
}

TEST_F(AnalyticColumnsTest, UncoupledDeviceReceivesNothingFromSpectralColumns) {
  // with q = 1e-10 the three-state device (ports 4..6) is coupled to neither other device, so the
  // spectral columns of devices 1 and 2 leave its spectral rows empty
  Prepare({"mixed3", 1e-10, false});
  EXPECT_EQ(CoupledCount(1), 1);
  EXPECT_EQ(CoupledCount(3), 0);
  const JacobLayout &L = jacobLayout();
  int32_t base = 0;
  GetDeviceBlock(1, 3, base);
  const int32_t row = map()[static_cast<size_t>(base)]; // device 3, port 1, line 1, real part
  for (int32_t c = 1; c <= 2 * L.lines * 3; ++c)        // the columns of devices 1 and 2
    EXPECT_EQ(Stamped(row, map()[static_cast<size_t>(c - 1)]), 0.0) << c;
}

TEST_F(AnalyticColumnsTest, DerivativeSpectraOfTheBilinearDevicesFillTheirSlots) {
  Prepare({"mixed3", 0.0, false});
  // the last device evaluated in derivative mode is the three-state one: every quantity of its
  // table has content, and the slots no family reads stay empty
  for (const StateQuantity &q : ThreeStateFamily().quantities)
    for (const int32_t slot : {q.slots.G, q.slots.C, q.slots.C2, q.slots.Gd})
      if (slot != kNoDevWave) {
        double content = 0.0;
        for (int32_t m = 0; m <= 4; ++m)
          content += std::abs(devWave().at(slot, m));
        EXPECT_GT(content, 0.0) << "slot " << slot;
      }
  for (const int32_t slot : {18, 20, 24, 26, 27, 28, 29})
    EXPECT_EQ(devWave().at(slot, 0), C{}) << "slot " << slot;
}

// Where the quantities of a three-state device land, with chosen spectra: a three-state device
// (ports 1..3) beside a plug-in model device of one registered port (port 4), one tone of three
// lines, every item coupled; the subnetwork joins each port to itself and port 4 to port 1.
class ColumnPlacementTest : public testing::JacobianFixture {
protected:
  ~ColumnPlacementTest() override {
    ResetUserFamilies();
    dcLimitTable() = DcLimitTable{};
  }
  void Lay() {
    SetUserFamily(1, 1, 200);
    Devices({9, kFirstUserFamily}, 3);
    ctrlStoreValue(kOptAnaDer, 1.0);
    ctrlStoreValue(kOptQ, 0.0);
    ASSERT_EQ(Jacob(), 0) << messages_.texts();
    int32_t status = 0;
    jac_alloc(jacobLayout().length, status);
    ASSERT_EQ(status, 0);
    jac_zero(jacobLayout().length);
    constexpr int32_t n = 4, H = 3;
    l0_.assign(n * n, 0.0);
    l_.assign(n * n * H, {});
    for (int32_t t = 1; t <= n; ++t) {
      l0_[MatAt(n, t, t)] = 1.0;
      for (int32_t Y = 1; Y <= H; ++Y)
        l_[StackAt(n, t, t, Y)] = 1.0;
    }
    l0_[MatAt(n, 4, 1)] = 0.25;
    for (int32_t Y = 1; Y <= H; ++Y)
      l_[StackAt(n, 4, 1, Y)] = 0.5;
    matrices_ = PortMatrices{l0_, l_, n};
    ResetDevSpectra();
    devWave().at(15, 1) = 0.5; // N(3,1): content at grid position 1 only
    devWave().at(19, 0) = 1.0; // N(2,2): at DC and position 1
    devWave().at(19, 1) = 0.25;
    devWave().at(34, 0) = 2.0; // N(1,1)
    devWave().at(34, 1) = 0.125;
    dcLimitTable().at(1) = {0.0, 4.0, 0};
    dcLimitTable().at(2) = {0.0, 3.0, 0};
  }
  double At(int32_t r, int32_t c) {
    double v = 0.0;
    jac_get_ij(v, r, c, jacobLayout().N);
    return v;
  }
  std::vector<double> l0_;
  std::vector<std::complex<double>> l_;
  PortMatrices matrices_;
  common::MessageCapture messages_;
};

TEST_F(ColumnPlacementTest, QuantitiesEnterWhereTheirTableSays) {
  Lay();
  ASSERT_FALSE(HasFatalFailure());
  const int32_t NSPEC = jacobLayout().NSPEC;
  ASSERT_EQ(NSPEC, 2 * 3 * 4);
  // entries, device-major: device 1 at line Y from 6 (Y - 1) + 1, the plug-in's from 18 + 2 (Y - 1) + 1
  StateLineArrays lines;
  Dev3LineDeriv(1, 0.0, lines);
  int32_t counter = 0;
  Dev3LineStamp(matrices_, map_, offsets(), 1, 1, counter, 1, 2, 3, lines);
  EXPECT_EQ(counter, 6);
  // N(3,1) reaches port 3 at line 2 (G[1] + G[3]); N(2,2) reaches port 2 at the column's line
  // only (G[0] + G[2]), never at line 2 though its spectrum has content at position 1
  EXPECT_EQ(At(map(9), map(1)), 0.5);
  EXPECT_EQ(At(map(2), map(2)), 1.0);
  EXPECT_EQ(At(map(8), map(2)), 0.0);
  // the plug-in device's row receives L(4, p1) N(1,1): 0.5 x (G[0] + G[2]) at line 1
  EXPECT_EQ(At(map(19), map(1)), 1.0);
  EXPECT_EQ(At(map(21), map(1)), 0.5 * 0.125);

  // DC rows of the spectral column: N(2,2) never; the plug-in's row gets L0(4, 1) Re G[1]
  StateDcRowValues rows;
  Dev3DcRowDeriv(1, 0.0, rows);
  counter = 0;
  Dev3DcRowStamp(matrices_, map_, offsets(), 1, counter, 1, 2, 3, rows);
  EXPECT_EQ(At(NSPEC + 2, map(2)), 0.0);
  EXPECT_EQ(At(NSPEC + 1, map(1)), 0.125);
  EXPECT_EQ(At(NSPEC + 4, map(1)), 0.25 * 0.125);

  // DC columns scale by each state's box width: state 1 (width 4) reaches the plug-in's rows,
  // the second one's DC rows carry N(2,2) (width 3)
  StateDcColValues cols;
  counter = NSPEC;
  Dev3DcColDeriv1(1, cols);
  Dev3DcColStamp1(matrices_, map_, offsets(), counter, 1, 1, 2, 3, cols);
  EXPECT_EQ(At(NSPEC + 4, NSPEC + 1), 0.25 * 4.0 * 2.0);
  EXPECT_EQ(At(map(19), NSPEC + 1), 0.5 * 2.0 * 4.0 * 0.125);
  Dev3DcColDeriv2(2, cols);
  Dev3DcColStamp2(matrices_, map_, offsets(), counter, 1, 1, 2, 3, cols);
  EXPECT_EQ(counter, NSPEC + 2);
  EXPECT_EQ(At(NSPEC + 2, NSPEC + 2), 3.0);
  EXPECT_EQ(At(map(8), NSPEC + 2), 0.0); // N(2,2) only in the DC rows of the DC column
}

} // namespace
} // namespace qjeng
