// The synthesis driver: the circuit mode over a walk of request elements (the band and termination
// questions, the file question once, the blocks before the copied circuit, a request of an unknown
// kind), the standalone mode, and the answer cap of a host that answers nothing.
#include "engine/synthesis/syn_driver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/files/file_block.h"
#include "common/files/units.h"
#include "common/linebuf/line_buffer.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/circuit_layout.h"
#include "engine/synthesis/syn_store.h"
#include "engine/synthesis/testing/dialogue_fixture.h"
#include "engine/synthesis/testing/levels_double.h"
#include "engine/synthesis/testing/request_walk.h"

namespace qjeng {
namespace {

namespace fs = std::filesystem;
namespace mk = common::msgkey;
using testing::RequestWalk;
using testing::WalkElement;

constexpr int32_t kTypeRes = 1;
constexpr std::string_view kFileQuestion = " Filename for circuit file/Q to Quit:";

const std::vector<SavedEntry> kCapNetwork = {
    {kCodeRS, 50.0f, 0.0f}, {kCodeCS, 1.2f, 0.0f}, {kCodeRL, 75.0f, 0.0f}};
const std::vector<SavedEntry> kIndNetwork = {
    {kCodeRS, 50.0f, 0.0f}, {kCodeLP, 3.3f, 0.0f}, {kCodeRL, 50.0f, 0.0f}};

class SynDriverTest : public testing::DialogueFixture {
protected:
  void SetUp() override {
    DialogueFixture::SetUp();
    testing::scriptedNetworks().clear();
    dir_ = fs::path(::testing::TempDir()) / "syn_driver";
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // A loaded circuit of three frequencies, 1 to 2 GHz, and its text.
    CompiledCircuit &c = circuit();
    c.nFreq = 3;
    c.freqListPos = 100;
    c.at(100) = 1e9f;
    c.at(101) = 1.5e9f;
    c.at(102) = 2e9f;
    common::BufClr();
    for (const char *line : {"blk", "res 1 2 r=50", "imn 2 3 13 50 1e-12 0", "omn 3 0 11 50 2e-12", "end"})
      common::BufPut(line);
  }

  void Drive(std::vector<WalkElement> elements, int32_t standalone = 0) {
    common::commandStack().current.code = 5;
    common::commandStack().current.arg1 = standalone;
    RequestWalk walk(std::move(elements));
    SynDriverOn(walk);
  }

  int32_t Asked(std::string_view question) const {
    const std::vector<std::string> q = Questions();
    return static_cast<int32_t>(std::count(q.begin(), q.end(), question));
  }

  static std::vector<std::string> FileLines(const fs::path &path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
      lines.push_back(l.substr(0, l.find_last_not_of(' ') + 1));
    return lines;
  }

