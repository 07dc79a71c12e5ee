#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/input/block_readers.h"
#include "engine/input/reader.h"
#include "engine/input/testing/block_fixture.h"
#include "engine/input/testing/load_fixture.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;
using testing::LoadLines;
using testing::Word;

using testing::KeyOf;

// Circuits amp (2 ports), quad (4), tri (3), load (1); "ref" only named by a DATA block.
testing::Loaded LoadOut(std::vector<std::string> out) {
  std::vector<std::string> lines = testing::kFourCircuits;
  lines.emplace_back("OUT");
  for (auto &l : out)
    lines.push_back(l);
  lines.emplace_back("END");
  lines.emplace_back("DATA");
  lines.emplace_back("ref: 1");
  lines.emplace_back("END");
  return LoadLines(lines);
}

// The records of the output list in order.
std::vector<int32_t> Records() {
  std::vector<int32_t> out;
  for (int32_t p = linCtl().OutListStart; p > 0 && Word(p) != 0; --p)
    out.push_back(Word(p));
  return out;
}

struct Record {
  int32_t kind, circuit, response, g;
  std::vector<int32_t> gd;
  int32_t ports;
  std::vector<std::vector<float>> terms;
  int32_t termStart;
};

Record Read(int32_t pos) {
  Record r;
  const CompiledCircuit &c = circuit();
  r.kind = Word(pos);
  r.circuit = Word(pos + 1);
  r.response = Word(pos + 2);
  r.g = Word(pos + 3);
  for (int32_t i = 0; i < r.g; ++i)
    r.gd.push_back(Word(pos + 4 + i));
  r.ports = Word(pos + 4 + r.g);
  r.termStart = pos + 5 + r.g;
  for (int32_t p = 0; p < r.ports; ++p)
    r.terms.push_back(
        {c.at(r.termStart + 3 * p), c.at(r.termStart + 3 * p + 1), c.at(r.termStart + 3 * p + 2)});
  return r;
}

using Terms = std::vector<std::vector<float>>;

TEST(OutBlock, DefaultTerminationsAndResponse) {
  const auto r = LoadOut({"p amp s"});
  const auto recs = Records();
  ASSERT_EQ(recs.size(), 1u) << r.texts;
  const Record rec = Read(recs[0]);
  EXPECT_EQ(rec.kind, 1);
  EXPECT_EQ(rec.response, 1);
  EXPECT_EQ(rec.g, 0);
  EXPECT_EQ(rec.ports, 2);
  EXPECT_EQ(rec.circuit,
            static_cast<int32_t>(circuitTable().results[static_cast<size_t>(testing::Entry("amp"))]));
  EXPECT_EQ(rec.terms, (Terms{{1, 50, 0}, {1, 50, 0}}));
  EXPECT_EQ(FindBlk(kBlkOut) > 0, true);
}

TEST(OutBlock, Terminations) {
  LoadOut({"pri amp s z1 25 z2 30 10"});
  EXPECT_EQ(Read(Records()[0]).terms, (Terms{{2, 25, 0}, {2, 30, 10}}));
  LoadOut({"pri quad s r1 75"});
  EXPECT_EQ(Read(Records()[0]).terms, (Terms{{1, 75, 0}, {1, 75, 0}, {1, 75, 0}, {1, 75, 0}}));
  auto r = LoadOut({"pri amp s z1 0"});
  EXPECT_EQ(cktReader().keys.front(), KeyOf(57)) << r.texts;
}

TEST(OutBlock, OnePortTerminationsShareOneBlock) {
  LoadOut({"pri amp s z1 load z2 load"});
  const Record rec = Read(Records()[0]);
  ASSERT_EQ(rec.terms.size(), 2u);
  EXPECT_EQ(rec.terms[0][0], 14);
  EXPECT_EQ(rec.terms[1][0], 14);
  EXPECT_EQ(rec.terms[0][1], rec.terms[1][1]); // one block
  EXPECT_EQ(rec.terms[0][2], circuitTable().results[static_cast<size_t>(testing::Entry("load"))]);
  // The block follows the record and holds 3 x 3 frequencies.
  EXPECT_EQ(static_cast<int32_t>(rec.terms[0][1]), rec.termStart + 6);
  EXPECT_EQ(circuit().upFill - static_cast<int32_t>(rec.terms[0][1]), 9);
}

