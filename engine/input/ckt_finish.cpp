// The checks that need the whole circuit file, run once after its last block: pending variable
// locations and units, duplicate and out-of-range variables, unused circuits, the reference
// resistance, the parameter slot map shared by the optimiser and the statistics, the one-port
// terminations of goal sections, and the summary of what was found.
#include <algorithm>
#include <cmath>
#include <string>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/input/block_readers.h"
#include "engine/input/reader.h"
#include "engine/input/waiting_refs.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

constexpr int32_t kMaxSlots = 100;
constexpr int32_t kTolEntryWords = 8;
constexpr int32_t kModelKindLow = 13000;
constexpr int32_t kModelKindHigh = 14000;
constexpr int32_t kNameParamKind = 20;
constexpr int32_t kKind51 = 51;
constexpr int32_t kMaxWalk = kCompiledCircuitWords;

bool Inside(int32_t pos) { return pos >= 1 && pos <= kCompiledCircuitWords; }
int32_t Trunc(float v) { return std::abs(v) < 2.0e9f ? static_cast<int32_t>(v) : 0; }

void Count() {
  int32_t &n = cktState().errCount;
  if (n >= 0)
    ++n;
}

void Error(int32_t key) {
  common::msg_report_key_plain(common::kSevError, key);
  cktReader().keys.push_back(key);
  Count();
}

// Word pos of the compiled circuit; 0 (and the lookup reported) outside the array.
float WordAt(int32_t pos, bool &ok) {
  if (Inside(pos))
    return circuit().at(pos);
  ReportLookupOutside("position", pos);
  ok = false;
  return 0.0f;
}

// S(k) of the statistics work array; a scratch cell (and the index reported) past the array.
float &S(int32_t k, bool &ok) {
  static float spare = 0.0f;
  if (k >= 1 && k <= kStatElements)
    return statOpt().at(k);
  if (ok)
    ReportLookupOutside("statistics index", k);
  ok = false;
  spare = 0.0f;
  return spare;
}

int32_t VarCount() { return std::clamp(varTab().count, 0, kMaxVariables); }

// The word a variable's value sits in: its location, read through once for the indirect types.
int32_t ValueWord(int32_t v, bool indirect) {
  const int32_t p = Trunc(varTab().location[static_cast<size_t>(v)]);
  if (!indirect)
    return p;
  bool ok = true;
  const float q = WordAt(p, ok);
  return ok ? Trunc(q) : 0;
}

bool Indirect34(float type) { return type == 3.0f || type == 4.0f; }

void PendingLocations() {
  VarTab &t = varTab();
  const CircuitTable &ct = circuitTable();
  for (int32_t v = 0; v < VarCount(); ++v) {
    const auto i = static_cast<size_t>(v);
    const float l = t.location[i];
    if (l > 0.0f)
      continue;
    bool ok = true;
    if (l <= -1.0f) {
      t.location[i] = WordAt(Trunc(-l), ok);
    } else {
      const int32_t n = Trunc(-l * 1000.0f + 0.00001f);
      if (n < 1 || n > kMaxCircuits) {
        ReportLookupOutside("circuit number", n);
        continue;
      }
      t.location[i] = ct.results[static_cast<size_t>(n - 1)];
    }
    if (!ok)
      continue;
    const int32_t p = ValueWord(v, t.typeWord[i] == 4.0f);
    const float value = WordAt(p, ok);
    if (ok)
      t.current[i] = t.start[i] = value;
  }
}

// The variable count and the positions of the variables' values, as the command loop and the
// write-back of optimised values read them.
void VariablePositions() {
  circuit().nVars = VarCount();
  VarLocations &vl = varLocations();
  vl.location.fill(0.0f);
  for (int32_t v = 0; v < VarCount(); ++v)
    vl.location[static_cast<size_t>(v)] =
        static_cast<float>(ValueWord(v, Indirect34(varTab().typeWord[static_cast<size_t>(v)])));
}

