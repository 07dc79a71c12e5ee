// Tune parameters: values stored in the compiled circuit and seen by the next element load,
// sweeps armed and stepped, the refusals, and the information block of a tuning start.
#include "engine/tune/tune_params.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/current_element.h"
#include "common/files/file_block.h"
#include "common/files/units.h"
#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msg/message_files.h"
#include "common/msgkeys.h"
#include "common/numeric/numeric_hooks.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/services/runfiles.h"
#include "engine/input/testing/load_fixture.h"
#include "engine/input/testing/tune_fixture.h"
#include "engine/tune/tuning.h"

namespace qjeng {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kCircuit = {
    "* tune parameters",      // 1
    "x0: 47",                 // 2
    "blk",                    // 3
    "res 1 2 r=50",           // 4
    "cap 2 0 c=1pf q=(2*x0)", // 5
    "filt: 2por 1 2",         // 6
    "end",                    // 7
    "freq",                   // 8
    "step 1ghz 2ghz 1ghz",    // 9
    "end",                    // 10
};

using testing::LoadedPar;

int32_t Define(int32_t line, std::string_view name, std::string_view value) {
  return TuneDef(line, common::padded(name, kTuneTextLength), common::padded(value, kTuneTextLength));
}

// The tuning analysis of these tests: the value of the tuned word at each analysis.
std::vector<float> gAnalysed;
void RecordAnalysis() { gAnalysed.push_back(circuit().at(tuneState().tunedWord)); }

class TuneParams : public ::testing::Test {
protected:
  void SetUp() override {
    const auto r = testing::LoadLines(kCircuit);
    ASSERT_TRUE(r.ok) << r.texts;
    TuneState &ts = tuneState();
    ts.SweepActive = 0;
    ts.SweepCount = 0;
    ts.TuneInfoPending = 0;
    gAnalysed.clear();
    SetTuneAnalysis(RecordAnalysis);
  }
  void TearDown() override { SetTuneAnalysis(bound_); }

private:
  TuneAnalysis bound_ = tuneAnalysis();
};

TEST_F(TuneParams, StoredValueReachesTheNextLoad) {
  EXPECT_EQ(LoadedPar(1, 3), 50.0f);
  EXPECT_EQ(Define(4, "r", "75"), 0);
  EXPECT_EQ(LoadedPar(1, 3), 75.0f);
  EXPECT_EQ(Define(4, "R", "100"), 0) << "names compare case-blind";
  EXPECT_EQ(LoadedPar(1, 3), 100.0f);
}

TEST_F(TuneParams, NamedValueIsStoredAtItsPosition) {
  const int32_t entry = lineMarkMap().words[1];
  ASSERT_EQ(entry % 10, 9);
  EXPECT_EQ(Define(2, "whatever", "12"), 0);
  EXPECT_EQ(circuit().at(entry / 10), 12.0f);
}

TEST_F(TuneParams, ResultCodes) {
  struct Case {
    int32_t line;
    std::string name;
    std::string value;
    int32_t code;
  };
  const Case cases[] = {
      {4, "r", "1 2", 1},       {4, "ana", "1 2", 1},   {4, "end", "1 2", 1},   {4, "r", "", 1},
      {4, "r", "1 2 3 4 5", 1}, {4, "r", "x", 4},       {4, "r", "?5?", 4},     {4, "r", "1 x 1", 5},
      {4, "r", "1 2 x", 6},     {4, "r", "1 2 3 x", 7}, {4, "r", "2 1 0.5", 8}, {4, "r", "1 2 0", 8},
      {4, "r", "1 2 -1", 8},    {4, "zz", "5", 10},     {5, "q", "5", 9},       {3, "r", "5", 10},
      {0, "r", "5", 10},        {99, "r", "5", 10},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Define(c.line, c.name, c.value), c.code) << c.name << " = " << c.value;
    EXPECT_EQ(tuneState().SweepActive, 0) << "nothing armed by " << c.value;
  }
  EXPECT_EQ(LoadedPar(1, 3), 50.0f) << "nothing stored";
}

