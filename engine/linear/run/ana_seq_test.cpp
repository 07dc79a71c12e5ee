// The status report of the run sequence and the run sequence on a FakeWalk circuit.
#include "engine/linear/run/ana_seq.h"

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/files/file_block.h"
#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msg/text_output.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/services/api_state.h"
#include "engine/linear/run/lin_run.h"
#include "engine/linear/run/run_entries.h"
#include "engine/linear/run/testing/run_answers.h"
#include "engine/linear/solve/testing/fake_walk.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;

void SetStatus(int32_t status, int32_t sub) {
  common::errorWords() = common::ErrorWords{};
  common::errorWords().status = status;
  common::errorWords().detail = sub;
  linRunState().stopWord = 0;
  apiState().errorFlag = 0;
  cktState().errCount = 0;
  common::fileBlk().errorReported = 0;
}

void ExpectCleared() {
  EXPECT_EQ(common::errorWords().status, 0);
  EXPECT_EQ(common::errorWords().detail, 0);
  EXPECT_EQ(cktState().errCount, 1);
  EXPECT_EQ(common::fileBlk().errorReported, 1);
}

TEST(RptStatus, EveryTableRowReportsItsKey) {
  struct Row {
    int32_t status, sub, key;
  };
  const Row rows[] = {
      {17, 2, mk::kRunCommandLevel},    {17, 4, mk::kRunCommandPop},     {31, 9, mk::kRunNoCircuit},
      {76, 0, mk::kRunNoFrequencies},   {213, 3, mk::kRunOutputRequest}, {214, 1, mk::kRunOutputCircuit},
      {214, 3, mk::kRunOutputPorts},    {214, 6, mk::kRunOutputPorts},   {215, 1, mk::kRunOutputKind},
      {501, 1, mk::kRunSolveFailed},    {501, 2, mk::kRunSolveFailed},   {501, 3, mk::kRunSolveMemory},
      {501, 4, mk::kRunSolveSingular},  {502, 9, mk::kRunPortMatrix},    {502, 12, mk::kRunNoiseData},
      {502, 13, mk::kRunTwoPortOnly},   {502, 16, mk::kRunGroupDelay},   {502, 17, mk::kRunTermination},
      {503, 5, mk::kRunResponseFailed}, {709, 1, mk::kRunScratchCreate}, {709, 2, mk::kRunScratchRead},
      {711, 4, mk::kRunScratchWrite},   {711, 6, mk::kRunPortMatrix},    {712, 1, mk::kRunScratchWrite},
      {712, 4, mk::kRunPortMatrix}};
  circuit().AnalysisKind = kAnalysisLinear;
  for (const Row &r : rows) {
    EXPECT_EQ(StatusKey(r.status, r.sub, false), r.key) << r.status << "/" << r.sub;
    common::MessageCapture cap;
    SetStatus(r.status, r.sub);
    RptStatus();
    EXPECT_EQ(cap.records().size(), 1u) << r.status << "/" << r.sub;
    ExpectCleared();
  }
  EXPECT_EQ(StatusKey(501, 1, true), mk::kRunNlSolveFailed);
  EXPECT_EQ(StatusKey(214, 2, false), 0);
}

TEST(RptStatus, StabilityWarningComesWithTheResponseKey) {
  common::MessageCapture cap;
  SetStatus(502, 19);
  RptStatus();
  ASSERT_EQ(cap.records().size(), 2u);
  EXPECT_EQ(cap.records()[0].severity, common::kSevWarning);
  EXPECT_EQ(cap.records()[1].severity, common::kSevError);
}

