// The linearised small-signal analysis against closed forms, finite differences of the large-signal
// circuit, the Kron reduction and LAPACK's determinant.
#include "engine/hb/solver/subnet/linearised.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/linalg/numeric_test_lapack.h"
#include "common/numeric/constants.h"
#include "common/numeric/numeric_hooks.h"
#include "engine/core/nonlinear/dev_eval_blocks.h"
#include "engine/core/options/control_options.h"
#include "engine/devices/bipolar/bip_model.h"
#include "engine/hb/solver/jacobian/jacobian_array.h"
#include "engine/hb/solver/subnet/lincalc.h"
#include "engine/hb/solver/subnet/noise_column.h"
#include "engine/hb/testing/linearised_bench.h"
#include "engine/network/cplx_reduce.h"
#include "engine/network/element_matrix.h"
#include "engine/network/log_magnitude.h"

namespace qjeng {
namespace {

using testing::BenchServices;
using testing::FindSyntheticBench;
using testing::LinearisedRun;
using testing::PrepareLinearised;
using testing::SyntheticBench;

constexpr double kIs = 1e-14, kVt = 0.025, kC = 1e-12, kV0 = 0.6, kR = 50.0, kF1 = 1e8;
const double kW1 = common::kTwoPiFifteenDigits * kF1;

bool Close(HbCplx a, HbCplx b, double rel) { return std::abs(a - b) <= rel * std::max(std::abs(b), 1e-300); }

HbCplx DeviceY(int32_t i, int32_t j, int32_t d) {
  HbCplx y;
  lin_yk_get(y, i, j, d);
  return y;
}
HbCplx DeviceN(int32_t i, int32_t j, int32_t d) {
  HbCplx y;
  lin_ykn_get(y, i, j, d);
  return y;
}

class Linearised : public ::testing::Test {
protected:
  void SetUp() override {
    ctrlStoreValue(kOptLogScale, 1.0);
    ctrlStoreValue(kOptVerbose, 0.0);
  }
  void TearDown() override { common::SetStopPoll(nullptr); }

  // Prepares the bench (by name or as given) and runs the analysis; its status.
  int32_t Run(const SyntheticBench &b) {
    current = b;
    EXPECT_EQ(PrepareLinearised(current, services, run), 0);
    if (prepare)
      prepare();
    int32_t status = -9;
    LinearizedAna(run.arrays(), status);
    return status;
  }
  int32_t Run(std::string_view name) { return Run(*FindSyntheticBench(name)); }
  // One device of the family at shot-noise level, unit area, on the diode bench's network.
  void OneNoisyDevice(int32_t family) {
    testing::HbBench b = FindSyntheticBench("diode_bias")->bench;
    b.families = {family};
    testing::ApplyBench(b);
    int32_t status = 0;
    lin_yk_alloc(kLinOrder, 1, status);
    ASSERT_EQ(status, 0);
    devParamRecs().rec[0] = DevParamRec{};
    SetWord(devParamRecs().rec[0], 35, 1.0);
    SetNoiseKindOf(1, NoiseKind::kShot);
  }

