// The control-option table against the option list as the design gives it, the values of a run,
// and the conversion, range check and store of a named value with the key of every refusal.
#include "engine/core/options/control_options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/msg/message_args.h"
#include "common/msg/message_capture.h"
#include "common/msg/message_files.h"
#include "common/msg/messages.h"
#include "common/msgkeys.h"
#include "engine/core/options/control_option_table.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;

// The option list of the design, one row per option in its stored order: position, id, name,
// type, default, range kind, min, max, keywords ("-" for none, else word=value pairs).
constexpr const char *kDesignTable = R"(
1 3001 hbtol real 1e-6 10 0 1e36 -
2 3002 itqmin integer 0 12 0 1e36 -
3 3003 qnmax real 1000 12 0 1e36 -
4 3004 cfnewt real 1 14 0 1 -
5 3005 maxiter integer 400 10 0 1e36 -
6 3006 rnorm real 50 10 0 1e36 -
7 3007 xsamp integer 987651 12 2 1e36 -
8 3008 ysamp integer 987651 12 2 1e36 -
9 3036 zsamp integer 987651 12 2 1e36 -
10 3009 pth real 2 12 1 1e36 -
11 3010 istop on/off 1 0 0 0 -
12 3011 istart on/off 1 0 0 0 -
13 3012 nith integer 0 0 -1e36 1e36 -
14 3013 nitc integer 50 10 0 1e36 -
15 3014 oscana on/off 0 0 0 0 -
16 3015 addiod on/off 1 0 0 0 -
17 3016 admatfet on/off 1 0 0 0 -
18 3017 adcurfet on/off 1 0 0 0 -
19 3018 anader on/off 1 0 0 0 -
20 3019 nhj integer 987651 12 1 1e36 -
21 3020 maxorj integer 987651 12 1 1e36 -
22 3021 noj integer 987651 12 1 1e36 -
23 3022 nbj integer 987651 12 1 1e36 -
24 3023 q real 1e-10 10 0 1e36 -
25 3024 hreset on/off 1 0 0 0 -
26 3025 verbose integer 0 12 0 1e36 -
27 3026 opt on/off 0 0 0 0 -
28 3027 printstep integer 30 10 0 1e36 -
29 3028 swpset on/off 1 0 0 0 -
30 3029 iprint integer 0 15 0 9 -
31 3030 prevsol on/off 0 0 0 0 -
32 3031 dcinit on/off 1 0 0 0 -
33 3032 updtype keyword 0 0 0 0 std=0,perc=1
34 3033 newttype keyword 987651 0 0 0 orig=0,parabolic=1,print=-1
35 3034 anbbder on/off 1 0 0 0 -
36 3035 diag integer -1 12 0 1e36 -
37 3038 spectrum keyword -1 0 0 0 reduced=2,reduced0=0,reduced1=1,reduced2=2,reduced3=3,reduced4=4,reduced5=5,reduced6=6,reduced7=7,reduced8=8,reduced9=9,reduced10=10,reduced11=11,reduced12=12,reduced13=13,reduced14=14,reduced15=15,reduced16=16,reduced17=17,reduced18=18,reduced19=19,reduced20=20,full=100
38 3039 oscfstep real 0.02 12 0 1e36 -
39 3040 oscvext real -1 12 0 1e36 -
40 3037 adrayfet on/off 1 0 0 0 -
41 3041 setpoly on/off 0 0 0 0 -
42 3042 adbip on/off 1 0 0 0 -
43 3043 adpin on/off 1 0 0 0 -
44 3044 adld on/off 1 0 0 0 -
45 3045 adled on/off 1 0 0 0 -
46 3046 admosfet on/off 1 0 0 0 -
47 3047 fswpnum integer -1 10 5 1e36 -
48 3048 hbesuppress on/off 0 10 0 1e36 -
49 3049 mixinit integer -1 15 0 1 -
50 3050 checkpn integer 1 12 0 1e36 -
51 3051 addxsamp integer 0 12 0 1e36 -
52 3052 addysamp integer 0 12 0 1e36 -
53 3053 addzsamp integer 0 12 0 1e36 -
54 3054 adangfet on/off 1 0 0 0 -
55 3055 linssana on/off 0 0 0 0 -
56 3056 noiseana on/off 0 0 0 0 -
57 3057 ssmixana on/off 0 0 0 0 -
58 3058 ktnoise on/off 1 0 0 0 -
59 3059 quickdc on/off 0 0 0 0 -
60 3060 adiaffet on/off 1 0 0 0 -
61 3061 adphysmesfet on/off 1 0 0 0 -
62 3062 pivmul real 100 10 0 1e36 -
63 3063 pivlim real 0.001 14 1e-20 0.01 -
64 3064 adjfet on/off 1 0 0 0 -
65 3065 cputime on/off 0 0 0 0 -
66 3066 maxnstep integer 1001 14 0 1001 -
67 3067 logscale on/off 1 0 0 0 -
68 3068 advprb on/off 1 0 0 0 -
69 3069 adiprb on/off 1 0 0 0 -
70 3070 newton integer -1 15 0 1 -
71 3071 adittpfet on/off 1 0 0 0 -
72 3072 aditttfet on/off 1 0 0 0 -
73 3073 adtom3fet on/off 1 0 0 0 -
74 3074 lotemp real -1 12 0 1e36 -
75 3075 rftemp real -1 12 0 1e36 -
76 3076 iftemp real -1 12 0 1e36 -
77 3077 dkrylov integer 80 12 2 1e36 -
78 3079 levenopt on/off 0 0 0 0 -
79 3078 adbsim3 on/off 1 0 0 0 -
80 3080 maxncvpnts integer 30 15 2 100 -
81 3081 adoscptr on/off 1 0 0 0 -
82 3082 adudm on/off 1 0 0 0 -
)";

