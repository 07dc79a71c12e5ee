// Element lines: records word by word, variant choice, value markers, counters and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "common/msgkeys.h"
#include "common/text/text.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/input/elements/device_names.h"
#include "engine/input/elements/element_types.h"
#include "engine/input/testing/load_fixture.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;
using Lines = std::vector<std::string>;
const Lines kFreq = {"freq", "step 1ghz 2ghz 1ghz", "end"};

Lines Block(const Lines &elements, const std::string &ports = "c: 1por 1") {
  Lines l = {"blk"};
  l.insert(l.end(), elements.begin(), elements.end());
  l.push_back(ports);
  l.push_back("end");
  l.insert(l.end(), kFreq.begin(), kFreq.end());
  return l;
}

// The words of the first record of the first block, `n` of them.
std::vector<float> FirstRecord(size_t n) {
  const int32_t top = testing::Word(FindBlk(2) + 1);
  const int32_t rec = testing::BlockRecords(top).at(0);
  std::vector<float> w;
  for (size_t i = 0; i < n; ++i)
    w.push_back(circuit().at(rec + static_cast<int32_t>(i)));
  return w;
}

TEST(ElementLine, ResistorToGround) {
  const auto r = testing::LoadLines(Block({"res 1 r=50"}));
  ASSERT_TRUE(r.ok) << r.texts;
  EXPECT_EQ(FirstRecord(10), (std::vector<float>{1, 1, 1, 0, 0, 1, 1, 50, 1, -1}));
  const auto blank = testing::LoadLines(Block({"res 1 2 r 50"}, "c: 2por 1 2"));
  ASSERT_TRUE(blank.ok) << blank.texts;
  const auto same = FirstRecord(10);
  testing::LoadLines(Block({"res 1 2 r=50"}, "c: 2por 1 2"));
  EXPECT_EQ(same, FirstRecord(10));
}

TEST(ElementLine, VariantChoice) {
  auto r = testing::LoadLines(Block({"ind 1 2 n=3 plnr plsy"}, "c: 2por 1 2"));
  ASSERT_TRUE(r.ok) << r.texts;
  EXPECT_EQ(FirstRecord(6)[5], 4.0f) << "the fourth ind list";
  r = testing::LoadLines(Block({"ind 1 2 n=3 plnr"}, "c: 2por 1 2"));
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.has(common::msgkey::kRdRequiredParam)) << r.texts;
  EXPECT_NE(r.texts.find("The required parameter plsy of ind is missing"), std::string::npos) << r.texts;
  EXPECT_EQ(cktReader().nodeCount, 0) << "the failed attempts gave their nodes back";
}

// slc and plc hold q and f twice, the inductor's and then the capacitor's: a name the list holds
// twice takes its first slot after the parameter given last, and once both are given it is given
// twice.
TEST(ElementLine, ANameTheListHoldsTwiceTakesTheSlotAfterTheLastGiven) {
  struct Case {
    std::string line;
    std::vector<float> values; // l, q, f, c, q, f
  };
  const Case cases[] = {
      {"plc 1 2 l=1e-9 c=1e-12 q=40 f=2e9", {1e-9f, 0, 0, 1e-12f, 40, 2e9f}},
      {"plc 1 2 l=1e-9 q=30 f=1e9 c=1e-12 q=40 f=2e9", {1e-9f, 30, 1e9f, 1e-12f, 40, 2e9f}},
      {"slc 1 2 c=1e-12 q=40 l=1e-9 q=30 f=1e9", {1e-9f, 30, 1e9f, 1e-12f, 40, 0}},
      {"slc 1 2 c=1e-12 l=1e-9 q=30", {1e-9f, 30, 0, 1e-12f, 0, 0}},
  };
  for (const Case &c : cases) {
    const auto r = testing::LoadLines(Block({c.line}, "c: 2por 1 2"));
    ASSERT_TRUE(r.ok) << c.line << r.texts;
    const std::vector<float> w = FirstRecord(19);
    std::vector<float> values;
    for (size_t k = 0; k < 6; ++k)
      values.push_back(w[7 + 2 * k]);
    EXPECT_EQ(values, c.values) << c.line;
  }
  const auto twice = testing::LoadLines(Block({"plc 1 2 l=1e-9 q=30 c=1e-12 q=40 q=50"}, "c: 2por 1 2"));
  EXPECT_FALSE(twice.ok);
  EXPECT_TRUE(twice.has(mk::kRdKeywordTwice)) << twice.texts;
}

