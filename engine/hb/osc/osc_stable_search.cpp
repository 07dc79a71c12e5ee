// The answer of the oscillator search checked for stability, and the search going on in the rest
// of the range where the answer is no stable limit cycle.
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/hb/osc/osc_search_parts.h"
#include "engine/hb/osc/osc_stability.h"
#include "engine/hb/solver/solver_words.h"

namespace qjeng::oscsearch {

namespace mk = common::msgkey;

namespace {

OscStability Checked(int32_t &status) {
  OscStability v;
  CheckOscStability(v, status);
  oscStabilityRecord().push_back(v);
  return v;
}

} // namespace

bool StableAnswer(UnstableSeen &unstable, int32_t &status) {
  const double f = F1();
  if (!unstable.Apart(f))
    return false;
  const OscStability v = Checked(status);
  if (status != 0)
    return false;
  if (!v.checked || v.stable) {
    if (!unstable.f.empty())
      common::msg_report_key_plain(common::kSevInformation, mk::kOscStableFoundFurther, f);
    return true;
  }
  const FloquetExponent &grows = v.exponents.front();
  common::msg_report_key_plain(common::kSevWarning, mk::kOscNotStable, f, grows.frequency, grows.harmonic,
                               grows.multiplier);
  if (unstable.f.empty()) {
    unstable.first = portState();
    unstable.grows = grows;
  }
  unstable.f.push_back(f);
  return false;
}

namespace {

// One part of the range, lo..hi, searched again from the first start, quietly; true when it found an
// oscillation. The start frequency lies far enough inside the part that the sweep takes the part whole.
bool SearchPart(const OscArrays &a, OscCallerWords &words, const OscSweepArgs &fresh,
                const PortSpectrumSet &firstState, double lo, double hi, int32_t &status) {
  HbSpectrum &sp = hbSpectrum();
  const std::array<double, 2> range = sp.OscRange;
  sp.OscRange = {lo, hi};
  OscSweepArgs s;
  OscSweepArgs start = fresh;
  start.fStart = std::min(hi, lo * std::pow(fresh.q, 4) * kSmallestRatio);
  StartAgain(start, s, fresh.startAmp, true);
  s.part = true;
  InitGuess(status);
  if (status == 0) {
    portState() = firstState;
    oscSearchState().solves = 0;
    OscFreqSweep(a, words, s, status);
  }
  sp.OscRange = range;
  const bool found = status == 0 && !s.lost && !s.solvesFailed && !s.noBracket;
  if (status != kStop)
    status = 0;
  SetFlag(oscSearchState().searchFailed, false);
  return found;
}

} // namespace

void SearchOnForStable(const OscArrays &a, OscCallerWords &words, const OscSweepArgs &fresh,
                       const PortSpectrumSet &firstState, UnstableSeen &unstable, int32_t &status) {
  double fmin = hbSpectrum().OscRange[0], fmax = hbSpectrum().OscRange[1];
  if (fmax < fmin)
    std::swap(fmin, fmax);
  std::vector<double> edges = unstable.f;
  std::sort(edges.begin(), edges.end());
  std::vector<std::pair<double, double>> parts;
  double lo = fmin;
  for (const double u : edges) {
    parts.emplace_back(lo, u / kUnstableBand);
    lo = std::max(lo, u * kUnstableBand);
  }
  parts.emplace_back(lo, fmax);
  // The part above the first first: a resonance above a solution that grows near one of its
  // harmonics is the likelier home of a stable one.
  std::reverse(parts.begin(), parts.end());
  for (const auto &[from, to] : parts) {
    if (!(to > from * kUnstableBand) || !SearchPart(a, words, fresh, firstState, from, to, status)) {
      if (status != 0)
        return;
      continue;
    }
    if (StableAnswer(unstable, status) || status != 0)
      return;
  }
  // None: the first again, solved with the frequency unknown from its own state.
  AnalysisFlags &af = analysisFlags();
  SetFlag(af.OscProbeMode, false);
  SetFlag(af.freqSearch, false);
  const double fFirst = unstable.f.front();
  portState() = unstable.first;
  SetF(fFirst);
  SetReuse(false);
  int32_t fallback = 1, code = 0;
  double fStart = 0.0;
  SolveFromSearchPoint(a, fStart, fallback, code, status);
  common::msg_report_key_plain(common::kSevWarning, mk::kOscUnstableKept, fFirst, unstable.grows.frequency,
                               unstable.grows.multiplier);
}

void KeepStableOscillation(const OscArrays &a, OscCallerWords &words, const OscSweepArgs &fresh,
                           const PortSpectrumSet &firstState, int32_t &status) {
  UnstableSeen unstable;
  if (StableAnswer(unstable, status) || status != 0)
    return;
  SearchOnForStable(a, words, fresh, firstState, unstable, status);
}

} // namespace qjeng::oscsearch