  BenchServices services;
  LinearisedRun run;
  std::function<void()> prepare;
  SyntheticBench current;
};

// The diode held at V0 by its DC source: Yd = (Is/Vt) e^(V0/Vt) + j w C, and the circuit port
// sees the 50-ohm resistor in series with it.
TEST_F(Linearised, DiodeBiasGivesTheDiodeAdmittanceAndThePortOfItsSeriesCircuit) {
  ASSERT_EQ(Run("diode_bias"), 0);
  const HbCplx Yd(kIs / kVt * std::exp(kV0 / kVt), kW1 * kC);
  EXPECT_TRUE(Close(DeviceY(1, 1, 1), Yd, 1e-12)) << DeviceY(1, 1, 1) << " vs " << Yd;
  EXPECT_TRUE(Close(run.Y(1, 1), 1.0 / (kR + 1.0 / Yd), 1e-12)) << run.Y(1, 1);
  EXPECT_EQ(services.stepReports, std::vector<int32_t>{-1});
}

// A two-port whose port-1 network voltage depends on both states (P12 != 0): the port admittance
// equals the change of the source current of the DC circuit, solved afresh, under a small change
// of its source (Y = P^-T Q in place of Q P^-1 misses it by some 1e-3 relative).
TEST_F(Linearised, TwoPortWithCoupledNetworkSideMatchesFiniteDifferences) {
  using M = testing::LinTwoPortModel;
  ASSERT_EQ(Run("lin2port"), 0);
  EXPECT_GT(std::abs(devWork().averaged[1]), 1e-3) << "P12 is the point of this bench";
  const double h = 1e-5;
  const double expected = (M::SourceCurrent(M::kE + h) - M::SourceCurrent(M::kE - h)) / (2.0 * h);
  EXPECT_NEAR(run.Y(1, 1).real(), expected, 1e-8 * std::abs(expected));
  EXPECT_NEAR(run.Y(1, 1).imag(), 0.0, 1e-12);
}

// Without devices the result is the linear subnetwork alone reduced to the circuit port: 50 ohms
// to a device port that 10 mS holds to ground, 1 pF at the circuit port.
TEST_F(Linearised, CircuitWithoutDevicesIsTheReducedSubnetwork) {
  SyntheticBench b = *FindSyntheticBench("diode_bias");
  b.bench.families.clear();
  b.bench.network = testing::FakePortNetwork(
      2,
      {{testing::Branch::kR, 1, 2, kR}, {testing::Branch::kG, 1, 0, 0.01}, {testing::Branch::kC, 2, 0, kC}});
  ASSERT_EQ(Run(b), 0);
  const HbCplx expected = 1.0 / (kR + 1.0 / 0.01) + HbCplx(0.0, kW1 * kC);
  EXPECT_TRUE(Close(run.Y(1, 1), expected, 1e-12)) << run.Y(1, 1);
}

// A current-source circuit port is solved as a kept port without termination (the result is the
// series circuit, not the swept hybrid form) and gets its kind and termination back, also when
// the linear solve fails; the forced switches and the line count come back on every exit.
TEST_F(Linearised, CircuitPortsAndSwitchesAreRestoredOnEveryExit) {
  SyntheticBench b = *FindSyntheticBench("diode_bias");
  b.bench.sourceKind = {kCurrentSourcePort};
  const HbCplx term(25.0, 3.0);
  for (const bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "failing solve" : "normal end");
    prepare = [&] {
      hbPorts()[0].value = term;
      hbCtl().AnaDer = 0;
      hbSampl().familyAnaDer.assign(3, 0);
      analysisFlags().RbbAverage = 0;
      analysisFlags().DeviceDerivMode = 0;
      hbSpectrum().lines = 7;
      hbState().classFrozen = 1;
      if (fail)
        current.bench.network.FailAt(1);
    };
    const int32_t status = Run(b);
    EXPECT_EQ(status, fail ? -1 : 0);
    if (!fail) {
      const HbCplx Yd(kIs / kVt * std::exp(kV0 / kVt), kW1 * kC);
      EXPECT_TRUE(Close(run.Y(1, 1), 1.0 / (kR + 1.0 / Yd), 1e-12)) << run.Y(1, 1);
    }
    EXPECT_EQ(hbPorts()[0].flag, kCurrentSourcePort);
    EXPECT_EQ(hbPorts()[0].value, term);
    EXPECT_EQ(hbCtl().AnaDer, 0);
    EXPECT_EQ(hbSampl().familyAnaDer, std::vector<int32_t>(3, 0));
    EXPECT_EQ(analysisFlags().RbbAverage, 0);
    EXPECT_EQ(analysisFlags().DeviceDerivMode, 0);
    EXPECT_EQ(analysisFlags().devNoisePass, 0);
    EXPECT_EQ(hbSpectrum().lines, 7);
    EXPECT_EQ(hbState().classFrozen, 0) << "classes made under the altered kinds do not stand";
  }
}

// With the bipolar-fold switch on, the parameters are folded through the services once the
// devices are linearised and restored once, whether the linear solve succeeds or fails.
TEST_F(Linearised, BipolarFoldIsAppliedAndRestoredThroughTheServices) {
  SyntheticBench b = *FindSyntheticBench("diode_bias");
  for (const bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "failing solve" : "normal end");
    services.folds.clear();
    prepare = [&] {
      analysisFlags().RbbAverage = 1;
      if (fail)
        current.bench.network.FailAt(1);
    };
    EXPECT_EQ(Run(b), fail ? -1 : 0);
    EXPECT_EQ(services.folds, (std::vector<int32_t>{kFoldBip, kRestoreBip}));
    EXPECT_EQ(analysisFlags().RbbAverage, 1);
  }
}

