/*
 * Drives LINCALC and the two current-source sweeps against a fake port network whose matrices at a
 * given frequency are known exactly. A test loads a bench, which fills the solver's global state
 * and the fixture's arrays, then adjusts that state, runs the solve and compares the arrays,
 * messages and counters with the network. Loading must come first, because it applies the bench to
 * the same global state that the tests then change. Unswept matrices are compared for equality,
 * while swept ones are checked by pushing random port excitations through both the hybrid form and
 * the network's own equations. The remaining tests cover the early exits: host stops, failed
 * solves, singular blocks, refused sizes and a probe store that does not open.
 */
#include "engine/hb/solver/subnet/lincalc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/current_element.h"
#include "common/msg/message_capture.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "common/numeric/stop_fake.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/options/control_options.h"
#include "engine/core/services/stop_poll.h"
#include "engine/hb/solver/hb_report_sink.h"
#include "engine/hb/testing/bench_services.h"
#include "engine/hb/testing/benches.h"
#include "engine/hb/testing/report_capture.h"
#include "engine/input/testing/message_fixture.h"
#include "engine/linear/solve/solve.h"

extern "C" {
// LAPACK's general complex solve. It works in place: the matrix is overwritten by its factors and
// the right-hand side by the solution, so callers pass copies they can lose.
void zgesv_(const int *n, const int *nrhs, std::complex<double> *a, const int *lda, int *ipiv,
            std::complex<double> *b, const int *ldb, int *info);
}

namespace qjeng {
namespace {

namespace mk = common::msgkey;
using testing::Branch;
using testing::FakePortNetwork;
using testing::HbBench;
using testing::Reported;

class LinCalc : public ::testing::Test {
protected:
  // Options and error words are global, so a verbose level or a failure left by one test would
  // otherwise reach the next one.
  ~LinCalc() override {
    ctrlClearValues();
    common::errorWords() = common::ErrorWords{};
  }

  void Load(std::string_view name) { Use(*testing::FindBench(name)); }
  void Use(HbBench bench) {
    bench_ = std::move(bench);
    testing::ApplyBench(bench_);
    services_.SetNetwork(&bench_.network);
    const auto n = static_cast<size_t>(bench_.ports()), h = static_cast<size_t>(std::max(bench_.lines, 1));
    // Filling with a marker lets a test tell an entry that was never written from one that was
    // solved as zero. YKn gets the full order n, which is enough for any accepted noise order m,
    // as m may not exceed n.
    y0_.assign(n * n, kUntouched);
    yk_.assign(n * n * h, kUntouched);
    ykn_.assign(n * n * h, kUntouched);
  }
  void Run() { LINCALC(y0_, yk_, ykn_, status_); }
  int32_t n() const { return bench_.ports(); }
  HbCplx yk(int32_t i, int32_t j, int32_t k) const { return yk_[StackAt(n(), i, j, k)]; }
  double y0(int32_t i, int32_t j) const { return y0_[MatAt(n(), i, j)]; }
  std::string texts() const { return messages_.texts(); }