// Gives the number that the table test compares with the option's type cast to an integer: "real"
// gives 1 and "on/off" gives 4. A word that is none of the four gives 0, so a misspelt type in the
// list matches none of those codes.
int32_t TypeCode(const std::string &word) {
  return word == "real" ? 1 : word == "integer" ? 2 : word == "keyword" ? 3 : word == "on/off" ? 4 : 0;
}

// The text a key's message has with these arguments.
template <class... A> std::string Text(int32_t key, const A &...args) {
  // The template is looked up by key and then filled in with the arguments. Expected texts built
  // this way tie a test to the key and its arguments, so a message can be reworded without
  // touching the cases.
  return common::msg_fmt_context(common::errmsg_text(key), args...);
}

// Stored values and the store hook outlive a single test, so the fixture resets them around each
// one. Tests may therefore count on table defaults at their start.
class ControlOptionsTest : public ::testing::Test {
protected:
  void SetUp() override { ctrlClearValues(); }
  void TearDown() override {
    // One test installs a hook that refuses stores. Left in place, it would make the stores of
    // later tests fail.
    SetControlStoreHook(nullptr);
    ctrlClearValues();
  }

  // Sets the pair and returns the texts of the messages it gave.
  std::vector<std::string> Set(const char *name, const char *text, double value, int32_t &rc) {
    // The capture has to exist before the option is set, because the messages of that call are
    // what it collects.
    common::MessageCapture capture;
    rc = ctrlSetOption(name, text, value);
    // Flushed before the records are read, so that messages still pending are counted as well.
    common::msg_flush();
    std::vector<std::string> texts;
    for (const auto &r : capture.records())
      texts.push_back(r.text);
    // The texts are copies, so they stay usable after the capture ends with this function.
    return texts;
  }
};

