// Every dialogue of the programs at the end of its input, at every question of its table. Each
// tour takes a program through its questions; the input is cut after each of its answers, so that
// the end meets the program at each question the tour reaches. The program must end by itself
// (under a time limit and a cap on what it writes) with the exit status its page gives for quit,
// the same status as when the question's quit answer is typed there, and it names the question
// the input ended at. Every question of the dialogue's table must be met so, or be named below as
// out of reach with the reason: a question added to a table is walked or the test fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "common/msg/message_files.h"
#include "common/msgkeys.h"
#include "common/reader/dialogue_answer.h"
#include "common/testing/bounded_run.h"
#include "common/testing/scratch_dir.h"
#include "engine/core/services/runfiles.h"
#include "engine/report/linear/out_questions.h"
#include "engine/synthesis/syn_questions.h"
#include "engine/tune/edit_questions.h"
#include "kez/lineprog/console_questions.h"

namespace {

namespace fs = std::filesystem;
using common::Question;
using common::reftest::BoundedRun;
using common::reftest::BoundedRunSpec;
using common::reftest::RunBounded;

const fs::path kBin = BIN_DIR;
const fs::path kExamples = ORV_EXAMPLES;
const fs::path kTestData = DIALOGUE_TESTDATA;

// One walk: a program of the bin folder with its arguments, the files it works on (copied into
// each run's own folder), the answers that take it through its questions, and the exit status its
// page gives for quit.
struct Tour {
  std::vector<std::string> args;
  std::vector<fs::path> files;
  std::vector<std::string> answers;
  int quitStatus = 0;
  // Every answer goes to a question of the tables, in the order they are asked: the input is cut
  // only before the questions the walk has not met yet (found in the whole tour's output).
  bool newQuestionsOnly = false;
};

// The answers of a script file, one per line.
std::vector<std::string> ScriptLines(const fs::path &file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);)
    lines.push_back(l);
  return lines;
}

std::string Joined(const std::vector<std::string> &lines, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i)
    text += lines[i] + "\n";
  return text;
}

// The question a run's output names as met by the end of the input (the message of either key,
// cut at the key's argument); empty when the input ended where the program reads no question.
std::string EndedAt(const std::string &output) {
  for (const int32_t key : {common::msgkey::kNoAnswerQuits, common::msgkey::kNoAnswerLeaves}) {
    const std::string text = common::errmsg_text(key);
    const size_t arg = text.find("%s");
    const std::string head = text.substr(0, arg);
    const std::string tail = text.substr(arg + 2, text.find('%', arg + 2) - arg - 2);
    const size_t at = output.find(head);
    if (at == std::string::npos)
      continue;
    const size_t from = at + head.size();
    const size_t to = output.find(tail, from);
    if (to != std::string::npos)
      return output.substr(from, to - from);
  }
  return {};
}

class Walk {
public:
  // `walked`: the tables whose every question a tour must meet, or name as out of reach (name and
  // reason); `also`: tables of other dialogues the tours may meet on their way.
  Walk(std::vector<std::span<const Question>> walked, std::map<std::string, std::string> outOfReach,
       std::vector<std::span<const Question>> also = {})
      : walked_(std::move(walked)), also_(std::move(also)), outOfReach_(std::move(outOfReach)) {}

  // The tour's runs: cut after each answer, and with the quit answer typed at the question met.
  void Take(const Tour &tour) {
    std::vector<std::string> asked;
    if (tour.newQuestionsOnly)
      asked = Asked(Run(tour, Joined(tour.answers, tour.answers.size())).out);
    for (size_t k = 0; k <= tour.answers.size(); ++k) {
      if (k < asked.size() && met_.count(asked[k]) != 0)
        continue;
      const std::string input = Joined(tour.answers, k);
      const BoundedRun run = Run(tour, input);
      const std::string where = Describe(tour, k);
      ASSERT_TRUE(run.ended()) << where << " did not end by itself: "
                               << (run.timedOut ? "timed out"
                                   : run.capped ? "flooded its output"
                                                : "killed")
                               << "\n"
                               << Tail(run.out);
      EXPECT_EQ(run.exit, tour.quitStatus) << where << "\n" << Tail(run.out) << run.err;
      const std::string named = EndedAt(run.out + run.err);
      if (named.empty())
        continue;
      const Question *question = Find(named);
      if (question == nullptr) {
        ADD_FAILURE() << where << " ended at \"" << named << "\", which is in none of the tables";
        continue;
      }
      // The quit answer typed is compared once per question.
      if (!met_.insert(std::string(common::QuestionName(question->text))).second || question->quit.empty())
        continue;
      const BoundedRun typed = Run(tour, input + std::string(question->quit) + "\n");
      EXPECT_TRUE(typed.ended()) << where << " + \"" << question->quit << "\" did not end";
      EXPECT_EQ(typed.exit, run.exit) << where << ": the end of the input at \"" << named
                                      << "\" and its quit answer \"" << question->quit << "\" differ";
    }
  }

