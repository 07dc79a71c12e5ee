// The tuning dialogue's answers, the combinations and values it gives, and the tuning run that
// ends with the circuit's own values back.
#include "engine/linear/run/lin_tune.h"

#include <algorithm>
#include <deque>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/testing/console_answers.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/linear/run/lin_run.h"
#include "engine/linear/run/run_entries.h"
#include "engine/linear/solve/solve.h"
#include "engine/linear/solve/testing/fake_walk.h"

namespace qjeng {
namespace {

TEST(TuneAnswer, FieldsGiveValueSets) {
  struct Case {
    const char *line;
    TuneAnswerKind kind;
    int32_t n;
    float s, d;
  };
  const Case cases[] = {
      {"", TuneAnswerKind::kSkip, 0, 0, 0},
      {"1.5", TuneAnswerKind::kValues, 1, 1.5f, 0},
      {"1 2 0.25", TuneAnswerKind::kValues, 5, 1.0f, 0.25f},
      {"2 1", TuneAnswerKind::kValues, 2, 1.0f, 1.0f},
      {"1 3 0 5", TuneAnswerKind::kValues, 5, 1.0f, 0.5f},
      {"1 2 -1", TuneAnswerKind::kValues, 2, 1.0f, 1.0f},
      {"cmd", TuneAnswerKind::kAbandon, 0, 0, 0},
      {"1 2 3 4 5", TuneAnswerKind::kAskAgain, 0, 0, 0},
      {"1 abc", TuneAnswerKind::kIneffective, 0, 0, 0},
      {"1 2 0 0", TuneAnswerKind::kRefused, 0, 0, 0},
      {"1 2 0 20000", TuneAnswerKind::kRefused, 0, 0, 0},
      {"0 1 1e-9", TuneAnswerKind::kRefused, 0, 0, 0},
  };
  for (const Case &c : cases) {
    const TuneAnswer a = ParseTuneAnswer(c.line);
    EXPECT_EQ(a.kind, c.kind) << c.line;
    if (c.kind != TuneAnswerKind::kValues)
      continue;
    EXPECT_EQ(a.n, c.n) << c.line;
    EXPECT_FLOAT_EQ(a.s, c.s) << c.line;
    EXPECT_FLOAT_EQ(a.d, c.d) << c.line;
  }
  // The unit word is that of the smaller value.
  const TuneAnswer a = ParseTuneAnswer("2pf 1nf");
  EXPECT_EQ(std::string(a.unit.data(), 2), "pf");
}

// Two tunable named values in the circuit table, values at words 1000 and 1010.
void TwoValues(bool reset = true) {
  if (reset)
    ResetCompiledCircuit();
  CircuitTable &t = circuitTable();
  t = CircuitTable{};
  t.count = 2;
  for (int i = 0; i < 2; ++i) {
    t.names[static_cast<size_t>(i)].fill(' ');
    t.names[static_cast<size_t>(i)][0] = static_cast<char>('a' + i);
    t.kinds[static_cast<size_t>(i)] = 1.0f;
    t.results[static_cast<size_t>(i)] = static_cast<float>(1000 + 10 * i);
    circuit().at(1000 + 10 * i) = 7.0f + static_cast<float>(i);
  }
}

void Answer(std::deque<std::string> &answers) { common::reftest::AnswerFrom(answers); }

TEST(TuneStep, CombinationsRunLikeAnOdometerAndTheSavedValuesComeBack) {
  TwoValues();
  std::deque<std::string> answers = {"1 3 1", "10 20", ""};
  Answer(answers);
  common::MessageCapture cap;
  TuneArrays t;
  ASSERT_TRUE(TuneAsk(t));
  EXPECT_EQ(t.total, 6);
  std::vector<std::pair<float, float>> seen;
  for (int k = 1; k <= 6; ++k) {
    LinTuneStep(1, t, k);
    seen.emplace_back(circuit().at(1000), circuit().at(1010));
  }
  const std::vector<std::pair<float, float>> want = {{1, 10}, {2, 10}, {3, 10}, {1, 20}, {2, 20}, {3, 20}};
  EXPECT_EQ(seen, want);
  LinTuneStep(3, t, 6);
  EXPECT_EQ(circuit().at(1000), 7.0f);
  EXPECT_EQ(circuit().at(1010), 8.0f);
  EXPECT_TRUE(cap.records().empty() || !cap.contains("not available"));
  common::SetConsoleReader({});
}

TEST(TuneAsk, RefusedCountIsAskedAgainAndCmdAbandons) {
  TwoValues();
  std::deque<std::string> answers = {"1 2 0 0", "1 2", "", "n", "", "", "cmd"};
  Answer(answers);
  common::MessageCapture cap;
  TuneArrays t;
  EXPECT_FALSE(TuneAsk(t));
  EXPECT_TRUE(answers.empty());
  common::SetConsoleReader({});
}

TEST(TuneStep, SpecialUnitsShowTheValueUnscaled) {
  EXPECT_EQ(TuneValueText(3.0f, {'d', 'b', ' ', ' '}), "3.0000 db");
  EXPECT_EQ(TuneValueText(2e-12f, {'p', 'f', ' ', ' '}), "2.0000 pf");
  EXPECT_EQ(TuneValueText(5.0f, {' ', ' ', ' ', ' '}), "5.0000");
}

// A loaded tee with one frequency point, for the runs below.
test::FakeWalk &TeeCircuit() {
  static test::FakeWalk w;
  w.LoadTee();
  return w;
}

TEST(LinRun, TuningRunsEndWithTheSavedValuesBack) {
  struct Case {
    int32_t errorFunction;
    std::deque<std::string> answers;
    const char *word;
    bool fails;
    int32_t solves;
  };
  // One sweep per combination; with error-function tuning the objective evaluation finds no goals in
  // the tee and fails before the first sweep.
  const Case cases[] = {{0, {"1 3 1", "10 20", ""}, "tun", false, 6}, {1, {"1 2", "", ""}, "tune", true, 0}};
  auto &text = common::commandStack().current.text1;
  for (Case c : cases) {
    test::FakeWalk &w = TeeCircuit();
    TwoValues(false);
    circuit().ErrFnTuning = c.errorFunction;
    Answer(c.answers);
    text.fill(' ');
    std::copy_n(c.word, std::string_view(c.word).size(), text.begin());
    common::MessageCapture cap;
    linRunState().solves = 0;
    LinRun(w);
    EXPECT_EQ(common::errorWords().status != 0, c.fails) << c.word;
    EXPECT_EQ(cap.contains("The goal evaluation stops"), c.fails) << c.word << cap.texts();
    EXPECT_EQ(linRunState().solves, c.solves) << c.word;
    EXPECT_EQ(circuit().at(1000), 7.0f) << c.word;
    EXPECT_EQ(circuit().at(1010), 8.0f) << c.word;
  }
  circuit().ErrFnTuning = 0;
  text.fill(' ');
  common::SetConsoleReader({});
}
// The end of the input at each question of the run's tuning dialogue (the values of the first
// variable, of the second, the count of the analyses): the tuning is abandoned, as on "cmd", and
// nothing is analysed.
TEST(LinRun, TheEndOfTheInputAtEveryQuestionAbandonsTheTuningAsCmdDoes) {
  const std::vector<std::deque<std::string>> beforeTheEnd = {{}, {"1 3 1"}, {"1 3 1", "10 20"}};
  auto &text = common::commandStack().current.text1;
  for (const std::deque<std::string> &before : beforeTheEnd) {
    for (const bool typed : {false, true}) {
      std::deque<std::string> answers = before;
      if (typed)
        answers.emplace_back("cmd");
      test::FakeWalk &w = TeeCircuit();
      TwoValues(false);
      Answer(answers);
      text.fill(' ');
      std::copy_n("tun", 3, text.begin());
      common::MessageCapture cap;
      linRunState().solves = 0;
      LinRun(w);
      EXPECT_EQ(linRunState().solves, 0) << before.size() << (typed ? " and cmd" : "");
      EXPECT_EQ(common::errorWords().status, 0);
      EXPECT_EQ(circuit().at(1000), 7.0f);
      EXPECT_TRUE(answers.empty());
    }
  }
  text.fill(' ');
  common::SetConsoleReader({});
}

} // namespace
} // namespace qjeng