// Walks the design list row by row and compares each field with the table entry at the same
// position. Position and id are checked separately because ids do not rise with position: row 40
// has id 3037, and rows 78 and 79 have 3079 and 3078.
TEST_F(ControlOptionsTest, TableIsTheDesignsList) {
  std::istringstream rows(kDesignTable);
  std::string line;
  size_t count = 0;
  while (std::getline(rows, line)) {
    // The raw string starts with a line break, so its first line is empty. It is skipped before
    // the count goes up, which keeps the first row at position 1.
    if (line.empty())
      continue;
    std::istringstream f(line);
    size_t position = 0;
    int32_t id = 0;
    std::string name, type, keywords;
    double def = 0, min = 0, max = 0;
    int32_t range = 0;
    f >> position >> id >> name >> type >> def >> range >> min >> max >> keywords;
    // Positions must run 1, 2, 3 without a gap. This is an assertion that ends the test because
    // the position is used as an index just below: row 1 reads entry 0, and a row that failed to
    // parse would leave position 0 and index outside the table.
    ASSERT_EQ(position, ++count) << line;
    const ControlOption &o = ControlOptionTable[position - 1];
    EXPECT_EQ(o.id, id) << line;
    EXPECT_EQ(o.name, name) << line;
    EXPECT_EQ(static_cast<int32_t>(o.type), TypeCode(type)) << line;
    EXPECT_EQ(o.defaultValue, def) << line;
    EXPECT_EQ(static_cast<int32_t>(o.range), range) << line;
    EXPECT_EQ(o.min, min) << line;
    EXPECT_EQ(o.max, max) << line;
    std::string listed;
    // Rebuilds the keyword list in the notation of the design rows; updtype becomes
    // "std=0,perc=1". Entries from the end marker on are not part of the list and are not
    // compared.
    for (const OptionKeyword &k : o.keywords) {
      if (k.name == kKeywordEnd)
        break;
      // Rounded to an integer first, because std::to_string of a floating-point value would print
      // "1.000000" where the row has "1".
      listed +=
          (listed.empty() ? "" : ",") + std::string(k.name) + "=" + std::to_string(std::lround(k.value));
    }
    // An option without keywords yields an empty string, which stands as "-" in the list since the
    // stream extraction needs a word there.
    EXPECT_EQ(listed.empty() ? "-" : listed, keywords) << line;
    // The last entry must be the end marker, so a search that stops at the marker stays inside the
    // list. Options without keywords are left out because back() on an empty range is undefined.
    if (!o.keywords.empty()) {
      EXPECT_EQ(o.keywords.back().name, kKeywordEnd) << line;
    }
  }
  // Catches rows missing from the end of the list, which the loop alone would not notice.
  EXPECT_EQ(count, kDesignOptionCount);
}

// Ours follow the design's: the relative line accuracy, a real of at least 0 (0 turns it off).
TEST_F(ControlOptionsTest, OurOptionsFollowTheDesignsList) {
  // Stops the test if the extra entry is absent, since the next line indexes exactly one past the
  // design's options.
  ASSERT_EQ(ControlOptionTable.size(), kDesignOptionCount + 1);
  const ControlOption &o = ControlOptionTable[kDesignOptionCount];
  EXPECT_EQ(o.id, kOptHbRelTol);
  EXPECT_EQ(o.name, "hbreltol");
  EXPECT_EQ(o.type, OptionType::kReal);
  EXPECT_EQ(o.defaultValue, 1e-4);
  EXPECT_EQ(ctrlGetValue(kOptHbRelTol), 1e-4);
  // The capitals show that names match regardless of case, and the zero shows that the lower bound
  // itself is allowed.
  EXPECT_EQ(ctrlSetOption("HBRELTOL", nullptr, 0.0), 0);
  EXPECT_EQ(ctrlGetValue(kOptHbRelTol), 0.0);
  EXPECT_EQ(ctrlSetOption("hbreltol", nullptr, -1e-3), -1);
  // The refused negative leaves the earlier 0, not the default of 1e-4.
  EXPECT_EQ(ctrlGetValue(kOptHbRelTol), 0.0);
}

