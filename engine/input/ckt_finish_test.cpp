#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/input/block_readers.h"
#include "engine/input/reader.h"
#include "engine/input/testing/load_fixture.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;
using testing::LoadLines;

const std::vector<std::string> kFile = {
    "BLK",          "RES 1 2 R=50", "amp: 2POR 1 2", "END",          "BLK",           "RES 1 0 R=50",
    "load: 1POR 1", "END",          "BLK",           "RES 1 0 R=50", "third: 1POR 1", "END",
    "FREQ",         "1GHZ",         "END",           "OUT",          "PRI amp S",     "END"};

// Loads the file, then clears what the test sets up and the reader's verdict.
class CktFinishTest : public ::testing::Test {
protected:
  void SetUp() override { Load(kFile); }
  void Load(const std::vector<std::string> &lines) {
    LoadLines(lines);
    varTab().count = 0;
    cktState().errCount = 0;
    cktReader().keys.clear();
  }
  static int32_t AddVar(float location, float type) {
    VarTab &t = varTab();
    const auto i = static_cast<size_t>(t.count++);
    t.location[i] = location;
    t.typeWord[i] = type;
    t.link[i] = 0.0f;
    t.unitCode[i] = 0.0f;
    t.unitWord[i] = {' ', ' ', ' ', ' '};
    return static_cast<int32_t>(i);
  }
  // Free words at the low end for the test's values.
  static int32_t Words(std::initializer_list<float> values) {
    CompiledCircuit &c = circuit();
    const int32_t at = c.upFill;
    for (float v : values)
      c.at(c.upFill++) = v;
    return at;
  }
  static int32_t Count(int32_t key) {
    int32_t n = 0;
    for (int32_t k : cktReader().keys)
      n += k == key ? 1 : 0;
    return n;
  }
};

TEST_F(CktFinishTest, PendingLocationsAndUnits) {
  CircuitTable &ct = circuitTable();
  ct.unitWord[2] = {'m', 'm', ' ', ' '};
  ct.unitCode[2] = 1e-3f;
  const int32_t third = static_cast<int32_t>(ct.results[2]);
  const int32_t a = AddVar(-0.003f, 0.0f);
  varTab().link[0] = 3.0f;
  const int32_t w = Words({42.0f});
  circuit().at(120) = static_cast<float>(w);
  const int32_t b = AddVar(-120.0f, 0.0f);
  const int32_t c = AddVar(static_cast<float>(w), 0.0f);
  CktFinish();
  const VarTab &t = varTab();
  EXPECT_EQ(t.location[static_cast<size_t>(a)], static_cast<float>(third));
  EXPECT_EQ(t.current[static_cast<size_t>(a)], circuit().at(third));
  EXPECT_EQ(t.start[static_cast<size_t>(a)], circuit().at(third));
  EXPECT_EQ(t.unitWord[static_cast<size_t>(a)][0], 'm');
  EXPECT_EQ(t.unitCode[static_cast<size_t>(a)], 1e-3f);
  EXPECT_EQ(t.link[static_cast<size_t>(a)], 0.0f);
  EXPECT_EQ(t.location[static_cast<size_t>(b)], static_cast<float>(w));
  EXPECT_EQ(t.current[static_cast<size_t>(b)], 42.0f);
  EXPECT_EQ(t.unitCode[static_cast<size_t>(c)], 1.0f);
  EXPECT_EQ(linCtl().SetupCount, 1);
}

TEST_F(CktFinishTest, DuplicateVariablesGiveOneMessage) {
  const int32_t w = Words({1.0f, 0.0f});
  const int32_t ptr1 = Words({static_cast<float>(w)});
  const int32_t ptr2 = Words({static_cast<float>(w)});
  AddVar(static_cast<float>(ptr1), 3.0f);
  AddVar(static_cast<float>(ptr2), 3.0f);
  AddVar(static_cast<float>(ptr2), 3.0f);
  CktFinish();
  EXPECT_EQ(Count(mk::kVarSharesLocation), 2); // the first and the second each match a later one
  Load(kFile);
  AddVar(static_cast<float>(ptr1), 3.0f);
  AddVar(static_cast<float>(ptr2), 3.0f);
  CktFinish();
  EXPECT_EQ(Count(mk::kVarSharesLocation), 1);
}