TEST(RptStatus, UnmappedStatusIsNeverLostButAStopIsSilent) {
  for (const int32_t status : {800, -5, 33}) {
    common::MessageCapture cap;
    SetStatus(status, 1);
    RptStatus();
    EXPECT_EQ(cap.records().size(), 1u) << status;
    EXPECT_TRUE(cap.contains(std::to_string(status))) << status;
    ExpectCleared();
  }
  {
    // Already reported in the run: no second message.
    common::MessageCapture cap;
    SetStatus(1, 1);
    common::errorWords().ErrFlag = 1;
    RptStatus();
    EXPECT_TRUE(cap.records().empty());
  }
  {
    common::MessageCapture cap;
    SetStatus(1, 1);
    linRunState().stopWord = kStopStatus;
    RptStatus();
    EXPECT_TRUE(cap.records().empty());
    ExpectCleared();
  }
  {
    common::MessageCapture cap;
    SetStatus(214, 2);
    RptStatus();
    EXPECT_TRUE(cap.records().empty());
    ExpectCleared();
  }
}

TEST(AnaSeq, LoadedCircuitIsSweptOnceWithoutReading) {
  test::FakeWalk w;
  w.LoadTee(3);
  CompiledCircuit &c = circuit();
  c.circuitState = 2;
  common::MessageCapture cap;
  for (int run = 0; run < 2; ++run) {
    linRunState().solves = 0;
    common::errorWords() = common::ErrorWords{};
    AnaSeq('M', w);
    EXPECT_EQ(common::errorWords().status, 0);
    EXPECT_EQ(linRunState().solves, 3);
    EXPECT_EQ(c.circuitState, 2); // still loaded: the next call does not read again
  }
  EXPECT_FALSE(cap.contains("not available"));
}

struct SaveProbe {
  static inline int32_t saves = 0;
  static inline int32_t updates = 0;
};

TEST(AnaSeq, NonlinearLevelOffersToSaveChangedVariables) {
  NonlinearLevelSteps &steps = nonlinearLevelSteps();
  steps.cktSetup = steps.dcPreAnalysis = steps.dcAnnot =
      steps.allocHbArrays = [](int32_t &status) { status = 0; };
  steps.updCkt = [] { ++SaveProbe::updates; };
  steps.savCkt = [](bool) { ++SaveProbe::saves; };
  CompiledCircuit &c = circuit();
  struct Case {
    const char *answer;
    int32_t saves;
  };
  for (const Case k : {Case{"", 1}, Case{"Y", 1}, Case{"y", 1}, Case{"n", 0}}) {
    c.AnalysisKind = kAnalysisNonlinear;
    c.circuitState = 2;
    c.runMode = 2;
    hbCtl().varsChanged = 1;
    hbCtl().varsChangedNl = 1;
    std::deque<std::string> answers = {k.answer};
    test::AnswerFrom(answers);
    SaveProbe::saves = SaveProbe::updates = 0;
    std::vector<std::string> screen;
    const common::ScreenSink previous =
        common::SetScreenSink([&screen](bool, std::string_view text) { screen.emplace_back(text); });
    common::errorWords() = common::ErrorWords{};
    AnaSeq('M', test::FakeWalk::Empty());
    common::SetScreenSink(previous);
    EXPECT_EQ(SaveProbe::updates, 1) << k.answer;
    EXPECT_EQ(SaveProbe::saves, k.saves) << k.answer;
    EXPECT_TRUE(answers.empty());
    std::string all;
    for (const std::string &line : screen)
      all += line + "\n";
    EXPECT_NE(all.find("Do you wish to save the updated variables"), std::string::npos) << all;
    EXPECT_NE(all.find("  to a circuit file on disk? (<Y>/N)"), std::string::npos) << all;
  }
  // Without both flags nothing is asked.
  hbCtl().varsChanged = 0;
  SaveProbe::updates = 0;
  AnaSeq('M', test::FakeWalk::Empty());
  EXPECT_EQ(SaveProbe::updates, 0);
  hbCtl().varsChangedNl = 0;
  SetTuneLineReader(nullptr);
  ResetNonlinearLevelSteps();
  c.AnalysisKind = kAnalysisLinear;
}

} // namespace
} // namespace qjeng