TEST_F(ControlOptionsTest, ValuesOfTheRunOverTheDefaults) {
  // An id with neither a stored value nor a table entry reads as 0.
  EXPECT_EQ(ctrlGetValue(3083), 0.0);
  EXPECT_EQ(ctrlGetValue(kOptXSamp), NotSetMarker);
  EXPECT_EQ(ctrlGetValue(kOptPivLim), 0.001);
  // Reading a default does not count as setting it: maxiter has a value here but is not set.
  EXPECT_FALSE(ctrlIsSet(kOptMaxIter));

  // Static, so that the hook below can change it without a lambda capture. The separate assignment
  // resets it when the test is run again in the same process.
  static int32_t appended = 0;
  appended = 0;
  // The hook is asked before a new value is added, and returning true lets the store go ahead.
  SetControlStoreHook([] {
    ++appended;
    return true;
  });
  EXPECT_EQ(ctrlStoreValue(kOptMaxIter, 5), 0);
  // The second store of the same option overwrites the first, so the hook is not called again and
  // its count stays at 1.
  EXPECT_EQ(ctrlStoreValue(kOptMaxIter, 7), 0);
  EXPECT_EQ(ctrlGetValue(kOptMaxIter), 7.0);
  EXPECT_EQ(appended, 1) << "one value per option";
  // Storing by id does not require a table entry: 4711 is no option, yet its value is kept and
  // read back until the next clear.
  EXPECT_EQ(ctrlStoreValue(4711, 3.5), 0);
  EXPECT_EQ(ctrlGetValue(4711), 3.5);

  ctrlClearValues();
  EXPECT_EQ(ctrlGetValue(kOptMaxIter), 400.0);
  EXPECT_FALSE(ctrlIsSet(kOptMaxIter));
  ctrlClearValues(); // an empty list stays empty
  EXPECT_EQ(ctrlGetValue(4711), 0.0);
}