  fs::path dir_;
};

const WalkElement kResistor = {kTypeRes, {50.0f, 0.0f, 0.0f, 0.0f}};
const WalkElement kInputCap = {kTypeImn, {13.0f, 50.0f, 1e-12f, 0.0f}};
const WalkElement kOutputCap = {kTypeOmn, {11.0f, 50.0f, 2e-12f, 0.0f}};

TEST_F(SynDriverTest, CircuitWithoutRequestsAsksOnlyToContinue) {
  Answer({""});
  Drive({kResistor, kResistor});
  EXPECT_EQ(Questions(), std::vector<std::string>{" Continue to Synthesis? (<Y>/N):"});
  // "n" and "cmd" leave at once; another answer asks again.
  for (const char *leave : {"n", "cmd"}) {
    screen_.clear();
    Answer({"maybe", leave});
    Drive({kInputCap});
    EXPECT_EQ(Asked(" Continue to Synthesis? (<Y>/N):"), 2) << leave;
    EXPECT_EQ(Shown("MATCHING NETWORK"), 0) << leave;
  }
}

TEST_F(SynDriverTest, TwoRequestsAreWrittenBeforeTheCopiedCircuit) {
  testing::scriptedNetworks() = {kCapNetwork, kIndNetwork};
  const fs::path out = dir_ / "matched.ckt";
  // Continue; band, termination, automatic question; the file; band, termination, automatic.
  Answer({"", "", "", "", out.string(), "", "75", ""});
  Drive({kResistor, kInputCap, kResistor, kOutputCap});
  EXPECT_EQ(Asked(kFileQuestion), 1);
  EXPECT_EQ(Shown("INPUT MATCHING NETWORK *****"), 1);
  EXPECT_EQ(Shown("OUTPUT MATCHING NETWORK *****"), 1);
  EXPECT_EQ(Asked(" RT? (X/< 50.0>):"), 2); // the second request is offered 50 again
  EXPECT_EQ(common::cnstblk().circuitFileOpen, 0);
  const std::vector<std::string> want = {" BLK",
                                         " CAP   1   2 C=   1.2000PF",
                                         " *  RS =   50.000",
                                         " *  RL =   75.000",
                                         "  imN1:  2POR 1   2",
                                         " END",
                                         " BLK",
                                         " IND   1   0 L=   3.3000NH",
                                         " *  RS =   50.000",
                                         " *  RL =   50.000",
                                         "  omN1:  2POR 1   1",
                                         " END",
                                         "blk",
                                         "res 1 2 r=50",
                                         "  imn1    2   3",
                                         "  omn1    3   0",
                                         "end"};
  EXPECT_EQ(FileLines(out), want);
  // The request supplied the parasitic, converted to pF.
  EXPECT_EQ(synNet().request.ParasiticKind, kCodeCS);
  EXPECT_FLOAT_EQ(synNet().request.ParasiticValue, 2.0f);
  EXPECT_FLOAT_EQ(synNet().request.RL, 75.0f);
}

TEST_F(SynDriverTest, CopiedLinesAreNotEchoedToTheLog) {
  testing::scriptedNetworks() = {kCapNetwork};
  const fs::path log = dir_ / "run.aud";
  ASSERT_EQ(common::UnitOpen(8, log.string(), "UNKNOWN"), common::kIoStatOk);
  common::cnstblk().auditUnit = 8;
  Answer({"", "", "", "", (dir_ / "m.ckt").string()});
  Drive({kInputCap});
  EXPECT_EQ(common::cnstblk().auditUnit, 8);
  EXPECT_FALSE(common::UnitIsOpen(99));
  common::UnitClose(8);
  std::ifstream in(log);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Continue to Synthesis?"), std::string::npos);
  EXPECT_NE(text.find("imN1:  2POR"), std::string::npos); // the block is echoed
  EXPECT_EQ(text.find("res 1 2 r=50"), std::string::npos) << text;
}

TEST_F(SynDriverTest, BandAndTerminationAnswers) {
  // One number changes F1 only; a band that does not start above 0 and below F2 is asked again;
  // a termination of 0 or below gives 316 and the question again.
  Answer({"", "1.5", "0", "-1", "", "", "q"});
  Drive({kInputCap});
  EXPECT_EQ(Asked(" F1(GHz), F2(GHz)? (X,Y/< 1.000  2.000>):"), 1);
  EXPECT_EQ(Asked(" RT? (X/< 50.0>):"), 3);
  EXPECT_TRUE(Reported(mk::kSynTermination));
  EXPECT_FLOAT_EQ(synNet().request.F1, 1.5f);
  EXPECT_FLOAT_EQ(synNet().request.F2, 2.0f);
  EXPECT_FLOAT_EQ(synNet().request.RL, 50.0f);

  screen_.clear();
  Answer({"", "0 1", "3", "2.5 3", "", "", "q"});
  Drive({kInputCap});
  EXPECT_EQ(Shown(" F1 must lie above 0 and below F2.  Please re-enter."), 2);
  EXPECT_FLOAT_EQ(synNet().request.F1, 2.5f);
  EXPECT_FLOAT_EQ(synNet().request.F2, 3.0f);
}

TEST_F(SynDriverTest, RequestOfAnUnknownKindEndsTheSynthesis) {
  for (float kind : {0.0f, 15.0f, 0.5f}) {
    common::errorWords() = common::ErrorWords{};
    screen_.clear();
    Answer({""});
    Drive({kResistor, {kTypeImn, {kind, 50.0f, 1.0f, 0.0f}}, kOutputCap});
    EXPECT_EQ(common::errorWords().status, 2000) << kind;
    EXPECT_EQ(common::errorWords().detail, 1) << kind;
    EXPECT_EQ(Shown("MATCHING NETWORK"), 0) << kind;
    EXPECT_EQ(Questions().size(), 1u) << kind;
  }
}

TEST_F(SynDriverTest, StandaloneNetworkGoesToTheFileOrTheListing) {
  testing::scriptedNetworks() = {kCapNetwork, kCapNetwork};
  const fs::path out = dir_ / "alone.ckt";
  Answer({"n", "1 50", "1 2", "l", "lct", "", out.string()});
  Drive({}, 1);
  EXPECT_EQ(Asked(" Continue to Synthesis? (<Y>/N):"), 0);
  const std::vector<std::string> lines = FileLines(out);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[2], "  a: 2POR 1   2");
  EXPECT_EQ(lines.back(), " END");

  screen_.clear();
  Answer({"n", "1 50", "1 2", "l", "lct", "", "Q"});
  Drive({}, 1);
  EXPECT_EQ(Shown("Network Description:"), 1);
}

TEST_F(SynDriverTest, TheEndOfTheInputLeavesAsCmdDoes) {
  // Standalone: the first question takes "cmd", and the synthesis leaves at once.
  Drive({}, 1);
  EXPECT_EQ(Questions().size(), 1u);
  EXPECT_EQ(synNet().answers.total, 1);
  EXPECT_TRUE(Reported(mk::kNoAnswerQuits));
  EXPECT_FALSE(Reported(mk::kSynNoAnswer));

  // Circuit mode, the end at the file question: it takes "q", so the network is listed and no
  // file is written.
  synNet() = SynNet{};
  testing::scriptedNetworks() = {kCapNetwork};
  screen_.clear();
  Answer({"", "", "", ""});
  Drive({kInputCap});
  EXPECT_EQ(Asked(kFileQuestion), 1);
  EXPECT_EQ(Shown("Network Description:"), 1);
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(SynDriverTest, AHostThatAnswersEmptyLinesForEverEndsTheSynthesis) {
  // Standalone: the first question of the parasitic dialogue needs three fields.
  common::SetConsoleReader([](std::string &line) {
    line.clear();
    return true;
  });
  Drive({}, 1);
  EXPECT_TRUE(Reported(mk::kSynNoAnswer));
  EXPECT_EQ(synNet().answers.total, 100);
  EXPECT_EQ(Asked(kFileQuestion), 0);
}

} // namespace
} // namespace qjeng
