// Microstrip analysis: the entry that reads substrate, cover and widths and runs the single
// line (with magnetic substrates) itself, and the pieces that the coupled analyses and the
// synthesis share with it.
#include <cmath>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "kez/lineprog/line_calculators.h"
#include "kez/lineprog/lineprog_internal.h"
#include "kez/lineprog/microstrip_calc.h"
#include "linephys/metals.h"
#include "linephys/microstrip.h"
#include "linephys/model_error.h"

namespace kez {

namespace key = common::msgkey;

namespace ms {

// Remanence is tested first, so a substrate with both values set counts as latched.
Magnetic magneticState(const Conductors &cnd) {
  if (cnd.mrem > 0.0f)
    return Magnetic::kLatched;
  if (cnd.msat > 0.0f)
    return Magnetic::kDemagnetized;
  return Magnetic::kNone;
}

// Proportional to msat, hence 0 when no saturation magnetization is given.
double gyroLimitMHz(const Conductors &cnd) { return kGyroMHzPerGauss * cnd.msat; }

// Height comes first because the cover ratio, the default cover and T/H are all formed from it; it
// must be known to be positive before it is used as a divisor. A false return tells the caller to
// stop.
bool readSubstrate(DesignHeader &header, const Conductors &cnd, Substrate &sub, int32_t &status,
                   bool &error) {
  GetDim(header, kSlotH, "h", true, sub.H, status, error);
  if (error || status < 0 || !calc::positiveDimension(sub.H, "h"))
    return false;
  GetDim(header, kSlotHu, "hu", false, sub.HU, status, error);
  if (error || status < 0)
    return false;
  // 0 stands for no cover.
  if (sub.HU < 0.0f) {
    // The result is not needed, since a negative cover height fails either way.
    calc::positiveDimension(sub.HU, "hu");
    return false;
  }
  sub.hUnit = calc::slotUnit(header, kSlotH);
  sub.huUnit = calc::slotUnit(header, kSlotHu);
  // Recorded before HU is overwritten with the distant height used for an open line. Later code
  // must ask covered, not HU, whether a cover was given.
  sub.covered = sub.HU != 0.0f;
  if (!sub.covered)
    sub.HU = static_cast<float>(kNoCoverHeights) * sub.H;
  sub.hc = static_cast<double>(sub.HU) / sub.H;
  sub.Hcm = sub.H * 100.0;
  sub.Hin = sub.H * calc::kInchesPerMetre;
  // Both lengths are in inches: 0.00135 in of metal on a height of 0.025 in gives 0.054.
  sub.t = cnd.totalIn / sub.Hin;
  return true;
}

// The label is spliced into a Fortran format as a quoted literal, so it must not contain an
// apostrophe. The argument order has to follow the edit descriptors.
void writeSubstrateLine(std::string_view label, const Substrate &sub, const Conductors &cnd) {
  std::string format = "('";
  format += label;
  format += "',F8.3,A4,3X,'ER = ',F6.2,3X,'TAND = ',F7.5,3X,'T/H = ',F6.4)";
  calc::emit(format,
             {calc::enteredValue(kSlotH, sub.hUnit), calc::wordArg(sub.hUnit.word), cnd.er, cnd.tand, sub.t});
}

// With trailingBreak the final slash in the format ends the record, leaving a line break after the
// cover height.
void writeCoverLine(const Substrate &sub, bool trailingBreak) {
  if (!sub.covered)
    return;
  calc::emit(trailingBreak ? "(' Cover Height = ',F8.3,A4,/)" : "(' Cover Height = ',F8.3,A4)",
             {calc::enteredValue(kSlotHu, sub.huUnit), calc::wordArg(sub.huUnit.word)});
}

// Needs fM at or above the gyro limit, or the square root gets a negative argument; analyseSingle
// checks the start frequency for this. At twice the limit x is 0.5 and the demagnetized mu is (1 +
// 2 * 0.866) / 3 = 0.911.
Permeability magneticPermeability(const Conductors &cnd, Magnetic state, double u, double hc, double t,
                                  double fM) {
  Permeability p;
  if (state == Magnetic::kNone)
    return p;
  const double x = gyroLimitMHz(cnd) / fM;
  // Demagnetized permeability; the latched state lowers it further with the remanence.
  p.mu = (1.0 + 2.0 * std::sqrt(1.0 - x * x)) / 3.0;
  if (state == Magnetic::kLatched) {
    // Moves from the demagnetized value towards 1 as remanence approaches saturation. A ratio of
    // 0.25 raised to 1.5 is 0.125, so mu = 0.911 gives m0 of about 0.922. MsAna has already
    // refused msat at or below mrem, so the division is by a positive number.
    const double m0 = p.mu + (1.0 - p.mu) * std::pow(static_cast<double>(cnd.mrem) / cnd.msat, 1.5);
    const double y = kGyroMHzPerGauss * cnd.mrem / fM;
    const double mp = (m0 * m0 - y * y) / m0;
    // The correction shrinks as the strip widens, through the square root of 1 / u, so u must be
    // positive.
    p.mu = mp / (1.0 - (y / m0) * (y / m0) * std::log(1.0 + 1.0 / mp) * std::sqrt(1.0 / u) / 7.0);
  }
  // The reciprocal permeability fills the line like a permittivity.
  double q = 0, inv = 1;
  linephys::EffMs(u, hc, t, 1.0 / p.mu, q, inv);
  p.mueff = 1.0 / inv;
  return p;
}

// Uses two thickness-corrected widths: u1 for the strip in air and ur for the strip on the
// dielectric. A cover no higher than the substrate goes to a separate model that yields both
// results itself.
bool staticSingle(double u, double du, const Conductors &cnd, const Substrate &sub, double &Zs, double &Ks) {
  const double er = cnd.er;
  const double u1 = u + du;
  const double ur = u + linephys::DeluR(sub.t, er, du);
  if (sub.HU <= sub.H) {
    if (linephys::ZEfSech(ur, sub.hc, er, Zs, Ks) != 0) {
      // The covered-strip model says nothing itself.
      linephys::reportModelError("ZEfSech", key::kMsTwoPlaneFailed);
      return false;
    }
    return true;
  }
  const double Za = linephys::Z01Ms(u1) - linephys::DZCover(u1, sub.hc);
  const double Zr = linephys::Z01Ms(ur) - linephys::DZCover(ur, sub.hc);
  double q = 0, Ke = 1;
  // Thickness is passed as 0 because ur already includes it; giving it again would count it twice.
  linephys::EffMs(ur, sub.hc, 0.0, er, q, Ke);
  Zs = Zr / std::sqrt(Ke);
  // The squared ratio carries the difference between the two widths into Ks: Ke = 6 and Za / Zr =
  // 0.98 give 5.76. Where the widths coincide, Ks is simply Ke.
  Ks = Ke * (Za / Zr) * (Za / Zr);
  return true;
}

// Picks the range description together with its values, in the order that description expects. The
// low-cover test has to stay the same as in staticSingle, or the range checked would belong to a
// different model from the one that ran. For a covered strip u / hc is width over cover height: u
// = 1 and hc = 4 give 0.25.
StaticModel staticModel(const Substrate &sub, double er, double u, double g, bool pair) {
  if (!sub.covered)
    return pair ? StaticModel{&linephys::kOpenPair, {u, g, er}}
                : StaticModel{&linephys::kOpenStrip, {u, er, 0.0}};
  if (sub.HU <= sub.H)
    return {pair ? &linephys::kLowCoverPair : &linephys::kLowCoverStrip, {u, 0.0, 0.0}};
  if (pair)
    return {&linephys::kCoveredPair, {sub.hc, u / sub.hc, u, g, er}};
  return {&linephys::kCoveredStrip, {u / sub.hc, u, er}};
}

bool staticValid(calc::ModelWatch &models, const Substrate &sub, double er, double u, double g, bool pair) {
  const StaticModel m = staticModel(sub, er, u, g, pair);
  return models.valid(*m.model, m.values);
}

// The limit itself still belongs to Kirschning-Jansen; Kobayashi takes over above it.
const linephys::DispersionLaw &keffLaw(double er) {
  return er <= kKirschningJansenErMax ? linephys::kKirschningJansenKeff : linephys::kKobayashiKeff;
}

namespace {

// The width column is F8.3, whose eight characters cannot hold 10000.000, so larger widths are
// shown as the cap.
constexpr float kWidthShownLimit = 10000.0f;
constexpr float kWidthShownCap = 9999.9f;

// The single line: W outer, frequency inner.
void analyseSingle(DesignHeader &header, ParamBlock &params, const Conductors &cnd, const Substrate &sub,
                   const calc::FreqList &fl, const Sweep &wSweep, bool &error) {
  DesignCommon &d = designCommon();
  SessionCommon &ses = sessionCommon();
  const Magnetic mag = magneticState(cnd);
  const bool magnetic = mag != Magnetic::kNone;
  calc::emit("(' ',27X,'Single Line in Microstrip')");
  ShowMetals(header);
  writeSubstrateLine(" H = ", sub, cnd);
  if (mag == Magnetic::kLatched) {
    calc::emit(
        "(' ',27X,'Latched Magnetic Substrate',/,' ',10X,'MS = ',F7.2,'Gauss',5X,'MR = ',F7.2,'Gauss',5X,"
        "'TANM = ',F7.5)",
        {cnd.msat, cnd.mrem, cnd.tanm});
  } else if (mag == Magnetic::kDemagnetized) {
    calc::emit(
        "(' ',25X,'Demagnetized Magnetic Substrate',/,' ',10X,'MS = ',F7.2,'Gauss',27X,'TANM = ',F7.5)",
        {cnd.msat, cnd.tanm});
  }
  writeCoverLine(sub, false);
  const calc::SlotUnit wUnit = calc::slotUnit(header, kSlotW);
  ses.msWUnit = true;
  ses.msWUnitWord = wUnit.word;
  // Heading and row formats come in pairs: a column changed here must be changed in the matching
  // emit at the end of the frequency step.
  if (magnetic) {
    calc::emit(
        "(/,' ',2X,'Freq',7X,'W',6X,'Z0',5X,'V',7X,'Keff',2X,'Mueff',2X,'D Loss',2X,'M Loss',2X,'C Loss',2X,"
        "'T Loss',/,' ',3X,A3,6X,A4,3X,'Ohms',2X,'CM/Sec',16X,4(2X,'dB/',A3))",
        {calc::wordArg(d.reportFreqWord), calc::wordArg(wUnit.word), calc::wordArg(d.lossLengthWord),
         calc::wordArg(d.lossLengthWord), calc::wordArg(d.lossLengthWord), calc::wordArg(d.lossLengthWord)});
  } else {
    calc::emit("(/,' ',2X,'Freq',5X,'Width',4X,'W/H',7X,'Z0',7X,'Keff',4X,'D Loss',4X,'C Loss',4X,'T LOSS',/,"
               "' ',3X,A3,6X,A4,14X,'Ohms',9X,3(4X,'dB/',A3))",
               {calc::wordArg(d.reportFreqWord), calc::wordArg(wUnit.word), calc::wordArg(d.lossLengthWord),
                calc::wordArg(d.lossLengthWord), calc::wordArg(d.lossLengthWord)});
  }
  const double er = cnd.er;
  const double F = d.inchesPerUnit;
  const double fm = gyroLimitMHz(cnd);
  calc::LawWatch laws;
  calc::ModelWatch models;
  const auto widthBlock = [&](float W) {
    const double Win = W * calc::kInchesPerMetre;
    const double u = Win / sub.Hin;
    // Below this limit magneticPermeability would take the root of a negative number, so the width
    // is given up before a row is computed.
    if (magnetic && fl.start * calc::kHzToMHz < fm) {
      calc::reportKeyReals(key::kMsBelowGyro, common::kSevError, {static_cast<float>(fm)});
      return false;
    }
    // The conductor loss's incremental-inductance factor depends on the width alone.
    double hc = sub.hc;
    // Without metal layers the derivative stays 0 and the conductor loss is skipped further down.
    const double dZdu = cnd.layers > 0 ? linephys::DZ0dU(u, sub.t, hc) : 0.0;
    return calc::forEachSweepValue(fl.start, fl.stop, fl.step, [&](float f) {
      const double fG = f * calc::kHzToGHz;
      const double fM = f * calc::kHzToMHz;
      const double du = linephys::Delu1(u, sub.t);
      // The model routines signal trouble through shared error state, so it is checked after such
      // calls, before their results are used.
      if (calc::failed(error))
        return false;
      double Z0s = 0, Ks = 1;
      if (!staticSingle(u, du, cnd, sub, Z0s, Ks)) {
        error = true;
        return false;
      }
      const double ur = u + linephys::DeluR(sub.t, er, du);
      double Keff = Ks, Z0f = Z0s;
      const bool modelValid = staticValid(models, sub, er, u, 0.0, false);
      bool keffValid = modelValid, z0Valid = modelValid;
      // Below kStaticBelowGHz dispersion is left out and the static Ks and Z0s stand as the
      // results.
      if (std::fabs(fG) >= kStaticBelowGHz) {
        linephys::EfFrq(sub.Hin * ur, sub.Hin, fG, er, Ks, Keff);
        if (calc::failed(error))
          return false;
        // Has to follow EfFrq, because the impedance law takes the dispersed Keff as input.
        linephys::Z0Fq(sub.Hin * ur, sub.Hin, 0.0, Z0s, er, Ks, fG, Keff, Z0f);
        if (calc::failed(error))
          return false;
        // Normalized frequency in GHz times millimetres: 10 GHz on a height of 0.025 in (0.635 mm)
        // gives 6.35.
        const double fn = fG * sub.Hin * kMmPerInch;
        // The law check is called before modelValid is consulted, so the watch sees this point
        // even when the static model is already out of range.
        keffValid = laws.valid(keffLaw(er), fn, {er, ur, 0.0}, Ks, Keff) && modelValid;
        z0Valid = laws.valid(linephys::kJansenKirschningZ0, fn, {er, ur, 0.0}, Z0s, Z0f) && modelValid;
      }
      const Permeability perm = magneticPermeability(cnd, mag, u, sub.hc, sub.t, fM);
      const double Z0 = std::sqrt(perm.mueff) * Z0f;
      const double v = kLightCm / std::sqrt(Keff * perm.mueff);
      // Wavelength in inches: 1.5e10 cm/s at 10 GHz is 1.5 cm, or 0.591 in. A frequency of 0
      // divides by 1 Hz instead of by zero.
      const double lam = f > 0.0f ? v / f / 2.54 : v / 2.54;
      // Weights the loss tangent by the share of the field in the dielectric: er = 10 and Keff = 7
      // give 60 / 63 = 0.952. With er = 1 the expression would be 0 / 0, so tand is used directly.
      const double tdEff = er == 1.0 ? cnd.tand : cnd.tand * er * (Keff - 1.0) / (Keff * (er - 1.0));
      // Same form for the magnetic loss, with 1 / mu in the role of er, and the same guard against
      // 0 / 0 when mu is 1.
      const double tmEff = perm.mu == 1.0 ? cnd.tanm
                                          : cnd.tanm * (perm.mueff / perm.mu) * (1.0 / perm.mueff - 1.0) /
                                                (1.0 / perm.mu - 1.0);
      // 27.3 is pi times 8.686, the decibels per wavelength for a loss tangent of 1. Dividing by
      // lam gives dB per inch, and F converts that to the chosen loss length.
      const double dLoss = 27.3 * tdEff / lam * F;
      const double mLoss = 27.3 * tmEff / lam * F;
      double cLoss = 0;
      if (cnd.layers > 0) {
        calc::SurfaceResistance sr = calc::layerResistance(cnd, fG);
        // Roughness raises the loss according to its size against the skin depth, so the factor is
        // recomputed at each frequency.
        const double Rs = sr.Rs * linephys::RghFac(cnd.roughM, sr.depth);
        cLoss = kDbPerNeper * Rs * dZdu / (sub.Hin * Z0) * F;
      }
      const double tLoss = dLoss + mLoss + cLoss;
      // The parameters take the computed figures even when a validity flag is off; the result
      // block and ses.eeff get kNoResult and -1 instead.
      params[0] = static_cast<float>(Z0);
      params[1] = static_cast<float>(Keff);
      // Inches go back to metres and then to the entered unit: 0.025 in with factor 0.001 shows
      // 0.635. The capped value, not the true width, is what the result block later receives.
      float shown = static_cast<float>(Win * 0.0254 / wUnit.factor);
      if (shown >= kWidthShownLimit) {
        calc::reportKey(key::kMsWidthShown, common::kSevWarning);
        shown = kWidthShownCap;
      }
      const double fShown = f * d.freqReportFactor;
      // A figure whose law is too far outside its range is shown as asterisks, and so is what
      // is formed from it.
      const common::FmtArg z0Shown = z0Valid ? common::FmtArg(Z0) : common::FmtArg(calc::kNotValid);
      const auto fromKeff = [keffValid](double v) {
        return keffValid ? common::FmtArg(v) : common::FmtArg(calc::kNotValid);
      };
      if (magnetic) {
        calc::emit("(' ',F7.1,1X,F8.3,F7.2,1X,1PE8.2,F7.3,F7.4,4(1X,F7.5))",
                   {fShown, shown, z0Shown, fromKeff(v), fromKeff(Keff), perm.mueff, fromKeff(dLoss),
                    fromKeff(mLoss), cLoss, fromKeff(tLoss)});
      } else {
        calc::emit("(' ',F7.1,2(1X,F8.3),1X,F8.2,1X,F8.3,3(2X,F8.4))",
                   {fShown, shown, u, z0Shown, fromKeff(Keff), fromKeff(dLoss), cLoss, fromKeff(tLoss)});
      }
      // The result constants count from 1, hence the subtraction. Each point overwrites the last,
      // so after a sweep the block holds the final one computed.
      resultBlock().values[kResW - 1] = shown;
      resultBlock().values[kResZ0 - 1] = z0Valid ? static_cast<float>(Z0) : kNoResult;
      ses.eeff = keffValid ? static_cast<float>(Keff) : -1.0f;
      return true;
    });
  };
  // The second callback separates the width blocks with a blank line only when frequency is swept;
  // at a single frequency the rows run on as one table.
  calc::forEachSweepValue(wSweep.start, wSweep.stop, wSweep.step, widthBlock, [&] {
    if (fl.step != 0.0f)
      calc::emitText(" ");
    return true;
  });
}

} // namespace

} // namespace ms

// Collects conductors, widths and substrate in that order, then hands them to the analysis for the
// configuration. A failed reading step returns before anything is computed.
void MsAna(DesignHeader &header, ParamBlock &params, std::span<const float> freq, int32_t &status,
           bool &error) {
  using namespace ms;
  // Model errors left from an earlier run would otherwise make the first failed() check stop this
  // one.
  calc::clearModelError();
  error = false;
  const calc::FreqList fl = calc::freqList(freq);
  Conductors cnd;
  GetCnd(cnd, error);
  if (error)
    return;
  const Magnetic mag = magneticState(cnd);
  // Applies only to magnetic substrates. It also catches remanence given without saturation, where
  // the latched formula would divide by zero.
  if (mag != Magnetic::kNone && cnd.msat <= cnd.mrem) {
    calc::reportKey(key::kMsMagnetization, common::kSevError);
    return;
  }
  DesignCommon &d = designCommon();
  const bool asymmetric = header.configuration == kAcpl;
  Sweep w, w2;
  if (asymmetric) {
    if (!readLengthList(header, 2, "w1", d.wCount, false, w, status, error))
      return;
    if (!readLengthList(header, 11, "w2", d.wcCount, false, w2, status, error))
      return;
  } else {
    if (!readLengthList(header, 2, "w", d.wCount, true, w, status, error))
      return;
  }
  Substrate sub;
  if (!readSubstrate(header, cnd, sub, status, error))
    return;
  // A configuration that is neither kCpl nor kAcpl is run as a single line.
  if (header.configuration == kCpl) {
    analyseSymmetricPair(header, params, cnd, sub, fl, w, status, error);
  } else if (asymmetric) {
    analyseAsymmetricPair(header, params, cnd, sub, fl, w, w2, status, error);
  } else {
    analyseSingle(header, params, cnd, sub, fl, w, error);
  }
}

} // namespace kez
