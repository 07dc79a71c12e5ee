// Tests of the line program without its calculators: command entry and result lines, design
// state and units, keyword lines, metals, dispatcher and input services, drawings, listing,
// batch files and the session log.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/files/file_block.h"
#include "common/msg/message_args.h"
#include "common/msg/messages.h"
#include "common/msgkeys.h"
#include "kez/lineprog/line_program.h"
#include "kez/lineprog/lineprog_internal.h"

namespace kez {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// One result as the result callback delivers it. SetUp stores key and unit without their trailing
// blanks, so a test compares with "Z0" and not with a padded "Z0 ".
struct Sent {
  std::string key;
  float value;
  std::string unit;
  // In the length tests 0 comes with a computed P, and 1 with a P or E that could not be worked
  // out, whose value is then no length.
  int flag;
};

// Global because captureMessages is a plain function and has no fixture to write to. SetUp empties
// it before the start-up commands run and not after them, so tests look in it with Contains and do
// not compare the whole list.
std::vector<std::string> gMessages;

// Copies the texts out of the list, so a test can look at them after the command that raised the
// messages has returned. A null list adds nothing.
void captureMessages(const MessageList *list) {
  if (list == nullptr)
    return;
  for (int32_t i = 0; i < list->count; ++i)
    gMessages.emplace_back(list->records[i]->text);
}

// Takes its argument by value and shortens that copy from the end: "MIL " becomes "MIL", a text of
// blanks becomes empty, and leading blanks stay.
std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ')
    s.pop_back();
  return s;
}

// What a fake calculator saw and what it answers.
struct FakeCalc {
  // The inputs of the latest call only; a further call overwrites header, params and freq, while
  // calls keeps counting.
  DesignHeader header;
  ParamBlock params{};
  std::vector<float> freq;
  int calls = 0;
  // Optional. It runs after the inputs have been copied, so what it changes in the header or
  // parameters does not show in the recorded ones.
  std::function<void(DesignHeader &, ParamBlock &)> body;
  // The returned function holds a pointer to this object, so the fake must live as long as a
  // command may call it. Body is looked up at the time of the call, so it may be set after the
  // fake is registered.
  LineCalculator fn() {
    return [this](DesignHeader &h, ParamBlock &p, std::span<const float> f, int32_t &, bool &) {
      ++calls;
      header = h;
      params = p;
      freq.assign(f.begin(), f.end());
      if (body)
        body(h, p);
    };
  }
};

// Gives each test a reset design, its own log directory and empty calculator slots. The line
// program keeps its state in process-wide objects, so whatever SetUp does not reset is carried
// from one test into the next.
class LineProgram : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's logs.
    // KEZ_LOG_DIR has to be set before SesLogOpen below, or the log would not land in this
    // directory.
    logDir_ = fs::current_path() / ("kezlog_" + std::to_string(::getpid()));
    fs::remove_all(logDir_);
    ::setenv("KEZ_LOG_DIR", logDir_.c_str(), 1);
    common::msg_reset();
    common::MsgInit();
    common::msg_add_client(captureMessages);
    gMessages.clear();
    // Library mode asks the console nothing: a calculation that lacks a value ends with a message
    // where it would otherwise wait for an answer.
    common::SetLibMode(1);
    // Both callbacks capture the fixture, so TearDown replaces them with empty ones before the
    // fixture is destroyed.
    SetLineProgramCallbacks([this](std::string_view t) { text_.emplace_back(t); },
                            [this](std::string_view k, float v, std::string_view u, int32_t f) {
                              sent_.push_back({trimmed(std::string(k)), v, trimmed(std::string(u)), f});
                            });
    ClearCalculators();
    // A batch test may leave this set, and in batch mode text goes to the log alone, which would
    // leave text_ empty in the next test.
    sessionCommon().batch = false;
    SesInit();
    DesInit();
    SesLogOpen();
    LinCmd("RES");
    // Drops what start-up and "RES" wrote, so that counts such as sent_.size() and whole-list
    // comparisons of text_ see the test's own output alone.
    text_.clear();
    sent_.clear();
    detail::ClearRecentMessageKeys();
  }
  void TearDown() override {
    // The log is closed before its directory is removed.
    AudClose();
    SetLineProgramCallbacks({}, {});
    ClearCalculators();
    common::msg_reset();
    fs::remove_all(logDir_);
  }

  // Each string is a command line of its own. The design persists from line to line and from one
  // run to the next, until a line says "RES".
  void run(std::initializer_list<std::string_view> lines) {
    for (std::string_view l : lines)
      LinCmd(l);
  }
  // The first result with this key, or null. The pointer leads into sent_, so another command or
  // sent_.clear() makes it invalid; copy the value first if it is needed later.
  const Sent *find(std::string_view key) const {
    for (const Sent &s : sent_)
      if (s.key == key)
        return &s;
    return nullptr;
  }
  std::string allText() const {
    std::string all;
    for (const auto &t : text_)
      all += t + "\n";
    return all;
  }
  std::vector<int32_t> keys() const { return detail::RecentMessageKeys(); }
  // Reads the file from disk, not the program's buffer, so it shows just what has been flushed to
  // the log in use now.
  std::string logText() const {
    std::ifstream in(sessionCommon().logName);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Takes the 1-based word number of the parameter block: param(1) is params[0].
  float param(int word) const { return designCommon().record.params[static_cast<std::size_t>(word - 1)]; }

  fs::path logDir_;
  std::vector<std::string> text_;
  std::vector<Sent> sent_;
};

// --- command entry and result lines

