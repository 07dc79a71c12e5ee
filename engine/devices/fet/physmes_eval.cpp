// The physics-based MESFET's evaluator: the drain current and capacitances from the gate
// geometry, the channel's doping and thickness, the mobility, the saturation velocity and the
// permittivity, in the two-port FET frame.
#include <algorithm>
#include <cmath>

#include "engine/devices/dev_models.h"
#include "engine/devices/fet/fet_families.h"
#include "engine/devices/fet/fet_frame.h"
#include "engine/devices/temp_scale.h"

namespace qjeng {

namespace {

using namespace phys;

constexpr double kFloor = 1e-4;
constexpr double kNoBreakdown = 1e9;

double Asinh(double x) { return std::log(x + std::sqrt(x * x + 1.0)); }
double Exp(double x) { return std::exp(std::min(x, kFetExpMax)); }

// A value with its partial derivatives in vgs and vds.
struct D2 {
  double v = 0.0, g = 0.0, d = 0.0;
};

class PhysMes final : public FetModel {
public:
  PhysMes(const DevParamRec &r, const PhysMesConsts &c)
      : c_(c), L_(r.slot(kLgat)), W_(r.slot(kW)), qN_(kQe * r.slot(kNdc)), vbi_(r.slot(kVbi)),
        es_(r.slot(kEs)), ncr_(r.slot(kNcr)), side_(r.slot(kWp) * r.slot(kLp)), is_(r.slot(kIs)),
        ib0_(r.slot(kIb0)), vbd_(r.slot(kVbd)) {
    const double vt = ThermalVoltage(r.slot(kSlotTj));
    nVt_ = r.slot(kN) * vt;
    nrVt_ = r.slot(kNr) * vt;
  }

  struct Channel {
    double ids = 0.0, gm = 0.0, gds = 0.0;
  };
  // The drain current before orientation in the gate drive Vg and Vd >= 0.
  Channel Drain(double Vg, double Vd) const {
    double H = 1.0, dH = 0.0;
    if (Vd < 3.0 / c_.alpha) {
      const double k = 1.0 - Vd * c_.alpha / 3.0;
      H = 1.0 - k * k * k;
      dH = c_.alpha * k * k;
    }
    const double vgt = Vg - c_.vt, den = 1.0 + c_.b * vgt, L = 1.0 + c_.lambda * Vd;
    const double root = std::sqrt(std::max(Vd, kFloor));
    Channel ch;
    ch.ids = c_.beta * vgt * vgt * L * H / den + c_.g0 * root;
    ch.gm = c_.beta * L * H * (2.0 * vgt * den - c_.b * vgt * vgt) / (den * den);
    ch.gds =
        (c_.lambda * H + L * dH) * c_.beta * vgt * vgt / den + (Vd > kFloor ? c_.g0 / (2.0 * root) : 0.0);
    return ch;
  }