// The reduced port matrices reach the host as one report with code -1 below print level 2; from
// level 2 on as the two reports 41 and 42, at the first sweep step only.
TEST_F(Linearised, PrintLevelSelectsThePortMatrixReports) {
  struct Case {
    int32_t printLevel, sweepStep;
    std::vector<int32_t> codes;
  };
  for (const Case &c : {Case{0, 0, {-1}}, Case{1, 3, {-1}}, Case{2, 0, {41, 42}}, Case{9, 0, {41, 42}},
                        Case{2, 1, {}}, Case{9, 4, {}}}) {
    SCOPED_TRACE(::testing::Message() << "print level " << c.printLevel << ", sweep step " << c.sweepStep);
    services.stepReports.clear();
    prepare = [&] {
      hbState().printLevel = c.printLevel;
      hbState().sweepStep = c.sweepStep;
    };
    ASSERT_EQ(Run("diode_bias"), 0);
    EXPECT_EQ(services.stepReports, c.codes);
    const HbCplx Yd(kIs / kVt * std::exp(kV0 / kVt), kW1 * kC);
    EXPECT_TRUE(Close(run.Y(1, 1), 1.0 / (kR + 1.0 / Yd), 1e-12)) << run.Y(1, 1);
  }
}

// A host stop seen after the device loop: 1501, nothing handed to the host.
TEST_F(Linearised, StopAfterTheDeviceLoopHandsNothingOver) {
  prepare = [] { common::SetStopPoll([]() -> int32_t { return 1; }); };
  EXPECT_EQ(Run("diode_bias"), 1501);
  EXPECT_TRUE(services.stepReports.empty());
}

// The Nyquist variant: the determinant of the device-port block (devices added to the subnetwork)
// equals LAPACK's; with "logscale" off it is stored raw, with a reference of 0 too, and otherwise
// compressed about the first point's reference.
TEST_F(Linearised, NyquistDeterminantAgainstLapack) {
  const SyntheticBench b = *FindSyntheticBench("mixed3");
  const int32_t N = b.bench.devicePorts, n = b.bench.ports();
  struct Case {
    const char *name;
    double logscale, reference;
    bool compressed;
  };
  for (const Case &c : {Case{"logscale off", 0.0, 5.0, false}, Case{"reference 0", 1.0, 0.0, false},
                        Case{"reference 5", 1.0, 5.0, true}}) {
    SCOPED_TRACE(c.name);
    services.stepReports.clear();
    services.referenceMagnitude = c.reference;
    linearisedResult() = LinearisedResult{};
    prepare = [&] {
      SetFlag(analysisFlags().NyqPlot, true);
      ctrlStoreValue(kOptLogScale, c.logscale);
    };
    ASSERT_EQ(Run(b), 0);
    // The subnetwork once more, and the device blocks on its diagonal.
    std::vector<double> y0(run.y0.size());
    std::vector<HbCplx> yk(run.yk.size()), ykn(run.ykn.size());
    int32_t status = 0;
    hbSpectrum().lines = b.bench.lines;
    LINCALC(y0, yk, ykn, status);
    ASSERT_EQ(status, 0);
    std::vector<HbCplx> block(static_cast<size_t>(N * N));
    for (int32_t j = 1; j <= N; ++j)
      for (int32_t i = 1; i <= N; ++i)
        block[MatAt(N, i, j)] = yk[MatAt(n, i, j)];
    for (int32_t d = 1, off = 0; d <= nlDevTab().count; off += DevLinPorts(d), ++d)
      for (int32_t j = 1; j <= DevLinPorts(d); ++j)
        for (int32_t i = 1; i <= DevLinPorts(d); ++i)
          block[MatAt(N, off + i, off + j)] += DeviceY(i, j, d);
    HbCplx expected = common::testing::lapackDet(block, N, N);
    if (c.compressed)
      LogMagC(c.reference, expected);
    EXPECT_TRUE(Close(linearisedResult().determinant, expected, 1e-10))
        << linearisedResult().determinant << " vs " << expected;
    EXPECT_EQ(services.referenceRuns, c.logscale != 0.0 ? 1 : 0);
    services.referenceRuns = 0;
    EXPECT_EQ(services.stepReports, std::vector<int32_t>{-1});
  }
}