TEST_F(LineProgram, CouplingAndImpedancesSetTheDesignBeforeSynthesis) {
  FakeCalc fake;
  SetCalculator(kMs, kSynthesis, fake.fn());
  // K and Z0 come on separate lines before "syn", so the impedances can be formed only when the
  // synthesis starts. 20 dB gives k = 10^(-20/20) = 0.1, hence ZE = 50 * sqrt(1.1/0.9) = 55.28 and
  // ZO = 45.23.
  run({"cpl", "K=20", "Z0=50", "syn"});
  ASSERT_EQ(fake.calls, 1);
  double r = std::sqrt(1.1 / 0.9); // k = 0.1
  EXPECT_NEAR(fake.params[2], 50 * r, 1e-4);
  EXPECT_NEAR(fake.params[4], 50 / r, 1e-4);

  run({"RES", "cpl", "ZE=70", "ZO=35", "syn"});
  // Without a typed Z0 the first word is filled with the geometric mean, sqrt(70 * 35) = 49.50;
  // the typed 40 in the next run is kept as it stands.
  EXPECT_NEAR(fake.params[0], std::sqrt(2450.0), 1e-4);
  run({"RES", "cpl", "ZE=70", "ZO=35", "Z0=40", "syn"});
  EXPECT_FLOAT_EQ(fake.params[0], 40);
}

TEST_F(LineProgram, CoupledCompletionMeetsTheClosedForms) {
  FakeCalc fake;
  // The fake fills in ZE and ZO alone, so the Z0 and K found below must have been derived from
  // them by the program.
  fake.body = [](DesignHeader &, ParamBlock &) {
    resultBlock().values[kResZE - 1] = 70;
    resultBlock().values[kResZO - 1] = 35;
  };
  SetCalculator(kMs, kAnalysis, fake.fn());
  run({"cpl", "ana"});
  ASSERT_NE(find("ZE"), nullptr);
  ASSERT_NE(find("Z0"), nullptr);
  ASSERT_NE(find("K"), nullptr);
  EXPECT_FLOAT_EQ(find("ZE")->value, 70);
  EXPECT_FLOAT_EQ(find("ZO")->value, 35);
  EXPECT_NEAR(find("Z0")->value * find("Z0")->value, 70 * 35, 1e-2);
  // The coupling is (ZE - ZO) / (ZE + ZO) = 35 / 105, a third, which is 9.542 dB once the sign is
  // dropped.
  EXPECT_NEAR(find("K")->value, std::fabs(20 * std::log10(35.0 / 105.0)), 1e-4);
  EXPECT_EQ(FormatResultLine("Z0 ", find("Z0")->value, "    "), "#Z0=49.4975");
  EXPECT_EQ(FormatResultLine("K  ", find("K")->value, "    "), "#K=9.54243");
  // Four impedance results, then P and E, which are sent even though no length was typed; E then
  // carries flag 1.
  ASSERT_EQ(sent_.size(), 6u);
  EXPECT_EQ(sent_[4].key, "P");
  EXPECT_EQ(sent_[5].key, "E");
  EXPECT_EQ(sent_[5].flag, 1);
}

TEST_F(LineProgram, ElectricalAndPhysicalLengthsRoundTrip) {
  FakeCalc fake;
  // The length relations need the effective permittivity and the frequency. With 6.25 the wave is
  // slowed by sqrt(6.25) = 2.5: at 1 GHz the wavelength is 0.29979 / 2.5 = 0.11992 m, and 90
  // degrees are a quarter of it, 0.029979 m.
  fake.body = [](DesignHeader &, ParamBlock &) { sessionCommon().eeff = 6.25f; };
  SetCalculator(kMs, kSynthesis, fake.fn());
  SetCalculator(kMs, kAnalysis, fake.fn());
  run({"mm", "F=1", "E=90", "syn"});
  const Sent *p = find("P");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->flag, 0);
  EXPECT_NEAR(p->value, 29.9792, 1e-3); // 0.0299792 m in mm
  EXPECT_THAT(allText(), HasSubstr(" Physical Length=       0.0300 Meter"));

  // Back from the physical length to the electrical one.
  float pmm = p->value;
  // The value was copied into pmm first, because p points into the list emptied here.
  sent_.clear();
  run({"mm", "F=1", "P=" + std::to_string(pmm), "ana"});
  ASSERT_NE(find("E"), nullptr);
  EXPECT_NEAR(find("E")->value, 90, 90 * 1e-5);

  sent_.clear();
  // "RES" has also cleared the frequency, so there is no wavelength to turn 90 degrees into
  // metres: P is sent as 0 with flag 1.
  run({"RES", "E=90", "syn"});
  ASSERT_NE(find("P"), nullptr);
  EXPECT_EQ(find("P")->flag, 1);
  EXPECT_EQ(find("P")->value, 0);
}

TEST_F(LineProgram, OnlyComputedResultsAreSent) {
  // Negative values count as results for WC, except -999, which stands for nothing computed. For S
  // the same -0.5 is held back.
  struct Case {
    float wc;
    bool sent;
  };
  for (Case c : {Case{-0.5f, true}, Case{-999.0f, false}, Case{-3.0f, true}}) {
    FakeCalc fake;
    fake.body = [c](DesignHeader &, ParamBlock &) {
      resultBlock().values[kResWC - 1] = c.wc;
      resultBlock().values[kResS - 1] = -0.5f; // negative, not WC: never sent
    };
    // Replaces the previous round's fake, which has been destroyed by now, before a command can
    // call it.
    SetCalculator(kMs, kAnalysis, fake.fn());
    sent_.clear();
    run({"RES", "ana"});
    EXPECT_EQ(find("WC") != nullptr, c.sent) << c.wc;
    EXPECT_EQ(find("S"), nullptr);
  }
}

