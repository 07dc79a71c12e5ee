// The phase-shifter set-up: finds the phase-shifter goal, takes its settings from the host's
// request or the dialogue, and loads the goal circuit's port list.
#include "engine/optim/phase_shifter.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "common/fmt/edit_format.h"
#include "common/msg/error_report.h"
#include "common/msg/text_output.h"
#include "common/msgkeys.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/linear/goals/goal_records.h"
#include "engine/optim/opt_text.h"

namespace qjeng {

namespace {

constexpr int32_t kSetupFailed = 505;
constexpr int32_t kBadPortSub = 1;
constexpr int32_t kHostDriven = 1;
// A dialogue answer that fits nothing asks again; an input that keeps giving such answers ends the
// question after this many.
constexpr int32_t kMaxAsks = 100;

constexpr std::string_view kHelpTwoPorts = " Help message:\n"
                                           "  w1 = weight for phase error\n"
                                           "  w2 = weight for differential insertion loss\n"
                                           "  w3 = weight for differential input refl. coeff.\n"
                                           "  w4 = weight for maximum input refl. coeff.\n"
                                           "  w5 = weight for differential output refl. coeff.\n"
                                           "  w6 = weight for maximum output refl. coeff.";
constexpr std::string_view kHelpOnePort = " Help message:\n"
                                          "  w1 = weight for phase error\n"
                                          "  w2 = weight for maximum return loss\n"
                                          "  w3 = weight for differential return loss";

// Reads one word of the compiled circuit. The position is narrowed without a check, so callers
// test it with GoalWordsHeld first.
float Word(int64_t pos) { return circuit().at(static_cast<int32_t>(pos)); }

// Sets the status pair and names the routine before the message is issued, so that the report
// carries "PShftr".
void Refuse() {
  common::ErrorWords &ew = common::errorWords();
  ew.status = kSetupFailed;
  ew.detail = kBadPortSub;
  common::SetRtn("PShftr");
  common::MsgRptI(common::msgkey::kPortListKind, common::kSevError, common::kModeDeliver);
}

// A number never matches, and neither does an answer without fields. The beginning of the word is
// enough: "y" fits "yes" and "h" fits "help".
bool IsText(const OptAnswer &a, std::string_view word) {
  return !a.fields.empty() && !a.fields.front().number &&
         common::MatchNC(a.fields.front().text, word) == common::kTrue;
}

// Builds the whole prompt, since the question table's text breaks off at "<" where the current
// weights belong. Three weights of 1 give "/H/< 1. 1. 1.>): ".
std::string WeightPrompt(int32_t ports) {
  const OptSpec &o = optSpec();
  const int32_t shown = ports == 2 ? 6 : 3;
  std::string prompt = ports == 2 ? " Weights? (w1,w2,w3,w4,w5,w6/H/<" : " Weights? (w1,w2,w3/H/<";
  for (int32_t k = 0; k < shown; ++k)
    prompt += " " + common::fmtF(o.phaseWeights[static_cast<size_t>(k)], 2, 0);
  return prompt + ">): ";
}

// The dialogue of the set-up; false when it was abandoned ("cmd ") or declined.
bool Dialogue(int32_t ports) {
  OptSpec &o = optSpec();
  const OptAnswer yes = AskOpt(OptQ::kPhaseShifter);
  // An empty answer counts as no, because IsText needs a field to match.
  if (yes.leave || !IsText(yes, "yes"))
    return false;
  // The request is set before the remaining questions. Leaving at one of them returns false with
  // phaseMode still set, and PShftr then loads no port list.
  o.phaseMode = ports;
  for (int32_t ask = 0; ask < kMaxAsks; ++ask) {
    const OptAnswer a = AskOpt(OptQ::kPhaseDifference);
    if (a.leave)
      return false;
    // An empty answer keeps the difference of 0 that PShftr put there; a text that is not "cmd"
    // asks again.
    if (a.fields.empty())
      break;
    if (a.fields.front().number) {
      o.phaseDifference = a.fields.front().value;
      break;
    }
  }
  const int32_t shown = ports == 2 ? 6 : 3;
  for (int32_t ask = 0; ask < kMaxAsks; ++ask) {
    const OptAnswer a =
        AskOpt(ports == 2 ? OptQ::kWeightsTwoPorts : OptQ::kWeightsOnePort, WeightPrompt(ports));
    if (a.leave)
      return false;
    if (a.fields.empty())
      break;
    // Asking for help changes no weight and brings the same prompt back, but it counts towards
    // kMaxAsks.
    if (IsText(a, "help")) {
      common::WriteMessage(common::kDestBoth, ports == 2 ? kHelpTwoPorts : kHelpOnePort);
      continue;
    }
    // Fields beyond the weights asked for are ignored, missing ones keep their weight, and so does
    // a text in the middle: for one port "5 x 7" gives 5, 1 and 7.
    const int32_t given = std::min(static_cast<int32_t>(a.fields.size()), shown);
    for (int32_t k = 0; k < given; ++k)
      if (a.fields[static_cast<size_t>(k)].number)
        o.phaseWeights[static_cast<size_t>(k)] = a.fields[static_cast<size_t>(k)].value;
    break;
  }
  return true;
}

} // namespace

PortListFault LoadPortList(int32_t section) {
  LinCtl &l = linCtl();
  // Emptied first, so that a section refused by the position checks leaves no ports of an earlier
  // goal behind.
  l.portCount = 0;
  // The section's head has to lie inside the circuit before the view may read the port count from
  // it.
  if (!GoalWordsHeld(section, static_cast<int64_t>(section) + kGoalBlockHead - 1))
    return PortListFault::kOutside;
  const GoalBlockView b{section};
  const int32_t ports = b.ports();
  // One test covers the span from the first port's first word to the last port's third, the
  // furthest word the loop reads. The sums are 64-bit so that a large position can't overflow. A
  // section with no ports passes with an empty list.
  if (ports < 0 || ports > LinCtl::kMaxListedPorts ||
      (ports > 0 && !GoalWordsHeld(b.termWord(1), static_cast<int64_t>(b.termWord(ports)) + 2)))
    return PortListFault::kOutside;
  for (int32_t p = 1; p <= ports; ++p) {
    const int32_t w = b.termWord(p);
    LinCtl::PortEntry &e = l.ports[static_cast<size_t>(p - 1)];
    // The entry is reset because each kind fills only some of its members; the others would keep
    // values of an earlier load.
    e = LinCtl::PortEntry{};
    switch (truncWord(Word(w))) {
    case 1:
    case 2:
      e.value = {Word(w + 1), Word(w + 2)};
      break;
    case 12:
      // The sign keeps the two numbered kinds apart: kind 12 with number 3 is stored as 3, kind 14
      // with number 2 as -2.
      e.port = std::abs(truncWord(Word(w + 1)));
      break;
    case 14:
      e.port = -std::abs(truncWord(Word(w + 1)));
      break;
    default:
      return PortListFault::kKind;
    }
    // Raised port by port, so after an unknown kind the count covers just the entries already
    // loaded.
    l.portCount = p;
  }
  return PortListFault::kNone;
}

void PShftr() {
  common::ErrorWords &ew = common::errorWords();
  ew.status = 0;
  ew.detail = 0;
  OptSpec &o = optSpec();
  o.phaseMode = 0;
  o.phaseCircuit = 0;
  o.phaseGoal = 0.0f;
  o.phaseDifference = 0.0f;
  // These defaults must be in place before the dialogue, which shows the weights in its prompt and
  // keeps those the user doesn't replace.
  o.phaseWeights.fill(1.0f);

  const PhaseShifterGoal goal = FindPhaseShifterGoal();
  if (goal.outside) {
    Refuse();
    return;
  }
  // Having no phase-shifter goal is no error: the status stays 0 and there is no analysis request.
  if (goal.section == 0)
    return;
  const GoalBlockView b{goal.section};
  o.phaseCircuit = b.result();
  o.phaseGoal = GoalEntryView{goal.entry}.target();
  const int32_t ports = b.ports();
  if (ports != 1 && ports != 2)
    return;

  const OptCtl &oc = optCtl();
  if (oc.libMarker == kHostDriven) {
    if (oc.phaseShifter == 0)
      return;
    // The host's array holds the difference first and then the six weights, hence the shift by
    // one: {90, 1, 2, 3, 4, 5, 6} gives a difference of 90 and weights 1 to 6.
    o.phaseDifference = static_cast<float>(oc.phase[0]);
    for (size_t k = 0; k < o.phaseWeights.size(); ++k)
      o.phaseWeights[k] = static_cast<float>(oc.phase[k + 1]);
    o.phaseMode = ports;
  } else if (!Dialogue(ports)) {
    return;
  }
  if (LoadPortList(goal.section) != PortListFault::kNone)
    Refuse();
}

} // namespace qjeng