TEST_F(TuneParams, SweepsStepThroughTheirValues) {
  EXPECT_EQ(Define(4, "r", "1 2 0.5"), 0);
  TuneState &ts = tuneState();
  EXPECT_EQ(ts.SweepActive, 1);
  EXPECT_EQ(ts.SweepCount, -1);
  EXPECT_EQ(circuit().at(ts.tunedWord), 1.0f);
  // The steps "ana" runs, one analysis after each.
  std::vector<float> values{circuit().at(ts.tunedWord)};
  ts.SweepCount = 0;
  for (int i = 0; i < 10 && ts.SweepActive == 1; ++i) {
    TuneStep(kTuneStepLevel);
    common::PopNxt();
    common::PopNxt();
    if (ts.SweepActive == 1)
      values.push_back(circuit().at(ts.tunedWord));
  }
  EXPECT_EQ(values, (std::vector<float>{1.0f, 1.5f, 2.0f}));

  EXPECT_EQ(Define(4, "r", "10 20 10 %"), 0);
  EXPECT_FLOAT_EQ(ts.sweepStep, 1.0f);
  ts.SweepActive = 0;
}

// One analysis per value of the sweep, each with its value in place.
TEST_F(TuneParams, AnaRunsTheArmedSweepToItsEnd) {
  EXPECT_EQ(Define(4, "r", "1 2 0.5"), 0);
  EXPECT_EQ(Define(4, "ana", "0"), 0);
  EXPECT_EQ(gAnalysed, (std::vector<float>{1.0f, 1.5f, 2.0f}));
  EXPECT_EQ(tuneState().SweepActive, 0);
  EXPECT_EQ(tuneState().SweepCount, 3);
  EXPECT_EQ(LoadedPar(1, 3), 2.0f);
}

// With no analysis given, each step says so and the sweep still ends.
TEST_F(TuneParams, AnaWithoutAnAnalysisReportsEachStep) {
  SetTuneAnalysis(nullptr);
  EXPECT_EQ(Define(4, "r", "1 2 0.5"), 0);
  common::MessageCapture capture;
  EXPECT_EQ(Define(4, "ana", "0"), 0);
  const std::string text = common::errmsg_text(common::msgkey::kNotAvailable);
  ASSERT_EQ(capture.records().size(), 3u) << capture.texts();
  EXPECT_TRUE(capture.contains(text.substr(text.find(' ')), common::kSevError)) << capture.texts();
  EXPECT_EQ(tuneState().SweepActive, 0);
  EXPECT_EQ(LoadedPar(1, 3), 2.0f);
  common::errorWords() = common::ErrorWords{};
}

TEST_F(TuneParams, OverlongSweepIsRefused) {
  EXPECT_EQ(Define(4, "r", "1 1000000 1"), 8);
  EXPECT_EQ(tuneState().SweepActive, 0);
}

int StopAlways() { return 1; }

TEST_F(TuneParams, StopRequestEndsTheSweep) {
  EXPECT_EQ(Define(4, "r", "1 5 1"), 0);
  common::SetStopPoll(&StopAlways);
  EXPECT_EQ(Define(4, "ana", "0"), 0);
  common::SetStopPoll(nullptr);
  EXPECT_EQ(tuneState().SweepActive, 0);
  EXPECT_EQ(common::errorWords().status, 1501);
  common::errorWords().status = 0;
  EXPECT_EQ(LoadedPar(1, 3), 1.0f);
}

TEST_F(TuneParams, InformationBlockOncePerStart) {
  const fs::path aud = fs::temp_directory_path() / ("tune_params_" + std::to_string(::getpid()) + ".aud");
  const std::string head = std::string(kAuditHeading) + "\n";
  std::ofstream(aud) << head;
  common::fileBlk().auditName = aud.string();
  const int32_t unit = common::cnstblk().auditUnit;
  common::UnitClose(unit);
  tuneState().TuneInfoPending = 1;
  EXPECT_EQ(Define(4, "r", "1 2 0.5"), 0);
  EXPECT_EQ(Define(4, "r", "75"), 0);
  std::ifstream in(aud);
  std::stringstream all;
  all << in.rdbuf();
  const std::string want = head + "\n\n\n\n# Tune Information " + std::string(41, '#') + "\n\n" +
                           std::string(10, ' ') + "Line:    4" + std::string(8, ' ') + "Tune: r=1 2 0.5\n\n" +
                           std::string(60, '#') + "\n";
  EXPECT_EQ(all.str(), want);
  // A file of the user's at the audit's name gets no block.
  std::ofstream(aud) << "head\n";
  tuneState().TuneInfoPending = 1;
  EXPECT_EQ(Define(4, "r", "1 2 0.5"), 0);
  std::ifstream again(aud);
  std::stringstream kept;
  kept << again.rdbuf();
  EXPECT_EQ(kept.str(), "head\n");
  fs::remove(aud);
  tuneState().SweepActive = 0;
}

} // namespace
} // namespace qjeng
