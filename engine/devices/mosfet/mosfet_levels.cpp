// The MOSFET's level-2 (Grove-Frohman) and level-3 (semi-empirical short-channel) drain currents,
// the quartic of the level-2 saturation voltage and the weak-inversion blend of both levels.
#include "engine/devices/mosfet/mosfet_levels.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/numeric/constants.h"

namespace qjeng {

namespace {

constexpr double kExpLow = -5000.0, kExpHigh = 40.0; // limits of an exponent
constexpr double kRootResidual = 1e-6;               // the largest |p(x)| of an accepted root
constexpr double kRoundingShare = 1e-9; // a square this near zero, relative to its terms, may be 0
// The weak-inversion blend: the exponential of the distance below von carries 10/11 of the current
// and the fitted slope's exponential 1/11; a slope exponent below -50 adds nothing.
constexpr double kBlendMain = 1.1, kBlendSlope = 11.0, kBlendCut = -50.0;
constexpr double kTwoThirds = 2.0 / 3.0;
// Level 2.
constexpr double kLeastMobilityRatio = 1e-10;
constexpr double kQuartBodyFactor = 0.75; // a3 = gammad / 0.75
constexpr double kQuartLimit = 1000.0;    // V, the surface and gate terms of the quartic
constexpr double kPunchWidth = 2.5e-7;    // m, the depletion width without a doping
// Level 3: the short-channel fit of the junction's depletion, the static feedback's constant.
constexpr std::array<double, 3> kJunctionFit = {0.0631353, 0.8013292, -0.0111077};
constexpr double kFeedback = 8.15e-22;
constexpr double kLeastSlope = 1e-12;

// sqrt(phi - u) for u <= 0 and its straight continuation sqrt(phi) - u / (2 sqrt(phi)) above.
template <class T> T BodyRoot(double phi, double sqphi, const T &u) {
  if (MosValue(u) <= 0.0)
    return MosSqrt(phi - u);
  return sqphi - u / (2.0 * MosFloor(sqphi));
}

// The body terms of the source side: sarg and phibs.
template <class T> struct SourceSide { T sarg, phibs; };
template <class T> SourceSide<T> Source(double phi, double sqphi, const T &vbs) {
  const T sarg = BodyRoot(phi, sqphi, vbs);
  return {sarg, MosValue(vbs) <= 0.0 ? phi - vbs : sarg * sarg};
}

template <class T> T Cube(const T &x) { return x * x * x; }

} // namespace

std::optional<double> MosQuartic(double a3, double a2, double a1, double a0) {
  const double c1 = a3 * a1 - 4.0 * a0;
  const double p = c1 - a2 * a2 / 3.0;
  const double qq = 2.0 * Cube(-a2) / 27.0 + a2 * c1 / 3.0 - (a3 * a3 - 4.0 * a2) * a0 - a1 * a1;
  const double D = Cube(p) / 27.0 + qq * qq / 4.0;
  double y = 0.0;
  if (D >= 0.0) {
    const double r = std::sqrt(D);
    y = std::cbrt(std::abs(-qq / 2.0 + r)) + std::cbrt(std::abs(-qq / 2.0 - r));
  } else {
    const double rho = std::sqrt(std::abs(D) + qq * qq / 4.0);
    const double theta = qq == 0.0 ? -common::kHalfPi : std::atan(-2.0 * std::sqrt(std::abs(D)) / qq);
    y = 2.0 * std::cbrt(rho) * std::cos(theta / 3.0);
  }
  y += a2 / 3.0;
  const double pArg = a3 * a3 / 4.0 - a2 + y, qArg = y * y / 4.0 - a0;
  auto residual = [&](double x) { return (((x + a3) * x + a2) * x + a1) * x + a0; };
  std::optional<double> best;
  // The candidates of the factorisation (x^2 + B x + C) with B = +-P + a3/2, C = +-Q + y/2.
  const auto factors = [&](double P, double Q) {
    for (const double s2 : {1.0, -1.0})
      for (const double s1 : {1.0, -1.0}) {
        const double B = s1 * P + a3 / 2.0, C = s2 * Q + y / 2.0;
        const double disc = B * B / 4.0 - C;
        if (!(disc >= 0.0))
          continue;
        for (const double sign : {1.0, -1.0}) {
          const double x = -B / 2.0 + sign * std::sqrt(disc);
          if (x > 0.0 && std::abs(residual(x)) <= kRootResidual && (!best || x < *best))
            best = x;
        }
      }
  };
  if (pArg >= 0.0 && qArg >= 0.0)
    factors(std::sqrt(pArg), std::sqrt(qArg));
  // Where the resolvent root makes a square exact, P or Q is zero, and rounding leaves its square a
  // little off zero, whose root is far off zero: a biquadratic (a3 = a1 = 0, as without a body
  // effect) always meets one of the two. The square taken as zero gives that case's candidates.
  const auto snapped = [](double x, double scale) { return std::abs(x) <= kRoundingShare * scale ? 0.0 : x; };
  const double pSnap = snapped(pArg, a3 * a3 / 4.0 + std::abs(a2) + std::abs(y));
  const double qSnap = snapped(qArg, y * y / 4.0 + std::abs(a0));
  if ((pSnap != pArg || qSnap != qArg) && pSnap >= 0.0 && qSnap >= 0.0)
    factors(std::sqrt(pSnap), std::sqrt(qSnap));
  return best;
}

std::optional<MosGrad> MosQuartic(const MosGrad &a3, const MosGrad &a2, const MosGrad &a1,
                                  const MosGrad &a0) {
  const std::optional<double> x = MosQuartic(a3.v, a2.v, a1.v, a0.v);
  if (!x)
    return std::nullopt;
  const double r = *x;
  const double slope = MosFloor(((4.0 * r + 3.0 * a3.v) * r + 2.0 * a2.v) * r + a1.v);
  MosGrad root(r, {});
  for (size_t i = 0; i < root.d.size(); ++i)
    root.d[i] = -(((a3.d[i] * r + a2.d[i]) * r + a1.d[i]) * r + a0.d[i]) / slope;
  return root;
}

template <class T>
T MosWeakInversion(const T &ids0, const T &slope, const T &vgsd, const T &von, const T &vtxn) {
  const T scale = MosFloor(vtxn);
  const T below = vgsd - von;
  const T ew = MosExp(MosClamp(below / scale, kExpLow, kExpHigh));
  const T S = kBlendSlope * (slope / MosFloor(ids0) - 1.0 / scale);
  if (MosValue(S) <= 0.0)
    return ew * ids0;
  T ids = ids0 * ew / kBlendMain;
  const T y = below * S;
  if (MosValue(y) >= kBlendCut)
    ids = ids + ids0 * MosExp(MosClamp(y, kExpLow, kExpHigh)) / kBlendSlope;
  return ids;
}

MosLevelOut<MosGrad> MosLevel2(const MosConsts &c, const MosGrad &vgsd, const MosGrad &V,
                               const MosGrad &vbs) {
  using G = MosGrad;
  MosLevelOut<G> o;
  const double phi = c.phiT, sqphi = std::sqrt(std::max(phi, 0.0));
  const double leff = MosFloor(c.leff);
  const SourceSide<G> src = Source(phi, sqphi, vbs);
  const G &sarg = src.sarg, &phibs = src.phibs;
  // Gate charge shared with source and drain junctions.
  G gammad(c.gama);
  if (c.xj != 0.0 && c.xd != 0.0) {
    const G barg = BodyRoot(phi, sqphi, vbs - V);
    const double argxs = c.xj / (2.0 * leff);
    const G args = MosSqrt(MosMax(1.0 + 2.0 * sarg * c.xd / c.xj, G(0.0)));
    const G argd = MosSqrt(MosMax(1.0 + 2.0 * c.xd * barg / c.xj, G(0.0)));
    gammad = c.gama * (1.0 - (args + argd - 2.0) * argxs);
  }
  const double factor = 1.0 + c.fnarrw;
  const G vbin = c.vfb + c.fnarrw * phibs;
  o.vth = vbin + gammad * sarg;
  o.xn = G(1.0);
  if (c.cox != 0.0)
    o.xn = 1.0 + c.nfs * common::kChargeDevice / c.cox + gammad / (2.0 * MosFloor(sarg));
  o.von = o.vth + c.vt * o.xn;
  if (MosValue(vgsd) <= MosValue(o.vth))
    return o;

  // Mobility reduction by the gate field.
  G ufact(1.0), uprime(0.0);
  if (c.cox != 0.0) {
    const double ucrit = c.ucrt * kMosEpsSi / c.cox;
    if (MosValue(vgsd - o.von) > ucrit) {
      G r = ucrit / MosFloor(vgsd - o.vth - c.utra * V);
      if (MosValue(r) <= 0.0)
        r = G(kLeastMobilityRatio);
      else if (MosValue(r) > 1.0)
        r = G(1.0);
      ufact = MosPow(r, c.uexp);
      uprime = -c.uexp * ufact / MosFloor(vgsd - o.vth);
    }
  }
  const G ueff = MosFloor(c.u0T * ufact);
  const double factorF = MosFloor(factor);
  const G gammadp = gammad / factorF, vgstp = (vgsd - vbin) / factorF;

  // Saturation voltage, first without velocity saturation.
  G vdsat(0.0), dprime(0.0);
  if (MosValue(gammadp) <= 0.0) {
    vdsat = MosMax(vgstp, G(0.0));
  } else if (const G a = phibs + vgstp; MosValue(a) > 0.0) {
    const G g2 = gammadp * gammadp;
    const G argv = MosSqrt(1.0 + 4.0 * a / MosFloor(g2));
    vdsat = MosMax(vgstp + g2 * (1.0 - argv) / 2.0, G(0.0));
    dprime = (1.0 - 1.0 / MosFloor(argv)) / factorF;
  }
  if (c.vmax > 0.0) {
    const G cv = c.leff * c.vmax / ueff;
    const G ph = MosClamp(phibs, -kQuartLimit, kQuartLimit);
    const G xv = MosClamp(vgstp + ph, -kQuartLimit, kQuartLimit);
    const G a3 = gammadp / kQuartBodyFactor;
    const G a2 = -2.0 * (cv + xv);
    const G a1 = -2.0 * gammadp * cv;
    const G a0 = 2.0 * (cv + ph) * xv - ph * ph - Cube(sarg) * a3;
    if (const std::optional<G> x = MosQuartic(a3, a2, a1, a0))
      vdsat = *x * *x - phibs;
  }
  o.vdsat = vdsat;

  // Channel-length modulation.
  G xlamda(c.lamb), cprime(0.0);
  if (MosValue(V) != 0.0 && c.lamb == 0.0 && c.nsub > 0.0) {
    const G vl = MosFloor(V * c.leff);
    if (c.vmax > 0.0) {
      const double xdv = c.xd / MosFloor(std::sqrt(std::abs(c.neff)));
      const G xlv = c.vmax * xdv / (2.0 * ueff);
      const G argv = MosFloor(MosSqrt(xlv * xlv + MosMax(V - vdsat, G(0.0))));
      xlamda = xdv * (argv - xlv) / vl;
      cprime = xdv / (2.0 * argv * leff);
    } else {
      const G t = (V - vdsat) / 4.0;
      const G root = MosSqrt(t * t + 1.0);
      xlamda = c.xd * MosSqrt(t + root) / vl;
      cprime = xlamda * V / (8.0 * root);
    }
  }
  G clfact = 1.0 - V * xlamda;
  const double xwb = c.nsub == 0.0 ? kPunchWidth : c.xd * std::sqrt(std::max(c.pbT, 0.0));
  if (MosValue(c.leff * clfact) < xwb)
    clfact = (xwb / MosFloor((c.leff * V * xlamda - (c.leff - xwb)) / MosFloor(xwb) + 1.0)) / leff;
  clfact = MosFloor(clfact);

  const G beta2 = ufact * c.beta / clfact;
  const G vdsx = MosMin(vdsat, V), vgsx = MosMax(vgsd, o.von);
  // At V = 0 the current is 0 but its slope in V is not: only a saturation voltage of none ends here.
  if (MosValue(vdsat) <= 0.0)
    return o;
  const G bsarg = BodyRoot(phi, sqphi, vbs - vdsx);
  o.ids =
      beta2 * (vdsx * (vgsx - vbin - factor * vdsx / 2.0) - kTwoThirds * gammad * (Cube(bsarg) - Cube(sarg)));
  if (MosValue(vgsd) < MosValue(o.von)) {
    const G slope = vdsx * beta2 + o.ids * (uprime / MosFloor(ufact) - dprime * cprime / clfact);
    o.ids = MosWeakInversion(o.ids, slope, vgsd, o.von, c.vt * o.xn);
  }
  return o;
}

template <class T> MosLevelOut<T> MosLevel3(const MosConsts &c, const T &vgsd, const T &V, const T &vbs) {
  MosLevelOut<T> o;
  const double phi = c.phiT, sqphi = std::sqrt(std::max(phi, 0.0));
  const double leff = MosFloor(c.leff);
  const SourceSide<T> src = Source(phi, sqphi, vbs);
  const T &sarg = src.sarg, &phibs = src.phibs;
  // Short-channel factor of the body effect.
  o.gammas = T(c.gama);
  if (c.xj != 0.0 && c.xd != 0.0) {
    const T w = c.xd * sarg / c.xj;
    const T wc = c.xj * (kJunctionFit[0] + kJunctionFit[1] * w + kJunctionFit[2] * w * w);
    const T arga = w / MosFloor(1.0 + w);
    const T argb = MosSqrt(MosAbs(1.0 - arga * arga));
    o.gammas = c.gama * (1.0 - (argb * (wc + c.ld) - c.ld) / leff);
  }
  o.fbody = o.gammas / MosFloor(4.0 * sarg) + c.fnarrw;
  o.qbonco = o.gammas * sarg + c.fnarrw * phibs;
  // Static feedback of the drain on the threshold.
  const double sigma = c.eta * kFeedback / MosFloor(c.cox * leff * leff * leff);
  o.sigma = T(sigma);
  o.vth = c.vfb - sigma * V + o.qbonco;
  o.xn = T(1.0);
  if (c.cox != 0.0)
    o.xn = 1.0 + c.nfs * common::kChargeDevice / c.cox + o.qbonco / MosFloor(2.0 * phibs);
  o.von = o.vth + c.vt * o.xn;
  const T vgsx = MosMax(vgsd, o.von);
  // Mobility modulation and velocity saturation.
  const T us = c.u0T / MosFloor(1.0 + c.thet * (vgsx - o.vth));
  const T F = MosFloor(1.0 + o.fbody);
  const T vdsat0 = (vgsx - o.vth) / F;
  T vdsc(0.0);
  o.vdsat = vdsat0;
  if (c.vmax > 0.0) {
    vdsc = MosFloor(c.leff * c.vmax / MosFloor(us));
    o.vdsat = vdsc + vdsat0 - MosSqrt(vdsc * vdsc + vdsat0 * vdsat0);
  }
  const T vdsx = MosMin(V, o.vdsat);
  T fdrain(1.0);
  if (c.vmax > 0.0)
    fdrain = 1.0 / MosFloor(1.0 + vdsx / vdsc);
  const T beta3 = us * c.betau * fdrain;
  // At V = 0 the current is 0 but its slope in V is not: only a saturation voltage of none ends here.
  if (MosValue(o.vdsat) <= 0.0 || MosValue(vgsd) <= MosValue(o.vth))
    return o;
  o.ids = beta3 * vdsx * (vgsx - o.vth - F * vdsx / 2.0);
  if (MosValue(vgsd) < MosValue(o.von)) {
    const T slope = MosMax(vdsx * beta3, T(kLeastSlope));
    o.ids = MosWeakInversion(o.ids, slope, vgsd, o.von, c.vt * o.xn);
  }
  // Channel-length modulation beyond saturation.
  if (MosValue(V) > MosValue(o.vdsat)) {
    const double xd2 = c.xd * c.xd;
    T delxl(0.0);
    if (c.vmax == 0.0) {
      delxl = MosSqrt(MosAbs(c.kapa * xd2 * (V - o.vdsat)));
    } else {
      const T gdsat = c.vmax > 0.0 ? (1.0 - fdrain) * o.ids / vdsc : T(0.0);
      const T D = MosValue(gdsat) > kLeastSlope ? c.leff * gdsat : T(c.leff * kLeastSlope);
      const T dl = o.ids / MosFloor(D) * xd2 / 2.0;
      delxl = MosSqrt(MosMax(c.kapa * xd2 * (V - o.vdsat) + dl * dl, T(0.0))) - dl;
    }
    if (MosValue(delxl) > c.leff / 2.0)
      delxl = c.leff - c.leff * c.leff / (4.0 * delxl);
    o.ids = o.ids / MosFloor(1.0 - delxl / leff);
  }
  return o;
}

template MosLevelOut<MosGrad> MosLevel3(const MosConsts &, const MosGrad &, const MosGrad &, const MosGrad &);
template MosLevelOut<MosHess> MosLevel3(const MosConsts &, const MosHess &, const MosHess &, const MosHess &);
template MosGrad MosWeakInversion(const MosGrad &, const MosGrad &, const MosGrad &, const MosGrad &,
                                  const MosGrad &);

namespace {

// The channel of one sample from a level's result in (delayed vgs, V, vbs).
MosChannel FromLevel(const MosLevelOut<MosGrad> &o) {
  MosChannel ch;
  ch.ids = o.ids.v;
  ch.dVgs = o.ids.d[0];
  ch.dV = o.ids.d[1];
  ch.dVbs = o.ids.d[2];
  ch.von = o.von.v;
  ch.vth = o.vth.v;
  ch.vonDV = o.von.d[1];
  ch.vonDVbs = o.von.d[2];
  return ch;
}

} // namespace

MosChannel MosChannelLevel2(const MosConsts &c, double vgsd, double vbs, double V) {
  return FromLevel(MosLevel2(c, MosGrad::Input(vgsd, 0), MosGrad::Input(V, 1), MosGrad::Input(vbs, 2)));
}

MosChannel MosChannelLevel3(const MosConsts &c, double vgsd, double vbs, double V) {
  return FromLevel(MosLevel3(c, MosGrad::Input(vgsd, 0), MosGrad::Input(V, 1), MosGrad::Input(vbs, 2)));
}

} // namespace qjeng