  // The hybrid matrix maps (v_A, i_B) to (i_A, v_B): checked for random excitations against the
  // network's own equations solved by LAPACK.
  void ExpectHybrid(const Mat23 &y, const std::function<HbCplx(int32_t, int32_t)> &hybrid,
                    const std::array<int32_t, kMaxSubnetPorts> &cls) {
    // Splits the ports into kept (a) and swept (b). A port of class 0 goes into neither list, so
    // its row and column are not checked here and need a check of their own in the test.
    std::vector<int32_t> a, b;
    for (int32_t p = 1; p <= n(); ++p) {
      const int32_t c = cls[static_cast<size_t>(p - 1)];
      if (c == 1)
        a.push_back(p);
      else if (c == -1)
        b.push_back(p);
    }
    // With no swept port the comparison would show nothing about the sweep, so an empty list
    // counts as a failure.
    ASSERT_FALSE(b.empty());
    // The fixed seed gives the same excitations on each run, so a failure can be reproduced.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // Indexed by port number from 1, hence the extra entry. It holds the independent quantity of
    // each port: a voltage for a kept port, an injected current for a swept one.
    std::vector<HbCplx> x(static_cast<size_t>(n() + 1));
    for (int32_t p : a)
      x[static_cast<size_t>(p)] = {u(rng), u(rng)};
    for (int32_t p : b)
      x[static_cast<size_t>(p)] = {u(rng), u(rng)};
    // Y_BB v_B = i_B - Y_BA v_A, then i_A = Y_AA v_A + Y_AB v_B.
    const int nb = static_cast<int>(b.size());
    // The block is stored column by column, as LAPACK expects. The vector vb starts as the
    // right-hand side i_B - Y_BA v_A and becomes the swept voltages v_B after the solve.
    std::vector<HbCplx> ybb(static_cast<size_t>(nb * nb)), vb(static_cast<size_t>(nb));
    for (int r = 0; r < nb; ++r) {
      vb[static_cast<size_t>(r)] = x[static_cast<size_t>(b[static_cast<size_t>(r)])];
      for (int32_t p : a)
        vb[static_cast<size_t>(r)] -= y(b[static_cast<size_t>(r)], p) * x[static_cast<size_t>(p)];
      for (int c = 0; c < nb; ++c)
        ybb[static_cast<size_t>(r + c * nb)] = y(b[static_cast<size_t>(r)], b[static_cast<size_t>(c)]);
    }
    std::vector<int> ipiv(static_cast<size_t>(nb));
    int one = 1, info = 0;
    zgesv_(&nb, &one, ybb.data(), &nb, ipiv.data(), vb.data(), &nb, &info);
    ASSERT_EQ(info, 0);
    // One row of the hybrid matrix times the excitation: a current when i is a kept port, a
    // voltage when it is a swept one.
    auto hybridOut = [&](int32_t i) {
      HbCplx s;
      for (int32_t p : a)
        s += hybrid(i, p) * x[static_cast<size_t>(p)];
      for (int32_t p : b)
        s += hybrid(i, p) * x[static_cast<size_t>(p)];
      return s;
    };
    // The expected currents use vb as voltages, so this must follow the solve. The tolerance is
    // relative for values above 1 and absolute below, so small currents do not demand impossible
    // accuracy.
    for (int32_t p : a) {
      HbCplx ia;
      for (int32_t q : a)
        ia += y(p, q) * x[static_cast<size_t>(q)];
      for (int r = 0; r < nb; ++r)
        ia += y(p, b[static_cast<size_t>(r)]) * vb[static_cast<size_t>(r)];
      EXPECT_LT(std::abs(hybridOut(p) - ia), 1e-12 * std::max(1.0, std::abs(ia))) << "current at port " << p;
    }
    for (int r = 0; r < nb; ++r) {
      const HbCplx v = vb[static_cast<size_t>(r)];
      EXPECT_LT(std::abs(hybridOut(b[static_cast<size_t>(r)]) - v), 1e-12 * std::max(1.0, std::abs(v)))
          << "voltage at port " << b[static_cast<size_t>(r)];
    }
  }

  // The DC matrix as the network gives it (real part) in complex form.
  Mat23 DcY() const {
    // Y0 holds only the real part of the DC port matrix, so the reference has to drop the
    // imaginary part before the sweep is checked against it.
    Mat23 y = bench_.network.Y(0.0);
    for (auto &v : y.a)
      v = v.real();
    return y;
  }