void DuplicateVariables() {
  const VarTab &t = varTab();
  for (int32_t c = 0; c + 1 < VarCount(); ++c) {
    const float type = t.typeWord[static_cast<size_t>(c)];
    if (type <= 2.0f)
      continue;
    const int32_t p = ValueWord(c, Indirect34(type));
    for (int32_t d = c + 1; d < VarCount(); ++d) {
      if (ValueWord(d, Indirect34(type)) == p) {
        Error(mk::kVarSharesLocation);
        break;
      }
    }
  }
}

std::string NameOf(int32_t i) {
  const auto &n = circuitTable().names[static_cast<size_t>(i)];
  return std::string(common::trimmedRight(std::string_view(n.data(), n.size())));
}

void UnusedCircuits() {
  const CircuitTable &t = circuitTable();
  for (int32_t i = 0; i < std::clamp(t.count, 0, kMaxCircuits); ++i) {
    const auto k = static_cast<size_t>(i);
    if (t.refCount[k] >= 2)
      continue;
    const std::string name = NameOf(i);
    const auto kind = static_cast<int32_t>(t.kinds[k]);
    const bool placed = t.results[k] != 0.0f;
    if (common::KeyEq(name, "rsrce") == common::kTrue || common::KeyEq(name, "b5d") == common::kTrue ||
        common::KeyEq(name, "tambient") == common::kTrue || kind == kNameParamKind ||
        (kind == kKind51 && placed) || (kind > kModelKindLow && kind < kModelKindHigh))
      continue; // a model an element names is used; one that is not defined has its own error
    const common::MessageArg arg = common::MessageArg::Text(name);
    ReportAtPlace(PlaceOfDefinition(name), mk::kCircuitUnused, std::span(&arg, 1), common::kSevWarning);
  }
}

void Bounds() {
  const VarTab &t = varTab();
  for (int32_t v = 0; v < VarCount(); ++v) {
    const float type = t.typeWord[static_cast<size_t>(v)];
    if (type == 0.0f || type == 2.0f || type == 3.0f || type == 5.0f)
      continue;
    const int32_t p = Trunc(t.location[static_cast<size_t>(v)]);
    bool ok = true;
    const float value = WordAt(type == 4.0f ? ValueWord(v, true) : p, ok);
    const float lo = WordAt(p - 1, ok);
    const float hi = WordAt(p + 1, ok);
    if (!ok)
      continue;
    if (value < lo)
      Error(mk::kVarBelowBound);
    else if (value > hi)
      Error(mk::kVarAboveBound);
  }
}

void Units() {
  VarTab &t = varTab();
  const CircuitTable &ct = circuitTable();
  for (int32_t v = 0; v < VarCount(); ++v) {
    const auto i = static_cast<size_t>(v);
    const int32_t link = Trunc(t.link[i]);
    if (link != 0) {
      if (link >= 1 && link <= kMaxCircuits) {
        t.unitWord[i] = ct.unitWord[static_cast<size_t>(link - 1)];
        t.unitCode[i] = ct.unitCode[static_cast<size_t>(link - 1)];
      } else {
        ReportLookupOutside("circuit number", link);
      }
      t.link[i] = 0.0f;
    }
    if (t.unitCode[i] == 0.0f)
      t.unitCode[i] = 1.0f;
  }
}

void SlotMap() {
  StatOpt &so = statOpt();
  const VarTab &t = varTab();
  bool ok = true;
  const int32_t entries = std::clamp(Trunc(S(41, ok)), 0, kStatElements);
  const int32_t base = Trunc(S(45, ok));
  auto first = [&](int32_t e) { return S(base + 1 + kTolEntryWords * e, ok); };
  int32_t k = 0;
  for (int32_t e = 0; e < entries && ok; ++e)
    if (first(e) >= 1.0f)
      ++k;
  const int32_t m = so.fill;
  S(49, ok) = static_cast<float>(m);
  int32_t q = m + VarCount();
  S(46, ok) = static_cast<float>(q);
  int32_t added = 0;
  for (int32_t c = 0; c < VarCount() && ok; ++c) {
    const int32_t p = ValueWord(c, Indirect34(t.typeWord[static_cast<size_t>(c)]));
    int32_t number = 0;
    int32_t found = 0;
    for (int32_t e = 0; e < entries && found == 0 && ok; ++e) {
      const float w = first(e);
      if (w < 1.0f)
        continue;
      ++number;
      if (Trunc(w) == p)
        found = number;
    }
    if (found == 0) {
      found = ++k;
      S(q, ok) = static_cast<float>(p);
      ++q;
      ++added;
    }
    S(m + c, ok) = static_cast<float>(found);
    S(50, ok) = static_cast<float>(k);
  }
  S(42, ok) = static_cast<float>(added);
  S(47, ok) = static_cast<float>(q);
  S(48, ok) = static_cast<float>(q + k);
  so.fill = q + 2 * k;
  if (k > kMaxSlots)
    Error(mk::kTooManySlots);
}

