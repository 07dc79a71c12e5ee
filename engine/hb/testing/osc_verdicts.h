// Test support: an oscillator analysis of a circuit through the export, with the stability
// verdicts its search gave and what it said.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/msg/messages.h"
#include "common/testing/scratch_dir.h"
#include "engine/hb/osc/osc_stability.h"
#include "qjeng.h"

namespace qjeng::testing {

// What one run gave: the run's result code, the verdicts and the messages, one a line.
struct OscRun {
  int result = 0;
  std::vector<OscStability> verdicts;
  std::string said;
};

inline std::string &SaidText() {
  static std::string said;
  return said;
}
inline void CollectSaid(const MessageList *list) {
  for (int32_t i = 0; list != nullptr && i < list->count; ++i)
    SaidText() += std::string(list->records[i]->text != nullptr ? list->records[i]->text : "") + "\n";
}

// The oscillator analysis (kind 2) of the circuit `text`, written as NAME.ckt in the test's own
// folder. One such run a test program: a second oscillator run of another circuit in the same
// process does not start from a clean state.
inline OscRun RunOscillator(const std::string &name, const std::string &text) {
  SaidText().clear();
  common::msg_add_client(&CollectSaid);
  const std::filesystem::path file = common::reftest::WriteScratchFile("osc_stability", name + ".ckt", text);
  NonlinearEngineOptions options{};
  GetDefaultNonlinearEngineOptions(&options);
  EngineCallbacks cb{};
  ClearEngineCallbacks(&cb);
  OscRun r;
  r.result = NonlinearAnalysis(file.string().c_str(), 2, 0, 0, 0, 0, 0, 0, 0, 0, &options, &cb);
  common::msg_remove_client(&CollectSaid);
  r.verdicts = oscStabilityRecord();
  r.said = SaidText();
  return r;
}

// Whether two verdicts on the same solution name the same exponents, each within `tolerance` 1/s,
// in the same order.
inline bool SameExponents(const OscStability &a, const OscStability &b, double tolerance) {
  if (a.checked != b.checked || a.stable != b.stable || a.exponents.size() != b.exponents.size())
    return false;
  for (size_t k = 0; k < a.exponents.size(); ++k)
    if (std::abs(a.exponents[k].lambda - b.exponents[k].lambda) > tolerance ||
        a.exponents[k].harmonic != b.exponents[k].harmonic)
      return false;
  return true;
}

// Whether verdict a names every exponent b names (each within `tolerance` 1/s, on the same
// harmonic), with the same verdict: a may name more.
inline bool HoldsExponents(const OscStability &a, const OscStability &b, double tolerance) {
  if (a.checked != b.checked || a.stable != b.stable)
    return false;
  return std::all_of(b.exponents.begin(), b.exponents.end(), [&](const FloquetExponent &e) {
    return std::any_of(a.exponents.begin(), a.exponents.end(), [&](const FloquetExponent &x) {
      return std::abs(x.lambda - e.lambda) <= tolerance && x.harmonic == e.harmonic;
    });
  });
}

// The check on the solution a run left, as the search makes it (`near`) and by the whole pencil at
// every offset (`whole`); the first failing status, else 0.
inline int32_t CheckBothWays(OscStability &near, OscStability &whole) {
  int32_t status = 0;
  CheckOscStability(near, status, false);
  if (status == 0)
    CheckOscStability(whole, status, true);
  return status;
}

// The exponents of a verdict, for a failure's message.
inline std::string Listed(const OscStability &v) {
  std::ostringstream out;
  for (const FloquetExponent &e : v.exponents)
    out << e.lambda << " harmonic " << e.harmonic << " multiplier " << e.multiplier << "\n";
  return out.str();
}

} // namespace qjeng::testing
