// Element loading: the walk, the fast and general paths, values looked up at each load, models,
// the ambient temperature and the state tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/input/elements/element_loader.h"
#include "engine/input/testing/load_fixture.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;
using Lines = std::vector<std::string>;
const Lines kFreq = {"freq", "step 1ghz 2ghz 1ghz", "end"};

Lines Block(Lines head, const Lines &elements, const std::string &ports = "c: 2por 1 2") {
  head.push_back("blk");
  head.insert(head.end(), elements.begin(), elements.end());
  head.push_back(ports);
  head.push_back("end");
  head.insert(head.end(), kFreq.begin(), kFreq.end());
  return head;
}

float Par(int32_t k) { return common::currentElement().ElmPar[static_cast<size_t>(k - 1)]; }

void StartWalk() {
  common::ResetCurrentElement();
  common::SetErrFlag(0);
  elementWalk().recordKind = -998;
}

TEST(ElementLoader, WalkOfABlock) {
  const auto r = testing::LoadLines(Block({}, {"res 1 2 r=50", "cap 2 0 c=1pf"}));
  ASSERT_TRUE(r.ok) << r.texts;
  StartWalk();
  common::CurrentElement &e = common::currentElement();
  std::vector<int32_t> types;
  for (int i = 0; i < 10 && (types.empty() || types.back() != -999); ++i) {
    NxtElm();
    types.push_back(e.ElmType);
    if (e.ElmType == -2) {
      EXPECT_EQ(e.ElmFirstPar, 2) << "node count of the circuit";
    }
    if (e.ElmType == 1) {
      EXPECT_EQ(e.ElmFirstPar, 2);
      EXPECT_EQ(Par(3), 50.0f);
      EXPECT_EQ(Par(4), -1.0f);
      EXPECT_EQ(e.ElmNode[0], 1);
      EXPECT_EQ(e.ElmNode[1], 2);
    }
  }
  EXPECT_EQ(types, (std::vector<int32_t>{-2, 1, 3, 202, 0, -999}));
}

TEST(ElementLoader, GeneralPathAgreesWithTheFastPath) {
  const auto r = testing::LoadLines(Block({"x: 50"}, {"res 1 2 r=x"}));
  ASSERT_TRUE(r.ok) << r.texts;
  StartWalk();
  NxtElm();
  NxtElm();
  const common::CurrentElement &e = common::currentElement();
  EXPECT_EQ(e.ElmType, 1);
  EXPECT_EQ(e.ElmFirstPar, 2);
  EXPECT_EQ(Par(3), 50.0f);
  EXPECT_EQ(Par(4), -1.0f);
  EXPECT_EQ(e.ElmNode[1], 2);
}

TEST(ElementLoader, VariableChangesTheNextLoad) {
  const auto r = testing::LoadLines(Block({"l0: ?1nh 1.5nh 3nh?"}, {"ind 1 2 l=l0"}));
  ASSERT_TRUE(r.ok) << r.texts;
  StartWalk();
  NxtElm();
  NxtElm();
  EXPECT_FLOAT_EQ(Par(3), 1.5e-9f);
  circuit().at(static_cast<int32_t>(varTab().location[0])) = 2e-9f;
  StartWalk();
  NxtElm();
  NxtElm();
  EXPECT_FLOAT_EQ(Par(3), 2e-9f);
}

// A sweep keeps the records it has decoded; a rewrite of any node or value word of one, the
// last word of the record included, must be read at the next walk, and the old word again once
// it is restored.
TEST(ElementLoader, RewrittenWordsOfAKeptRecordAreReadAgain) {
  struct Case {
    std::string line;
    int32_t values; // value words at 7, 9, ... from the record's start
  };
  for (const Case &c : {Case{"res 1 2 r=50", 2}, Case{"cap 1 2 c=1pf", 4}}) {
    const auto r = testing::LoadLines(Block({}, {c.line}));
    ASSERT_TRUE(r.ok) << r.texts;
    auto load = [] {
      StartWalk();
      NxtElm();
      NxtElm();
    };
    load();
    const auto p = static_cast<int32_t>(circuit().at(elementWalk().position));
    // Node words at 2 and 4, then the values; each read as the element's node or parameter.
    auto seen = [&](int32_t k) {
      const common::CurrentElement &e = common::currentElement();
      return k < 2 ? static_cast<float>(e.ElmNode[static_cast<size_t>(k)]) : Par(k + 1);
    };
    for (int32_t k = 0; k < 2 + c.values; ++k) {
      const int32_t at = p + (k < 2 ? 2 + 2 * k : 7 + 2 * (k - 2));
      const float old = circuit().at(at);
      load();
      ASSERT_EQ(seen(k), old) << c.line << " word " << at - p;
      circuit().at(at) = static_cast<float>(5 + k);
      load();
      EXPECT_EQ(seen(k), static_cast<float>(5 + k)) << c.line << " word " << at - p;
      circuit().at(at) = old;
      load();
      EXPECT_EQ(seen(k), old) << c.line << " word " << at - p;
    }
  }
}