  FetSample Sample(const FetInputs &in, bool derivatives, bool norm) const override {
    const double vgs = in.vgs, vds = in.vds, vgd = vgs - vds, dgd = in.dvgs - in.dvds;
    const bool breakdown = vbd_ < kNoBreakdown;
    auto diode = [&](double v) {
      const double e = Exp(v / nVt_);
      Channel j{is_ * (e - 1.0), is_ * e / nVt_, 0.0};
      if (breakdown) {
        const double eb = Exp(-(v + vbd_) / nrVt_);
        j.ids -= ib0_ * eb;
        j.gm += ib0_ * eb / nrVt_;
      }
      return j;
    };
    const Channel igs = diode(vgs), igd = diode(vgd);
    D2 cgs, cgd;
    Capacitances(vgs, vds, cgs, cgd);

    const bool forward = vds >= 0.0;
    const double Vg = forward ? in.vgsDelayed : in.vgsDelayed - vds, Vd = forward ? vds : -vds;
    const double sigma = forward ? 1.0 : -1.0;
    Channel ch;
    if (in.vgsDelayed > c_.vt)
      ch = Drain(Vg, Vd);
    const double ids = sigma * ch.ids, gm = sigma * ch.gm;
    const double gdsV = forward ? ch.gds : ch.gds - gm;

    FetSample s;
    SetFetCurrents(s, igs.ids, igd.ids, ids, cgs.v, in.dvgs, cgd.v, dgd, Vg, Vd);
    if (norm) {
      double i0 = kFetNormFloor;
      if (-c_.vt > 0.0) {
        double H = 1.0;
        if (Vd < 3.0 / c_.alpha) {
          const double k = 1.0 - Vd * c_.alpha / 3.0;
          H = 1.0 - k * k * k;
        }
        i0 = (1.0 + c_.lambda * Vd) * c_.beta * c_.vt * c_.vt * H / (1.0 - c_.b * c_.vt) +
             c_.g0 * std::sqrt(std::max(Vd, kFloor));
      }
      s.norm = std::abs(ids / FloorNorm(i0));
    }
    SetFetSmallSignal(s, gm, cgs.v, igs.gm, cgd.v, igd.gm, ch.gds);
    if (!derivatives)
      return s;
    auto &d = s.d;
    d[kDIgVg] = igs.gm + igd.gm + in.dvgs * cgs.g + dgd * cgd.g;
    d[kDIgVd] = -igd.gm + in.dvgs * cgs.d + dgd * cgd.d;
    d[kDIdVg] = -igd.gm - dgd * cgd.g;
    d[kDIdVd] = gdsV + igd.gm - dgd * cgd.d;
    SetFetCapacitanceColumns(d, cgs.v, cgd.v, gm);
    return s;
  }

private:
  // Cgs and Cgd with their partial derivatives; a floored quantity is constant.
  void Capacitances(double vgs, double vds, D2 &cgs, D2 &cgd) const {
    const double eps = c_.eps, vgd = vgs - vds;
    const D2 Vb = vbi_ - vgs > kFloor ? D2{vbi_ - vgs, -1.0, 0.0} : D2{kFloor, 0.0, 0.0};
    const D2 X = qN_ * (vbi_ - vgs) > kFloor ? D2{qN_ * (vbi_ - vgs), -qN_, 0.0} : D2{kFloor, 0.0, 0.0};
    const double R = std::sqrt(2.0 * eps / X.v);
    const D2 dR{R, -0.5 * R / X.v * X.g, -0.5 * R / X.v * X.d};
    // The depletion's reach toward the drain, none once the gate-drain junction is forward.
    const D2 Wd = vbi_ - vgd > 0.0 ? D2{vbi_ - vgd, -1.0, 1.0} : D2{};
    const D2 Dd{R * Wd.v, dR.g * Wd.v + R * Wd.g, dR.d * Wd.v + R * Wd.d};
    const double h = std::sqrt(2.0 * eps * Vb.v / qN_);
    const D2 H{h, h / (2.0 * Vb.v) * Vb.g, h / (2.0 * Vb.v) * Vb.d};
    const double m = L_ + 2.0 * Dd.v;
    auto tOf = [&](double dDd, double dh) {
      return dDd / (2.0 * L_) - (2.0 * dh * m - 2.0 * h * 2.0 * dDd) / (m * m);
    };
    const D2 T{1.0 + Dd.v / (2.0 * L_) - 2.0 * h / m, tOf(Dd.g, H.g), tOf(Dd.d, H.d)};
    const double k = L_ * W_ * eps;
    const D2 cint{k * T.v / h, k * (T.g * h - T.v * H.g) / (h * h), k * (T.d * h - T.v * H.d) / (h * h)};
    const D2 Z = 2.0 * (vbi_ - vgs) > kFloor ? D2{2.0 * (vbi_ - vgs), -2.0, 0.0} : D2{kFloor, 0.0, 0.0};
    const double csw = std::sqrt(ncr_ * kQe * eps / Z.v) * side_;
    const D2 Csw{csw, -0.5 * csw / Z.v * Z.g, 0.0};
    const double we = W_ * eps;
    // W eps atan(sqrt(y)) with y's derivatives.
    auto arc = [we](double y, double dy, double dyd) {
      const double f = we / (1.0 + y) / (2.0 * std::sqrt(y));
      return D2{we * std::atan(std::sqrt(y)), f * dy, f * dyd};
    };
    if (vgs >= c_.vt) {
      cgs = {Csw.v + cint.v + c_.cf, Csw.g + cint.g, Csw.d + cint.d};
    } else {
      const double y = c_.vp / (c_.vt - vgs);
      cgs = y > kFloor ? arc(y, c_.vp / ((c_.vt - vgs) * (c_.vt - vgs)), 0.0) : arc(kFloor, 0.0, 0.0);
    }
    if (es_ >= 1.0 && vgd < c_.vt) {
      const double w = c_.vt - vgd;
      cgd = arc(c_.vp / w, c_.vp / (w * w), -c_.vp / (w * w));
    } else {
      const double q = 1.0 + 2.0 * Dd.v / L_;
      const double f = -c_.cint0 / (q * q) * 2.0 / L_;
      cgd = {c_.cf + c_.cint0 / q, f * Dd.g, f * Dd.d};
    }
  }

