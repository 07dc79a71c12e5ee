// The coupler program: command entry and answer store, the synthesis and analysis dialogues,
// command files, the console menu and the golden transcripts of the example decks.
#include "kez/lineprog/lange/lange.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "common/files/units.h"
#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msg/messages.h"
#include "common/msg/text_output.h"
#include "common/msgkeys.h"
#include "kez/lineprog/lange/lange_internal.h"
#include "kez/lineprog/line_program.h"
#include "linephys/lange_model.h"

namespace kez {
namespace {

namespace key = common::msgkey;
namespace fs = std::filesystem;

// A line-program session set up as the desktop program's coupler connection, collecting text,
// result lines and messages in arrival order as kezline --coupler prints them.
class Coupler {
public:
  // The key is kept without its padding: "W  " arrives here as "W".
  struct Sent {
    std::string key;
    float value = 0;
    int32_t flag = 0;
  };

  // Order counts here. The log directory must be in the environment before SesLogOpen, and
  // current() must be set before messages can arrive. The lines that the set-up itself prints are
  // cleared at the end, so each transcript starts empty.
  Coupler() {
    // The process number keeps test processes that run side by side out of each other's logs.
    logDir_ = fs::current_path() / ("langelog_" + std::to_string(::getpid()));
    fs::remove_all(logDir_);
    ::setenv("KEZ_LOG_DIR", logDir_.c_str(), 1);
    common::msg_reset();
    common::MsgInit();
    current() = this;
    common::msg_add_client(&Coupler::onMessages);
    // In library mode a rejected answer ends the run, which the rejection tests depend on; on a
    // console the question would be asked again.
    detail::SetLibMode(true);
    SetLineProgramCallbacks(
        [this](std::string_view t) {
          texts_.emplace_back(t);
          transcript_ += std::string(t) + "\n";
        },
        [this](std::string_view k, float v, std::string_view u, int32_t f) {
          transcript_ += FormatResultLine(k, v, u) + "\n";
          std::string name(k.substr(0, k.find(' ')));
          sent_.push_back({name, v, f});
        });
    // The session is shared by the whole process, so a test that sent "BATCH" would otherwise
    // leave the next one in batch mode.
    sessionCommon().batch = false;
    LngInit();
    LngReset();
    SesLogOpen();
    LngCmd("RES");
    clear();
  }
  ~Coupler() {
    // Sent while the callbacks still point at this object; they capture it and are therefore
    // removed straight afterwards.
    LngCmd("QUIT");
    SetLineProgramCallbacks({}, {});
    common::msg_reset();
    current() = nullptr;
    std::error_code ec;
    // The form with an error code does not throw, which matters in a destructor.
    fs::remove_all(logDir_, ec);
  }
  Coupler(const Coupler &) = delete;
  Coupler &operator=(const Coupler &) = delete;

  void clear() {
    transcript_.clear();
    texts_.clear();
    sent_.clear();
    detail::ClearRecentMessageKeys();
  }
  // Feeds lines as kezline does: "*" comments skipped, blank lines are answers.
  void lines(std::initializer_list<std::string_view> ls) {
    for (std::string_view l : ls)
      if (l.empty() || l.front() != '*')
        LngCmd(l);
  }
  // One run: NOBATCH, RES, the selector, the answers, END.
  void deck(std::string_view selector, const std::vector<std::string_view> &answers) {
    // "NOBATCH" gives an empty store and "RES" forgets the run before, so an analysis started this
    // way does not take over an earlier synthesis.
    LngCmd("NOBATCH");
    LngCmd("RES");
    LngCmd(selector);
    for (std::string_view a : answers)
      LngCmd(a);
    LngCmd("END");
  }
  const std::string &transcript() const { return transcript_; }
  const std::vector<std::string> &texts() const { return texts_; }
  std::vector<std::string> resultKeys() const {
    std::vector<std::string> keys;
    for (const Sent &s : sent_)
      keys.push_back(s.key);
    return keys;
  }
  // When a key was sent more than once, the last value counts.
  std::optional<Sent> result(std::string_view k) const {
    std::optional<Sent> found;
    for (const Sent &s : sent_)
      if (s.key == k)
        found = s;
    return found;
  }
  bool hasKey(int32_t k) const {
    for (int32_t r : detail::RecentMessageKeys())
      if (r == k)
        return true;
    return false;
  }
  bool saw(std::string_view text) const { return transcript_.find(text) != std::string::npos; }

private:
  // The message client is a plain function without an argument for its owner, so it finds the
  // object through this pointer. Only one Coupler can receive messages at a time.
  static Coupler *&current() {
    static Coupler *c = nullptr;
    return c;
  }
  static void onMessages(const MessageList *list) {
    Coupler *self = current();
    for (int32_t i = 0; self != nullptr && list != nullptr && i < list->count; ++i) {
      const MessageRecord *r = list->records[i];
      char *buf = nullptr;
      std::size_t size = 0;
      std::FILE *mem = r != nullptr ? ::open_memstream(&buf, &size) : nullptr;
      if (mem == nullptr)
        continue;
      common::msg_print_record(r->severity, r->context, r->text, mem);
      // Closing the stream completes buf and size, so it has to come before they are read; the
      // buffer then belongs to the caller and is freed.
      std::fclose(mem);
      self->transcript_.append(buf, size);
      std::free(buf);
    }
  }

