// The nonlinear circuit store: closing, renumbering, flattening, names, queries and state blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/msgkeys.h"
#include "engine/input/elements/nl_circuit_store.h"
#include "engine/input/testing/load_fixture.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;
using Lines = std::vector<std::string>;
const Lines kFreq = {"freq", "step 1ghz 2ghz 1ghz", "end"};
// Nonlinear loads here have no FREQ block (their tones belong to the harmonic-balance set-up): the
// load ends with "no FREQ block" after every circuit block was read into the store.
const Lines kNoFreq = {};

// The first list is a copy, so constants such as kAmp stay unchanged; nested calls join several
// lists in order, each circuit ahead of the one that uses it.
Lines With(Lines a, const Lines &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string Name(std::span<const int32_t> chars) {
  std::string s;
  for (int32_t c : chars) {
    if (c == 0)
      break;
    s.push_back(static_cast<char>(c));
  }
  return s;
}

// Circuit i and device j both count from 1. The arrays start zeroed, so a call that wrote nothing
// would give an empty name.
std::string DeviceName(int32_t i, int32_t j) {
  std::array<int32_t, 256> name{};
  std::array<int32_t, 5> nodes{}, mapped{};
  int32_t pos = 0, seq = 0, count = 0;
  nlckt_circuit_device_get(i, j, name, pos, seq, count, nodes, mapped);
  return Name(name);
}

// The ports are nodes 1 and 3 and the diode sits on the inner node 2, so the store's node order
// differs from the node numbers, which the renumbering checks rely on.
const Lines kAmp = {"blk", "diod 2 0 cj=1pf rj=10 name=d1", "res 1 2 r=10", "res 2 3 r=10", "amp: 2por 1 3",
                    "end"};

TEST(NlCircuitStore, FlatteningNamesAndRenumbering) {
  const auto r = testing::LoadLines(
      With(With(kAmp, {"blk", "amp 1 2", "amp 2 3", "x9: amp 3 4", "top: 2por 1 4", "end"}), kNoFreq), true);
  ASSERT_EQ(r.keys, (std::vector<int32_t>{mk::kRdNoFreqBlock})) << r.texts;
  ASSERT_EQ(nlckt_circuit_count(), 2);
  // amp: ports first (nodes 1 and 3 of the circuit), then the diode's node 2.
  std::array<int32_t, 8> nodes{}, mapped{};
  std::array<int32_t, 64> name{};
  int32_t pos = 0, seq = 0, count = 0;
  nlckt_circuit_device_get(1, 1, name, pos, seq, count, nodes, mapped);
  EXPECT_EQ(Name(name), "d1");
  EXPECT_EQ(mapped[0], 3);
  EXPECT_EQ(mapped[1], 0);
  // The two unlabelled uses of amp are told apart by a running number, amp_1 and amp_2, while the
  // labelled one goes by its label x9. The copies of d1 follow the order of the lines.
  EXPECT_EQ(DeviceName(2, 1), "amp_1.d1");
  EXPECT_EQ(DeviceName(2, 2), "amp_2.d1");
  EXPECT_EQ(DeviceName(2, 3), "x9.d1");
  EXPECT_EQ(nlckt_circuit_device_count(2), 3);
  int32_t tops = 0;
  nlckt_select_top(tops);
  EXPECT_EQ(tops, 1);
  // Entry counts from 0, the circuit number from 1.
  EXPECT_EQ(nlckt_circuit_number(), testing::Entry("top") + 1);
  EXPECT_EQ(nlckt_name_count(), 3);
  std::array<int32_t, 64> n{};
  nlckt_name_get(2, n);
  EXPECT_EQ(Name(n), "amp_2");
  // Device 5 of a circuit with 3.
  std::array<int32_t, 5> five{1, 1, 1, 1, 1};
  int32_t key = -1;
  // The nodes start as ones so that the zeros must come from the call; the name buffer below
  // starts with 7 for the same reason.
  EXPECT_EQ(nlckt_device_get(5, key, five), 0);
  EXPECT_EQ(five, (std::array<int32_t, 5>{}));
  std::array<int32_t, 8> text{7};
  nlckt_device_name_ichr(5, text);
  EXPECT_EQ(text[0], 0);
}

TEST(NlCircuitStore, CircuitWithoutNonlinearElements) {
  const Lines plain = {"blk", "res 1 2 r=10", "res 2 3 r=10", "pas: 2por 1 3", "end"};
  const auto r = testing::LoadLines(
      With(With(plain, {"blk", "pas 1 2", "diod 2 0 cj=1pf rj=1 name=d1", "top: 2por 1 2", "end"}), kNoFreq),
      true);
  ASSERT_EQ(r.keys, (std::vector<int32_t>{mk::kRdNoFreqBlock})) << r.texts;
  NlCircuitStore *s = nlStore();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->circuits[0]->elementTotal, 0);
  EXPECT_EQ(s->circuits[0]->nodeTotal, 2) << "the distinct port nodes";
  EXPECT_EQ(s->circuits[0]->instantiations, 1) << "counted though nothing was copied";
  EXPECT_EQ(circuitTable().kinds[static_cast<size_t>(testing::Entry("pas"))], 202.0f);
}

