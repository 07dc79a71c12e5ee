// The junction FET's evaluator: a square-law drain current with channel-length modulation, two
// gate junction diodes and two junction capacitances, in the device's own frame (the p-channel
// device sees its voltages negated), with the temperature scaling of its constants.
#include <algorithm>
#include <cmath>

#include "engine/devices/dev_models.h"
#include "engine/devices/fet/fet_families.h"
#include "engine/devices/fet/fet_frame.h"
#include "engine/devices/temp_scale.h"

namespace qjeng {

namespace {

using namespace jf;

constexpr double kGapJfet = 1.16; // eV
constexpr float kIsGap = 1.11f;   // eV, the saturation current's activation
constexpr double kExpLow = -5000.0, kExpHigh = 40.0;
constexpr double kCapTempCoef = 4e-4;
constexpr double kPbFloor = 1e-6;

struct Factor {
  double v = 0.0, d = 0.0;
};

// A gate junction's current and conductance, the exponent held within -5000..40.
Factor Junction(double v, double is, double vt) {
  const double e = std::exp(std::clamp(v / vt, kExpLow, kExpHigh));
  return {is * (e - 1.0), is * e / vt};
}

// A junction capacitance and its slope: the depletion form below fc PB, its straight continuation
// from there on.
Factor JunctionCap(double v, double c0, double pb, double fc) {
  if (v >= fc * pb) {
    const double den = 2.0 * pb * std::pow(1.0 - fc, 1.5);
    return {c0 * (v + 2.0 * pb * (1.0 - 1.5 * fc)) / den, c0 / den};
  }
  const double w = pb - v;
  return {c0 * std::sqrt(pb) / std::sqrt(w), 0.5 * c0 * std::sqrt(pb) / std::sqrt(w * w * w)};
}

class Jfet final : public FetModel {
public:
  explicit Jfet(const JfetConsts &c) : c_(c) {}

  struct Channel {
    double ids = 0.0, gm = 0.0, gds = 0.0;
  };
  // The square law in Vg, Vd >= 0 with the sign s of the orientation.
  Channel Drain(double Vg, double Vd, double s) const {
    const double vgst = Vg - c_.vt0;
    const double L = 1.0 + c_.lamb * Vd;
    if (!(vgst > 0.0))
      return {};
    if (Vd < vgst)
      return {s * c_.beta * Vd * (2.0 * vgst - Vd) * L, 2.0 * s * c_.beta * Vd * L,
              s * c_.beta * (Vd * (2.0 * vgst - Vd) * c_.lamb + (2.0 * vgst - 2.0 * Vd) * L)};
    return {s * c_.beta * vgst * vgst * L, 2.0 * s * c_.beta * vgst * L, s * c_.beta * vgst * vgst * c_.lamb};
  }

  FetSample Sample(const FetInputs &in, bool derivatives, bool norm) const override {
    const double p = c_.p;
    const double vgs = p * in.vgs, vds = p * in.vds, vgsT = p * in.vgsDelayed;
    const double dg = p * in.dvgs, dd = p * in.dvds, vgd = vgs - vds, dgd = dg - dd;
    const Factor igs = Junction(vgs, c_.is, c_.vt), igd = Junction(vgd, c_.is, c_.vt);
    const bool forward = vds >= 0.0;
    const double Vg = forward ? vgsT : vgsT - vds, Vd = forward ? vds : -vds, s = forward ? 1.0 : -1.0;
    const Channel ch = Drain(Vg, Vd, s);
    const double dIdsVds = forward ? ch.gds : -ch.gm - ch.gds;
    const Factor cgs = JunctionCap(vgs, c_.cgs, c_.pb, c_.fc), cgd = JunctionCap(vgd, c_.cgd, c_.pb, c_.fc);

    FetSample o;
    o.igDc = p * (igs.v + igd.v);
    o.idDc = p * (ch.ids - igd.v);
    o.ig = p * (igs.v + igd.v + cgs.v * dg + cgd.v * dgd);
    o.id = p * (ch.ids - igd.v - cgd.v * dgd);
    o.ids = p * ch.ids;
    o.opVgs = vgs;
    o.opVds = vds;
    if (norm) {
      const double v0 = -c_.vt0;
      const double L = 1.0 + c_.lamb * Vd;
      double i0 = 0.0;
      if (v0 > 0.0)
        i0 = Vd < v0 ? s * c_.beta * Vd * (2.0 * v0 - Vd) * L : s * c_.beta * v0 * v0 * L;
      o.norm = std::abs(ch.ids / FloorNorm(i0));
    }
    o.gm = std::abs(ch.gm);
    o.cgs = cgs.v;
    o.ggs = igs.d;
    o.cgd = cgd.v;
    o.gdg = igd.d;
    o.gds = std::abs(dIdsVds);
    if (!derivatives)
      return o;
    auto &d = o.d;
    d[kDIgVg] = igs.d + igd.d + dg * cgs.d + dgd * cgd.d;
    d[kDIgVd] = -igd.d - dgd * cgd.d;
    d[kDIdVg] = -igd.d - dgd * cgd.d;
    d[kDIdVd] = dIdsVds + igd.d + dgd * cgd.d;
    d[kCIgVg] = cgs.v + cgd.v;
    d[kCIgVd] = -cgd.v;
    d[kCIdVg] = -cgd.v;
    d[kGmDelayed] = ch.gm;
    return o;
  }

private:
  JfetConsts c_;
};

} // namespace

JfetConsts JfetScale(const DevParamRec &r) {
  JfetConsts c;
  const double tj = r.slot(kSlotTj), tnom = r.slot(kSlotTnom), dT = tj - tnom, ratio = tj / tnom;
  c.vt = ThermalVoltage(tj);
  c.vt0 = r.slot(kVt0) + r.slot(kVtot) * dT;
  c.beta = TempExpCoef(tj, tnom, r.slot(kBeta), r.slot(kBtce));
  c.is = r.slot(kIs) *
         std::exp(std::clamp((ratio - 1.0) * static_cast<double>(kIsGap) / c.vt, kExpLow, kExpHigh));
  const double pb = r.slot(kPb);
  c.pb = ratio * pb - 3.0 * c.vt * std::log(ratio) - ratio * BandGap(tnom, kGapJfet) + BandGap(tj, kGapJfet);
  c.k = 1.0 + 0.5 * (kCapTempCoef * dT + 1.0 - c.pb / pb);
  c.pb = std::max(c.pb, kPbFloor);
  const double a = r.slot(fetslot::kArea);
  c.beta *= a;
  c.is *= a;
  c.cgs = r.slot(kCgs) * c.k * a;
  c.cgd = r.slot(kCgd) * c.k * a;
  c.lamb = r.slot(kLamb);
  c.fc = r.slot(kFc);
  c.p = r.slot(kPolarity) < 0.0 ? -1.0 : 1.0;
  return c;
}

void EvJfet(const DevParamRec &rec, const EvalWork &work, int32_t v1, int32_t v2, int32_t i1, int32_t i2,
            DevStateColumn state) {
  const JfetConsts c = JfetScale(rec);
  const double area = rec.slot(fetslot::kArea);
  const FetSeries series{0.0, rec.slot(fetslot::kRd) / area, rec.slot(fetslot::kRs) / area};
  RunFetFrame(Jfet(c), series, work, v1, v2, i1, i2, state);
}

} // namespace qjeng