  fs::path logDir_;
  std::string transcript_;
  std::vector<std::string> texts_;
  std::vector<Sent> sent_;
};

float resultValue(const Coupler &c, std::string_view k) {
  auto r = c.result(k);
  // A key that was not sent gives a value far from any expected one, so the comparison fails
  // instead of passing by chance.
  return r ? r->value : -12345.0f;
}

// Mils, 3 dB at 50 ohms, a substrate 25 mils high with ER 9.8 and conductors 0.3 mils thick, four
// strips.
const std::vector<std::string_view> kSyn3dB{"e", "3,50", "25,9.8,0.3", "4"};

TEST(LangeSession, EndRunsOnItsFirstThreeLettersOnly) {
  for (std::string_view end : {"END", "end", "End", "ENDX"}) {
    Coupler c;
    c.lines({"NOBATCH", "SYN", "e", "3,50", "25,9.8,0.3", "4", end});
    // The order is checked as well as the set: sendResults puts the synthesis' own W and S ahead
    // of the impedances.
    EXPECT_EQ(c.resultKeys(), (std::vector<std::string>{"W", "S", "Z0", "K", "ZE", "ZO"})) << end;
    EXPECT_FALSE(common::UnitIsOpen(lange::kAnswerUnit)) << "the store is gone after the run";
  }
  Coupler c;
  // The blank keeps the line from matching the command, so it is stored as the answer to the units
  // question. Nothing runs until the real "END" below.
  c.lines({"NOBATCH", "SYN", " END"});
  EXPECT_TRUE(c.resultKeys().empty()) << "a blank before END makes an answer";
  c.lines({"END"});
  EXPECT_TRUE(c.resultKeys().empty()) << "\" END\" answered the units question and was refused";
  EXPECT_TRUE(LngLastRunFailed());
}

TEST(LangeSession, EndWithoutAnswersRunsNothing) {
  Coupler c;
  // The store is open but has no selector line, so runStore closes it without a run. The second
  // "END" finds no open unit at all and has to stay silent.
  c.lines({"NOBATCH", "END"});
  EXPECT_TRUE(c.resultKeys().empty());
  EXPECT_FALSE(LngLastRunFailed());
  c.lines({"END"});
  EXPECT_TRUE(c.transcript().empty());
}

TEST(LangeSession, AnswersAreKeptPrivatelyAndNeverInTheCurrentDirectory) {
  const fs::path here = fs::current_path();
  Coupler c;
  c.lines({"NOBATCH", "SYN", "e"});
  ASSERT_TRUE(common::UnitIsOpen(lange::kAnswerUnit));
  // Asked for while the unit is open, so that the path can still be checked after "QUIT" has
  // deleted the file.
  const fs::path store = common::UnitFileName(lange::kAnswerUnit);
  EXPECT_NE(store.parent_path(), here);
  EXPECT_FALSE(fs::exists(here / "lange.tmp"));
  // The directory must grant everything to its owner and nothing to anyone else.
  EXPECT_EQ(fs::status(store.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  c.lines({"QUIT"});
  EXPECT_FALSE(fs::exists(store));
  EXPECT_FALSE(fs::exists(here / "lange.tmp"));
}

TEST(LangeSession, BatchDropsAnswersUntilNobatch) {
  Coupler c;
  // Batch mode stays on although the file does not exist, so "SYN" and "e" are dropped. The
  // "NOBATCH" inside deck() ends that state.
  c.lines({"BATCH no_such_file.txt", "SYN", "e"});
  EXPECT_FALSE(common::UnitIsOpen(lange::kAnswerUnit)) << "answers after BATCH are dropped";
  c.lines({"END"});
  EXPECT_TRUE(c.resultKeys().empty());
  c.deck("SYN", kSyn3dB);
  EXPECT_EQ(c.resultKeys().size(), 6u);
}

TEST(LangeSession, LongLinesAreRefused) {
  Coupler c;
  c.lines({"NOBATCH"});
  LngCmd(std::string(181, 'x'));
  EXPECT_TRUE(c.hasKey(key::kLineTooLong));
}

// The three spellings take different paths through askImpedances, by sign and by the "db" field,
// and must give the same coupler.
TEST(LangeSynthesis, ThreeDecibelsAtFiftyOhms) {
  for (std::string_view answer : {"3,50", "-3,50", "3 db 50"}) {
    Coupler c;
    c.deck("SYN", {"e", answer, "25,9.8,0.3", "4"});
    EXPECT_NEAR(resultValue(c, "ZE"), 120.91, 0.01) << answer;
    EXPECT_NEAR(resultValue(c, "ZO"), 20.68, 0.01) << answer;
    EXPECT_FLOAT_EQ(resultValue(c, "Z0"), 50.0f);
    EXPECT_FLOAT_EQ(resultValue(c, "K"), 3.0f);
    // C is stored as a negative number, so the exponent is 3/20 and the ratio 1.4125, the
    // reciprocal of k.
    EXPECT_NEAR(std::pow(10.0, -lngDesign().C / 20.0), 1 / 0.70795, 1e-4);
  }
  float zoe = 0, zoo = 0, q = 0;
  // The third argument is the strip count less one: 3 for the four strips above.
  lange::OuPairImpedances(50, 0.70795f, 3, zoe, zoo, q);
  EXPECT_NEAR(q, 2.2339, 1e-4);
  EXPECT_NEAR(zoo, 52.54, 0.01);
  EXPECT_NEAR(zoe, 176.41, 0.01);
}

// Falling numbers are the two impedances, rising or equal ones are coupling and Z0. For "70,35"
// the expected Z0 is the root of 70 * 35 and the coupling is 20 log 3.
TEST(LangeSynthesis, TwoNumbersReadAsImpedancesOrCoupling) {
  struct Case {
    std::string_view answer;
    float z0, k, ze, zo;
  };
  const Case cases[] = {{"70,35", 49.497f, 9.542f, 70, 35},
                        {"35,70", 70, 35, 70 * 1.0177f, 70 / 1.0177f},
                        {"50,50", 50, 50, 50 * 1.00633f, 50 / 1.00633f}};
  for (const Case &cs : cases) {
    Coupler c;
    c.deck("SYN", {"e", cs.answer, "25,9.8,0", "4"});
    if (cs.answer == "35,70" || cs.answer == "50,50") {
      // Loose couplings of few strips may leave the spacing relations: only the impedances count.
      EXPECT_NEAR(lngResult(1), cs.z0, 1e-3) << cs.answer;
      // Read from the slots and not from the results sent: askImpedances fills them during the
      // dialogue, so they can be checked even when the spacing search ends the run.
      EXPECT_NEAR(lngResult(2), cs.k, 1e-3) << cs.answer;
      continue;
    }
    EXPECT_NEAR(resultValue(c, "Z0"), cs.z0, 1e-3) << cs.answer;
    EXPECT_NEAR(resultValue(c, "K"), cs.k, 1e-3) << cs.answer;
    EXPECT_FLOAT_EQ(resultValue(c, "ZE"), cs.ze);
    EXPECT_FLOAT_EQ(resultValue(c, "ZO"), cs.zo);
  }
}

TEST(LangeSynthesis, StripCountIsTruncated) {
  Coupler c;
  c.deck("SYN", {"e", "3,50", "25,6,0", "4.9"});
  // One stretch of the report line that covers ER, H, the strip number and T, so the truncated
  // count is checked in its column.
  EXPECT_TRUE(c.saw("   6.00  25.0000  4  0.00000"));
  EXPECT_EQ(lngDesign().N, 4.0f);
}

// Each list goes wrong at its last answer, in the design that follows it, or by running out. In
// all of them nothing may be sent and the run must count as failed.
TEST(LangeSynthesis, RejectedAnswersEndTheRunAndSendNothing) {
  struct Case {
    std::vector<std::string_view> answers;
    int32_t key; // 0: a plain rejection
  };
  const std::vector<Case> cases{
      {{"x"}, 0},
      {{"ab"}, 0},
      {{"e", "ab"}, 0},
      {{"e", "3,0"}, 0},
      {{"e", "0,50"}, 0},
      {{"e", "3 dx 50"}, 0},
      {{"e", "3,50", "25,9.8,101"}, key::kLngThickness},
      {{"e", "3,50", "25,0.5,0.3"}, 0},
      {{"e", "3,50", "0,9.8,0.3"}, 0},
      {{"e", "3,50", "25,9.8"}, 0},
      {{"e", "3,50", "25,9.8,0.3", "5"}, 0},
      {{"e", "1,50", "25,9.8,0.3", "2"}, key::kLngSpacingSearch},
      {{"e", "3,50"}, 0}, // the answers run out
  };
  for (const Case &cs : cases) {
    Coupler c;
    c.deck("SYN", cs.answers);
    EXPECT_TRUE(c.resultKeys().empty()) << *cs.answers.begin() << " ... " << cs.answers.size();
    EXPECT_TRUE(LngLastRunFailed());
    if (cs.key != 0) {
      EXPECT_TRUE(c.hasKey(cs.key));
    }
  }
  Coupler c;
  // The contrast to the cases above: nothing is sent here either, but the outcome is the user's
  // own end.
  c.deck("SYN", {"e", "cmd"});
  EXPECT_TRUE(c.resultKeys().empty());
  EXPECT_FALSE(LngLastRunFailed()) << "cmd is the user's end, not a failure";
}

TEST(LangeSynthesis, SpacingSearchGivesUpWhereTheRelationsLeadNowhere) {
  float g = 0, d = 0;
  int32_t evaluations = 0;
  // The odd-mode width lies just above the asymptote of the relations: the search walks g upward
  // one step at a time and is stopped by its evaluation limit.
  EXPECT_FALSE(lange::SpacingSearch(1.0f, 1.0f + 2e-4f, 9.8f, g, d, evaluations));
  // Shows that the limit stopped the search and not a width that was no longer finite.
  EXPECT_EQ(evaluations, 10000);
  // An odd-mode width well above the even-mode one can be reached, so the same function converges
  // long before its limit.
  EXPECT_TRUE(lange::SpacingSearch(0.4f, 1.2f, 9.8f, g, d, evaluations));
  EXPECT_LT(evaluations, 10000);
  EXPECT_GT(g, 1.0f);
}

TEST(LangeSynthesis, SynthesisedCouplerMeetsItsTargetsInTheStaticModel) {
  Coupler c;
  c.deck("SYN", {"e", "3,50", "25,9.8,0", "4"});
  ASSERT_GT(lngDesign().W, 0.0f);
  linephys::LngModel m;
  m.N = 4;
  m.H = 0.025;
  m.ER = 9.8;
  // The design was asked for in mils and the model takes inches, hence the division by 1000.
  m.W = lngDesign().W / 1000;
  m.S = lngDesign().S / 1000;
  m.substrips = 10;
  linephys::LngStatic(m);
  // The tolerances are wide because synthesis and static analysis use different models; the check
  // is for agreement within 5 ohms and 1 dB, not for equality.
  EXPECT_NEAR(std::sqrt(m.ZOE * m.ZOO), 50.0, 5.0);
  EXPECT_NEAR(20 * std::log10((m.ZOE + m.ZOO) / (m.ZOE - m.ZOO)), 3.0, 1.0);
}

// In the order of the questions: units, substrate, strips, substrips (left blank), frequency in
// MHz, length, line impedance, and three times "n" for the optional parts.
const std::vector<std::string_view> kAnaEnglish{
    "e", "25,9.8,0.0001", "4,2,3,0.3", "", "4000", "300", "50", "n", "n", "n"};

TEST(LangeAnalysis, EnglishUnitsReachTheModelInInches) {
  Coupler c;
  c.deck("ANA", kAnaEnglish);
  const linephys::LngModel &m = linephys::lngModel();
  // 25 mils must arrive as 0.025 inch, while the printed report keeps the unit that the user
  // typed.
  EXPECT_NEAR(m.H, 0.025, 1e-9);
  EXPECT_NEAR(m.W, 0.002, 1e-9);
  EXPECT_NEAR(m.S, 0.003, 1e-9);
  EXPECT_NEAR(m.T, 0.0003, 1e-9);
  EXPECT_TRUE(c.saw("THICKNESS           =  25.0000 mils"));
  EXPECT_TRUE(c.saw("WIDTH     =   2.0000 mils"));
  EXPECT_TRUE(c.saw("SPACING   =   3.0000 mils"));
  EXPECT_TRUE(c.saw("THICKNESS =   0.3000 mils"));
  EXPECT_TRUE(c.saw("SUBSTRIPS =  10")) << "an empty substrip answer keeps 10";
  EXPECT_EQ(c.resultKeys(), (std::vector<std::string>{"Z0", "K", "ZE", "ZO", "E"}));
  EXPECT_FALSE(LngLastRunFailed());
}

TEST(LangeAnalysis, MetricLengthAndAttenuationPerCentimetre) {
  Coupler c;
  c.deck("ANA", {"m", "0.635,9.8,0.0001", "4,0.05,0.075,0", "0", "4000", "10", "50", "n", "n", "n"});
  // The same 10 mm appear in two units: 0.3937 inch in the model and 0.01 m in result slot 7.
  EXPECT_NEAR(linephys::lngModel().L, 0.3937, 1e-4);
  EXPECT_FLOAT_EQ(lngResult(7), 0.01f);
  EXPECT_TRUE(c.saw("COUPLING LENGTH =     10.000 mm\n"));
  EXPECT_TRUE(c.saw("db/cm"));
  EXPECT_TRUE(c.saw("SUBSTRIPS =  10")) << "a substrip answer of 0 keeps 10";
}

TEST(LangeAnalysis, ElectricalLengthOfTheResults) {
  EXPECT_NEAR(lange::ElectricalLength(0.03, 1e9, 6, 7), 91.8459, 1e-3);
  Coupler c;
  c.deck("ANA", kAnaEnglish);
  const float p = lngResult(7), f = lngResult(8);
  // The value sent must agree with the formula applied to the slots, which shows that sendResults
  // picks length, frequency and permittivities from the right places.
  EXPECT_NEAR(resultValue(c, "E"), lange::ElectricalLength(p, f, lngResult(5), lngResult(6)), 1e-3);
  EXPECT_TRUE(
      c.saw(" Electrical Length [Eeff=(Effo+Effe)/2] = " + detail::Fmt(resultValue(c, "E"), 9, 2) + " deg"));
}

TEST(LangeAnalysis, CentreFrequencyZeroIsEstimated) {
  Coupler c;
  // The fifth answer is the frequency, given as 0. The model then gets an estimated one, but no
  // electrical length is computed from it for the results.
  c.deck("ANA", {"e", "25,9.8,0.0001", "4,2,3,0", "6", "0", "300", "50", "n", "n", "n"});
  EXPECT_TRUE(c.saw("ESTIMATED CENTER FREQUENCY = "));
  auto e = c.result("E");
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->value, 0.0f);
  // Flag 1 marks the 0 as a placeholder, not as a length.
  EXPECT_EQ(e->flag, 1);
  EXPECT_GT(linephys::lngModel().F0, 0.0);
}

TEST(LangeAnalysis, RejectedAnswers) {
  struct Case {
    // Each list ends with the answer that is to be refused; those before it are valid, so the
    // failure belongs to that question.
    std::vector<std::string_view> answers;
    int32_t key; // 0: a plain complaint
    std::string_view text;
  };
  const std::vector<Case> cases{
      {{"x"}, 0, ""},
      {{"e", "0,9.8,0"}, key::kLngBadDimension, ""},
      {{"e", "25,0.5,0"}, key::kLngBadDimension, ""},
      {{"e", "25,9.8,0", "8,2,3,0"}, key::kLngStripCount, ""},
      {{"e", "25,9.8,0", "4,0,3,0"}, key::kLngBadDimension, ""},
      {{"e", "25,9.8,0", "6,2,3,0", "11"}, key::kLngSubstrips, ""},
      {{"e", "25,9.8,0", "4,2,3,0", "6", "-1"}, 0, " Invalid frequency, please re-enter"},
      {{"e", "25,9.8,0", "4,2,3,0", "6", "4000", "x"}, 0, " Invalid Physical Length, please re-enter"},
      {{"e", "25,9.8,0", "4,2,3,0", "6", "0", "0"}, 0, " Center Freq. and Physical Length both zero"},
      {{"e", "25,9.8,0", "4,2,3,0", "6", "4000", "300", "0"}, 0, " Invalid Line Impedance, please re-enter"},
      {{"e", "25,9.8,0", "4,2,3,0", "6", "4000", "300", "50", "maybe"}, 0, ""},
      {{"e", "25,9.8,0", "4,2,3,0", "6", "4000", "300", "50", "y", "0,1,3"}, key::kLngWireCount, ""},
      {{"e", "25,9.8,0", "4,2,3,0", "6", "4000", "300", "50", "y", "2,0,3"}, key::kLngWireDiameter, ""},
      {{"e", "25,9.8,0", "4,2,3,0", "6", "4000", "300", "50", "y", "2,1,1"}, key::kLngWireSeparation, ""},
  };
  for (const Case &cs : cases) {
    Coupler c;
    c.deck("ANA", cs.answers);
    EXPECT_TRUE(c.resultKeys().empty()) << cs.answers.size();
    EXPECT_TRUE(LngLastRunFailed()) << cs.answers.size();
    // A refusal shows itself by message key, by plain text or by the failed run alone; only what
    // the case names is checked.
    if (cs.key != 0) {
      EXPECT_TRUE(c.hasKey(cs.key)) << cs.answers.size();
    }
    if (!cs.text.empty()) {
      EXPECT_TRUE(c.saw(cs.text)) << cs.text;
    }
  }
}

TEST(LangeAnalysis, OneWireNeedsNoSeparation) {
  Coupler c;
  // The wire answer gives a separation of 0.5, but with a single wire there is no distance to
  // keep, so the model must hold 0.
  c.deck("ANA", {"e", "25,9.8,0", "4,2,3,0", "6", "4000", "300", "50", "y", "1,1,0.5", "n", "n"});
  EXPECT_FALSE(LngLastRunFailed());
  EXPECT_EQ(linephys::lngModel().SEP, 0.0);
  EXPECT_TRUE(c.saw("WIRE SEPARATION       =  0.0000 mils"));
  EXPECT_TRUE(c.saw("INDUCTANCE PER CROSSOVER LOCATION"));
}

TEST(LangeAnalysis, SweepRanges) {
  struct Case {
    std::string_view range;
    // The number of frequencies expected, or -1 for a range that is refused. 1000 to 2000 in steps
    // of 250 gives 1000, 1250, 1500, 1750 and 2000, so both ends count. Refused are a step wider
    // than the range, an empty range and a step of 0.
    int rows;
  };
  const Case cases[] = {
      {"1000,2000,250", 5}, {"1000,1100,250", -1}, {"1000,1000,250", -1}, {"1000,2000,0", -1}};
  for (const Case &cs : cases) {
    Coupler c;
    c.deck("ANA", {"e", "25,9.8,0", "4,2,3,0", "6", "4000", "300", "50", "n", "n", "y", cs.range});
    if (cs.rows < 0) {
      EXPECT_TRUE(c.hasKey(key::kLngSweepRange)) << cs.range;
      EXPECT_TRUE(LngLastRunFailed());
      continue;
    }
    EXPECT_FALSE(LngLastRunFailed());
    int rows = 0;
    for (const std::string &t : c.texts())
      for (int mhz = 1000; mhz <= 2000; mhz += 250)
        if (t.rfind("   " + std::to_string(mhz) + "   ", 0) == 0)
          ++rows;
    EXPECT_EQ(rows, cs.rows);
  }
  Coupler c;
  // Two numbers instead of three have their own message, different from that of a bad range.
  c.deck("ANA", {"e", "25,9.8,0", "4,2,3,0", "6", "4000", "300", "50", "n", "n", "y", "1000,2000"});
  EXPECT_TRUE(c.hasKey(key::kLngSweepFields));
}

// The synthesis accepts eight strips, but the analysis does not, so taking the design over must
// fail with a message of its own.
TEST(LangeAnalysis, EightStripSynthesisCannotBeAnalysed) {
  Coupler c;
  c.deck("SYN", {"e", "3,50", "25,9.8,0", "8"});
  ASSERT_EQ(lngDesign().N, 8.0f);
  // No RES between the runs: the analysis takes the synthesis over.
  c.lines({"NOBATCH", "ANA", "0.0001", "", "4000", "300", "50", "n", "n", "n", "END"});
  EXPECT_TRUE(c.hasKey(key::kLngSynEightStrips));
  EXPECT_TRUE(LngLastRunFailed());
}

TEST(LangeAnalysis, AnalysisAfterASynthesisTakesItOver) {
  Coupler c;
  c.deck("SYN", kSyn3dB);
  // Without "RES" the dialogue is shorter: the single answer 0.0001 stands where the units,
  // substrate and strip answers would otherwise be.
  c.lines({"NOBATCH", "ANA", "0.0001", "", "4000", "290", "50", "n", "n", "n", "END"});
  EXPECT_FALSE(LngLastRunFailed());
  EXPECT_NEAR(linephys::lngModel().W, lngDesign().W / 1000, 1e-7);
  EXPECT_NEAR(linephys::lngModel().S, lngDesign().S / 1000, 1e-7);
  // The coupling of the analysis model comes only near the 3 dB asked for, hence the tolerance of
  // a whole decibel.
  EXPECT_NEAR(resultValue(c, "K"), 3.0, 1.0);
}

TEST(LangeBatch, CommandFileRunsItsDialoguesUntilQuit) {
  const fs::path file = fs::current_path() / ("lange_batch_" + std::to_string(::getpid()) + ".txt");
  {
    // The inner scope closes the file, so its text is complete on disk before "BATCH" opens it.
    std::ofstream out(file);
    out << "SYN\ne\n3,50\n25,9.8,0\n4\n"
        << "ANA\n0.0001\n\n4000\n300\n50\nn\nn\nn\n"
        << "QUIT\nSYN\ne\n3,50\n";
  }
  Coupler c;
  // The design outlives earlier tests in the same process; emptied here, a positive W proves that
  // this file's synthesis ran.
  lngDesign() = LngDesign{};
  c.lines({std::string("BATCH ") + file.string()});
  // The file goes on after "QUIT" with a synthesis that lacks answers. Had it been run, the flag
  // would be set.
  EXPECT_FALSE(LngLastRunFailed());
  EXPECT_GT(lngDesign().W, 0.0f) << "the synthesis ran";
  EXPECT_EQ(linephys::lngModel().N, 4) << "the analysis ran";
  EXPECT_TRUE(c.resultKeys().empty()) << "a command file sends no results";
  fs::remove(file);
  std::string log;
  {
    Coupler d;
    d.lines({"BATCH /no/such/lange.txt"});
    // Read while d still exists, because its destructor removes the log directory. LngBatch has
    // closed the log by then, so the text is complete.
    std::ifstream in(sessionCommon().logName);
    std::stringstream ss;
    ss << in.rdbuf();
    log = ss.str();
  }
  EXPECT_NE(log.find(" *** ERROR: File not found: /no/such/lange.txt"), std::string::npos) << log;
  {
    Coupler d;
    // A directory exists but is not a regular file, so it must give the other of the two messages.
    d.lines({"BATCH " + fs::current_path().string()});
    std::ifstream in(sessionCommon().logName);
    std::stringstream ss;
    ss << in.rdbuf();
    log = ss.str();
  }
  EXPECT_NE(log.find(" *** ERROR: Cannot open file: "), std::string::npos)
      << "a directory is no command file";
}

TEST(LangeSession, CouplerLogTakesTheFirstFreeNumberedName) {
  Coupler c;
  const std::string dir = LogDirectory();
  ASSERT_FALSE(dir.empty());
  // Takes the name the session asks for, which forces LngLogName on to its numbered names.
  std::ofstream(dir + "/taken.log") << "x";
  sessionCommon().logName = "taken.log";
  LngLogName();
  EXPECT_EQ(sessionCommon().logName, dir + "/lange01.log");
  EXPECT_TRUE(fs::exists(dir + "/lange01.log"));
  std::ifstream in(dir + "/taken.log");
  std::string kept;
  std::getline(in, kept);
  EXPECT_EQ(kept, "x") << "an existing log is never overwritten";
  AudClose();
}

TEST(LangeConsole, MenuRunsSynthesisThenAnalysisOfIt) {
  // One list feeds both menu and dialogues: "syn" and its four answers, "ana" and its eight, then
  // "q" to leave. The analysis needs no dimensions, since it follows the synthesis directly.
  std::vector<std::string> answers{"syn",  "e",   "3,50", "25,9.8,0", "4", "ana", "0.0001", "",
                                   "4000", "290", "50",   "n",        "n", "n",   "q"};
  std::size_t next = 0;
  Coupler c;
  SetConsoleInput([&](std::string &line) {
    if (next >= answers.size())
      return false;
    line = answers[next++];
    return true;
  });
  // Switched off only around the console loop and restored afterwards, because the fixture works
  // in library mode.
  detail::SetLibMode(false);
  LngConsole();
  detail::SetLibMode(true);
  SetConsoleInput({});
  // Equality shows that no question was asked twice or skipped: either would leave answers over or
  // use them up too early.
  EXPECT_EQ(next, answers.size());
  EXPECT_TRUE(c.saw("***** LANGE SYNTHESIS *****"));
  EXPECT_TRUE(c.saw(" Analysis, Synthesis or Quit? (ana/syn/<q>): "));
  EXPECT_NEAR(linephys::lngModel().W, lngDesign().W / 1000, 1e-7) << "the analysis took the design over";
  EXPECT_FALSE(LngLastRunFailed());
}

TEST(LangeSmallEntries, ParallelPlateAndZero) {
  float a = 2, er = 4, b = 1;
  EXPECT_NEAR(ParPlateZ(a, er, b), 376.73f, 1e-3f);
  int32_t i = 5, j = 6;
  std::array<std::byte, 16> block{};
  block.fill(std::byte{7});
  LngZero3(i, block, j);
  EXPECT_EQ(i, 0);
  EXPECT_EQ(j, 0);
  EXPECT_EQ(block, (std::array<std::byte, 16>{}));
  Coupler c;
  // The flag is shared by the process. It is cleared before, so that the check sees this call's
  // effect, and again at the end, so that later tests do not find an error standing.
  common::errorWords().ErrFlag = 0;
  LngTextErr("the answer store is gone");
  EXPECT_EQ(common::errorWords().ErrFlag, 1);
  EXPECT_EQ(designCommon().keyWord(), key::kEllipModulusRange);
  common::errorWords().ErrFlag = 0;
}

// ---- golden transcripts of the example decks ------------------------------------------------

fs::path examplesDir() {
  // Without the variable the current directory is taken as the root of the source tree.
  const char *root = std::getenv("ORV_SOURCE_DIR");
  return fs::path(root != nullptr ? root : ".") / "examples" / "kez";
}

class LangeGolden : public ::testing::TestWithParam<std::string_view> {};

TEST_P(LangeGolden, TranscriptMatches) {
  // A deck and its expected transcript share a name and differ only in the extension.
  const fs::path deck = examplesDir() / (std::string(GetParam()) + ".txt");
  const fs::path golden = examplesDir() / (std::string(GetParam()) + ".golden");
  std::ifstream in(deck);
  ASSERT_TRUE(in) << deck;
  Coupler c;
  for (std::string line; std::getline(in, line);) {
    // Line ends with a carriage return are accepted, so that a deck gives the same answers
    // whichever way it was saved.
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    // Only lines that start with an asterisk are left out; an empty line is passed on, since it
    // answers a question with the default.
    if (line.empty() || line.front() != '*')
      LngCmd(line);
  }
  const char *update = std::getenv("KEZ_UPDATE_GOLDEN");
  // With the variable set to 1 the run writes its transcript as the new expectation and is skipped
  // rather than passed, since nothing was compared.
  if (update != nullptr && std::string_view(update) == "1") {
    std::ofstream(golden, std::ios::binary | std::ios::trunc) << c.transcript();
    GTEST_SKIP() << "rewrote " << golden;
  }
  // Opened in binary mode, as it was written, so the comparison is byte for byte.
  std::ifstream g(golden, std::ios::binary);
  ASSERT_TRUE(g) << golden;
  std::stringstream ss;
  ss << g.rdbuf();
  EXPECT_EQ(c.transcript(), ss.str()) << deck;
}

INSTANTIATE_TEST_SUITE_P(Decks, LangeGolden, ::testing::Values("lange_syn", "lange_ana"),
                         [](const ::testing::TestParamInfo<std::string_view> &info) {
                           // Names each test after its deck, so that a failure shows which
                           // transcript differs.
                           return std::string(info.param);
                         });

} // namespace
} // namespace kez