TEST_F(LineProgram, WidthUnitFollowsTheTypedSuffix) {
  FakeCalc fake;
  fake.body = [](DesignHeader &, ParamBlock &) { resultBlock().values[kResW - 1] = 10; };
  SetCalculator(kMs, kAnalysis, fake.fn());
  run({"W=10MIL", "ana"});
  ASSERT_NE(find("W"), nullptr);
  EXPECT_EQ(find("W")->unit, "MIL");
  EXPECT_EQ(FormatResultLine("W  ", 10, "MIL "), "#W=10MIL");
  sent_.clear();
  // No "RES" in between: a width typed without a suffix must also drop the MIL left by the line
  // before, so the unit is sent empty.
  run({"W=10", "ana"});
  ASSERT_NE(find("W"), nullptr);
  EXPECT_EQ(find("W")->unit, "");
}

TEST_F(LineProgram, SweepSendsOnlyLengths) {
  FakeCalc fake;
  fake.body = [](DesignHeader &, ParamBlock &) { resultBlock().values[kResZ0 - 1] = 50; };
  SetCalculator(kMs, kAnalysis, fake.fn());
  // Start 1, stop 10, step 1. The fake yields a Z0, but a single value would not describe a sweep,
  // so just P and E are sent, both flagged as not computed.
  run({"F=1 10 1", "ana"});
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_[0].key, "P");
  EXPECT_EQ(sent_[1].key, "E");
  EXPECT_EQ(sent_[0].flag, 1);
  EXPECT_EQ(sent_[1].flag, 1);
}

TEST_F(LineProgram, LeadingCharactersSelectTheCommand) {
  FakeCalc fake;
  SetCalculator(kMs, kAnalysis, fake.fn());
  // "RESET" works as "RES" because the leading characters decide, and it clears the H just set.
  run({"H=1", "RESET"});
  EXPECT_EQ(designCommon().values[0], 0);
  run({"Analysis"});
  EXPECT_EQ(fake.calls, 1);
  // The GUI's form: one character code per integer, with a count.
  const std::vector<int32_t> chars{'H', '=', '2', 0, 'x'};
  // The count of 3 takes 'H', '=' and '2' and leaves the 0 and 'x' behind them unread.
  LinCmd(chars, 3);
  // A number without a suffix is stored as typed, here 2, and meets the design's length unit
  // later; one with a suffix is stored in metres.
  EXPECT_EQ(designCommon().values[0], 2);
  LinCmd(chars, 99); // a count beyond the array is cut to it
  EXPECT_THAT(keys(), Contains(common::msgkey::kLineBadKeyword));
}

TEST_F(LineProgram, FormatResultLineDropsBlanksAndUpperCases) {
  EXPECT_EQ(FormatResultLine("z0 ", 50, "ohm"), "#Z0=50OHM");
  EXPECT_EQ(FormatResultLine("W  ", 0.000125f, "MM  "), "#W=0.000125MM");
  // Blanks and the line break are dropped and the unit is raised to upper case, while the exponent
  // keeps its small e. "%g" changes to exponent form below 0.0001, so 0.000125 above stays in
  // plain decimals.
  EXPECT_EQ(FormatResultLine("W  ", 0.00005f, "mm\n "), "#W=5e-05MM");
  // A plural unit loses its s: "mils" is written as MIL.
  EXPECT_EQ(FormatResultLine("d  ", 1, "mils"), "#D=1MIL");
}

TEST_F(LineProgram, OverlongLinesAreRefusedWhole) {
  // 4 + 200 + 3 = 207 characters, over the limit of 180. H=1 stands well inside the limit and
  // still must not be applied, which shows that the line is not merely cut.
  std::string line = "H=1 " + std::string(200, ' ') + "W=2";
  LinCmd(line);
  EXPECT_THAT(keys(), Contains(common::msgkey::kLineTooLong));
  EXPECT_EQ(designCommon().values[0], 0);
  EXPECT_THAT(gMessages, Contains(HasSubstr("180")));
}

TEST_F(LineProgram, NonFiniteResultsAreNeverSent) {
  FakeCalc fake;
  fake.body = [](DesignHeader &, ParamBlock &) {
    // Equal impedances mean a coupling of 0, whose logarithm is infinite, so K fails in the
    // program's own derivation; W below comes infinite straight from the calculator.
    resultBlock().values[kResZE - 1] = 50;
    resultBlock().values[kResZO - 1] = 50;
    resultBlock().values[kResW - 1] = std::numeric_limits<float>::infinity();
  };
  SetCalculator(kMs, kAnalysis, fake.fn());
  run({"cpl", "ana"});
  EXPECT_EQ(find("K"), nullptr);
  EXPECT_EQ(find("W"), nullptr);
  for (const Sent &s : sent_)
    EXPECT_TRUE(std::isfinite(s.value)) << s.key;
  EXPECT_THAT(keys(), Contains(common::msgkey::kLineNonFinite));
}

// --- design state and units