TEST(ElementLine, RangesByAnalysis) {
  auto r = testing::LoadLines(Block({"res 1 2 r=?5?"}, "c: 2por 1 2"));
  ASSERT_TRUE(r.ok) << r.texts;
  EXPECT_EQ(FirstRecord(10), (std::vector<float>{1, 1, 1, 2, 2, 1, 2, 0, 5, 50}));
  EXPECT_EQ(varTab().count, 1);
  // A nonlinear load without its FREQ block (the tones are the harmonic-balance set-up's): the
  // block is read all the same.
  r = testing::LoadLines({"blk", "diod 1 2 cj=?5? rj=1 name=d1", "c: 2por 1 2", "end"}, true);
  EXPECT_FALSE(r.has(ReaderErrorMessage(19).key)) << r.texts;
  EXPECT_EQ(FirstRecord(10), (std::vector<float>{79, 1, 1, 2, 2, 1, 2, 0, 5, 20}));
  r = testing::LoadLines(Block({"res 1 2 r=?1 5 3?"}, "c: 2por 1 2"));
  EXPECT_TRUE(r.has(ReaderErrorMessage(20).key)) << r.texts;
}

TEST(ElementLine, ValuesInSiUnitsAndByName) {
  Lines lines =
      Block({"cap 1 2 c=1.5pf", "ind 1 2 l=2nh", "res 1 2 r=x", "res 1 2 r=2.2kohm"}, "c: 2por 1 2");
  lines.insert(lines.begin(), "x: 3");
  const auto r = testing::LoadLines(lines);
  ASSERT_TRUE(r.ok) << r.texts;
  const int32_t top = testing::Word(FindBlk(2) + 1);
  const auto recs = testing::BlockRecords(top);
  ASSERT_EQ(recs.size(), 5u);
  EXPECT_FLOAT_EQ(circuit().at(recs[0] + 7), 1.5e-12f);
  EXPECT_FLOAT_EQ(circuit().at(recs[1] + 7), 2e-9f);
  EXPECT_EQ(circuit().at(recs[2] + 6), 3.0f) << "a named value";
  EXPECT_FLOAT_EQ(circuit().at(recs[3] + 7), 2200.0f);
}

TEST(ElementLine, Limits) {
  Lines probes;
  for (int i = 0; i < 5; ++i)
    probes.push_back("vprb 1 2 name=p" + std::to_string(i));
  auto r = testing::LoadLines(Block(probes, "c: 2por 1 2"));
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.has(mk::kTooManyProbes)) << r.texts;
  Lines lines;
  for (int i = 0; i < 25; ++i)
    lines.push_back("res 1 2 r=1");
  r = testing::LoadLines(Block(lines, "c: 2por 1 2"));
  EXPECT_TRUE(r.ok) << r.texts;
  lines.push_back("res 1 2 r=1");
  r = testing::LoadLines(Block(lines, "c: 2por 1 2"));
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.has(mk::kRdTooManyElementLines)) << r.texts;
  // The limit counts the whole file: two blocks of 13 lines are one line over it, and the message
  // says what it counts.
  Lines two;
  for (const char *ports : {"a: 2por 1 2", "b: 2por 1 2"}) {
    two.push_back("blk");
    two.insert(two.end(), 13, "res 1 2 r=1");
    two.insert(two.end(), {ports, "end"});
  }
  two.insert(two.end(), kFreq.begin(), kFreq.end());
  r = testing::LoadLines(two);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.has(mk::kRdTooManyElementLines)) << r.texts;
  EXPECT_NE(r.texts.find("A circuit file may hold at most 25 element lines"), std::string::npos) << r.texts;
}

