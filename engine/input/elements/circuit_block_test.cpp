// Circuit blocks: n-port definitions and their port syntax, instances, pending instances, limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/msgkeys.h"
#include "engine/input/elements/circuit_block.h"
#include "engine/input/testing/load_fixture.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;
using testing::LoadLines;
using testing::Word;
using Lines = std::vector<std::string>;

// Appended last to the deck of each test that loads one, so those decks differ only in their
// circuit blocks.
const Lines kFreq = {"freq", "step 1ghz 2ghz 1ghz", "end"};

// Takes the first list by value, so the shared constants stay unchanged. Calls nest in reading
// order: With(With(sub, block), kFreq) gives the definition, the block, then the frequency lines.
Lines With(Lines a, const Lines &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The (signal, reference) node pairs of the n-port record of circuit `name`.
std::vector<std::pair<int32_t, int32_t>> Ports(std::string_view name) {
  // An unknown name gives an empty list, which no successful case expects, so it shows up as a
  // mismatch.
  const int32_t e = testing::Entry(name);
  if (e < 0)
    return {};
  const auto kind = static_cast<int32_t>(circuitTable().kinds[static_cast<size_t>(e)]);
  const auto start = static_cast<int32_t>(circuitTable().results[static_cast<size_t>(e)]);
  // The kind of a defined n-port is 200 plus its port count, so 202 means two ports.
  const int32_t n = kind - 200;
  std::vector<std::pair<int32_t, int32_t>> ports;
  // The table entry points just past the record, so the ports are found by counting back: two
  // closing words, then four words per port. For a two-port starting at 100 the first signal node
  // is at 90 and its reference at 92, the second pair at 94 and 96.
  const int32_t first = start - 2 - 4 * n;
  for (int32_t p = 0; p < n; ++p)
    ports.emplace_back(Word(first + 4 * p), Word(first + 4 * p + 2));
  return ports;
}

TEST(CircuitBlock, PortSyntax) {
  using P = std::vector<std::pair<int32_t, int32_t>>;
  struct Case {
    std::string line;
    P ports;
    int32_t key;
  };
  // Plain nodes equal in number to the ports take node 0 as reference, and one extra plain node
  // becomes the reference of all ports. Comma pairs give each port its own reference, after which
  // an extra node is refused. Key 0 marks a line that must load.
  const Case cases[] = {
      {"c: 1por 1", {{1, 0}}, 0},
      {"c: 1por 1 3", {{1, 3}}, 0},
      {"c: 1por 1 2 3", {}, mk::kRdTooManyPortNodes},
      {"c: 2por 1 2", {{1, 0}, {2, 0}}, 0},
      {"c: 2por 1,3 2,3", {{1, 3}, {2, 3}}, 0},
      {"c: 2por 1 2 3", {{1, 3}, {2, 3}}, 0},
      {"c: 2por 1,3 2 3", {}, mk::kRdTooManyPortNodes},
      {"c: 3por 1 2", {}, mk::kRdTooFewPortNodes},
  };
  for (const Case &c : cases) {
    const auto r = LoadLines(With({"blk", "res 1 2 r=1", "res 2 3 r=1", c.line, "end"}, kFreq));
    if (c.key == 0) {
      EXPECT_TRUE(r.ok) << c.line << "\n" << r.texts;
      EXPECT_EQ(Ports("c"), c.ports) << c.line;
    } else {
      EXPECT_FALSE(r.ok) << c.line;
      EXPECT_TRUE(r.has(c.key)) << c.line << "\n" << r.texts;
    }
  }
}

TEST(CircuitBlock, BlockLayout) {
  const auto r = LoadLines(With({"blk", "ind 1 2 l=1nh", "res 2 3 r=10", "amp: 2por 1 3", "end"}, kFreq));
  ASSERT_TRUE(r.ok) << r.texts;
  // The block list holds pairs of kind and position, so the word after the one found leads to the
  // block itself.
  const int32_t pair = FindBlk(2);
  ASSERT_GT(pair, 0);
  const int32_t top = Word(pair + 1);
  EXPECT_EQ(Word(top), 2);
  EXPECT_EQ(Word(top - 1), 3) << "distinct nodes";
  const auto recs = testing::BlockRecords(top);
  ASSERT_EQ(recs.size(), 3u) << "two element records and the n-port record, in line order";
  EXPECT_EQ(Word(recs[0]), 2);
  EXPECT_EQ(Word(recs[1]), 1);
  EXPECT_EQ(Word(recs[2]), 202);
  const int32_t start =
      static_cast<int32_t>(circuitTable().results[static_cast<size_t>(testing::Entry("amp"))]);
  EXPECT_EQ(Word(start), 3) << "node count after the trailer";
  // The type word is repeated as the trailer, one word before the position the circuit table
  // holds.
  EXPECT_EQ(Word(start - 1), 202);
}

TEST(CircuitBlock, DefinitionAndInstanceErrors) {
  const Lines sub = {"blk", "res 1 2 r=1", "sub: 2por 1 2", "end"};
  struct Case {
    Lines block;
    int32_t key;
  };
  Lines many = {"blk"};
  for (int i = 0; i < 26; ++i)
    many.push_back("sub 1 2");
  many.insert(many.end(), {"top: 2por 1 2", "end"});
  // The numeric cases sit at conversion edges. 2147483648 is one past the 32-bit signed range;
  // -4294967296 would wrap to 0 if cut to 32 bits, yet must still count as negative. 16777217 is
  // the first whole number single precision cannot hold and would round to 16777216. 1.9 must be
  // refused rather than truncated to node 1.
  const Case cases[] = {
      {{"blk", "res 1 2 r=1", "sub: 2por 1 2", "end"}, mk::kCircuitNameRefused},
      {many, mk::kTooManyInstances},
      {{"blk", "sub 1 -1", "top: 2por 1 2", "end"}, mk::kRdNegativeNode},
      {{"blk", "sub 1 2147483648", "top: 2por 1 2", "end"}, mk::kRdNodeRange},
      {{"blk", "sub 1E9 2", "top: 2por 1 2", "end"}, mk::kRdNodeRange},
      {{"blk", "sub 1 -4294967296", "top: 2por 1 2", "end"}, mk::kRdNegativeNode},
      {{"blk", "sub 1 2", "top: 2por 1 3E9", "end"}, mk::kRdNodeRange},
      {{"blk", "sub 1 16777217", "top: 2por 1 2", "end"}, mk::kRdNodeRange},
      {{"blk", "sub 1 2", "top: 2por 1 16777217", "end"}, mk::kRdNodeRange},
      {{"blk", "sub 1 2.5", "top: 2por 1 2", "end"}, mk::kRdNotWhole},
      {{"blk", "sub 1 2", "top: 2por 1 1.9", "end"}, mk::kRdNotWhole},
      {{"blk", "sub 1 2 res", "top: 2por 1 2", "end"}, mk::kRdMissingBreak},
      {{"blk", "sub 1 2 zz", "top: 2por 1 2", "end"}, mk::kRdBadTrailer},
      {{"blk", "sub", "top: 2por 1 2", "end"}, mk::kRdNoNodes},
  };
  for (const Case &c : cases) {
    const auto r = LoadLines(With(With(sub, c.block), kFreq));
    // The label is the line after "blk", so every case needs at least two lines. Cases whose error
    // is in the "top" line all show "sub 1 2".
    EXPECT_FALSE(r.ok) << c.block[1];
    EXPECT_TRUE(r.has(c.key)) << c.block[1] << "\n" << r.texts;
  }
}

TEST(CircuitBlock, InstanceOfADefinedCircuit) {
  const auto r = LoadLines(With(
      {"blk", "res 1 2 r=1", "sub: 2por 1 2", "end", "blk", "sub 5 6 rec", "top: 2por 5 6", "end"}, kFreq));
  ASSERT_TRUE(r.ok) << r.texts;
  // The second block's first record is the instance: type 226 and the start word of sub.
  int32_t pos = 0;
  // Starts at the pair after the first circuit block and keeps the last match below word 50;
  // without a match the position stays 0 and the next check stops the test.
  for (int32_t p = FindBlk(2) + 2; p < 50; p += 2)
    if (Word(p) == 2)
      pos = Word(p + 1);
  ASSERT_GT(pos, 0);
  const auto recs = testing::BlockRecords(pos);
  ASSERT_GE(recs.size(), 1u);
  const int32_t rec = recs[0];
  EXPECT_EQ(Word(rec), 226);
  EXPECT_EQ(Word(rec + 1), 5);
  // Each port takes four words, so the second signal node is four words after the first.
  // Orientation, repeated type and start word follow the two ports.
  EXPECT_EQ(Word(rec + 5), 6);
  EXPECT_EQ(Word(rec + 9), 1) << "orientation rec";
  EXPECT_EQ(Word(rec + 10), 226);
  EXPECT_EQ(Word(rec + 11),
            static_cast<int32_t>(circuitTable().results[static_cast<size_t>(testing::Entry("sub"))]));
}

TEST(CircuitBlock, InstanceBeforeItsDefinition) {
  const Lines lines = {"blk", "sub 5 6",     "top: 2por 5 6", "end",
                       "blk", "res 1 2 r=1", "sub: 2por 1 2", "end"};
  const auto r = LoadLines(With(lines, kFreq));
  ASSERT_TRUE(r.ok) << r.texts;
  const int32_t top = Word(FindBlk(2) + 1);
  const auto recs = testing::BlockRecords(top);
  // Only the instance and the n-port are listed: completing the instance adds no further record to
  // the block.
  ASSERT_EQ(recs.size(), 2u);
  const int32_t rec = recs[0];
  EXPECT_EQ(Word(rec), 226) << "the pointer names the completed record";
  // This value exists only once the second block has been read, so it shows that the definition
  // reached back into the earlier block.
  EXPECT_EQ(Word(rec + 11),
            static_cast<int32_t>(circuitTable().results[static_cast<size_t>(testing::Entry("sub"))]));
}

TEST(CircuitBlock, PendingRecordBeforeTheDefinitionIsRead) {
  // "sub" is named (as the instance name of a later line) but never defined as a circuit.
  const auto r = LoadLines(With({"blk", "sub 5 6", "top: 2por 5 6", "end", "blk", "res 1 2 r=1",
                                 "b: 2por 1 2", "end", "blk", "sub: b 1 2", "c: 2por 1 2", "end"},
                                kFreq));
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.has(mk::kInstancesPending)) << r.texts;
  const int32_t top = Word(FindBlk(2) + 1);
  const int32_t rec = testing::BlockRecords(top)[0];
  EXPECT_EQ(Word(rec), 999);
  EXPECT_EQ(Word(rec + 5), 0) << "orientation";
  EXPECT_EQ(Word(rec + 6), -2);
  EXPECT_EQ(Word(rec + 7), 0) << "end of the chain";
  // While a circuit is undefined, its table entry points at the chain word of a waiting instance
  // instead of at a finished n-port. The 0 there means that no other instance waits for this name.
  EXPECT_EQ(static_cast<int32_t>(circuitTable().results[static_cast<size_t>(testing::Entry("sub"))]),
            rec + 7);
  EXPECT_EQ(Word(testing::BlockRecords(top)[1]), 202);
  EXPECT_EQ(testing::BlockRecords(top)[1], rec + kPendingRecordWords);
}

