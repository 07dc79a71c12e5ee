// The solve order of circuit blocks: blocks instanced before their definition are walked before
// the blocks that use them, and a circuit that uses itself is refused when the file is read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/input/elements/element_loader.h"
#include "engine/input/testing/load_fixture.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;
using Lines = std::vector<std::string>;

Lines File(const std::vector<Lines> &blocks) {
  Lines out;
  for (const Lines &b : blocks) {
    out.emplace_back("blk");
    out.insert(out.end(), b.begin(), b.end());
    out.emplace_back("end");
  }
  for (const char *l : {"freq", "step 1ghz 2ghz 1ghz", "end"})
    out.emplace_back(l);
  return out;
}

// The record types of one whole walk, up to its end record.
std::vector<int32_t> WalkTypes() {
  common::ResetCurrentElement();
  common::SetErrFlag(0);
  elementWalk().recordKind = -998;
  std::vector<int32_t> types;
  for (int i = 0; i < 200 && (types.empty() || types.back() > -999); ++i) {
    NxtElm();
    types.push_back(common::currentElement().ElmType);
  }
  return types;
}

const Lines kSec = {"ind 1 2 l=2nh", "cap 2 0 c=1pf", "sec: 2por 1 2"};
const Lines kMid = {"sec 1 2", "cap 2 0 c=2pf", "mid: 2por 1 2"};
const Lines kTop = {"mid 1 2", "res 2 0 r=50", "top: 2por 1 2"};

TEST(BlockOrder, BlocksUsedBeforeTheirDefinitionAreWalkedFirst) {
  // Each network written with every circuit defined before its use gives the walk to expect.
  struct Case {
    std::vector<Lines> forward, defined;
  };
  const std::vector<Case> cases = {
      {{kTop, kMid, kSec}, {kSec, kMid, kTop}},
      {{kMid, kTop, kSec}, {kSec, kMid, kTop}},
      {{kMid, kSec, kTop}, {kSec, kMid, kTop}},
      {{kSec, kMid, kTop}, {kSec, kMid, kTop}},
  };
  for (const Case &c : cases) {
    const auto ordered = testing::LoadLines(File(c.defined));
    ASSERT_TRUE(ordered.ok) << ordered.texts;
    const std::vector<int32_t> expected = WalkTypes();
    const auto forward = testing::LoadLines(File(c.forward));
    ASSERT_TRUE(forward.ok) << forward.texts;
    EXPECT_EQ(WalkTypes(), expected);
  }
}

TEST(BlockOrder, CircuitUsingItselfIsRefused) {
  const std::vector<std::vector<Lines>> files = {
      {{"res 1 2 r=10", "sec 2 3", "sec: 2por 1 3"}},
      {{"b 1 2", "res 2 0 r=50", "a: 2por 1 2"}, {"a 1 2", "res 2 0 r=50", "b: 2por 1 2"}},
      {kSec, {"c 1 2", "b: 2por 1 2"}, {"b 1 2", "sec 2 3", "c: 2por 1 3"}},
  };
  for (const auto &blocks : files) {
    const auto r = testing::LoadLines(File(blocks));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.has(mk::kCircuitUsesItself)) << r.texts;
    EXPECT_NE(r.texts.find("uses itself"), std::string::npos) << r.texts;
  }
}

} // namespace
} // namespace qjeng
