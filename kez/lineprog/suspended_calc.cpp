// Suspended-substrate stripline ("ss"): a single strip or a symmetric edge-coupled pair on a
// dielectric sheet suspended in a shielding box, analysed over sweeps of spacing, width and
// frequency and synthesised for target impedances, with the multiconductor solver.
#include <algorithm>
#include <cmath>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "kez/lineprog/enclosed_calc.h"
#include "kez/lineprog/lineprog_internal.h"
#include "linephys/mcpl/mcpl.h"

namespace kez {

namespace key = common::msgkey;

namespace {

constexpr float kNotGiven = 1e-6f; // metres
constexpr int kMinTerms = 500;
constexpr int kMaxTerms = 1500;
constexpr int kSingleEvaluations = 51;
constexpr int kPairEvaluations = 100;
constexpr float kSingleTolerance = 0.01f;
constexpr float kPairTolerance = 0.001f;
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

// The box width in use for strips Wt wide: the analysis allows 101 Wt, the synthesis 51 Wt.
float boxInUse(float A, float W, float Wt, bool synthesis) {
  const float most = synthesis ? 51.0f : 101.0f;
  if (A <= Wt)
    return synthesis ? 2.0f * Wt : W + Wt;
  if (A > most * Wt)
    return most * Wt;
  return A;
}

// The solver's basis and term counts a search keeps once its first point has settled them; 0
// until then.
struct SolverCounts {
  int32_t N = 0, M = 0;
};

// One point. Without counts, or with counts not yet settled, the solver's counts are raised until
// the figures settle (and the counts are kept); with settled counts the solver runs once with them.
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
  if (counts != nullptr && counts->N > 0) {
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
      *counts = {settling.used.N, settling.used.M};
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

double surfaceResistance(const Conductors &cnd, double f) { return calc::roughResistance(cnd, f * 1e-9).Rs; }

// The configuration, the metal and the sheet in its box; false when the calculation must stop.
bool readInputs(DesignHeader &header, SsInputs &in, bool limitAir, int32_t &status, bool &error) {
  if (!supportedConfiguration(header, error))
    return false;
  in.pair = header.configuration != kSingle;
  if (!calc::readBoxedSheet(header, in.cnd, in.H, in.HU, in.HL, status, error))
    return false;
  in.ER = in.cnd.er; // from 1 up, as read: an air-filled box is the solver's too
  if (limitAir) {
    for (calc::Dimension *air : {&in.HU, &in.HL})
      if (air->value <= kNotGiven || air->value > 20.0f * in.H.value)
        air->value = 20.0f * in.H.value;
  }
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
  if (!readInputs(header, in, true, status, error))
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
  bool unsettledTold = false;
  const auto point = [&](float S, float Wv) {
    const float Wt = in.pair ? 2.0f * Wv + S : Wv;
    const float box = boxInUse(in.A.value, Wv, Wt, false);
    const bool reset = box != in.A.value;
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
  if (!readInputs(header, in, false, status, error))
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
    calc::reportKey(key::kLineNeedInput, common::kSevWarning);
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
  // The single-strip width, also the start of the pair.
  SsInputs single = in;
  single.pair = false;
  float lower = 377.7f * H / (15.0f * std::sqrt(in.ER) * z0);
  float upper = std::min(377.7f * (H + in.HL.value) / z0, in.A.value / 2.0f);
  float W = 0, box = 0;
  SsPoint pt;
  bool found = false;
  // The search keeps the counts its first point settles; its line is analysed again afterwards.
  SolverCounts singleCounts, pairCounts;
  for (int n = 0; n < kSingleEvaluations && !found; ++n) {
    W = (lower + upper) / 2.0f;
    // A box reset for one trial width stays the box of the later ones.
    box = boxInUse(in.A.value, W, W, true);
    in.A.value = box;
    pt = evaluate(single, W, 0.0f, box, f, Rs, &singleCounts);
    if (!pt.ok) {
      noSolution();
      return;
    }
    if (std::abs(pt.Z1 - z0) / z0 <= kSingleTolerance)
      found = true;
    else if (pt.Z1 <= z0)
      upper = W;
    else
      lower = W;
  }
  if (!found) {
    calc::emitText("  Cannot find the root after 100 iteration");
    error = true;
    return;
  }
  if (!in.pair) {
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
  const float ratio = (ze - zo) / (ze + zo);
  float S = (ratio > 0.6f ? 0.1f : ratio > 0.5f ? 0.2f : ratio > 0.3f ? 0.3f : 0.5f) * W;
  box = boxInUse(in.A.value, W, 2.0f * W + S, true);
  found = false;
  for (int n = 0; n < kPairEvaluations && !found; ++n) {
    pt = evaluate(in, W, S, box, f, Rs, &pairCounts);
    if (!pt.ok) {
      noSolution();
      return;
    }
    const float eE = std::abs(pt.Z1 - ze) / ze, eO = std::abs(pt.Z2 - zo) / zo;
    if (eE <= kPairTolerance && eO <= kPairTolerance) {
      found = true;
      break;
    }
    float up = 1.01f, down = 0.95f;
    if (eE >= 0.5f || eO >= 0.5f) {
      up = 1.5f, down = 0.7f;
    } else if (eE >= 0.3f || eO >= 0.3f) {
      up = 1.2f, down = 0.8f;
    } else if (eE >= 0.1f || eO >= 0.1f) {
      up = 1.1f, down = 0.85f;
    } else if (eE >= 0.05f || eO >= 0.05f) {
      up = 1.05f, down = 0.9f;
    }
    const float dE = pt.Z1 - ze, dO = pt.Z2 - zo;
    if (dE > 0.0f && dO >= 0.0f)
      W *= up;
    else if (dE < 0.0f && dO < 0.0f)
      W *= down;
    else if (dE > 0.0f && dO < 0.0f)
      S *= up;
    else if (dE < 0.0f && dO > 0.0f)
      S *= down;
  }
  if (!found) {
    calc::emitText("  Cannot find the root after 200 iteration");
    error = true;
    return;
  }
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
