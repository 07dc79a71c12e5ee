// The oscillator search: probe sweep, refinement moves, 2 x 2 Newton polish, phase alignment and
// the starts again at other amplitudes and lower orders. The pieces it shares with the first pass
// (osc_first_pass.cpp) and the search on for a stable answer (osc_stable_search.cpp), among them
// the direct solve, live in osc_search_parts.cpp.
#include "engine/hb/osc/osc_search.h"
#include "engine/core/seams/report.h"
#include "engine/hb/osc/osc_search_parts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "common/fmt/edit_format.h"
#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/hb_arrays.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/options/run_options.h"
#include "engine/hb/minimise/point_solve.h"
#include "engine/hb/noise/bip_fold.h"
#include "engine/hb/setup/init_guess.h"
#include "engine/hb/setup/stored_points.h"
#include "engine/hb/solver/error_eval.h"
#include "engine/hb/solver/eval_stage.h"
#include "engine/hb/solver/hb_setup_sink.h"
#include "engine/hb/solver/jacobian/gradient.h"
#include "engine/hb/solver/line_accuracy.h"
#include "engine/hb/solver/solver_words.h"
#include "engine/hb/solver/subnet/linearised.h"
#include "engine/hb/solver/unknown_vector.h"

namespace qjeng {

namespace mk = common::msgkey;

namespace {

// The search's ratios and limits.
constexpr double kStartQmin = 1.0002;
constexpr double kFineRatio = 1.002;
constexpr double kAmplitudeRatio = 1.5;
constexpr double kAmplitudeFloor = 1e-4;
constexpr double kFirstAmplitude = 0.01;
constexpr double kSecondAmplitude = 0.001;
constexpr int32_t kMaxTrials = 5000;
constexpr int64_t kMaxMoves = 5000;
constexpr int32_t kMaxBrackets = 10;
constexpr int32_t kMaxFailures = 4;
constexpr int32_t kFreqMoveSolves = 100;
constexpr int32_t kPhasePasses = 15;
constexpr int32_t kRestartFromSearch = 3;
constexpr double kProbeSum = 1e-3, kProbeImag = 1e-4;
constexpr double kEpsilon = 1e-12;
constexpr double kSingular = 1e-15;
constexpr int32_t kIterationPrint = 2; // option iprint: the state table is printed

} // namespace

using namespace oscsearch;

namespace {

int32_t Sign(double v) { return v >= 0.0 ? 1 : -1; }
double ProbeSum() { return std::abs(Ip().real()) + std::abs(Ip().imag()); }
// The in-phase part of the probe current that tells gain: Re(Ip conj(V)) / |Vp|, V = Vp - Ip / Gp
// the port's own voltage, has the sign of the real part of the port's admittance Ip / V. Re Ip
// alone reads Gp Y / (Gp + Y), positive for a negative Re Y wherever |Y|^2 > -Gp Re Y: a stiff
// port (the base of a cross-coupled pair with high-Q tanks) then showed no gain anywhere. Near
// the oscillation (Ip small) both are Re Ip.
double GainCurrent() {
  const double Gp = hbEvalState().probeG, vp = std::abs(Vp());
  if (!(Gp > 0.0) || !(vp > 0.0))
    return Ip().real();
  return (Ip() * std::conj(Vp() - Ip() / Gp)).real() / vp;
}
// ---- save copies

void SaveY1(const OscArrays &a) { SaveLinY(a.sw.YK, a.slots); }
void RestoreY1(const OscArrays &a) { RestoreLinY(a.sw.YK, a.slots); }

// The solve counter of the sweep: the step of f from fLow in ratio q0.
int32_t StepOf(double f, double fLow, double q0) {
  if (!(f > 0.0) || !(fLow > 0.0) || !(q0 > 1.0))
    return 1;
  return static_cast<int32_t>(std::lround(std::log(f / fLow) / std::log(q0))) + 1;
}

// The convergence test of the refinement: |Ip| small against the probe's own current and against
// the linear current of the reference state at the reference line.
bool RefineConverged(const OscRefine &w) {
  const OscSearchState &o = oscSearchState();
  const double ip = std::abs(Ip());
  double E = 0.0;
  if (RefValid() && o.OscRefState <= kMaxLinPorts && o.OscRefLine <= kMaxSpectralLines)
    E = std::abs(hbLinCurrents().CK(o.OscRefLine, o.OscRefState));
  return w.S > 2 && ip < Vp().real() * hbEvalState().probeG * 0.001 * w.tau && ip < 0.01 * w.tau * E;
}

// What a move keeps before its trial and takes back after it.
struct Kept {
  HbCplx vp, ip;
  double f = 0.0, q = 0.0;
  int32_t sR = 1, sI = 1;
};
Kept Keep(const OscRefine &w, double q) { return Kept{Vp(), Ip(), F1(), q, w.sR, w.sI}; }
// Slot 2 of a slot array: the planes after the first H'.
YkSaveSlots SecondSlot(const YkSaveSlots &saved) {
  const size_t skip = static_cast<size_t>(std::max(saved.d, 0)) * static_cast<size_t>(std::max(saved.d, 0)) *
                      static_cast<size_t>(std::max(saved.lines, 0));
  if (skip > saved.values.size())
    return YkSaveSlots{{}, saved.d, saved.lines};
  return YkSaveSlots{saved.values.subspan(skip), saved.d, saved.lines};
}
} // namespace

bool SaveLinY2(std::span<const HbCplx> YK, const YkSaveSlots &saved) {
  return SaveLinY(YK, SecondSlot(saved));
}
bool RestoreLinY2(std::span<HbCplx> YK, const YkSaveSlots &saved) {
  return RestoreLinY(YK, SecondSlot(saved));
}

void OscPhaseAlign() {
  if (!RefValid())
    return;
  const OscSearchState &o = oscSearchState();
  const int32_t ref = o.OscRefLine, rs = o.OscRefState;
  const HbCplx V0 = RefV(ref, rs);
  const double m0 = std::abs(V0);
  if (m0 == 0.0)
    return;
  const double r0 = V0.real(), phi0 = std::arg(V0);
  const int32_t NS = std::min(hbDims().states, kMaxNlPorts), H = std::min(hbSpectrum().lines, kPortLines);
  const double Fref = hbSpectrum().LineFreq[static_cast<size_t>(ref)];
  const HbCplx turnRef = std::polar(1.0, -phi0);
  for (int32_t s = 1; s <= NS; ++s)
    RefV(ref, s) = s == rs ? HbCplx(m0, 0.0) : RefV(ref, s) * turnRef;
  if (Fref == 0.0)
    return;
  for (int32_t l = 1; l <= H; ++l) {
    if (l == ref)
      continue;
    const double rho = hbSpectrum().LineFreq[static_cast<size_t>(l)] / Fref;
    const double x = std::clamp(((1.0 - rho) * m0 + rho * r0) / m0, -1.0, 1.0);
    const HbCplx turn = std::polar(1.0, -std::acos(x));
    for (int32_t s = 1; s <= NS; ++s)
      RefV(l, s) *= turn;
  }
}

void OscJacobian(const OscArrays &a, std::array<double, 4> &M, HbCplx Ip0, double A, double f,
                 int32_t &status) {
  status = 0;
  const double hA = std::max(A, 0.1) * std::sqrt(kEpsilon);
  const double hf = std::max(f, 1.0) * std::sqrt(kEpsilon);
  Vp() = A + hA;
  evalStageCode().linear = kLinearReuse;
  SetReuse(false);
  Solve(a, status);
  Vp() = A;
  if (status != 0)
    return;
  const HbCplx dA = (Ip() - Ip0) / hA;
  SetF(f + hf);
  evalStageCode().linear = kLinearAfresh;
  SetReuse(false);
  Solve(a, status);
  if (status != 0)
    return;
  const HbCplx dF = (Ip() - Ip0) / hf;
  const double J11 = dA.real(), J21 = dA.imag(), J12 = dF.real(), J22 = dF.imag();
  const double det = J11 * J22 - J12 * J21;
  if (!(std::abs(det) >= kSingular)) {
    status = kNotConverged;
    return;
  }
  M = {J22 / det, -J12 / det, -J21 / det, J11 / det}; // M11, M12, M21, M22
}

void OscNewton(const OscArrays &a, double qmin, int32_t &status) {
  status = 0;
  double N = ProbeSum();
  if (N < kProbeSum)
    return;
  double lambda = 1.0;
  bool fresh = true;
  std::array<double, 4> M{};
  constexpr int32_t kMaxNewtonSteps = 200;
  for (int32_t pass = 0; pass < kMaxNewtonSteps; ++pass) {
    const HbCplx Ip0 = Ip();
    const double f0 = F1(), A0 = Vp().real();
    SaveState(a);
    SaveY1(a);
    auto takeBack = [&] {
      SetF(f0);
      Ip() = Ip0;
      Vp() = A0;
      RestoreState(a);
      RestoreY1(a);
    };
    if (fresh) {
      OscJacobian(a, M, Ip0, A0, f0, status);
      if (status == kNotConverged) {
        takeBack();
        status = 0;
        return;
      }
      if (status != 0)
        return;
      SetF(f0);
      RestoreState(a);
      RestoreY1(a);
    }
    const double dA = M[0] * Ip0.real() + M[1] * Ip0.imag();
    const double dF = M[2] * Ip0.real() + M[3] * Ip0.imag();
    bool accepted = false;
    while (!accepted) {
      while (std::abs(lambda * dA) > 0.1 * A0)
        lambda /= 2.0;
      while (std::abs(lambda * dF) > qmin * f0)
        lambda /= 2.0;
      Vp() = A0 - lambda * dA;
      SetF(f0 - lambda * dF);
      evalStageCode().linear = kLinearAfresh;
      SetReuse(false);
      Solve(a, status);
      if (status == kNotConverged) {
        takeBack();
        status = 0;
        return;
      }
      if (status != 0)
        return;
      const double sum = ProbeSum();
      if (sum < kProbeSum && std::abs(Ip().imag()) < kProbeImag)
        return;
      if (sum < 0.95 * N) {
        N = sum;
        fresh = false;
        if (lambda < 0.75)
          lambda *= 2.0;
        accepted = true;
      } else if (lambda <= 1e-5) {
        takeBack();
        if (fresh)
          return;
        fresh = true;
        lambda = 1.0;
        break;
      } else {
        lambda /= 2.0;
        RestoreState(a);
      }
    }
  }
}

void OscAmpStep(const OscArrays &a, OscRefine &w, int32_t &code, int32_t &status) {
  status = 0;
  const double qm = 1.0 + 0.01 * w.tau;
  if (w.S == 11)
    w.qA = std::max(std::min(w.qA, 1.0 + 6.0 * (qm - 1.0)), qm);
  else if (w.S == 12)
    w.qA = std::max(std::min(w.qA, 1.0 + 3.0 * (qm - 1.0)), qm);
  else if (w.S > 12)
    w.qA = qm;
  const int32_t sigma = w.S == 11 || w.S == 13 ? 1 : -1;
  const Kept k = Keep(w, 0.0);
  Vp() *= std::pow(w.qA, sigma * w.sR);
  w.P = 1;
  ++w.n;
  w.r = w.r == 1 ? 1 : 0;
  SaveState(a);
  evalStageCode().linear = kLinearReuse;
  RestoreY1(a);
  Solve(a, status);
  if (status == kNotConverged) {
    status = 0;
    if (w.e == 0)
      w.q1 = w.qA;
    ++w.e;
    RestoreState(a);
    Vp() = k.vp;
    Ip() = k.ip;
    w.sR = k.sR;
    if (w.e > 2 || w.qA <= qm) {
      Vp() *= std::pow(w.q1, sigma * w.sR);
      w.e = 0;
      ++w.h;
    } else {
      w.qA = std::max(1.0 + (w.qA - 1.0) / 2.0, qm);
    }
    SetReuse(false);
    code = w.h < 3 ? kOscGoOn : kOscStalled;
    return;
  }
  if (status != 0)
    return;
  if (w.e > 0 && w.S < 9 && w.n > 7)
    ++w.S;
  SetReuse(true);
  w.e = 0;
  w.h = 0;
  if (RefineConverged(w)) {
    code = kOscDone;
    return;
  }
  const double re = GainCurrent();
  if (Sign(re) == k.sR) {
    w.sI = Sign(Ip().imag());
    w.amplitudeMode = false;
    if (w.n >= 8 && std::abs(w.prevRe) > std::abs(re)) {
      // Counts up to 9 and never lowers a later stage (10..13): taking one back to 9 would start
      // the frequency and amplitude moves over again around the same point, without end.
      if (w.S < 9)
        ++w.S;
      if (w.S > 2)
        w.qA = std::min(1.0 + 10.0 * (qm - 1.0), w.qA);
    } else if (w.S < 3 && w.c == 0 && std::abs(w.prevRe) < std::abs(re)) {
      w.S = 0;
    }
    w.prevRe = re;
    return;
  }
  Vp() = k.vp;
  Ip() = k.ip;
  w.sR = k.sR;
  RestoreState(a);
  if (w.S > 10 && w.S != 12) {
    code = kOscDone;
    return;
  }
  if (w.r == 0) {
    w.amplitudeMode = false;
    if (w.S < 10)
      w.S = 10;
  } else {
    w.S = w.S < 12 ? 12 : w.S + 1;
  }
  code = kOscGoOn;
  w.P = 0;
}

void OscFreqStep(const OscArrays &a, OscRefine &w, double &q, double qmin, int32_t &code, int32_t &status) {
  status = 0;
  w.c = 0;
  if (w.S == 12 && w.P < 1) {
    if (q <= qmin) {
      code = kOscDone;
      return;
    }
    q = qmin;
  }
  const bool down = w.delta == w.sI;
  auto halveRef = [&] {
    w.qRef = std::max(1.0 + (w.qRef - 1.0) / 2.0, qmin);
    if (w.qRef < q)
      w.r = 0;
  };
  for (int32_t trial = 0; trial < kFreqMoveSolves; ++trial) {
    const Kept k = Keep(w, q);
    const double f = down ? k.f / q : k.f * q;
    SetF(f);
    ++w.c;
    code = kOscGoOn;
    SaveState(a);
    if (std::abs(f - w.fcache) < kSameFreq * f) {
      RestoreLinY2(a.sw.YK, a.slots);
      evalStageCode().linear = kLinearReuse;
    } else {
      evalStageCode().linear = kLinearAfresh;
    }
    Solve(a, status);
    auto takeBack = [&](bool withFund) {
      Ip() = k.ip;
      w.sI = k.sI;
      w.sR = k.sR;
      if (withFund)
        SetF(k.f);
      RestoreState(a);
    };
    if (status == kNotConverged) {
      status = 0;
      --w.c;
      ++w.e;
      takeBack(true);
      code = kOscGoOn;
      if (w.e > 1 || q <= qmin) {
        if (w.S > 9) {
          code = kOscDone;
        } else {
          w.amplitudeMode = true;
          w.e = 0;
          if (w.r == 1)
            w.delta = -w.delta;
        }
      } else {
        q = 1.0 + (q - 1.0) / 2.0;
      }
      SetReuse(false);
      return;
    }
    if (status != 0)
      return;
    SetReuse(true);
    w.e = 0;
    if (RefineConverged(w)) {
      SaveY1(a);
      code = kOscDone;
      return;
    }
    const int32_t sI = Sign(Ip().imag()), sR = Sign(GainCurrent());
    const bool imChanged = sI != k.sI, reChanged = sR != k.sR;
    if (!imChanged && std::abs(Ip().imag()) >= std::abs(k.ip.imag())) {
      w.delta = -w.delta;
      takeBack(true);
      --w.c;
      if (w.S < 2 || w.r != 1) {
        if (w.r < 1)
          w.r = 1;
        else
          w.amplitudeMode = true;
        code = kOscGoOn;
      } else if (w.S < 12) {
        w.amplitudeMode = true;
        if (w.S > 9)
          w.S = 12;
        halveRef();
        code = kOscGoOn;
      } else {
        code = kOscDone;
      }
      return;
    }
    if (w.r > 0)
      ++w.r;
    if (k.q < qmin)
      q = qmin;
    if (imChanged || reChanged) {
      --w.c;
      if (w.S >= 10 && q > qmin) {
        q = 1.0 + (q - 1.0) / 2.0;
        code = kOscGoOn;
      } else if (w.S < 3 && w.r < 1 && reChanged) {
        ++w.r;
        w.delta = -w.delta;
        code = kOscGoOn;
      } else if (w.S == 11 && reChanged) {
        code = kOscDone;
      } else if (!imChanged || w.c > 0 || w.S != 12 || w.P > 0) {
        if (w.S >= 13) {
          code = kOscDone;
        } else {
          w.amplitudeMode = true;
          if (std::abs(f - w.fcache) >= kSameFreq * f) {
            SaveLinY2(a.sw.YK, a.slots);
            w.fcache = f;
          }
          if (imChanged && (w.S == 10 || w.S == 11)) {
            w.S = 12;
            halveRef();
          } else if (reChanged && (w.S == 10 || w.S == 12)) {
            ++w.S;
            halveRef();
          }
          code = kOscGoOn;
        }
      } else {
        code = kOscDone;
      }
      // The frequency goes back with its lines in every case, so that the next move solves at
      // the frequency the refinement holds.
      takeBack(true);
      return;
    }
    w.sI = sI;
    w.sR = sR;
    SaveY1(a);
    Report(kReportSweep);
  }
}

namespace {

// The bracket listing of the design scan.
void ListBrackets(double fLow, double fHigh) {
  const std::vector<double> &b = oscSearchWords().brackets;
  if (b.empty())
    return;
  ReportLine("");
  ReportLine(std::string(" THE OSCILLATING ") + (b.size() == 1 ? "FREQUENCY" : "FREQUENCIES") + " BETWEEN " +
             common::fmtE(fLow, 8, 2) + "HZ AND " + common::fmtE(fHigh, 8, 2) + "HZ:");
  for (const double f : b)
    ReportLine(std::string(10, ' ') + common::fmtE(f, 9, 3) + "HZ");
}

// The refinement after a bracket; returns false when the sweep ends with status.
enum class RefineEnd { kBracket, kNoBracket, kEnd };
RefineEnd Refine(const OscArrays &a, OscSweepArgs &s, OscRefine &w, int32_t &status) {
  const int64_t maxIter = std::max<int64_t>(Trunc(runOptions().maxiter), 1);
  const int64_t moves = std::min<int64_t>(5 * maxIter, kMaxMoves);
  for (int64_t m = 0; m < moves; ++m) {
    ++hbState().NLGCOUNT;
    int32_t code = 0;
    if (w.amplitudeMode) {
      OscAmpStep(a, w, code, status);
      if (!IsOn(hbState().resultsFile) && status == 0 && code == 0)
        Report(kReportAmplitude);
      s.q = w.qRef;
    } else {
      OscFreqStep(a, w, s.q, s.qmin, code, status);
    }
    if (status == kStop)
      return RefineEnd::kEnd;
    if (status != 0)
      return s.converged ? RefineEnd::kNoBracket : RefineEnd::kEnd;
    if (code == kOscDone)
      return RefineEnd::kBracket;
    if (code == kOscStalled) {
      s.converged = true;
      return RefineEnd::kBracket;
    }
  }
  return RefineEnd::kBracket;
}

// The phase loop and the hand-over to the direct solve after a bracket.
void FinishBracket(const OscArrays &a, OscSweepArgs &s, const SavedWords &saved, int32_t &status) {
  RestoreY1(a);
  OscNewton(a, s.qmin, status);
  if (status != 0)
    return;
  const OscSearchState &o = oscSearchState();
  const double m = std::abs(Vp());
  double phi0 = 0.0;
  for (int32_t j = 1; j <= kPhasePasses && RefValid(); ++j) {
    phi0 = std::arg(RefV(o.OscRefLine, o.OscRefState));
    if (std::abs(phi0) < 1e-6)
      break;
    Vp() = std::polar(m, std::arg(Vp()) - phi0 / std::max(4 - j, 1));
    SaveState(a);
    evalStageCode().linear = kLinearReuse;
    Solve(a, status);
    if (status == kNotConverged) {
      status = 0;
      RestoreState(a);
      SetReuse(false);
      break;
    }
    if (status != 0)
      return;
    SetReuse(true);
  }
  if (RefValid() && std::abs(std::arg(RefV(o.OscRefLine, o.OscRefState))) > 0.0)
    OscPhaseAlign();
  ReportLine(" MINIMIZE HARMONIC-BALANCE ERROR ...");
  oscSearchState().step = 1;
  SetFlag(analysisFlags().OscProbeMode, false);
  SetReuse(false);
  int32_t fallback = 1;
  double fStart = 0.0;
  if (!IsOn(oscSearchWords().oneTone)) {
    RestoreWords(saved, true);
    OscDirectSolve(a, fStart, fallback, s.code, status);
    NoteLost(s, status);
    return;
  }
  RestoreWords(saved, true);
  SetFlag(oscSearchWords().oneTone, false);
  SetReuse(false);
  hbCtl().newtonWord3 = 0;
  RestoreTones(a.sw, oscSearchWords().plan, status);
  if (status != 0)
    return;
  SetFlag(oscSearchWords().postSearch, true);
  SolveFromSearchPoint(a, fStart, fallback, s.code, status);
  NoteLost(s, status);
}

double Toward(double f, double q, int32_t dir) { return dir > 0 ? f * q : f / q; }
bool Past(double f, double ref, double ratio, int32_t dir) {
  return dir > 0 ? f > ref * ratio : f < ref / ratio;
}

// An accepted point of the sweep with the state it was solved in: where a pass beyond the range
// continues from, as if the sweep had gone on.
struct SweepPoint {
  bool set = false;
  double f = 0.0;
  PortSpectrumSet state;
};

// A pass of the sweep from a frequency toward an end, up (+1) or down (-1). A pass beyond the
// range starts from a kept point and ends quietly when its solves fail.
struct SweepPass {
  double from = 0.0, to = 0.0;
  int32_t dir = 1;
  const SweepPoint *start = nullptr;
  int32_t firstStep = 1; // the solve counter of its first trial
  double tau = 1.0;      // the refinement's tolerance factor
};

// What the passes of one search have seen: the band swept, the frequencies at which the probe
// current showed gain (Re Ip < 0), and per amplitude the first and last accepted points of the
// pass over the range.
struct SweepSeen {
  double low = HUGE_VAL, high = 0.0;
  double gainLow = HUGE_VAL, gainHigh = 0.0;
  std::array<SweepPoint, 2> first, last;
  // Where a pass stopped at the point limit (maxnstep) short of its end, and that end; 0 for none.
  double cutAt = 0.0, cutEnd = 0.0;
};

enum class PassEnd { kNoBracket, kScanFull, kRefined, kStopped, kFailed };

// One pass: trial after trial until Im Ip changes sign where Re Ip < 0 (search mode: refined at
// once, end tells how; scan mode: listed), the end of the pass, or a failure. first and last
// (when given) keep the pass's first and last accepted points.
PassEnd RunPass(const OscArrays &a, OscCallerWords &words, OscSweepArgs &s, const SweepPass &p, int32_t nmax,
                SweepSeen &seen, SweepPoint *first, SweepPoint *last, RefineEnd &end, int32_t &status) {
  const bool design = IsOn(analysisFlags().OSCDESIGN);
  const bool beyond = p.start != nullptr;
  if (beyond)
    portState() = p.start->state;
  SetF(p.from);
  oscSearchState().step = p.firstStep;
  const double q0 = s.q;
  auto stepOf = [&](double f) {
    return p.firstStep - 1 + (p.dir > 0 ? StepOf(f, p.from, q0) : StepOf(p.from, f, q0));
  };
  int32_t successes = 0, failures = 0;
  double phi = 0.0, lastDelta = 0.0, lastF = 0.0;
  HbCplx lastIp{};
  int32_t lastSR = 1, lastSI = 1;
  bool scanFull = false;
  for (int32_t i = 0; i < kMaxTrials; ++i) {
    ++hbState().NLGCOUNT;
    if (design)
      hbState().pointCounter = i + 1;
    SaveState(a);
    evalStageCode().linear = kLinearAfresh;
    SetReuse(false);
    Solve(a, status);
    if (status == kStop)
      return PassEnd::kStopped;
    if (status != 0 && s.converged) {
      status = 0;
      end = RefineEnd::kNoBracket;
      return PassEnd::kRefined;
    }
    if (status != 0 && status != kNotConverged)
      return PassEnd::kFailed;
    if (status == kNotConverged) {
      successes = 0;
      ++failures;
      if (failures > kMaxFailures || i == 0) {
        if (beyond) {
          status = 0;
          return PassEnd::kNoBracket;
        }
        s.solvesFailed = true;
        if (!s.quiet)
          common::MsgRptD(mk::kOscSolveFailed, common::kSevWarning, common::kModeDeliver, common::kAbsentText,
                          common::kAbsentText, common::kAbsentInt, common::kAbsentInt, F1());
        return PassEnd::kFailed;
      }
      status = 0;
      SetF(Toward(F1(), s.q, p.dir));
      oscSearchState().step = stepOf(F1());
      RestoreState(a);
      SetReuse(false);
      continue;
    }
    failures = 0;
    ++successes;
    const int32_t sR = Sign(GainCurrent()), sI = Sign(Ip().imag());
    const double f = F1();
    if (successes == 1 && lastF == 0.0) {
      phi = Atan2Zero(Ip().imag(), Ip().real());
      Report(kReportSweep);
    } else {
      double delta = Atan2Zero(Ip().imag(), Ip().real()) - phi;
      if (std::abs(delta) > common::kPi)
        delta -= std::copysign(common::kTwoPi, delta);
      double d = std::abs(delta);
      if (successes >= 3 && delta * lastDelta < 0.0)
        d = 100.0 * std::abs(delta);
      if (successes > 1 && Past(f, lastF, kStepMade, p.dir) && s.q > kSmallestRatio &&
          d > 0.04 * common::kTwoPi) {
        s.q = 1.0 + (s.q - 1.0) / 2.0;
        s.qmin = std::min(s.qmin, s.q);
        SetF(Toward(lastF, s.q, p.dir));
        oscSearchState().step = stepOf(F1());
        RestoreState(a);
        continue;
      }
      lastDelta = delta;
      phi = Atan2Zero(Ip().imag(), Ip().real());
      if (d < 0.001 * common::kTwoPi)
        s.q = 1.0 + 5.0 * (s.q - 1.0);
      else if (d < 0.01 * common::kTwoPi)
        s.q = 1.0 + 2.0 * (s.q - 1.0);
      s.q = std::min(s.q, q0);
      if (sI != lastSI && (sR < 0 || lastSR < 0)) {
        if (s.searchMode) {
          if (sR < 0) {
            SaveY1(a);
          } else {
            SetF(lastF);
            Ip() = lastIp;
            RestoreState(a);
          }
          OscRefine rw;
          rw.tau = p.tau;
          rw.sR = sR < 0 ? sR : lastSR;
          rw.sI = sR < 0 ? sI : lastSI;
          rw.delta = rw.sI;
          rw.qA = s.ampRatio;
          oscSearchState().stepRatio = s.q;
          s.q = std::max(s.qmin, 1.0 + 0.2 * (s.q - 1.0));
          rw.qRef = s.q;
          rw.fcache = 0.0;
          rw.amplitudeMode = false;
          end = Refine(a, s, rw, status);
          return PassEnd::kRefined;
        }
        if (!s.searchMode) {
          Report(kReportBracket);
          oscSearchWords().brackets.push_back(sR < 0 ? f : lastF);
          if (static_cast<int32_t>(oscSearchWords().brackets.size()) >= kMaxBrackets)
            scanFull = true;
        }
      } else {
        Report(kReportSweep);
      }
    }
    if (sR < 0) {
      seen.gainLow = std::min(seen.gainLow, f);
      seen.gainHigh = std::max(seen.gainHigh, f);
    }
    seen.low = std::min(seen.low, f);
    seen.high = std::max(seen.high, f);
    if (design) {
      if (static_cast<size_t>(i) < words.stepResult.size())
        words.stepResult[static_cast<size_t>(i)] = Ip();
      if (static_cast<size_t>(i) < words.stepFreq.size())
        words.stepFreq[static_cast<size_t>(i)] = f;
      RecordDesignStep(i + 1, f);
      int32_t failed = 0;
      WritePoint(a, failed);
    }
    lastF = f;
    lastIp = Ip();
    lastSR = sR;
    lastSI = sI;
    s.fFound = f;
    for (SweepPoint *kept : {first != nullptr && !first->set ? first : nullptr, last}) {
      if (kept != nullptr)
        *kept = SweepPoint{true, f, portState()};
    }
    if (scanFull)
      return PassEnd::kScanFull;
    const double next = Toward(f, s.q, p.dir);
    if (i + 1 >= nmax || Past(next, p.to, kEndSlack, p.dir)) {
      if (!Past(next, p.to, kEndSlack, p.dir) && seen.cutAt == 0.0) {
        seen.cutAt = f;
        seen.cutEnd = p.to;
      }
      oscSearchState().step = static_cast<int32_t>(std::min<int64_t>(oscSearchWords().stepCount, nmax));
      Report(kReportSweep);
      hbState().sweepStep = std::max(hbState().sweepStep - 1, 0);
      return PassEnd::kNoBracket;
    }
    SetF(next);
    oscSearchState().step = stepOf(next);
    SaveY1(a);
  }
  return PassEnd::kNoBracket;
}

// The passes beyond the range, at the coarse ratio q and each amplitude: up from the last point
// of the pass over the range, then down from its first.
PassEnd RunBeyond(const OscArrays &a, OscCallerWords &words, OscSweepArgs &s, std::span<const double> amps,
                  double q, double fLow, double fHigh, double tau, int32_t nmax, SweepSeen &seen,
                  RefineEnd &end, int32_t &status) {
  for (size_t k = 0; k < amps.size(); ++k) {
    for (const int32_t dir : {1, -1}) {
      const SweepPoint &from = dir > 0 ? seen.last[k] : seen.first[k];
      const double to = dir > 0 ? fHigh * kBeyondRange : std::max(fLow / kBeyondRange, kMinFrequency);
      if (!from.set || !Past(to, from.f, kStepMade, dir))
        continue;
      Vp() = amps[k];
      s.q = q;
      const int32_t firstStep =
          static_cast<int32_t>(std::min<int64_t>(oscSearchWords().stepCount, kMaxSteps)) + 1;
      const PassEnd pe = RunPass(a, words, s, SweepPass{from.f, to, dir, &from, firstStep, tau}, nmax, seen,
                                 nullptr, nullptr, end, status);
      if (pe != PassEnd::kNoBracket)
        return pe;
    }
  }
  return PassEnd::kNoBracket;
}

// Why no oscillation was found, and what to change: no gain anywhere, or gain without a bracket.
void SayWhyNoOscillation(const SweepSeen &seen) {
  if (seen.gainHigh > 0.0)
    common::MsgRptD(mk::kOscGainNoBracket, common::kSevInformation, common::kModeDeliver, common::kAbsentText,
                    common::kAbsentText, common::kAbsentInt, common::kAbsentInt, seen.gainLow, seen.gainHigh);
  else if (seen.high > 0.0)
    common::MsgRptD(mk::kOscNoGain, common::kSevInformation, common::kModeDeliver, common::kAbsentText,
                    common::kAbsentText, common::kAbsentInt, common::kAbsentInt, seen.low, seen.high);
}

} // namespace

void OscFreqSweep(const OscArrays &a, OscCallerWords &words, OscSweepArgs &s, int32_t &status) {
  status = 0;
  s.code = 0;
  evalStageCode().linear = kLinearAfresh;
  std::array<double, 2> amp{kFirstAmplitude, kSecondAmplitude};
  hbEvalState().probeG = kSweepConductance;
  ReportLine("");
  ReportLine(" OSCILLATING FREQUENCY SEARCH ...");
  const SavedWords saved{s.ampRatio, hbState().printState, hbCtl().resultsEachPoint};
  hbCtl().resultsEachPoint = 0;
  SetFlag(oscSearchWords().oneTone, false);
  SetFlag(hbState().printState, Trunc(runOptions().iprint) == kIterationPrint);
  oscSearchWords().brackets.clear();
  oscSearchState().OscRefLine = hbSetupSink().HrmIndex(1, 0, 0);
  const AnalysisFlags &af = analysisFlags();
  const bool design = IsOn(af.OSCDESIGN);

  const double vext = s.startAmp > 0.0 ? s.startAmp : runOptions().oscvext;
  int32_t lo = 1, hi = 2;
  if (vext > kVextGiven) {
    amp[0] = vext;
    hi = 1;
  } else if (!s.searchMode) {
    hi = 1;
  } else if (IsOn(af.OPTIMFLAG) && oscSearchWords().outerIteration > 1) {
    hi = 0;
  }
  const int32_t nmax = std::clamp(Trunc(runOptions().maxnstep), 1, kMaxSteps);

  if (hbCtl().tones >= 2) {
    SetFlag(oscSearchWords().oneTone, true);
    ToOneTone(a.sw, oscSearchWords().plan, status);
    if (status != 0) {
      RestoreWords(saved, true);
      return;
    }
  }
  const int32_t fswpnum = Trunc(runOptions().fswpnum);
  const std::span<const double> amps(amp.data(), static_cast<size_t>(std::max(hi - lo + 1, 0)));
  SweepSeen seen;
  double coarseQ = s.q, coarseLow = 0.0, coarseHigh = 0.0, coarseTau = 1.0;
  bool retried = false, beyond = false;
  for (;;) {
    RefineEnd end = RefineEnd::kNoBracket;
    PassEnd pe = PassEnd::kNoBracket;
    double qStart = s.q;
    if (!beyond) {
      SweepRange(s, fswpnum);
      qStart = s.q;
      const double tau = s.qmin < 1.0001 ? 0.5 : 1.0;
      if (!retried) {
        coarseTau = tau;
        coarseQ = s.q;
        coarseLow = s.fLow;
        coarseHigh = s.fHigh;
      }
      if (design && oscSearchWords().stepCount > kMaxSteps) {
        common::MsgRptI(mk::kToneListLong, common::kSevError, common::kModeDeliver, common::kAbsentText, 1,
                        kMaxSteps);
        RestoreWords(saved, true);
        status = kFailed;
        return;
      }
      for (size_t k = 0; k < amps.size() && pe == PassEnd::kNoBracket; ++k) {
        Vp() = amps[k];
        pe = RunPass(a, words, s, SweepPass{s.fLow, s.fHigh, 1, nullptr, 1, tau}, nmax, seen,
                     retried ? nullptr : &seen.first[k], retried ? nullptr : &seen.last[k], end, status);
      }
    } else {
      pe = RunBeyond(a, words, s, amps, coarseQ, coarseLow, coarseHigh, coarseTau, nmax, seen, end, status);
    }
    if (pe == PassEnd::kStopped)
      return;
    if (pe == PassEnd::kFailed || (pe == PassEnd::kRefined && end == RefineEnd::kEnd)) {
      RestoreWords(saved, true);
      return;
    }
    if (!s.searchMode) {
      ListBrackets(s.fLow, s.fHigh);
      RestoreWords(saved, false);
      status = kNotConverged;
      return;
    }
    if (pe == PassEnd::kRefined && end == RefineEnd::kBracket) {
      FinishBracket(a, s, saved, status);
      if (status == 0 && !s.part)
        SayWhenOutsideRange();
      return;
    }
    if (!s.converged && !beyond) {
      // The range again with the fine ratio, then beyond its ends.
      if (fswpnum <= kFswpnumGiven && qStart >= 1.005 && !retried) {
        retried = true;
        s.q = s.qFine;
      } else {
        beyond = true;
      }
      continue;
    }
    const HbState &st = hbState();
    const bool first = st.pointCounter < 2 && st.runCounter < 2;
    // At the run's first point the search's failure ends the run, and this message is its reason:
    // an error then, a warning where the run goes on.
    s.noBracket = true;
    if (st.runCounter < 2 && !IsOn(st.resultsFile) && st.pointCounter < 2 &&
        !(s.quiet && (s.startAmp > 0.0 || s.later))) {
      common::MsgRptD(words.sweepCount < 1 ? mk::kOscNoOscillation : mk::kOscNoBracket,
                      first ? common::kSevError : common::kSevWarning, common::kModeDeliver,
                      common::kAbsentText, common::kAbsentText, common::kAbsentInt, common::kAbsentInt,
                      std::min(seen.low, s.fLow), std::max(seen.high, s.fHigh));
      SayWhyNoOscillation(seen);
      if (seen.cutAt > 0.0)
        common::msg_report_key_plain(common::kSevWarning, mk::kOscScanPointLimit, nmax, seen.cutAt,
                                     seen.cutEnd, kMaxSteps);
    }
    SetFlag(oscSearchState().searchFailed, true);
    if (first)
      hbState().printState = 0;
    RestoreWords(saved, !first);
    status = first ? kFailed : kNotConverged;
    return;
  }
}

namespace {

// The probe amplitudes of the searches that follow one which lost the oscillation after a bracket,
// as ratios to the first search's amplitude (oscvext, else 10 mV). Where the loop gain is high
// (a cross-coupled pair with high-Q tanks) the probe brackets the oscillation far below its swing,
// and whether the solve with the frequency unknown reaches the swing from there turns on the
// amplitude of the hand-over, without a trend: another start is the cheapest way on.
constexpr std::array<double, 5> kRetryRatios = {0.2, 2.0, 0.1, 3.0, 0.03};

// The amplitudes of the searches that lost the oscillation, for the note that says so.
std::string AmplitudeList(std::span<const double> amps) {
  std::string list;
  for (size_t k = 0; k < amps.size(); ++k) {
    char one[32];
    std::snprintf(one, sizeof one, "%g", amps[k]);
    list += (k == 0 ? "" : k + 1 == amps.size() ? " and " : ", ") + std::string(one);
  }
  return list;
}

// The harmonic orders at which a search lost at every start of a higher order looks again, in turn,
// before the solution of the first that finds the oscillation is carried to the order asked for. The loss
// turns on the details of the hand-over from the bracket, and those change with the order: a cross-coupled
// pair of high loop gain that every start misses at HARM 25 is found at 9, whose oscillation, its harmonics
// carried and the lines above them near zero, is the start from which the solve with the frequency unknown at
// 25 reaches the swing; one that 9 misses too, 18 finds.
constexpr std::array<int32_t, 2> kLowerOrders = {9, 18};

// The search at the lower order, from the first start's amplitude and then the others, and, where
// one finds the oscillation, the solve with the frequency unknown at the order asked for from its
// solution. true when that solve met its tolerances; status kStop on a stop, else the plan is back
// and the point not converged.
bool SolveThroughLowerOrder(const OscArrays &a, OscCallerWords &words, const OscSweepArgs &fresh,
                            const PortSpectrumSet &firstState, int32_t order, double firstAmp,
                            int32_t &status) {
  TonePlan plan;
  const HbDims counts = hbDims();
  ToHarmonicOrder(a.sw, order, plan, status);
  bool found = false;
  for (size_t k = 0; status == 0 && k <= kRetryRatios.size() && !found; ++k) {
    OscSweepArgs s;
    // The first as the first search started: oscvext, else its two amplitudes.
    StartAgain(fresh, s, k == 0 ? fresh.startAmp : firstAmp * kRetryRatios[k - 1], true);
    InitGuess(status);
    if (status != 0)
      break;
    portState() = firstState;
    hbDims().NStateUnknowns = hbDims().NUnknowns = hbDims().NActive = 0;
    // As at the first search: its first solve builds the layout of the present plan afresh.
    oscSearchState().solves = 0;
    OscFreqSweep(a, words, s, status);
    found = status == 0 && !s.lost && !s.solvesFailed && !s.noBracket;
    if (status == kStop)
      return false;
    if (status == kNotConverged || status == kFailed)
      status = 0;
  }
  int32_t back = 0;
  RestoreHarmonicOrder(a.sw, plan, back);
  hbDims().NStateUnknowns = counts.NStateUnknowns;
  hbDims().NUnknowns = counts.NUnknowns;
  hbDims().NActive = counts.NActive;
  if (!found || status != 0 || back != 0) {
    if (status == 0)
      status = back != 0 ? back : kNotConverged;
    return false;
  }
  SetReuse(false);
  hbCtl().newtonWord3 = 0;
  hbState().iterationCounter = 0;
  OscSweepArgs s = fresh;
  int32_t fallback = 1;
  double fStart = 0.0;
  OscDirectSolve(a, fStart, fallback, s.code, status);
  NoteLost(s, status);
  return status == 0 && !s.lost;
}

} // namespace

void OscSearch(const OscArrays &a, OscCallerWords &words, int32_t &restart, int32_t &status) {
  status = 0;
  oscStabilityRecord().clear();
  OscSearchState &o = oscSearchState();
  // The set-up chose the reference (the oscillator probe's state, a port marked "&", or the first
  // device port); a caller that set the reference itself keeps it when the set-up chose none.
  if (hbCtl().oscReference >= 1 && hbCtl().oscReference <= std::min(hbDims().states, kMaxHbStates))
    o.OscRefState = hbCtl().oscReference;
  o.stepRatio = kDefaultRatio;
  hbCtl().newtonWord3 = 0;
  SetFlag(o.searchFailed, false);
  const int32_t continuation = words.continuation;
  HbState &st = hbState();
  if (st.pointCounter < 2)
    words.continuation = 0;
  AnalysisFlags &af = analysisFlags();
  const bool design = IsOn(af.OSCDESIGN);
  const double step = runOptions().oscfstep;
  const double q = step > 0.0 ? 1.0 + step : kDefaultRatio;
  bool direct = !design && (st.runCounter > 1 || st.pointCounter > 1 || IsOn(hbCtl().PrevSolOn));
  OscSweepArgs s;
  s.q = q;
  s.qFine = kFineRatio;
  s.ampRatio = kAmplitudeRatio;
  s.ampFloor = kAmplitudeFloor;
  auto enterProbeMode = [&](bool searchMode) {
    SetFlag(af.OscProbeMode, true);
    SetFlag(af.freqSearch, searchMode);
    s.searchMode = searchMode;
    s.q = q;
  };
  // The probe search again from the initial guess; false (the caller's word put back) where the
  // guess fails.
  auto searchAgain = [&]() {
    enterProbeMode(true);
    restart = kRestartFromSearch;
    InitGuess(status);
    if (status != 0)
      words.continuation = continuation;
    return status == 0;
  };
  if (direct) {
    SetFlag(af.OscProbeMode, false);
  } else {
    enterProbeMode(!design);
    if (design)
      st.printState = 0;
    s.fStart = F1();
  }
  OscSweepArgs fresh; // the sweep's words as the first probe search starts, for the later starts
  const double vext = runOptions().oscvext;
  const double firstAmp = vext > kVextGiven ? vext : kFirstAmplitude;
  std::vector<double> lost; // the amplitudes whose searches lost the oscillation after a bracket
  double lostAt = 0.0;
  size_t retries = 0;
  bool lowered = false;       // the search at the lower order was made
  PortSpectrumSet firstState; // the state the first probe search started from
  double qmin = kStartQmin;
  int32_t fallback = 0;
  if (!direct && FirstPassOpen()) {
    const PortSpectrumSet start = portState();
    UnstableSeen unstable;
    const bool found = FirstPass(a, s, unstable, status);
    // Met only oscillations that are not stable: the probe's search goes on in the rest of the range.
    if (!found && status == 0 && !unstable.f.empty()) {
      fresh = s;
      fresh.quiet = true;
      SearchOnForStable(a, words, fresh, start, unstable, status);
    }
    if (found || status != 0 || !unstable.f.empty()) {
      words.continuation = continuation;
      return;
    }
    // Not reached from the small-signal mode: the search with the probe's refinement moves, from
    // the start the first pass had.
    portState() = start;
    SetF(s.fStart);
    enterProbeMode(true);
    oscSearchState().solves = 0;
  }
  for (;;) {
    qmin = 1.0 + std::min(qmin - 1.0, 0.1 * (s.q - 1.0));
    s.qmin = qmin;
    int32_t code = 0;
    if (direct) {
      OscDirectSolve(a, s.fStart, fallback, code, status);
    } else {
      if (retries == 0) {
        // After a failed direct solve too: from the frequency at which that solve started.
        s.quiet = !design && RetryOpen();
        fresh = s;
        firstState = portState();
      }
      OscFreqSweep(a, words, s, status);
      code = s.code;
      qmin = s.qmin;
    }
    // A later start that meets no bracket has lost the oscillation as well.
    if (!direct && (s.lost || s.solvesFailed || (retries > 0 && s.noBracket)) && RetryOpen()) {
      if (s.lost) {
        lost.push_back(s.startAmp > 0.0 ? s.startAmp : firstAmp);
        lostAt = s.lostAt;
      }
      if (retries < kRetryRatios.size()) {
        // The next start: the state and the frequency the first search started from.
        StartAgain(fresh, s, firstAmp * kRetryRatios[retries], retries + 1 < kRetryRatios.size());
        ++retries;
        qmin = kStartQmin;
        if (!searchAgain())
          return;
        continue;
      }
      std::string tried; // the lower orders searched, for the note
      for (size_t k = 0; k < kLowerOrders.size() && !lost.empty() && !lowered && hbCtl().tones == 1; ++k) {
        if (hbState().NH <= kLowerOrders[k])
          break;
        tried += (tried.empty() ? "; at HARM " : " and ") + std::to_string(kLowerOrders[k]);
        if (SolveThroughLowerOrder(a, words, fresh, firstState, kLowerOrders[k], firstAmp, status) ||
            status == kStop) {
          if (status == 0)
            KeepStableOscillation(a, words, fresh, firstState, status);
          words.continuation = continuation;
          return;
        }
        status = kNotConverged;
      }
      lowered = true;
      if (!lost.empty())
        common::MsgRptD(mk::kOscLostAfterBracket, common::kSevInformation, common::kModeDeliver,
                        AmplitudeList(lost), tried.empty() ? "" : tried + " too, carried up to this order",
                        static_cast<int32_t>(retries + 1), common::kAbsentInt, lostAt);
    }
    if (status != 0 && status != kNotConverged) {
      words.continuation = continuation;
      return;
    }
    if (!direct || code != kOscFallBack) {
      if (!direct && status == 0 && !s.lost && !s.noBracket && !s.solvesFailed && RetryOpen())
        KeepStableOscillation(a, words, fresh, firstState, status);
      words.continuation = continuation;
      return;
    }
    direct = false;
    if (!searchAgain())
      return;
  }
}

} // namespace qjeng