TEST_F(LineProgram, LengthUnitLookup) {
  DesignHeader h;
  struct Case {
    std::string_view word;
    int32_t code;
    float factor;
    bool error;
  };
  for (Case c :
       {Case{"MIL", 7, 2.54e-5f, false}, Case{"Mil ", 7, 2.54e-5f, false}, Case{"mils", 0, 0, true}}) {
    Word4 w = MakeWord(c.word);
    // Starts at a value the lookup does not return here, so the check fails if the call leaves the
    // code untouched. The second half starts error at true for the same reason.
    int32_t code = -1;
    float factor = 0;
    bool error = false;
    LenUnit(h, w, code, factor, error);
    EXPECT_EQ(code, c.code) << c.word;
    EXPECT_EQ(error, c.error) << c.word;
    if (!c.error) {
      EXPECT_FLOAT_EQ(factor, c.factor);
    }
  }
  // An empty word takes the design's unit: the factor is that of the inch and the word is filled
  // in as "in", but the code stays 0 and not 6, which tells a default from a typed unit.
  h.lengthUnit = 6;
  Word4 w = MakeWord("");
  int32_t code = -1;
  float factor = 0;
  bool error = true;
  LenUnit(h, w, code, factor, error);
  EXPECT_EQ(code, 0);
  EXPECT_FLOAT_EQ(factor, 0.0254f);
  EXPECT_EQ(WordText(w), "in");
  EXPECT_FALSE(error);
}

TEST_F(LineProgram, DefaultsAndClearMetalsOnly) {
  const DesignRecord &r = designCommon().record;
  EXPECT_EQ(r.header.medium, kMs);
  EXPECT_EQ(r.header.configuration, kSingle);
  EXPECT_EQ(designCommon().freqCount, 1);
  EXPECT_EQ(designCommon().freqValues[0], 0);
  EXPECT_EQ(designCommon().metalCode[0], -1);
  run({"SL H=2 ER=2.2 MET1 CU 1UM"});
  // Only splits the line: DesDefaults reads the split line to learn what to clear, and passing it
  // to LinCmd would carry the command out already.
  detail::RdLine("clr met");
  // DesDefaults gets a copy of the header and parameters, but ER and the metals are cleared in the
  // shared design, as the checks below show. Medium and H survive.
  DesignRecord rec = designCommon().record;
  int32_t err = 0;
  DesDefaults(rec.header, rec.params, err);
  EXPECT_EQ(rec.header.medium, kSl);
  EXPECT_EQ(designCommon().values[0], 2);
  EXPECT_EQ(designCommon().er, 0);
  EXPECT_EQ(designCommon().metalCode[0], -1);
}

TEST_F(LineProgram, ReportBufferIsBounded) {
  ReportBuffer &rb = reportBuffer();
  rb.clear();
  EXPECT_TRUE(rb.append(std::string(kReportCapacity - 1, 'x')));
  // One character of room is left for two: append takes the x's and the y, returns false, and the
  // buffer ends exactly full.
  EXPECT_FALSE(rb.append("yz"));
  EXPECT_EQ(rb.size(), kReportCapacity);
  // The buffer is shared by the whole process, so it is emptied again for the next test.
  rb.clear();
}

// --- keyword lines

TEST_F(LineProgram, KeywordLinesSetTheDesign) {
  run({"KEZ MS H=25MIL ER=9.8 Z0=50"});
  const DesignCommon &d = designCommon();
  EXPECT_EQ(d.record.header.medium, kMs);
  EXPECT_EQ(d.record.header.configuration, kSingle);
  // 25 * 2.54e-5 = 6.35e-4 m; the typed unit is kept beside the value for the listings.
  EXPECT_NEAR(d.values[0], 6.35e-4, 1e-9);
  EXPECT_EQ(WordText(d.unitWords[0]), "MIL");
  EXPECT_FLOAT_EQ(d.er, 9.8f);
  EXPECT_FLOAT_EQ(param(1), 50);
  run({"IN GHZ"});
  EXPECT_EQ(d.record.header.lengthUnit, 6);
  EXPECT_EQ(d.record.header.frequencyUnit, 4);

  // values[0] belongs to H, so the start, stop and step of W lie in values[1] to values[3]. They
  // are kept as typed, with an empty unit word.
  run({"W 0.1 0.5 0.1"});
  EXPECT_EQ(d.wCount, 3);
  EXPECT_FLOAT_EQ(d.values[1], 0.1f);
  EXPECT_FLOAT_EQ(d.values[2], 0.5f);
  EXPECT_FLOAT_EQ(d.values[3], 0.1f);
  EXPECT_TRUE(WordText(d.unitWords[1]).empty());
  EXPECT_THAT(keys(), Not(Contains(common::msgkey::kLineBadKeyword)));
}

// Each refused line says 255, then (where a field is at fault) what is wrong with which field.
TEST_F(LineProgram, BadKeywordLinesFailWith255) {
  namespace key = common::msgkey;
  // The lists are compared whole and in order. "1 2" has no keyword to blame, so 255 stands alone.
  // GOLD is reported as no number because a word that is no known metal is read as the resistivity
  // that may stand in its place.
  const std::pair<std::string_view, std::vector<int32_t>> cases[] = {
      {"W 0.1 0.2 0.3 0.4", {key::kLineBadKeyword, key::kLineTooManyValues}},
      {"XYZ", {key::kLineBadKeyword, key::kLineUnknownWord}},
      {"1 2", {key::kLineBadKeyword}},
      {"ER 0.5", {key::kLineBadKeyword, key::kLineValueBelow}},
      {"TAND -1", {key::kLineBadKeyword, key::kLineValueBelow}},
      {"T 0", {key::kLineBadKeyword, key::kLineValueNotAbove}},
      {"H", {key::kLineBadKeyword, key::kLineValueMissing}},
      {"Z0", {key::kLineBadKeyword, key::kLineValueMissing}},
      {"MET1 GOLD 5UM", {key::kLineBadKeyword, key::kLineValueNotNumber}},
      // A word one letter off a keyword is named with it.
      {"MET4 AU 5UM", {key::kLineBadKeyword, key::kLineUnknownWordNear}},
      // The lengths are keywords beside others as alone: each takes one number.
      {"F=10 P", {key::kLineBadKeyword, key::kLineValueMissing}},
      {"F=10 E=90 100", {key::kLineBadKeyword, key::kLineTooManyValues}},
  };
  // The counter runs on across tests, so only its growth is compared: one for each refused line,
  // however many messages the line caused.
  const int64_t refusedBefore = RefusedCommandLines();
  for (const auto &[line, want] : cases) {
    detail::ClearRecentMessageKeys();
    LinCmd(line);
    EXPECT_EQ(keys(), want) << line;
  }
  EXPECT_EQ(RefusedCommandLines() - refusedBefore, static_cast<int64_t>(std::size(cases)));
}

