// The MOSFET's per-call quantities, its channel current by level and its piecewise gate
// capacitances.
#include "engine/devices/mosfet/mosfet_channel.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/numeric/constants.h"
#include "engine/devices/mosfet/mosfet.h"
#include "engine/devices/temp_scale.h"

namespace qjeng {

namespace {

using namespace mos;

constexpr double kExpLow = -5000.0, kExpHigh = 40.0; // limits of the saturation-current exponent
constexpr double kCapTempSlope = 4e-4;               // 1/K
constexpr double kMobilityExponent = -1.5;           // mobility and kp go as (tj / tnom)^-1.5
constexpr double kPartitionBound = 0.5;              // xqc up to this partitions the channel charge
constexpr double kNoShunt = 1e30;                    // a shunt this large or larger is no shunt
constexpr double kTwoThirds = 2.0 / 3.0;

using ChannelRoutine = MosChannel (*)(const MosConsts &, double, double, double);
// The channel routine of levels 1..3.
constexpr std::array<ChannelRoutine, 3> kChannelByLevel = {MosChannelLevel1, MosChannelLevel2,
                                                           MosChannelLevel3};

} // namespace

// Gathers what one evaluation needs, scaled to tj and to the area, without changing the record.
// The order matters: vt feeds the saturation-current exponent, pbT feeds the capacitance factor,
// and the effective sizes, cox, kpT and u0T must exist before beta, betau and the oxide
// capacitance.
MosConsts MosCallConsts(const DevParamRec &rec) {
  MosConsts c;
  c.level = MosLevel(rec);
  c.polarity = rec.slot(kPolarity) < 0.0 ? -1.0 : 1.0;
  const double tj = rec.slot(kTj), tnom = MosFloor(rec.slot(kTnom));
  const double area = rec.slot(kArea);
  c.vt = MosFloor(ThermalVoltage(tj));
  const double r = tj / tnom;
  // At tj = tnom the ratio is 1, the two gap terms cancel and the factor is exactly 1. The clamp
  // keeps a small vt from overflowing the exponential.
  const double eIs =
      std::exp(std::clamp((r * BandGap(tnom, kMosGap0) - BandGap(tj, kMosGap0)) / c.vt, kExpLow, kExpHigh));
  c.isT = rec.slot(kIs) * eIs;
  c.jsT = rec.slot(kJs) * eIs;
  const double shift = MosPotentialShift(tj, tnom);
  c.pbT = MosFloor(r * rec.slot(kPb) + shift);
  c.pbswT = MosFloor(r * rec.slot(kPbsw) + shift);
  c.phiT = r * rec.slot(kPhi) + shift;
  // The channel routine takes the square root of phiT and divides by it, so a value scaled down to
  // zero or below is replaced.
  if (c.phiT <= 0.0)
    c.phiT = kMosMinPhi;
  // Relative change of a junction capacitance before its grading exponent is applied. Ten kelvin
  // up with pbT / pb = 0.98 gives 0.004 + 1 - 0.98 = 0.024, so mj = 0.5 raises the capacitance by
  // 1.2 percent.
  const double g = kCapTempSlope * (tj - tnom) + 1.0 - c.pbT / MosFloor(rec.slot(kPb));
  c.mj = rec.slot(kMj);
  c.mjsw = rec.slot(kMjsw);
  c.cbdT = rec.slot(kCbd) * (1.0 + c.mj * g) * area;
  c.cbsT = rec.slot(kCbs) * (1.0 + c.mj * g) * area;
  c.cjT = rec.slot(kCj) * (1.0 + c.mj * g) * area;
  c.cjswT = rec.slot(kCjsw) * (1.0 + c.mjsw * g) * area;
  const double rPow = std::pow(r, kMobilityExponent);
  c.u0T = rec.slot(kU0) * kMosCm2ToM2 * rPow;
  c.kpT = rec.slot(kKp) * rPow;
  c.leff = rec.slot(kL) - 2.0 * rec.slot(kLd);
  c.weff = rec.slot(kW) - 2.0 * rec.slot(kWd);
  const double tox = rec.slot(kTox);
  c.cox = tox == 0.0 ? 0.0 : kMosEpsOx / tox;
  c.beta = c.kpT * c.weff * area / MosFloor(c.leff);
  c.betau = c.beta / MosFloor(c.u0T);
  c.coxTotal = area * c.weff * c.leff * c.cox;
  c.cgso = c.weff * rec.slot(kCgs0) * area;
  c.cgdo = c.weff * rec.slot(kCgd0) * area;
  c.cgbo = c.leff * rec.slot(kCgb0) * area;
  c.ad = rec.slot(kAd);
  c.as = rec.slot(kAs);
  c.pd = rec.slot(kPd);
  c.ps = rec.slot(kPs);
  // Densities are used only when both areas and the scaled density are nonzero; if just one area
  // is given, source and drain both fall back to the total current isT.
  if (c.ad != 0.0 && c.as != 0.0 && c.jsT * area != 0.0) {
    c.isS = c.jsT * area * c.as;
    c.isD = c.jsT * area * c.ad;
  } else {
    c.isS = c.isD = c.isT * area;
  }
  const double delt = rec.slot(kDelt);
  // Level 1 takes delt as it is; the other levels turn it into a narrow-width coefficient that
  // grows as the oxide capacitance or the width shrinks.
  c.fnarrw = c.level == 1 ? delt
                          : delt * static_cast<double>(common::kPiSingle) * kMosEpsSi /
                                (2.0 * MosFloor(c.cox) * MosFloor(c.weff));
  const double rds = rec.slot(kRds);
  // A stored 0 stands for no shunt, so code using c.rds must test for it before dividing.
  c.rds = rds == 0.0 || std::abs(rds) >= kNoShunt ? 0.0 : rds;
  c.vfb = rec.slot(kVfb);
  c.xd = rec.slot(kXd);
  c.gama = rec.slot(kGama);
  c.lamb = rec.slot(kLamb);
  c.fc = rec.slot(kFc);
  c.xj = rec.slot(kXj);
  c.ld = rec.slot(kLd);
  c.nfs = rec.slot(kNfs) * kMosPerCm2;
  c.nsub = rec.slot(kNsub) * kMosPerCm3;
  c.ucrt = rec.slot(kUcrt);
  c.uexp = rec.slot(kUexp);
  c.utra = rec.slot(kUtra);
  c.vmax = rec.slot(kVmax);
  c.neff = rec.slot(kNeff);
  c.thet = rec.slot(kThet);
  c.eta = rec.slot(kEta);
  c.kapa = rec.slot(kKapa);
  c.xqc = rec.slot(kXqc);
  c.partition = c.level == 3 && c.xqc <= kPartitionBound;
  return c;
}

MosChannel MosChannelCurrent(const MosConsts &c, double vgsd, double vbs, double V) {
  // The clamp keeps the table index within 0..2 whatever level the constants carry.
  return kChannelByLevel[static_cast<size_t>(std::clamp(c.level, 1, 3) - 1)](c, vgsd, vbs, V);
}

MosChannel MosChannelLevel1(const MosConsts &c, double vgsd, double vbs, double V) {
  MosChannel ch;
  const double sqphi = std::sqrt(c.phiT);
  double sarg = 0.0, sargDVbs = 0.0;
  // For vbs above zero the root is replaced by its tangent at vbs = 0. Value and slope agree there
  // (sqphi and -0.5 / sqphi), and no root of a negative number arises once vbs passes phiT.
  if (vbs <= 0.0) {
    sarg = std::sqrt(c.phiT - vbs);
    sargDVbs = -0.5 / sarg;
  } else {
    sarg = sqphi - vbs / (2.0 * sqphi);
    sargDVbs = -0.5 / sqphi;
  }
  ch.vth = ch.von = c.vfb + c.gama * sarg;
  ch.vonDVbs = c.gama * sargDVbs;
  const double vgst = vgsd - ch.von;
  if (vgst <= 0.0)
    return ch;
  // The length-modulation factor multiplies both regions, which keeps the current continuous where
  // they meet: at vgst = V each form gives b V^2 / 2.
  const double b = (1.0 + c.lamb * V) * c.beta;
  if (vgst <= V) {
    ch.ids = b * vgst * vgst / 2.0;
    ch.dVgs = b * vgst;
    ch.dV = c.lamb * c.beta * vgst * vgst / 2.0;
  } else {
    ch.ids = b * (vgst - V / 2.0) * V;
    ch.dVgs = b * V;
    ch.dV = c.lamb * c.beta * (vgst - V / 2.0) * V + b * (vgst - V);
  }
  // vbs acts on the current only through von, and vgst falls as von rises, hence the minus sign.
  ch.dVbs = -ch.dVgs * ch.vonDVbs;
  return ch;
}

// The regions join without a jump. At u = -phi cgb is coxTotal and cgs is 0; at u = 0 with vds > 0
// cgb is 0 and cgs two thirds; at u = vds > 0, a = 0 and b = 1, so cgd starts from 0. phi must be
// positive, since the second region divides by it.
MosGateCaps MosPiecewiseCaps(double coxTotal, double phi, double vgs, double vds, double von, double vonDvds,
                             double vonDvbs) {
  MosGateCaps k;
  const double u = vgs - von; // the partials in u carry over: d/dvgs = d/du, d/dvbs = -vonDvbs d/du
  double cgsDu = 0.0, cgdDu = 0.0, cgbDu = 0.0, cgsDvds = 0.0, cgdDvds = 0.0; // vds at fixed u
  if (u < -phi) {
    k.cgb = coxTotal;
  } else if (u < 0.0) {
    k.cgb = coxTotal * (-u) / phi;
    k.cgs = kTwoThirds * coxTotal * (u / phi + 1.0);
    cgbDu = -coxTotal / phi;
    cgsDu = kTwoThirds * coxTotal / phi;
  } else if (u < vds) {
    k.cgs = kTwoThirds * coxTotal;
  } else {
    const double x = 2.0 * u - vds;
    if (x == 0.0) { // u = vds = 0: the limit of both ratios is 1/2
      k.cgs = k.cgd = coxTotal / 2.0;
    } else {
      // At vds = 0 both ratios are 1/2 and each capacitance is 2/3 (1 - 1/4) = 1/2 of coxTotal,
      // the same split as the special case above.
      const double a = (u - vds) / x, b = u / x, x2 = x * x;
      k.cgs = kTwoThirds * coxTotal * (1.0 - a * a);
      k.cgd = kTwoThirds * coxTotal * (1.0 - b * b);
      const double f = -2.0 * kTwoThirds * coxTotal;
      cgsDu = f * a * vds / x2;
      cgsDvds = f * a * (-u / x2);
      cgdDu = f * b * (-vds / x2);
      cgdDvds = f * b * u / x2;
    }
  }
  k.cgsDg = cgsDu;
  k.cgdDg = cgdDu;
  k.cgbDg = cgbDu;
  // von moves with vds, so the partial at fixed u is joined by the one through u, where du/dvds =
  // -vonDvds; cgb has no direct vds term.
  k.cgsDd = cgsDvds - cgsDu * vonDvds;
  k.cgdDd = cgdDvds - cgdDu * vonDvds;
  k.cgbDd = -cgbDu * vonDvds;
  k.cgsDb = -cgsDu * vonDvbs;
  k.cgdDb = -cgdDu * vonDvbs;
  k.cgbDb = -cgbDu * vonDvbs;
  return k;
}

} // namespace qjeng
