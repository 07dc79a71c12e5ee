// The registry of user-defined models: rows parsed, checked and registered as element types, the
// service binding, and the accessors on an empty and a filled registry.
#include <gtest/gtest.h>

#include <clocale>
#include <map>
#include <string>
#include <vector>

#include "common/msg/message_args.h"
#include "common/msg/message_capture.h"
#include "common/msg/message_files.h"
#include "common/msg/messages.h"
#include "common/msgkeys.h"
#include "engine/devices/udm/udm_loader.h"
#include "engine/devices/udm/udm_registry.h"
#include "engine/devices/udm/udm_services.h"
#include "engine/input/elements/element_types.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;

// Stands in for a model function that succeeds. Its value matters less than its presence, since a
// row without a function is expected to fail.
int Ok() { return 0; }

// A linear row carries null for both name lists and takes its parameters as one comma list. params
// may be null, which the tests use to get a row that must fail.
ModelTableRow Linear(const char *name, const char *params, int32_t ports = 2, int32_t substrate = 0) {
  return {"Linear", name, Ok, ports, 0, substrate, 0, nullptr, nullptr, params};
}
// The terminal count is fixed at 3, so the length of the port list decides the outcome: "d,g" is
// too short, while "d,g,s,b" has one name too many.
ModelTableRow Nonlinear(const char *name, const char *ports, const char *volts) {
  return {"Nonlinear", name, Ok, 3, 0, 0, 0, ports, volts, ""};
}
// A value-initialised row, so its pointers are null; as a table's row it marks the end.
constexpr ModelTableRow kEnd{};

// Builds the expected text from the message key itself, so a reworded message does not break the
// tests.
std::string KeyText(int32_t key, auto... args) {
  return common::msg_fmt_context(common::errmsg_text(key), args...);
}

// The registry and the element table outlive a test and UdmResetRegistry leaves the element table
// alone, so both are reset before and after. Otherwise keywords left by one test would collide as
// duplicates in the next.
class Registry : public ::testing::Test {
protected:
  void SetUp() override {
    ResetElementTypes();
    UdmResetRegistry();
  }
  void TearDown() override {
    ResetElementTypes();
    UdmResetRegistry();
  }
  // Loads the rows (an end row added) as library "lib.so"; the host texts are kept.
  int32_t Load(std::vector<ModelTableRow> rows, bool end = true) {
    if (end)
      rows.push_back(kEnd);
    // The result is the number of rows registered, not the number read.
    const int32_t n = UdmLoadTable(rows.data(), rows.size(), "lib.so", report_);
    // Keyed messages have to be flushed before the capture can be searched.
    common::msg_flush();
    return n;
  }
  // Compares whole texts, including the "E " or "I " that report_ puts in front, so a text sent to
  // the wrong channel does not match.
  bool Said(const std::string &text) const {
    for (const std::string &t : texts_)
      if (t == text)
        return true;
    return false;
  }
  bool Keyed(int32_t key, auto... args) {
    common::msg_flush();
    return capture_.contains(KeyText(key, args...));
  }

  std::vector<std::string> texts_;
  UdmReport report_{[this](const std::string &t) { texts_.push_back("E " + t); },
                    [this](const std::string &t) { texts_.push_back("I " + t); }};
  common::MessageCapture capture_;
};

// White space goes from inside an item as well as around it: "y z" becomes "yz", and " L = 1e-9 "
// becomes "L=1e-9".
TEST(UdmSplit, CommaLists) {
  const std::map<std::string, std::vector<std::string>> cases = {
      {"", {}},
      {" , ,", {}},
      {"a,b", {"a", "b"}},
      {" L = 1e-9 ,C=2p,R", {"L=1e-9", "C=2p", "R"}},
      {",x,,y z,\t\n", {"x", "yz"}},
  };
  for (const auto &[text, items] : cases)
    EXPECT_EQ(SplitCommaList(text), items) << text;
}

