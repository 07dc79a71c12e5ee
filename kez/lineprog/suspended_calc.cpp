// Suspended-substrate stripline ("ss"): a single strip or a symmetric edge-coupled pair on a
// dielectric sheet suspended in a shielding box, analysed over sweeps of spacing, width and
// frequency and synthesised for target impedances, with the multiconductor solver.
#include <algorithm>
#include <cmath>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "kez/lineprog/enclosed_calc.h"
#include "kez/lineprog/lineprog_internal.h"
#include "kez/lineprog/target_search.h"
#include "linephys/mcpl/mcpl.h"
#include "linephys/stripline.h"

namespace kez {

namespace key = common::msgkey;

namespace {

constexpr float kNotGiven = 1e-6f; // metres
constexpr int kMinTerms = 500;
constexpr int kMaxTerms = 1500;
constexpr double kSingleTolerance = 0.01;
constexpr double kPairTolerance = 0.001;
// The narrowest gap of a pair the synthesis takes, against the sheet's thickness H.
constexpr double kNarrowestGap = 1e-3;
// The single strip that starts a pair's search need only come near.
constexpr double kStartTolerance = 0.05;
constexpr std::string_view kWait = "     ---  Please wait, synthesis is in progress  ---";

std::string_view configurationName(int32_t config) {
  switch (config) {
  case kBcl:
    return "bcl";
  case kOcl:
    return "ocl";
  case kAcpl:
    return "acpl";
  default:
    return "?";
  }
}

// Single strip, edge-coupled pair ("cpl" and "ccl"); the other configurations have no model.
bool supportedConfiguration(const DesignHeader &header, bool &error) {
  if (header.configuration == kSingle || header.configuration == kCpl || header.configuration == kCcl)
    return true;
  detail::Report(key::kLineNoAcplSynthesis, common::kSevWarning, common::kModeDeliver,
                 configurationName(header.configuration));
  error = true;
  return false;
}

struct SsInputs {
  Conductors cnd;
  float ER = 0;
  calc::Dimension H, HU, HL, A;
  bool pair = false;
};

// The mode values of one solver call; ok false after a solver failure (reported by it); settled
// false when the solver's largest basis was reached before the figures settled.
struct SsPoint {
  float Z1 = 0, K1 = 0, Z2 = 0, K2 = 0;
  float cLoss = 0, dLoss = 0; // dB per report unit
  bool ok = false;
  bool settled = true;
};

// The figures are taken when another round of the solver's basis moves them by less than this.
constexpr double kSettled = 1e-3;

// The box width in use for strips Wt wide: the solver takes boxes wider than the strips and up to
// 101 times as wide; outside that the box is reset. The synthesis takes the same rule, so that its
// line analyses to what it found.
constexpr float kWidestBox = 101.0f;
float boxInUse(float A, float W, float Wt) {
  if (A <= Wt)
    return W + Wt;
  return std::min(A, kWidestBox * Wt);
}

// Says, once in a calculation, that the box was reset for the strips (a warning): the figures are
// those of the box named, not of the width given.
void tellBoxReset(bool &told, float given, float used) {
  if (told)
    return;
  told = true;
  detail::ReportRangeTexts(key::kSsBoxReset, common::kSevWarning,
                           {calc::reportLength(given), calc::reportLength(used)});
}

// The solver's basis and term counts a search keeps once a point has settled them (0 until then),
// and the strips' width and gap they were settled at. The basis a cross-section needs follows its
// proportions: a point whose width or gap lies more than kCountsHold times apart from those
// settles the counts again, so that a search that starts far from its answer does not carry the
// start's basis to the end.
struct SolverCounts {
  int32_t N = 0, M = 0;
  float W = 0, S = 0;
};
constexpr float kCountsHold = 2.0f;

bool near(float a, float b) { return a <= kCountsHold * b && b <= kCountsHold * a; }

bool countsHold(const SolverCounts &c, float W, float S) {
  return c.N > 0 && near(W, c.W) && (S == 0.0f || near(S, c.S));
}

// One point. Without counts, or with counts that do not hold for it, the solver's counts are raised
// until the figures settle (and the counts are kept); with counts that hold the solver runs once
// with them.
SsPoint evaluate(const SsInputs &in, float W, float S, float box, double f, double Rs,
                 SolverCounts *counts = nullptr) {
  SsPoint pt;
  const float Wt = in.pair ? 2.0f * W + S : W;
  linephys::McplProblem p = calc::boxProblem(in.pair ? 2 : 1, in.pair ? 3 : 1, 1, 3, in.HL.value, in.H.value,
                                             in.HU.value, in.ER, in.cnd.tand);
  p.M = linephys::McplTerms(box, W, kMinTerms, kMaxTerms);
  p.w[0] = W;
  p.w[1] = in.pair ? W : 0.0;
  p.s[0] = in.pair ? S : 0.0;
  p.f = std::max(f, calc::kMinSolverFrequency);
  p.x1 = (box - Wt) / 2.0f;
  p.a = box;
  p.Rs = {Rs, Rs};
  // The counts above start the solver; they are raised until its figures settle.
  linephys::McplResult out;
  if (counts != nullptr && countsHold(*counts, W, S)) {
    p.N = counts->N;
    p.M = counts->M;
    if (!calc::runSolver(p, out))
      return pt;
  } else {
    calc::clearModelError();
    const linephys::McplSettling settling = linephys::MCplConverged(p, out, kSettled);
    if (calc::modelFailed())
      return pt;
    pt.settled = settling.settled;
    if (counts != nullptr)
      *counts = {settling.used.N, settling.used.M, W, S};
  }
  pt.Z1 = static_cast<float>(out.Z[0]);
  pt.K1 = static_cast<float>(out.eeff[0]);
  if (in.pair) {
    pt.Z2 = static_cast<float>(out.Z[1]);
    pt.K2 = static_cast<float>(out.eeff[1]);
    // The even mode is the one of the larger impedance.
    if (pt.Z2 > pt.Z1) {
      std::swap(pt.Z1, pt.Z2);
      std::swap(pt.K1, pt.K2);
    }
  }
  pt.cLoss = calc::solverLossDb(out.alphaC);
  pt.dLoss = calc::solverLossDb(out.alphaD);
  pt.ok = true;
  return pt;
}

// The gap that starts a pair's search. Zero-thickness strips W wide between two planes as far
// apart as the box's floor and lid (Cohn's exact form) whose even- and odd-mode impedances have
// the targets' ratio lie closer than the strips in the box (the sheet under the gap holds the odd
// mode's field), by up to a hundred times for tight coupling; a share of W set by the coupling
// lies too close for loose coupling. The search starts at the wider of the two: a narrow gap needs
// a large basis of the solver, which a search that starts wide meets only near its answer.
float startSpacing(float W, float b, float ze, float zo) {
  constexpr double kNarrowest = 1e-4, kWidest = 10.0; // S/b
  const calc::SearchResult gap = calc::FindDimension(
      [&](double sb) -> std::optional<double> {
        double Ze = 0, Zo = 0;
        linephys::CopLan(W / b, sb, 0.0, 1.0, Ze, Zo);
        if (calc::modelFailed()) {
          calc::clearModelError();
          return NAN;
        }
        return Ze / Zo;
      },
      ze / zo, {kNarrowest, kWidest, 12, 1e-3});
  const float coupling = (ze - zo) / (ze + zo);
  const float share = coupling > 0.6f ? 0.1f : coupling > 0.5f ? 0.2f : coupling > 0.3f ? 0.3f : 0.5f;
  return std::max(static_cast<float>(gap.x) * b, share * W);
}

double surfaceResistance(const Conductors &cnd, double f) { return calc::roughResistance(cnd, f * 1e-9).Rs; }

// The configuration, the metal and the sheet in its box; false when the calculation must stop.
bool readInputs(DesignHeader &header, SsInputs &in, int32_t &status, bool &error) {
  if (!supportedConfiguration(header, error))
    return false;
  in.pair = header.configuration != kSingle;
  if (!calc::readBoxedSheet(header, in.cnd, in.H, in.HU, in.HL, status, error))
    return false;
  in.ER = in.cnd.er; // from 1 up, as read: an air-filled box is the solver's too
  // Air not given (0) is 20 H; air given is taken as given, however close or far (the solver's
  // figures hold for air hundreds of H above and below the sheet).
  for (calc::Dimension *air : {&in.HU, &in.HL})
    if (air->value == 0.0f)
      air->value = 20.0f * in.H.value;
  return true;
}

void singleHeads(const Word4 &widthWord) {
  const DesignCommon &d = designCommon();
  calc::emit(
      "('   Freq    Width   W/H       Z0       Keff    ','C loss    D Loss    T Loss',/,4X,A3,5X,A4,12X,"
      "'Ohms',10X,3(4X,'dB/',A3))",
      {calc::wordArg(d.reportFreqWord), calc::wordArg(widthWord), calc::wordArg(d.lossLengthWord),
       calc::wordArg(d.lossLengthWord), calc::wordArg(d.lossLengthWord)});
}

void pairHeads(bool synthesis) {
  const DesignCommon &d = designCommon();
  if (synthesis) {
    calc::emit(
        "(/,'   Freq   S/H    W/H    ZE    ZO    KE     KO',6X,' C Loss     D Loss   T Loss',/,4X,A3,14X,"
        "2('  Ohms'),17X,3(2X,'(dB/',A3,')'))",
        {calc::wordArg(d.reportFreqWord), calc::wordArg(d.lossLengthWord), calc::wordArg(d.lossLengthWord),
         calc::wordArg(d.lossLengthWord)});
  } else {
    calc::emit(
        "(/,'  Freq   S/H    W/H    ZE    ZO    KE     KO',6X,' C Loss     D Loss   T Loss',/,3X,A3,14X,"
        "2('  Ohms'),16X,3(2X,'(dB/',A3,')'))",
        {calc::wordArg(d.reportFreqWord), calc::wordArg(d.lossLengthWord), calc::wordArg(d.lossLengthWord),
         calc::wordArg(d.lossLengthWord)});
  }
}

void singleRow(double f, float wShown, float wOverH, const SsPoint &pt) {
  calc::emit("(1X,F7.1,2(1X,F7.3),1X,F8.2,1X,F8.3,3(2X,F8.4))",
             {static_cast<float>(f * designCommon().freqReportFactor), wShown, wOverH, pt.Z1, pt.K1, pt.cLoss,
              pt.dLoss, pt.cLoss + pt.dLoss});
}

void pairRow(double f, float sOverH, float wOverH, const SsPoint &pt) {
  calc::emit("(1X,F6.1,2(F7.3),2(F6.1),2(F7.3),3(4X,F7.4))",
             {static_cast<float>(f * designCommon().freqReportFactor), sOverH, wOverH, pt.Z1, pt.Z2, pt.K1,
              pt.K2, pt.cLoss, pt.dLoss, pt.cLoss + pt.dLoss});
}

float inReportUnit(float metres) { return metres * calc::kInchesPerMetre * designCommon().unitsPerInch; }

void storeSingle(ParamBlock &params, const SsPoint &pt) {
  params[0] = pt.Z1;
  params[1] = pt.K1;
  sessionCommon().eeff = pt.K1;
}

void storePair(ParamBlock &params, const SsPoint &pt) {
  params[2] = pt.Z1;
  params[3] = pt.K1;
  params[4] = pt.Z2;
  params[5] = pt.K2;
  sessionCommon().effe = pt.K1;
  sessionCommon().effo = pt.K2;
}

} // namespace

void SsAna(DesignHeader &header, ParamBlock &params, std::span<const float> freq, int32_t &status,
           bool &error) {
  calc::clearModelError();
  DesignCommon &d = designCommon();
  SsInputs in;
  if (!readInputs(header, in, status, error))
    return;
  calc::Dimension W;
  calc::Sweep ws;
  if (!calc::readSweep(header, 2, "w", d.wCount, W, ws, status, error))
    return;
  in.A = calc::readDimension(header, 10, "a", false, status, error);
  if (!in.A.ok)
    return;
  if (!in.pair && in.A.value <= kNotGiven)
    in.A.value = 50.0f * ws.start;
  calc::Sweep ss;
  if (in.pair) {
    calc::Dimension S;
    if (!calc::readSweep(header, 5, "s", d.sCount, S, ss, status, error))
      return;
  }
  const float H = in.H.value;
  const float tOverH = in.cnd.totalCm / 100.0f / H;
  calc::emit(in.pair ? "(/,9X,'Coupled Lines in Suspended Substrate Stripline')"
                     : "(/,11X,'Single Line in Suspended Substrate Stripline')");
  calc::emit("(' H = ',F8.3,A4,'   ER = ',F6.2,'   TAND = ',F7.5,'   T/H = ',F6.4)",
             {in.H.shown(), calc::wordArg(in.H.unit.word), in.ER, in.cnd.tand, tOverH});
  if (in.pair)
    pairHeads(false);
  else
    singleHeads(W.unit.word);
  const calc::FreqList fl = calc::freqList(freq);
  bool unsettledTold = false, resetTold = false;
  const auto point = [&](float S, float Wv) {
    const float Wt = in.pair ? 2.0f * Wv + S : Wv;
    const float box = boxInUse(in.A.value, Wv, Wt);
    const bool reset = box != in.A.value;
    if (reset)
      tellBoxReset(resetTold, in.A.value, box);
    // The metal's resistance is taken at the listed frequency, the solver's below its floor.
    return calc::forEachSolverFrequency(fl, [&](double listed, double f) {
      const SsPoint pt = evaluate(in, Wv, S, box, f, surfaceResistance(in.cnd, listed));
      if (!pt.ok) {
        calc::reportKey(key::kSsSolverFailed, common::kSevError);
        error = true;
        return false;
      }
      if (!pt.settled && !unsettledTold) {
        calc::reportKey(key::kLineSolverUnsettled, common::kSevWarning);
        unsettledTold = true;
      }
      if (in.pair) {
        pairRow(f, S / H, Wv / H, pt);
        storePair(params, pt);
        resultBlock().values[kResZE - 1] = pt.Z1;
        resultBlock().values[kResZO - 1] = pt.Z2;
      } else {
        const float wShown = Wv / W.unit.factor;
        singleRow(f, wShown, Wv / H, pt);
        storeSingle(params, pt);
        resultBlock().values[kResW - 1] = wShown;
        resultBlock().values[kResZ0 - 1] = pt.Z1;
      }
      if (reset) {
        calc::emit(in.pair ? "(/,/,'A < (2*W+S),or A > 101*(2*W+S), Reset A=',F8.2,A)"
                           : "(/,/,'   A < W, or A > (101*W),  Reset A =',F8.2,A)",
                   {inReportUnit(box), calc::wordArg(d.reportLengthWord)});
      }
      return true;
    });
  };
  const auto blankLine = [] {
    calc::emitText("");
    return true;
  };
  const auto blankLineIfFrequencySwept = [&] {
    if (fl.step != 0.0f)
      calc::emitText("");
    return true;
  };
  // A single strip has no spacing: one pass of the outer sweep.
  calc::forEachSweepValue(
      ss.start, ss.stop, in.pair ? ss.step : 0.0f,
      [&](float S) {
        return calc::forEachSweepValue(
            ws.start, ws.stop, ws.step, [&](float Wv) { return point(S, Wv); }, blankLineIfFrequencySwept);
      },
      blankLine);
}

void SsSyn(DesignHeader &header, ParamBlock &params, std::span<const float> freq, int32_t &status,
           bool &error) {
  calc::clearModelError();
  DesignCommon &d = designCommon();
  SsInputs in;
  if (!readInputs(header, in, status, error))
    return;
  in.A = calc::readDimension(header, 10, "a", true, status, error);
  if (!in.A.ok)
    return;
  const float H = in.H.value;
  const float tOverH = in.cnd.totalCm / 100.0f / H;
  calc::emit(in.pair ? "(/,9X,'Synthesis of Coupled Suspended Substrate Stripline')"
                     : "(/,11X,'Synthesis of Suspended Substrate Stripline')");
  calc::emit("(' H=',F8.3,A4,' HL=',F8.3,A4,' HU=',F8.3,A4,' A=',F10.3,A4,',','ER=',F6.2,' TAND=',F7.5,' "
             "T/H=',F6.4)",
             {in.H.shown(), calc::wordArg(in.H.unit.word), in.HL.shown(), calc::wordArg(in.HL.unit.word),
              in.HU.shown(), calc::wordArg(in.HU.unit.word), in.A.shown(), calc::wordArg(in.A.unit.word),
              in.ER, in.cnd.tand, tOverH});
  float z0 = 0, ze = 0, zo = 0;
  GetImp(header, params, z0, ze, zo, status, error);
  if (error || status < 0)
    return;
  if (in.pair)
    z0 = (ze + zo) / 2.0f;
  if (!(z0 > 0.0f)) {
    calc::reportKey(key::kLineNeedInput, common::kSevError);
    error = true;
    return;
  }
  calc::emitText(kWait);
  double f = freq.empty() ? 0.0 : freq[0];
  if (!(f > calc::kMinSolverFrequency))
    f = calc::kMinSolverFrequency;
  const double Rs = surfaceResistance(in.cnd, f);
  auto noSolution = [&]() {
    calc::emitText("  Cannot find solution. Please check input data");
    error = true;
  };
  // The single-strip width, also the start of the pair, is bracketed between a strip far narrower
  // and one far wider than the closed forms of a strip between two planes give; the widest width
  // that meets the target is taken, which lies in the box as given where any does.
  SsInputs single = in;
  single.pair = false;
  const float zStart = in.pair ? std::sqrt(ze * zo) : z0;
  const double lower = 377.7 * H / (150.0 * std::sqrt(in.ER) * zStart);
  const double upper = std::min(2.0 * 377.7 * (H + in.HL.value) / zStart, 0.98 * in.A.value);
  // The search keeps the counts its first point settles; its line is analysed again afterwards.
  SolverCounts singleCounts, pairCounts;
  SsPoint pt;
  const calc::SearchResult width = calc::FindDimension(
      [&](double w) -> std::optional<double> {
        const float W = static_cast<float>(w);
        pt = evaluate(single, W, 0.0f, boxInUse(in.A.value, W, W), f, Rs, &singleCounts);
        if (!pt.ok)
          return std::nullopt;
        return pt.Z1;
      },
      zStart, {lower, std::max(upper, 2.0 * lower), 10, in.pair ? kStartTolerance : kSingleTolerance});
  if (width.failed) {
    noSolution();
    return;
  }
  if (!width.found && !in.pair) {
    calc::tellNearestImpedance(z0, width.value, "W", width.x);
    calc::emitText("  Cannot find the root after 100 iteration");
    error = true;
    return;
  }
  float W = static_cast<float>(width.x), box = boxInUse(in.A.value, W, W);
  if (!in.pair) {
    // The row shows the line found as its analysis does: with a basis settled at it.
    pt = evaluate(single, W, 0.0f, box, f, Rs);
    calc::emit("(' W = ',F8.3,A4,' A = ',F8.3,A4)", {inReportUnit(W), calc::wordArg(d.reportLengthWord),
                                                     inReportUnit(box), calc::wordArg(d.reportLengthWord)});
    singleHeads(d.reportLengthWord);
    const float wShown = inReportUnit(W);
    singleRow(f, wShown, W / H, pt);
    storeSingle(params, pt);
    resultBlock().values[kResW - 1] = wShown;
    resultBlock().values[kResZ0 - 1] = z0;
    calc::storeFoundDimension(2, W);
    return;
  }
  const float S0 = startSpacing(W, in.HL.value + in.H.value + in.HU.value, ze, zo);
  const calc::SearchResult found = calc::FindPair(
      [&](double w, double sp) -> std::optional<std::array<double, 2>> {
        const float Wv = static_cast<float>(w), Sv = static_cast<float>(sp);
        pt = evaluate(in, Wv, Sv, boxInUse(in.A.value, Wv, 2.0f * Wv + Sv), f, Rs, &pairCounts);
        if (!pt.ok)
          return std::nullopt;
        return std::array<double, 2>{pt.Z1, pt.Z2};
      },
      {ze, zo},
      {W, S0, kPairTolerance, calc::PairSearch{}.steps, lower, std::max(upper, 2.0 * lower),
       kNarrowestGap * H, in.A.value});
  if (found.failed) {
    noSolution();
    return;
  }
  if (!found.found) {
    if (found.x > 0.0 && found.y > 0.0) {
      const float Wn = static_cast<float>(found.x), Sn = static_cast<float>(found.y);
      const SsPoint nearest =
          evaluate(in, Wn, Sn, boxInUse(in.A.value, Wn, 2.0f * Wn + Sn), f, Rs, &pairCounts);
      if (nearest.ok)
        calc::tellNearestPair({ze, zo}, {nearest.Z1, nearest.Z2}, {"W", Wn}, {"S", Sn});
    }
    calc::emitText("  Cannot find the root after 200 iteration");
    error = true;
    return;
  }
  W = static_cast<float>(found.x);
  const float S = static_cast<float>(found.y);
  box = boxInUse(in.A.value, W, 2.0f * W + S);
  pt = evaluate(in, W, S, box, f, Rs);
  calc::emit("(' W = ',F8.3,A4,5X,'S =',F8.3,A4,'A =',F8.3,A4,/)",
             {inReportUnit(W), calc::wordArg(d.reportLengthWord), inReportUnit(S),
              calc::wordArg(d.reportLengthWord), inReportUnit(box), calc::wordArg(d.reportLengthWord)});
  pairHeads(true);
  pairRow(f, S / H, W / H, pt);
  storePair(params, pt);
  resultBlock().values[kResZE - 1] = ze;
  resultBlock().values[kResZO - 1] = zo;
  resultBlock().values[kResW - 1] = inReportUnit(W);
  resultBlock().values[kResS - 1] = inReportUnit(S);
  calc::storeFoundDimension(2, W);
  calc::storeFoundDimension(5, S);
}

} // namespace kez
