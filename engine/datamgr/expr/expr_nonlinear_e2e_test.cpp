// Nonlinear responses end to end inside the engine: the host names a results file, then running
// variables and a response expression go through the expression export into a trace set, whose
// points are checked against closed forms: the spectrum of a node as written, the output power of
// a 10 dB amplifier over its input power, the input power where that output reaches a level (an
// intersection), and the impulse, step and pulse views of a tone sweep (a pure delay peaks at its
// delay, a low-pass steps to its DC gain, a flat response passes the RF pulse unchanged).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "common/msg/message_capture.h"
#include "common/numeric/constants.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/services/api_state.h"
#include "engine/datamgr/expr/expr_front.h"
#include "engine/datamgr/expr/traces.h"
#include "engine/datamgr/results/extraction_state.h"
#include "engine/datamgr/results/testing/nonlinear_examples.h"
#include "engine/datamgr/results/testing/results_fixture.h"
#include "engine/linear/responses/testing/time_plan.h"

namespace qjeng::dm {
namespace {

namespace fs = std::filesystem;
using cplx = std::complex<double>;
using testing::Fixture;
using testing::FixturePoint;

fs::path Scratch() { return fs::path(::testing::TempDir()) / "expr_nonlinear_e2e"; }

class NonlinearTraces : public ::testing::Test {
protected:
  void SetUp() override {
    set_ = static_cast<TraceSet *>(std::calloc(1, sizeof(TraceSet)));
    ASSERT_NE(set_, nullptr);
    for (int i = 0; i < 5; ++i) {
      axes_[i].state = 2;
      axes_[i].number = 9999;
      set_->axes[i] = &axes_[i];
    }
    saved_ = apiState().linearMode;
    apiState().linearMode = 0;
  }
  void TearDown() override {
    FreeTraceSet(set_);
    std::free(set_);
    apiState().linearMode = saved_;
  }
  void Name(const Fixture &f, const std::string &name) {
    ASSERT_EQ(setExtractFilename(testing::WriteFixture(Scratch(), name, f).string()), 0);
  }
  // The running variables, then the response into the set; 1 when every call answered 1.
  int Traces(const std::vector<const char *> &runVars, const char *response) {
    int first = 1;
    for (const char *rv : runVars) {
      if (ParseExpression(rv, nullptr, 0, 99, first, 0, nullptr) != 1)
        return 0;
      first = 0;
    }
    return ParseExpression(response, set_, 1, 99, first, 0, nullptr);
  }
  const TraceRecord &Trace(int i) const { return *set_->traces[i]; }
  const TraceRecord &Last() const { return *set_->traces[set_->traceCount - 1]; }

