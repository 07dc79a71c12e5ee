// The output commands: the stored output requests of the circuit file, the choice of display,
// port circuit and port terminations, and the command levels that lead to the output menu.
#include <algorithm>
#include <cmath>
#include <string>

#include "common/files/file_block.h"
#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msg/messages.h"
#include "common/msg/text_output.h"
#include "common/msgkeys.h"
#include "common/reader/line_reader.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/services/file_services.h"
#include "engine/report/linear/lin_common.h"

namespace qjeng {

namespace {

using linout::word;

constexpr int32_t kLevelAnalysis = 3;
constexpr int32_t kLevelPlot = 17;
constexpr int32_t kLevelOutCmd = 21;
constexpr int32_t kLevelMenu = 22;
constexpr int32_t kPlotPause = 6;  // second argument of a level that pauses before plotting
constexpr int32_t kMaxListed = 20; // circuit names listed on the help line
constexpr size_t kNameLength = 64;
constexpr int32_t kMaxGdCodes = 16;

// A place outside the compiled circuit reads as 0, which the list walks take as the end of the
// list. The argument is 64 bits wide so that sums such as r + 3 + m cannot overflow before they
// are checked. Where 0 must be told apart from a bad place, callers ask wordOk themselves.
int32_t intWord(int64_t k) {
  return linout::wordOk(k) ? static_cast<int32_t>(word(static_cast<int32_t>(k))) : 0;
}

// Circuit numbers count from 1. The caller keeps i within both the table's count and kMaxCircuits,
// because the index is not checked here.
bool isPortCircuit(int32_t i) {
  const float kind = circuitTable().kinds[static_cast<size_t>(i - 1)];
  return kind >= static_cast<float>(kCktPortsFirst) && kind <= static_cast<float>(kCktPortsLast);
}

// A port triple of a stored record into port p; false with its detail for an unknown kind.
bool readTriple(int64_t at, int32_t p, OutReq &req) {
  // The three words are read before the kind is known, so the caller must first have checked that
  // at + 2 lies inside the compiled circuit.
  const int32_t kind = intWord(at);
  const float a = word(static_cast<int32_t>(at + 1)), b = word(static_cast<int32_t>(at + 2));
  auto &term = req.term[static_cast<size_t>(p)];
  auto &entry = req.portList[static_cast<size_t>(p)];
  switch (kind) {
  // The impedance is in the triple itself, and a list entry of 0 says so.
  case 1:
  case 2:
    term = CplxF(a, b);
    entry = 0;
    return true;
  // Here the first value is a place, not an impedance: kind 12 with 5000 stores 5000, and kind 14
  // stores -5000, so the sign keeps the two kinds apart.
  case 12:
    term = CplxF(0.0f, 0.0f);
    entry = static_cast<int32_t>(a);
    return true;
  case 14:
    term = CplxF(0.0f, 0.0f);
    entry = -static_cast<int32_t>(a);
    return true;
  default:
    return false;
  }
}

// "cmd": the command stack is cleared and the dialogue left.
bool isCmd(int32_t count) {
  if (count > 0 && linout::fieldIs(1, "cmd")) {
    linout::endTable();
    return true;
  }
  return false;
}

// An empty line counts as quitting here, so this suits only questions that have no default answer.
// Shortened forms such as "q" and "qu" are accepted.
bool isQuit(int32_t count) {
  return count == 0 || (!linout::fieldNumber(1) && linout::fieldStarts(1, "quit"));
}

// The display pause before a plot; false when the answer was "cmd".
bool plotPause(linout::OutQ question) { return !isCmd(linout::ask(question)); }

// The output command goes on the stack first, with the menu or plot level on top of it, and each
// carries the other's code as its last argument. Screen and spool lead to the menu, the other
// displays to the plot.
void pushOutput(int32_t display) {
  const bool menu = display == kDispScreen || display == kDispSpool;
  linout::pushLevel(kLevelOutCmd, 0, menu ? kLevelMenu : kLevelPlot);
  linout::pushLevel(menu ? kLevelMenu : kLevelPlot, 1, kLevelOutCmd);
}

// Circuit i becomes the chosen one; false (710/1, reported) for a circuit of more ports than the
// tables hold, nothing written.
bool chooseCircuit(int32_t i) {
  OutReq &req = outReq();
  // The kinds of port circuits run upwards from kCktPortsFirst, which is a one-port, so the number
  // of ports follows from the kind. The range is checked before anything is written to the
  // request.
  const int32_t n =
      static_cast<int32_t>(circuitTable().kinds[static_cast<size_t>(i - 1)]) - (kCktPortsFirst - 1);
  if (n < 1 || n > kMaxOutPorts) {
    linout::setStatus(710, 1);
    linout::reportStatus(common::msgkey::kLinOutPorts);
    return false;
  }
  req.n = n;
  // Places are kept as floats in the circuit table, hence the rounding. The first word found there
  // is the stored form of the results.
  req.resultLoc = static_cast<int32_t>(std::lround(circuitTable().results[static_cast<size_t>(i - 1)]));
  req.form = intWord(req.resultLoc);
  return true;
}

// Terminations of the chosen circuit from the stored requests that name it; false when none
// does, or with status 701 (3 or 4) for a record that cannot be read.
bool termsFromRequests() {
  OutReq &req = outReq();
  // The list runs downwards from its start to a zero word, and each of its words is the place of
  // one record. The first record that names the circuit is used.
  for (int64_t ptr = linCtl().OutListStart; ptr >= 1; --ptr) {
    const int32_t r = intWord(ptr);
    if (r == 0)
      break;
    if (intWord(static_cast<int64_t>(r) + 1) != req.resultLoc)
      continue;
    const int32_t m = intWord(static_cast<int64_t>(r) + 3);
    // A record holds display, location, code, m, the m codes, n and then the triples, so these
    // begin at r + 5 + m: with r = 30000 and m = 1, at 30006. The clamp keeps a damaged m from
    // moving the place far away.
    const int64_t at = static_cast<int64_t>(r) + 5 + std::clamp(m, 0, kMaxGdCodes);
    // Checking the last word of the last triple covers the reads that readTriple makes without a
    // check.
    if (!linout::wordOk(at + 3 * req.n - 1)) {
      linout::setStatus(701, 3);
      return false;
    }
    for (int32_t p = 0; p < req.n; ++p)
      if (!readTriple(at + 3 * p, p, req)) {
        linout::setStatus(701, 4);
        return false;
      }
    return true;
  }
  return false;
}

// Terminations from the sections of a goal block's list (start: its goal start word, sections
// listed downward below it) whose header names the chosen circuit: triples from the header's
// sixth word. False when none does, or with status 701 (3 or 4) for a section that cannot be read.
bool termsFromGoals(int32_t start) {
  OutReq &req = outReq();
  // A start of 0 or 1 leaves no room for a section below it, so it counts as no goal block.
  if (start <= 1)
    return false;
  for (int64_t p = start - 1; p >= 1; --p) {
    const int32_t h = intWord(p);
    if (h == 0)
      break;
    // In a section header the circuit's location is the first word, where a stored request has it
    // second.
    if (intWord(h) != req.resultLoc)
      continue;
    const int64_t at = static_cast<int64_t>(h) + 5;
    if (!linout::wordOk(at + 3 * req.n - 1)) {
      linout::setStatus(701, 3);
      return false;
    }
    for (int32_t i = 0; i < req.n; ++i)
      if (!readTriple(at + 3 * i, i, req)) {
        linout::setStatus(701, 4);
        return false;
      }
    return true;
  }
  return false;
}

// One termination per port from the console; false when the dialogue was left.
bool askTerminations() {
  OutReq &req = outReq();
  // Nothing of the previous circuit may remain, and an entry of 0 marks each port as having its
  // impedance in term.
  req.term.fill(CplxF(0.0f, 0.0f));
  req.portList.fill(0);
  common::WriteMessage(common::kDestScreen, " Port impedances? (x,y/<50.0+j0.0>): ");
  // The port number advances only after a usable answer, so any other answer brings the same
  // question again.
  for (int32_t i = 1; i <= req.n;) {
    const int32_t count = linout::ask(linout::OutQ::kPortTermination, " X" + std::to_string(i) + " = ");
    if (isCmd(count))
      return false;
    // isQuit cannot be used for this test, because an empty line here means the default of 50
    // ohms.
    if (count > 0 && !linout::fieldNumber(1) && linout::fieldStarts(1, "quit"))
      return false;
    if ((count >= 1 && !linout::fieldNumber(1)) || (count >= 2 && !linout::fieldNumber(2)))
      continue;
    auto &t = req.term[static_cast<size_t>(i - 1)];
    // "7" gives 7 + j0, "7 3" gives 7 + j3, and an empty line gives 50 + j0.
    t = count == 0 ? CplxF(50.0f, 0.0f)
                   : CplxF(linout::fieldValue(1), count >= 2 ? linout::fieldValue(2) : 0.0f);
    ++i;
  }
  return true;
}

// The circuit prompt when several port circuits exist; 0 when the dialogue was left.
int32_t askCircuit() {
  const CircuitTable &table = circuitTable();
  OutReq &req = outReq();
  for (;;) {
    // The stored question text stops at an open "<", so the current name and ">): " are added to
    // finish it.
    const int32_t count =
        req.circuit != 0
            ? linout::ask(linout::OutQ::kCircuitCurrent,
                          std::string(linout::kOutQuestions[linout::OutQ::kCircuitCurrent].text) +
                              linout::circuitName(req.circuit) + ">): ")
            : linout::ask(linout::OutQ::kCircuitNone);
    if (isCmd(count))
      return 0;
    // An empty line takes the current circuit if there is one; otherwise a warning is given and
    // the question returns.
    if (count == 0) {
      if (req.circuit != 0)
        return req.circuit;
      common::msg_report_key_args(common::kSevWarning, common::msgkey::kNoCircuitNamed, common::MsgArgs());
      continue;
    }
    if (!linout::fieldNumber(1) && linout::fieldStarts(1, "quit") && !linout::fieldIs(1, "h"))
      return 0;
    // The whole input line is compared, cut to the length of a name in the table.
    std::string typed(common::inputLine().text().substr(0, kNameLength));
    for (int32_t i = 1; i <= table.count && i <= kMaxCircuits; ++i)
      if (isPortCircuit(i) && common::KeyEq(typed, linout::circuitName(i)) != 0)
        return i;
    // The "h" answer has no branch of its own: whatever matches no circuit, "h" or a mistyped
    // name, arrives here, and the list is shown before the question is asked again.
    std::string list = "NAMES OF AVAILABLE CIRCUITS FOR DISPLAY:" + std::string(1, common::LineFeedChar);
    int32_t listed = 0;
    for (int32_t i = 1; i <= table.count && i <= kMaxCircuits && listed < kMaxListed; ++i)
      if (isPortCircuit(i)) {
        const auto &raw = table.names[static_cast<size_t>(i - 1)];
        list += " " + std::string(raw.data(), raw.size()) + " ";
        ++listed;
      }
    common::WriteMessage(common::kDestBoth, list);
  }
}

} // namespace

// Copies the stored request that listPtr stands on into the output request. Having no request left
// is not an error: it returns with status 0. A fault sets 704 with its detail and reports it, and
// by then display, code or some terminations may already have been replaced. The circuit, its port
// count and its location are written only when everything has been accepted.
void CopyOutReq() {
  linout::setStatus(0, 0);
  OutReq &req = outReq();
  if (req.listPtr == 0)
    return;
  auto fail = [](int32_t detail) {
    linout::setStatus(704, detail);
    linout::reportStatus(common::msgkey::kLinOutRequest);
  };
  const int64_t r = intWord(req.listPtr);
  if (r == 0)
    return;
  if (!linout::wordOk(r) || !linout::wordOk(r + 3))
    return fail(1);
  req.display = intWord(r);
  const int32_t location = intWord(r + 1);
  req.code = intWord(r + 2);
  if (req.code < 1 || req.code > kOutSdB)
    return fail(2);
  const int32_t m = intWord(r + 3);
  CompiledCircuit &cc = circuit();
  const int32_t p = cc.upFill;
  // The codes go to the free space between upFill and downFill: one word for the count and two per
  // code, so p + 2m is the last word written and must stay below downFill.
  if (m < 0 || m > kMaxGdCodes || !linout::wordOk(r + 3 + m) || p + 2 * m >= cc.downFill ||
      !linout::wordOk(p))
    return fail(1);
  linout::setWord(p, static_cast<float>(m));
  // Each code gets a second word, set to zero, to hold its delay. For the single code 5 the words
  // are 1, 5, 0.
  for (int32_t i = 1; i <= m; ++i) {
    linout::setWord(p + 2 * i - 1, word(static_cast<int32_t>(r + 3 + i)));
    linout::setWord(p + 2 * i, 0.0f);
  }
  const int64_t nAt = r + 4 + m;
  const int32_t n = intWord(nAt);
  // The count stands at nAt and n triples follow it, so the last word needed is nAt + 3n.
  if (!linout::wordOk(nAt) || n < 1 || n > kMaxOutPorts || !linout::wordOk(nAt + 3 * n))
    return fail(3);
  for (int32_t i = 0; i < n; ++i)
    if (!readTriple(nAt + 1 + 3 * i, i, req))
      return fail(4);
  for (int32_t i = 1; i <= circuitTable().count && i <= kMaxCircuits; ++i) {
    // A request names its circuit by the place of its results, not by number. If no port circuit
    // has results there, the request fails with detail 5.
    if (isPortCircuit(i) && std::lround(circuitTable().results[static_cast<size_t>(i - 1)]) == location) {
      req.circuit = i;
      req.n = n;
      req.resultLoc = location;
      // The list runs downwards, so this makes the next call read the next request. It is done
      // only on success.
      --req.listPtr;
      return;
    }
  }
  fail(5);
}

// Mode 0 comes before the analysis: it starts the list of stored requests again and pushes the
// levels to run. Any other mode takes the next stored request or, when none is left, asks for the
// display, the circuit and its terminations. Leaving a question returns without pushing a level.
void OutCmd(int32_t mode) {
  OutReq &req = outReq();
  common::CommandStack &stack = common::commandStack();
  linout::setStatus(0, 0);
  if (mode == 0) {
    if (common::fieldTable().count > 0 && linout::fieldIs(1, "cmd")) {
      linout::endTable();
      common::inputLine().setText("");
      return;
    }
    req.listPtr = linCtl().OutListStart;
    req.circuit = 0;
    // With no stored request the analysis goes on top of the output command, so it runs first and
    // the dialogue follows it.
    if (req.listPtr == 0 || intWord(req.listPtr) == 0) {
      req.display = 0;
      linout::pushLevel(kLevelOutCmd);
      linout::pushLevel(kLevelAnalysis);
      return;
    }
    CopyOutReq();
    if (linout::status() != 0)
      return;
    if (req.display < kDispScreen || req.display > kDispGraph) {
      linout::setStatus(701, 1);
      return;
    }
    linout::pushLevel(kLevelOutCmd);
    // The plot level lies between the other two, to be reached after the analysis and before the
    // output command.
    if (req.display != kDispScreen)
      linout::pushLevel(kLevelPlot);
    linout::pushLevel(kLevelAnalysis);
    if (req.display != kDispScreen && stack.current.arg2 == kPlotPause)
      plotPause(linout::OutQ::kPlotPauseStored);
    return;
  }

  if (stack.current.arg2 == kPlotPause && (stack.current.arg1 == 11 || stack.current.arg1 == 131))
    return;
  if (req.listPtr != 0 && intWord(req.listPtr) != 0) {
    CopyOutReq();
    if (linout::status() != 0)
      return;
    // CopyOutReq does not set the form, so it is read from the results here.
    req.form = intWord(req.resultLoc);
    if (req.display < kDispScreen || req.display > kDispGraph) {
      linout::setStatus(701, 1);
      return;
    }
    // After "cmd" the stack is already cleared, and pushing the output levels would start the
    // dialogue again.
    if (req.display != kDispScreen && !plotPause(linout::OutQ::kPlotPauseNext))
      return;
    pushOutput(req.display);
    return;
  }

  for (;;) {
    if (common::cnstblk().printFlag != 0)
      ClsPrtUnit();
    const int32_t count = linout::ask(linout::OutQ::kDisplay);
    if (isCmd(count) || isQuit(count))
      return;
    if (linout::fieldIs(1, "pr")) {
      bool ok = false;
      ReopenUnit(ok);
      // If the spool cannot be opened, the display is cleared and the question repeated.
      if (!ok) {
        common::msg_report_key_args(common::kSevWarning, common::msgkey::kSpoolNotOpened, common::MsgArgs());
        req.display = 0;
        continue;
      }
      req.display = kDispSpool;
    } else if (linout::fieldIs(1, "scr")) {
      req.display = kDispScreen;
    } else if (!linout::fieldNumber(1) && linout::fieldStarts(1, "plot")) {
      // A plot needs neither circuit nor terminations from this dialogue, so it skips the rest.
      req.display = kDispPlot;
      pushOutput(req.display);
      return;
    } else if (linout::fieldIs(1, "g")) {
      req.display = kDispGraph;
    } else {
      // Said, not passed over: a script line meant for something else would otherwise vanish.
      common::msg_report_key_plain(common::kSevWarning, common::msgkey::kLinOutNoAnswer,
                                   std::string(common::inputLine().text()));
      common::msg_flush();
      continue;
    }
    break;
  }

  const CircuitTable &table = circuitTable();
  int32_t ports = 0, only = 0;
  for (int32_t i = 1; i <= table.count && i <= kMaxCircuits; ++i)
    if (isPortCircuit(i)) {
      ++ports;
      only = i;
    }
  if (ports == 0) {
    linout::setStatus(701, 2);
    return;
  }
  // With one port circuit there is nothing to choose, and the name is not asked.
  const int32_t chosen = ports == 1 ? only : askCircuit();
  if (chosen == 0)
    return;
  if (!chooseCircuit(chosen))
    return;
  // Choosing the current circuit again keeps the terminations it already has.
  if (chosen != req.circuit) {
    req.circuit = chosen;
    // The stored requests are tried first, then the two goal blocks, and the console is asked
    // last. A search that finds nothing leaves the status at 0, while an unreadable record sets
    // it, which stops the later searches and the questions.
    const bool found = termsFromRequests() ||
                       (linout::status() == 0 && termsFromGoals(linCtl().OptGoalStart)) ||
                       (linout::status() == 0 && termsFromGoals(linCtl().StatGoalStart));
    if (!found) {
      if (linout::status() != 0)
        return;
      if (!askTerminations())
        return;
    }
  }
  pushOutput(req.display);
}

} // namespace qjeng
