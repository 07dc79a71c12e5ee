// The run's sweep: the probe file that cannot open, the solve through the point preparation, and
// the block comparison's rows and SWR.
#include "engine/linear/run/lin_run.h"

#include <complex>
#include <initializer_list>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/files/file_block.h"
#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msg/text_output.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/seams/report.h"
#include "engine/linear/run/run_entries.h"
#include "engine/linear/solve/analysis_point.h"
#include "engine/linear/solve/testing/fake_walk.h"

namespace qjeng {
namespace {

TEST(BlkCompare, SwrIsCappedNearTotalReflection) {
  EXPECT_FLOAT_EQ(SwrOf(0.9995f), 999.0f);
  EXPECT_FLOAT_EQ(SwrOf(1.0f), 999.0f);
  EXPECT_NEAR(SwrOf(0.5f), 3.0f, 1e-6);
  EXPECT_FLOAT_EQ(SwrOf(0.0f), 1.0f);
}

// Screen lines written while the object lives.
struct ScreenLines {
  std::vector<std::string> lines;
  common::ScreenSink previous;
  ScreenLines() {
    previous = common::SetScreenSink([this](bool, std::string_view text) { lines.emplace_back(text); });
  }
  ~ScreenLines() { common::SetScreenSink(previous); }
  bool has(std::string_view part) const {
    for (const std::string &l : lines)
      if (l.find(part) != std::string::npos)
        return true;
    return false;
  }
};

// A stored block at s: kind word, then the values (two words each).
void StoreBlock(int32_t s, float kind, std::initializer_list<std::complex<float>> values) {
  circuit().at(s) = kind;
  int32_t w = s + 1;
  for (const std::complex<float> v : values) {
    circuit().at(w++) = v.real();
    circuit().at(w++) = v.imag();
  }
}

void ComparePoint(int32_t mode) {
  circuit().CompareMode = mode;
  circuit().CompareFirst = 2000;
  circuit().CompareSecond = 2100;
  linRunState().pointIndex = 1;
  linPoint().toggle = 1;
  linPoint().frequency = 1.0e9f;
  outReq() = OutReq{};
  twoPortWork().z = {std::complex<float>(50.0f), std::complex<float>(50.0f), {}, {}};
  common::errorWords() = common::ErrorWords{};
}

TEST(BlkCompare, TwoPortRowAgainstClosedForms) {
  ResetCompiledCircuit();
  // The resistive tee (10, 120, 10 ohms) as admittances: matched at 50 ohms with S21 = 2/3; against
  // it an S block with S11 = 0.5 and S21 = j 0.5.
  StoreBlock(2000, 2.0f, {130.0f / 2500.0f, -120.0f / 2500.0f, -120.0f / 2500.0f, 130.0f / 2500.0f});
  StoreBlock(2100, 3.0f, {0.5f, 0.0f, {0.0f, 0.5f}, 0.0f});
  ComparePoint(2);
  ScreenLines screen;
  BlkCompare(false);
  ASSERT_EQ(common::errorWords().status, 0);
  EXPECT_TRUE(screen.has("Freq     Pdiff     Input SWR"));
  EXPECT_TRUE(screen.has("Insertion Loss   Output SWR"));
  // Pdiff 90; input SWR 1 and 3; insertion loss -20 log10(2/3) and -20 log10(1/2); output SWR 1, 1.
  EXPECT_TRUE(screen.has("    90.000     1.000     3.000     3.522     6.021     1.000     1.000"))
      << screen.lines.back();
  // Evaluation runs compute without writing.
  ScreenLines quiet;
  BlkCompare(true);
  EXPECT_TRUE(quiet.lines.empty());
  circuit().CompareMode = 0;
}

TEST(BlkCompare, OnePortRowAndRefusedKinds) {
  ResetCompiledCircuit();
  StoreBlock(2000, 3.0f, {100.0f}); // gamma 1/3
  StoreBlock(2100, 3.0f, {25.0f});  // gamma -1/3
  ComparePoint(1);
  ScreenLines screen;
  BlkCompare(false);
  ASSERT_EQ(common::errorWords().status, 0);
  EXPECT_TRUE(screen.has("    Freq     Pdiff   RLdiff"));
  EXPECT_TRUE(screen.has("   180.000     0.000     9.542     9.542")) << screen.lines.back();
  common::MessageCapture cap;
  StoreBlock(2100, 1.0f, {25.0f}); // neither an admittance first nor an impedance second
  BlkCompare(false);
  EXPECT_EQ(common::errorWords().status, 204);
  EXPECT_EQ(common::errorWords().detail, 2);
  ComparePoint(5);
  BlkCompare(false);
  EXPECT_EQ(common::errorWords().status, 204);
  EXPECT_EQ(common::errorWords().detail, 1);
  circuit().CompareMode = 0;
}

// A loaded tee with one frequency point, for the runs below.
test::FakeWalk &TeeCircuit() {
  static test::FakeWalk w;
  w.LoadTee();
  return w;
}

TEST(LinRun, ProbeFileThatCannotOpenEndsTheRun) {
  test::FakeWalk &w = TeeCircuit();
  circuitTable() = CircuitTable{};
  circuitTable().probeSwitch = 1;
  const int32_t lib = common::IsLibMode();
  common::SetLibMode(1);
  common::commandStack().current.text1.fill(' ');
  linRunState().solves = 0;
  // No probe file was closed since the circuit load, so the run's open fails.
  LinRun(w);
  EXPECT_EQ(common::errorWords().status, 33);
  EXPECT_EQ(linRunState().solves, 0);
  common::SetLibMode(lib);
  circuitTable().probeSwitch = 0;
}

TEST(LinRun, CircuitWithNonlinearDevicesSolvesThroughThePointPreparation) {
  test::FakeWalk &w = TeeCircuit();
  circuit().NlDevicesFlag = 1;
  static int32_t prepared = 0;
  prepared = 0;
  pointOps().setTones = [](double, double, double) { ++prepared; };
  common::commandStack().current.text1.fill(' ');
  linRunState().solves = 0;
  LinRun(w);
  EXPECT_EQ(common::errorWords().status, 0);
  EXPECT_EQ(prepared, 1);
  EXPECT_EQ(linRunState().solves, 1);
  ResetPointOps();
  circuit().NlDevicesFlag = 0;
}

} // namespace
} // namespace qjeng
