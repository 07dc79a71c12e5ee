// Coplanar waveguide on an ungrounded substrate in a box ("cpw") and on a grounded substrate
// ("gcpw"): analysis over a frequency sweep and a sweep of the ratio W/(W+2G), with the box
// cut-off of the ungrounded line; synthesis of the centre-strip width for a target impedance.
#include <algorithm>
#include <cmath>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "kez/lineprog/enclosed_calc.h"
#include "kez/lineprog/lineprog_internal.h"
#include "kez/lineprog/model_watch.h"
#include "linephys/coplanar.h"
#include "linephys/mcpl/mcpl.h"

namespace kez {

namespace key = common::msgkey;

namespace {

constexpr float kNoBox = 1e-6f; // metres
constexpr float kMinMetalCm = 1e-7f;
constexpr float kDbPerNeperCpw = 8.68f;
constexpr float kDbPerNeperGcpw = 8.686f;
constexpr float kMetresPerInch = 0.0254f;
constexpr float kCmPerInch = 2.54f;
constexpr float kLowestStart = 0.1f; // hertz: a start at or below it means 1 GHz
constexpr int kMaxBisection = 100;
constexpr float kSynTolerance = 0.001f;

struct CpwLine {
  float ee = 0, Z0 = 0;
  float eeStatic = 0; // before the dispersion law
};

// Speed of light in metres per second, for the cut-off of the substrate's TE surface wave.
constexpr double kLightMetres = 299792458.0;

// Whether the dispersive values of an ungrounded line may be shown, by the law's range. Lengths
// in metres, f in hertz.
bool cpwLawValid(calc::LawWatch &laws, float W, float G, float H, float ER, float f, const CpwLine &line) {
  if (!(ER > 1.0f) || !(f > 0.0f))
    return true;
  const double fTE = kLightMetres / (4.0 * H * std::sqrt(ER - 1.0));
  return laws.valid(linephys::kCoplanarDispersion, f / fTE,
                    {ER, static_cast<double>(W) / H, static_cast<double>(W) / G}, line.eeStatic, line.ee);
}

// Impedance and permittivity of either medium at f; false when a model failed (reported).
bool cpwModel(bool grounded, float W, float G, float T, float H, float HU, float HL, float ER, float f,
              CpwLine &out) {
  double ee = 0, z = 0;
  if (grounded) {
    linephys::CpwZEf(W, G, T, H, HU, ER, ee, z);
  } else {
    linephys::CPW(T, G, W, H, HU, HL, ER, ee, z);
    if (calc::modelFailed())
      return false;
    out.eeStatic = static_cast<float>(ee);
    double radiation = 0;
    linephys::CPW3(G, W, H, T, ER, f, ee, z, radiation);
  }
  if (calc::modelFailed())
    return false;
  out.ee = static_cast<float>(ee);
  out.Z0 = static_cast<float>(z);
  return true;
}

struct CpwInputs {
  Conductors cnd;
  float ER = 0;
  calc::Dimension W, G, H;
  float HU = 0, HL = 0, A = 0;
  bool boxGiven = false;
};

// HU: 0 (none given) is 20 H; a cover given is taken as given, however low, and must be at least
// 0.01 H (key 260); the models' ranges judge it against the slots.
bool readCover(DesignHeader &header, CpwInputs &in, int32_t &status, bool &error) {
  GetDim(header, 8, "hu", false, in.HU, status, error);
  if (error || status < 0)
    return false;
  if (in.HU == 0.0f)
    in.HU = 20.0f * in.H.value;
  if (in.HU < 0.01f * in.H.value) {
    calc::reportKey(key::kCpwCoverLow, common::kSevError);
    return false;
  }
  return true;
}

bool readLower(DesignHeader &header, bool grounded, CpwInputs &in, int32_t &status, bool &error) {
  if (grounded) {
    in.HL = 0.0f;
    return true;
  }
  GetDim(header, 9, "hl", false, in.HL, status, error);
  if (error || status < 0)
    return false;
  if (!(in.HL > 0.0f))
    in.HL = 20.0f * in.H.value;
  return true;
}

bool readConductors(CpwInputs &in, bool &error) {
  GetCnd(in.cnd, error);
  if (error)
    return false;
  in.ER = in.cnd.er; // from 1 up, as read: the models hold an air-filled line
  return true;
}

// The ratios W/(W+2G) of the analysis: the typed list in the ratio form, else the one ratio.
struct RatioSweep {
  float start = 0, stop = 0, step = 0;
};

} // namespace

void CpwAna(DesignHeader &header, ParamBlock &params, std::span<const float> freq, int32_t &status,
            bool &error) {
  common::SetRtn("KEZCPW");
  calc::clearModelError();
  DesignCommon &d = designCommon();
  const bool grounded = header.medium == kGcpw;
  const calc::FreqList fl = calc::freqList(freq);
  float fStart = fl.start <= kLowestStart ? 1e9f : fl.start;
  CpwInputs in;
  if (!readConductors(in, error))
    return;
  const bool ratioForm = d.wKind == 3.0f;
  if (!calc::readDimensions(header, {{2, "w", &in.W}, {5, "g", &in.G}, {1, "h", &in.H}}, status, error))
    return;
  if (!calc::positiveDimension(in.G.value, "g") || !calc::positiveDimension(in.H.value, "h"))
    return;
  if (!readCover(header, in, status, error) || !readLower(header, grounded, in, status, error))
    return;
  GetDim(header, 10, "a", false, in.A, status, error);
  if (error || status < 0)
    return;
  const float G = in.G.value, H = in.H.value;
  RatioSweep k;
  if (ratioForm) {
    GetSweep(header, 2, static_cast<int>(d.wCount), k.start, k.stop, k.step, error);
    if (error)
      return;
    if (k.stop > 1.0f)
      k.stop = 1.0f;
    if (k.stop >= 1.0f)
      k.stop -= k.step;
  } else {
    if (!calc::positiveDimension(in.W.value, "w"))
      return;
    k.start = k.stop = in.W.value / (in.W.value + 2.0f * G);
  }
  const float W0 = ratioForm ? 2.0f * k.start * G / (1.0f - k.start) : in.W.value;
  in.boxGiven = in.A > kNoBox;
  if (!in.boxGiven)
    in.A = 20.0f * (W0 + 2.0f * G);
  if (in.boxGiven && W0 + 2.0f * G > in.A) {
    calc::reportKey(key::kCpwWiderThanBox, common::kSevError);
    return;
  }
  // A ratio outside (0, 1) gives a negative or infinite width.
  if (!(k.start > 0.0f && k.start < 1.0f) || !(k.stop > 0.0f && k.stop < 1.0f)) {
    calc::reportKey(key::kCpwModulus, common::kSevError);
    return;
  }
  const float T = in.cnd.totalCm / 100.0f;
  calc::emitText(grounded
                     ? std::string(" ") + std::string(15, ' ') + "Coplanar Waveguide (Grounded Substrate)"
                     : std::string(" ") + std::string(14, ' ') + "Coplanar Waveguide (Ungrounded Substrate)");
  if (!grounded && in.boxGiven && in.HU >= 0.1f * H && in.HU <= 20.0f * H) {
    float fc = 0.0f;
    linephys::BoxCutoff(in.A * 100.0f, in.HL * 100.0f, H * 100.0f, in.HU * 100.0f, in.ER, fc);
    if (fc >= 0.1f)
      calc::emit("(' Lowest order waveguide cut-off frequency: ',F7.3,1X,'GHz')", {fc});
  }
  const float gShown = in.G.shown();
  calc::emit("(' G = ',F8.3,A4,2X,'H/G = ',F6.1,2X,'ER = ',F6.2,2X,'TAND = ',F7.5,2X,'T/G = ',F6.4)",
             {gShown, calc::wordArg(in.G.unit.word), H / G, in.ER, in.cnd.tand, T / G});
  resultBlock().values[kResG - 1] = gShown;
  const calc::SlotUnit &wUnit = ratioForm ? in.G.unit : in.W.unit;
  calc::emit("('   Freq',2X,'W/(W+2G)',5X,'W',8X,'Z0',7X,'Keff',4X,'C Loss',5X,'D loss',5X,'T Loss',/,"
             "3X,A3,16X,A3,5X,'Ohm',11X,3(3X,'(db/',A3,')'))",
             {calc::wordArg(d.reportFreqWord), calc::wordArg(wUnit.word), calc::wordArg(d.lossLengthWord),
              calc::wordArg(d.lossLengthWord), calc::wordArg(d.lossLengthWord)});
  const float F = d.inchesPerUnit;
  calc::LawWatch laws;
  calc::ModelWatch models;
  // The grounded line's mapping holds for slots narrow against the substrate and the cover.
  const linephys::ModelValues slotRatios{static_cast<double>(G) / H, static_cast<double>(G) / in.HU, 0.0};
  // The shielded line's for slots narrow against the substrate and both shields, and side walls
  // (where the box is given) well beyond the slots.
  const auto shieldRatios = [&](float W) {
    const double span = static_cast<double>(W) + 2.0 * G;
    const double farther = std::max(static_cast<double>(in.HU), static_cast<double>(H) + in.HL);
    return linephys::ModelValues{span / H, span / in.HL, static_cast<double>(G) / in.HU,
                                 in.boxGiven ? (in.A - span) / farther : linephys::kNoBound};
  };
  // Without the ratio form the line has its one width.
  calc::forEachSweepValue(k.start, k.stop, ratioForm ? k.step : 0.0f, [&](float ratio) {
    const float W = 2.0f * ratio * G / (1.0f - ratio);
    return calc::forEachSweepValue(fStart, fl.stop, fl.step, [&](float f) {
      calc::SurfaceResistance sr;
      if (in.cnd.totalCm > kMinMetalCm)
        sr = calc::roughResistance(in.cnd, f * 1e-9f);
      CpwLine line;
      float cLoss = 0, dLoss = 0;
      bool valid = true;
      if (grounded) {
        if (!cpwModel(true, W * 100.0f, G * 100.0f, T * 100.0f, H * 100.0f, in.HU * 100.0f, 0.0f, in.ER, f,
                      line)) {
          error = true;
          return false;
        }
        valid = models.valid(linephys::kConductorBackedCoplanar, slotRatios);
        dLoss = linephys::DLosCm(line.ee, in.ER, in.cnd.tand, f * 1e-9f) * F * kCmPerInch;
        if (T > 0.0f) {
          double z = line.Z0, depth = sr.depth, Rs = sr.Rs, alpha = 0;
          linephys::LOSSW(W * 100.0, G * 100.0, H * 100.0, in.HU * 100.0, T * 100.0, z, depth, Rs, alpha);
          if (calc::modelFailed()) {
            error = true;
            return false;
          }
          cLoss = static_cast<float>(alpha) * F * kCmPerInch * kDbPerNeperGcpw;
        }
      } else {
        if (!(ratio < 1.0f)) {
          calc::reportKey(key::kCpwModulus, common::kSevError);
          error = true;
          return false;
        }
        if (!cpwModel(false, W, G, T, H, in.HU, in.HL, in.ER, f, line)) {
          error = true;
          return false;
        }
        if (T > 0.0f) {
          double alpha = 0;
          linephys::CPWLOS(W, G, T, sr.Rs, line.Z0, line.ee, alpha);
          if (calc::modelFailed()) {
            error = true;
            return false;
          }
          cLoss = static_cast<float>(alpha) * kDbPerNeperCpw * kMetresPerInch * F;
        }
        float dl = 0;
        linephys::DLosM(in.ER, line.ee, in.cnd.tand, f, dl);
        dLoss = dl * kMetresPerInch * F;
        const bool modelValid = models.valid(linephys::kShieldedCoplanar, shieldRatios(W));
        valid = cpwLawValid(laws, W, G, H, in.ER, f, line) && modelValid;
      }
      const float wShown = W / wUnit.factor;
      // Values of a law or model too far outside its range are shown as asterisks and not sent (the
      // conductor loss too, which comes from Z0).
      const auto shown = [valid](float v) {
        return valid ? common::FmtArg(v) : common::FmtArg(calc::kNotValid);
      };
      calc::emit("(1X,F7.1,F7.3,3X,F7.3,3X,F6.2,4X,F6.3,3(3X,F7.4))",
                 {f * d.freqReportFactor, ratio, wShown, shown(line.Z0), shown(line.ee), shown(cLoss),
                  shown(dLoss), shown(cLoss + dLoss)});
      resultBlock().values[kResW - 1] = wShown;
      resultBlock().values[kResZ0 - 1] = valid ? line.Z0 : kNoResult;
      resultBlock().values[kResWRatio - 1] = ratio;
      params[0] = line.Z0;
      params[1] = line.ee;
      sessionCommon().eeff = valid ? line.ee : -1.0f;
      return true;
    });
  });
}

void CpwSyn(DesignHeader &header, ParamBlock &params, std::span<const float> freq, int32_t &status,
            bool &error) {
  calc::clearModelError();
  DesignCommon &d = designCommon();
  if (header.medium != kCpw && header.medium != kGcpw) {
    calc::reportKey(key::kCpwSynMedium, common::kSevError);
    error = true;
    return;
  }
  const bool grounded = header.medium == kGcpw;
  CpwInputs in;
  if (!readConductors(in, error))
    return;
  const float T = in.cnd.totalIn / 39.37008f;
  if (!calc::readDimensions(header, {{1, "h", &in.H}, {5, "g", &in.G}}, status, error))
    return;
  if (!calc::positiveDimension(in.G.value, "g") || !calc::positiveDimension(in.H.value, "h"))
    return;
  if (!readCover(header, in, status, error) || !readLower(header, grounded, in, status, error))
    return;
  float z0 = 0, ze = 0, zo = 0;
  GetImp(header, params, z0, ze, zo, status, error);
  if (error || status < 0)
    return;
  const float f = freq.empty() ? 0.0f : freq[0];
  const float G = in.G.value, H = in.H.value;
  calc::emitText(grounded ? " Grounded coplanar waveguide synthesis"
                          : " Conventional coplanar waveguide synthesis");
  calc::emit("(' Z0 = ',F7.2,3X,'H = ',F8.3,A4,3X,'G = ',F8.3,A4,2X,'ER = ',F6.2,3X,'T/G = ',F7.5)",
             {z0, in.H.shown(), calc::wordArg(in.H.unit.word), in.G.shown(), calc::wordArg(in.G.unit.word),
              in.ER, T / G});
  resultBlock().values[kResG - 1] = in.G.shown();
  resultBlock().values[kResZ0 - 1] = z0;
  float low = 0.01f, high = 0.99f;
  for (int n = 0; n < kMaxBisection; ++n) {
    const float k = (low + high) / 2.0f;
    const float W = 2.0f * G * k / (1.0f - k);
    CpwLine line;
    if (!cpwModel(grounded, W, G, T, H, in.HU, in.HL, in.ER, f, line)) {
      error = true;
      return;
    }
    const float e = (line.Z0 - z0) / z0;
    if (std::abs(e) <= kSynTolerance) {
      // An impedance from a law too far outside its range is no answer.
      calc::LawWatch laws;
      if (!grounded && !cpwLawValid(laws, W, G, H, in.ER, f, line)) {
        error = true;
        return;
      }
      const float wShown = W * calc::kInchesPerMetre * d.unitsPerInch;
      calc::emit("(1X,'KEFF = ',F6.3,2X,'W/(W+2G) = ',F6.4,2X,'W = ',F9.5,A4)",
                 {line.ee, k, wShown, calc::wordArg(d.reportLengthWord)});
      resultBlock().values[kResW - 1] = wShown;
      resultBlock().values[kResWRatio - 1] = k;
      sessionCommon().eeff = line.ee;
      calc::storeFoundDimension(2, W);
      return;
    }
    if (e <= 0.0f)
      high = k;
    else
      low = k;
  }
  calc::reportKey(key::kCpwNoWidth, common::kSevInformation);
  error = true;
}

} // namespace kez