TEST_F(CktFinishTest, UnusedCircuitsAndNoFrequencies) {
  common::MessageCapture capture;
  Load({"TAMBIENT: 300", "x: 3", "BLK", "RES 1 2 R=50", "amp: 2POR 1 2", "END", "FREQ", "1GHZ", "END", "OUT",
        "PRI amp S", "END"});
  capture.clear();
  circuit().nFreq = 0;
  CktFinish();
  EXPECT_TRUE(capture.contains("x is named but never used", common::kSevWarning)) << capture.texts();
  EXPECT_FALSE(capture.contains("TAMBIENT is named")) << capture.texts();
  EXPECT_EQ(Count(mk::kNoFrequencies), 1);
  EXPECT_TRUE(capture.contains("Errors found in the circuit file: 1")) << capture.texts();
}

TEST_F(CktFinishTest, Bounds) {
  const int32_t w = Words({1.0f, 5.0f, 5.0f});
  AddVar(static_cast<float>(w + 1), 1.0f);
  CktFinish();
  EXPECT_EQ(Count(mk::kVarAboveBound), 0);
  circuit().at(w + 1) = 5.0001f;
  Load(kFile);
  const int32_t v = Words({1.0f, 5.0001f, 5.0f});
  AddVar(static_cast<float>(v + 1), 1.0f);
  CktFinish();
  EXPECT_EQ(Count(mk::kVarAboveBound), 1);
}

TEST_F(CktFinishTest, SlotMap) {
  StatOpt &s = statOpt();
  const int32_t w = Words({1.0f, 2.0f, 3.0f});
  s.at(41) = 2.0f;
  s.at(45) = 200.0f;
  s.at(201) = 0.0f; // entry 1: no parameter
  s.at(209) = static_cast<float>(w + 1);
  AddVar(static_cast<float>(w), 0.0f);
  AddVar(static_cast<float>(w + 1), 0.0f);
  s.fill = 101;
  CktFinish();
  EXPECT_EQ(s.at(101), 2.0f); // a new slot after the one toleranced parameter
  EXPECT_EQ(s.at(102), 1.0f); // the toleranced parameter's number
  EXPECT_EQ(s.at(103), static_cast<float>(w));
  EXPECT_EQ(s.at(42), 1.0f);
  EXPECT_EQ(s.at(50), 2.0f);
  EXPECT_EQ(s.fill, 104 + 4);
  s.at(41) = 0.0f;
  Load(kFile);
  for (int32_t i = 0; i < 100; ++i)
    AddVar(static_cast<float>(Words({0.0f})), 0.0f);
  s.at(41) = 1.0f;
  s.at(45) = 300.0f;
  s.at(301) = static_cast<float>(Words({0.0f}));
  s.fill = 101;
  CktFinish();
  EXPECT_EQ(Count(mk::kTooManySlots), 1);
  s.at(41) = 0.0f;
}

TEST_F(CktFinishTest, GoalOnePortWithoutOutputLine) {
  Load({"BLK", "RES 1 2 R=50", "amp: 2POR 1 2", "END", "BLK", "RES 1 0 R=50", "load: 1POR 1", "END", "FREQ",
        "1GHZ", "END", "OUT", "PRI amp S", "END", "OPT", "amp z1 load is21 1", "END"});
  CktFinish();
  EXPECT_EQ(Count(mk::kGoalTermNotInOutput), 1);
  Load({"BLK", "RES 1 2 R=50", "amp: 2POR 1 2", "END", "BLK", "RES 1 0 R=50", "load: 1POR 1", "END", "FREQ",
        "1GHZ", "END", "OUT", "PRI amp S Z1 load", "END", "OPT", "amp z1 load is21 1", "END"});
  CktFinish();
  EXPECT_EQ(Count(mk::kGoalTermNotInOutput), 0);
}

TEST_F(CktFinishTest, ReferenceResistance) {
  Load({"rsrce: 75", "BLK", "RES 1 2 R=50", "amp: 2POR 1 2", "END", "FREQ", "1GHZ", "END", "OUT", "PRI amp S",
        "END"});
  EXPECT_EQ(linCtl().RefResistance, 75.0f);
}

} // namespace
} // namespace qjeng