TEST(OutBlock, GroupDelays) {
  LoadOut({"pri amp gd s"});
  Record rec = Read(Records()[0]);
  EXPECT_EQ(rec.gd, (std::vector<int32_t>{5}));
  EXPECT_EQ(circuit().GroupDelayPairs, 1);
  for (const char *line : {"pri amp gd21 y", "pri amp gd21"}) {
    LoadOut({line});
    EXPECT_EQ(cktReader().keys.front(), KeyOf(125)) << line;
  }
}

TEST(OutBlock, ExtraKindsWriteFurtherRecords) {
  LoadOut({"graf amp plot vg"});
  const auto recs = Records();
  ASSERT_EQ(recs.size(), 2u);
  const Record a = Read(recs[0]);
  const Record b = Read(recs[1]);
  EXPECT_EQ(a.kind, 3);
  EXPECT_EQ(b.kind, 2);
  EXPECT_EQ(b.response, 4);
  EXPECT_EQ(a.terms, b.terms);
}

TEST(OutBlock, WaitingTerminationReceivesThePosition) {
  LoadOut({"pri amp s z1 ref"});
  const Record rec = Read(Records()[0]);
  EXPECT_EQ(rec.terms[0][0], 12);
  EXPECT_EQ(rec.terms[1][0], 12);
  // Define "ref" now: walk its chain as the DATA reader does.
  const auto e = static_cast<size_t>(testing::Entry("ref"));
  int32_t link = static_cast<int32_t>(circuitTable().results[e]);
  std::vector<int32_t> chain;
  while (link > 0 && chain.size() < 10) {
    chain.push_back(link);
    const int32_t next = Word(link);
    circuit().at(link) = 777.0f;
    link = next;
  }
  EXPECT_EQ(chain, (std::vector<int32_t>{rec.termStart + 1, rec.termStart + 4}));
  EXPECT_EQ(Read(Records()[0]).terms, (Terms{{12, 777, 0}, {12, 777, 0}}));
}

TEST(OutBlock, Errors) {
  struct Case {
    std::vector<std::string> out;
    int32_t key;
  };
  const Case cases[] = {
      {{}, KeyOf(109)},
      {{"pri amp s", "xyz amp s"}, KeyOf(46)},
      {{"pri amp s 5"}, KeyOf(47)},
      {{"pri amp quad s"}, KeyOf(48)},
      {{"pri amp s y"}, KeyOf(51)},
      {{"pri amp s r1 50 r1 40"}, KeyOf(52)},
      {{"pri amp s z1 nosuch"}, KeyOf(53)},
      {{"pri amp s z1 tri"}, KeyOf(23)},
      {{"pri amp s r1"}, KeyOf(26)},
      {{"pri s"}, KeyOf(54)},
      {{"pri amp"}, KeyOf(55)},
      {{"pri amp s r3 50"}, KeyOf(45)},
      {{"pri amp s r5 50"}, KeyOf(45)},
      {{"pri amp s pert 0.01"}, KeyOf(162)},
      {{"pri amp s frob"}, mk::kOutWordUnknown},
      {{"pri amx s"}, mk::kRdWordNear},
      {{"pri amp sdc"}, mk::kRdWordNear},
      {{"pri amp s gd gd gd gd gd gd gd gd gd gd gd gd gd gd gd gd gd gd"}, mk::kOutListFull},
  };
  for (const Case &c : cases) {
    const auto r = LoadOut(c.out);
    EXPECT_FALSE(r.ok);
    ASSERT_FALSE(cktReader().keys.empty());
    EXPECT_EQ(cktReader().keys.front(), c.key) << (c.out.empty() ? "" : c.out.back()) << r.texts;
  }
}

} // namespace
} // namespace qjeng