TEST_F(Registry, EmptyRegistryAnswersNothing) {
  int32_t status = 0;
  SelectUdm(129, status);
  EXPECT_EQ(status, common::msgkey::kUdmNotRegistered);
  EXPECT_EQ(UdmKindOfName("URES"), -1);
  status = 0;
  SetUdmParams(std::vector<double>{1.0}, status);
  EXPECT_EQ(status, common::msgkey::kUdmNoneCurrent);
  // Starts at 7 so that the 0 checked below must have been written by the call.
  int32_t count = 7;
  GetNumNLinUdm(count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(UdmCurModel(), nullptr);
}

TEST_F(Registry, ParameterLists) {
  // One bad default fails its whole row, so BADW and EMPTYW drop out and PARAMS and LONGP make the
  // 2. An overlong parameter name is merely cut, with a message.
  ASSERT_EQ(Load({Linear("PARAMS", " L = 1e-9 ,C=2p,R"), Linear("BADW", "W=abc"), Linear("EMPTYW", "W="),
                  Linear("LONGP", "LONGPARAM1=1")}),
            2);
  EXPECT_TRUE(Said("E Error(lib.so): Invalid default value abc.")) << testing::PrintToString(texts_);
  // "W=" is an error because the sign promises a value; a bare name such as R is accepted as
  // having no default.
  EXPECT_TRUE(Said("E Error(lib.so): Invalid default value ."));
  EXPECT_TRUE(Said("E ERROR: Unable to load model table data for: BADW"));
  EXPECT_TRUE(Said("E ERROR: Unable to load model table data for: EMPTYW"));
  EXPECT_TRUE(Keyed(mk::kUdmParNameCut, "LONGP", "LONGPARAM1"));

  int32_t status = 0;
  // The keyword is found whatever its case: the row said PARAMS.
  SelectUdm(FindElmType("params"), status);
  ASSERT_EQ(status, 0);
  const UdmModel *m = UdmCurModel();
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->params.size(), 3u);
  EXPECT_EQ(m->params[0].name, "L");
  EXPECT_DOUBLE_EQ(m->params[0].value, 1e-9);
  EXPECT_EQ(m->params[1].name, "C");
  // The default of "C=2p" reads as 2.0: the number's leading part counts and the suffix does not
  // scale it.
  EXPECT_EQ(m->params[1].value, 2.0);
  EXPECT_EQ(m->params[1].hasDefault, 1);
  EXPECT_EQ(m->params[2].name, "R");
  EXPECT_EQ(m->params[2].hasDefault, 0);
  EXPECT_EQ(m->params[2].value, 0.0);
  SelectUdm(FindElmType("longp"), status);
  EXPECT_EQ(UdmCurModel()->params[0].name, "LONGPARA");
  UdmEndCall();
}

// Defaults read as in the "C" locale, whatever locale the host set.
TEST_F(Registry, DefaultsIgnoreTheHostLocale) {
  const char *before = std::setlocale(LC_NUMERIC, nullptr);
  // A later setlocale call may overwrite the string it returned, so the name is copied before the
  // locale changes.
  const std::string saved = before != nullptr ? before : "C";
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr &&
      std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") == nullptr)
    GTEST_SKIP() << "no locale with a decimal comma";
  // Under a decimal comma a locale-dependent read of "1.5" would stop at the point and give 1.
  const int32_t n = Load({Linear("LOC", "X=1.5")});
  // Put back before the assertion, which would leave the test on failure with the foreign locale
  // still set.
  std::setlocale(LC_NUMERIC, saved.c_str());
  ASSERT_EQ(n, 1);
  int32_t status = 0;
  SelectUdm(FindElmType("LOC"), status);
  EXPECT_EQ(UdmCurModel()->params[0].value, 1.5);
  UdmEndCall();
}

TEST_F(Registry, RowsOutsideTheInterfaceFail) {
  // One character over the limit, the shortest text that must be refused. It has to outlive Load,
  // as the row keeps just a pointer to it.
  const std::string longText(kUdmTextLimit + 1, 'x');
  ModelTableRow noParams = Linear("NOPAR", nullptr);
  ModelTableRow noFunction = Linear("NOFUN", "");
  noFunction.function = nullptr;
  ModelTableRow noKind = Linear("NOKIND", "");
  noKind.kind = nullptr;
  ModelTableRow longList = Linear("LONG", longText.c_str());
  ModelTableRow noPorts = Nonlinear("NONAMES", nullptr, "gs,ds");
  // Five failing rows come before GOOD, so the 1 also shows that a failure does not stop the rest
  // of the table.
  EXPECT_EQ(Load({noParams, noFunction, noKind, longList, noPorts, Linear("GOOD", "")}), 1);
  for (const char *name : {"NOPAR", "NOFUN", "NOKIND", "LONG", "NONAMES"})
    EXPECT_TRUE(Said(std::string("E ERROR: Unable to load model table data for: ") + name)) << name;
  EXPECT_EQ(UdmKindOfName("good"), 0);
}

