#include "engine/input/blocks/nvar_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/input/block_readers.h"
#include "engine/input/blocks/freq_block.h"
#include "engine/input/reader.h"
#include "engine/input/testing/block_fixture.h"
#include "engine/input/testing/load_fixture.h"

namespace qjeng {
namespace {

using testing::LoadLines;
using testing::Word;

using testing::KeyOf;

// d1 (family 1), q1 (4), q2 (12), f1 (none); dev element x1; top-level circuit "top".
const NvarDevices kDevices = {{{"d1", 11, 1}, {"q1", 12, 4}, {"q2", 13, 12}, {"f1", 14, 0}}, {"x1"}, "top"};

class NvarBlock : public testing::NonlinearBlockTest {
protected:
  void SetUp() override {
    NonlinearBlockTest::SetUp();
    SetNvarDevices(&kDevices);
  }
  void TearDown() override {
    NonlinearBlockTest::TearDown();
    SetNvarDevices(nullptr);
  }
  static testing::Loaded Load(const std::vector<std::string> &nvar, bool secondBlock = false) {
    return LoadBlock("NVAR", nvar, {"HARM 4", "1GHZ"}, true,
                     secondBlock ? std::vector<std::string>{"NVAR", "END"} : std::vector<std::string>{});
  }
  static int32_t First() { return testing::FirstKey(); }
  static int32_t Start() { return Word(FindBlk(2200) + 1); }
  // Sub-entry j (0-based) of the first device.
  static std::vector<float> Sub(int32_t j) {
    const int32_t e = Word(Start() - 2) + 3 + 7 * j;
    std::vector<float> out;
    for (int32_t i = 0; i < 7; ++i)
      out.push_back(circuit().at(e + i));
    return out;
  }
  static int32_t Device() { return Word(Word(Start() - 2) + 1); }
};

using V = std::vector<float>;

TEST_F(NvarBlock, SettingsOfDevices) {
  auto r = Load({"d1 vd<h0> ?0.7?"});
  ASSERT_EQ(First(), 0) << r.texts;
  EXPECT_EQ(Word(Start() - 1), 1);
  EXPECT_EQ(Word(Word(Start() - 2)), 1);
  EXPECT_EQ(Sub(0), (V{-1, 0, 0, 0, 0.7f, 0, 0}));
  Load({"q1 vbe<h0> ?10 % 2 10 %?"});
  EXPECT_EQ(Sub(0)[4], 2.0f);
  EXPECT_NEAR(Sub(0)[5], 1.8f, 1e-6);
  EXPECT_NEAR(Sub(0)[6], 2.2f, 1e-6);
  Load({"q1 vce<h0> ?1? ?3? ?5?"});
  EXPECT_EQ(Sub(0), (V{-2, 0, 0, 0, 3, 1, 5}));
  Load({"q1 vbe<h1> ?0.1? ?90?"});
  EXPECT_EQ(Sub(0), (V{-1, 1, 0, 0, 0.1f, 90, 0}));
  for (const char *line : {"q2 vcs<h0> ?1?", "q2 vbs<h0> ?1?"}) {
    Load({line});
    EXPECT_EQ(Sub(0)[0], -3.0f) << line;
  }
  Load({"top.d1 vd<h0> ?0.7?"});
  EXPECT_EQ(Device(), 1);
  Load({"x1 sv2<h0> ?1?"});
  EXPECT_EQ(Device(), -1);
  EXPECT_EQ(Sub(0)[0], -2.0f);
}

// Every controlling voltage the family table names for a built-in family is a port name here: the
// first ones name the family's ports in turn, a further one (another name) one of them.
TEST_F(NvarBlock, EveryFamilyNamesItsPorts) {
  NvarDevices devices;
  for (int32_t f = 1; f <= kBuiltinFamilies; ++f)
    devices.devices.push_back({"f" + std::to_string(f), 0, f});
  SetNvarDevices(&devices);
  for (int32_t f = 1; f <= kBuiltinFamilies; ++f) {
    const int32_t ports = devFamilyTable().row(f).unknowns;
    ASSERT_GE(ports, 1) << f;
    int32_t named = 0;
    for (int32_t k = 1; k <= kVoltNameSlots; ++k) {
      const std::string name(DevFamVoltName(f, k).data(), 4);
      const std::string line = "f" + std::to_string(f) + " " + name.substr(0, name.find(' ')) + "<h0> ?1?";
      if (name[0] == ' ')
        continue;
      ++named;
      const auto r = Load({line});
      ASSERT_EQ(First(), 0) << line << r.texts;
      EXPECT_EQ(Device(), f) << line;
      EXPECT_EQ(-Sub(0)[0], static_cast<float>(std::min(k, ports))) << line;
    }
    EXPECT_GE(named, ports) << f;
  }
}

TEST_F(NvarBlock, TwoDevicesAndTheirList) {
  Load({"d1 vd<h0> ?0.7?", "q1 vbe<h0> ?0.8? vce<h0> ?3?"});
  const int32_t s = Start();
  EXPECT_EQ(Word(s - 1), 2);
  const int32_t second = Word(s - 3);
  EXPECT_EQ(Word(second), 2);
  EXPECT_EQ(Word(second + 1), 2);
  EXPECT_EQ(Word(s - 4), 0);
}

TEST_F(NvarBlock, Refusals) {
  const struct {
    const char *line;
    int32_t code;
  } cases[] = {{"q1 vbe<h1> ?0.1? 5", 2048}, {"q1 vbe<h1> ?0.1?", 2036}, {"q1 vbe<h0> 0.7", 174},
               {"q1 vxx<h0> ?1?", 17},       {"q1 vbe h0 ?1?", 2032},    {"x1 sv11<h0> ?1?", 2049},
               {"f1 vd<h0> ?1?", 101},       {"zz vd<h0> ?1?", 101},     {"d1 vd<h5> ?1?", 2035},
               {"d1 vd<h0", 2032},           {"d1 vd<> ?1?", 2033},      {"d1 vd<h0>", 2036}};
  for (const auto &c : cases) {
    const auto r = Load({c.line});
    EXPECT_EQ(First(), KeyOf(c.code)) << c.line << r.texts;
  }
  const auto r = Load({}, true);
  EXPECT_EQ(First(), KeyOf(2046)) << r.texts;
  EXPECT_NE(r.texts.find("NVAR"), std::string::npos);
}

} // namespace
} // namespace qjeng