TEST_F(LineProgram, KeyLineStages) {
  // Goes straight to the keyword stage: RdLine fills the shared split line and returns its count,
  // and KeyLine works on that line. No other line may be split between the two.
  auto apply = [](std::string_view line) { detail::KeyLine(detail::RdLine(line), detail::entryState()); };
  apply("K 20");
  // The coupling is stored negative whichever sign was typed. The same word carries ZE when a
  // coupled synthesis calls its calculator.
  EXPECT_FLOAT_EQ(param(3), -20);
  apply("K -20");
  EXPECT_FLOAT_EQ(param(3), -20);
  apply("BCL");
  EXPECT_EQ(designCommon().record.header.medium, kSl);
  apply("MET1 AU 5UM H 25MIL");
  EXPECT_NEAR(designCommon().values[0], 6.35e-4, 1e-9);
  // Slotline has no coupled form, so "CPL" after it is refused with a message and the
  // configuration stays single.
  apply("SLOT");
  apply("CPL");
  EXPECT_EQ(designCommon().record.header.medium, kSlot);
  EXPECT_EQ(designCommon().record.header.configuration, kSingle);
  EXPECT_THAT(keys(), Contains(common::msgkey::kLineNoCoupled));
  apply("MS W/ 2");
  EXPECT_THAT(keys(), Contains(common::msgkey::kLineRatioOnMs));
  EXPECT_EQ(designCommon().wKind, 3);
}

TEST_F(LineProgram, MetalLayersAndTheirListing) {
  run({"MET1 CR 0.324UM MET2 PD 0.5UM MET3 AU 7.2UM"});
  // A reference to the live design, so the checks after each later run see the new state.
  const DesignCommon &d = designCommon();
  EXPECT_EQ(d.metalCode[0], 2);
  EXPECT_EQ(d.metalCode[1], 7);
  EXPECT_EQ(d.metalCode[2], 1);
  EXPECT_NEAR(d.metalThick[0], 0.324e-6, 1e-12);
  text_.clear();
  ShowMetals(d.record.header);
  ASSERT_EQ(text_.size(), 3u);
  EXPECT_EQ(text_[0], " Metals:    CR     0.3240UM");
  EXPECT_EQ(text_[1], " Metals:    PD     0.5000UM");
  EXPECT_EQ(text_[2], " Metals:    AU     7.2000UM");

  // For RC a bare number is a weight in ounces: 1 oz is a layer of 34.29 um, which GetCnd below
  // returns as 3.429e-3 cm.
  run({"RES", "MET1 RC 1"});
  text_.clear();
  ShowMetals(d.record.header);
  ASSERT_EQ(text_.size(), 1u);
  EXPECT_EQ(text_[0], " Metals:    RC     1.0000Oz");
  Conductors c;
  bool error = true;
  run({"ER 2"});
  GetCnd(c, error);
  EXPECT_FALSE(error);
  EXPECT_NEAR(c.thickCm[0], 3.429e-3, 1e-8);

  // A number in place of the metal word is a resistivity: the layer gets code 51 and the listing
  // shows the number where the word would stand.
  run({"RES", "MET1 2.4 5UM"});
  text_.clear();
  ShowMetals(d.record.header);
  EXPECT_EQ(d.metalCode[0], 51);
  ASSERT_EQ(text_.size(), 1u);
  EXPECT_EQ(text_[0], " Metals:  2.40     5.0000UM");

  // RS1 overrides the resistivity of the gold layer, which turns its code into 51 too; the
  // thickness typed with AU remains.
  run({"RES", "MET1 AU 5UM RS1 3.1"});
  EXPECT_EQ(d.metalCode[0], 51);
  EXPECT_FLOAT_EQ(d.metalRes[0], 3.1f);
  EXPECT_NEAR(d.metalThick[0], 5e-6, 1e-12);
}

TEST_F(LineProgram, ConductorChecks) {
  Conductors c;
  bool error = false;
  run({"RGH 10UM MET1 AU 5UM ER 9.8"});
  GetCnd(c, error);
  EXPECT_TRUE(error);
  EXPECT_THAT(keys(), Contains(common::msgkey::kLineRoughness));
  run({"RES", "MET1 AU 5UM"});
  GetCnd(c, error);
  EXPECT_TRUE(error);
  EXPECT_THAT(keys(), Contains(common::msgkey::kLineNeedEr));
  // Layers are read in order up to the first one absent, so with MET2 missing the copper of MET3
  // is not counted.
  run({"RES", "RGH 0 MET1 AU 5UM MET3 CU 1UM ER 9.8"});
  GetCnd(c, error);
  EXPECT_FALSE(error);
  EXPECT_EQ(c.layers, 1); // layer 2 absent ends the list
  EXPECT_GT(c.res[0], 0);
}

// --- dispatcher and input services

