/*
 * Checks how EXCT lines become record words, and which message key a bad line reports. Exct loads
 * a small circuit file, sets the marks by hand and runs RdExct on the given lines, and Record then
 * copies the written words out of the shared circuit store. The last test goes through a complete
 * load instead. All of this state is global and a new load replaces it, so results must be
 * examined before the next Exct call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/msg/message_capture.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/input/block_readers.h"
#include "engine/input/reader.h"
#include "engine/input/testing/block_fixture.h"
#include "engine/input/testing/load_fixture.h"

namespace qjeng {
namespace {

using testing::KeyOf;

// Loads "amp" (2 ports), "quad" (4), "tri" (3), "load" (1 port) and "big" (5), marks amp, quad and big, and
// reads the EXCT lines given; the first key reported (0 for none) and the first record's position.
struct Read {
  int32_t key = 0;
  int32_t record = 0;
  std::string texts;
};

Read Exct(std::vector<const char *> lines, bool mark = true) {
  std::vector<std::string> file = testing::kFourCircuits;
  file.insert(file.end(), {"BLK", "RES 1 2 R=50", "RES 3 4 R=50", "RES 5 0 R=1", "big: 5POR 1 2 3 4 5", "END",
                           "DATA", "ref: 1", "END"});
  testing::LoadLines(file);
  CircuitTable &t = circuitTable();
  for (const char *name : {"amp", "quad", "big"})
    t.excitationMark[static_cast<size_t>(testing::Entry(name))] = mark ? 1 : 0;
  // The reader sees only this line range, so the block's closing END has to be part of it.
  std::vector<const char *> all = lines;
  all.push_back("END");
  testing::SetLineRange(all);
  ResetCktReader();
  // Cleared after the load so that the -1 tested in Refusals can only come from this read.
  cktState().errCount = 0;
  Read r;
  // Taken before RdExct, because writing the record moves upFill past its start.
  r.record = circuit().upFill;
  common::MessageCapture capture;
  RdExct();
  r.key = cktReader().keys.empty() ? 0 : cktReader().keys.front();
  r.texts = capture.texts();
  return r;
}

std::vector<float> Record(int32_t at) {
  std::vector<float> out;
  const int32_t n = testing::Word(at);
  // The port count leads, then six words per port: 2 ports give indices 0 to 12, 13 words.
  for (int32_t i = 0; i <= 6 * n; ++i)
    out.push_back(circuit().at(at + i));
  return out;
}

TEST(ExctBlock, DefaultsAndCopies) {
  Read r = Exct({"amp"});
  ASSERT_EQ(r.key, 0) << r.texts;
  // Per port, three source words precede three termination words. A bare name yields source 3, 1,
  // 0 at port 1 only and termination 3, 50, 0 at both.
  EXPECT_EQ(Record(r.record), (std::vector<float>{2, 3, 1, 0, 3, 50, 0, 0, 0, 0, 3, 50, 0}));
  r = Exct({"amp r1 25"});
  EXPECT_EQ(Record(r.record), (std::vector<float>{2, 3, 1, 0, 3, 25, 0, 0, 0, 0, 3, 25, 0}));
  r = Exct({"amp g1 0.02 e2 2 1"});
  // Naming e2 leaves port 1 without the default source, while g1's termination is copied to port
  // 2.
  EXPECT_EQ(Record(r.record), (std::vector<float>{2, 0, 0, 0, 2, 0.02f, 0, 3, 2, 1, 2, 0.02f, 0}));
}

TEST(ExctBlock, WaitingTerminationLinksBack) {
  const Read r = Exct({"amp z2 ref"});
  ASSERT_EQ(r.key, 0) << r.texts;
  const auto rec = Record(r.record);
  // Port 2 starts at word 7, so its termination is words 10 to 12.
  EXPECT_EQ(rec[10], 712.0f);
  EXPECT_EQ(rec[11], 0.0f);
  EXPECT_EQ(rec[12], static_cast<float>(testing::Entry("ref") + 1));
  // The circuit's position word names the record's value word, where its definition will land.
  EXPECT_EQ(circuitTable().results[static_cast<size_t>(testing::Entry("ref"))],
            static_cast<float>(r.record + 11));
  EXPECT_EQ(Exct({"amp z2 load"}).key, KeyOf(156)); // a one-port circuit is no excitation termination
}

TEST(ExctBlock, Refusals) {
  const struct {
    std::vector<const char *> lines;
    bool mark;
    int32_t key;
  } cases[] = {
      {{"amp p1 open"}, true, KeyOf(518)},
      {{"amp p1 sho j1 1"}, true, KeyOf(96)},
      {{"amp z1 0 0 j1 1"}, true, KeyOf(519)},
      {{"amp z1 50"}, true, KeyOf(156)},
      {{"amp r1"}, true, KeyOf(156)},
      {{"amp e1 load"}, true, KeyOf(165)},
      {{"amp z1 nosuch"}, true, KeyOf(53)},
      {{"amp r3 50"}, true, common::msgkey::kUnknownBlockWord},
      {{"amp res 50"}, true, KeyOf(118)},
      {{"amp r1 50 r1 60"}, true, KeyOf(96)},
      {{"amp"}, false, KeyOf(517)},
      {{"nosuch"}, true, KeyOf(517)},
      {{"big"}, true, KeyOf(210)},
  };
  for (const auto &c : cases) {
    const Read r = Exct(c.lines, c.mark);
    EXPECT_EQ(r.key, c.key) << c.lines.front() << r.texts;
    EXPECT_EQ(cktState().errCount, -1) << c.lines.front();
  }
}

TEST(ExctBlock, RefusedInALoadAsTheInputLeavesTheMarkUnset) {
  const auto r = testing::LoadLines(
      {"BLK", "RES 1 2 R=50", "amp: 2POR 1 2", "END", "FREQ", "1GHZ", "END", "EXCT", "amp", "END"});
  // No mark is set by hand here, so the block is refused with 517, as in the unmarked case above.
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.has(KeyOf(517)));
  EXPECT_NE(r.texts.find("^"), std::string::npos);
}

} // namespace
} // namespace qjeng
