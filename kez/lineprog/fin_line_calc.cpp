// Fin-line calculators (insulated "isf", unilateral "unf", bilateral "bif"): analysis over a
// sweep of the slot width and of frequency, and synthesis of the slot width for a target
// impedance by bisection on the medium's closed-form model.
#include <cmath>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "kez/lineprog/enclosed_calc.h"
#include "kez/lineprog/lineprog_internal.h"
#include "kez/lineprog/model_watch.h"
#include "kez/lineprog/target_search.h"
#include "linephys/model_range.h"

namespace kez {

namespace key = common::msgkey;

namespace {

constexpr float kCmPerInch = 2.54f;
constexpr float kMinMetalIn = 1e-8f;
constexpr float kMinTand = 1e-8f;
constexpr double kSynTolerance = 1e-4;
constexpr int kMaxModelCalls = 100;
// The synthesis's bracket of W/B1: the range its fits check, and the grid that brackets it.
constexpr double kLowestRatio = 1.0 / 32.0, kHighestRatio = 0.999;
constexpr int kRatioGrid = 16;

struct FinMedium {
  FinModel model;
  std::string_view analysisTitle;
  std::string_view synthesisTitle;
  bool bilateral;
  // Where the fitted forms meet a full-wave solution of the guide, and how well inside and outside
  // (none for the insulated line, whose inputs fix no cross-section to solve).
  const linephys::MediumModel *accurate = nullptr;
  std::string_view accuracyInside, accuracyOutside, instead;
};

const FinMedium &finMedium(int32_t medium) {
  static const FinMedium isf{
      FinIsf, " Insulated fin line analysis", " Insulated fin line synthesis ", false, nullptr, {}, {}, {}};
  static const FinMedium unf{
      FinUnf,
      " Unilateral fin line analysis",
      " Unilateral fin line synthesis ",
      false,
      &linephys::kUnilateralFin,
      "7 % (Keff) and 22 % (Z0)",
      "36 % (Keff) and 160 % (Z0)",
      "; SLOT with A = B1, G = W and the same H, HL and HU solves this line full-wave within 1 %"};
  static const FinMedium bif{
      FinBif,
      " Bilateral fin line analysis",
      " Bilateral fin line synthesis ",
      true,
      &linephys::kBilateralFin,
      "5.5 % (Keff) and 17 % (Z0)",
      "14 % (Keff) and 55 % (Z0)",
      "; its Z0 is the voltage-current impedance of one face's slot, which carries half "
      "of the guide's current (twice the guide's V/I)"};
  return medium == kUnf ? unf : medium == kBif ? bif : isf;
}

struct FinInputs {
  Conductors cnd;
  calc::Dimension B1, H, HL, HU;
  float A = 0;
  float aShown = 0;
};

// The opening of a fin-line calculation, analysis or synthesis: a new calculation's model state,
// then the conductor and the enclosure read.
bool openFinCalculation(DesignHeader &header, FinInputs &in, int32_t &status, bool &error) {
  calc::clearModelError();
  FinNewCalculation();
  GetCnd(in.cnd, error);
  if (error)
    return false;
  if (!calc::readDimensions(
          header, {{10, "b1", &in.B1}, {1, "h", &in.H}, {9, "hl", &in.HL}, {8, "hu", &in.HU}}, status, error))
    return false;
  for (const auto &[v, name] : {std::pair{in.B1.value, "b1"}, {in.H.value, "h"}})
    if (!calc::positiveDimension(v, name))
      return false;
  in.A = in.HL.value + in.H.value + in.HU.value;
  in.aShown = in.A / in.HU.unit.factor;
  return true;
}

// The box line of the report head, in the layout of the analysis or of the synthesis.
void emitBoxLine(std::string_view format, const FinInputs &in) {
  calc::emit(format,
             {in.aShown, calc::wordArg(in.HU.unit.word), in.B1.shown(), calc::wordArg(in.B1.unit.word),
              in.HL.shown(), calc::wordArg(in.HL.unit.word), in.HU.shown(), calc::wordArg(in.HU.unit.word)});
}

// Says, once in the calculation, a line outside the region where its medium's fitted forms were
// measured to hold.
void judgeAccuracy(const FinMedium &medium, calc::ModelWatch &models, float f, float W, float H, float A,
                   float B1, float ER, float Keff) {
  if (medium.accurate == nullptr)
    return;
  const double b1a = B1 / A, b1l = B1 * f / common::kLightSpeedCm, k = Keff;
  const linephys::ModelValues v = medium.bilateral ? linephys::ModelValues{b1a, ER, b1l, k, W / B1, 0.0}
                                                   : linephys::ModelValues{b1a, W / B1, ER, b1l, k, H / A};
  models.accurate(*medium.accurate, v, medium.accuracyInside, medium.accuracyOutside, medium.instead);
}

// A line the model could not give ends the calculation (the model has said why, this says where).
bool lineFailed(const FinLine &line, bool &error) {
  if (!line.error)
    return false;
  calc::reportKey(key::kFinModelRange, common::kSevError);
  error = true;
  return true;
}

} // namespace

void FinAna(DesignHeader &header, ParamBlock &params, std::span<const float> freq, int32_t &status,
            bool &error) {
  FinInputs in;
  if (!openFinCalculation(header, in, status, error))
    return;
  DesignCommon &d = designCommon();
  const FinMedium &medium = finMedium(header.medium);
  calc::Dimension W;
  calc::Sweep ws;
  if (!calc::readSweep(header, 2, "w", d.wCount, W, ws, status, error))
    return;
  const float tOverH = in.cnd.totalCm / 100.0f / in.H.value;
  calc::emitText(medium.analysisTitle);
  emitBoxLine("(' A = HL+H+HU =',F8.3,A4,2X,'B1 =',F8.3,A4,2X,'HL =',F8.3,A4,2X,'HU =',F8.3,A4)", in);
  calc::emit("(' H =',F8.3,A4,12X,'ER =',F8.3,6X,'TAND =',F8.5,4X,'T/H =',F7.4)",
             {in.H.shown(), calc::wordArg(in.H.unit.word), in.cnd.er, in.cnd.tand, tOverH});
  calc::emit("('    Freq     W/B1     W        Z0      Keff',3X,'  L/Lo    C Loss   D Loss',/,"
             "4X,A3,15X,A4,4X,'Ohms',18X,2(4X,'dB/',A3))",
             {calc::wordArg(d.reportFreqWord), calc::wordArg(W.unit.word), calc::wordArg(d.lossLengthWord),
              calc::wordArg(d.lossLengthWord)});
  const calc::FreqList fl = calc::freqList(freq);
  const float B1 = in.B1.value * 100.0f, H = in.H.value * 100.0f, A = in.A * 100.0f;
  const float F = d.inchesPerUnit;
  calc::ModelWatch models;
  const auto point = [&](float Wm, float f) {
    const float Wcm = Wm * 100.0f;
    const FinLine line = medium.model(f, Wcm, H, A, B1, in.cnd.er);
    if (lineFailed(line, error))
      return false;
    judgeAccuracy(medium, models, f, Wcm, H, A, B1, in.cnd.er, line.Keff);
    params[0] = line.Z0;
    params[1] = line.Keff;
    float cLoss = 0, dLoss = 0;
    if (in.cnd.totalIn >= kMinMetalIn) {
      const calc::SurfaceResistance sr = calc::roughResistance(in.cnd, f * 1e-9f);
      cLoss =
          FinCondLoss(Wcm, B1, in.cnd.thickCm[0], line.Keff, static_cast<float>(sr.Rs), medium.bilateral) *
          kCmPerInch * F;
    }
    if (in.cnd.tand >= kMinTand)
      dLoss = FinDielLoss(f, in.cnd.er, line.filling, line.Keff, in.cnd.tand) * kCmPerInch * F;
    const float wShown = W.unit.factor > 0.0f ? Wm / W.unit.factor : Wm;
    calc::emit(
        "(1X,F7.1,3X,F7.3,1X,F7.3,1X,F8.2,1X,F8.3,3(1X,F8.4))",
        {f * d.freqReportFactor, Wcm / B1, wShown, line.Z0, line.Keff, line.lambdaRatio, cLoss, dLoss});
    resultBlock().values[kResW - 1] = wShown;
    resultBlock().values[kResZ0 - 1] = line.Z0;
    sessionCommon().eeff = line.Keff;
    return true;
  };
  calc::forEachSweepValue(
      ws.start, ws.stop, ws.step,
      [&](float Wm) {
        return calc::forEachSweepValue(fl.start, fl.stop, fl.step, [&](float f) { return point(Wm, f); });
      },
      [&] {
        if (fl.step != 0.0f)
          calc::emitText(" ");
        return true;
      });
}

void FinSyn(DesignHeader &header, ParamBlock &params, std::span<const float> freq, int32_t &status,
            bool &error) {
  FinInputs in;
  if (!openFinCalculation(header, in, status, error))
    return;
  DesignCommon &d = designCommon();
  const FinMedium &medium = finMedium(header.medium);
  if (!(in.cnd.er > 1.0f && in.cnd.er < 3.75f)) {
    calc::reportKey(key::kFinEr, common::kSevError);
    error = true;
    return;
  }
  float z0 = 0, ze = 0, zo = 0;
  GetImp(header, params, z0, ze, zo, status, error);
  if (error || status < 0)
    return;
  const float tOverH = in.cnd.totalCm / 100.0f / in.H.value;
  calc::emitText(medium.synthesisTitle);
  emitBoxLine("(' A = HL+H+HU = ',F8.3,A4,2X,'B =',F8.3,A4,2X,'HL =',F8.3,A4,2X,'HU =',F8.3,A4)", in);
  calc::emit("(' H =',F8.3,A4,13X,'ER =',F6.2,7X,'TAND =',F8.5,4X,'T/H =',F7.4)",
             {in.H.shown(), calc::wordArg(in.H.unit.word), in.cnd.er, in.cnd.tand, tOverH});
  const float f = freq.empty() ? 0.0f : freq[0];
  const float B1 = in.B1.value * 100.0f, H = in.H.value * 100.0f, A = in.A * 100.0f;
  // The impedance fits change form across W/B1 (the unilateral line's at 0.3): the ratio is
  // bracketed on a grid of the fits' whole range, W/B1 from 1/32 below 1, and closed in.
  bool failed = false;
  const auto figure = [&](double x) -> std::optional<double> {
    const FinLine line = medium.model(f, static_cast<float>(x) * B1, H, A, B1, in.cnd.er);
    if (lineFailed(line, error)) {
      failed = true;
      return std::nullopt;
    }
    return line.Z0;
  };
  const calc::SearchResult found = calc::FindDimension(
      figure, z0, {kLowestRatio, kHighestRatio, kRatioGrid, kSynTolerance, kMaxModelCalls});
  if (failed)
    return;
  if (found.found) {
    const float Wcm = static_cast<float>(found.x) * B1;
    const FinLine line = medium.model(f, Wcm, H, A, B1, in.cnd.er);
    if (lineFailed(line, error))
      return;
    calc::ModelWatch models;
    judgeAccuracy(medium, models, f, Wcm, H, A, B1, in.cnd.er, line.Keff);
    sessionCommon().eeff = line.Keff;
    const float Wm = Wcm / 100.0f;
    calc::emit("(' W = ',F7.3,1X,A4,' F = ',F8.2,'GHz   Z0 = ',F7.2,'Ohm   Z = ',F7.2,'Ohm')",
               {Wm * calc::kInchesPerMetre * d.unitsPerInch, calc::wordArg(d.reportLengthWord), f * 1e-9f, z0,
                line.Z0});
    resultBlock().values[kResZ0 - 1] = z0;
    resultBlock().values[kResW - 1] = Wm;
    sessionCommon().wInMetres = true;
    calc::storeFoundDimension(2, Wm);
    return;
  }
  calc::tellNearestImpedance(z0, found.value, "W", found.x * B1 / 100.0);
  calc::reportKey(key::kFinNoWidth, common::kSevError);
  error = true;
}

} // namespace kez
