// Loading named results into the working tables: the base name of a host's path, points and
// swept values (also past the tables' growth), distinct values, the entries' bounds, and the
// failures that must leave the tables as they were.
#include "engine/datamgr/results/results_load.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/msg/message_capture.h"
#include "engine/datamgr/results/extract_api.h"
#include "engine/datamgr/results/extraction_state.h"
#include "engine/datamgr/results/results_reader.h"
#include "engine/datamgr/results/testing/results_fixture.h"

namespace qjeng::dm {
namespace {

namespace fs = std::filesystem;
using testing::Fixture;
using testing::FixturePoint;

fs::path ScratchDir() { return fs::path(::testing::TempDir()) / "results_load"; }

fs::path WriterFixture(const char *name) {
  const char *root = std::getenv("ORV_SOURCE_DIR");
  return fs::path(root != nullptr ? root : ".") / "engine/report/testdata" / name;
}

int32_t Load(const Fixture &f, const std::string &name) {
  setExtractFilename(testing::WriteFixture(ScratchDir(), name, f).string());
  return loadResults();
}

TEST(ResultsLoad, BaseNamesOfHostPaths) {
  struct Case {
    const char *path, *base;
  };
  for (const Case &c :
       {Case{"runs/amp.out", "runs/amp"}, Case{"runs/amp", "runs/amp"}, Case{"proj.v2/run", "proj.v2/run"},
        Case{"proj.v2/run.ckt", "proj.v2/run"}, Case{"", ""}, Case{"runs/", ""}}) {
    EXPECT_EQ(setExtractFilename(c.path), 0);
    const std::string expected = *c.base == '\0' ? "" : std::string(c.base) + ".out";
    EXPECT_EQ(resultsPath("out"), expected) << c.path;
    if (*c.base != '\0') {
      EXPECT_EQ(resultsPath("dsp"), std::string(c.base) + ".dsp");
    }
    EXPECT_FALSE(isResultsLoaded());
    EXPECT_TRUE(extractionState().prepareFailed);
  }
  // No base name: the load reports it and creates nothing.
  common::MessageCapture capture;
  setExtractFilename("runs/");
  EXPECT_NE(loadResults(), 0);
  EXPECT_TRUE(capture.contains("No results were named"));
  EXPECT_FALSE(fs::exists("runs"));
}

TEST(ResultsLoad, LoadsTheWritersFileAndForgetsOnANewRun) {
  setExtractFilename(WriterFixture("OneTone.out").string());
  ASSERT_EQ(loadResults(), 0);
  EXPECT_TRUE(isResultsLoaded());
  EXPECT_EQ(getResultCktName(), "amp");
  EXPECT_EQ(workTables().pointCount, 2);
  // The device's own name is its waveform name up to the blank.
  ASSERT_FALSE(workTables().entries.empty());
  EXPECT_EQ(workTables().entries[0].ownName, "D1");
  clearResultsLoaded();
  EXPECT_FALSE(isResultsLoaded());
  setExtractFilename(WriterFixture("OneTone.out").string());
  EXPECT_EQ(getResultCktName(), "");
}

TEST(ResultsLoad, RepeatedPointNumbersWithoutSweepsAreOnePoint) {
  Fixture f;
  f.points = {{1, {}}, {1, {}}, {2, {}}, {2, {}}, {2, {}}};
  ASSERT_EQ(Load(f, "repeat"), 0);
  EXPECT_EQ(workTables().pointCount, 2);
}

TEST(ResultsLoad, DistinctValuesKeepTheSweepsOrder) {
  Fixture f;
  f.sweepVars = {{1, 0, 0, 1, 1}, {2, 2, 0, 1, 2}};
  f.sources = {{1, 1}};
  f.points = {{1, {1.0, 5.0}}, {2, {1.000005, 4.0}}, {3, {2.0, 3.0}}, {4, {2.0, 3.0000001}}};
  ASSERT_EQ(Load(f, "distinct"), 0);
  const WorkTables &w = workTables();
  ASSERT_EQ(w.distinctCounts, (std::vector<int32_t>{2, 3}));
  EXPECT_DOUBLE_EQ(distinctValueAt(0, 0), 1.0);
  EXPECT_DOUBLE_EQ(distinctValueAt(0, 1), 2.0);
  // Swept from high to low: descending.
  EXPECT_DOUBLE_EQ(distinctValueAt(1, 0), 5.0);
  EXPECT_DOUBLE_EQ(distinctValueAt(1, 2), 3.0);
  ASSERT_EQ(w.runVars.size(), 2u);
  EXPECT_EQ(w.runVars[0].name, "Tone1");
  EXPECT_EQ(w.runVars[1].name, "P1<H1>");
  EXPECT_EQ(w.runVars[1].dimension, 2);
}

TEST(ResultsLoad, SweptValuesStayAtTheirPointsPastGrowth) {
  // Two variables and 60 points: the tables grow past 50 points and shrink to 60 keeping indices.
  Fixture f;
  f.sweepVars = {{1, 0, 0, 1, 1}, {1, 0, 0, 2, 2}};
  f.tones = 2;
  f.lines = {{1, 0, 0}, {0, 1, 0}};
  f.points.clear();
  for (int32_t p = 0; p < 60; ++p)
    f.points.push_back({p + 1, {1e9 + p, -3.0 * p}});
  ASSERT_EQ(Load(f, "sixty"), 0);
  ASSERT_EQ(workTables().pointCount, 60);
  for (int32_t p = 0; p < 60; ++p) {
    EXPECT_DOUBLE_EQ(sweptValueAt(p, 0), 1e9 + p) << p;
    EXPECT_DOUBLE_EQ(sweptValueAt(p, 1), -3.0 * p) << p;
  }
  EXPECT_EQ(workTables().distinctCounts[1], 60);
}

TEST(ResultsLoad, FailuresReportAndKeepTheLoadedFlag) {
  Fixture f;
  f.points = {{1, {}}, {2, {}}};
  ASSERT_EQ(Load(f, "good"), 0);
  ASSERT_TRUE(isResultsLoaded());
  // The last point record cut: 8032007 with the name; the flag stays as it was.
  f.cutBytes = 12;
  const fs::path cut = testing::WriteFixture(ScratchDir(), "good", f);
  common::MessageCapture capture;
  EXPECT_NE(loadResults(), 0);
  EXPECT_TRUE(capture.contains("good.out cannot be opened or read"));
  EXPECT_TRUE(isResultsLoaded());
  EXPECT_TRUE(extractionState().loadFailed);
  // No point at all.
  capture.clear();
  Fixture empty;
  empty.points.clear();
  EXPECT_NE(Load(empty, "empty"), 0);
  EXPECT_TRUE(capture.contains("holds no analysis point"));
  // A missing file.
  capture.clear();
  setExtractFilename((ScratchDir() / "absent.ckt").string());
  EXPECT_NE(loadResults(), 0);
  EXPECT_TRUE(capture.contains("absent.out cannot be opened"));
}

TEST(ResultsLoad, MissingDisplayFileLeavesNoFlagsAndNoMessage) {
  Fixture f;
  f.devices = {1};
  f.table4 = {1};
  f.stateTable = {1};
  f.waveNames = {"D1 V1", "P1"};
  common::MessageCapture capture;
  ASSERT_EQ(Load(f, "nodisplay"), 0);
  ASSERT_EQ(workTables().entries.size(), 1u);
  EXPECT_EQ(workTables().entries[0].displayFlag, 0);
  EXPECT_EQ(workTables().entries[0].names[0], "D1 V1");
  EXPECT_TRUE(capture.records().empty()) << capture.texts();
}

TEST(ResultsLoad, DisplayTablesWithRowsFlagTheirEntries) {
  // Two diodes; the display file's first table is empty, its second has one row: only the second
  // device is flagged.
  Fixture f;
  f.devices = {1, 1};
  f.table4 = {1, 2};
  f.stateTable = {1, 2};
  f.waveNames = {"D1 V1", "D2 V1", "P1"};
  const fs::path out = testing::WriteFixture(ScratchDir(), "display", f);
  std::ofstream(fs::path(out).replace_extension(".dsp")) << "     2\n"
                                                            // two name groups without names
                                                            "     1\n     1\n     0\n\n     0\n\n     0\n"
                                                            "     2\n     1\n     0\n\n     0\n\n     0\n"
                                                            // the tables: no rows, then one row
                                                            "     0\n     1\n     1\n"
                                                            "     1\n     1\n     1\n"
                                                            " 0.100000E+01 0.200000E+01\n";
  setExtractFilename(out.string());
  common::MessageCapture capture;
  ASSERT_EQ(loadResults(), 0);
  ASSERT_EQ(workTables().entries.size(), 2u);
  EXPECT_EQ(workTables().entries[0].displayFlag, 0);
  EXPECT_EQ(workTables().entries[1].displayFlag, 1);
  EXPECT_TRUE(capture.records().empty()) << capture.texts();
}

TEST(ResultsLoad, IndicesOutsideTheirTablesMakeTheFileUnreadable) {
  // A device whose family wants more states than the state table holds, and a node past the kinds.
  Fixture devices;
  devices.devices = {2}; // two ports
  devices.table4 = {1, 1};
  devices.stateTable = {1};
  devices.waveNames = {"Q1 V1", "Q1 V2", "P1"};
  Fixture nodes;
  nodes.nodes = 3;
  for (const Fixture *f : {&devices, &nodes}) {
    common::MessageCapture capture;
    EXPECT_NE(Load(*f, "bounds"), 0);
    EXPECT_TRUE(capture.contains("cannot be opened or read")) << capture.texts();
    EXPECT_FALSE(isResultsLoaded());
  }
}

} // namespace
} // namespace qjeng::dm