TEST(NlCircuitStore, BiasNamesRestartPerCircuit) {
  // Circuit a has three unnamed biases and b has one. A count running on across circuits would
  // name the last Bias_4 instead of Bias_1.
  const auto r = testing::LoadLines(
      With({"blk", "bias 1 0 v=1", "bias 2 0 v=1", "bias 3 0 v=1", "res 1 2 r=1", "res 2 3 r=1",
            "a: 2por 1 3", "end", "blk", "bias 1 0 v=1", "res 1 2 r=1", "b: 2por 1 2", "end"},
           kNoFreq),
      true);
  ASSERT_EQ(r.keys, (std::vector<int32_t>{mk::kRdNoFreqBlock})) << r.texts;
  NlCircuitStore *s = nlStore();
  ASSERT_EQ(s->circuits.size(), 2u);
  ASSERT_EQ(s->circuits[0]->biases.size(), 3u);
  EXPECT_EQ(s->circuits[0]->biases[2].name, "Bias_3");
  EXPECT_EQ(s->circuits[1]->biases[0].name, "Bias_1");
}

TEST(NlCircuitStore, GroundedPortReferences) {
  const Lines sub = {"blk", "vprb 1 0 name=d1", "res 1 2 r=1", "s: 2por 1,0 2,0", "end"};
  // Both ports of s refer to its ground, so an instance must give them one common outer node. Here
  // they get 0 and 7, which is refused; the second load gives 7 twice and is accepted.
  auto r = testing::LoadLines(With(With(sub, {"blk", "s 1,0 2,7", "top: 2por 1 2", "end"}), kFreq));
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.has(ReaderErrorMessage(190).key)) << r.texts;
  r = testing::LoadLines(With(With(sub, {"blk", "s 1,7 2,7", "top: 2por 1 2", "end"}), kFreq));
  ASSERT_TRUE(r.ok) << r.texts;
  std::array<int32_t, 8> nodes{}, mapped{};
  std::array<int32_t, 64> name{};
  int32_t pos = 0, seq = 0, count = 0;
  nlckt_circuit_device_get(2, 1, name, pos, seq, count, nodes, mapped);
  // The diode's ground inside s is node 7 outside: its index in the top circuit's node list.
  const auto &top = cktReader();
  // The index counts from 1 and is lowered by 1 below. A 0 would turn into a huge size_t there, so
  // the test must stop here.
  ASSERT_GE(nodes[1], 1);
  EXPECT_EQ(top.nodes[static_cast<size_t>(nodes[1] - 1)], 7);
}

