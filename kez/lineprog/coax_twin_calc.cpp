// Coaxial cable and twin lead: the closed-form impedance and loss models, the analysis over a
// sweep of conductor diameters and frequencies, and the synthesis of the diameter for an
// impedance by the inverted formulas.
#include <cmath>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/acosh_log.h"
#include "common/numeric/constants.h"
#include "kez/lineprog/calc_support.h"
#include "kez/lineprog/line_calculators.h"
#include "kez/lineprog/lineprog_internal.h"

namespace kez {

namespace {

namespace key = common::msgkey;

// The models' constants are single-precision values.
constexpr double kMu0 = static_cast<double>(1.256637e-6f);
constexpr double kLight = common::kLightSpeedSingle;
// 0.0254 m per inch times 8.686 dB per neper: nepers per metre to dB per inch.
constexpr double kNpPerMetreToDbPerInch = 0.2206243873;
// Metal resistivity: micro-ohm centimetres to ohm metres.
constexpr double kMicroOhmCmToOhmM = 1e-8;

// Skin-effect resistance in ohms per square, sqrt(pi f mu0 rho), with f in hertz and rho in ohm
// metres. A resistivity of 1.72e-8 at 1 GHz gives about 0.00824 ohm; a rho of 0 gives 0 and so no
// conductor loss.
double surfaceResistance(double f, double rho) { return std::sqrt(common::kPiSingle * f * kMu0 * rho); }
// Attenuation in nepers per metre, pi f sqrt(er) tand / c, which does not depend on the
// conductors' size. At 1 GHz with er 2.25 and tand 0.001 it is about 0.0157 Np/m.
double dielectricLoss(double f, double er, double tand) {
  return common::kPiSingle * f * std::sqrt(er) * tand / kLight;
}

enum class TemKind { kCoax, kTwin };

// Only issues the message: it sets neither error nor status, so each caller has to return by
// itself.
void report(int32_t k) { calc::reportKey(k, common::kSevError); }

// Analysis of either medium; the outer dimension is Do (coax) or S (twin).
// The common start of a coax or twin-lead run: the title, the conductors and the permittivity,
// then the outer dimension (Do or S) in its slot. False when the run ends here.
bool temStart(bool coax, const char *title, DesignHeader &header, Conductors &cnd, int &outerSlot,
              float &outer, int32_t &status, bool &error) {
  // A failure of GetCnd stays in cndError, so a run that ends for the conductors or the
  // permittivity leaves error false; only GetDim can set it here.
  error = false;
  calc::emit(title);
  bool cndError = false;
  GetCnd(cnd, cndError);
  // The field lies wholly in one dielectric, so the effective permittivity is er itself, at every
  // frequency and diameter.
  sessionCommon().eeff = cnd.er;
  // GetCnd has said what is missing; a second message would say it again.
  if (cndError)
    return false;
  if (cnd.er < 1.0f) {
    report(key::kTemErBelowOne);
    return false;
  }
  outerSlot = coax ? 17 : 5;
  GetDim(header, outerSlot, coax ? "do" : "s", true, outer, status, error);
  // A negative status ends the run as an error does, though error itself may still be false.
  return !(error || status < 0);
}

// Prints one row for each pair of diameter and frequency, with the diameter as the outer loop.
// Lengths are held in metres and divided by a slot's unit factor only for display.
void temAnalysis(TemKind medium, DesignHeader &header, ParamBlock &params, std::span<const float> freq,
                 int32_t &status, bool &error) {
  const bool coax = medium == TemKind::kCoax;
  Conductors cnd;
  int outerSlot = 0;
  float outer = 0;
  if (!temStart(coax, coax ? "(15X,'coaxial Cable Analysis',/)" : "(14X,'Twin Lead Analysis',/)", header, cnd,
                outerSlot, outer, status, error))
    return;
  DesignCommon &d = designCommon();
  const calc::SlotUnit outerUnit = calc::slotUnit(header, outerSlot);
  // Only the first metal layer counts for the loss. Without layers the resistivity is 0 and the
  // conductor loss column shows zero.
  const float rb = cnd.layers > 0 ? cnd.res[0] : 0.0f;
  if (!coax)
    ShowMetals(header);
  calc::emit(
      coax ? "('   Do = ',F8.3,A4,3X,'ER = ',F6.2,3X,' TAND = ',F7.5,3X,' rb = ',F7.4,' [micro-Ohm-cm]',/)"
           : "('   S = ',F8.3,A4,3X,'ER = ',F6.2,3X,' TAND = ',F7.5,3X,' rb = ',F7.4,' [micro-Ohm-cm]')",
      {outer / outerUnit.factor, calc::wordArg(outerUnit.word), cnd.er, cnd.tand, rb});

  // The diameters are checked one by one as the analysis reaches them.
  calc::Sweep diameters;
  if (!calc::readLengthList(header, kSlotD, "d", d.dCount, false, diameters, status, error))
    return;
  const calc::SlotUnit dUnit = calc::slotUnit(header, kSlotD);
  if (coax) {
    calc::emit("(4X,'Freq',7X,'d',7X,'Do/D',6X,'Zo',5X,'D Loss',3X,'C Loss',4X,'T Loss',1X,/,"
               "5X,A3,6X,A4,14X,'Ohms',1X,3(3X,'dB/',A3))",
               {calc::wordArg(d.reportFreqWord), calc::wordArg(dUnit.word), calc::wordArg(d.reportLengthWord),
                calc::wordArg(d.reportLengthWord), calc::wordArg(d.reportLengthWord)});
  } else {
    calc::emit("(4X,'Freq',7X,'d',8X,'S',8X,'Zo',5X,'D Loss',3X,'C Loss',4X,'T Loss',1X,/,"
               "5X,A3,6X,A4,5X,A4,5X,'Ohms',1X,3(3X,'dB/',A3))",
               {calc::wordArg(d.reportFreqWord), calc::wordArg(dUnit.word), calc::wordArg(outerUnit.word),
                calc::wordArg(d.reportLengthWord), calc::wordArg(d.reportLengthWord),
                calc::wordArg(d.reportLengthWord)});
  }

  const calc::FreqList fl = calc::freqList(freq);
  const double rho = rb * kMicroOhmCmToOhmM;
  // Turns the models' nepers per metre into dB per report length unit. For millimetres
  // inchesPerUnit is 0.03937, so the factor is 0.03937 * 0.2206 = 0.008686.
  const double lossFactor = d.inchesPerUnit * kNpPerMetreToDbPerInch;
  // The result tells the sweep whether to go on: true takes the next diameter, false stops.
  const auto diameterBlock = [&](float D) {
    // A range error ends the whole analysis: the later diameters are not computed.
    if (!(D > 0.0f)) {
      report(key::kTemDNotPositive);
      return false;
    }
    // At D equal to the outer dimension Z0 would be 0 and the conductor loss would divide by it;
    // the negated comparison also refuses a NaN.
    if (!(D < outer)) {
      report(coax ? key::kCabDNotBelowDo : key::kTwinDNotBelowS);
      return false;
    }
    calc::forEachSweepValue(fl.start, fl.stop, fl.step, [&](float f) {
      TemLine line =
          coax ? CabModel(f, D, outer, cnd.er, cnd.tand, rho) : TwinModel(f, D, outer, cnd.er, cnd.tand, rho);
      params[0] = static_cast<float>(line.Z0);
      params[1] = cnd.er;
      const double dl = line.dielectric * lossFactor;
      const double cl = line.conductor * lossFactor;
      const float shownD = D / dUnit.factor;
      // The third column differs by medium: the bare ratio Do/D for coax, but the spacing S in its
      // own unit for twin lead.
      const double third =
          coax ? static_cast<double>(outer) / D : static_cast<double>(outer) / outerUnit.factor;
      calc::emit("(1X,4(1X,F8.4),3(2X,F7.4))",
                 {f * d.freqReportFactor, shownD, third, line.Z0, dl, cl, dl + cl});
      // Each row overwrites these values, as it does params, so after the sweep they hold the last
      // row printed.
      resultBlock().values[kResW - 1] = shownD;
      resultBlock().values[kResZ0 - 1] = static_cast<float>(line.Z0);
      return true;
    });
    // A frequency list ends with a blank line.
    if (fl.step != 0.0f)
      calc::emitText(" ");
    return true;
  };
  calc::forEachSweepValue(diameters.start, diameters.stop, diameters.step, diameterBlock);
}

// Solves for the diameter in closed form, without iteration. Losses play no part, so tand and the
// metals do not affect the answer.
void temSynthesis(TemKind medium, DesignHeader &header, ParamBlock &params, std::span<const float> freq,
                  int32_t &status, bool &error) {
  const bool coax = medium == TemKind::kCoax;
  Conductors cnd;
  int outerSlot = 0;
  float outer = 0;
  if (!temStart(coax, coax ? "(16X,'coaxial Cable Synthesis',/)" : "(18X,'Twin Lead Synthesis',/)", header,
                cnd, outerSlot, outer, status, error))
    return;
  DesignCommon &d = designCommon();
  // The outer dimension scales the result directly, so it has to be positive before the impedance
  // is asked for.
  if (!(outer > 0.0f)) {
    report(coax ? key::kCabDoNotPositive : key::kTwinSNotPositive);
    return;
  }
  const calc::SlotUnit outerUnit = calc::slotUnit(header, outerSlot);
  // GetImp fills all three impedances, but a single line needs only z0.
  float z0 = 0, ze = 0, zo = 0;
  GetImp(header, params, z0, ze, zo, status, error);
  if (error || status < 0)
    return;
  // A positive z0 makes the exp or cosh below greater than 1, which keeps D smaller than the outer
  // dimension.
  if (!(z0 > 0.0f)) {
    report(key::kTemZ0NotPositive);
    return;
  }
  const double rootEr = std::sqrt(static_cast<double>(cnd.er));
  // Inverts the Z0 formulas of CabModel and TwinModel. Coax with 50 ohm, er 2.25 and Do 7 mm: 50 *
  // 1.5 / 60 = 1.25, exp gives 3.490, D is 2.006 mm. Twin lead with 300 ohm, er 1 and S 10 mm:
  // cosh(2.5) = 6.132, D is 1.631 mm.
  const double D = coax ? outer / std::exp(z0 * rootEr / 60.0) : outer / std::cosh(z0 * rootEr / 120.0);
  const double shownD = D / outerUnit.factor;
  // The frequency is only printed; the impedance formulas do not contain it.
  const float f = freq.empty() ? 0.0f : freq[0] * d.freqReportFactor;
  if (coax) {
    calc::emit("('  F =',F7.3,2X,'z0 =',F7.3,' ohm',2X,'Do=',F7.3,A4,2X,'ER =',F6.2)",
               {f, z0, outer / outerUnit.factor, calc::wordArg(outerUnit.word), cnd.er});
  } else {
    calc::emit("(' F =',F7.3,2X,' z0 =',F7.3,'ohm',2X,' S =',F7.3,A4,2X,'ER =',F6.2,2X,/)",
               {f, z0, outer / outerUnit.factor, calc::wordArg(outerUnit.word), cnd.er});
  }
  calc::emit("(22X,'D = ',F8.3,1X,A4,/)", {shownD, calc::wordArg(outerUnit.word)});
  // The found diameter is stored in metres, and dInMetres is set along with it; a dCount of 1
  // makes it a single value rather than a list.
  sessionCommon().dInMetres = true;
  resultBlock().values[kResD - 1] = static_cast<float>(D);
  resultBlock().values[kResZ0 - 1] = z0;
  d.values[13] = static_cast<float>(D);
  d.dCount = 1;
  d.unitWords[13] = d.reportLengthWord;
}

} // namespace

// Needs 0 < D < Do and er above 0. Lengths are in metres and losses in nepers per metre. Do/D of
// 3.490 with er 2.25 gives 60 * 1.25 / 1.5 = 50 ohm.
TemLine CabModel(double f, double D, double Do, double er, double tand, double rho) {
  TemLine r;
  const double Rs = surfaceResistance(f, rho);
  r.dielectric = dielectricLoss(f, er, tand);
  r.Z0 = 60.0 * std::log(Do / D) / std::sqrt(er);
  // The series resistance per metre over twice Z0, so Z0 has to be computed first. The factor 2
  // turns the diameters into radii: 2/D is one over the inner radius.
  r.conductor = ((1.0 / D + 1.0 / Do) * 2.0 * Rs / common::kTwoPiSingle) / (2.0 * r.Z0);
  r.total = r.dielectric + r.conductor;
  return r;
}

// Needs S > D > 0: u has to exceed 1 for both the ACOSH and the square root in the conductor loss.
TemLine TwinModel(double f, double D, double S, double er, double tand, double rho) {
  TemLine r;
  const double Rs = surfaceResistance(f, rho);
  const double u = S / D;
  r.dielectric = dielectricLoss(f, er, tand);
  r.Z0 = 120.0 * common::ACOSH(static_cast<float>(u)) / std::sqrt(er);
  // The factor u / sqrt(u^2 - 1) accounts for the current crowding towards the facing sides of
  // close wires. It is 1.155 at u = 2, tends to 1 for wide spacing and grows without limit as u
  // nears 1.
  r.conductor = (2.0 * Rs * (u / std::sqrt(u * u - 1.0)) / (common::kPiSingle * D)) / (2.0 * r.Z0);
  r.total = r.dielectric + r.conductor;
  return r;
}

void CabAna(DesignHeader &header, ParamBlock &params, std::span<const float> freq, int32_t &status,
            bool &error) {
  temAnalysis(TemKind::kCoax, header, params, freq, status, error);
}

void TwinAna(DesignHeader &header, ParamBlock &params, std::span<const float> freq, int32_t &status,
             bool &error) {
  temAnalysis(TemKind::kTwin, header, params, freq, status, error);
}

void CabSyn(DesignHeader &header, ParamBlock &params, std::span<const float> freq, int32_t &status,
            bool &error) {
  temSynthesis(TemKind::kCoax, header, params, freq, status, error);
}

void TwinSyn(DesignHeader &header, ParamBlock &params, std::span<const float> freq, int32_t &status,
             bool &error) {
  temSynthesis(TemKind::kTwin, header, params, freq, status, error);
}

} // namespace kez