TEST(ElementLine, Unavailable) {
  struct Case {
    const char *line;
    const char *text;
  };
  const Case cases[] = {{"ld 1 2", "Laser Diode"},
                        {"gyr 1 2", "Gyrator"},
                        {"imn 1 2", "Input Matching Network"},
                        {"npor 1 2 np=5", "NP > 4 for NPOR element"}};
  for (const Case &c : cases) {
    const auto r = testing::LoadLines(Block({c.line}, "c: 2por 1 2"));
    EXPECT_FALSE(r.ok) << c.line;
    EXPECT_TRUE(r.has(mk::kNotAvailable)) << c.line;
    EXPECT_NE(r.texts.find(c.text), std::string::npos) << r.texts;
  }
}

TEST(ElementLine, NamesFromNameParametersAreBounded) {
  // 18 names from labels, two bias names fit; the third is the 21st name.
  Lines lines;
  for (int i = 1; i <= 17; ++i)
    lines.push_back("v" + std::to_string(i) + ": 1");
  const Lines block = Block({"bias 1 0 v=1 name=b1", "bias 1 0 v=1 name=b2", "bias 1 0 v=1 name=b3"});
  lines.insert(lines.end(), block.begin(), block.end());
  const auto r = testing::LoadLines(lines);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.has(mk::kTooManyCircuits)) << r.texts;
  EXPECT_EQ(circuitTable().count, kMaxCircuits);
}

TEST(ElementLine, RefusedListIsStoredThenStops) {
  const auto r = testing::LoadLines(Block({"fet 1 2 3 p1cc=1", "res 1 2 r=1"}, "c: 2por 1 2"));
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.has(ReaderErrorMessage(217).key)) << r.texts;
  EXPECT_EQ(FirstRecord(1)[0], 66.0f) << "stored before the refusal";
}

TEST(ElementLine, LineErrors) {
  struct Case {
    const char *line;
    int32_t code;
  };
  const Case cases[] = {{"res r=1", 24},
                        {"res 1 2 r=1 r=2", 96},
                        {"res 1 2 r", 18},
                        {"res 1 2 r=1 50", 122},
                        {"res 1 -2 r=1", 191},
                        {"res 1 2 r=(q+1)", 21},
                        {"res 1 2 ?5?", 175},
                        // Node numbers beyond what a single-precision word holds exactly, and far
                        // below 0 (no conversion may wrap either to a valid node).
                        {"res 1 2147483648 r=1", kRdErrNodeRange},
                        {"res 1E9 2 r=1", kRdErrNodeRange},
                        {"res 1 16777218 r=1", kRdErrNodeRange},
                        // The next number after the largest: single precision would make it the
                        // largest, and the two nodes would merge.
                        {"res 16777217 0 r=1", kRdErrNodeRange},
                        {"res 1 1.6777217E7 r=1", kRdErrNodeRange},
                        {"res 1 -4294967296 r=1", 191},
                        // A fraction, however small, is no node: truncated it would join another.
                        {"res 1 1.9 r=1", kRdErrNotWhole},
                        {"res 0.5 2 r=1", kRdErrNotWhole},
                        {"res 1 2.0000001 r=1", kRdErrNotWhole},
                        {"res 1 -1.5 r=1", kRdErrNotWhole}};
  for (const Case &c : cases) {
    const auto r = testing::LoadLines(Block({c.line}, "c: 2por 1 2"));
    EXPECT_FALSE(r.ok) << c.line;
    EXPECT_TRUE(r.has(ReaderErrorMessage(c.code).key)) << c.line << "\n" << r.texts;
  }
  // A value without its parameter's name and a word that names nothing, by keys of their own.
  const std::pair<const char *, int32_t> keyed[] = {{"res 1 2 3 r=1", mk::kRdNodesBeyond},
                                                    {"res 1 2 r=zz", mk::kRdNoSuchValue}};
  for (const auto &[line, key] : keyed) {
    const auto r = testing::LoadLines(Block({line}, "c: 2por 1 2"));
    EXPECT_FALSE(r.ok) << line;
    EXPECT_TRUE(r.has(key)) << line << "\n" << r.texts;
  }
}

TEST(ElementLine, ANodeOutsideTheRangeIsNamedAsWritten) {
  auto r = testing::LoadLines(Block({"res 1 2147483648 r=1"}, "c: 2por 1 2"));
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.texts.find("The node number 2147483648 lies outside 0 to 16777216"), std::string::npos)
      << r.texts;
  r = testing::LoadLines(Block({"res 1 16777216 r=1", "res 16777216 2 r=1"}, "c: 2por 1 2"));
  EXPECT_TRUE(r.ok) << "the largest node number is accepted\n" << r.texts;
}

