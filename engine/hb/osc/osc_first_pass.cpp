// The oscillator search's first pass: the small-signal mode, its swing, and the climb in the
// harmonic count.
//
// The oscillation is reached without the probe's refinement moves. The small-signal sweep finds
// the frequency where the circuit, driven by a probe far too small to limit it, answers as it
// oscillates: where the imaginary part of the reference port's admittance changes sign (a
// resonance), or, where it does not change sign in the range, where the ports swing most. The
// states there are the circuit's small-signal mode. Scaled to a swing of the port that swings
// most, the mode is the start of the solve with the frequency unknown: a limited oscillator's
// ports swing about as far as its junctions let them, which is why the swings are tried from half
// a volt outwards, each once. The search does all this at a few harmonics, where every solve is
// cheap and a limited waveform is already described; the oscillation is then carried up to the
// order asked, each step solving with the frequency unknown from the last solution, its
// harmonics carried and the lines above them started small.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/hb_arrays.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/options/run_options.h"
#include "engine/hb/osc/osc_search_parts.h"
#include "engine/hb/osc/tone_switch.h"
#include "engine/hb/solver/error_eval.h"
#include "engine/hb/solver/eval_stage.h"
#include "engine/hb/solver/hb_setup_sink.h"
#include "engine/hb/solver/solver_words.h"