TEST_F(LineProgram, FrequenciesReachTheCalculator) {
  // A synthesis is analysed again after it ran: the two fakes keep their own calls apart.
  FakeCalc synthesis, fake;
  SetCalculator(kMs, kSynthesis, synthesis.fn());
  SetCalculator(kMs, kAnalysis, fake.fn());
  // The design holds the sweep in Hz. A synthesis is handed a single frequency, the stop of a full
  // sweep (10 GHz here), but the start when only two numbers are given, as in "F 1 5" below.
  run({"F 1 10 1", "syn"});
  const auto &fw = designCommon().record.freq;
  EXPECT_FLOAT_EQ(fw[0], 1e9f);
  EXPECT_FLOAT_EQ(fw[1], 1e10f);
  EXPECT_FLOAT_EQ(fw[2], 1e9f);
  ASSERT_EQ(synthesis.freq.size(), 1u);
  EXPECT_FLOAT_EQ(synthesis.freq[0], 1e10f);
  run({"RES", "F 1 5", "syn"});
  EXPECT_FLOAT_EQ(synthesis.freq[0], 1e9f);
  // An analysis gets all three frequency words, where the synthesis got one.
  run({"RES", "MHZ", "F=500MHZ", "ana"});
  ASSERT_EQ(fake.freq.size(), 3u);
  EXPECT_FLOAT_EQ(fake.freq[0], 5e8f);
  run({"RES", "F", "syn"});
  EXPECT_FLOAT_EQ(synthesis.freq[0], 0);

  int before = fake.calls;
  // A length unit on a frequency refuses the line, and the "ana" that follows then does not reach
  // the calculator.
  run({"RES", "F=10MM", "ana"});
  EXPECT_EQ(fake.calls, before);
  EXPECT_THAT(keys(), Contains(common::msgkey::kLineValueUnit));
}

TEST_F(LineProgram, ReportUnitsAreReciprocal) {
  const char *units[] = {"M", "CM", "MM", "UM", "A", "IN", "MIL", "UIN"};
  FakeCalc fake;
  SetCalculator(kMs, kAnalysis, fake.fn());
  for (const char *u : units) {
    run({"RES", u, "ana"});
    EXPECT_NEAR(designCommon().unitsPerInch * designCommon().inchesPerUnit, 1.0, 1e-6) << u;
  }
  run({"RES", "A", "ana"});
  // The unit typed as "A" is reported as "am". An inch holds 2.54e8 of them, so one is 1e-10 m.
  EXPECT_EQ(WordText(designCommon().reportLengthWord), "am");
  EXPECT_FLOAT_EQ(designCommon().unitsPerInch, 2.54e8f);
  EXPECT_FLOAT_EQ(designCommon().inchesPerUnit, 3.937008e-9f);
}

TEST_F(LineProgram, MissingInputsStopInLibraryMode) {
  run({"SLOT", "ana"});
  EXPECT_THAT(keys(), Contains(common::msgkey::kLineNeedFreq));
  // Even a run stopped for want of a frequency sends its P and E, flagged as not computed.
  EXPECT_TRUE(sent_.size() == 2u && sent_[0].flag == 1);

  FakeCalc fake;
  bool error = false;
  // Asks for the impedances as a real calculator does, since the check on ZE and ZO is made inside
  // GetImp.
  fake.body = [&error](DesignHeader &h, ParamBlock &p) {
    float z0 = 0, ze = 0, zo = 0;
    int32_t status = 0;
    GetImp(h, p, z0, ze, zo, status, error);
  };
  SetCalculator(kMs, kSynthesis, fake.fn());
  detail::ClearRecentMessageKeys();
  run({"RES", "CPL", "ZE=50 ZO=50", "syn"});
  std::vector<int32_t> k = keys();
  auto a = std::find(k.begin(), k.end(), common::msgkey::kLineZeNotAboveZo);
  auto b = std::find(k.begin(), k.end(), common::msgkey::kLineNeedInput);
  // The order matters to the reader: first why the typed pair was rejected, then that an input is
  // needed.
  EXPECT_TRUE(a != k.end() && b != k.end() && a < b);
  EXPECT_TRUE(error);

  error = false;
  run({"RES", "CPL", "COUP=10", "Z0 50", "syn"});
  EXPECT_FALSE(error);
  // 10 dB gives k = 0.3162, so ZE = 50 * sqrt(1.3162 / 0.6838) = 69.37 and ZO = 2500 / 69.37 =
  // 36.04.
  EXPECT_THAT(allText(), HasSubstr(" ZE =  69.37Ohms     ZO =  36.04Ohms"));
}

TEST_F(LineProgram, SweepAndDimensionServices) {
  run({"W 0.1 0.5"});
  float start = 0, stop = 0, step = 0;
  bool error = true;
  GetSweep(designCommon().record.header, 2, 2, start, stop, step, error);
  EXPECT_FALSE(error);
  EXPECT_NEAR(start, 1e-4, 1e-10);
  EXPECT_NEAR(stop, 5e-4, 1e-10);
  // With no step typed, the step is the whole span, 0.5 - 0.1 = 0.4 mm, and the results come in
  // metres.
  EXPECT_NEAR(step, 4e-4, 1e-10);

  float v = 0;
  int32_t status = 0;
  GetDim(designCommon().record.header, 1, "h", true, v, status, error);
  EXPECT_TRUE(error);
  EXPECT_THAT(keys(), Contains(common::msgkey::kLineNeedInput));
  run({"H 25MIL"});
  GetDim(designCommon().record.header, 1, "h", true, v, status, error);
  EXPECT_FALSE(error);
  EXPECT_NEAR(v, 6.35e-4, 1e-9);
}

