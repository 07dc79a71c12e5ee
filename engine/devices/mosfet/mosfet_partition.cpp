// The level-3 charge-partition gate capacitances: the channel charge's derivatives (the K
// coefficients) by region of vgs against von, the capacitances and the partition terms of the
// drain and bulk currents. They take the first partials of the level-3 saturation and threshold
// voltages, so the level's equations run here over numbers that also carry the second partials.
#include <cmath>

#include "common/numeric/constants.h"
#include "engine/devices/mosfet/mosfet_levels.h"

namespace qjeng {

namespace {

using G = MosGrad;
using H = MosHess;

enum Input : int32_t { kGate, kDrain, kBulk };

constexpr double kSaturatedShare = 0.5; // the drain's share of the channel charge in saturation
constexpr double kRegion3Steepness = 50.0;
constexpr double kDepletionSlope = 5.0; // region 2: Kgg = 5 gammas Cox / R at most
constexpr double kDepletionBulk = 2.5;

// The channel-charge derivatives of one region.
struct Coefficients {
  G gg, gd, gb, bg, bd, bb;
};

// Value and gradient of input i at x (slope ds).
G In(double x, int32_t i, double ds = 1.0) { return G::Input(x, i, ds); }

// Regions 3 and 4 (vgs above von). vdsx with its partials gx, dx, bx.
Coefficients Inverted(double cox, const MosLevelOut<H> &o, double vgs, const G &vdsx, const G &gx,
                      const G &dx, const G &bx) {
  const G &fbody = o.fbody.v, &fbB = o.fbody.d[kBulk];
  const double sigma = MosValue(o.sigma);
  const G F = MosFloor(1.0 + fbody);
  const G P = MosFloor(In(vgs, kGate) - o.vth.v - F * vdsx / 2.0);
  const G Pg = 1.0 - gx * F / 2.0;
  const G Pd = sigma - dx * F / 2.0;
  const G Pb = -(vdsx / 2.0) * fbB - bx * F / 2.0 - o.vth.d[kBulk];
  const G A = vdsx * vdsx * F / (12.0 * P);
  const G dA = -A / P;
  const G B = vdsx * F / (6.0 * P);
  const double s = sigma - 0.5;
  Coefficients k;
  k.gg = cox * (gx * s + 1.0 + gx * B + Pg * dA);
  k.gd = cox * (dx * s + dx * B + Pd * dA);
  k.gb = cox * (bx * s + fbB * A / F + bx * B + Pb * dA);
  k.bg = -cox * (gx * fbody / 2.0 - fbody * (gx * B + Pg * dA));
  k.bd = cox * (fbody * (dx * B + Pd * dA) - dx * fbody / 2.0);
  k.bb = -cox * (fbB * vdsx / 2.0 + bx * fbody / 2.0 -
                 (fbB * (A * fbody / F + A) + fbody * (bx * B + Pb * dA)) + o.qbonco.d[kBulk]);
  return k;
}

// Regions 1 (accumulation) and 2 (depletion): the gate charge alone.
Coefficients Depleted(double cox, double phi, const MosLevelOut<H> &o, double vgs, double vbs,
                      bool depletion) {
  Coefficients k;
  k.gg = G(cox);
  k.gb = G(-cox);
  if (depletion) {
    const G &gammas = o.gammas.v, &gp = o.gammas.d[kBulk];
    const G R =
        MosFloor(MosSqrt(4.0 * ((In(vgs, kGate) - In(vbs, kBulk)) - (o.von.v - phi)) + gammas * gammas));
    k.gg = MosMin(kDepletionSlope * gammas * cox / R, G(cox));
    k.gb = MosMax(kDepletionBulk * cox *
                      ((R - gammas) * gp + gammas * ((2.0 * gammas * gp - 4.0) / (2.0 * R) - gp)),
                  G(-cox));
  }
  k.bg = -k.gg;
  k.bb = -k.gb;
  return k;
}

// A coefficient outside its sign is none.
G AtLeastZero(const G &x) { return x.v >= 0.0 ? x : G(0.0); }
G AtMostZero(const G &x) { return x.v <= 0.0 ? x : G(0.0); }

void Store(const G &x, double &value, std::array<double, kMosInputs> &partials) {
  value = x.v;
  partials = x.d;
}

} // namespace

MosGateCaps MosChargePartition(const MosConsts &c, double vgs, double vds, double vbs) {
  const double s = vds >= 0.0 ? 1.0 : -1.0;
  // Inputs seeded in both layers: V = |vds| moves with s vds.
  const MosLevelOut<H> o =
      MosLevel3(c, H::Input(In(vgs, kGate), kGate), H::Input(In(std::abs(vds), kDrain, s), kDrain, s),
                H::Input(In(vbs, kBulk), kBulk));
  const double cox = c.coxTotal, phi = c.phiT, von = MosValue(o.von);
  double xq = c.xqc;
  Coefficients k;
  bool region3 = false;
  if (vgs > von) {
    if (vgs >= von + vds + phi / 2.0) {
      k = Inverted(cox, o, vgs, In(vds, kDrain), G(0.0), G(1.0), G(0.0));
      xq = kSaturatedShare;
    } else {
      region3 = true;
      k = Inverted(cox, o, vgs, o.vdsat.v, o.vdsat.d[kGate], o.vdsat.d[kDrain], o.vdsat.d[kBulk]);
    }
  } else {
    k = Depleted(cox, phi, o, vgs, vbs, von - phi < vgs - vbs);
    k.gd = k.bd = G(0.0);
  }
  k.gg = AtLeastZero(k.gg);
  k.gd = AtMostZero(k.gd);
  k.gb = AtMostZero(k.gb);
  k.bg = AtMostZero(k.bg);
  k.bd = AtLeastZero(k.bd);
  k.bb = AtLeastZero(k.bb);

  G cgs = k.gd + k.gg + k.gb;
  const G cgd = -k.gd, cgb = -k.gb;
  std::array<G, 5> t = {(k.bg + k.gg) * xq, -k.bg, -k.bd, (k.gb + k.bb) * xq, (k.gd + k.bd) * (1.0 - xq)};
  if (region3) {
    const double pi = common::kPiSingle, halfPi = common::kHalfPiSingle;
    const G w = (MosAtan(kRegion3Steepness * (In(vgs, kGate) - o.von.v)) + halfPi) / pi;
    cgs = cgs * w;
    t[0] = t[0] * w;
    t[3] = t[3] * w;
  }
  MosGateCaps r;
  r.cgs = cgs.v;
  r.cgsDg = cgs.d[kGate];
  r.cgsDd = cgs.d[kDrain];
  r.cgsDb = cgs.d[kBulk];
  r.cgd = cgd.v;
  r.cgdDg = cgd.d[kGate];
  r.cgdDd = cgd.d[kDrain];
  r.cgdDb = cgd.d[kBulk];
  r.cgb = cgb.v;
  r.cgbDg = cgb.d[kGate];
  r.cgbDd = cgb.d[kDrain];
  r.cgbDb = cgb.d[kBulk];
  for (size_t i = 0; i < t.size(); ++i)
    Store(t[i], r.t[i], r.tD[i]);
  return r;
}

} // namespace qjeng
