// Stripline and offset stripline: analysis of the single strip (centred or offset) and of
// edge-, broadside- and offset-coupled strips over sweeps of their dimensions and of
// frequency; synthesis of the widths (and spacing or offset) for target impedances; the width
// search of an offset strip.
#include <array>
#include <cmath>

#include "common/msg/error_report.h"
#include "common/msg/messages.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "kez/lineprog/calc_support.h"
#include "kez/lineprog/line_calculators.h"
#include "kez/lineprog/lineprog_internal.h"
#include "kez/lineprog/model_watch.h"
#include "linephys/metals.h"
#include "linephys/model_range.h"
#include "linephys/stripline.h"

namespace kez {

namespace {

// The calculators work in single precision: the constants are single-precision values.
constexpr float kInPerM = 100.0f / 2.54f;
constexpr float kMPerIn = 0.0254f;
constexpr float kDbPerNeper = 8.6859f;
constexpr float kDbPerNeperCoupled = 8.686f;
// Dielectric loss of a TEM line in dB per inch per GHz: pi 1e9 0.0254 / c x 8.6859.
constexpr float kTemDielectricDb = 2.311941f;
// The same in nepers: pi 1e9 0.0254 / c.
constexpr float kTemDielectricNp = 0.266172f;
// Widths from this displayed value on take one more digit position.
constexpr float kWideWidth = 999.99f;

// Mode word of the broadside routines for both modes.
constexpr int32_t kBothModes = 0;
// The least S/B and 1 - S/B the broadside pair's nearest search takes.
constexpr double kBroadsideLeast = 0.001;

struct StripInputs {
  Conductors cnd;
  float fStart = 0, fStop = 0, fStep = 0;
  float bIn = 0, tIn = 0, tb = 0, blIn = 0, b = 0, bl = 0;
  calc::SlotUnit bUnit;
};

// Surface resistance at one frequency (roughness factor applied when the metal conducts) and
// whether the skin depth is known: the coupled losses need both.
struct StripMetal {
  float Rs = 0;
  bool conducts = false;
};
StripMetal stripMetal(const Conductors &cnd, float fG) {
  StripMetal m;
  if (cnd.layers < 1)
    return m;
  calc::SurfaceResistance sr = calc::layerResistance(cnd, fG);
  m.conducts = sr.Rs != 0.0 && sr.depth != 0.0;
  if (m.conducts)
    sr.Rs *= linephys::RghFac(cnd.roughM, sr.depth);
  m.Rs = static_cast<float>(sr.Rs);
  return m;
}

void writeWidthLine(float shown, const Word4 &word) {
  if (shown < kWideWidth) {
    calc::emit("(' W = ',F7.3,A4)", {shown, calc::wordArg(word)});
  } else {
    calc::emit("(' W = ',F8.3,A4)", {shown, calc::wordArg(word)});
  }
}

// The single strip, centred or offset: W outer, frequency inner.
void singleStripAnalysis(const DesignHeader &header, ParamBlock &params, const StripInputs &in, float wStart,
                         float wStop, float wStep, bool &error) {
  DesignCommon &d = designCommon();
  const bool offset = header.medium == kOsl;
  const calc::SlotUnit wUnit = calc::slotUnit(header, kSlotW);
  if (offset) {
    const calc::SlotUnit blUnit = calc::slotUnit(header, kSlotBl);
    calc::emit("(/,29X,'Offset Stripline',/,' B =',F7.3,A4,' BL =',F7.3,A4,' ER =',F6.2,'   TAND =',F7.5,"
               "' T/B =',F6.4,/)",
               {calc::enteredValue(kSlotH, in.bUnit), calc::wordArg(in.bUnit.word),
                calc::enteredValue(kSlotBl, blUnit), calc::wordArg(blUnit.word), in.cnd.er, in.cnd.tand,
                in.tb});
  } else {
    calc::emit(
        "(/,' ',19X,'Single Stripline',/,' B = ',F8.3,A4,3X,'ER = ',F6.2,3X,'TAND = ',F7.5,3X,'T/B = ',F6.4)",
        {calc::enteredValue(kSlotH, in.bUnit), calc::wordArg(in.bUnit.word), in.cnd.er, in.cnd.tand, in.tb});
  }
  calc::emit("(' ',2X,'Freq',3X,'Width',4X,'W/B',7X,'Z0',6X,'D Loss',4X,'C Loss',4X,'T Loss',/,"
             "' ',3X,A3,4X,A4,13X,'Ohms',1X,3(4X,'dB/',A3))",
             {calc::wordArg(d.reportFreqWord), calc::wordArg(wUnit.word), calc::wordArg(d.lossLengthWord),
              calc::wordArg(d.lossLengthWord), calc::wordArg(d.lossLengthWord)});
  const float F = d.inchesPerUnit;
  // The offset strip at mid-height is the centred strip.
  const bool centred = !offset || in.bl * 2.0f == in.b;
  const float sqrtEr = std::sqrt(in.cnd.er);
  calc::ModelWatch models;
  const auto widthBlock = [&](float W) {
    const float wIn = W * kInPerM;
    const float wb = wIn / in.bIn;
    return calc::forEachSweepValue(in.fStart, in.fStop, in.fStep, [&](float f) {
      const float fG = f * 1e-9f;
      const float Rs = stripMetal(in.cnd, fG).Rs;
      float z0 = 0, dLoss = 0, cLoss = 0;
      bool valid = true;
      if (centred) {
        double Z = 0, alpha = 0;
        linephys::StpZ0(wIn, in.bIn, in.tIn, in.cnd.er, Z);
        if (calc::failed(error))
          return false;
        linephys::StpLs1(wIn, in.bIn, in.tIn, in.cnd.er, Rs, alpha);
        if (calc::failed(error))
          return false;
        z0 = static_cast<float>(Z);
        dLoss = kTemDielectricDb * sqrtEr * in.cnd.tand * fG * F;
        cLoss = kDbPerNeper * static_cast<float>(alpha) * F;
      } else {
        if (in.bIn - in.tIn <= in.blIn) {
          calc::emit("(1X,' BL must be less than [B-T]')");
          calc::reportKey(common::msgkey::kLineOffsetRange, common::kSevError);
          error = true;
          return false;
        }
        // The strip and its image in the nearer ground plane form a broadside pair whose odd
        // mode is the offset strip.
        const float v = in.bIn / 2.0f >= in.blIn ? in.blIn : in.bIn - in.blIn - in.tIn;
        valid = models.valid(linephys::kOffsetStrip, {wIn / (2.0 * v), 0.0, 0.0});
        double ze = 0, zo = 0, ce = 0, co = 0;
        linephys::BdsdAn(wIn, 2.0f * v, 2.0f * in.bIn, in.tIn, in.cnd.er, ze, zo, linephys::kOddModeOnly);
        if (calc::failed(error))
          return false;
        linephys::BdsdLs(wIn, 2.0f * v, 2.0f * in.bIn, in.tIn, in.cnd.er, Rs, ce, co, linephys::kOddModeOnly);
        if (calc::failed(error))
          return false;
        z0 = static_cast<float>(zo);
        const float dNp = kTemDielectricNp * sqrtEr * in.cnd.tand * fG;
        cLoss = kDbPerNeper * static_cast<float>(co) * F;
        dLoss = kDbPerNeper * dNp * F;
      }
      params[0] = z0;
      params[1] = in.cnd.er;
      const float shown = wIn * kMPerIn / wUnit.factor;
      const float fShown = f * d.freqReportFactor;
      // An impedance beyond its model's range is shown as asterisks, and so is the loss formed
      // from it.
      const auto ifValid = [valid](float x) {
        return valid ? common::FmtArg(x) : common::FmtArg(calc::kNotValid);
      };
      if (shown < kWideWidth) {
        calc::emit("(' ',F7.1,1X,F7.3,1X,F7.3,1X,F8.2,3(2X,F8.4))",
                   {fShown, shown, wb, ifValid(z0), dLoss, ifValid(cLoss), ifValid(cLoss + dLoss)});
      } else {
        calc::emit("(' ',F7.1,1X,F8.3,1X,F7.3,1X,F8.2,3(2X,F8.4))",
                   {fShown, shown, wb, ifValid(z0), dLoss, ifValid(cLoss), ifValid(cLoss + dLoss)});
      }
      resultBlock().values[kResZ0 - 1] = valid ? z0 : kNoResult;
      resultBlock().values[kResW - 1] = shown;
      return true;
    });
  };
  calc::forEachSweepValue(wStart, wStop, wStep, widthBlock, [&] {
    if (in.fStep != 0.0f)
      calc::emitText(" ");
    return true;
  });
}

// The units the coupled rows show their dimensions in, and one point of their sweeps (metres,
// hertz).
struct CoupledUnits {
  calc::SlotUnit s, w, wc;
};
struct CoupledPoint {
  float WC, S, W, f;
};

// The results and parameter words every coupled row leaves; a pair that is not valid sends no
// impedances.
void keepCoupledResults(const StripInputs &in, double ze, double zo, bool valid, ParamBlock &params) {
  resultBlock().values[kResZE - 1] = valid ? static_cast<float>(ze) : kNoResult;
  resultBlock().values[kResZO - 1] = valid ? static_cast<float>(zo) : kNoResult;
  params[kParamZE] = static_cast<float>(ze);
  params[3] = in.cnd.er;
  params[kParamZO] = static_cast<float>(zo);
  params[5] = in.cnd.er;
}

// The model of the offset-coupled pair at one point, with the quantities of its range: the
// analysis takes the tight-coupling formulas from an overlap of 0.35 separations on.
struct OffsetModel {
  const linephys::MediumModel *model;
  linephys::ModelValues values;
};
OffsetModel offsetModel(double w, double wc, double s, double b) {
  if (wc / s >= linephys::kOffsetStripsTight.bounds[0].lowMargin)
    return {&linephys::kOffsetStripsTight, {wc / s, w / (b - s), 0.0}};
  return {&linephys::kOffsetStripsLoose, {wc / s, w / (b + s), 0.0}};
}

// One row of the offset-coupled pair; false when the model failed.
bool offsetCoupledRow(const StripInputs &in, const CoupledPoint &p, const CoupledUnits &u,
                      calc::ModelWatch &models, ParamBlock &params, bool &error) {
  const DesignCommon &d = designCommon();
  const float sIn = p.S * kInPerM;
  const float wIn = p.W * kInPerM;
  const float wcIn = p.WC * kInPerM;
  const OffsetModel m = offsetModel(wIn, wcIn, sIn, in.bIn);
  bool valid = models.valid(*m.model, m.values);
  double ze = 0, zo = 0;
  if (valid) {
    // The routine corrects its width arguments for the thickness: each point passes the entered
    // widths.
    double w = wIn, wc = wcIn;
    int32_t offStatus = 0;
    linephys::OffAnl(in.tIn, in.cnd.er, in.bIn, sIn, w, wc, ze, zo, offStatus);
    if (calc::failed(error))
      return false;
    valid = models.validPair(*m.model, m.values, ze, zo);
  }
  const auto ifValid = [valid](double x) {
    return valid ? common::FmtArg(x) : common::FmtArg(calc::kNotValid);
  };
  calc::emit("(' ',F7.1,3(1X,F8.3,1X,F7.3),2(2X,F7.2))",
             {p.f * d.freqReportFactor, p.WC / u.wc.factor, wcIn / in.bIn, p.S / u.s.factor, sIn / in.bIn,
              p.W / u.w.factor, wIn / in.bIn, ifValid(ze), ifValid(zo)});
  resultBlock().values[kResW - 1] = p.W / u.w.factor;
  resultBlock().values[kResS - 1] = p.S / u.s.factor;
  resultBlock().values[kResWC - 1] = p.WC / u.wc.factor;
  keepCoupledResults(in, ze, zo, valid, params);
  return true;
}

// One row of the edge-coupled (coplanar) or broadside-coupled pair; false when the model failed.
bool sideOrBroadsideRow(const StripInputs &in, const CoupledPoint &p, bool broadside,
                        calc::ModelWatch &models, ParamBlock &params, bool &error) {
  const DesignCommon &d = designCommon();
  const float sIn = p.S * kInPerM, sb = sIn / in.bIn;
  const float wIn = p.W * kInPerM, wb = wIn / in.bIn;
  const float fG = p.f * 1e-9f;
  const StripMetal metal = stripMetal(in.cnd, fG);
  double ze = 0, zo = 0, ce = 0, co = 0;
  bool valid = true;
  if (broadside) {
    const linephys::ModelValues ratios{wIn / sIn, wIn / (in.bIn - sIn), 0.0};
    linephys::BdsdAn(wIn, sIn, in.bIn, in.tIn, in.cnd.er, ze, zo, kBothModes);
    if (calc::failed(error))
      return false;
    valid = models.validPair(linephys::kBroadsideStrips, ratios, ze, zo);
    if (metal.conducts) {
      linephys::BdsdLs(wIn, sIn, in.bIn, in.tIn, in.cnd.er, metal.Rs, ce, co, kBothModes);
      if (calc::failed(error))
        return false;
    }
  } else {
    linephys::CopLan(wb, sb, in.tb, in.cnd.er, ze, zo);
    if (calc::failed(error))
      return false;
    if (metal.conducts)
      linephys::CplStpLs(in.bIn, wb, sb, in.tb, in.cnd.er, metal.Rs, ze, zo, ce, co);
  }
  const float F = d.inchesPerUnit;
  const float dNp = kTemDielectricNp * std::sqrt(in.cnd.er) * in.cnd.tand * fG;
  const float even = (static_cast<float>(ce) + dNp) * kDbPerNeperCoupled * F;
  const float odd = (static_cast<float>(co) + dNp) * kDbPerNeperCoupled * F;
  const auto ifValid = [valid](double x) {
    return valid ? common::FmtArg(x) : common::FmtArg(calc::kNotValid);
  };
  calc::emit("(' ',F7.1,2(1X,F7.3),2(1X,F6.1),2(5X,F7.4))",
             {p.f * d.freqReportFactor, sb, wb, ifValid(ze), ifValid(zo), ifValid(even), ifValid(odd)});
  keepCoupledResults(in, ze, zo, valid, params);
  return true;
}

// Edge-, broadside- and offset-coupled strips: WC ("ocl"), S, W, frequency.
void coupledStripAnalysis(DesignHeader &header, ParamBlock &params, const StripInputs &in, float wStart,
                          float wStop, float wStep, int32_t &status, bool &error) {
  DesignCommon &d = designCommon();
  calc::Sweep s;
  if (!calc::readLengthList(header, kSlotS, "s", d.sCount, true, s, status, error))
    return;
  const calc::SlotUnit sUnit = calc::slotUnit(header, kSlotS);
  const calc::SlotUnit wUnit = calc::slotUnit(header, kSlotW);
  const int32_t config = header.configuration;
  const bool ocl = config == kOcl;
  const bool bcl = config == kBcl;
  float wcStart = 0, wcStop = 0, wcStep = 0;
  calc::SlotUnit wcUnit;
  if (ocl) {
    float wc = 0;
    GetDim(header, kSlotWc, "wc", true, wc, status, error);
    if (error || status < 0)
      return;
    if (!(d.wcCount > 0.0f))
      d.wcCount = 1.0f;
    GetSweep(header, kSlotWc, static_cast<int>(d.wcCount), wcStart, wcStop, wcStep, error);
    if (error)
      return;
    wcUnit = calc::slotUnit(header, kSlotWc);
    calc::emit("(/,' ',5X,'Offset Parallel Coupled Strip Lines',/,' ',1X,'B = ',F8.3,A4,3X,'ER = ',F6.2,/)",
               {calc::enteredValue(kSlotH, in.bUnit), calc::wordArg(in.bUnit.word), in.cnd.er});
    calc::emit("(' ',1X,'Freq',6X,'WC',6X,'WC/B',6X,'S',7X,'S/B',6X,'W',7X,'W/B',6X,'ZE',7X,'ZO',/,"
               "' ',2X,A3,6X,A4,2(13X,A4),13X,'Ohms',5X,'Ohms')",
               {calc::wordArg(d.reportFreqWord), calc::wordArg(wcUnit.word), calc::wordArg(sUnit.word),
                calc::wordArg(wUnit.word)});
  } else {
    calc::emit(bcl ? "(/,' ',13X,'Broadside Coupled Strip Lines')"
                   : "(/,' ',13X,'Coplanar Coupled Strip Lines')");
    calc::emit(
        "(' ',1X,'B = ',F8.3,A4,3X,'ER = ',F6.2,3X,'TAND = ',F7.5,3X,'T/B = ',F6.4,/)",
        {calc::enteredValue(kSlotH, in.bUnit), calc::wordArg(in.bUnit.word), in.cnd.er, in.cnd.tand, in.tb});
    calc::emit("(' ',1X,'Freq',5X,'S/B',5X,'W/B',6X,'ZE',5X,'ZO',3X,'Cond + Diel Loss (dB/',A3,')',/,"
               "' ',2X,A3,21X,'Ohms',3X,'Ohms',3X,'Even Mode',4X,'Odd Mode')",
               {calc::wordArg(d.lossLengthWord), calc::wordArg(d.reportFreqWord)});
  }
  const CoupledUnits units{sUnit, wUnit, wcUnit};
  calc::ModelWatch models;
  // Offset-coupled width WC outermost (one value for the other pairs), then S, W and frequency.
  calc::forEachSweepValue(wcStart, ocl ? wcStop : wcStart, ocl ? wcStep : 0.0f, [&](float WC) {
    return calc::forEachSweepValue(s.start, s.stop, s.step, [&](float S) {
      return calc::forEachSweepValue(wStart, wStop, wStep, [&](float W) {
        return calc::forEachSweepValue(in.fStart, in.fStop, in.fStep, [&](float f) {
          const CoupledPoint p{WC, S, W, f};
          const bool ok = ocl ? offsetCoupledRow(in, p, units, models, params, error)
                              : sideOrBroadsideRow(in, p, bcl, models, params, error);
          return ok;
        });
      });
    });
  });
}

// Reads what every stripline calculator needs: substrate, metals and B.
bool readStripInputs(StripInputs &in, int32_t &status, bool &error) {
  calc::clearModelError();
  error = false;
  bool cndError = false;
  GetCnd(in.cnd, cndError);
  if (cndError) {
    error = true;
    return false;
  }
  sessionCommon().eeff = in.cnd.er;
  return !error && status >= 0;
}

bool readB(DesignHeader &header, StripInputs &in, int32_t &status, bool &error) {
  GetDim(header, kSlotH, "b", true, in.b, status, error);
  if (error || status < 0 || !calc::positiveDimension(in.b, "b"))
    return false;
  in.bUnit = calc::slotUnit(header, kSlotH);
  in.bIn = in.b * kInPerM;
  in.tIn = in.cnd.totalIn;
  in.tb = in.tIn / in.bIn;
  return true;
}

bool readBL(DesignHeader &header, StripInputs &in, int32_t &status, bool &error) {
  GetDim(header, kSlotBl, "bl", true, in.bl, status, error);
  if (error || status < 0 || !calc::positiveDimension(in.bl, "bl"))
    return false;
  in.blIn = in.bl * kInPerM;
  return true;
}

// Stores a found dimension in the design: metres, in the report length word.
void storeDimension(int slot, float inchesValue) {
  DesignCommon &d = designCommon();
  auto k = static_cast<std::size_t>(slot - 1);
  d.values[k] = inchesValue * kMPerIn;
  d.unitWords[k] = d.reportLengthWord;
}

} // namespace

bool OslWidth(double Z0, double B, double BL, double T, double ER, double &W) {
  double w0 = 0;
  linephys::StpW(Z0, B, T, ER, w0);
  if (BL == B / 2.0) {
    W = w0;
    return true;
  }
  double lower = 0.02 * w0;
  double upper = 1.1 * w0;
  double w = w0;
  const double s = BL > B / 2.0 ? 2.0 * B - 2.0 * BL - 2.0 * T : 2.0 * BL;
  constexpr int kMaxEvaluations = 101;
  for (int n = 0; n < kMaxEvaluations; ++n) {
    double ze = 0, zo = 0;
    linephys::BdsdAn(w, s, 2.0 * B, T, ER, ze, zo, linephys::kOddModeOnly);
    // The model has said why it failed; the search cannot go on without it.
    if (calc::modelFailed())
      return false;
    const double r = (zo - Z0) / Z0;
    if (std::fabs(r) <= 1e-4) {
      W = w;
      return true;
    }
    if (r <= 0.0) {
      upper = w;
    } else {
      lower = w;
    }
    w = (lower + upper) / 2.0;
  }
  calc::emit("(1X,' Can not find the root After 100 iteration')");
  return false;
}

void SlAna(DesignHeader &header, ParamBlock &params, std::span<const float> freq, int32_t &status,
           bool &error) {
  StripInputs in;
  const calc::FreqList fl = calc::freqList(freq);
  in.fStart = fl.start;
  in.fStop = fl.stop;
  in.fStep = fl.step;
  if (!readStripInputs(in, status, error))
    return;
  DesignCommon &d = designCommon();
  calc::Sweep w;
  if (!calc::readLengthList(header, kSlotW, "w", d.wCount, true, w, status, error))
    return;
  if (!readB(header, in, status, error))
    return;
  if (header.medium == kOsl && !readBL(header, in, status, error))
    return;
  if (header.configuration < kCpl) {
    singleStripAnalysis(header, params, in, w.start, w.stop, w.step, error);
  } else {
    coupledStripAnalysis(header, params, in, w.start, w.stop, w.step, status, error);
  }
}

namespace {

// The broadside pair inside its model's range (W/S from 0.7, W/(B-S) from 0.35) whose impedances lie
// nearest the targets by the logarithms of both: a grid of S/B and of W above the range's least
// width, then a finer one around the nearest; false when no pair of the grid is analysed.
bool broadsideNearest(float ze, float zo, const StripInputs &in, double &nearE, double &nearO, double &w,
                      double &s) {
  const double b = in.bIn, t = in.tIn;
  // The grid's lines that the model cannot take say nothing; the error word is left as it was.
  const int32_t flag = designCommon().ErrFlag();
  common::msg_discard_begin();
  double best = INFINITY, bestX = 0.0, bestY = 0.0;
  const auto scan = [&](double x0, double xReach, double xStep, double y0, double yReach, double yStep) {
    for (double x = std::max(x0 - xReach, kBroadsideLeast); x <= std::min(x0 + xReach, 1.0 - kBroadsideLeast);
         x += xStep)
      for (double y = std::max(y0 - yReach, 0.0); y <= y0 + yReach; y += yStep) {
        const double sIn = x * b;
        if (!(b > sIn + 2.0 * t))
          continue;
        const double wIn = std::max(0.7 * sIn, 0.35 * (b - sIn)) * std::exp(y);
        double e = 0.0, o = 0.0;
        linephys::BdsdAn(wIn, sIn, b, t, in.cnd.er, e, o, kBothModes);
        if (!(e > 0.0) || !(o > 0.0))
          continue;
        const double d = std::hypot(std::log(e / ze), std::log(o / zo));
        if (d < best) {
          best = d;
          bestX = x;
          bestY = y;
          nearE = e;
          nearO = o;
          w = wIn;
          s = sIn;
        }
      }
  };
  scan(0.5, 0.5, 0.01, 2.5, 2.5, 0.05);
  if (std::isfinite(best))
    scan(bestX, 0.01, 0.0005, bestY, 0.05, 0.0025);
  common::msg_discard_end();
  designCommon().ErrFlag() = flag;
  return std::isfinite(best);
}

} // namespace

void SlSyn(DesignHeader &header, ParamBlock &params, std::span<const float> freq, int32_t &status,
           bool &error) {
  StripInputs in;
  const float fG = (freq.empty() ? 0.0f : freq[0]) * 1e-9f;
  if (!readStripInputs(in, status, error))
    return;
  if (!readB(header, in, status, error))
    return;
  float z0 = 0, ze = 0, zo = 0;
  GetImp(header, params, z0, ze, zo, status, error);
  if (error || status < 0)
    return;
  DesignCommon &d = designCommon();
  d.wCount = 1;
  d.wKind = 1;
  if (header.configuration < kCpl) {
    double w = 0;
    if (header.medium == kOsl) {
      if (!readBL(header, in, status, error))
        return;
      if (!OslWidth(z0, in.bIn, in.blIn, in.tIn, in.cnd.er, w)) {
        // The search has written why; without a model message the target was out of reach.
        if (!calc::modelFailed())
          detail::ReportSynthesisMissed("Z0 = " + detail::ShortNumber(z0) + " ohms");
        error = true;
        return;
      }
    } else {
      linephys::StpW(z0, in.bIn, in.tIn, in.cnd.er, w);
    }
    const float wIn = static_cast<float>(w);
    storeDimension(kSlotW, wIn);
    const float shown = wIn * d.unitsPerInch;
    writeWidthLine(shown, d.reportLengthWord);
    resultBlock().values[kResW - 1] = shown;
    return;
  }
  d.sCount = 1;
  d.sKind = 1;
  if (header.configuration == kOcl) {
    float S = 0;
    GetDim(header, kSlotS, "s", true, S, status, error);
    if (error || status < 0 || !calc::positiveDimension(S, "s"))
      return;
    const float sIn = S * kInPerM;
    double w = 0, wc = 0, third = 0;
    // Status 0 asks the routine to report every failure.
    int32_t quiet = 0;
    linephys::OCL_Offset(ze, zo, in.cnd.er, in.bIn, sIn, w, wc, third, quiet);
    const float corr =
        in.tIn > 1e-20f ? in.tIn * std::log((in.bIn - sIn) / in.tIn + 1.0f) / common::kPiSingle : 0.0f;
    if (calc::failed(error)) {
      // The routine has said why; the realisable pair nearest the targets is told.
      double nearE = 0, nearO = 0;
      if (linephys::OCL_Nearest(ze, zo, in.cnd.er, in.bIn, sIn, nearE, nearO, w, wc))
        calc::tellNearestPair({ze, zo}, {nearE, nearO}, {"W", (w - corr) * kMPerIn},
                              {"WC", (wc - corr) * kMPerIn});
      return;
    }
    const float wIn = static_cast<float>(w) - corr;
    const float wcIn = static_cast<float>(wc) - corr;
    storeDimension(kSlotW, wIn);
    storeDimension(kSlotWc, wcIn);
    d.wcCount = 1;
    d.wcFlag = 1;
    const float wShown = wIn * d.unitsPerInch;
    const float wcShown = wcIn * d.unitsPerInch;
    calc::emit("(' W = ',F7.3,A4,1X,'WC = ',F8.3,A4)",
               {wShown, calc::wordArg(d.reportLengthWord), wcShown, calc::wordArg(d.reportLengthWord)});
    resultBlock().values[kResW - 1] = wShown;
    resultBlock().values[kResWC - 1] = wcShown;
    return;
  }
  double w = 0, s = 0;
  const int32_t kind = header.configuration == kBcl ? linephys::kBroadsideCoupled : linephys::kEdgeCoupled;
  linephys::CoupledNearest nearest;
  linephys::CopSyn(ze, zo, in.bIn, in.tIn, in.cnd.er, fG, kind, w, s, &nearest);
  // A broadside pair found beyond its model's range is a miss as a failed search is.
  const bool broadsideBeyond =
      kind == linephys::kBroadsideCoupled && !calc::modelFailed() &&
      linephys::JudgeModel(linephys::kBroadsideStrips, {w / s, w / (in.bIn - s), 0.0}) ==
          linephys::ModelUse::kBeyond;
  // The routine has said why it failed; there are no dimensions to show or keep, and the pair
  // nearest the targets its search reached is told (for the broadside pair, the nearest inside its
  // model's range).
  if (calc::failed(error) || broadsideBeyond) {
    error = true;
    if (kind == linephys::kBroadsideCoupled)
      broadsideNearest(ze, zo, in, nearest.Z0e, nearest.Z0o, nearest.w, nearest.s);
    calc::tellNearestPair({ze, zo}, {nearest.Z0e, nearest.Z0o}, {"W", nearest.w * kMPerIn},
                          {"S", nearest.s * kMPerIn});
    return;
  }
  const float wIn = static_cast<float>(w);
  const float sIn = static_cast<float>(s);
  storeDimension(kSlotW, wIn);
  storeDimension(kSlotS, sIn);
  const float wShown = wIn * d.unitsPerInch;
  const float sShown = sIn * d.unitsPerInch;
  calc::emit("(' W = ',F7.3,A4,1X,'S = ',F7.3,A4)",
             {wShown, calc::wordArg(d.reportLengthWord), sShown, calc::wordArg(d.reportLengthWord)});
  resultBlock().values[kResW - 1] = wShown;
  resultBlock().values[kResS - 1] = sShown;
}

} // namespace kez