TEST_F(Registry, LongNameWarnsAndRegistersCut) {
  ASSERT_EQ(Load({Linear("AMPLIFIER1", "G=1")}), 1);
  // The complete list is compared, which fixes the order too. Both texts give the uncut name,
  // although the model is registered as AMPLIFIE.
  EXPECT_EQ(texts_,
            (std::vector<std::string>{
                "E Warning(lib.so): The model name AMPLIFIER1 is too long. It has been truncated to 8 "
                "characters.",
                "I The user model AMPLIFIER1 has been registered."}));
  EXPECT_EQ(UdmKindOfName("amplifie"), 0);
  // A search name is not cut to 8 characters before the comparison, so the original long name
  // finds nothing.
  EXPECT_EQ(UdmKindOfName("AMPLIFIER1"), -1);
  EXPECT_GT(FindElmType("AMPLIFIE"), 128);
}

TEST_F(Registry, NonlinearNamesAndIndices) {
  // NL3 and NLB register. NLP uses the reserved name p, NLFEW has two names for three terminals,
  // and NLV and NLONE have names of the wrong length: voltage names take two characters, port
  // names one. The surplus b of NLB is reported without failing the row.
  ASSERT_EQ(Load({Nonlinear("NL3", "d,g,s", "gs,ds"), Nonlinear("NLP", "g,p,s", "gs,ds"),
                  Nonlinear("NLFEW", "d,g", "gs,ds"), Nonlinear("NLB", "d,g,s,b", "gs,ds"),
                  Nonlinear("NLV", "d,g,s", "g,ds"), Nonlinear("NLONE", "d,gg,s", "gs,ds")}),
            2);
  EXPECT_TRUE(Keyed(mk::kUdmPortNameReserved, "p"));
  EXPECT_TRUE(Keyed(mk::kUdmPortNamesFew));
  EXPECT_TRUE(Keyed(mk::kUdmPortNameSurplus, "b"));
  EXPECT_TRUE(Keyed(mk::kUdmVoltNameLength, "g"));
  EXPECT_TRUE(Keyed(mk::kUdmPortNameLength, "gg"));
  EXPECT_TRUE(Said("E Failure to register user model NLP."));
  EXPECT_EQ(UdmKindOfName("nlb"), 1);
  // The failed rows gave their index back: NLB is the second nonlinear model.
  int32_t count = 0;
  GetNumNLinUdm(count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(GetNLinUdmType(2), FindElmType("NLB"));
  EXPECT_EQ(GetNLinUdmNV(2), 2);
  // Filled with -1 to show how far the call writes: "gs" and "ds" with their end marks take 6
  // integers, and the last 2 come back as 0.
  std::vector<int32_t> names(8, -1);
  GetUdmVoltNames(1, names);
  EXPECT_EQ(names, (std::vector<int32_t>{'g', 's', 0, 'd', 's', 0, 0, 0}));
  std::string name;
  EXPECT_TRUE(GetUdmByType(FindElmType("NL3"), name));
  EXPECT_EQ(name, "NL3");
  // The element table was left as before by the failed rows: only the two registered follow.
  EXPECT_EQ(elementTypes().TypeCount, elementTypes().BuiltinCount + 2);
}

TEST_F(Registry, SubstrateReferenceEntry) {
  // The last argument declares a substrate, which adds one entry after the model's own parameters;
  // hence 2 entries for the single parameter A.
  ASSERT_EQ(Load({Linear("USUB", "A=1", 2, 1)}), 1);
  const ElementTypeTable &t = elementTypes();
  const auto type = static_cast<size_t>(FindElmType("USUB"));
  // The table is walked from type to first variant to first parameter; the parameters of a variant
  // lie next to one another.
  const auto v = static_cast<size_t>(t.FirstVariant[type]);
  ASSERT_EQ(t.VarParCount[v], 2.0f);
  const auto first = static_cast<size_t>(t.VarFirstPar[v]);
  // Names are blank-padded to 8 characters, so the length is given explicitly and the blanks are
  // part of the comparison.
  EXPECT_EQ(std::string(t.ParName[first].data(), 8), "A       ");
  EXPECT_EQ(std::string(t.ParName[first + 1].data(), 8), "NULL    ");
  EXPECT_EQ(t.ParKind[first + 1], 5.0f);
  int32_t isLinear = 0, terminals = 0, substrate = 0, noise = 0;
  UdmLinInfo(static_cast<int32_t>(type), isLinear, terminals, substrate, noise);
  // This flag is 1 for a linear model, the reverse of UdmModel::kind, where linear is 0.
  EXPECT_EQ(isLinear, 1);
  EXPECT_EQ(terminals, 2);
  EXPECT_EQ(substrate, 1);
}

TEST_F(Registry, SecondLoadReportsDuplicatesAndKeepsTheFirst) {
  ASSERT_EQ(Load({Linear("URES", "R=50")}), 1);
  const int32_t code = FindElmType("URES");
  // The second load finds the keyword taken and registers nothing; the first model keeps its type
  // code and remains the one node.
  EXPECT_EQ(Load({Linear("URES", "R=50")}), 0);
  EXPECT_TRUE(Keyed(mk::kUdmKeywordTwice, "URES"));
  EXPECT_TRUE(Said("E Failure to register user model URES."));
  EXPECT_EQ(FindElmType("URES"), code);
  EXPECT_EQ(udmRegistry().nodes.size(), 1u);
}

TEST_F(Registry, TableWithoutEndRowStopsAtItsSize) {
  // The row before the missing end still counts. The error then names the library, there being no
  // row to name.
  EXPECT_EQ(Load({Linear("NOEND1", "")}, false), 1);
  EXPECT_EQ(texts_.back(), "E ERROR: Unable to load model table data for: lib.so");
  texts_.clear();
  // AFTER lies behind the end row and is not read, even though the given size covers it.
  EXPECT_EQ(Load({kEnd, Linear("AFTER", "")}, false), 0);
  EXPECT_TRUE(texts_.empty()) << "a table whose first row ends it is passed over silently";
}

// A library's variables as the binding sees them: one slot per name, some names missing.
TEST(UdmBinding, StopsAtTheFirstMissingVariable) {
  std::map<std::string, void *> slots;
  std::vector<std::string> order;
#define UDM_TEST_NAME_(name) order.push_back(#name);
  UDM_SERVICE_LIST(UDM_TEST_NAME_)
#undef UDM_TEST_NAME_
  ASSERT_EQ(order.size(), 24u);
  // Sized once, before addresses into it are handed out; growing it later would leave them
  // dangling.
  std::vector<void *> storage(order.size(), nullptr);
  const auto lookup = [&](const char *name) -> void * {
    if (std::string(name) == "HudmSetIV4")
      return nullptr;
    for (size_t i = 0; i < order.size(); ++i)
      if (order[i] == name)
        return &storage[i];
    return nullptr;
  };
  EXPECT_FALSE(UdmBindServices(lookup));
  // Slots 0 to 21 are filled. Slot 22 is the missing one, and slot 23, which the lookup does
  // offer, stays null: binding stops there and does not skip ahead.
  for (size_t i = 0; i < order.size(); ++i)
    EXPECT_EQ(storage[i] != nullptr, i < 22) << order[i];
  EXPECT_EQ(order[22], "HudmSetIV4");
  const auto full = [&](const char *name) -> void * {
    for (size_t i = 0; i < order.size(); ++i)
      if (order[i] == name)
        return &storage[i];
    return nullptr;
  };
  // The same storage is bound again, now with no name missing, so the two slots left null are
  // filled as well.
  EXPECT_TRUE(UdmBindServices(full));
  for (void *p : storage)
    EXPECT_NE(p, nullptr);
}

} // namespace
} // namespace qjeng