TEST(NlCircuitStore, StateBlocksShareByPosition) {
  // The status is not looked at; the unique_ptr lives until the end of the full expression, long
  // enough for the reference passed to the call.
  nlckt_reset(1, *std::make_unique<int32_t>());
  int32_t status = 0;
  nlckt_new_circuit(status);
  NlCircuitStore *s = nlStore();
  ASSERT_NE(s, nullptr);
  // The records are filled in by hand, without a load; the equal position 40 is what makes both
  // devices share one state block.
  s->circuits[0]->devices.resize(2);
  s->circuits[0]->devices[0].position = 40;
  s->circuits[0]->devices[1].position = 40;
  // 0 means that the position has no block yet. The setup below provides one with 3 rows and 2
  // entries, after which selecting device 2 returns 1.
  EXPECT_EQ(nlckt_select_device_state(1), 0);
  const std::array<int32_t, 2> a{1, 2}, b{3, 4};
  nlckt_state_setup(3, 2, a, b);
  EXPECT_EQ(nlckt_select_device_state(2), 1) << "device 2 shares device 1's block";
  const std::array<double, 2> va{1.5, 2.5}, vb{-1, -2};
  // Written and read back under the same number 4 with device 2 selected, so the values pass
  // through the block set up for device 1.
  nlckt_state_put(4, va, vb);
  std::array<double, 2> ga{}, gb{};
  nlckt_state_get(4, ga, gb);
  EXPECT_EQ(ga, va);
  EXPECT_EQ(gb, vb);
  int32_t rows = 0, entries = 0;
  std::array<int32_t, 2> la{}, lb{};
  nlckt_state_layout(rows, entries, la, lb);
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(entries, 2);
  EXPECT_EQ(la, a);
  nlckt_free_device_states();
  nlckt_state_layout(rows, entries, la, lb);
  EXPECT_EQ(rows, -1);
  nlckt_reset(0, status);
}

TEST(NlCircuitStore, ProbeModeAndNoStore) {
  auto r = testing::LoadLines(With({"blk", "res 1 2 r=1", "vprb 2 0 name=vm", "c: 1por 1", "end"}, kFreq));
  ASSERT_TRUE(r.ok) << r.texts;
  EXPECT_EQ(circuit().ProbeMode, -1);
  ASSERT_NE(nlStore(), nullptr);
  EXPECT_EQ(nlckt_circuit_device_count(1), 1);
  // With neither probe nor device in this load, the store of the previous one must be gone, and
  // the queries below answer 0 or -1.
  r = testing::LoadLines(With({"blk", "res 1 2 r=1", "c: 1por 1", "end"}, kFreq));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(nlStore(), nullptr);
  int32_t count = 7;
  EXPECT_EQ(nlckt_device_count(), 0);
  EXPECT_EQ(nlckt_circuit_count(), 0);
  EXPECT_EQ(nlckt_select_top(count), 0);
  EXPECT_EQ(count, 0);
  int32_t hasNl = 0, ports = 0;
  std::array<int32_t, 4> nodes{};
  EXPECT_EQ(nlckt_find_ports(1, hasNl, ports, nodes), -1);
  int32_t status = 0;
  GetElmNodes(1, nodes, ports, status);
  EXPECT_EQ(status, -1);
}

TEST(NlCircuitStore, OverLongHierarchicalName) {
  // Nested instances whose names add up to 79 characters for the device.
  const std::string a(30, 'a'), b(30, 'b'), c(17, 'c');
  // The device's full name is a.b.c, from the outermost instance inwards: 30 + 1 + 30 + 1 + 17 =
  // 79. Inside s2 it has 30 + 1 + 17 = 48 characters, so it becomes too long only once top takes
  // in s2.
  const Lines lines = {"blk", "vprb 1 0 name=" + c, "res 1 2 r=1", "s1: 2por 1 2",  "end",
                       "blk", b + ": s1 1 2",       "res 1 2 r=1", "s2: 2por 1 2",  "end",
                       "blk", a + ": s2 1 2",       "res 1 2 r=1", "top: 2por 1 2", "end"};
  const auto r = testing::LoadLines(With(lines, kFreq));
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.has(mk::kNameTooLong)) << r.texts;
  EXPECT_NE(r.texts.find("79"), std::string::npos) << r.texts;
  EXPECT_NE(r.texts.find("Device Name"), std::string::npos);
  EXPECT_NE(r.texts.find("68"), std::string::npos);
}

} // namespace
} // namespace qjeng