namespace qjeng::oscsearch {

namespace {

// The order of the first pass, where the plan asks for more.
constexpr int32_t kSearchOrder = 3;
// One step of the climb to the order asked multiplies the order by at most this.
constexpr int32_t kClimbRatio = 3;
// The probe of the small-signal sweep: volts, far below any limiting.
constexpr double kModeAmplitude = 1e-4;
// The swings (volts, at the port that swings most) from which the mode is solved, in turn.
constexpr std::array<double, 9> kSwingLadder = {0.5, 0.3, 1.0, 0.17, 1.7, 0.1, 3.0, 5.0, 8.0};
// The iterations of a solve from one swing: one that has not closed by then starts too far away.
constexpr double kRungIterations = 60.0;
// At most this many candidate frequencies are solved from.
constexpr size_t kMostCandidates = 4;
// Candidates closer than this ratio are one.
constexpr double kSameCandidate = 1.02;

// The small-signal answer at one frequency: the reference port's admittance (the probe's current
// over the port's own voltage) and the largest fundamental among the other states.
struct SmallSignal {
  double f = 0.0;
  HbCplx Y{};
  double swing = 0.0;
};

// The largest fundamental of the states, the reference's left out where others exist.
double LargestSwing(bool withReference) {
  const OscSearchState &o = oscSearchState();
  double most = 0.0;
  for (int32_t st = 1; st <= std::min(hbDims().states, kMaxNlPorts); ++st)
    if (withReference || st != o.OscRefState)
      most = std::max(most, std::abs(RefV(o.OscRefLine, st)));
  return most;
}

// The solver's own failure messages held back while it lives (or not, where `quiet` is false): a
// trial the search passes over is no failure of the run.
class QuietSolver {
public:
  explicit QuietSolver(bool quiet = true) : words_(hbState().solverMessages) {
    if (quiet)
      hbState().solverMessages = 0;
  }
  ~QuietSolver() { hbState().solverMessages = words_; }
  QuietSolver(const QuietSolver &) = delete;
  QuietSolver &operator=(const QuietSolver &) = delete;

private:
  int32_t words_;
};

// The probe's solve at frequency f (the state restored where it fails); false where it failed.
bool ProbeSolveAt(const OscArrays &a, double f, int32_t &status) {
  const QuietSolver quiet;
  SetF(f);
  SaveState(a);
  evalStageCode().linear = kLinearAfresh;
  SetReuse(false);
  Solve(a, status);
  if (status == kNotConverged || status == kFailed) {
    status = 0;
    RestoreState(a);
    return false;
  }
  return status == 0;
}

// The candidate frequencies of the sweep from fLow to fHigh in ratio q, strongest first: the
// resonances (ordered by the conductance there, the most negative first), then the frequency where
// the other states swing most (or, with no other state, where the admittance is least) when no
// resonance lies near it.
std::vector<double> SmallSignalSweep(const OscArrays &a, double fLow, double fHigh, double q,
                                     int32_t &status) {
  HbEvalState &ev = hbEvalState();
  ev.probeG = kSweepConductance;
  Vp() = kModeAmplitude;
  std::vector<SmallSignal> seen;
  for (double f = fLow; f <= fHigh * kEndSlack && status == 0; f *= q) {
    if (!ProbeSolveAt(a, f, status))
      continue;
    const HbCplx V = Vp() - Ip() / ev.probeG;
    seen.push_back(SmallSignal{f, std::abs(V) > 0.0 ? Ip() / V : HbCplx{}, LargestSwing(false)});
    Report(kReportSweep);
  }
  struct Candidate {
    double f, order;
  };
  std::vector<Candidate> found;
  for (size_t k = 1; k < seen.size(); ++k) {
    const SmallSignal &l = seen[k - 1], &h = seen[k];
    if ((l.Y.imag() < 0.0) == (h.Y.imag() < 0.0))
      continue;
    const double w = l.Y.imag() / (l.Y.imag() - h.Y.imag());
    found.push_back({l.f * std::pow(h.f / l.f, w), l.Y.real() + w * (h.Y.real() - l.Y.real())});
  }
  std::sort(found.begin(), found.end(),
            [](const Candidate &x, const Candidate &y) { return x.order < y.order; });
  std::vector<double> out;
  for (const Candidate &c : found)
    out.push_back(c.f);
  const bool others = hbDims().states > 1;
  const auto peak =
      std::max_element(seen.begin(), seen.end(), [&](const SmallSignal &x, const SmallSignal &y) {
        return others ? x.swing < y.swing : std::abs(x.Y) > std::abs(y.Y);
      });
  // A peak at an end of the sweep is the slope of a response whose peak lies outside.
  const bool interior = peak != seen.end() && peak != seen.begin() && peak + 1 != seen.end();
  if (interior && std::none_of(out.begin(), out.end(), [&](double f) {
        return std::max(f, peak->f) < kSameCandidate * std::min(f, peak->f);
      }))
    out.push_back(peak->f);
  if (out.size() > kMostCandidates)
    out.resize(kMostCandidates);
  return out;
}

// The solve with the frequency unknown from the state and frequency given, its iterations capped
// where `capped`, the solver's own failure messages held back (where it fails, the search goes on
// and says what it found); true when it met its tolerances.
bool DirectFrom(const OscArrays &a, const PortSpectrumSet &from, double f, bool capped, int32_t &status) {
  portState() = from;
  SetF(f);
  SetFlag(analysisFlags().OscProbeMode, false);
  SetReuse(false);
  hbCtl().newtonWord3 = 0;
  hbState().iterationCounter = 0;
  const QuietSolver quiet;
  RunOptions options = runOptions();
  if (capped)
    options.maxiter = std::min(options.maxiter, kRungIterations);
  OscSweepArgs s;
  int32_t fallback = 1;
  double fStart = 0.0;
  DirectSolve(a, fStart, fallback, s.code, status, &options);
  if (status == kFailed)
    status = kNotConverged;
  NoteLost(s, status);
  const bool met = status == 0 && !s.lost;
  if (status == kNotConverged)
    status = 0;
  return met;
}

// The state scaled so that its largest fundamental is `swing`: every line of every state, the DC
// values kept.
void ScaleSwing(const PortSpectrumSet &mode, double largest, double swing) {
  portState() = mode;
  const double r = swing / largest;
  for (int32_t st = 1; st <= std::min(hbDims().states, kMaxNlPorts); ++st)
    for (int32_t l = 1; l <= std::min(hbSpectrum().lines, kPortLines); ++l)
      portState().at(st).line(l) *= r;
}

// Whether the first pass takes the periodic solution its last solve reached as the oscillation:
// one with a swing (not the circuit at rest) inside the band fLow..fHigh swept, where the mode it
// started from was found (another lies beyond the search's reach). The one place where the first
// pass accepts a solution: a check of its stability belongs here.
bool OscillationAccepted(double fLow, double fHigh) {
  return LargestSwing(true) > 10.0 * kModeAmplitude && F1() >= fLow && F1() <= fHigh;
}

// The oscillation from the small-signal mode at f: solved from each swing of the ladder until one
// closes and is accepted; true then.
bool FromMode(const OscArrays &a, const PortSpectrumSet &start, double f, double fLow, double fHigh,
              int32_t &status) {
  portState() = start;
  SetFlag(analysisFlags().OscProbeMode, true);
  Vp() = kModeAmplitude;
  if (!ProbeSolveAt(a, f, status))
    return false;
  const PortSpectrumSet mode = portState();
  const double largest = LargestSwing(true);
  if (!(largest > 0.0))
    return false;
  for (const double swing : kSwingLadder) {
    ScaleSwing(mode, largest, swing);
    if (DirectFrom(a, portState(), f, true, status) && OscillationAccepted(fLow, fHigh))
      return true;
    if (status != 0)
      return false;
    SetFlag(analysisFlags().OscProbeMode, true);
  }
  return false;
}

// The solution at the present order carried up to the plan's order `top` through orders at most
// kClimbRatio times the last; a step that does not close is taken again at the order halfway. The
// state and frequency stand at the order reached; true at the plan's order.
bool ClimbToOrder(const OscArrays &a, int32_t from, int32_t top, int32_t &status) {
  PortSpectrumSet start = portState();
  double f = F1();
  int32_t reached = from, next = std::min(top, from * kClimbRatio);
  while (reached < top) {
    portState() = start;
    SetF(f);
    TonePlan full;
    const bool lower = next < top;
    if (lower) {
      ToHarmonicOrder(a.sw, next, full, status);
      if (status != 0)
        return false;
    }
    // The last step, at the plan's order, takes the run's iterations.
    const bool met = DirectFrom(a, portState(), f, lower, status);
    if (lower) {
      int32_t back = 0;
      RestoreHarmonicOrder(a.sw, full, back);
      if (status == 0)
        status = back;
    }
    if (status != 0)
      return false;
    if (met) {
      reached = next;
      start = portState();
      f = F1();
      next = std::min(top, reached * kClimbRatio);
    } else if (next - reached > 1) {
      next = reached + (next - reached) / 2;
    } else {
      return false;
    }
  }
  return true;
}

} // namespace

bool FirstPassOpen() {
  const RunOptions &o = runOptions();
  return RetryOpen() && !(o.oscvext > kVextGiven) && !(Trunc(o.fswpnum) > kFswpnumGiven);
}

namespace {

// One candidate of the first pass: its oscillation solved from the mode at f at the first pass's
// order (the plan switched down to it and back), carried up to the plan's order and checked. true
// when it is the answer; the state and frequency then stand at it.
bool FromCandidate(const OscArrays &a, const PortSpectrumSet &start, double f, double fLow, double fHigh,
                   const SavedWords &saved, UnstableSeen &unstable, int32_t &status) {
  const int32_t top = hbState().NH;
  const int32_t order = std::min(top, kSearchOrder);
  TonePlan full;
  if (order < top) {
    ToHarmonicOrder(a.sw, order, full, status);
    if (status != 0)
      return false;
  }
  bool found = FromMode(a, start, f, fLow, fHigh, status);
  if (order < top) {
    const PortSpectrumSet here = portState();
    const double fHere = F1();
    int32_t back = 0;
    RestoreHarmonicOrder(a.sw, full, back);
    if (status == 0)
      status = back;
    if (found && status == 0) {
      RestoreWords(saved, true);
      ReportLine(" MINIMIZE HARMONIC-BALANCE ERROR ...");
      portState() = here;
      SetF(fHere);
      found = ClimbToOrder(a, order, top, status);
    }
  }
  return found && status == 0 && StableAnswer(unstable, status);
}

} // namespace

bool FirstPass(const OscArrays &a, const OscSweepArgs &fresh, UnstableSeen &unstable, int32_t &status) {
  const int32_t top = hbState().NH;
  const int32_t order = std::min(top, kSearchOrder);
  ReportLine("");
  ReportLine(" OSCILLATING FREQUENCY SEARCH ...");
  const SavedWords saved{fresh.ampRatio, hbState().printState, hbCtl().resultsEachPoint};
  hbCtl().resultsEachPoint = 0;
  oscSearchState().OscRefLine = hbSetupSink().HrmIndex(1, 0, 0);
  OscSweepArgs range = fresh;
  SweepRange(range, -1);
  const double fLow = std::max(range.fLow / kBeyondRange, kMinFrequency), fHigh = range.fHigh * kBeyondRange;
  // The sweep keeps to the point limit (maxnstep); one that would pass it is the probe search's,
  // which says where it stopped.
  const int32_t nmax = std::clamp(Trunc(runOptions().maxnstep), 1, kMaxSteps);
  const bool withinLimit = std::log(fHigh / fLow) / std::log(fresh.q) + 1.0 <= nmax;
  // Each candidate's mode is solved from the state the sweep started from, not from what a failed
  // solve of the one before left.
  const PortSpectrumSet start = portState();
  std::vector<double> candidates;
  if (withinLimit) {
    TonePlan full;
    if (order < top)
      ToHarmonicOrder(a.sw, order, full, status);
    if (status == 0)
      candidates = SmallSignalSweep(a, fLow, fHigh, fresh.q, status);
    if (order < top) {
      int32_t back = 0;
      RestoreHarmonicOrder(a.sw, full, back);
      if (status == 0)
        status = back;
    }
  }
  bool found = false;
  for (size_t k = 0; k < candidates.size() && !found && status == 0; ++k) {
    found = FromCandidate(a, start, candidates[k], fLow, fHigh, saved, unstable, status);
    if (!found)
      hbCtl().resultsEachPoint = 0;
  }
  RestoreWords(saved, true);
  if (found && status == 0)
    SayWhenOutsideRange();
  return found && status == 0;
}

} // namespace qjeng::oscsearch