// Device noise of a diode (family 13): level 1 the flicker term alone, Phi / 4k; level 2 the shot
// and series terms with |Yc|^2, never negative, also where Im Yc exceeds Re Yc; |Y11| below 1e-18
// is taken as 1e-18.
TEST_F(Linearised, DiodeNoiseLevels) {
  testing::ApplyBench(FindSyntheticBench("diode_bias")->bench);
  int32_t status = 0;
  lin_yk_alloc(kLinOrder, 1, status);
  ASSERT_EQ(status, 0);
  const double nq1 = 4e-21, nq2 = 1.2, nq3 = 3e-3, nq4 = 2e-3, nq5 = 12.0;
  const std::vector<double> column{nq1, nq2, nq3, nq4, nq5};
  const double phi = nq1 * nq3 / std::pow(kF1, nq2);
  struct Case {
    const char *name;
    NoiseKind kind;
    HbCplx Y;
  };
  for (const Case &c : {Case{"level 1", NoiseKind::kFlicker, {1e-2, 0.0}},
                        Case{"level 2, capacitive", NoiseKind::kShot, {1e-3, 5e-3}},
                        Case{"level 2, no admittance", NoiseKind::kShot, {0.0, 0.0}}}) {
    SCOPED_TRACE(c.name);
    SetNoiseKindOf(1, c.kind);
    LinMatrix N{}, Y{};
    At4(Y, 1, 1) = c.Y;
    DevLinNoise(1, column, N, Y);
    double expected = phi;
    if (c.kind == NoiseKind::kShot) {
      const HbCplx Yc = std::abs(c.Y) < 1e-18 ? HbCplx(1e-18) : c.Y;
      expected = std::norm(Yc) * (std::norm(1.0 / Yc - nq5) * (kTwoQ * nq4 + phi) + nq1 * nq5);
    }
    const HbCplx stored = DeviceN(1, 1, 1);
    EXPECT_TRUE(std::isfinite(stored.real()));
    EXPECT_GE(stored.real(), 0.0);
    EXPECT_NEAR(stored.real(), expected / kFourK, 1e-12 * expected / kFourK);
    EXPECT_EQ(stored.imag(), 0.0);
  }
  SetNoiseKindOf(1, NoiseKind::kNone);
}

// The FET branch of family 22: its series R-C branch enters as the parallel Gx + j w Cx, which is
// the admittance of the series branch; with no transconductance and no other branch it is the
// intrinsic model's drain admittance.
TEST_F(Linearised, Family22ExtraBranchIsTheSeriesRcAdmittance) {
  OneNoisyDevice(22);
  const double C = 0.4e-12, R = 30.0;
  SetWord(devParamRecs().rec[0], 101, C);
  SetWord(devParamRecs().rec[0], 102, R);
  std::vector<double> column(15, 0.0);
  column[0] = 4e-21;
  LinMatrix N{}, Y{};
  DevLinNoise(1, column, N, Y);
  const HbCplx branch = elementMatrix().Y(2, 2);
  EXPECT_TRUE(Close(branch, 1.0 / (R + 1.0 / HbCplx(0.0, kW1 * C)), 1e-12)) << branch;
  SetNoiseKindOf(1, NoiseKind::kNone);
}