  static constexpr double kUntouched = 12345.0;
  HbBench bench_;
  testing::BenchServices services_;
  common::MessageCapture messages_;
  std::vector<double> y0_;
  std::vector<HbCplx> yk_, ykn_;
  // Starts at a value that LINCALC does not return, so a status that was never written cannot pass
  // for success.
  int32_t status_ = -99;
};

// With no port to sweep, the sweep returns before it writes anything. The solved entries are plain
// copies, which is why exact equality is right here and no tolerance is needed.
TEST_F(LinCalc, WithoutCurrentSourcesTheSolvedMatricesStand) {
  Load("tee");
  Run();
  ASSERT_EQ(status_, 0) << texts();
  const FakePortNetwork &net = bench_.network;
  EXPECT_EQ(net.frequencies(), (std::vector<double>{0.0, 1e9, 2e9, 3e9}));
  const Mat23 dc = net.Y(0.0);
  for (int32_t k = 1; k <= bench_.lines; ++k) {
    const Mat23 y = net.Y(k * bench_.f1);
    for (int32_t i = 1; i <= n(); ++i)
      for (int32_t j = 1; j <= n(); ++j) {
        EXPECT_EQ(yk(i, j, k), y(i, j)) << i << j << k;
        EXPECT_EQ(y0(i, j), dc(i, j).real()) << i << j;
      }
  }
  EXPECT_EQ(linCalcTables().dc.swept, 0);
  EXPECT_EQ(linCalcTables().lines.swept, 0);
  EXPECT_EQ(texts(), "");
}

TEST_F(LinCalc, CurrentSourcePortIsSwept) {
  Load("isource");
  Run();
  ASSERT_EQ(status_, 0) << texts();
  // 100 ohms to the source node, 50 ohms from it to ground.
  EXPECT_NEAR(y0(1, 1), 1.0 / 150.0, 1e-15);
  // The source node has Y22 = 1/100 + 1/50 = 0.03, with inverse 100/3, and Y12 = Y21 = -0.01. The
  // column entry is -0.01 * 100/3 = -1/3, and the row entry carries an extra minus sign, giving
  // +1/3. The kept entry becomes 0.01 - (1/3) * 0.01 = 1/150.
  EXPECT_NEAR(y0(1, 2), -1.0 / 3.0, 1e-15);
  EXPECT_NEAR(y0(2, 1), 1.0 / 3.0, 1e-15);
  EXPECT_NEAR(y0(2, 2), 100.0 / 3.0, 1e-13);
  const auto &cls = linCalcTables().dc.cls;
  ExpectHybrid(
      DcY(), [&](int32_t i, int32_t j) { return HbCplx(y0(i, j)); }, cls);
  for (int32_t k = 1; k <= bench_.lines; ++k)
    ExpectHybrid(
        bench_.network.Y(k * bench_.f1), [&](int32_t i, int32_t j) { return yk(i, j, k); },
        linCalcTables().lines.cls);
  EXPECT_EQ(hbState().classFrozen, 1);
}

// DC and the lines keep separate classes, so one port can be open at DC and swept at the
// harmonics. Here port 3 has no coupling as large as 1e-18 at DC and gets class 0, while both
// source ports are swept on the lines.
TEST_F(LinCalc, CapacitiveSourcePortIsLeftOutAtDc) {
  Load("capsource");
  Run();
  ASSERT_EQ(status_, 0) << texts();
  const LinCalcTables &t = linCalcTables();
  EXPECT_EQ(t.dc.swept, 1);
  EXPECT_EQ(t.dc.cls[2], 0);
  EXPECT_EQ(t.lines.swept, 2);
  // The sweep writes only rows and columns of kept and swept ports, so those of the open port must
  // still be exactly as solved.
  const Mat23 dc = DcY();
  for (int32_t j = 1; j <= n(); ++j) {
    EXPECT_EQ(y0(3, j), dc(3, j).real());
    EXPECT_EQ(y0(j, 3), dc(j, 3).real());
  }
  ExpectHybrid(
      dc, [&](int32_t i, int32_t j) { return HbCplx(y0(i, j)); }, t.dc.cls);
  for (int32_t k = 1; k <= bench_.lines; ++k)
    ExpectHybrid(
        bench_.network.Y(k * bench_.f1), [&](int32_t i, int32_t j) { return yk(i, j, k); }, t.lines.cls);
  // The port without a DC path to the device is named once, at the first evaluation.
  EXPECT_TRUE(messages_.contains("Source port 2 ", common::kSevWarning)) << texts();
  EXPECT_EQ(messages_.records().size(), 1u);
  // The first run froze the classes, and the warning is given only while they are still being
  // fixed, so a second run must stay silent.
  messages_.clear();
  Run();
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(texts(), "");
}

// The DC slot is solved only if the DC line or the optimisation entry asks for it. Clearing the
// first word therefore leaves three solves.
TEST_F(LinCalc, FrequencyAndPointWordsFollowTheSlots) {
  Load("tee");
  hbState().dcLine = 0;
  Run();
  ASSERT_EQ(status_, 0);
  // The DC slot is passed over: Y0 stays, the lines count as three points above 100 kHz, and each
  // line reads its own record of the tabulated data (line 3 the fourth, line 0's being the first).
  EXPECT_EQ(bench_.network.frequencies(), (std::vector<double>{1e9, 2e9, 3e9}));
  EXPECT_EQ(y0_, std::vector<double>(y0_.size(), kUntouched));
  const common::CurrentElement &ce = common::currentElement();
  EXPECT_EQ(ce.ElmFreqD, 3e9);
  EXPECT_EQ(ce.ElmOmega, 3e9 * common::kTwoPiFifteenDigits);
  // The index follows the line's place in the frequency list, 3 + 1 = 4, while the point counter
  // below counts solved slots and so reaches only 3.
  EXPECT_EQ(linCtl().freqIndex, 4);
  EXPECT_EQ(linRunState().pointIndex, 3);
  EXPECT_EQ(linCtl().pointsAboveRf, 3);
  EXPECT_EQ(linCtl().pointsAbove0, 3);
  // The optimisation entry forces the DC line.
  bench_.network.ClearFrequencies();
  analysisFlags().OptByEntry = -1;
  Run();
  EXPECT_EQ(bench_.network.frequencies().front(), 0.0);
  EXPECT_EQ(linCtl().freqIndex, 4);
  EXPECT_EQ(linCtl().pointsAbove0, 3);
}

// A report sink that records what the solve hands up: the probe store's opening and closing and
// each matrix print with its title, set and entries. It stands in for the bench's sink while it
// lives.
class RecordingReportSink final : public HbReportSink {
public:
  // The entries are copied because the span handed over is a view into the arrays of the caller.
  // Real matrices are widened to complex so that both kinds share one record.
  struct Print {
    std::string title;
    int32_t set = 0;
    std::vector<HbCplx> entries;
  };
  RecordingReportSink() { SetHbReportSink(this); }
  ~RecordingReportSink() override { SetHbReportSink(nullptr); }
  // The registered pointer is the address of this object and its destructor unregisters it, so a
  // copy going out of scope would remove the original's registration.
  RecordingReportSink(const RecordingReportSink &) = delete;
  RecordingReportSink &operator=(const RecordingReportSink &) = delete;