  TraceSet *set_ = nullptr;
  AxisRecord axes_[5] = {};
  int32_t saved_ = 0;
  common::MessageCapture capture_;
};

TEST_F(NonlinearTraces, SpectrumOfANodeAsWritten) {
  Name(testing::AmpSpectrum(), "amp_spectrum");
  ASSERT_EQ(Traces({"spectrum"}, "V(out)"), 1) << capture_.texts();
  ASSERT_EQ(set_->traceCount, 1);
  const TraceRecord &t = Trace(0);
  ASSERT_EQ(t.n, 3);
  ASSERT_NE(t.yIm, nullptr);
  const double f[] = {0.0, 1e9, 2e9};
  const cplx v[] = {0.25, {0.5, -0.5}, {0.1, 0.05}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(t.x[i], f[i]) << i;
    EXPECT_DOUBLE_EQ(t.y[i], v[i].real()) << i;
    EXPECT_DOUBLE_EQ(t.yIm[i], v[i].imag()) << i;
  }
}

TEST_F(NonlinearTraces, OutputPowerOverTheSweptInputPower) {
  Name(testing::AmpSweep(), "amp_sweep");
  ASSERT_EQ(Traces({"P1<H1>"}, "PO2<H1>"), 1) << capture_.texts();
  ASSERT_EQ(set_->traceCount, 1);
  const TraceRecord &t = Trace(0);
  ASSERT_EQ(t.n, 3);
  const double in[] = {1e-3, 2e-3, 4e-3};
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(t.x[i], in[i]) << i;
    EXPECT_NEAR(t.y[i], 10.0 * in[i], 1e-15) << i;
  }
  // The gain of the transducer: PO2 over the available power, 10 at every point.
  ASSERT_EQ(Traces({"P1<H1>"}, "TG21<H1,H1>"), 1) << capture_.texts();
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(Last().y[i], 10.0, 1e-12) << i;
}

TEST_F(NonlinearTraces, IntersectionOfTheOutputPowerWithALevel) {
  // PO2 = 10 P1 is linear between the swept points: it reaches 30 mW at P1 = 3 mW.
  Name(testing::AmpSweep(), "amp_sweep");
  // The level is a line of the same sweep.
  ASSERT_EQ(Traces({"P1<H1>"}, "INTERSECTX(PO2<H1>, 0*PO2<H1>+0.03, P1<H1>)"), 1) << capture_.texts();
  ASSERT_GE(set_->traceCount, 1);
  ASSERT_GE(Last().n, 1);
  EXPECT_NEAR(Last().y[0], 3e-3, 1e-12);
  ASSERT_EQ(Traces({"P1<H1>"}, "INTERSECT(PO2<H1>, 0*PO2<H1>+0.03, P1<H1>)"), 1) << capture_.texts();
  EXPECT_NEAR(Last().y[0], 0.03, 1e-12);
}

// A tone sweep of kN points from 0 in steps of kDf, with the linear plan's time or pulse settings
// for that list, and the node "out" holding h(f) at the fundamental.
constexpr int kN = test::kTimePlanFreqs;
constexpr double kDf = test::kTimePlanStep;

// The nonlinear results hold a pulse of 64 points.
struct TimePlan : test::TimePlan {
  explicit TimePlan(bool pulse) : test::TimePlan(pulse, 64) {}
};

template <class H> Fixture ToneSweep(H h) {
  Fixture f = testing::AmpSpectrum();
  f.sweepVars = {{1, 0, 0, 1, 1}};
  f.points.clear();
  for (int j = 0; j < kN; ++j) {
    FixturePoint p(j + 1, {j * kDf});
    p.a = {{0.0, 1.0, 0.0}, {0.0, h(j * kDf), 0.0}};
    f.points.push_back(p);
  }
  return f;
}

TEST_F(NonlinearTraces, ImpulseOfAPureDelayPeaksAtItsDelay) {
  TimePlan plan(false);
  const double dt = freqDef().dt, tau = 40 * dt;
  Name(ToneSweep([&](double f) { return std::polar(1.0, -2.0 * common::kPi * f * tau); }), "delay");
  ASSERT_EQ(Traces({"freq"}, "IMPULSE(V(out)<H1>)"), 1) << capture_.texts();
  const TraceRecord &t = Trace(0);
  ASSERT_EQ(t.n, 2 * kN);
  const auto peak = std::max_element(t.y, t.y + t.n) - t.y;
  EXPECT_NEAR(t.x[peak], tau, 1.01 * dt);
}

TEST_F(NonlinearTraces, StepOfALowPassSettlesAtItsDcGain) {
  TimePlan plan(false);
  const double fc = 4e7;
  Name(ToneSweep([&](double f) { return 1.0 / cplx(1.0, f / fc); }), "lowpass");
  ASSERT_EQ(Traces({"freq"}, "STEP(V(out)<H1>)"), 1) << capture_.texts();
  const TraceRecord &t = Trace(0);
  ASSERT_EQ(t.n, 2 * kN);
  EXPECT_NEAR(t.y[t.n - 1], 1.0, 0.05);
  EXPECT_LT(std::abs(t.y[0]), 0.05);
}

TEST_F(NonlinearTraces, PulseOfAFlatResponseIsFoldedAroundTheCarrier) {
  TimePlan plan(true);
  Name(ToneSweep([](double) { return cplx(1.0); }), "flat");
  ASSERT_EQ(Traces({"freq"}, "PULSE(V(out)<H1>)"), 1) << capture_.texts();
  const TraceRecord &t = Trace(0);
  ASSERT_EQ(t.n, 64);
  for (int i = 0; i < t.n; ++i)
    EXPECT_TRUE(std::isfinite(t.y[i])) << i;
}

TEST_F(NonlinearTraces, PulseOfAFlatResponseIsTheRfPulseItself) {
  // A plan of its own: the carrier at the centre of the fold (point N2 = 32 of the list, 310 MHz)
  // and the time step that makes the 64 samples span one period of the frequency step. A flat
  // response passes the unit RF pulse of width tau unchanged: the envelope's area is its spectrum
  // at the carrier, tau, and it is 1 from 0 to tau and 0 elsewhere (on average: the 31 lines on
  // either side leave a ripple; the edges, one sample wide, are left out).
  TimePlan plan(true);
  freqDef().dt = static_cast<float>(1.0 / (64.0 * kDf));
  freqDef().f0 = static_cast<float>((kN / 2 - 1) * kDf);
  const double tau = freqDef().tau, dt = freqDef().dt;
  Name(ToneSweep([](double) { return cplx(1.0); }), "flat_unit");
  ASSERT_EQ(Traces({"freq"}, "PULSE(V(out)<H1>)"), 1) << capture_.texts();
  const TraceRecord &t = Trace(0);
  ASSERT_EQ(t.n, 64);
  double area = 0.0, inside = 0.0, outside = 0.0;
  int nInside = 0, nOutside = 0;
  for (int i = 0; i < t.n; ++i) {
    area += t.y[i] * dt;
    if (t.x[i] > dt && t.x[i] < tau - dt) {
      inside += t.y[i];
      ++nInside;
    } else if (t.x[i] < -dt || t.x[i] > tau + dt) {
      outside += t.y[i];
      ++nOutside;
    }
  }
  EXPECT_NEAR(area, tau, 0.01 * tau);
  ASSERT_GE(nInside, 4);
  ASSERT_GE(nOutside, 50);
  EXPECT_NEAR(inside / nInside, 1.0, 0.1);
  EXPECT_NEAR(outside / nOutside, 0.0, 0.02);
}

// The results files of the host tool are the two examples above, byte for byte (with
// QJENG_WRITE_FIXTURES set, this writes them).
TEST(NonlinearExamples, CheckedInFilesHoldTheExamples) {
  const char *root = std::getenv("ORV_SOURCE_DIR");
  const fs::path dir = fs::path(root != nullptr ? root : ".") / "engine/datamgr/results/testdata";
  for (const auto &[name, f] :
       {std::pair{"amp_spectrum", testing::AmpSpectrum()}, std::pair{"amp_sweep", testing::AmpSweep()}}) {
    const std::vector<char> bytes = testing::FixtureBytes(f);
    const fs::path path = dir / (std::string(name) + ".out");
    if (std::getenv("QJENG_WRITE_FIXTURES") != nullptr)
      testing::WriteFixture(dir, name, f);
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(stored, bytes) << path;
  }
}

} // namespace
} // namespace qjeng::dm