TEST(ElementLoader, EquationOfTheFrequency) {
  const auto r = testing::LoadLines(Block({}, {"res 1 2 r=(100*f/1e9)"}));
  ASSERT_TRUE(r.ok) << r.texts;
  for (const auto &[f, want] : {std::pair{1e9, 100.0f}, std::pair{2.5e9, 250.0f}}) {
    StartWalk();
    common::currentElement().ElmFreq = static_cast<float>(f);
    NxtElm();
    NxtElm();
    EXPECT_FLOAT_EQ(Par(3), want) << f;
  }
}

TEST(ElementLoader, ModelValuesAndOverrides) {
  // capq: c q fres fq tc temp mod; a model record of its one list written by hand.
  // No model card defines m1: the load fails at the end check, the records stay for the walk.
  auto r = testing::LoadLines(Block({}, {"capq 1 2 mod=m1", "capq 1 2 mod=m1 c=5pf"}));
  EXPECT_TRUE(r.has(mk::kModelNotFound)) << r.texts;
  const int32_t m = testing::Entry("m1");
  ASSERT_GE(m, 0);
  EXPECT_EQ(circuitTable().kinds[static_cast<size_t>(m)], 13000.0f + 96);
  CompiledCircuit &c = circuit();
  const int32_t at = c.upFill;
  const std::vector<float> model = {96, 1, 0, 1, 2e-12f, 1, 5e9f, 1, 40, 1, 1e9f, 1, 0.01f, 1, 300, 50, 0};
  for (size_t i = 0; i < model.size(); ++i)
    c.at(at + static_cast<int32_t>(i)) = model[i];
  circuitTable().results[static_cast<size_t>(m)] = static_cast<float>(at);
  StartWalk();
  NxtElm();
  NxtElm();
  EXPECT_FLOAT_EQ(Par(3), 2e-12f);
  EXPECT_FLOAT_EQ(Par(5), 40.0f);
  EXPECT_FLOAT_EQ(Par(8), 300.0f);
  NxtElm();
  EXPECT_FLOAT_EQ(Par(3), 5e-12f) << "the line's own value overrides";
  EXPECT_FLOAT_EQ(Par(5), 40.0f);
  // A name that is no model of the type.
  circuitTable().kinds[static_cast<size_t>(m)] = 13001.0f;
  StartWalk();
  NxtElm();
  NxtElm();
  EXPECT_EQ(common::errorWords().code, mk::kNotAModel);
  EXPECT_NE(common::errorWords().ErrFlag, 0);
}

TEST(ElementLoader, AmbientTemperature) {
  auto r = testing::LoadLines(Block({}, {"res 1 2 r=1"}));
  ASSERT_TRUE(r.ok);
  int32_t status = -1;
  EXPECT_EQ(GetTAmbient(status), 298.0f);
  EXPECT_EQ(status, 0);
  r = testing::LoadLines(Block({"tambient: -5"}, {"res 1 2 r=1"}));
  ASSERT_TRUE(r.ok);
  common::SetErrFlag(0);
  EXPECT_EQ(GetTAmbient(status), -5.0f);
  EXPECT_EQ(status, 1);
  EXPECT_NE(common::errorWords().ErrFlag, 0);
  r = testing::LoadLines(Block({"tambient: 310"}, {"res 1 2 r=1"}));
  EXPECT_EQ(GetTAmbient(status), 310.0f);
  EXPECT_EQ(status, 0);
}