  // Every question of the walked tables was met, or is named as out of reach.
  void ExpectEveryQuestionMet() const {
    std::set<std::string> all;
    for (std::span<const Question> table : walked_)
      for (const Question &q : table) {
        const std::string name(common::QuestionName(q.text));
        all.insert(name);
        if (met_.count(name) == 0 && outOfReach_.count(name) == 0)
          ADD_FAILURE() << "no tour ends at the question \"" << name << "\" " << q.tag
                        << ": walk to it, or name it as out of reach with the reason";
      }
    for (const auto &[name, reason] : outOfReach_) {
      EXPECT_EQ(all.count(name), 1u) << "\"" << name << "\" is named as out of reach but is in no table";
      EXPECT_EQ(met_.count(name), 0u)
          << "\"" << name << "\" is named as out of reach (" << reason << ") but a tour met it";
    }
  }

private:
  // The questions a run's output shows, in order (their names): at each place the one that begins
  // first, the longest of those that begin there.
  std::vector<std::string> Asked(const std::string &output) const {
    std::vector<std::string> asked;
    for (size_t at = 0;;) {
      size_t first = std::string::npos;
      std::string_view name;
      for (const auto *tables : {&walked_, &also_})
        for (std::span<const Question> table : *tables)
          for (const Question &q : table) {
            const std::string_view n = common::QuestionName(q.text);
            const size_t found = output.find(n, at);
            if (found < first || (found == first && found != std::string::npos && n.size() > name.size())) {
              first = found;
              name = n;
            }
          }
      if (first == std::string::npos)
        return asked;
      asked.emplace_back(name);
      at = first + name.size();
    }
  }

  // The question of the tables with the longest fixed text that the named prompt holds.
  const Question *Find(const std::string &named) const {
    const Question *best = nullptr;
    size_t bestLength = 0;
    for (const auto *tables : {&walked_, &also_})
      for (std::span<const Question> table : *tables)
        for (const Question &q : table) {
          const std::string_view name = common::QuestionName(q.text);
          if (named.find(name) != std::string::npos && name.size() > bestLength) {
            best = &q;
            bestLength = name.size();
          }
        }
    return best;
  }

  BoundedRun Run(const Tour &tour, const std::string &input) {
    const fs::path dir = common::reftest::TestScratchDir("dialogues") / std::to_string(runs_++);
    fs::create_directories(dir);
    for (const fs::path &f : tour.files)
      fs::copy_file(f, dir / f.filename(), fs::copy_options::overwrite_existing);
    BoundedRunSpec spec;
    spec.argv = tour.args;
    spec.argv[0] = (kBin / spec.argv[0]).string();
    spec.dir = dir.string();
    spec.input = input;
    spec.set = {{"KEZ_LOG_DIR", dir.string()}};
    spec.seconds = 30;
    spec.outputCap = std::size_t{4} << 20;
    BoundedRun run = RunBounded(spec);
    fs::remove_all(dir);
    return run;
  }

  static std::string Describe(const Tour &tour, size_t k) {
    std::ostringstream s;
    for (const std::string &a : tour.args)
      s << a << " ";
    s << "after " << k << " of its answers";
    if (k > 0)
      s << " (the last \"" << tour.answers[k - 1] << "\")";
    return s.str();
  }

  static std::string Tail(const std::string &text) {
    return text.size() > 2000 ? "..." + text.substr(text.size() - 2000) : text;
  }

