// The results file read back as the results extraction reads it: a file that WriteHBOut wrote is
// loaded into the extraction's working tables, and what the run swept and which devices it holds
// come back as they went in.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "common/files/file_block.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/results/results_stage.h"
#include "engine/datamgr/results/extraction_state.h"
#include "engine/datamgr/results/results_load.h"
#include "engine/report/results_file.h"
#include "engine/report/testing/hb_fixture.h"
#include "engine/report/testing/results_file_fixture.h"

namespace qjeng {
namespace {

using cplx = std::complex<double>;

// The swept values of the points the run writes (one row per point, one value per sweep entry).
std::vector<std::vector<double>> &pointValues() {
  static std::vector<std::vector<double>> v;
  return v;
}

// The loaded fixture at the present point, its sweep entries at that point's values.
void sweptSource(HbResultsInput &in) {
  in = testing::hbFixture();
  const auto row = static_cast<size_t>(std::max(in.pointCounter, 1) - 1);
  if (row >= pointValues().size())
    return;
  for (size_t j = 0; j < in.sweep.size() && j < pointValues()[row].size(); ++j)
    in.sweep[j].value = pointValues()[row][j];
}

class ResultsRoundTrip : public testing::ResultsFileFixture {
protected:
  void TearDown() override {
    ResultsFileFixture::TearDown();
    pointValues().clear();
  }

  // The analysis's first call (with the point when nothing is swept), then one call per swept
  // point; then the results named by the circuit's path and loaded.
  int32_t writeAndLoad() {
    HbResultsInput &in = testing::hbFixture();
    const double v1[] = {0.0}, v2[] = {0.0};
    const int32_t points = in.sweep.empty() ? 0 : static_cast<int32_t>(pointValues().size());
    for (int32_t p = 0; p <= points; ++p) {
      in.iterations = p;
      in.pointCounter = p;
      int32_t failed = 99;
      WriteHBOut({}, 1, {}, 1, v1, v2, failed);
      if (failed != 0)
        return failed;
    }
    // The run's end puts the file in the old one's place.
    if (!FinishResultsFile(true))
      return -1;
    dm::setExtractFilename(dir_ + "amp.ckt");
    return dm::loadResults();
  }
};

// A tone stepped by ratio over 1, 2, 4 GHz inside a source level stepped over two values: every
// swept variable comes back with its label, its sweep dimension, its distinct values and the class
// of its axis, for each quantity a source can be swept in.
TEST_F(ResultsRoundTrip, SweptVariablesComeBackWithTheirLabelsAndAxes) {
  struct Case {
    int32_t quantity;
    const char *label;
  };
  for (const Case &c : {Case{1, "E1<H1>"}, Case{2, "P1<H1>"}, Case{3, "P1<H1>"}, Case{4, "J1<H1>"}}) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(testing::loadHbFixture("OneTone"));
    SetHbResultsSource(sweptSource);
    HbResultsInput &in = testing::hbFixture();
    ResultsSweepEntry tone{1, kToneEntry, 0, 0, 1, 0.0, 1};
    ResultsSweepEntry level{2, kSourceEntry, 1, c.quantity, 1, 0.0, 0};
    in.sweep = {tone, level};
    in.sweepLoopCount = 2;
    const std::vector<double> tones = {1e9, 2e9, 4e9}, levels = {-10.0, -5.0};
    for (double l : levels)
      for (double f : tones)
        pointValues().push_back({f, l});
    ASSERT_EQ(writeAndLoad(), 0);

    const dm::WorkTables &w = dm::workTables();
    ASSERT_EQ(w.pointCount, 6);
    for (int32_t p = 0; p < 6; ++p) {
      EXPECT_DOUBLE_EQ(dm::sweptValueAt(p, 0), tones[static_cast<size_t>(p % 3)]) << p;
      EXPECT_DOUBLE_EQ(dm::sweptValueAt(p, 1), levels[static_cast<size_t>(p / 3)]) << p;
    }
    ASSERT_EQ(w.runVars.size(), 2u);
    EXPECT_EQ(w.runVars[0].name, "Tone1");
    EXPECT_EQ(w.runVars[1].name, c.label);
    EXPECT_EQ(w.runVars[0].dimension, 1);
    EXPECT_EQ(w.runVars[1].dimension, 2);
    ASSERT_EQ(w.distinctCounts, (std::vector<int32_t>{3, 2}));
    for (int32_t k = 0; k < 3; ++k)
      EXPECT_DOUBLE_EQ(dm::distinctValueAt(0, k), tones[static_cast<size_t>(k)]);
    for (int32_t k = 0; k < 2; ++k)
      EXPECT_DOUBLE_EQ(dm::distinctValueAt(1, k), levels[static_cast<size_t>(k)]);
    // The ratio-stepped tone is shown on a logarithmic axis, the level on a linear one.
    EXPECT_EQ(dm::sweptAxisClass(0), 1);
    EXPECT_EQ(dm::sweptAxisClass(1), 0);
    testing::unloadHbFixture();
    pointValues().clear();
  }
}

// User-model devices of families 25, 25, 26 and 25 (one, one, two and one voltages U1..U5, then
// the port P1), each an instance whose first-port and first-voltage numbers are its first state:
// every instance's port entry comes back with the states and the names of its device, and all
// port entries take their own name from the position after the devices' names.
TEST_F(ResultsRoundTrip, UserModelInstancesComeBackAsPortEntries) {
  ASSERT_TRUE(testing::loadHbFixture("Udm"));
  ASSERT_EQ(writeAndLoad(), 0);
  const std::vector<dm::ResultEntry> &e = dm::workTables().entries;
  ASSERT_EQ(e.size(), 8u);
  const std::vector<std::vector<std::string>> names = {{"U1"}, {"U2"}, {"U3", "U4"}, {"U5"}};
  const std::vector<std::vector<int32_t>> states = {{1}, {2}, {3, 4}, {5}};
  for (size_t d = 0; d < 4; ++d) {
    SCOPED_TRACE(d);
    const dm::ResultEntry &device = e[d], &port = e[d + 4];
    EXPECT_EQ(device.type, d == 2 ? 26 : 25);
    EXPECT_EQ(port.type, 0);
    EXPECT_EQ(device.ownName, names[d][0]);
    EXPECT_EQ(port.ownName, "P1");
    for (const dm::ResultEntry *x : {&device, &port}) {
      ASSERT_EQ(x->nameCount, static_cast<int32_t>(names[d].size()));
      ASSERT_EQ(x->stateCount, static_cast<int32_t>(states[d].size()));
      for (size_t k = 0; k < names[d].size(); ++k) {
        EXPECT_EQ(x->names[k], names[d][k]);
        EXPECT_EQ(x->stateIndices[k], states[d][k]);
      }
    }
  }
}

} // namespace
} // namespace qjeng
