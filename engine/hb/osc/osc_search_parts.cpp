// The pieces the oscillator search's files share: the probe and the frequency, the engine's
// operations unless bound, the save copies of the state, the sweep's range and words, the direct
// solve (the solve with the frequency unknown) and the starts again.
#include "engine/hb/osc/osc_search_parts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/hb_arrays.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/options/run_options.h"
#include "engine/core/seams/report.h"
#include "engine/hb/minimise/point_solve.h"
#include "engine/hb/noise/bip_fold.h"
#include "engine/hb/setup/init_guess.h"
#include "engine/hb/solver/error_eval.h"
#include "engine/hb/solver/eval_stage.h"
#include "engine/hb/solver/hb_setup_sink.h"
#include "engine/hb/solver/jacobian/gradient.h"
#include "engine/hb/solver/line_accuracy.h"
#include "engine/hb/solver/solver_words.h"
#include "engine/hb/solver/subnet/linearised.h"

namespace qjeng {

namespace mk = common::msgkey;

namespace {

// The direct solve's limits: the reference amplitude it accepts, and its solves again with the
// bipolar parameters folded.
constexpr double kAmpLow = 1e-15, kAmpHigh = 1e15;
constexpr int32_t kFoldRepeats = 8;

OscSearchOps gBound;
OscSearchWords gWords;

} // namespace

using namespace oscsearch;

// ---- the probe and the frequency

HbCplx &oscsearch::Vp() { return hbEvalState().probeV; }
HbCplx &oscsearch::Ip() { return hbEvalState().probeI; }
double oscsearch::F1() { return hbState().toneFreq[0]; }
void oscsearch::SetF(double f) {
  hbSetupSink().SetFund(f);
  oscSearchState().trialFreq = f;
}
HbCplx &oscsearch::RefV(int32_t line, int32_t state) { return portState().at(state).line(line); }
void oscsearch::SetReuse(bool on) {
  int32_t &w = hbState().word0;
  w = on ? (w | 1) : (w & ~1);
}
int32_t oscsearch::Trunc(double v) { return truncWord(v); }

// ---- the engine's operations unless bound

void oscsearch::Solve(const OscArrays &a, int32_t &status, const RunOptions *options) {
  ++oscSearchState().solves;
  status = 0;
  if (gBound.solvePoint)
    gBound.solvePoint(a.solver, status);
  else
    HbSolvePoint(a.solver, options != nullptr ? *options : runOptions(), status);
}
void oscsearch::Report(int32_t code) {
  if (IsOn(hbState().resultsFile))
    return;
  OscSearchState &o = oscSearchState();
  o.trialFreq = F1();
  o.probeVoltage = std::abs(Vp());
  o.probeCurrentRe = Ip().real();
  o.probeCurrentIm = Ip().imag();
  if (gBound.stepReport) {
    gBound.stepReport(code);
    return;
  }
  int32_t mode = code;
  reportSeam().reportStepResults(mode);
}
void oscsearch::InitGuess(int32_t &status) {
  status = 0;
  if (gBound.initGuess)
    gBound.initGuess(status);
  else
    HbInitGuess(status);
}
bool oscsearch::SaveState(const OscArrays &a) { return SaveHbState2(a.dcSave, a.specSave, a.specLines); }
void oscsearch::RestoreState(const OscArrays &a) { RestoreHbState2(a.dcSave, a.specSave, a.specLines); }

bool oscsearch::RefValid() {
  const OscSearchState &o = oscSearchState();
  return o.OscRefLine >= 1 && o.OscRefLine <= std::min(hbSpectrum().lines, kPortLines) &&
         IsNlPort(o.OscRefState);
}
// The step that ends a solve with the frequency unknown: its frequency and error, and the probe as
// it would stand at the solution, at the reference state's amplitude with no current (the probe
// draws none where the circuit oscillates), so that the host's steps end at the result.
void oscsearch::ReportSolved() {
  if (IsOn(hbState().resultsFile))
    return;
  AnalysisFlags &af = analysisFlags();
  const int32_t search = af.freqSearch;
  af.freqSearch = 0;
  OscSearchState &o = oscSearchState();
  o.trialFreq = F1();
  o.probeVoltage = RefValid() ? std::abs(RefV(o.OscRefLine, o.OscRefState)) : 0.0;
  o.probeCurrentRe = 0.0;
  o.probeCurrentIm = 0.0;
  if (gBound.stepReport) {
    gBound.stepReport(kReportSweep);
  } else {
    int32_t mode = kReportSweep;
    reportSeam().reportStepResults(mode);
  }
  af.freqSearch = search;
}

// ---- shared accessors and the save copies

void BindOscSearchOps(const OscSearchOps &ops) { gBound = ops; }
OscSearchOps &oscsearch::BoundOps() { return gBound; }
OscSearchWords &oscSearchWords() { return gWords; }

namespace {

// Walks the second save slot of the port states (DC after the first NS words, the lines after the
// first plane), handing each state's slot words to `move`; false, touching nothing, when the arrays
// cannot hold the present states and lines.
template <typename Dc, typename Lines, typename Move>
bool WalkSecondSlot(Dc dcArray, Lines spectrumArray, int32_t lines, Move move) {
  const int32_t NS = std::min(hbDims().states, kMaxNlPorts), H = std::min(hbSpectrum().lines, kPortLines);
  if (NS < 0 || H > lines || dcArray.size() < 2 * static_cast<size_t>(NS) ||
      spectrumArray.size() < 2 * static_cast<size_t>(std::max(lines, 0)) * static_cast<size_t>(NS))
    return false;
  const size_t plane = static_cast<size_t>(lines) * static_cast<size_t>(NS);
  for (int32_t s = 1; s <= NS; ++s) {
    PortSpectrum &p = portState().at(s);
    move(p.dc, dcArray[static_cast<size_t>(NS + s - 1)]);
    for (int32_t l = 1; l <= H; ++l)
      move(p.line(l), spectrumArray[plane + MatAt(lines, l, s)]);
  }
  return true;
}

} // namespace

bool SaveHbState2(std::span<double> dcArray, std::span<HbCplx> spectrumArray, int32_t lines) {
  return WalkSecondSlot(dcArray, spectrumArray, lines, [](const auto &state, auto &slot) { slot = state; });
}

bool RestoreHbState2(std::span<const double> dcArray, std::span<const HbCplx> spectrumArray, int32_t lines) {
  return WalkSecondSlot(dcArray, spectrumArray, lines, [](auto &state, const auto &slot) { state = slot; });
}

// The results file's point of the present solution, through the bound writer where one is bound.
void oscsearch::WritePoint(const OscArrays &a, int32_t &failed) {
  failed = 0;
  if (BoundOps().writePoint) {
    BoundOps().writePoint(failed);
    return;
  }
  const HbArrays &r = a.solver;
  const LinearisedPortMatrices m = linearisedPortMatrices(r);
  reportSeam().writeResultsFile(m.YK, m.ld, m.YKn, m.noiseLd, r.r7, r.r8, failed);
}

// The solve with the frequency unknown from the point the search hands to it. That point is written
// first and begins the results file again (a part of the range searched before may have begun it
// with its own); the solve's point follows it, or, where the solve converged at its start, takes
// its place.
void oscsearch::SolveFromSearchPoint(const OscArrays &a, double &fStart, int32_t &fallback, int32_t &code,
                                     int32_t &status) {
  hbState().iterationCounter = 0;
  hbState().pointCounter = 0;
  int32_t failed = 0;
  WritePoint(a, failed);
  hbState().pointCounter = 1;
  OscDirectSolve(a, fStart, fallback, code, status);
  if (hbState().iterationCounter == 0)
    hbState().pointCounter = 0;
}

void OscDirectSolve(const OscArrays &a, double &fStart, int32_t &fallback, int32_t &code, int32_t &status) {
  DirectSolve(a, fStart, fallback, code, status, nullptr);
}

void oscsearch::DirectSolve(const OscArrays &a, double &fStart, int32_t &fallback, int32_t &code,
                            int32_t &status, const RunOptions *options) {
  status = 0;
  code = 0;
  fStart = F1();
  OscSearchState &o = oscSearchState();
  o.OscRefLine = hbSetupSink().HrmIndex(1, 0, 0);
  ++hbState().NLGCOUNT;
  if (hbState().pointCounter <= 1) {
    if (!RefValid()) {
      common::MsgRptI(mk::kOscRefAmplitude, common::kSevError, common::kModeDeliver);
      status = kFailed;
      return;
    }
    double amp = std::abs(RefV(o.OscRefLine, o.OscRefState));
    o.ampFlag[static_cast<size_t>(o.OscRefState - 1)] = 1;
    // A reference amplitude outside the range would only divide the norms by nothing or by
    // infinity: refused at every outer iteration.
    if (!(amp >= kAmpLow && amp <= kAmpHigh)) {
      common::MsgRptI(mk::kOscRefAmplitude, common::kSevError, common::kModeDeliver);
      if (IsOn(hbCtl().PrevSolOn))
        common::MsgRptI(mk::kOscRefAmplitudePrev, common::kSevError, common::kModeDeliver);
      status = kFailed;
      return;
    }
    for (int32_t s = 1; s <= std::min(hbDims().states, kMaxHbStates); ++s) {
      if (s == o.OscRefState)
        continue;
      const double r = std::abs(RefV(o.OscRefLine, s));
      const bool fits = amp > kAmpLow && amp < kAmpHigh && r > 0.001 && r < 1000.0;
      o.ampFlag[static_cast<size_t>(s - 1)] = fits ? 1 : -1;
      if (fits)
        amp *= r;
    }
    o.ampRef = amp;
  }
  gWords.directStartFreq = fStart;
  gWords.directStartAmp = RefValid() ? std::abs(RefV(o.OscRefLine, o.OscRefState)) : 0.0;
  evalStageCode().linear = kLinearFreqUnknown;
  SetFlag(derivFlags().WantFreqColumn, true);
  Solve(a, status, options);
  if (status == kNotConverged && fallback == 0) {
    // Without the fall-back the point stays not converged: the run controller continues.
    if (IsOn(gWords.autoSearch) && hbState().pointCounter <= 1) {
      fallback = 1;
      code = kOscFallBack;
      status = 0;
    }
    SetReuse(false);
  } else if (status == kConvergedAtEntry) {
    status = 0;
  } else if (status == 0 && IsOn(hbCtl().foldedParams)) {
    int32_t done = 0;
    for (; done < kFoldRepeats && status == 0 && IsOn(hbCtl().foldedParams); ++done) {
      FoldBipPar(kRestoreBip);
      SetReuse(false);
      Solve(a, status);
      if (status == kConvergedAtEntry)
        status = 0;
    }
    if (status == 0 && done == kFoldRepeats)
      Report(kReportIteration);
  }
  if (status == 0 && code != kOscFallBack)
    ReportSolved();
  SetFlag(derivFlags().WantFreqColumn, false);
}

void oscsearch::RestoreWords(const SavedWords &saved, bool printState) {
  hbCtl().resultsEachPoint = saved.results;
  if (printState)
    hbState().printState = saved.printState;
}

void oscsearch::SweepRange(OscSweepArgs &s, int32_t fswpnum) {
  const HbState &st = hbState();
  double fmin = hbSpectrum().OscRange[0], fmax = hbSpectrum().OscRange[1];
  if (fmax < fmin)
    std::swap(fmin, fmax);
  if (fswpnum > kFswpnumGiven) {
    if (std::abs(fmax - fmin) >= 1e-6 * fmin &&
        std::max(fmax, kMinFrequency) > std::max(fmin, kMinFrequency)) {
      s.fLow = std::max(fmin, kMinFrequency);
      s.fHigh = std::max(fmax, kMinFrequency);
      s.q = std::pow(s.fHigh / s.fLow, 1.0 / (fswpnum - 1));
      s.qmin = 1.0 + std::min(s.qmin - 1.0, s.q - 1.0);
    } else {
      const double Q = std::pow(s.q, (fswpnum - 1) / 2);
      s.fLow = std::max(s.fStart / Q, kMinFrequency);
      s.fHigh = std::max(Q * s.fStart, s.fLow);
    }
    gWords.stepCount = fswpnum;
    return;
  }
  const double Q = s.q <= 1.005 ? std::pow(s.q, 8) : std::pow(s.q, 4);
  s.fLow = std::max(s.fStart / Q, kMinFrequency);
  if (fmin > s.fLow && st.pointCounter <= 1 && st.runCounter <= 1) {
    s.fHigh = Q * s.fStart;
  } else {
    s.fLow = std::max(fmin, kMinFrequency);
    s.fHigh = std::max(fmax, kMinFrequency);
  }
  gWords.stepCount = s.q > 1.0 ? std::llround(std::log(s.fHigh / s.fLow) / std::log(s.q)) + 1 : 1;
}

void oscsearch::NoteLost(OscSweepArgs &s, int32_t status) {
  const RunOptions &o = runOptions();
  const bool solved =
      status == 0 && hbResid().error <= o.hbtol && (CurrentLineAccuracy(o.hbreltol).met() || statesSettled());
  if ((status == 0 || status == kNotConverged) && !solved) {
    s.lost = true;
    s.lostAt = F1();
  }
}

void oscsearch::SayWhenOutsideRange() {
  double fmin = hbSpectrum().OscRange[0], fmax = hbSpectrum().OscRange[1];
  if (fmax < fmin)
    std::swap(fmin, fmax);
  const double f = F1();
  if (!(fmin > 0.0) || !(fmax > fmin) || (f >= fmin * (1.0 - kSameFreq) && f <= fmax * (1.0 + kSameFreq)))
    return;
  char range[64];
  std::snprintf(range, sizeof range, "%g Hz to %g Hz", fmin, fmax);
  common::MsgRptD(mk::kOscFoundOutsideRange, common::kSevWarning, common::kModeDeliver, range,
                  common::kAbsentText, common::kAbsentInt, common::kAbsentInt, f);
}

bool oscsearch::RetryOpen() {
  const HbState &st = hbState();
  return st.pointCounter <= 1 && st.runCounter <= 1 && hbCtl().tones < 2 &&
         !IsOn(analysisFlags().OSCDESIGN) && !IsOn(analysisFlags().OPTIMFLAG);
}

void oscsearch::StartAgain(const OscSweepArgs &fresh, OscSweepArgs &s, double amp, bool quiet) {
  OscSearchState &o = oscSearchState();
  s = fresh;
  s.startAmp = amp;
  s.quiet = quiet;
  s.later = true;
  SetF(fresh.fStart);
  o.stepRatio = kDefaultRatio;
  hbCtl().newtonWord3 = 0;
  SetFlag(o.searchFailed, false);
  hbState().iterationCounter = 0;
  SetFlag(analysisFlags().OscProbeMode, true);
  SetFlag(analysisFlags().freqSearch, true);
  s.searchMode = true;
}

} // namespace qjeng