  PhysMesConsts c_;
  double L_, W_, qN_, vbi_, es_, ncr_, side_, is_, ib0_, vbd_;
  double nVt_ = 0.0, nrVt_ = 0.0;
};

} // namespace

PhysMesConsts PhysMesDerive(const DevParamRec &r) {
  PhysMesConsts c;
  const double L = r.slot(kLgat), W = r.slot(kW), a = r.slot(kA), N = r.slot(kNdc), vbi = r.slot(kVbi);
  const double kd = r.slot(kKd), mob = r.slot(kMob);
  c.eps = r.slot(kEr) * static_cast<double>(kEps0);
  c.ec = r.slot(kVsat) / mob;
  c.vp = kQe * N * a * a / (2.0 * c.eps);
  c.vt = vbi - c.vp;
  c.cf = kPiModel * c.eps * W / 2.0;
  c.cint0 = 2.0 * c.eps * W;
  c.g0 = W * r.slot(kVsat) * r.slot(kFcr) * std::sqrt(kQe * c.eps) * std::pow(r.slot(kNcr), 0.25) *
         std::pow(N, 0.25);
  const double Ec = c.ec, Vp = c.vp;
  const double x1 = kd * kPiModel / (2.0 * a * Ec);
  const double u = L * Ec / Vp;
  const double S = (L * 3.0 * Ec + Vp) * (1.0 - std::sqrt(L * Ec / (Vp + L * Ec))) * Ec * r.slot(kKa) * L;
  c.alpha = ((L - 2.0 * a * Asinh(x1) / kPiModel) * 3.0 * Ec + Vp) / S;
  const double x2 = (3.0 / c.alpha - Vp * L * Ec / (Vp + L * Ec)) * kd * kPiModel / (2.0 * a * Ec);
  const double sh2 = 2.0 * a * Asinh(x2) / kPiModel;
  const double D = (L - sh2) * 3.0 * Ec + Vp;
  c.b = 1.0 / ((u * u + 1.0) * Vp);
  c.beta = (u * u + 2.0) * (1.0 - std::sqrt(u / (u + 1.0))) * ((L * 3.0 * Ec + Vp) / D) *
           (mob * kQe * N * W * a / L) * u / ((u * u + 1.0) * Vp);
  const double m = L * Ec / (u + 1.0) + 2.0 * Vp;
  c.lambda = (D / ((L - sh2 * m / vbi) * 3.0 * Ec + Vp) - 1.0) / m;
  return c;
}

void EvPhysMesFet(const DevParamRec &rec, const EvalWork &work, int32_t v1, int32_t v2, int32_t i1,
                  int32_t i2, DevStateColumn state) {
  const PhysMesConsts c = PhysMesDerive(rec);
  const FetSeries series{rec.slot(fetslot::kRg), rec.slot(fetslot::kRd), rec.slot(fetslot::kRs)};
  RunFetFrame(PhysMes(rec, c), series, work, v1, v2, i1, i2, state);
}

} // namespace qjeng