  // Any nonzero value means the store is open; LINCALC takes 0 as a failure and gives up.
  int32_t vpOpenForRun() override {
    calls.emplace_back("open");
    return 1;
  }
  int32_t vpClose() override {
    calls.emplace_back("close");
    return 1;
  }
  void PrRMat(std::string_view title, int32_t set, std::span<const double> a, int32_t, int32_t,
              int32_t) override {
    calls.emplace_back("print");
    prints.push_back({std::string(title), set, std::vector<HbCplx>(a.begin(), a.end())});
  }
  void PrCMat(std::string_view title, int32_t set, std::span<const HbCplx> a, int32_t, int32_t,
              int32_t) override {
    calls.emplace_back("print");
    prints.push_back({std::string(title), set, std::vector<HbCplx>(a.begin(), a.end())});
  }
  // The remaining calls just log a word, so one made unexpectedly during a solve shows up in the
  // comparison of the call list.
  void PrJacobian(std::span<const double>, int32_t) override { calls.emplace_back("jacobian"); }
  void HBReport(std::span<const double>, std::span<const HbCplx>, int32_t, int32_t &) override {
    calls.emplace_back("report");
  }
  void PrLinSubY(std::span<const double>, std::span<const HbCplx>, int32_t &) override {
    calls.emplace_back("subnetwork");
  }
  void PrtPortY(std::string_view, int32_t) override { calls.emplace_back("port matrices"); }
  int32_t PutStepRes(int32_t &) override {
    calls.emplace_back("step");
    return 0;
  }
  void LinDevY(int32_t, std::span<HbCplx>, int32_t, std::span<const double>, std::span<int32_t>,
               std::span<HbCplx>, double &, int32_t &) override {
    calls.emplace_back("device admittance");
  }