TEST(ElementLine, ForwardNameIsLinkedAndFilled) {
  Lines lines = Block({"res 1 2 r=rl"}, "c: 2por 1 2");
  lines.push_back("rl: 75");
  const auto ok = testing::LoadLines(lines);
  ASSERT_TRUE(ok.ok) << ok.texts;
  const auto pos = static_cast<float>(circuitTable().results[static_cast<size_t>(testing::Entry("rl"))]);
  EXPECT_EQ(FirstRecord(8)[6], 3.0f);
  EXPECT_EQ(FirstRecord(8)[7], pos) << "the definition filled the use";
}

// The names of list `list` of the element keyword.
std::vector<std::string> ListNames(std::string_view keyword, int32_t list) {
  const ElementTypeTable &t = elementTypes();
  const auto ti = static_cast<size_t>(FindElmType(keyword));
  const auto v = static_cast<size_t>(static_cast<int32_t>(t.FirstVariant[ti]) + list - 1);
  std::vector<std::string> names;
  for (auto p = static_cast<int32_t>(t.VarFirstPar[v]); p < t.VarFirstPar[v] + t.VarParCount[v]; ++p) {
    const auto &n = t.ParName[static_cast<size_t>(p)];
    names.emplace_back(common::trimmedRight(std::string_view(n.data(), n.size())));
  }
  return names;
}

// A misspelt parameter of a device line in a harmonic-balance load is named with the nearest
// parameter that does something for the device: never a value of the element's linear model
// (RE of bip, CJ of the junction diode, CGS of a GaAs FET), whatever list it stands in. Seeded
// one-letter slips of the names of every device list.
TEST(ElementLine, SuggestionsNameParametersTheDeviceReads) {
  struct Device {
    std::string keyword, line;
    std::vector<int32_t> lists;
  };
  const std::vector<Device> devices = {
      {"diod", "diod 1 0 name=x1", {1, 2, 3}},
      {"bip", "bip 1 2 0 name=x1", {1}},
      {"fet", "fet 1 2 0 name=x1", {1, 2, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 18}},
      {"jfet", "jfet 1 2 0 name=x1", {1, 2}}};
  std::mt19937 rng(173);
  int suggested = 0;
  for (const Device &d : devices) {
    std::vector<std::string> every;
    for (int32_t l : d.lists)
      for (std::string &n : ListNames(d.keyword, l))
        every.push_back(std::move(n));
    // A name is read when some device list that holds it reads it.
    const auto read = [&](std::string_view name) {
      return std::any_of(d.lists.begin(), d.lists.end(), [&](int32_t l) {
        const auto names = ListNames(d.keyword, l);
        return std::find(names.begin(), names.end(), name) != names.end() &&
               !UnreadInHarmonicBalance(d.keyword, l, name);
      });
    };
    for (int n = 0; n < 40; ++n) {
      std::string typo = every[rng() % every.size()];
      const size_t at = rng() % typo.size();
      switch (rng() % 3) {
      case 0:
        typo[at] = static_cast<char>('a' + rng() % 26);
        break;
      case 1:
        typo.insert(at, 1, static_cast<char>('a' + rng() % 26));
        break;
      default:
        if (typo.size() > 1)
          typo.erase(at, 1);
      }
      if (std::find(every.begin(), every.end(), typo) != every.end() || typo == "name" || typo == "mod")
        continue;
      const auto r = testing::LoadLines(Block({d.line + " " + typo + "=1"}), true);
      const std::string mark = "did you mean ";
      const size_t found = r.texts.find(mark);
      if (found == std::string::npos)
        continue;
      const std::string named =
          r.texts.substr(found + mark.size(), r.texts.find('?', found) - found - mark.size());
      EXPECT_TRUE(read(named)) << d.line << " " << typo << ": " << named << "\n" << r.texts;
      ++suggested;
    }
  }
  EXPECT_GT(suggested, 60);
}

} // namespace
} // namespace qjeng
