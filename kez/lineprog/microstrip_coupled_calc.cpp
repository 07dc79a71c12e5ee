// Coupled microstrip analysis: the symmetric edge-coupled pair (even and odd modes, static and
// dispersive, with losses) and the asymmetric pair (c and pi normal modes) over sweeps of
// spacing, widths and frequency; and the pair values the coupled synthesis shares.
#include <algorithm>
#include <cmath>
#include <utility>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "kez/lineprog/lineprog_internal.h"
#include "kez/lineprog/microstrip_calc.h"
#include "linephys/coupled_microstrip.h"
#include "linephys/metals.h"
#include "linephys/microstrip.h"
#include "linephys/model_error.h"

namespace kez::ms {

namespace key = common::msgkey;

bool staticPair(double u, double g, const Conductors &cnd, const Substrate &sub, PairValues &out) {
  const double er = cnd.er;
  if (sub.HU > sub.H) {
    linephys::EffDc2(u, g, sub.hc, sub.t, er, out.KE, out.KO);
    if (calc::modelFailed())
      return false;
    linephys::ZCplDc(u, g, sub.hc, sub.t, er, out.ZE, out.ZO);
    return !calc::modelFailed();
  }
  if (linephys::CplConf(u, g, sub.hc, er, out.ZE, out.ZO, out.KE, out.KO) != 0) {
    // The covered-pair model says nothing itself.
    linephys::reportModelError("CplConf", key::kMsTwoPlaneFailed);
    return false;
  }
  return true;
}

bool dispersivePair(double u, double g, const Conductors &cnd, const Substrate &sub, float mode, double fG,
                    const PairValues &stat, PairValues &out) {
  const double er = cnd.er;
  out = stat;
  linephys::Eeff2N(u, g, sub.Hin, er, stat.KE, stat.KO, fG, out.KE, out.KO);
  if (calc::modelFailed())
    return false;
  if (mode > 0.0f) {
    linephys::Z0FQ2N(sub.Hin * u, sub.Hin * g, cnd.totalIn, sub.Hin, sub.hc, er, stat.ZE, stat.ZO, out.KO,
                     stat.KO, fG, out.ZE, out.ZO);
    if (calc::modelFailed())
      return false;
  } else if (mode < 0.0f) {
    out.ZE = std::sqrt(stat.KE / out.KE) * stat.ZE;
    out.ZO = std::sqrt(stat.KO / out.KO) * stat.ZO;
  }
  return true;
}

bool pairLawValid(calc::LawWatch &laws, double u, double g, double er, double fn, const PairValues &stat,
                  const PairValues &now) {
  double move = 0.0;
  for (auto [a, b] : {std::pair{now.KE, stat.KE}, {now.KO, stat.KO}, {now.ZE, stat.ZE}, {now.ZO, stat.ZO}})
    move = std::max(move, std::fabs(a / b - 1.0));
  return laws.valid(linephys::kKirschningJansenCoupled, fn, {er, u, g}, 1.0, 1.0 + move);
}

namespace {

// Limits of the asymmetric pair's model.
constexpr double kAcplErMax = 18.0;
constexpr double kAcplRatioMin = 0.1;
constexpr double kAcplRatioMax = 10.0;
// Below these the pair losses are not formed.
constexpr double kLossMinGHz = 1e-6;
constexpr double kLossMinEr = 1.005;
constexpr double kLossMinTand = 1e-8;

// A ratio typed at a limit must pass whatever the rounding of its two lengths did to it.
bool outside(double value, double lo, double hi) {
  constexpr double kSlack = 1e-6;
  return value < lo * (1.0 - kSlack) || value > hi * (1.0 + kSlack);
}

// Surface resistance with the roughness factor at fG.
calc::SurfaceResistance roughResistance(const Conductors &cnd, double fG) {
  calc::SurfaceResistance sr = calc::layerResistance(cnd, fG);
  sr.Rs *= linephys::RghFac(cnd.roughM, sr.depth);
  return sr;
}

} // namespace

void analyseSymmetricPair(DesignHeader &header, ParamBlock &params, const Conductors &cnd,
                          const Substrate &sub, const calc::FreqList &fl, const Sweep &w, int32_t &status,
                          bool &error) {
  DesignCommon &d = designCommon();
  SessionCommon &ses = sessionCommon();
  Sweep s;
  if (!readLengthList(header, kSlotS, "s", d.sCount, true, s, status, error))
    return;
  calc::emit("(' ',25X,'Coupled Lines in Microstrip')");
  writeSubstrateLine(" H = ", sub, cnd);
  writeCoverLine(sub, false);
  calc::emit(
      "(/,' ',58X,'Loss (dB/',A3,')',/,' ',2X,'Freq',3X,'S/H',4X,'W/H',4X,'ZE',4X,'ZO',4X,'KE',5X,'KO',6X,"
      "'Even Mode',7X,'Odd Mode',/,' ',3X,A3,15X,2(2X,'Ohms'),16X,'Cond',4X,'Diel',4X,'Cond',4X,'Diel')",
      {calc::wordArg(d.lossLengthWord), calc::wordArg(d.reportFreqWord)});
  const double er = cnd.er;
  const double F = d.inchesPerUnit;
  const float mode = params[9];
  calc::LawWatch laws;
  calc::ModelWatch models;
  // One block of rows: the frequencies of one width at one spacing.
  const auto widthBlock = [&](double g, float W) {
    const double u = W * calc::kInchesPerMetre / sub.Hin;
    PairValues stat;
    if (!staticPair(u, g, cnd, sub, stat)) {
      error = true;
      return false;
    }
    const bool modelValid = staticValid(models, sub, er, u, g, true);
    double evenC = 0, evenD = 0, oddC = 0, oddD = 0;
    PairValues now = stat;
    bool first = true;
    return calc::forEachSweepValue(fl.start, fl.stop, fl.step, [&](float f) {
      const double fG = f * calc::kHzToGHz;
      bool valid = true;
      // The first frequency of a width keeps the static values when it is (nearly) zero.
      if (!first || std::fabs(fG) >= kStaticBelowGHz) {
        if (!dispersivePair(u, g, cnd, sub, mode, fG, stat, now)) {
          error = true;
          return false;
        }
        valid = pairLawValid(laws, u, g, er, fG * sub.Hin * kMmPerInch, stat, now);
      }
      valid = valid && modelValid;
      first = false;
      if (fG > kLossMinGHz && er > kLossMinEr && cnd.tand > kLossMinTand) {
        double ae = 0, ao = 0;
        linephys::DLosCpl(fG, er, cnd.tand, now.KE, now.KO, ae, ao);
        evenD = ae * kDbPerNeper * F;
        oddD = ao * kDbPerNeper * F;
      }
      if (cnd.layers > 0) {
        const calc::SurfaceResistance sr = roughResistance(cnd, fG);
        double ae = 0, ao = 0;
        linephys::CLosCpl(u, g, sub.t, sub.hc, sub.Hcm, sr.Rs, sr.depth, stat.ZE, stat.ZO, ae, ao);
        evenC = ae * kDbPerNeper * F;
        oddC = ao * kDbPerNeper * F;
      }
      params[2] = static_cast<float>(now.ZE);
      params[3] = static_cast<float>(now.KE);
      params[4] = static_cast<float>(now.ZO);
      params[5] = static_cast<float>(now.KO);
      // Values of a law too far outside its range are shown as asterisks and not sent.
      const auto shown = [valid](double v) {
        return valid ? common::FmtArg(v) : common::FmtArg(calc::kNotValid);
      };
      calc::emit("(' ',F6.1,2(F7.3),2(F6.1),2(F7.3),4(1X,F7.4))",
                 {f * d.freqReportFactor, g, u, shown(now.ZE), shown(now.ZO), shown(now.KE), shown(now.KO),
                  evenC, shown(evenD), oddC, shown(oddD)});
      resultBlock().values[kResZE - 1] = valid ? static_cast<float>(now.ZE) : kNoResult;
      resultBlock().values[kResZO - 1] = valid ? static_cast<float>(now.ZO) : kNoResult;
      ses.effe = valid ? static_cast<float>(now.KE) : -1.0f;
      ses.effo = valid ? static_cast<float>(now.KO) : -1.0f;
      return true;
    });
  };
  const auto blankLine = [] {
    calc::emitText(" ");
    return true;
  };
  calc::forEachSweepValue(
      s.start, s.stop, s.step,
      [&](float Sv) {
        const double g = Sv * calc::kInchesPerMetre / sub.Hin;
        return calc::forEachSweepValue(
            w.start, w.stop, w.step, [&](float W) { return widthBlock(g, W); }, blankLine);
      },
      blankLine);
}

void analyseAsymmetricPair(DesignHeader &header, ParamBlock &params, const Conductors &cnd,
                           const Substrate &sub, const calc::FreqList &fl, const Sweep &w1, const Sweep &w2,
                           int32_t &status, bool &error) {
  DesignCommon &d = designCommon();
  SessionCommon &ses = sessionCommon();
  Sweep s;
  if (!readLengthList(header, kSlotS, "s", d.sCount, false, s, status, error))
    return;
  calc::emit("(' ',15X,'Asymmetric Coupled Lines in Microstrip',/)");
  writeSubstrateLine(" H = ", sub, cnd);
  writeCoverLine(sub, true);
  calc::emit(
      "(2X,'Freq',3X,'S/H',2X,'W1/H',2X,'W2/H',2X,'Zc1',4X,'Zc2',4X,'Zp1',3X,'Zp2',3X,'Effc',2X,'Effp',2X,"
      "'c Mode',2X,'pi Mode',/,2X,A3,17X,4(3X,'Ohms'),13X,'Total Loss','(dB/',A3,1X,')')",
      {calc::wordArg(d.reportFreqWord), calc::wordArg(d.lossLengthWord)});
  const double er = cnd.er;
  const double F = d.inchesPerUnit;
  const double Hcm = sub.Hcm;
  const double HUcm = sub.HU * 100.0;
  const double Tcm = cnd.totalIn * 2.54;
  constexpr double kCmLossToDb = 2.54 * kDbPerNeper;
  // Each check stops the analysis before the first row it concerns.
  auto check = [](double value, double lo, double hi, int32_t k) {
    if (!outside(value, lo, hi))
      return true;
    calc::reportKey(k, common::kSevError);
    return false;
  };
  // The normal modes hold for strips alike enough in width; figures too far outside are shown as
  // asterisks and not sent (the losses too, which come from them).
  calc::ModelWatch models;
  // One block of rows: the frequencies of one pair of widths at one spacing.
  const auto pairBlock = [&](double Scm, double W1cm, double W2cm) {
    return calc::forEachSweepValue(fl.start, fl.stop, fl.step, [&](float f) {
      linephys::ModePair m;
      linephys::CplMsMod(f, W1cm, W2cm, Tcm, Hcm, HUcm, Scm, er, m);
      if (calc::failed(error))
        return false;
      params[10] = static_cast<float>(m.Zc1);
      params[11] = static_cast<float>(m.eec);
      params[12] = static_cast<float>(m.Zc2);
      params[13] = static_cast<float>(m.eepi);
      params[14] = static_cast<float>(m.Zpi1);
      params[15] = static_cast<float>(m.Rc);
      params[16] = static_cast<float>(m.Zpi2);
      params[17] = static_cast<float>(m.Rpi);
      params[18] = static_cast<float>(-m.Rc * m.Rpi);
      const calc::SurfaceResistance sr = roughResistance(cnd, f * calc::kHzToGHz);
      linephys::ModeLosses loss;
      linephys::CplMsLos(W1cm, W2cm, Tcm, Hcm, HUcm, Scm, er, sr.Rs, sr.depth, m.Zc1, m.Zpi1, m.Rc, m.Rpi,
                         m.eec, m.eepi, f, cnd.tand, loss);
      if (calc::failed(error))
        return false;
      // Judged after the model, whose errors the flag holds until here.
      const bool valid = models.valid(linephys::kAsymmetricPair, {W2cm / W1cm, 0.0, 0.0});
      const auto shown = [valid](double v) {
        return valid ? common::FmtArg(v) : common::FmtArg(calc::kNotValid);
      };
      const auto sent = [valid](double v) { return valid ? static_cast<float>(v) : kNoResult; };
      const double cMode = (loss.alphaCc + loss.alphaDc) * kCmLossToDb * F;
      const double piMode = (loss.alphaCpi + loss.alphaDpi) * kCmLossToDb * F;
      // Permittivities from 10 up (ER up to 18 lies in the model's range) keep the column's width
      // with one digit less, where F5.3 would show asterisks for a valid figure.
      const bool large = std::max(m.eec, m.eepi) >= 9.9995;
      calc::emit(large ? "(' ',F5.2,3(1X,F5.2),2(1X,F5.1),2X,2(1X,F5.1),2X,2(1X,F5.2),2(2X,F6.4))"
                       : "(' ',F5.2,3(1X,F5.2),2(1X,F5.1),2X,2(1X,F5.1),2X,2(1X,F5.3),2(2X,F6.4))",
                 {f * d.freqReportFactor, Scm / Hcm, W1cm / Hcm, W2cm / Hcm, shown(m.Zc1), shown(m.Zc2),
                  shown(m.Zpi1), shown(m.Zpi2), shown(m.eec), shown(m.eepi), shown(cMode), shown(piMode)});
      auto &res = resultBlock().values;
      res[kResZC1 - 1] = sent(m.Zc1);
      res[kResZC2 - 1] = sent(m.Zc2);
      res[kResZP1 - 1] = sent(m.Zpi1);
      res[kResZP2 - 1] = sent(m.Zpi2);
      ses.effo = valid ? static_cast<float>(m.eec) : -1.0f;
      ses.effe = valid ? static_cast<float>(m.eepi) : -1.0f;
      return true;
    });
  };
  const auto blankLine = [] {
    calc::emitText(" ");
    return true;
  };
  const auto secondWidths = [&](double Scm, double W1cm) {
    return calc::forEachSweepValue(
        w2.start, w2.stop, w2.step,
        [&](float W2) {
          const double W2cm = W2 * 100.0;
          return check(W2cm / Hcm, kAcplRatioMin, kAcplRatioMax, key::kAcplW2) && pairBlock(Scm, W1cm, W2cm);
        },
        blankLine);
  };
  const auto firstWidths = [&](double Scm) {
    return calc::forEachSweepValue(
        w1.start, w1.stop, w1.step,
        [&](float W1) {
          const double W1cm = W1 * 100.0;
          return check(W1cm / Hcm, kAcplRatioMin, kAcplRatioMax, key::kAcplW1) && secondWidths(Scm, W1cm);
        },
        blankLine);
  };
  calc::forEachSweepValue(
      s.start, s.stop, s.step,
      [&](float Sv) {
        const double Scm = Sv * 100.0;
        return check(er, 1.0, kAcplErMax, key::kAcplEr) &&
               check(Scm / Hcm, kAcplRatioMin, kAcplRatioMax, key::kAcplGap) && firstWidths(Scm);
      },
      blankLine);
}

} // namespace kez::ms