TEST_F(ControlOptionsTest, EachPairIsStoredOrRefusedWithItsReason) {
  // Passed as the number when a pair has only a text, or no value at all.
  const double notSet = NotSetMarker;
  struct Case {
    const char *name;
    const char *text;
    double value;
    // 0 where the name matches no option, so there is no stored value to look at.
    int32_t id;
    std::optional<double> stored; // none: refused
    std::string message;
  };
  const Case cases[] = {
      {"HBTOL", nullptr, 1e-8, kOptHbTol, 1e-8, ""},
      {"maxiter", nullptr, 0, kOptMaxIter, {}, Text(mk::kCtrlNotAbove, "maxiter", 0.0)},
      // A whole-number option takes no fraction, and no number beyond the integers it is read as.
      {"maxiter", nullptr, 2.9, kOptMaxIter, {}, Text(mk::kCtrlNotWhole, "maxiter", 2.9)},
      {"maxiter", nullptr, -2.9, kOptMaxIter, {}, Text(mk::kCtrlNotWhole, "maxiter", -2.9)},
      {"maxiter", nullptr, 1e10, kOptMaxIter, {}, Text(mk::kCtrlNotWhole, "maxiter", 1e10)},
      {"maxiter", nullptr, 2147483647, kOptMaxIter, 2147483647.0, ""},
      {"cfnewt", nullptr, 1, kOptCfNewt, 1.0, ""},
      {"cfnewt", nullptr, 0, kOptCfNewt, {}, Text(mk::kCtrlOutsideHalfOpen, "cfnewt", 0.0, 1.0)},
      {"pivlim", nullptr, 0.02, kOptPivLim, {}, Text(mk::kCtrlOutsideHalfOpen, "pivlim", 1e-20, 0.01)},
      {"iprint", nullptr, 9, kOptIPrint, 9.0, ""},
      {"iprint", nullptr, 9.5, kOptIPrint, {}, Text(mk::kCtrlNotWhole, "iprint", 9.5)},
      {"iprint", nullptr, 10, kOptIPrint, {}, Text(mk::kCtrlOutsideClosed, "iprint", 0.0, 9.0)},
      {"verbose", nullptr, -1, kOptVerbose, {}, Text(mk::kCtrlBelowMin, "verbose", 0.0)},
      {"nith", nullptr, -1e30, kOptNItH, {}, Text(mk::kCtrlNotWhole, "nith", -1e30)},
      {"nith", nullptr, -5, kOptNItH, -5.0, ""},
      {"spectrum", "full", notSet, kOptSpectrum, 100.0, ""},
      {"spectrum", "reduced", notSet, kOptSpectrum, 2.0, ""},
      {"spectrum", "Reduced7", notSet, kOptSpectrum, 7.0, ""},
      {"spectrum", nullptr, 5, kOptSpectrum, {}, Text(mk::kCtrlNoKeyword, "spectrum")},
      {"spectrum", "kqygzd", notSet, kOptSpectrum, {}, Text(mk::kCtrlBadKeyword, "kqygzd")},
      {"newttype", "print", notSet, kOptNewtType, -1.0, ""},
      {"oscana", "on", notSet, kOptOscAna, 1.0, ""},
      {"OSCANA", "Off", notSet, kOptOscAna, 0.0, ""},
      {"oscana", nullptr, 0.5, kOptOscAna, {}, Text(mk::kCtrlNotWhole, "oscana", 0.5)},
      {"oscana", nullptr, 0, kOptOscAna, 0.0, ""},
      {"oscana", nullptr, -3, kOptOscAna, 1.0, ""},
      {"oscana", "yes", notSet, kOptOscAna, {}, Text(mk::kCtrlNotOnOff)},
      {"oscana", nullptr, notSet, kOptOscAna, {}, Text(mk::kNoptRangeUnit)},
      {"hbtol", "abc", notSet, kOptHbTol, {}, Text(mk::kNoptNoValue)},
      {"verbose", nullptr, notSet, kOptVerbose, {}, Text(mk::kNoptNoValue)},
      // A value that is no finite number has one message, as a number (a host's record) and as
      // the text of one the circuit-file reader could not hold.
      {"hbtol",
       nullptr,
       std::numeric_limits<double>::infinity(),
       kOptHbTol,
       {},
       Text(mk::kCtrlNotFinite, "hbtol")},
      {"nith", nullptr, std::nan(""), kOptNItH, {}, Text(mk::kCtrlNotFinite, "nith")},
      {"hbtol", "inf", notSet, kOptHbTol, {}, Text(mk::kCtrlNotFinite, "hbtol")},
      {"hbtol", "-Infinity", notSet, kOptHbTol, {}, Text(mk::kCtrlNotFinite, "hbtol")},
      {"maxiter", "NaN", notSet, kOptMaxIter, {}, Text(mk::kCtrlNotFinite, "maxiter")},
      {"hbtol", "1e999", notSet, kOptHbTol, {}, Text(mk::kCtrlNotFinite, "hbtol")},
      {"foo", nullptr, 1, 0, {}, Text(mk::kCardParam, "foo")},
      // A likely typing mistake is named with the option meant.
      {"hbtoll", nullptr, 1e-6, 0, {}, Text(mk::kCtrlNear, "hbtoll", "hbtol")},
      {"MAXITR", nullptr, 5, 0, {}, Text(mk::kCtrlNear, "MAXITR", "maxiter")},
  };
  for (const Case &c : cases) {
    // Each case starts from an empty store; otherwise a value left by an earlier case could hide a
    // refused pair that was stored after all.
    ctrlClearValues();
    int32_t rc = 0;
    const std::vector<std::string> texts = Set(c.name, c.text, c.value, rc);
    const std::string what = std::string(c.name) + " " + (c.text ? c.text : "(number)");
    if (c.stored) {
      EXPECT_EQ(rc, 0) << what;
      // An accepted pair must also be silent, so a warning would fail the case.
      EXPECT_TRUE(texts.empty()) << what;
      EXPECT_EQ(ctrlGetValue(c.id), *c.stored) << what;
    } else {
      EXPECT_EQ(rc, -1) << what;
      // Exactly one message per refusal. The assertion also guards the access to the first text
      // below.
      ASSERT_EQ(texts.size(), 1u) << what;
      EXPECT_EQ(texts[0], c.message) << what;
      if (c.id != 0) {
        EXPECT_FALSE(ctrlIsSet(c.id)) << what << ": a refused pair stores nothing";
      }
    }
  }
}