// The per-frequency block of the OUT block's kind-14 termination by the circuit at position b; 0
// when none.
int32_t OutputBlockOf(float circuitPosition) {
  const CompiledCircuit &c = circuit();
  const int32_t start = linCtl().OutListStart;
  for (int32_t l = start, n = 0; Inside(l) && c.at(l) != 0.0f && n < kMaxWalk; --l, ++n) {
    const int32_t r = Trunc(c.at(l));
    if (!Inside(r) || !Inside(r + 3))
      return 0;
    const int32_t g = Trunc(c.at(r + 3));
    if (!Inside(r + g + 4))
      return 0;
    const int32_t ports = std::clamp(Trunc(c.at(r + g + 4)), 0, kMaxPorts);
    for (int32_t p = 0; p < ports; ++p) {
      const int32_t w = r + g + 5 + 3 * p;
      if (!Inside(w + 2))
        return 0;
      if (Trunc(c.at(w)) == 14 && c.at(w + 2) == circuitPosition)
        return Trunc(c.at(w + 1));
    }
  }
  return 0;
}

// The kind-14 terminations of the sections of a goal list; false after the first one that has no
// per-frequency block.
bool GoalTerminations(int32_t start) {
  CompiledCircuit &c = circuit();
  for (int32_t l = start - 1, n = 0; Inside(l) && c.at(l) != 0.0f && n < kMaxWalk; --l, ++n) {
    const int32_t s = Trunc(c.at(l));
    if (!Inside(s) || !Inside(s + 4)) {
      ReportLookupOutside("position", s);
      return false;
    }
    const int32_t ports = std::clamp(Trunc(c.at(s + 4)), 0, kMaxPorts);
    for (int32_t p = 0; p < ports; ++p) {
      const int32_t w = s + 5 + 3 * p;
      if (!Inside(w + 2) || Trunc(c.at(w)) != 14)
        continue;
      const int32_t block = OutputBlockOf(c.at(w + 1));
      if (block == 0) {
        Error(mk::kGoalTermNotInOutput);
        return false;
      }
      c.at(w + 2) = static_cast<float>(block);
    }
  }
  return true;
}

} // namespace

void ApplyReferenceResistance() {
  const CircuitTable &t = circuitTable();
  for (int32_t i = 0; i < std::clamp(t.count, 0, kMaxCircuits); ++i) {
    if (common::KeyEq(NameOf(i), "rsrce") != common::kTrue)
      continue;
    bool ok = true;
    const float r = WordAt(Trunc(t.results[static_cast<size_t>(i)]), ok);
    if (ok)
      linCtl().RefResistance = r;
    return;
  }
}

void CktFinish() {
  cktReader().calls.emplace_back("finish");
  PendingLocations();
  DuplicateVariables();
  UnusedCircuits();
  if (circuit().nFreq < 1)
    Error(mk::kNoFrequencies);
  Bounds();
  ApplyReferenceResistance();
  Units();
  SlotMap();
  const LinCtl &l = linCtl();
  bool ok = true;
  if (l.OptGoalStart != 0)
    ok = GoalTerminations(l.OptGoalStart);
  if (ok && l.StatGoalStart != 0 && l.StatGoalStart != l.OptGoalStart)
    GoalTerminations(l.StatGoalStart);
  VariablePositions();
  const int32_t errors = cktState().errCount;
  if (errors != 0)
    common::msg_report_key_plain(common::kSevError, mk::kReadSummary, errors);
  linCtl().SetupCount = 1;
}

} // namespace qjeng