TEST_F(LineProgram, EmptyCalculatorSlotReportsNotAvailable) {
  // F is given so that the run gets past the check for a missing frequency and reaches the empty
  // calculator slot.
  run({"SLOT F=10", "ana"});
  EXPECT_THAT(keys(), Contains(common::msgkey::kNotAvailable));
  EXPECT_THAT(gMessages, Contains(HasSubstr("Slotline analysis")));
  // The result block is blank after the failed run, so no value of an earlier calculation can pass
  // for its result.
  for (float r : resultBlock().values)
    EXPECT_EQ(r, kNoResult);
  run({"RES", "ACPL", "syn"});
  EXPECT_THAT(keys(), Contains(common::msgkey::kLineNoAcplSynthesis));
  EXPECT_EQ(CalculatorName(kCpw, kSynthesis), "Coplanar-waveguide synthesis");
}

// --- drawings and listing

TEST_F(LineProgram, DrawingsGoToTheLogOnly) {
  struct Case {
    int kind;
    std::string_view title;
    std::string_view lastHint;
  };
  const std::string_view loss = " (Input: Metal, T, and Tand for loss calculation)";
  for (Case c : {Case{kMs, "  Microstrip structure            ", loss},
                 Case{kUnf, "  Unilateral fin line structure", loss},
                 Case{kIsf, "  Insulated fin line structure   ", loss},
                 Case{kCab, "                Coaxial Cable  ", " Input: rb, and Tand for loss calculation"},
                 Case{kOsl, "             Offset strip line structure   ",
                      " Input: Metal, T, and Tand for loss calculation"},
                 Case{detail::kDrawCplSs, "  Coupled suspended substrate stripline ", loss},
                 Case{detail::kDrawBcl, "   Broadside coupled stripline   ",
                      "        S is the spacing between two lines "},
                 Case{detail::kDrawAcpl, "   Asymmetric Coupled microstrip    ", loss}}) {
    std::string t = detail::DrawingText(c.kind);
    EXPECT_EQ(t.substr(0, 2), "\n\n") << c.kind;
    // The line break is compared along with the title, so a longer title with the same beginning
    // does not match.
    EXPECT_EQ(t.substr(2, c.title.size() + 1), std::string(c.title) + "\n") << c.kind;
    EXPECT_TRUE(t.ends_with(c.lastHint)) << c.kind;
  }
  // Relies on the kinds being numbered without a gap, the coupled drawings following on from the
  // media.
  for (int kind = kMs; kind <= detail::kDrawAcpl; ++kind) {
    std::string t = detail::DrawingText(kind);
    std::istringstream in(t);
    std::string line;
    bool inPicture = false;
    while (std::getline(in, line)) {
      // The hints below the picture, some of them only indented, may be wider than it and are not
      // measured.
      if (line.starts_with(" Input") || line.starts_with(" (Input") || line.starts_with("      "))
        inPicture = false;
      if (inPicture) {
        EXPECT_LE(line.size(), 39u) << kind << ": " << line;
      }
      // Set after the width check, so the title line itself is not held to 39 characters.
      if (line.find("structure") != std::string::npos)
        inPicture = true;
    }
  }
  run({"SS", "ACPL", "BCL", "OCL", "CPL"});
  EXPECT_TRUE(text_.empty());
  EXPECT_THAT(logText(), HasSubstr("  Suspended substrate stripline"));
  EXPECT_THAT(logText(), HasSubstr("  Offset coupled stripline"));
}

TEST_F(LineProgram, PlanarDrawingsHaveSevenToTenPictureRows) {
  const std::string blankRow(39, ' ');
  for (int kind = kMs; kind <= detail::kDrawAcpl; ++kind) {
    if (kind == kCab || kind == kTwin || kind == kOsl)
      continue; // no picture
    std::vector<std::string> lines;
    std::istringstream in(detail::DrawingText(kind));
    for (std::string l; std::getline(in, l);)
      lines.push_back(l);
    // Two empty lines, the title, an empty line, the picture, a 39-blank line.
    ASSERT_GT(lines.size(), 5u) << kind;
    EXPECT_EQ(lines[3], "") << kind;
    std::size_t rows = 0;
    // Counts the rows from below the title's empty line to the blank row that closes the picture.
    for (std::size_t i = 4; i < lines.size() && lines[i] != blankRow; ++i)
      ++rows;
    EXPECT_GE(rows, 7u) << kind;
    EXPECT_LE(rows, 10u) << kind;
  }
}

TEST_F(LineProgram, DefaultListing) {
  ShowDesign(designCommon().record);
  std::vector<std::string> expected{" Global units: mm   GHz",   " kez  ms",
                                    "      Freq      0.0000ghz", "      w         0.0000mm",
                                    "      h         0.0000mm",  "      Er        0.0000",
                                    "      Tand      0.0000"};
  EXPECT_EQ(text_, expected);
}

TEST_F(LineProgram, ListingShowsTypedUnits) {
  run({"H=25MIL"});
  ShowDesign(designCommon().record);
  EXPECT_THAT(text_, Contains("      h        25.0000MIL"));
  text_.clear();
  // HL without HU leaves the upper height open, which the listing shows as "Inf" and not as 0.
  run({"RES", "SS H=1 HL=2 A=10"});
  ShowDesign(designCommon().record);
  EXPECT_THAT(text_, Contains("      hu    Inf"));
  text_.clear();
  run({"RES", "CPW W/ 1.5"});
  ShowDesign(designCommon().record);
  EXPECT_THAT(text_, Contains("      w/        1.5000"));
}

// --- console

