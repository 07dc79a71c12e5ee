// The variable transforms and placement of the linear optimisers. Limits are read from the circuit
// at every call, beside the variable's stored position, so a limit the tuning or the host changed
// takes effect at once.
#include "engine/optim/var_transform.h"

#include <algorithm>
#include <cmath>

#include "common/files/file_block.h"
#include "common/fmt/edit_format.h"
#include "common/reader/unit_suffixes.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/circuit_layout.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/optim/var_place.h"

namespace qjeng {

namespace {

constexpr double kLogGap = 1e-36;        // value - lower limit at or below this: the floor
constexpr double kLowerBand = 1.00001;   // relative band of VarAtLimit at the lower limit
constexpr double kUpperBand = 0.99999;   // and at the upper limit
constexpr double kSmallShown = 0.001;    // shown values at or below this magnitude take the E form
constexpr double kLargeShown = 1e5;      // and those at or above this one
constexpr float kMarkedAtLimit = 1.0f;   // the at-limit mark of PutOptVars
constexpr int32_t kGoalGroupError = 3;   // words of a goal group: error accumulator
constexpr int32_t kGoalGroupPoints = 4;  // and point counter
constexpr int32_t kSectionGroupList = 3; // word of a goal section: its group list

bool InTable(int32_t i) { return i >= 1 && i <= std::min(varTab().count, kMaxVariables); }
size_t Row(int32_t i) { return static_cast<size_t>(i - 1); }

bool Bounded(int32_t kind) { return kind == 1 || kind == 4; }

double LowerLimit(int32_t i) {
  float lower = 0.0f, upper = 0.0f;
  VarLimits(i, lower, upper);
  return lower;
}

// The value as the reports show it: times the factor for a unit word that begins with "/",
// divided by it otherwise, unconverted for a factor of 0.
} // namespace

double ReportValue(int32_t i, double value) {
  if (!InTable(i))
    return value;
  const VarTab &t = varTab();
  return common::InSuffixUnit(value, t.unitCode[Row(i)], t.unitWord[Row(i)][0] == '/');
}

std::string UnitText(int32_t i) {
  if (!InTable(i))
    return "    ";
  const auto &u = varTab().unitWord[Row(i)];
  return std::string(u.data(), u.size());
}

int32_t VarKind(int32_t i) {
  if (!InTable(i))
    return 0;
  const float type = varTab().typeWord[Row(i)];
  if (type == 0.0f || type == 3.0f || type == 4.0f)
    return static_cast<int32_t>(type);
  return 1;
}

bool VarLimits(int32_t i, float &lower, float &upper) {
  lower = 0.0f;
  upper = 0.0f;
  const int32_t p = OptVarIdx(i);
  if (!InCompiledCircuit(p - 1) || !InCompiledCircuit(p + 1))
    return false;
  lower = circuit().at(p - 1);
  upper = circuit().at(p + 1);
  return true;
}

double VarToLog(double value, int32_t i) {
  const double gap = value - LowerLimit(i);
  return gap <= kLogGap ? kLogFloor : std::log(gap);
}

double LogToVar(double y, int32_t i) {
  const double lower = LowerLimit(i);
  return y <= kLogFloor ? lower : lower + std::exp(y);
}

int32_t VarAtLimit(int32_t i, double value) {
  if (!Bounded(VarKind(i)))
    return 0;
  float lower = 0.0f, upper = 0.0f;
  VarLimits(i, lower, upper);
  if (value <= kLowerBand * static_cast<double>(lower))
    return -1;
  if (value >= kUpperBand * static_cast<double>(upper))
    return 1;
  return 0;
}

double SafeRecip(double a, double b, double c) {
  if (b < std::fabs(a))
    return 1.0 / a;
  return a < 0.0 ? -c : c;
}

bool ShowBest() {
  return common::IsLibMode() != 1 || !NonlinearLoad() || optimiserKind().kind == kOptimiserRandom;
}

void PutOptVars() {
  OptSpec &o = optSpec();
  VarTab &t = varTab();
  const int32_t kind = optimiserKind().kind;
  for (int32_t i = 1; i <= std::min(t.count, kMaxVariables); ++i) {
    const int32_t p = OptVarPar(i);
    if (!InCompiledCircuit(p))
      continue;
    const auto x = static_cast<double>(o.X[static_cast<size_t>(i)]);
    float &word = circuit().at(p);
    switch (kind) {
    case kOptimiserLevMar:
      o.B[static_cast<size_t>(i)] = 0.0f;
      word = static_cast<float>(o.L[static_cast<size_t>(i)] + (x - 1.0) * o.R[static_cast<size_t>(i)]);
      break;
    case kOptimiserGradient: {
      double v = LogToVar(x, i);
      t.stateWord[Row(i)] = 0.0f;
      o.B[static_cast<size_t>(i)] = 0.0f;
      float lower = 0.0f, upper = 0.0f;
      if (Bounded(VarKind(i)) && VarLimits(i, lower, upper) &&
          (v <= static_cast<double>(lower) || v >= static_cast<double>(upper))) {
        v = v <= static_cast<double>(lower) ? lower : upper;
        t.stateWord[Row(i)] = kMarkedAtLimit;
      }
      o.X[static_cast<size_t>(i)] = static_cast<float>(VarToLog(v, i));
      word = static_cast<float>(v);
      break;
    }
    case kOptimiserMinimax:
      word = static_cast<float>(LogToVar(x, i));
      break;
    case kOptimiserRandom:
      word = static_cast<float>(x);
      break;
    default:
      break;
    }
  }
}

void ClrElemMarks() {
  // The goal block: below its entry word, the goal sections ended by 0; each section's group list
  // (its fourth word) ends by 0. The walk is bounded by the array's size and stops at a position
  // outside it.
  CompiledCircuit &c = circuit();
  const int32_t start = linCtl().OptGoalStart;
  int32_t steps = 0;
  for (int32_t l = start - 1; InCompiledCircuit(l) && steps < kCompiledCircuitWords; --l, ++steps) {
    const int32_t section = CircuitIntWord(l);
    if (section == 0)
      break;
    const int32_t list = CircuitIntWord(section + kSectionGroupList);
    for (int32_t g = list; InCompiledCircuit(g) && steps < kCompiledCircuitWords; ++g, ++steps) {
      const int32_t group = CircuitIntWord(g);
      if (group == 0)
        break;
      if (!InCompiledCircuit(group) || !InCompiledCircuit(group + kGoalGroupPoints))
        continue;
      c.at(group + kGoalGroupError) = 0.0f;
      c.at(group + kGoalGroupPoints) = 0.0f;
    }
  }
}

std::string VarLine(int32_t i, double value, double gradient) {
  const bool inTable = InTable(i);
  const double shown = ReportValue(i, value);
  const double magnitude = std::fabs(shown);
  std::string line = "  (" + common::fmtI(i, 6) + "):";
  line += magnitude <= kSmallShown || magnitude >= kLargeShown ? common::fmtE(shown, 12, 5)
                                                               : common::fmtF(shown, 12, 5);
  line += UnitText(i);
  line += common::fmtX(10) + "(" + common::fmtI(i, 6) + "):";
  const bool marked = inTable && varTab().stateWord[Row(i)] == kMarkedAtLimit;
  line += marked ? " At limit" : common::fmtE(gradient, 12, 5);
  return line;
}

} // namespace qjeng