  std::vector<std::span<const Question>> walked_, also_;
  std::map<std::string, std::string> outOfReach_;
  std::set<std::string> met_;
  int runs_ = 0;
};

const fs::path kRcLowpass = kExamples / "first" / "rc_lowpass.ckt";

// The linear output dialogue, as qjeng tune asks it of the host after each analysis and as linout
// plays it over stored points. Quit ends the tuning with result 10 (exit 0); linout exits 0.
TEST(DialogueEnd, LinearOutput) {
  Walk walk({qjeng::linout::kOutQuestions.rows}, {});
  const fs::path twoCircuits = kTestData / "two_circuits.ckt";
  const fs::path plotRequest = kTestData / "plot_request.ckt";
  const fs::path amp = kExamples / "linout" / "amp.pts";
  const fs::path noisy = kExamples / "linout" / "noisy.pts";
  const Tour tours[] = {
      {{"qjeng", "tune", "two_circuits.ckt"},
       {twoCircuits},
       {"= 3 r 75", "= 3 ana 0", "scr", "lp", "50", "", "s5", "g1 1", "c", "quit", "scr", "", "q", "q"}},
      {{"qjeng", "tune", "plot_request.ckt"}, {plotRequest}, {"= 3 r 75", "= 3 ana 0", ""}},
      {{"linout", "menu", "amp.pts"}, {amp}, {"scr", "", "", "g", "0.5 0 0.5 0", "c", "q"}},
      {{"linout", "menu", "noisy.pts"}, {noisy}, {"scr", "", "", "s6", "2", "c", "q"}},
  };
  for (const Tour &t : tours)
    walk.Take(t);
  walk.ExpectEveryQuestionMet();
}

// The line editor (cktedit, and its tuning mode) and the console tuning tools (ccdump --tune),
// which run the linear output dialogue after an analysis. Exit 0 at quit: the editor ends as
// "end" does, without saving.
TEST(DialogueEnd, EditorAndTuningTools) {
  const Question save[] = {qjeng::kSaveCircuitQuestion};
  Walk walk({qjeng::edit::kEditQuestions.rows, save},
            {{"PAUSE >", "no program starts a sweep that pauses between its steps: the pause is only ever "
                         "switched off"}},
            {qjeng::linout::kOutQuestions.rows});
  const Tour tours[] = {
      {{"cktedit", "rc_lowpass.ckt"},
       {kRcLowpass},
       {"top", "add", "x", "/", "ins", "y", "/", "ret", "z", "pur", "help", "nofile", "end", "y"}},
      {{"cktedit", "--tune", "rc_lowpass.ckt"},
       {kRcLowpass},
       {"sav", "toolongname", "abc", "und", "abc", "end", "n"}},
      {{"ccdump", "--tune", "rc_lowpass.ckt"}, {kRcLowpass}, {"t", "1", "4", "11", "60", "ana"}},
      {{"ccdump", "--tune", "rc_lowpass.ckt"}, {kRcLowpass}, {"m", "n", "res r 60"}},
      {{"ccdump", "--tune", "rc_lowpass.ckt"}, {kRcLowpass}, {"b", "res r 40 60 10", "ana"}},
      {{"ccdump", "--tune", "rc_lowpass.ckt"}, {kRcLowpass}, {"i", "c0 3pf", "end", "n"}},
  };
  for (const Tour &t : tours)
    walk.Take(t);
  walk.ExpectEveryQuestionMet();
}

