// The coupler program's session: its command entry with the private answer store that "END"
// replays, the command files of "BATCH", the console menu, the coupler log and the module's
// small entry points.
#include <sys/stat.h>

#include <cmath>
#include <string>

#include "common/files/units.h"
#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msg/text_output.h"
#include "common/msgkeys.h"
#include "kez/lineprog/lange/lange_internal.h"

namespace kez {

namespace {

using namespace detail;
using lange::kAnswerUnit;

// LngBatch cuts a longer command file name to this length before it looks the file up.
constexpr std::size_t kFileNameLimit = 260;
constexpr std::size_t kLogNameLimit = 80;
constexpr int32_t kMenuCode = 11;
constexpr int32_t kAnaCode = 19;
constexpr int32_t kSynCode = 20;
constexpr double kLight = 299792512.0;

// The one state shared by the entry points below. The design outlives the run that made it, so
// that an analysis can take over the synthesis that went before.
struct LangeState {
  LngDesign design;
  // Cleared when "END", "BATCH" or the console starts. Within one command file or console session
  // the runs only add to it, so one failed run marks the whole session.
  bool lastFailed = false;
  int32_t storedAnswers = 0; // answer lines in the store that no "END" has run yet
};

LangeState &state() {
  static LangeState s;
  return s;
}

// Tells the next run what went before: 1 after a synthesis, 0 after an analysis. It lives in the
// command stack, which LngReset replaces, so it does not outlast a "RES".
int32_t &lastRunFlag() { return common::commandStack().current.arg1; }

// A prefix test, so longer words match too: "ENDX" counts as "END".
bool startsWith(std::string_view line, std::string_view word) {
  return line.size() >= word.size() && KeyEq(line.substr(0, word.size()), word);
}

// Deletes the file on the unit, so it is meant for the private store; a user's command file on the
// same unit must be closed without the Delete disposition, as LngBatch does.
void closeStore() {
  common::UnitClose(kAnswerUnit, common::UnitDisposition::Delete);
  state().storedAnswers = 0;
}

// Answer lines that the input ended on without an "END" to run them are a dialogue cut short:
// said, and the run counts as failed.
void closeStoreAtEnd() {
  if (state().storedAnswers > 0) {
    Report(common::msgkey::kLngDeckEndsInDialogue, common::kSevError, common::kModeDeliver, {},
           state().storedAnswers);
    state().lastFailed = true;
  }
  closeStore();
}

// A new, empty answer store; false (reported) when none can be made.
bool openStore() {
  // Answers collected so far are dropped here, so "NOBATCH" in the middle of a dialogue starts
  // over with an empty store.
  closeStore();
  if (common::UnitOpen(kAnswerUnit, "", common::UnitOpenSpec{common::UnitStatus::Scratch}) ==
      common::kIoStatOk)
    return true;
  Report(common::msgkey::kLngAnswerStore, common::kSevError, common::kModeDeliver);
  return false;
}

// One run whose answers follow on the console input; selector "SYN" makes it a synthesis.
void runOne(std::string_view selector) {
  SessionCommon &ses = sessionCommon();
  // For the length of the run the questions read from the answer unit, which holds either the
  // private store or a command file. The old input has to come back afterwards, or later questions
  // would read from a closed unit.
  const int32_t savedIn = ses.conIn;
  ses.conIn = kAnswerUnit;
  // Set beforehand so that a run which returns without setting an outcome counts as ended by the
  // user, not as failed.
  lange::SetOutcome(lange::Outcome::kEnded);
  const bool syn = selector.size() >= 3 && KeyEq(selector.substr(0, 3), "SYN");
  if (syn) {
    LngSyn();
    // Written after the run in both branches, so that while LngAna is at work runOne has not yet
    // overwritten what the flag says about the run before it.
    lastRunFlag() = 1;
  } else {
    LngAna();
    lastRunFlag() = 0;
  }
  ses.conIn = savedIn;
  state().lastFailed = state().lastFailed || lange::RunOutcome() == lange::Outcome::kFailed;
}

// An infinite or undefined value is reported under its key and not sent.
void send(std::string_view key, float value, int32_t flag) {
  if (!std::isfinite(value)) {
    Report(common::msgkey::kLineNonFinite, common::kSevError, common::kModeDeliver, key);
    return;
  }
  SendResult(key, value, "    ", flag);
}

// The results of a completed run. W and S are the synthesis' own: the design keeps them for an
// analysis that takes it over, so they are not cleared before a run but sent after a synthesis only.
void sendResults(bool synthesis) {
  const LngDesign &d = state().design;
  if (synthesis && d.W >= 0)
    send("W  ", d.W, 0);
  if (synthesis && d.S >= 0)
    send("S  ", d.S, 0);
  // Slot 1 decides for all four: runStore presets the slots to -1, so a negative value means the
  // run produced no impedances.
  if (lngResult(1) >= 0) {
    send("Z0 ", lngResult(1), 0);
    send("K  ", lngResult(2), 0);
    send("ZE ", lngResult(3), 0);
    send("ZO ", lngResult(4), 0);
  }
  // The electrical length belongs to the analysis; a negative slot 7 means that no physical length
  // was stored.
  if (synthesis || lngResult(7) < 0)
    return;
  // Slot 8 is the frequency in hertz, slots 5 and 6 the permittivities of the two modes, slot 7
  // the length in metres.
  const double f = lngResult(8), e1 = lngResult(5), e2 = lngResult(6), p = lngResult(7);
  if (f > 0 && e1 > 0 && e2 > 0) {
    const float e = lange::ElectricalLength(p, f, e1, e2);
    send("E  ", e, 0);
    const char lf = sessionCommon().lineFeed;
    WriteMessage(3, std::string(1, lf) + " Electrical Length [Eeff=(Effo+Effe)/2] = " + Fmt(e, 9, 2) +
                        " deg" + lf);
  } else {
    // Without a frequency the key is still sent, as 0 with flag 1, so that the receiver can tell
    // it from a computed length.
    send("E  ", 0.0f, 1);
  }
}

// "END": replays the store as one run and reports its results.
void runStore() {
  // Cleared before the store is looked at, so "END" without answers leaves no failure standing.
  state().lastFailed = false;
  std::string selector;
  // The order matters: rewinding needs an open unit, and reading the selector leaves the unit at
  // the first answer, where the run's questions go on reading.
  const bool haveRun = common::UnitIsOpen(kAnswerUnit) &&
                       common::UnitRewind(kAnswerUnit) == common::kIoStatOk &&
                       common::UnitReadLine(kAnswerUnit, selector) == common::kIoStatOk;
  if (!haveRun) {
    closeStore();
    return;
  }
  // -1 marks a slot that this run has not filled; sendResults relies on it.
  for (int i = 1; i <= kLngResultSlots; ++i)
    lngResult(i) = -1.0f;
  runOne(selector);
  closeStore();
  if (sessionCommon().batch || lange::RunOutcome() != lange::Outcome::kCompleted)
    return;
  sendResults(selector.size() >= 3 && KeyEq(std::string_view(selector).substr(0, 3), "SYN"));
}

// Reports existence separately, so that a directory gives "Cannot open file" and not "File not
// found".
bool regularFile(const std::string &name, bool &exists) {
  struct stat st {};
  exists = ::stat(name.c_str(), &st) == 0;
  return exists && S_ISREG(st.st_mode);
}

void batchError(std::string_view what, std::string_view name) {
  const char lf = sessionCommon().lineFeed;
  WriteMessage(2, std::string(1, lf) + " *** ERROR: " + std::string(what) + std::string(name) + lf);
}

} // namespace

float lange::ElectricalLength(double p, double f, double e1, double e2) {
  // Length over wavelength, times 360. For 0.03 m at 1 GHz with permittivities 6 and 7 the mean is
  // 6.5, its root 2.55, the wavelength 0.1176 m and the result 91.85 degrees.
  return static_cast<float>(p * 360 / (kLight / (f * std::sqrt((e1 + e2) * 0.5))));
}

LngDesign &lngDesign() { return state().design; }

// Slots count from 1 to kLngResultSlots. The reference leads into the shared result block, so
// callers both read and write through it.
float &lngResult(int slot) { return resultBlock().values[static_cast<std::size_t>(slot - 1)]; }

bool LngLastRunFailed() { return state().lastFailed; }

void LngInit() {
  SessionCommon &ses = sessionCommon();
  ses.couplerMode = 1;
  ses.lineFeed = 10;
  ses.promptMarker = 10;
  ses.sweep = false;
  ses.batchLogName.clear();
  common::MsgInit();
  InstallScreenSink();
  ses.title.clear();
  common::commandStack() = common::CommandStack{};
  ses.caseFlag = 0;
}

// Forgets which run went before but leaves the answer store and the design alone, so "RES" may
// stand between "NOBATCH" and the first answer.
void LngReset() {
  SessionCommon &ses = sessionCommon();
  common::commandStack() = common::CommandStack{};
  common::commandStack().current.code = 0;
  ses.sweep = false;
  ses.caseFlag = 0;
}

// Sorts one line into a command or an answer. Commands are tested first, so an answer that begins
// with "RES" or "END" is taken as the command. In batch mode any other line is dropped.
void LngCmd(std::string_view line) {
  if (LineTooLong(line))
    return;
  ReopenLogIfClosed();
  SessionCommon &ses = sessionCommon();
  if (startsWith(line, "BATCH")) {
    ses.batch = true;
    common::SetScreenBatchMode(true);
    LngBatch(line.substr(5));
  } else if (StartsWithWord(line, "NOBATCH")) {
    ses.batch = false;
    common::SetScreenBatchMode(false);
    openStore();
  } else if (startsWith(line, "RES")) {
    LngReset();
  } else if (startsWith(line, "QUIT")) {
    // Before AudClose, so that the complaint about answers never run comes ahead of the closing of
    // the log.
    closeStoreAtEnd();
    AudClose();
  } else if (startsWith(line, "END")) {
    runStore();
  } else if (!ses.batch) {
    // runStore closes the store after each run, so the first answer of the next dialogue opens a
    // new one even without "NOBATCH".
    if (!common::UnitIsOpen(kAnswerUnit) && !openStore())
      return;
    if (common::UnitWriteText(kAnswerUnit, line) != common::kIoStatOk) {
      Report(common::msgkey::kLngAnswerStore, common::kSevError, common::kModeDeliver);
      // The whole store goes, so that a dialogue with a line missing is not replayed.
      closeStore();
      return;
    }
    // The selector counts as well: "SYN" followed by "QUIT" is already a dialogue cut short.
    ++state().storedAnswers;
  }
}

void LngCmd(std::span<const int32_t> chars, int32_t count) {
  std::string line;
  // A negative count gives an empty line, and a count beyond the array is cut to its size.
  const std::size_t n = count < 0 ? 0 : std::min(static_cast<std::size_t>(count), chars.size());
  for (std::size_t i = 0; i < n; ++i)
    line += static_cast<char>(chars[i] & 0xff);
  LngCmd(std::string_view(line));
}

void LngBatch(std::string_view args) {
  LngReset();
  state().lastFailed = false;
  const std::size_t first = args.find_first_not_of(' ');
  args = first == std::string_view::npos ? std::string_view() : args.substr(first);
  // The first blank ends the file name and the rest names the log: "BATCH runs.txt my.log" gives
  // runs.txt and my.log.
  const std::size_t blank = args.find(' ');
  const std::string name(args.substr(0, std::min(blank, kFileNameLimit)));
  if (blank != std::string_view::npos)
    sessionCommon().batchLogName = std::string(args.substr(blank + 1, kLogNameLimit));
  // The command file is opened on the unit of the answer store, so the store must be gone first.
  closeStore();
  bool exists = false;
  const bool regular = !name.empty() && regularFile(name, exists);
  // An empty name ends here too, since it is not looked up and exists stays false.
  if (!exists) {
    batchError("File not found: ", name);
  } else if (!regular || common::UnitOpen(kAnswerUnit, name, "OLD") != common::kIoStatOk) {
    batchError("Cannot open file: ", name);
  } else {
    while (true) {
      std::string line;
      // Reads a selector. The run takes its answers from the same unit, so the next pass continues
      // behind the last answer it read.
      const int32_t st = common::UnitReadLine(kAnswerUnit, line);
      if (st == common::kIoStatEnd)
        break;
      if (st != common::kIoStatOk) {
        batchError("Cannot read file: ", name);
        break;
      }
      if (line.size() >= 4 && KeyEq(std::string_view(line).substr(0, 4), "QUIT"))
        break;
      runOne(line);
    }
    // Closed without the Delete disposition: this is the user's file.
    common::UnitClose(kAnswerUnit);
  }
  AudClose();
  MarkLogClosedByBatch();
}

void LngMenu() {
  common::CommandLevel &cur = common::commandStack().current;
  std::string answer(cur.text1.data(), cur.text1.size());
  // Text left in the command level is used as the answer in place of a question, and only once: if
  // it is no valid choice the menu returns below and does not test the same text again.
  const bool pending = answer.find_first_not_of(' ') != std::string::npos;
  while (true) {
    int n = 0;
    if (pending) {
      n = RdLine(answer);
    } else {
      n = lange::Ask(LangeQ::kMenu);
    }
    if (n <= 0)
      return;
    const std::string word = splitLine().at(1).kind > 0 ? splitLine().at(1).text : std::string();
    if (KeyEq(word, "cmd") || (!word.empty() && MatchNC(word, "quit")))
      return;
    const bool ana = !word.empty() && MatchNC(word, "ana");
    const bool syn = !word.empty() && MatchNC(word, "syn");
    if (ana || syn) {
      // Has to be read before cur is overwritten; arg2 holds the choice made the last time the
      // menu ran.
      const bool fromSyn = cur.arg2 == kSynCode;
      const int32_t code = ana ? kAnaCode : kSynCode;
      cur = common::CommandLevel{};
      cur.code = kMenuCode;
      cur.arg2 = code;
      // The menu level is put down first and the chosen routine after it, so LngConsole takes up
      // the routine next and then returns to the menu.
      common::PutNxt();
      cur.code = code;
      cur.arg1 = ana && fromSyn ? 1 : 0;
      common::PutNxt();
      return;
    }
    if (pending)
      return;
  }
}

void LngConsole() {
  common::CommandLevel &cur = common::commandStack().current;
  cur = common::CommandLevel{};
  cur.code = kMenuCode;
  cur.arg1 = 1;
  common::PutNxt();
  state().lastFailed = false;
  while (true) {
    common::PopNxt();
    const int32_t code = cur.code;
    if (code == common::kCommandEnd)
      return;
    lange::SetOutcome(lange::Outcome::kEnded);
    if (code == kAnaCode) {
      LngAna();
    } else if (code == kSynCode) {
      LngSyn();
    } else {
      LngMenu();
      // The menu is not a run, so the failure check at the end of the loop is skipped.
      continue;
    }
    state().lastFailed = state().lastFailed || lange::RunOutcome() == lange::Outcome::kFailed;
  }
}

void LngLogName() {
  SessionCommon &ses = sessionCommon();
  const std::string dir = LogDirectory();
  auto tryOpen = [](const std::string &path) {
    struct stat st {};
    // lstat does not follow links, so even a link that points nowhere counts as a taken name.
    return !path.empty() && ::lstat(path.c_str(), &st) != 0 && OpenLogFile(path, false);
  };
  std::string path = ses.logName;
  if (!path.empty() && path.find('/') == std::string::npos && !dir.empty())
    path = dir + "/" + path;
  // The condition tries the path picked in the round before: first the session's own name, then
  // lange01.log and so on. The try comes before the test of k, so lange99.log gets its turn as
  // well.
  for (int k = 1; !tryOpen(path) && k <= 99; ++k) {
    char name[24];
    std::snprintf(name, sizeof name, "lange%02d.log", k);
    // Without a log directory the path is empty, which tryOpen refuses, so no numbered log lands
    // in the current directory.
    path = dir.empty() ? std::string() : dir + "/" + name;
  }
  ses.logName = path;
}

void LngCmdHook() {}

// The ratio a/b sets the impedance, lowered by the root of er: a = 2, er = 4, b = 1 gives 376.73 *
// 2 / (2 * 1) = 376.73.
float ParPlateZ(float &a, float &er, float &b) { return 376.73f * a / (std::sqrt(er) * b); }

void LngTextErr(std::string_view text) {
  // The text error shares its key with the elliptic-modulus message of the numerical library.
  const int32_t key = common::msgkey::kEllipModulusRange;
  designCommon().keyWord() = key;
  common::errorWords().ErrFlag = 1;
  common::MsgRptI(key, common::kSevError, common::kModeDeliver, text.substr(0, 80));
}

void LngZero3(int32_t &a, std::array<std::byte, 16> &block, int32_t &b) {
  a = 0;
  block.fill(std::byte{0});
  b = 0;
}

} // namespace kez