  std::vector<std::string> calls;
  std::vector<Print> prints;
};

// At trace level the solve opens the probe store once before its first solve, prints the DC matrix
// and the matrix of each line as the network gives them, column by column, and closes the store
// after its last solve; nothing of it reaches the bench's own sink.
TEST_F(LinCalc, TheSolveReportsThroughItsSink) {
  ctrlStoreValue(kOptVerbose, 7);
  Load("tee");
  // Both words are needed before the probe store is opened: results must be wanted and the lowest
  // bit of the switch must be set.
  hbState().writeResults = -1;
  circuitTable().probeSwitch = 1;
  RecordingReportSink sink;
  Run();
  ASSERT_EQ(status_, 0) << texts();
  const FakePortNetwork &net = bench_.network;
  ASSERT_EQ(net.frequencies(), (std::vector<double>{0.0, 1e9, 2e9, 3e9}));
  std::vector<std::string> expected{"open"};
  // One print for Y0 and one for each line. A noise run would add a YKn print per line, which this
  // sequence does not allow for.
  expected.insert(expected.end(), 1 + static_cast<size_t>(bench_.lines), "print");
  expected.emplace_back("close");
  EXPECT_EQ(sink.calls, expected);
  ASSERT_EQ(sink.prints.size(), 1u + static_cast<size_t>(bench_.lines));
  for (int32_t k = 0; k <= bench_.lines; ++k) {
    SCOPED_TRACE(k);
    const RecordingReportSink::Print &p = sink.prints[static_cast<size_t>(k)];
    EXPECT_EQ(p.title, k == 0 ? "LINCALC: Y0" : "LINCALC: YK");
    EXPECT_EQ(p.set, std::max(k, 1));
    const Mat23 y = net.Y(k * bench_.f1);
    ASSERT_GE(p.entries.size(), static_cast<size_t>(n() * n()));
    for (int32_t j = 1; j <= n(); ++j)
      for (int32_t i = 1; i <= n(); ++i)
        EXPECT_EQ(p.entries[static_cast<size_t>((j - 1) * n() + i - 1)], k == 0 ? y(i, j).real() : y(i, j))
            << i << j;
  }
  EXPECT_TRUE(services_.prints.empty());
  EXPECT_EQ(services_.probeOpens, 0);
}

struct FailureCase {
  const char *what;
  bool stop;
};

// A host stop and a failed solve leave by different ways: the stop is tested first and returns
// 1501 without a message, the failure reports the frequency and returns -1.
TEST_F(LinCalc, SolveFailureOrStopAtALineEndsTheCall) {
  for (const FailureCase c : {FailureCase{"failure", false}, FailureCase{"stop", true}}) {
    SCOPED_TRACE(c.what);
    Load("isource");
    bench_.lines = 3;
    // The line count was changed after loading, so the state is applied again and YK is resized to
    // hold the third line.
    testing::ApplyBench(bench_);
    yk_.assign(static_cast<size_t>(n() * n() * 3), kUntouched);
    hbState().writeResults = -1;
    circuitTable().probeSwitch = 1;
    // Solve 4 is line 3 (DC first).
    if (c.stop)
      bench_.network.StopAt(4);
    else
      bench_.network.FailAt(4);
    messages_.clear();
    Run();
    EXPECT_EQ(status_, c.stop ? 1501 : -1);
    EXPECT_EQ(Reported(texts(), mk::kHbLinearSolve), !c.stop) << texts();
    if (!c.stop) {
      EXPECT_TRUE(messages_.contains("3e+09 Hz")) << texts();
    }
    // The store was opened before the slots were solved, and it must be closed again however the
    // solve ends.
    EXPECT_EQ(services_.probeOpens, services_.probeCloses);
    EXPECT_FALSE(services_.probeStoreOpen);
    // The error words are tested before the port matrix is copied, so the failing line leaves its
    // slice as it was.
    EXPECT_EQ(yk(1, 1, 3), HbCplx(kUntouched));
    // The words are tested after each solve, so those left by this case would end the next one
    // early.
    common::errorWords() = common::ErrorWords{};
  }
}

// The store is opened before the first slot, so a refusal must end the call with no frequency
// solved.
TEST_F(LinCalc, ProbeStoreThatCannotOpenFailsTheCall) {
  Load("isource");
  hbState().writeResults = -1;
  circuitTable().probeSwitch = 1;
  services_.probeStoreFails = true;
  Run();
  EXPECT_EQ(status_, -1);
  EXPECT_TRUE(Reported(texts(), mk::kHbProbeStore)) << texts();
  EXPECT_TRUE(bench_.network.frequencies().empty());
}

// Four current sources, each 50 ohms to ground and 100 ohms to the device port.
HbBench FourSources() {
  // The source ports 2 to 5 couple only to port 1, so their swept block is diagonal with 1/100 +
  // 1/50 = 0.03 in each place and can be inverted.
  std::vector<Branch> branches;
  for (int32_t p = 2; p <= 5; ++p) {
    branches.push_back({Branch::kR, 1, p, 100.0});
    branches.push_back({Branch::kR, p, 0, 50.0});
  }
  return HbBench{"four", 1, std::vector<int32_t>(4, kCurrentSourcePort),
                 1e9,    1, FakePortNetwork(5, branches)};
}

// The inversion reports a stop through the same status as a singular block. The sweep has to test
// for the stop value first, or a stopped run would be reported as a singular network.
TEST_F(LinCalc, HostStopInsideTheSweptInversionIsNoSingularBlock) {
  Use(FourSources());
  {
    const common::StopAfter stop(1);
    Run();
  }
  ConnectStopPoll();
  EXPECT_EQ(status_, 1501);
  EXPECT_FALSE(Reported(texts(), mk::kHbSweptSingularDc)) << texts();
  EXPECT_FALSE(Reported(texts(), mk::kHbSweptSingular)) << texts();
  // Unstopped, the four swept ports pass the independent check.
  Use(FourSources());
  Run();
  ASSERT_EQ(status_, 0) << texts();
  EXPECT_EQ(linCalcTables().dc.swept, 4);
  ExpectHybrid(
      DcY(), [&](int32_t i, int32_t j) { return HbCplx(y0(i, j)); }, linCalcTables().dc.cls);
}

// With g = 1/10 the determinant is 0.01 - 0.01 = 0. The two ports do couple to each other, so they
// are not classed as open and the block does reach the inversion. The sweeps are called directly
// here, so the arrays are filled by hand from the network.
TEST_F(LinCalc, SingularSweptBlockIsReportedAndLeavesTheMatrix) {
  // Two current-source ports joined only to each other: their block [[g, -g], [-g, g]] is singular.
  Use(HbBench{"pair",
              1,
              {kCurrentSourcePort, kCurrentSourcePort},
              1e9,
              1,
              FakePortNetwork(3, {{Branch::kR, 1, 0, 50.0}, {Branch::kR, 2, 3, 10.0}})});
  const Mat23 dc = DcY();
  for (int32_t j = 1; j <= n(); ++j)
    for (int32_t i = 1; i <= n(); ++i)
      y0_[MatAt(n(), i, j)] = dc(i, j).real();
  const std::vector<double> before = y0_;
  int32_t status = 0;
  CurSrcSweepD(y0_, status);
  EXPECT_EQ(status, -1);
  EXPECT_TRUE(Reported(texts(), mk::kHbSweptSingularDc)) << texts();
  EXPECT_EQ(y0_, before);
  const Mat23 y = bench_.network.Y(1e9);
  for (int32_t j = 1; j <= n(); ++j)
    for (int32_t i = 1; i <= n(); ++i)
      yk_[StackAt(n(), i, j, 1)] = y(i, j);
  const std::vector<HbCplx> lineBefore = yk_;
  CurSrcSweepZ(1, yk_, status);
  EXPECT_EQ(status, -1);
  EXPECT_TRUE(Reported(texts(), mk::kHbSweptSingular)) << texts();
  EXPECT_EQ(yk_, lineBefore);
  // Classes are frozen only after a successful sweep, so the next call will work them out again.
  EXPECT_EQ(hbState().classFrozen, 0);
}

TEST_F(LinCalc, ProbeOnlyModeSolvesOnceAtTheCallersFrequency) {
  Load("tee");
  circuit().ProbeMode = -1;
  common::currentElement().ElmFreqD = 7e8;
  linCtl().freqIndex = 5;
  Run();
  ASSERT_EQ(status_, 0) << texts();
  EXPECT_EQ(bench_.network.frequencies(), std::vector<double>{7e8});
  const Mat23 y = bench_.network.Y(7e8);
  EXPECT_EQ(yk(2, 3, 1), y(2, 3));
  EXPECT_EQ(yk(1, 1, 2), HbCplx(kUntouched));
  EXPECT_EQ(y0_, std::vector<double>(y0_.size(), kUntouched));
  EXPECT_EQ(linCtl().freqIndex, 5);
}

TEST_F(LinCalc, NoiseWordDecidesYkn) {
  for (const bool noise : {false, true}) {
    SCOPED_TRACE(noise);
    Load("tee");
    analysisFlags().NOISEFLAG = noise ? -1 : 0;
    // The noise order must equal n for the offsets used below to match, since LINCALC stacks YKn
    // with its own order m.
    hbDims().noisePorts = noise ? n() : 1;
    Run();
    ASSERT_EQ(status_, 0) << texts();
    if (!noise) {
      EXPECT_EQ(ykn_, std::vector<HbCplx>(ykn_.size(), kUntouched));
      continue;
    }
    for (int32_t k = 1; k <= bench_.lines; ++k) {
      const Mat23 c = bench_.network.C(k * bench_.f1);
      for (int32_t j = 1; j <= n(); ++j)
        for (int32_t i = 1; i <= n(); ++i)
          EXPECT_EQ(ykn_[StackAt(n(), i, j, k)], c(i, j));
    }
  }
}

// The time is reported only while the point counter is below 2, so point 1 prints the line and
// point 3 does not.
TEST_F(LinCalc, CpuTimeLineAtTheFirstPointOnly) {
  constexpr std::string_view kTimeLine = " %%% CPU Time in BLDCKT => ";
  ctrlStoreValue(kOptCpuTime, 1.0);
  for (const int32_t point : {1, 3}) {
    SCOPED_TRACE(point);
    Load("tee");
    hbState().pointCounter = point;
    testing::ReportCapture report;
    Run();
    ASSERT_EQ(status_, 0);
    const std::string text = report.text();
    const size_t at = text.find(kTimeLine);
    EXPECT_EQ(at != std::string::npos, point == 1) << text;
    if (at != std::string::npos) {
      EXPECT_EQ(text.find(kTimeLine, at + 1), std::string::npos);
      // The seconds are written in a field 15 wide, so the line must end exactly 15 characters
      // after the title.
      EXPECT_EQ(text.substr(at + kTimeLine.size()).find_first_of("\n"), 15u) << text;
    }
  }
}

struct SizeCase {
  const char *what;
  int32_t devicePorts, externalPorts, noisePorts, lines;
  size_t ykEntries; // 0: as the sizes need
};

// Extents and array lengths are checked before the first solve, so a refused call leaves both
// arrays at the marker and no frequency recorded. In the last case, two ports and three lines need
// 2 * 2 * 3 = 12 entries and YK has 5.
TEST_F(LinCalc, SizesOutsideTheLimitsWriteNothing) {
  const SizeCase cases[] = {{"device ports", 11, 1, 1, 3, 0},
                            {"external ports", 1, 9, 1, 3, 0},
                            {"noise order", 1, 1, 3, 3, 0},
                            {"lines", 1, 1, 1, 32, 0},
                            {"short YK", 1, 1, 1, 3, 5}};
  for (const SizeCase &c : cases) {
    SCOPED_TRACE(c.what);
    Load("isource");
    hbDims().devicePorts = c.devicePorts;
    hbDims().externalPorts = c.externalPorts;
    hbDims().noisePorts = c.noisePorts;
    hbSpectrum().lines = c.lines;
    // The arrays are sized for the altered extents, so apart from the short YK case it is the
    // extent itself that gets refused and not an array length.
    const size_t need =
        static_cast<size_t>((c.devicePorts + c.externalPorts) * (c.devicePorts + c.externalPorts));
    y0_.assign(need, kUntouched);
    yk_.assign(c.ykEntries != 0 ? c.ykEntries : need * static_cast<size_t>(c.lines), kUntouched);
    messages_.clear();
    Run();
    EXPECT_EQ(status_, -1);
    EXPECT_TRUE(Reported(texts(), mk::kHbSizeLimit)) << texts();
    EXPECT_TRUE(bench_.network.frequencies().empty());
    EXPECT_EQ(y0_, std::vector<double>(y0_.size(), kUntouched));
    EXPECT_EQ(yk_, std::vector<HbCplx>(yk_.size(), kUntouched));
  }
}

// A comparison with NaN is false, so the source port does not pass as open and the NaN goes on
// into the inversion. Success and a reported failure are both accepted; a stop status or an
// unwritten one is not.
TEST_F(LinCalc, NotANumberInTheNetworkEndsWithoutCrash) {
  Use(HbBench{"nan",
              1,
              {kCurrentSourcePort},
              1e9,
              2,
              FakePortNetwork(2, {{Branch::kR, 1, 2, std::nan("")}, {Branch::kR, 2, 0, 50.0}})});
  Run();
  EXPECT_TRUE(status_ == 0 || status_ == -1) << status_;
}

} // namespace
} // namespace qjeng