// A FET's noise: the model's correlation (normalised to 4k) with the flicker term on the drain;
// with flicker mode 1 the flicker noise reaches the model only through its corner frequency. At
// shot level the model's drain noise is the channel's (2/3) gm T, T = NQ(1) / 4k, raised by
// (fc / f)^NQ(2) when the model carries the corner fc; nothing at the gate, none correlated.
TEST_F(Linearised, FetFlickerModeOneMovesFlickerIntoTheCorner) {
  OneNoisyDevice(2);
  std::vector<double> column(15, 0.0);
  const double nq1 = 1.2e-20, nq2 = 1.1, nq3 = 2e-12, nq4 = 0.02, nq9 = 0.05;
  column[0] = nq1;
  column[1] = nq2;
  column[2] = nq3;
  column[3] = nq4;
  column[8] = nq9;
  const double phi = nq1 * nq3 / std::pow(kF1, nq2);
  for (const int32_t mode : {0, 1}) {
    SCOPED_TRACE(mode);
    devFlicker().mode = mode;
    LinMatrix N{}, Y{};
    DevLinNoise(1, column, N, Y);
    const double corner = std::pow(nq3 / (298.0 * common::kBoltzmannDevice / nq1 + nq9 * nq4), 1.0 / nq2);
    const double channel = 2.0 / 3.0 * nq9 * nq1 / kFourK;
    const double drain = mode == 1 ? channel * (1.0 + std::pow(corner / kF1, nq2)) : channel + phi / kFourK;
    EXPECT_TRUE(Close(DeviceN(2, 2, 1), HbCplx(drain, 0.0), 1e-12)) << DeviceN(2, 2, 1) << " vs " << drain;
    EXPECT_EQ(DeviceN(1, 1, 1), HbCplx(0.0, 0.0));
    EXPECT_EQ(DeviceN(1, 2, 1), HbCplx(0.0, 0.0));
    EXPECT_EQ(DeviceN(2, 1, 1), HbCplx(0.0, 0.0));
  }
  devFlicker().mode = 0;
  SetNoiseKindOf(1, NoiseKind::kNone);
}

// The bipolar fold takes the series base resistance back out: applied to the device matrix seen
// through r (the Kron reduction of the intrinsic matrix with r to an extra node), it gives the
// intrinsic matrix again; a one-port fold is C / (1 - r C).
TEST_F(Linearised, BipolarFoldUndoesTheSeriesResistance) {
  testing::HbBench b = FindSyntheticBench("diode_bias")->bench;
  b.families = {kFamilyBip};
  testing::ApplyBench(b);
  const double r = 35.0, area = 2.0;
  devKeptValues().baseRes[0] = r * area;
  SetWord(devParamRecs().rec[0], 35, area);
  const std::vector<HbCplx> yi = common::testing::randomComplex(2, 2, 7, 0.05);
  // Ports: 1 the outer base, 2 the collector, 3 the inner base.
  const double g = 1.0 / r;
  std::vector<HbCplx> m(9);
  m[MatAt(3, 1, 1)] = g;
  m[MatAt(3, 1, 3)] = m[MatAt(3, 3, 1)] = -g;
  m[MatAt(3, 3, 3)] = g + yi[MatAt(2, 1, 1)];
  m[MatAt(3, 3, 2)] = yi[MatAt(2, 1, 2)];
  m[MatAt(3, 2, 3)] = yi[MatAt(2, 2, 1)];
  m[MatAt(3, 2, 2)] = yi[MatAt(2, 2, 2)];
  int32_t order = 3;
  CplxReduce(m, m, 3, order, 2, 0);
  ASSERT_EQ(order, 2);
  LinMatrix Y{};
  for (int32_t j = 1; j <= 2; ++j)
    for (int32_t i = 1; i <= 2; ++i)
      At4(Y, i, j) = m[MatAt(3, i, j)];
  FoldBipY(1, Y);
  for (int32_t j = 1; j <= 2; ++j)
    for (int32_t i = 1; i <= 2; ++i)
      EXPECT_TRUE(Close(At4(Y, i, j), yi[MatAt(2, i, j)], 1e-12)) << i << "," << j;

  LinMatrix one{};
  At4(one, 1, 1) = {2e-3, 1e-3};
  PortFold(one, 1, 1, r);
  EXPECT_TRUE(Close(At4(one, 1, 1), HbCplx(2e-3, 1e-3) / (1.0 - r * HbCplx(2e-3, 1e-3)), 1e-14));
}

