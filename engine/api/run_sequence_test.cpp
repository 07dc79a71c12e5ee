// The status report of the run sequence, the run sequence on a FakeWalk circuit and through the
// real harmonic-balance set-up, and the offer to save changed variables.
#include "engine/api/run_sequence.h"

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/files/file_block.h"
#include "common/files/units.h"
#include "common/linebuf/line_buffer.h"
#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msg/message_files.h"
#include "common/msg/text_output.h"
#include "common/msgkeys.h"
#include "common/reader/line_reader.h"
#include "common/testing/console_answers.h"
#include "common/testing/scratch_dir.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/services/api_state.h"
#include "engine/hb/setup/tone_lines.h"
#include "engine/input/testing/load_fixture.h"
#include "engine/linear/run/lin_run.h"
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

std::string FileText(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A diode in a block: a harmonic-balance circuit, and the text a save writes.
const std::vector<std::string> kLines = {"blk",
                                         "diod 1 0 name=d1 is=1e-14 n=1",
                                         "bias 1 0 r=1000 v=5",
                                         "dc: 1por 1",
                                         "end",
                                         "freq",
                                         "harm 0",
                                         "1ghz",
                                         "end"};
constexpr char kSaved[] =
    "blk\ndiod 1 0 name=d1 is=1e-14 n=1\nbias 1 0 r=1000 v=5\ndc: 1por 1\nend\nfreq\nharm 0\n1ghz\nend\n";

// The offer after a harmonic-balance set-up: the write-back of the changed variables and, on a yes
// or an empty answer, the save, whose default name writes the circuit in memory beside the work
// file.
TEST(OfferVariableSave, SavesOnAYesOrAnEmptyAnswer) {
  const std::filesystem::path dir = common::reftest::TestScratchDir("linear");
  common::FileBlk &fb = common::fileBlk();
  const common::FileBlk savedFiles = fb;
  fb.directory = dir.string() + "/";
  fb.workName = "amp";
  common::SetStdoutUnitSink([](std::string_view, bool) {}); // the save's prompts
  CompiledCircuit &c = circuit();
  // The answers to the question and, for a save, to the file question after it (the empty answer
  // takes the default name); the end of the input at either saves nothing, as "n" or "E" do.
  struct Case {
    std::deque<std::string> answers;
    bool saved;
  };
  const Case cases[] = {{{"", ""}, true}, {{"Y", ""}, true}, {{"y", ""}, true},  {{"n"}, false},
                        {{}, false},      {{"y"}, false},    {{"y", "E"}, false}};
  for (const Case &k : cases) {
    const std::string what = k.answers.empty() ? "the end" : k.answers.front();
    std::filesystem::remove(dir / "amp");
    const testing::Loaded loaded = testing::LoadLines(kLines, true, SetSpectrum);
    ASSERT_TRUE(loaded.ok && loaded.keys.empty()) << loaded.texts;
    c.runMode = 2;
    hbCtl().varsChanged = 1;
    hbCtl().varsChangedNl = 1;
    std::deque<std::string> answers = k.answers;
    common::reftest::AnswerFrom(answers);
    std::vector<std::string> screen;
    const common::ScreenSink previous =
        common::SetScreenSink([&screen](bool, std::string_view text) { screen.emplace_back(text); });
    OfferVariableSave();
    common::SetScreenSink(previous);
    EXPECT_EQ(std::filesystem::exists(dir / "amp"), k.saved) << what;
    if (k.saved) {
      EXPECT_EQ(FileText(dir / "amp"), kSaved) << what;
    }
    EXPECT_TRUE(answers.empty());
    std::string all;
    for (const std::string &line : screen)
      all += line + "\n";
    EXPECT_NE(all.find("Do you wish to save the updated variables"), std::string::npos) << all;
    EXPECT_NE(all.find("  to a circuit file on disk? (<Y>/N)"), std::string::npos) << all;
  }
  // Without both flags nothing is asked.
  hbCtl().varsChanged = 0;
  std::deque<std::string> none;
  common::reftest::AnswerFrom(none);
  std::string asked;
  const common::ScreenSink previous =
      common::SetScreenSink([&asked](bool, std::string_view text) { asked.append(text); });
  OfferVariableSave();
  common::SetScreenSink(previous);
  EXPECT_EQ(asked.find("Do you wish"), std::string::npos) << asked;
  hbCtl().varsChangedNl = 0;
  common::SetStdoutUnitSink(nullptr);
  common::SetConsoleReader({});
  fb = savedFiles;
}

// The nonlinear level runs the real harmonic-balance set-up: a circuit it refuses (no device) ends
// the level with the set-up's own message, and nothing is offered for saving.
TEST(AnaSeq, RefusedHarmonicBalanceSetUpEndsTheLevel) {
  const testing::Loaded loaded = testing::LoadLines(
      {"blk", "res 1 0 r=50", "bias 1 0 r=1000 v=5", "top: 1por 1", "end", "freq", "harm 2", "1ghz", "end"},
      true, SetSpectrum);
  ASSERT_TRUE(loaded.ok) << loaded.texts;
  CompiledCircuit &c = circuit();
  c.AnalysisKind = kAnalysisNonlinear;
  c.circuitState = 2;
  c.runMode = 2;
  hbCtl().varsChanged = 1;
  hbCtl().varsChangedNl = 1;
  std::string screen;
  const common::ScreenSink previous =
      common::SetScreenSink([&screen](bool, std::string_view text) { screen.append(text); });
  common::errorWords() = common::ErrorWords{};
  const common::MessageCapture said;
  AnaSeq('M', test::FakeWalk::Empty());
  common::SetScreenSink(previous);
  EXPECT_NE(cktState().errCount, 0);
  EXPECT_TRUE(said.contains(common::errmsg_text(mk::kElabNoDevicePort), common::kSevError)) << said.texts();
  EXPECT_EQ(screen.find("Do you wish"), std::string::npos) << screen;
  hbCtl().varsChanged = 0;
  hbCtl().varsChangedNl = 0;
  c.AnalysisKind = kAnalysisLinear;
}

} // namespace
} // namespace qjeng
