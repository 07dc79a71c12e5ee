// Slotline ("slot"): a slot in the metallization on a substrate in a box, analysed over a sweep
// of the slot width or of frequency and synthesised for a target impedance, with the
// multiconductor solver.
#include <algorithm>
#include <cmath>
#include <utility>

#include "common/msg/error_report.h"
#include "common/msg/messages.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "kez/lineprog/enclosed_calc.h"
#include "kez/lineprog/lineprog_internal.h"
#include "kez/lineprog/target_search.h"
#include "linephys/layered_plates.h"
#include "linephys/mcpl/mcpl.h"

namespace kez {

namespace key = common::msgkey;

namespace {

constexpr int kMinTerms = 400;
constexpr int kMaxTerms = 1500;
constexpr double kTolerance = 0.01;
constexpr double kSettled = 1e-3;
// The accuracy the line's figures are given with: where the largest basis leaves them moving by
// more, the solver's series is raised once more, and the figures still moving are told.
constexpr double kStated = 0.01;
// Without side walls they stand this many slot widths from each slot edge.
constexpr float kWallDistance = 40.0f;
constexpr float kOpenBox = 81.0f;

struct SlotInputs {
  Conductors cnd;
  calc::Dimension H, HU, HL, A;
};

struct SlotPoint {
  float Z0 = 0, ee = 0, cLoss = 0, dLoss = 0;
  bool ok = false;
  double move = 0; // how much the last two bases differ where that is more than kStated; else 0
  // Beyond the substrate's bound, the Keff of a mode of the box above the one found (else NaN),
  // and H/lambda0.
  double above = NAN, hOverLambda = 0;
  // The Keff of the mode of the box below the slot's metal where it lies above the one found (the
  // figures are then not the slot's), else NaN.
  double regionMode = NAN;
  // The Keff of a wave across the box's height (below the metal through the air and the substrate,
  // or in the air above it) where it lies above the one found, else NaN.
  double heightMode = NAN;
};

// H/lambda0 from which a substrate under the slots' metal guides a surface wave of the slot's
// kind (the grounded slab's TE1 wave, k0 H sqrt(ER - 1) = pi/2): above it the slot's mode couples
// to the modes the substrate guides in the box, which crowd close together, and the root the
// search finds need not be the box's dominant mode (the largest Keff).
double surfaceWaveBound(float er) { return er > 1.0f ? 0.25 / std::sqrt(er - 1.0) : INFINITY; }

// The Keff of the lowest mode of the box below the slot's metal whose field is odd about the slot's
// centre, as the slot's own is: the TM0 wave of the air HL and the substrate between the box's
// floor and the metal, with two half-waves across the box. Over a thin layer of air the substrate
// fills that part of the box, and the mode rises above the slot's, which the solver then misses:
// its root is a mode of the box, not the slot's (off by several times, with nothing said).
double regionModeKeff(const SlotInputs &in, float box, double f) {
  const double k0 = common::kTwoPiFifteenDigits * f / kLightSpeed;
  const double halfWaves = kLightSpeed / (f * box);
  return linephys::TwoLayerPlatesKeff(in.HL.value, 1.0, in.H.value, in.cnd.er, k0) - halfWaves * halfWaves;
}

// The larger Keff of the waves with one half-wave across the box's height and none across its
// width: the TE1 wave of the air HL and the substrate between the floor and the slot's metal, and
// that of the air HU above the metal. Such a wave carries little voltage across the slot and is no
// root of the slot's solution; where it lies above the slot's mode, the box's dominant mode is
// not the slot's (NaN below both cut-offs).
double heightModeKeff(const SlotInputs &in, double f) {
  const double k0 = common::kTwoPiFifteenDigits * f / kLightSpeed;
  const double below = linephys::TwoLayerPlatesTe1Keff(in.HL.value, 1.0, in.H.value, in.cnd.er, k0);
  const double halfWave = common::kPiFifteenDigits / (k0 * in.HU.value);
  const double above = halfWave < 1.0 ? 1.0 - halfWave * halfWave : NAN;
  return std::isfinite(below) && !(above > below) ? below : above;
}

SlotPoint evaluate(const SlotInputs &in, float G, float box, float side, double f, double RsSlot,
                   double RsWalls) {
  SlotPoint pt;
  linephys::McplProblem p =
      calc::boxProblem(1, 1, 2, 4, in.HL.value, in.H.value, in.HU.value, in.cnd.er, in.cnd.tand);
  p.M = linephys::McplTerms(box, G, kMinTerms, kMaxTerms);
  p.w[0] = G;
  p.f = f;
  p.x1 = side;
  p.a = box;
  p.Rs = {RsSlot, RsWalls};
  pt.hOverLambda = in.H.value * f / kLightSpeed;
  p.scanAbove = pt.hOverLambda > surfaceWaveBound(in.cnd.er);
  // Air below (with the substrate) or above half a wavelength high carries a wave of its own
  // across the box's height, a mode below the slot's that the search may settle on. (Over thin air
  // below, the box below the metal carries a mode above the slot's instead: that line is refused
  // below, and its largest root is not the slot's.)
  const double halfWave = kLightSpeed / (2.0 * f);
  const bool tallBelow = in.HL.value + in.H.value * std::sqrt(in.cnd.er) > halfWave;
  const bool tallAbove = in.HU.value > halfWave && in.HL.value >= in.H.value;
  p.takeLargest = !p.scanAbove && (tallBelow || tallAbove);
  linephys::McplResult out;
  // The basis and the series grow until the figures settle: one basis function across the slot
  // leaves a wide slot's permittivity up to 3 % off.
  calc::clearModelError();
  const linephys::McplSettling settling = linephys::MCplConverged(p, out, kSettled, kStated);
  if (calc::modelFailed())
    return pt;
  if (!settling.settled && !(settling.move <= kStated))
    pt.move = settling.move;
  pt.above = out.eeffAbove;
  pt.Z0 = static_cast<float>(out.Z[0]);
  pt.ee = static_cast<float>(out.eeff[0]);
  pt.cLoss = calc::solverLossDb(out.alphaC);
  pt.dLoss = calc::solverLossDb(out.alphaD);
  pt.ok = true;
  if (const double region = regionModeKeff(in, box, f); region > pt.ee)
    pt.regionMode = region;
  else if (const double height = heightModeKeff(in, f); height > pt.ee)
    pt.heightMode = height;
  return pt;
}

// The air above and below the substrate the solver takes, in substrate heights: beyond it the
// solver's figures are lost in boxes much taller than wide (they may be off by several times, with
// nothing said).
constexpr float kMostAir = 20.0f;

// The substrate and the air above and below it. Air above kMostAir H is computed as kMostAir H, and
// the result says so (a warning for each, in the analysis and the synthesis alike).
bool readInputs(DesignHeader &header, SlotInputs &in, int32_t &status, bool &error) {
  if (!calc::readBoxedSheet(header, in.cnd, in.H, in.HU, in.HL, status, error))
    return false;
  const float most = kMostAir * in.H.value;
  for (const auto &[air, name] : {std::pair{&in.HU, "HU"}, std::pair{&in.HL, "HL"}}) {
    if (!(air->value > most))
      continue;
    detail::ReportRangeTexts(key::kSlotAirLimited, common::kSevWarning,
                             {name, calc::reportLength(air->value), calc::reportLength(most)});
    air->value = most;
  }
  return true;
}

void store(ParamBlock &params, const SlotPoint &pt) {
  params[0] = pt.Z0;
  params[1] = pt.ee;
  resultBlock().values[kResZ0 - 1] = pt.Z0;
  sessionCommon().eeff = pt.ee;
}

// The figures of a point whose last two bases still differ by more than they are given with, or
// whose box holds a mode above the one found, which the slot's is not told apart from.
void tellUnsettled(const SlotPoint &pt, float er) {
  if (pt.move > 0.0)
    calc::reportKeyReals(
        key::kSlotUnsettled, common::kSevWarning,
        {static_cast<float>(std::min(pt.move, 1e30) * 100.0), static_cast<float>(kStated * 100.0)});
  if (std::isfinite(pt.above))
    calc::reportKeyReals(key::kSlotOtherMode, common::kSevWarning,
                         {static_cast<float>(pt.above), pt.ee, static_cast<float>(pt.hOverLambda),
                          static_cast<float>(surfaceWaveBound(er))});
  if (std::isfinite(pt.heightMode))
    calc::reportKeyReals(key::kSlotHeightMode, common::kSevWarning,
                         {static_cast<float>(pt.heightMode), pt.ee});
}

// The figures of a point whose box below the slot's metal carries a mode above the one found.
void tellRegionMode(const SlotPoint &pt) {
  calc::reportKeyReals(key::kSlotBoxRegionMode, common::kSevError,
                       {static_cast<float>(pt.regionMode), pt.ee});
}

void stopWith209(bool &error) {
  calc::reportKey(key::kSlotSolverFailed, common::kSevError);
  calc::emitText("");
  error = true;
}

} // namespace

void SlotAna(DesignHeader &header, ParamBlock &params, std::span<const float> freq, int32_t &status,
             bool &error) {
  calc::clearModelError();
  DesignCommon &d = designCommon();
  SlotInputs in;
  if (!readInputs(header, in, status, error))
    return;
  const float H = in.H.value;
  calc::Dimension G;
  calc::Sweep gs;
  if (!calc::readSweep(header, 5, "g", d.sCount, G, gs, status, error))
    return;
  in.A = calc::readDimension(header, 10, "a", true, status, error);
  if (!in.A.ok)
    return;
  const float tOverH = in.cnd.totalCm / 100.0f / H;
  calc::emitText("");
  calc::emit("(1X,25X,'Slotline Analysis')");
  calc::emit("(' H = ',F8.3,A4,3X,'ER = ',F6.2,3X,'TAND = ',F7.5,3X,'T/H = ',F6.4)",
             {in.H.shown(), calc::wordArg(in.H.unit.word), in.cnd.er, in.cnd.tand, tOverH});
  calc::emit(
      "(4X,'Freq',4X,'G/H',5X,'Gap',7X,'Z0',6X,'Keff',3X,'C Loss',3X,'D Loss',3X,'T Loss',/,5X,A3,12X,A4,"
      "5X,'Ohms',9X,3(3X,'dB/',A3))",
      {calc::wordArg(d.reportFreqWord), calc::wordArg(G.unit.word), calc::wordArg(d.lossLengthWord),
       calc::wordArg(d.lossLengthWord), calc::wordArg(d.lossLengthWord)});
  const calc::FreqList fl = calc::freqList(freq);
  float box = in.A.value;
  const auto slotWidth = [&](float Gv) {
    float side = (box - Gv) / 2.0f;
    if (!(box > 0.0f)) {
      // No side walls: they stand far from the first slot, and that box stays for the run.
      side = kWallDistance * Gv;
      box = kOpenBox * Gv;
    }
    return calc::forEachSolverFrequency(fl, [&](double, double f) {
      const double Rs = calc::roughResistance(in.cnd, f * 1e-9).Rs;
      const SlotPoint pt = evaluate(in, Gv, box, side, f, Rs, Rs);
      if (!pt.ok) {
        stopWith209(error);
        return false;
      }
      if (std::isfinite(pt.regionMode)) {
        // The figures of a mode of the box, not the slot's: shown as asterisks and not sent.
        tellRegionMode(pt);
        const common::FmtArg none(calc::kNotValid);
        calc::emit("(1X,F7.1,2(1X,F7.3),1X,F8.2,1X,F8.3,3(1X,F8.4))",
                   {static_cast<float>(f * d.freqReportFactor), Gv / H, Gv / G.unit.factor, none, none, none,
                    none, none});
        resultBlock().values[kResZ0 - 1] = kNoResult;
        return true;
      }
      tellUnsettled(pt, in.cnd.er);
      calc::emit("(1X,F7.1,2(1X,F7.3),1X,F8.2,1X,F8.3,3(1X,F8.4))",
                 {static_cast<float>(f * d.freqReportFactor), Gv / H, Gv / G.unit.factor, pt.Z0, pt.ee,
                  pt.cLoss, pt.dLoss, pt.cLoss + pt.dLoss});
      store(params, pt);
      return true;
    });
  };
  // The report has no layout for both sweeps at once: the first width is all it shows.
  const auto onlyOneSweep = [&] {
    if (fl.step == 0.0f)
      return true;
    stopWith209(error);
    return false;
  };
  calc::forEachSweepValue(gs.start, gs.stop, gs.step, slotWidth, onlyOneSweep);
}

void SlotSyn(DesignHeader &header, ParamBlock &params, std::span<const float> freq, int32_t &status,
             bool &error) {
  calc::clearModelError();
  DesignCommon &d = designCommon();
  SlotInputs in;
  double f = freq.empty() ? 0.0 : freq[0];
  if (!(f >= calc::kMinSolverFrequency))
    f = calc::kMinSolverFrequency;
  if (!readInputs(header, in, status, error))
    return;
  const double Rs = calc::roughResistance(in.cnd, f * 1e-9).Rs;
  in.A = calc::readDimension(header, 10, "a", true, status, error);
  if (!in.A.ok)
    return;
  float z0 = 0, ze = 0, zo = 0;
  GetImp(header, params, z0, ze, zo, status, error);
  if (error || status < 0)
    return;
  const float H = in.H.value;
  calc::emitText("");
  calc::emitText("      ---  Please wait, synthesis is in progress  ---");
  // A box not above zero has no walls: the analysis rule, the walls following each trial width.
  const bool open = !(in.A.value > 0.0f);
  // The slot's impedance rises with its width: a bracket from the widest slot down, closed in.
  const double high = open ? 5.0 * H : std::min(5.0f * H, in.A.value / 2.0f);
  // The point nearest the target is kept: the search's answer is one of its points. A slot whose
  // box carries a mode above the one found has no figure; the last such is told if no slot meets
  // the target.
  SlotPoint pt, boxMode;
  const auto figure = [&](double g) -> std::optional<double> {
    const float G = static_cast<float>(g);
    const float box = open ? kOpenBox * G : in.A.value;
    const float side = open ? kWallDistance * G : (in.A.value - G) / 2.0f;
    // A slot whose box holds no mode at this frequency is no point of a bracket: the search goes
    // on to narrower slots.
    common::msg_discard_begin();
    const SlotPoint now = evaluate(in, G, box, side, f, 0.0, Rs);
    common::msg_discard_end();
    if (!now.ok) {
      calc::clearModelError();
      return NAN;
    }
    if (std::isfinite(now.regionMode)) {
      boxMode = now;
      return NAN;
    }
    if (!pt.ok || std::abs(now.Z0 - z0) < std::abs(pt.Z0 - z0))
      pt = now;
    return now.Z0;
  };
  const calc::SearchResult found = calc::FindDimension(figure, z0, {0.01 * H, high, 6, kTolerance});
  if (found.failed && std::isfinite(boxMode.regionMode)) {
    tellRegionMode(boxMode);
    error = true;
    return;
  }
  if (found.failed) {
    calc::emitText("  Can not find solution please check input data");
    error = true;
    return;
  }
  if (!found.found) {
    if (std::isfinite(boxMode.regionMode))
      tellRegionMode(boxMode);
    calc::tellNearestImpedance(z0, found.value, "G", found.x);
    calc::emitText("  Can not find the root After 100 iteration");
    error = true;
    return;
  }
  const float Gv = static_cast<float>(found.x);
  tellUnsettled(pt, in.cnd.er);
  params[0] = pt.Z0;
  params[1] = pt.ee;
  const float gShown = Gv * calc::kInchesPerMetre * d.unitsPerInch;
  calc::emit("(' G = ',F7.3,1X,A4,' F = ',F8.2,'GHz')",
             {gShown, calc::wordArg(d.reportLengthWord), static_cast<float>(f * 1e-9)});
  calc::emit(
      "('   Freq     Gap   G/H       Z0       Keff    ','C loss    D Loss    T Loss',/,4X,A3,5X,A4,12X,"
      "'Ohms',12X,3(3X,'dB/',A3))",
      {calc::wordArg(d.reportFreqWord), calc::wordArg(d.reportLengthWord), calc::wordArg(d.lossLengthWord),
       calc::wordArg(d.lossLengthWord), calc::wordArg(d.lossLengthWord)});
  calc::emit("(1X,F7.1,2(1X,F7.3),1X,F8.2,1X,F8.3,3(2X,F8.4))",
             {static_cast<float>(f * d.freqReportFactor), gShown, Gv / H, pt.Z0, pt.ee, pt.cLoss, pt.dLoss,
              pt.cLoss + pt.dLoss});
  store(params, pt);
  resultBlock().values[kResG - 1] = gShown;
  calc::storeFoundDimension(5, Gv);
}

} // namespace kez