TEST_F(LineProgram, HelpWithATopicLooksAtTheWholeLine) {
  std::vector<std::string> answers{"help xyz ms", "help cmd", "sh", "cmd"};
  std::size_t next = 0;
  // Plays the typed answers one by one and reports the end of input after the last. It refers to
  // local variables, so it is taken out again before the test ends.
  SetConsoleInput([&](std::string &line) {
    if (next >= answers.size())
      return false;
    line = answers[next++];
    return true;
  });
  common::SetLibMode(0);
  ConMain();
  common::SetLibMode(1);
  SetConsoleInput({});
  // "xyz" is the second field: no page. "cmd" is not the first field: the console goes on.
  EXPECT_THAT(allText(), Not(HasSubstr("Microstrip keywords:")));
  // All four answers were read, so "help cmd" did not leave the console; the listing checked next
  // comes from the "sh" after it.
  EXPECT_EQ(next, answers.size());
  EXPECT_THAT(allText(), HasSubstr(" Global units:"));
}

// --- batch files and the log

TEST_F(LineProgram, BatchFileWritesOnlyToTheLog) {
  fs::path file = logDir_ / "run.txt";
  {
    std::ofstream out(file);
    // "RES" is refused inside a file, so H, ER and Z0 are still set when "syn" runs. H=99 stands
    // behind "quit" and must not reach the design.
    out << "KEZ MS\nH=25MIL\nER=9.8\nZ0=50\nRES\nsyn\nquit\nH=99\n";
  }
  FakeCalc fake;
  SetCalculator(kMs, kSynthesis, fake.fn());
  // Gives the run a result, so that an empty sent_ below shows batch mode holding it back and not
  // a run without results.
  fake.body = [](DesignHeader &, ParamBlock &) { resultBlock().values[kResW - 1] = 1; };
  std::string logName = sessionCommon().logName;
  LinCmd("BATCH " + file.string() + " mylog.log");
  EXPECT_EQ(fake.calls, 1);
  EXPECT_FLOAT_EQ(fake.params[0], 50);
  EXPECT_TRUE(text_.empty());
  EXPECT_TRUE(sent_.empty());
  EXPECT_THAT(keys(), Contains(common::msgkey::kLineBadKeyword)); // RES inside a file
  EXPECT_EQ(sessionCommon().batchLogName, "mylog.log");
  EXPECT_NEAR(designCommon().values[0], 6.35e-4, 1e-9); // stopped at quit
  std::string log = logText();
  EXPECT_THAT(log, HasSubstr("25.0000MIL"));

  LinCmd("BATCH " + (logDir_ / "missing.txt").string());
  EXPECT_THAT(logText(), HasSubstr(" *** ERROR: File not found: "));
  LinCmd("BATCH " + logDir_.string()); // a directory cannot be read as a command file
  EXPECT_THAT(logText(), HasSubstr(" *** ERROR: Cannot open file: "));
  LinCmd("NOBATCH");
  EXPECT_TRUE(detail::LogIsOpen()); // reopened for the next line
}

TEST_F(LineProgram, SessionLogIsPrivateAndRefusesLinks) {
  struct stat st {};
  ASSERT_EQ(::stat(sessionCommon().logName.c_str(), &st), 0);
  // The mask leaves just the permission bits, without the file type that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(fs::path(sessionCommon().logName).parent_path(), logDir_);
  EXPECT_THAT(allText(), Not(HasSubstr("could not")));
  AudClose();

  // A link planted at the log name is not followed; the fallback lies beside it.
  fs::path target = logDir_ / "elsewhere.txt";
  { std::ofstream(target) << "keep\n"; }
  fs::remove(logDir_ / "kez.log");
  fs::create_symlink(target, logDir_ / "kez.log");
  text_.clear();
  ASSERT_TRUE(SesLogOpen());
  // The name taken by the link is passed over for the next numbered one.
  EXPECT_EQ(sessionCommon().logName, (logDir_ / "kez01.log").string());
  std::ifstream in(target);
  std::string kept;
  std::getline(in, kept);
  // Following the link would have written the session's log into this file, so its old first line
  // must still be there.
  EXPECT_EQ(kept, "keep");
  EXPECT_THAT(allText(), HasSubstr("Transmission Line Analysis and Synthesis"));
}

// The log is buffered, but every command's text is in the file when the command returns: a run
// that ends on an error, or is stopped between commands, leaves a complete log of what it did.
TEST_F(LineProgram, LogHoldsEachCommandWhenItReturns) {
  LinCmd("KEZ MS CPL");
  EXPECT_THAT(logText(), HasSubstr("Coupled microstrip structure"));
}

// A log name that is a second name of another file, or that another session holds, is taken: the
// session writes the next numbered log and the other file stays as it was.
TEST_F(LineProgram, SessionLogSkipsHardLinksAndLogsInUse) {
  AudClose();
  fs::path other = logDir_ / "notes.txt";
  { std::ofstream(other) << "keep\n"; }
  fs::remove(logDir_ / "kez.log");
  // A hard link is an ordinary file to open(), so O_NOFOLLOW alone does not keep the log out of
  // the other file.
  fs::create_hard_link(other, logDir_ / "kez.log");
  ASSERT_TRUE(SesLogOpen());
  EXPECT_EQ(sessionCommon().logName, (logDir_ / "kez01.log").string());
  {
    std::ifstream in(other);
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ(kept, "keep");
  }
  AudClose();

  // A second session's lock on kez.log.
  fs::remove(logDir_ / "kez.log");
  const int held = ::open((logDir_ / "kez.log").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(held, 0);
  // An flock lock belongs to the open file and not to the process, so this descriptor shuts out
  // the log opened below just as another session would.
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  ASSERT_TRUE(SesLogOpen());
  // Only says that kez.log is avoided: kez01.log is left from the first half, so no particular
  // number is expected.
  EXPECT_NE(sessionCommon().logName, (logDir_ / "kez.log").string());
  AudClose();
  ::close(held);
}

} // namespace
} // namespace kez