// The transistor with its thermal port (family 11): base and collector resistances (temperature
// scaled at the device's thermal state, divided by the area) and the common emitter resistance are
// taken back out of the matrix the circuit sees through them (their Kron reduction); the thermal
// port is left as it is.
TEST_F(Linearised, ThermalTransistorFoldUndoesItsThreeResistances) {
  testing::HbBench b = FindSyntheticBench("diode_bias")->bench;
  b.families = {11};
  testing::ApplyBench(b);
  nlDevTab().ports[0].volt = {1, 2, 3, 0};
  portState().at(3).dc = 320.0;
  DevParamRec &rec = devParamRecs().rec[0];
  rec = DevParamRec{};
  const double area = 2.0, dT = 20.0;
  for (const auto &[w, v] : std::vector<std::pair<int32_t, double>>{{33, 300.0},
                                                                    {35, area},
                                                                    {15, 20.0},
                                                                    {72, 8.0},
                                                                    {73, 12.0},
                                                                    {74, 3.0},
                                                                    {47, 2e-3},
                                                                    {48, 1e-3},
                                                                    {49, 4e-3},
                                                                    {50, 3e-3}})
    SetWord(rec, w, v);
  const double r1 = (20.0 * (1.0 + 2e-3 * dT) + 8.0 * (1.0 + 1e-3 * dT)) / area;
  const double r2 = 12.0 * (1.0 + 3e-3 * dT) / area, r3 = 3.0 * (1.0 + 4e-3 * dT) / area;
  const std::vector<HbCplx> yi = common::testing::randomComplex(2, 2, 11, 0.05);
  // Nodes: 1 base, 2 collector (the ports, emitter grounded), 3 inner base, 4 inner collector,
  // 5 inner emitter.
  constexpr int32_t n = 5;
  std::vector<HbCplx> m(n * n);
  const int32_t inner[3] = {3, 4, 5};
  const double a[2][3] = {{1, 0, -1}, {0, 1, -1}}; // port voltages from the inner nodes
  for (int32_t i = 0; i < 3; ++i)
    for (int32_t j = 0; j < 3; ++j)
      for (int32_t p = 0; p < 2; ++p)
        for (int32_t q = 0; q < 2; ++q)
          m[MatAt(n, inner[i], inner[j])] += a[p][i] * yi[MatAt(2, p + 1, q + 1)] * a[q][j];
  const auto resistor = [&](int32_t x, int32_t y, double r) {
    m[MatAt(n, x, x)] += 1.0 / r;
    if (y > 0) {
      m[MatAt(n, y, y)] += 1.0 / r;
      m[MatAt(n, x, y)] -= 1.0 / r;
      m[MatAt(n, y, x)] -= 1.0 / r;
    }
  };
  resistor(1, 3, r1);
  resistor(2, 4, r2);
  resistor(5, 0, r3);
  int32_t order = n;
  CplxReduce(m, m, n, order, 2, 0);
  ASSERT_EQ(order, 2);
  LinMatrix Y{};
  for (int32_t j = 1; j <= 2; ++j)
    for (int32_t i = 1; i <= 2; ++i)
      At4(Y, i, j) = m[MatAt(n, i, j)];
  At4(Y, 3, 3) = {1e-3, 0.0};
  FoldBipY(1, Y);
  for (int32_t j = 1; j <= 2; ++j)
    for (int32_t i = 1; i <= 2; ++i)
      EXPECT_TRUE(Close(At4(Y, i, j), yi[MatAt(2, i, j)], 1e-11)) << i << "," << j << " " << At4(Y, i, j);
  EXPECT_EQ(At4(Y, 3, 3), HbCplx(1e-3, 0.0));
  EXPECT_EQ(At4(Y, 1, 3), HbCplx());
}

// A singular P goes through the factorisation's floors: a finite admittance, no failure.
TEST_F(Linearised, SingularNetworkSideStaysFinite) {
  testing::ApplyBench(FindSyntheticBench("diode_bias")->bench);
  int32_t status = 0;
  lin_yk_alloc(kLinOrder, 1, status);
  std::vector<double> column(kLinBlockWords, 0.0);
  column[30] = 1e-3; // Q11, P11 = 0
  LinMatrix P{}, Q{};
  DevLinAdmit(1, kF1, column, P, Q, 1, status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(std::isfinite(std::abs(DeviceY(1, 1, 1))));
}

} // namespace
} // namespace qjeng
