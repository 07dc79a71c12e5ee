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