TEST(ElementLoader, StateTable) {
  const auto r = testing::LoadLines(Block({"tab: 0"}, {"res 1 2 r=1"}));
  ASSERT_TRUE(r.ok);
  const int32_t t = testing::Entry("tab");
  CompiledCircuit &c = circuit();
  const int32_t at = c.upFill;
  for (float w : {2.0f, 1.0f, 10.0f, 2.0f, 20.0f})
    c.at(c.upFill++) = w;
  circuitTable().results[static_cast<size_t>(t)] = static_cast<float>(at);
  common::CurrentElement &e = common::currentElement();
  common::SetErrFlag(0);
  e.ElmPar[0] = 1.0005f;
  e.ElmPar[1] = static_cast<float>(at);
  StateCkt(1);
  EXPECT_EQ(e.ElmPar[0], 10.0f);
  e.ElmPar[0] = 1.01f;
  e.ElmPar[1] = static_cast<float>(at);
  common::MessageCapture capture;
  StateCkt(1);
  EXPECT_EQ(common::errorWords().code, mk::kNoStateMatch);
  ASSERT_FALSE(capture.records().empty());
  EXPECT_NE(capture.records().back().text.find("tab"), std::string::npos) << capture.records().back().text;
  EXPECT_NE(common::errorWords().ErrFlag, 0);
}

TEST(ElementLoader, BrokenPointerIsRefused) {
  const auto r = testing::LoadLines(Block({}, {"res 1 2 r=1"}));
  ASSERT_TRUE(r.ok);
  const int32_t top = testing::Word(FindBlk(2) + 1);
  circuit().at(top - 2) = 70000.0f;
  StartWalk();
  NxtElm();
  NxtElm();
  EXPECT_EQ(common::currentElement().ElmType, -999);
  EXPECT_EQ(common::errorWords().code, mk::kPositionOutside);
}

TEST(ElementLoader, InstanceCarriesTheStartOfItsStoredBlock) {
  Lines lines = {"blk", "res 1 2 r=50", "sub: 2por 1 2", "end"};
  const Lines top = Block({}, {"sub 1 2", "sub 2 3"}, "top: 2por 1 3");
  lines.insert(lines.end(), top.begin(), top.end());
  const auto r = testing::LoadLines(lines);
  ASSERT_TRUE(r.ok) << r.texts;
  const auto stored = static_cast<float>(circuitTable().results[static_cast<size_t>(testing::Entry("sub"))]);
  ASSERT_GT(stored, 0.0f);
  StartWalk();
  common::CurrentElement &e = common::currentElement();
  int instances = 0;
  for (int i = 0; i < 20 && e.ElmType != -999; ++i) {
    NxtElm();
    if (e.ElmType != 226)
      continue;
    ++instances;
    EXPECT_EQ(e.ElmFirstPar, 4);
    EXPECT_EQ(Par(e.ElmFirstPar + 1), stored);
  }
  EXPECT_EQ(instances, 2);
}

// A sweep walks the same circuit again and again, from kept records and past block ends read
// without the full step: every walk must load what the first one loaded, step by step.
TEST(ElementLoader, RepeatedWalksLoadAlike) {
  Lines lines = {"blk", "ind 1 2 l=5nh", "cap 2 0 c=2pf", "res 2 3 r=50", "sub: 2por 1 3", "end"};
  const Lines top = Block({}, {"sub 1 2", "sub 2 3", "cap 3 0 c=1pf"}, "top: 2por 1 3");
  lines.insert(lines.end(), top.begin(), top.end());
  const auto r = testing::LoadLines(lines);
  ASSERT_TRUE(r.ok) << r.texts;
  using Step = std::vector<float>;
  auto walk = [] {
    StartWalk();
    const common::CurrentElement &e = common::currentElement();
    std::vector<Step> steps;
    for (int i = 0; i < 40 && (steps.empty() || e.ElmType != -999); ++i) {
      NxtElm();
      Step s = {static_cast<float>(e.ElmType), static_cast<float>(e.ElmFirstPar),
                static_cast<float>(e.ElmVariant), static_cast<float>(elementWalk().position)};
      for (size_t k = 0; k < 4; ++k)
        s.push_back(static_cast<float>(e.ElmNode[k]));
      for (int32_t k = 1; k <= 4; ++k)
        s.push_back(Par(e.ElmFirstPar + k));
      steps.push_back(s);
    }
    return steps;
  };
  const std::vector<Step> first = walk();
  std::vector<float> types;
  for (const Step &s : first)
    types.push_back(s[0]);
  EXPECT_EQ(types, (std::vector<float>{-2, 2, 3, 1, 202, 0, -2, 226, 226, 3, 202, 0, -999}));
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(walk(), first) << "walk " << k + 2;
}

} // namespace
} // namespace qjeng