// The matching-network synthesis (qjsynth), walked along every answer script of examples/synth.
// Each answer goes to one question, so the input is cut before each question not yet met. Quit
// ("cmd") ends it with result 10 (exit 0).
TEST(DialogueEnd, Synthesis) {
  Walk walk({qjeng::kSynQuestions.rows},
            {{"F1(GHz), F2(GHz)? (X,Y/<",
              "asked for an imn or omn request of a circuit, an element the circuit reader "
              "refuses: a real file gets the continue question only"},
             {"RT? (X/<", "asked for an imn or omn request of a circuit, as the band question"}});
  const fs::path run = kExamples / "synth" / "run.ckt";
  for (const auto &entry : fs::directory_iterator(kExamples / "synth")) {
    if (entry.path().extension() != ".in")
      continue;
    const bool circuitMode = entry.path().stem() == "continue";
    Tour tour{{"qjsynth", "run.ckt"}, {run}, ScriptLines(entry.path()), 0, true};
    if (!circuitMode)
      tour.args.push_back("1");
    walk.Take(tour);
  }
  // The questions the scripts do not reach, each on a tour of its own.
  const std::vector<std::vector<std::string>> tours = {
      // a series inductance as the parasitic
      {"", "50 1 2", "ls", "50 1"},
      // distributed lowpass: the line's angle and its counts
      {"n", "50 50", "1 2", "d", "l", "60"},
      // distributed bandpass
      {"n", "50 50", "1 2", "d", "b", "2 2"},
      // a generalised structure whose interpolation is in doubt
      {"n", "50 50", "1 2", "d", "g", "89", "2 2 2", "0.1", "", "y"},
      // unit elements alone: the sign of the reflection is the load's to choose
      {"n", "50 50", "1 2", "d", "g", "60", "2 0 0", "0.1", "", "", ""},
      // lumped highpass, its zeros taken one by one
      {"n", "50 50", "1 2", "l", "h", "4", "0.1", "", "n", "y", "n"},
      // the highpass transformer without the automatic synthesis
      {"n", "50 100", "1 2", "d", "hpt", "n", "", "", "", ""},
      // an open stub as the parasitic, at an angle that gives no passband of minimum elements
      {"", "50 1 2", "os", "50 60 30", "n", "y", "2", "120"},
      // a network saved twice
      {"n", "50 50", "0 1", "l",  "l", "2",  "0.1", "",    "",    "ls",
       "",  "",      "",    "ls", "",  "cp", "pri", "sav", "sav", ""},
      // the parasitic taken back
      {"", "50 1 2", "cp", "50 1", "", "", "rep", "y"},
      // a Norton transformation to a termination next to the network's own
      {"n", "50 100", "1 2", "l",  "b", "2",  "0.1", "",   "",    "",    "ls", "", "",
       "",  "cs",     "",    "ls", "",  "cp", "",    "lp", "sav", "tfm", "68", "y"},
      // the distributed editor: a transformation offered the request's load, one that yields two
      // networks, a split
      {"",   "190 1 2", "os",  "50 60 30", "",    "", "",  "ue",  "",    "sp", "",  "ue",    "",  "ss", "",
       "op", "sav",     "tfm", "t",        "3 4", "", "t", "5 6", "180", "1",  "s", "3 100", "r", "syn"},
  };
  for (const std::vector<std::string> &answers : tours)
    walk.Take({{"qjsynth", "run.ckt", "1"}, {run}, answers, 0, true});
  walk.ExpectEveryQuestionMet();
}

// The line program's console (kezline --console). Quit ends it with exit 0.
TEST(DialogueEnd, LineProgramConsole) {
  Walk walk(
      {kez::kConsoleQuestions.rows},
      {{"Frequency? (x):", "the console's analysis takes a frequency of 0 as the static case and asks for "
                           "none"}});
  const Tour tour{
      {"kezline", "--console"},
      {},
      {"help", "", "", "ms", "c", "ms", "ana", "9.8", "0.6", "0.635", "cpl", "syn", "60 40", "quit"}};
  walk.Take(tour);
  walk.ExpectEveryQuestionMet();
}

// The Lange coupler's dialogue at the console (kezline --coupler --console): an analysis with its
// bond wires, feed lines and sweep, a synthesis, and the analysis of the synthesised coupler.
// Quit ("cmd", "q" at the menu) ends it with exit 0.
TEST(DialogueEnd, CouplerConsole) {
  Walk walk({kez::kLangeQuestions.rows}, {});
  const Tour tour{{"kezline", "--coupler", "--console"},
                  {},
                  {"ana",
                   "e",
                   "25,9.8,0.0001",
                   "4,1.64,2.10,0.3",
                   "10",
                   "4000",
                   "290",
                   "50",
                   "y",
                   "3,1,3",
                   "y",
                   "24",
                   "y",
                   "2000,6000,500",
                   "syn",
                   "e",
                   "3,50",
                   "25,9.8,0.3",
                   "4",
                   "ana",
                   "0.0002",
                   "q"}};
  walk.Take(tour);
  walk.ExpectEveryQuestionMet();
}

} // namespace