TEST_F(ControlOptionsTest, RefusalKeepsThePreviousValueAndNamesItsSource) {
  int32_t rc = 0;
  Set("maxiter", nullptr, 25, rc);
  // Opened only after the first, accepted value is set, so that it holds just the refusal.
  common::MessageCapture capture;
  EXPECT_EQ(ctrlSetOption("maxiter", nullptr, 0), -1);
  common::msg_flush();
  EXPECT_EQ(ctrlGetValue(kOptMaxIter), 25.0);
  ASSERT_EQ(capture.records().size(), 1u);
  // Only the low six bits are compared; higher bits of the severity do not affect the test.
  EXPECT_EQ(capture.records()[0].severity & 63, 8);
  // A search from position 0 that must return 0 is a starts-with test. Whatever follows the colon
  // is left open, so edits that move code within that source file do not break it.
  EXPECT_EQ(capture.records()[0].context.rfind("engine/core/options/control_options.cpp:", 0), 0u)
      << capture.records()[0].context;
  EXPECT_EQ(ctrlSetOption(nullptr, nullptr, 1), -1);
}

TEST_F(ControlOptionsTest, ValueThatCannotBeStoredIsRefused) {
  int32_t rc = 0;
  // 25 passes the conversion and the range check, so the refusal can come only from the hook.
  SetControlStoreHook([] { return false; });
  const std::vector<std::string> texts = Set("maxiter", nullptr, 25, rc);
  EXPECT_EQ(rc, -1);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], Text(mk::kCtrlNotStored));
  EXPECT_EQ(ctrlGetValue(kOptMaxIter), 400.0);
  // The hook also stops a store made directly by id, which reports failure through its return
  // code.
  EXPECT_EQ(ctrlStoreValue(kOptHbTol, 1e-3), -1);
  EXPECT_FALSE(ctrlIsSet(kOptHbTol));
}

TEST_F(ControlOptionsTest, ParseReadsOnlyInsideItsSpans) {
  // The 0 ends the name, so the trailing 'x' must not be read; with it the name would match no
  // option.
  const std::vector<int32_t> name = {'m', 'a', 'x', 'i', 't', 'e', 'r', 0, 'x'};
  // The empty text span means no word was given, so the number 12 is used.
  EXPECT_EQ(ctrlParseOption(name, {}, 12), 0);
  EXPECT_EQ(ctrlGetValue(kOptMaxIter), 12.0);
  // Neither span ends with a 0: each is read to its end and no further.
  const std::vector<int32_t> text = {'o', 'f', 'f', 'x'};
  const std::vector<int32_t> osc = {'o', 's', 'c', 'a', 'n', 'a'};
  // Only "off" lies inside the span. Reading one element further would give "offx", which is
  // neither on nor off.
  EXPECT_EQ(ctrlParseOption(osc, std::span(text).first(3), NotSetMarker), 0);
  EXPECT_EQ(ctrlGetValue(kOptOscAna), 0.0);
  // The default of oscana is 0 too, so the value alone would not prove that anything was stored.
  EXPECT_TRUE(ctrlIsSet(kOptOscAna));
  EXPECT_EQ(ctrlParseOption(std::span(osc).first(3), {}, 1), -1) << "\"osc\" is no option";
  common::MessageCapture capture;
  // Text and number are both present here, so the empty name is what causes the refusal.
  EXPECT_EQ(ctrlParseOption({}, text, 1), -1);
  common::msg_flush();
  EXPECT_TRUE(capture.records().empty()) << "an empty name is refused without a message";
}

} // namespace
} // namespace qjeng
