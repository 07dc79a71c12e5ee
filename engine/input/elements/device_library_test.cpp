// Model cards of the DATA block and device libraries: the record, the list search, polarity,
// refusals, and the library search with its early close.
#include "engine/input/elements/device_library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/files/units.h"
#include "common/msgkeys.h"
#include "common/settings/settings.h"
#include "common/text/text.h"
#include "engine/input/elements/element_types.h"
#include "engine/input/testing/block_fixture.h"
#include "engine/input/testing/load_fixture.h"
#include "engine/input/testing/message_fixture.h"
#include "platform/registry.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;
namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

using testing::Reported;

class DeviceLibrary : public testing::NonlinearBlockTest {
protected:
  void SetUp() override {
    NonlinearBlockTest::SetUp();
    dir_ = fs::temp_directory_path() / ("devlib_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    old_ = fs::current_path();
    fs::current_path(dir_);
    // No settings file: WXENV is not set until a test writes one.
    fs::create_directories(dir_ / "home");
    ::setenv("ORVANE_REGISTRY", (dir_ / "registry.ini").c_str(), 1);
    platform::RegSetString(platform::kDirectoriesKey, platform::kHomeDirValue, (dir_ / "home").string());
  }
  void TearDown() override {
    ::unsetenv("ORVANE_REGISTRY");
    fs::current_path(old_);
    fs::remove_all(dir_);
    NonlinearBlockTest::TearDown();
  }
  static void Write(const fs::path &p, const Lines &lines) {
    fs::create_directories(fs::absolute(p).parent_path());
    std::ofstream out(p);
    for (const std::string &l : lines)
      out << l << "\n";
  }
  // Elements and DATA lines of a nonlinear load of circuit "top".
  static testing::Loaded Load(const Lines &elements, const Lines &data, bool nonlinear = true) {
    Lines l{"blk", "res 1 2 r=1"};
    l.insert(l.end(), elements.begin(), elements.end());
    l.insert(l.end(), {"top: 2por 1 2", "end", "freq", "harm 4", "1ghz", "end", "data"});
    l.insert(l.end(), data.begin(), data.end());
    l.push_back("end");
    return testing::LoadLines(l, nonlinear);
  }
  // The model record of a name: type, list, then (marker, value) pairs; empty when none.
  static std::vector<float> Record(std::string_view name, int32_t n) {
    const int32_t e = testing::Entry(name);
    if (e < 0)
      return {};
    const auto rec = static_cast<int32_t>(circuitTable().results[static_cast<size_t>(e)]);
    if (rec < 1 || rec > kCompiledCircuitWords)
      return {};
    std::vector<float> out;
    for (int32_t i = 0; i < n; ++i)
      out.push_back(circuit().at(rec + i));
    return out;
  }
  // Value of the parameter of a record's list.
  static float Param(std::string_view model, std::string_view par) {
    const auto r = Record(model, 3);
    if (r.empty())
      return -12345.0f;
    const int32_t type = static_cast<int32_t>(r[0]);
    const ElementTypeTable &t = elementTypes();
    const int32_t v =
        static_cast<int32_t>(t.FirstVariant[static_cast<size_t>(type)]) + static_cast<int32_t>(r[1]) - 1;
    const auto first = static_cast<int32_t>(t.VarFirstPar[static_cast<size_t>(v)]);
    const auto n = static_cast<int32_t>(t.VarParCount[static_cast<size_t>(v)]);
    const auto rec = static_cast<int32_t>(circuitTable().results[static_cast<size_t>(testing::Entry(model))]);
    for (int32_t k = 0; k < n; ++k) {
      std::string pn(t.ParName[static_cast<size_t>(first + k)].data(), 8);
      pn.erase(pn.find_last_not_of(std::string_view(" \0", 2)) + 1);
      if (common::KeyEq(pn, par) == common::kTrue)
        return circuit().at(rec + 3 + 2 * k + 1);
    }
    return -12345.0f;
  }
  fs::path dir_, old_;
};

TEST_F(DeviceLibrary, CardInTheDataBlockBecomesTheModelRecord) {
  const auto r = Load({"diod 1 0 name=d1 mod=m1"}, {".model m1 d (is=2e-14 n=1.1)"});
  ASSERT_TRUE(r.ok) << r.texts;
  const auto rec = Record("m1", 3);
  ASSERT_EQ(rec.size(), 3u);
  EXPECT_EQ(rec[0], FindElmType("diod"));
  EXPECT_EQ(rec[2], testing::Entry("m1") + 1);
  EXPECT_FLOAT_EQ(Param("m1", "is"), 2e-14f);
  EXPECT_FLOAT_EQ(Param("m1", "n"), 1.1f);
  // Not given: the list's default; "nois" not given: -1.
  EXPECT_FLOAT_EQ(Param("m1", "area"), 1.0f);
  EXPECT_FLOAT_EQ(Param("m1", "nois"), -1.0f);
  EXPECT_TRUE(AllModelsFound());
}

TEST_F(DeviceLibrary, KindWordsSetThePolarityFlag) {
  const auto r = Load({"bip 1 2 0 name=q1 mod=mq"}, {".model mq NPN (is=1e-15 bf=80)"});
  ASSERT_TRUE(r.ok) << r.texts;
  const auto rec = Record("mq", 2);
  ASSERT_EQ(rec.size(), 2u);
  EXPECT_EQ(rec[0], FindElmType("bip"));
  EXPECT_EQ(rec[1], 1.0f);
  EXPECT_FLOAT_EQ(Param("mq", "bf"), 80.0f);
  // The flag named by the kind word is given with its default; the other is not given.
  EXPECT_FLOAT_EQ(Param("mq", "npn"), 101.0f);
  EXPECT_FLOAT_EQ(Param("mq", "pnp"), 1.0f);
  // The same card for a model that a FET uses names another kind.
  const auto f = Load({"fet 1 2 0 name=f1 mod=mq"}, {".model mq NPN (is=1e-15 bf=80)"});
  EXPECT_TRUE(Reported(f.texts, mk::kCardKindDiffers)) << f.texts;
}

TEST_F(DeviceLibrary, CardsOfNamesNobodyUsesAreSkipped) {
  const auto r = Load({"diod 1 0 name=d1 mod=m1"}, {".model zz d (is=1)", ".model m1 d (is=1e-14)"});
  EXPECT_TRUE(r.ok) << r.texts;
  EXPECT_EQ(testing::Entry("zz"), -1);
  EXPECT_FALSE(Record("m1", 3).empty());
}

TEST_F(DeviceLibrary, RefusedCardsStoreNothing) {
  struct Case {
    std::string card;
    int32_t key;
  };
  const std::vector<Case> cases = {
      {".model m1 d is=1", mk::kCardParen},
      {".model m1 d (is=1", mk::kCardParen},
      {".model m1 xyz (is=1)", mk::kCardKind},
      {".model m1 npn (is=1)", mk::kCardKindDiffers},
      {".model m1 d (is=1 is=2)", mk::kCardTwice},
      {".model m1 d (zork=1)", mk::kCardParam},
      {".model m1 d (is=undefinedname)", mk::kRdCode22},
      {".model m1", mk::kCardFields},
  };
  for (const Case &c : cases) {
    const auto r = Load({"diod 1 0 name=d1 mod=m1"}, {c.card});
    EXPECT_TRUE(Reported(r.texts, c.key)) << c.card << "\n" << r.texts;
    EXPECT_TRUE(Record("m1", 3).empty()) << c.card;
  }
}

// A card of SPICE's kinds speaks SPICE's names: each lands on the element's parameter of that
// meaning, and the kind picks the lists that hold its mark (the polarity flag; cj0 for d, the
// doping-tail b for the Statz FET of nmf), whatever list the element's own line fitted.
TEST_F(DeviceLibrary, SpiceKindsMapTheirNamesAndPickTheirLists) {
  struct Case {
    std::string element, card;
    int32_t list;
    std::vector<std::pair<std::string, float>> values;
  };
  const std::vector<Case> cases = {
      {"diod 1 0 name=d1 mod=mm",
       ".model mm d (cjo=1pf pb=0.7 mj=0.4 js=3e-14)",
       2,
       {{"cj0", 1e-12f}, {"vj", 0.7f}, {"m", 0.4f}, {"is", 3e-14f}, {"cj", 0.0f}}},
      {"bip 1 2 0 name=q1 mod=mm",
       ".model mm pnp(re=1.5 rc=4 fc=0.6 pe=0.8 ik=0.1)",
       1,
       {{"re1", 1.5f},
        {"rc2", 4.0f},
        {"fcc", 0.6f},
        {"vje", 0.8f},
        {"ikf", 0.1f},
        {"re", 0.0f},
        {"pnp", 101.0f}}},
      {"fet 1 2 0 0 name=m1 mod=mm",
       ".model mm pmos (level=3 vto=0.7 lambda=0.02 cgso=1e-9 kappa=0.3)",
       15,
       {{"lvl", 3.0f}, {"vt0", 0.7f}, {"lamb", 0.02f}, {"cgs0", 1e-9f}, {"kapa", 0.3f}, {"pmos", -1.0f}}},
      {"jfet 1 2 0 name=j1 mod=mm",
       ".model mm pjf (vto=-2 lambda=0.02 betatce=0.5)",
       2,
       {{"vt0", -2.0f}, {"lamb", 0.02f}, {"btce", 0.5f}, {"pjf", -1.0f}}},
      {"fet 1 2 0 name=f1 mod=mm",
       ".model mm nmf (level=1 vto=-2 alpha=2 cgs=1pf cgd=0.2pf pb=0.9)",
       8,
       {{"vt0", -2.0f}, {"alfa", 2.0f}, {"cgs0", 1e-12f}, {"cgd0", 0.2e-12f}, {"vbi", 0.9f}, {"cgs", 0.0f}}},
  };
  for (const Case &c : cases) {
    const auto r = Load({c.element}, {c.card});
    ASSERT_TRUE(r.ok) << c.card << "\n" << r.texts;
    EXPECT_EQ(Record("mm", 2).at(1), static_cast<float>(c.list)) << c.card;
    for (const auto &[name, value] : c.values)
      EXPECT_FLOAT_EQ(Param("mm", name), value) << c.card << " " << name;
  }
}

// SPICE's names without a counterpart, a level other than the kind's only one and a p-channel
// GaAs FET are refused at their field; a substrate parameter on a three-node bipolar card and a
// value of the element's linear model are said and the card is stored.
TEST_F(DeviceLibrary, SpiceCardsRefuseOrSayWhatDoesNothing) {
  struct Case {
    std::string element, card;
    int32_t key;
    bool stored;
  };
  const std::vector<Case> cases = {
      {"diod 1 0 name=d1 mod=mm", ".model mm d (is=1e-14 isr=1e-12)", mk::kCardNoCounterpart, false},
      {"jfet 1 2 0 name=j1 mod=mm", ".model mm njf (vto=-2 b=0.9)", mk::kCardNoCounterpart, false},
      {"fet 1 2 0 name=f1 mod=mm", ".model mm nmf (level=2 vto=-2)", mk::kCardOnlyLevel, false},
      {"fet 1 2 0 name=f1 mod=mm", ".model mm nmf (vto=-2 fc=0.5)", mk::kCardNoCounterpart, false},
      {"fet 1 2 0 name=f1 mod=mm", ".model mm pmf (vto=-2)", mk::kCardKindNoModel, false},
      {"bip 1 2 0 name=q1 mod=mm", ".model mm npn (is=1e-16 cjs=1pf)", mk::kCardSubstrate, true},
      {"bip 1 2 0 name=q1 mod=mm", ".model mm npn (is=1e-16 ce=1pf)", mk::kDevParUnreadNone, true},
      {"diod 1 0 name=d1 mod=mm", ".model mm diod (js=1e-12 rs=5)", mk::kDevParUnread, true},
  };
  for (const Case &c : cases) {
    const auto r = Load({c.element}, {c.card});
    EXPECT_TRUE(Reported(r.texts, c.key)) << c.card << "\n" << r.texts;
    EXPECT_EQ(r.ok, c.stored) << c.card << "\n" << r.texts;
    EXPECT_EQ(Record("mm", 3).empty(), !c.stored) << c.card;
  }
}

TEST_F(DeviceLibrary, DefaultLibraryClosesWhenEveryModelIsFound) {
  // m3 is skipped without a word; the missing library after m2 is never opened.
  Write("nom.lib", {"* test library", ".model m1 d (is=1e-14)", ".model m3 d (is=3e-14)",
                    ".model m2 d (is=2e-14)", ".lib missing.lib"});
  const auto r = Load({"diod 1 0 name=d1 mod=m1", "diod 2 0 name=d2 mod=m2"}, {".lib"});
  EXPECT_TRUE(r.ok) << r.texts;
  EXPECT_FALSE(Reported(r.texts, mk::kLibNotFound)) << r.texts;
  EXPECT_FLOAT_EQ(Param("m2", "is"), 2e-14f);
  EXPECT_EQ(testing::Entry("m3"), -1);
  EXPECT_FALSE(common::UnitIsOpen(kLibUnit));
}

TEST_F(DeviceLibrary, LibrariesAreFoundBelowWxenv) {
  Write("env/devlib/mylib.lib", {".model m1 d (is=5e-14)"});
  std::string tried;
  EXPECT_EQ(FindLibrary("mylib.lib", tried), "");
  const std::string exe = fs::read_symlink("/proc/self/exe").filename().string();
  Write(dir_ / "home" / (exe + ".ini"), {"[qjenv]", "wxenv=" + (dir_ / "env").string()});
  EXPECT_EQ(FindLibrary("mylib.lib", tried), (dir_ / "env" / "devlib" / "mylib.lib").string());
  // A name with a directory is taken as given.
  EXPECT_EQ(FindLibrary("sub/mylib.lib", tried), "");
  const auto r = Load({"diod 1 0 name=d1 mod=m1"}, {".lib mylib.lib"});
  EXPECT_TRUE(r.ok) << r.texts;
  EXPECT_FLOAT_EQ(Param("m1", "is"), 5e-14f);
}

TEST_F(DeviceLibrary, LibraryFailuresEndTheReadingCleanly) {
  Write("outer.lib", {".lib inner.lib"});
  Write("inner.lib", {".lib other.lib"});
  Write("other.lib", {".model m1 d (is=1)"});
  Write("secret.lib", {"* vendor", "* ENCRYPTED", ".model m1 d (is=1)"});
  struct Case {
    std::string line;
    int32_t key;
  };
  const std::vector<Case> cases = {{".lib nothere.lib", mk::kLibNotFound},
                                   {".lib outer.lib", mk::kLibNested},
                                   {".lib secret.lib", mk::kLibEncrypted}};
  for (const Case &c : cases) {
    const auto r = Load({"diod 1 0 name=d1 mod=m1"}, {c.line});
    EXPECT_TRUE(Reported(r.texts, c.key)) << c.line << "\n" << r.texts;
    EXPECT_FALSE(common::UnitIsOpen(kLibUnit));
    EXPECT_FALSE(common::UnitIsOpen(kLibNestedUnit));
    EXPECT_TRUE(Record("m1", 3).empty());
  }
}

} // namespace
} // namespace qjeng