TEST(CircuitBlock, ForwardInstanceRefusedWhereTheStoreFlattens) {
  const Lines lines = {"blk", "sub 5 6",     "top: 2por 5 6", "end",
                       "blk", "res 1 2 r=1", "sub: 2por 1 2", "end"};
  // The same lines load in InstanceBeforeItsDefinition; only the second argument, which selects
  // the flattening store, makes them fail.
  const auto r = LoadLines(With(lines, kFreq), true);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.has(mk::kForwardInstance)) << r.texts;
}

TEST(CircuitBlock, SixthNodeOfAPendingInstance) {
  const Lines lines = {"blk", "sub 1 2 3 4 5 6", "top: 2por 1 2", "end",
                       "blk", "res 1 2 r=1",     "sub: 2por 1 2", "end"};
  const auto r = LoadLines(With(lines, kFreq));
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.has(mk::kRdTooManyPortNodes)) << r.texts;
}

TEST(CircuitBlock, NodeLimit) {
  int32_t index = 0;
  // The node list belongs to the shared reader and may hold nodes from an earlier load, so it is
  // emptied before the direct calls.
  cktReader().nodeCount = 0;
  for (int32_t n = 1; n <= kMaxCircuitNodes; ++n)
    ASSERT_EQ(NodeIndex(n, true, index), 0);
  EXPECT_EQ(index, kMaxCircuitNodes);
  EXPECT_EQ(NodeIndex(kMaxCircuitNodes + 1, true, index), 111);
  // A full list refuses only new nodes; lookups still work. Node 7 was appended seventh, and as
  // node 0 has index 0 without being added, its index is 7.
  EXPECT_EQ(NodeIndex(7, false, index), 0);
  EXPECT_EQ(index, 7);
  // Node 0 needs no free place, so even with append set it succeeds on a full list.
  EXPECT_EQ(NodeIndex(0, true, index), 0);
  EXPECT_EQ(index, 0);
}

} // namespace
} // namespace qjeng
