// The Gummel-Poon bipolar transistor (families 4 and 12) over the time samples of one evaluation:
// transport and leakage currents through the normalised base charge, bias-dependent transit time,
// base resistance with current crowding, depletion and diffusion charges turned into currents, the
// split base-collector capacitance and, for family 12, the substrate junction; then the spectra,
// the excess phase of the collector current and the DC values of the characteristic curves.
#include <algorithm>
#include <cmath>
#include <complex>
#include <span>
#include <type_traits>

#include "common/numeric/constants.h"
#include "common/transform/hb_words.h"
#include "engine/core/nonlinear/dev_eval_blocks.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/devices/bipolar/bip_model.h"
#include "engine/devices/bipolar/time_jet.h"
#include "engine/devices/contract/dev_outputs.h"
#include "engine/devices/contract/port_waves.h"
#include "engine/devices/dev_models.h"
#include "engine/devices/records/dev_records.h"
#include "engine/devices/temp_scale.h"

namespace qjeng {

namespace {

// The inputs of a sample that the derivative columns differentiate by.
enum Input : size_t { kVbe, kVce, kVsub, kDVbe, kDVce, kDVsub, kD2Vbe, kD2Vce, kD2Vsub, kInputCount };
using G = Grad<kInputCount>;
// A sample's quantities are computed in T: G where the derivative columns are wanted, else double,
// whose arithmetic gives the values of G's value parts to the last digit.
template <typename T> using J = TimeJet<T>;

// W1 columns.
constexpr int32_t kColVbe = 0, kColVce = 1, kColDVbe = 2, kColDVce = 3, kColD2Vbe = 4, kColD2Vce = 5;
constexpr int32_t kColI1 = 6, kColI2 = 7, kColV1 = 8, kColV2 = 9, kColNoiseBase = 10, kColNoiseCt = 11;
constexpr int32_t kColVsub = 12, kColDVsub = 13, kColD2Vsub = 14, kColI3 = 15, kColV3 = 16;
constexpr int32_t kWaveCols3 = 12, kWaveColsSub = 17;
static_assert(kBipNoiseRbbColumn == kColD2Vce, "the base resistance takes an input column read by then");
static_assert(kBipNoiseOuterCapColumn == kColVbe, "the outer capacitance takes an input column read by then");

// W2 columns: the output (0 V1, 1 I1, 2 I2, 3 I3) and the input, and the DevWave array it goes to.
struct DerivColumn {
  int32_t output;
  Input input;
  int32_t array;
};
constexpr int32_t kOutV1 = 0, kOutI1 = 1, kOutI2 = 2, kOutI3 = 3;
constexpr DerivColumn kDerivColumns[] = {
    {kOutV1, kVbe, 34},    {kOutV1, kVce, 17},    {kOutV1, kDVbe, 35},  {kOutV1, kDVce, 23},
    {kOutI1, kVbe, 36},    {kOutI1, kVce, 37},    {kOutI2, kVbe, 38},   {kOutI2, kVce, 39},
    {kOutI1, kDVbe, 40},   {kOutI1, kDVce, 41},   {kOutI2, kDVbe, 42},  {kOutI2, kDVce, 30},
    {kOutI1, kD2Vbe, 43},  {kOutI1, kD2Vce, 31},  {kOutI2, kD2Vbe, 32}, {kOutI2, kD2Vce, 33},
    {kOutV1, kVsub, 14},   {kOutV1, kDVsub, 16},  {kOutI1, kVsub, 0},   {kOutI2, kVsub, 1},
    {kOutI3, kVsub, 4},    {kOutI1, kDVsub, 5},   {kOutI2, kDVsub, 6},  {kOutI3, kDVsub, 9},
    {kOutI1, kD2Vsub, 12}, {kOutI2, kD2Vsub, 13},
};
constexpr int32_t kDerivCols3 = 16, kDerivColsSub = 26;

// Constant arrays.
constexpr int32_t kArrV2Vce = 19, kArrZero1 = 25, kArrZero2 = 44;
constexpr int32_t kArrV3Vbe = 15, kArrV3Vce = 21, kArrV3Vsub = 22;
constexpr int32_t kArrI3Zero[] = {2, 3, 7, 8, 10, 11};
// The DC matrix: d I1, d I2, d I3 / d vbe, vce, vsub.
constexpr int32_t kArrI1Of[] = {36, 37, 0};
constexpr int32_t kArrI2Of[] = {38, 39, 1};
constexpr int32_t kArrI3Of[] = {2, 3, 4};
constexpr int32_t kArrV3Of[] = {kArrV3Vbe, kArrV3Vce, kArrV3Vsub};

// Guards.
constexpr double kExpLimit = 50.0;
constexpr double kTransitExpLimit = 20.0;
constexpr double kDepletionFloor = 1e-6;
constexpr double kSatCurFloor = 1e-36;
constexpr double kTinyReciprocal = 1e-25;
constexpr double kHugeReciprocal = 1e25;
constexpr double kSqrtSubstitute = 1e-25;
constexpr double kQ2Floor = -0.25;
constexpr double kZeroSumReciprocal = 1e15;
constexpr double kCrowdingRatio = 1e5;
constexpr double kCrowdingFloor = 1e-14;
constexpr double kVtfFactor = 1.44;
// The denominator of q1 stays at this or above (q1 at most 1000): Early voltages small against
// the bias would otherwise divide by zero or turn the currents round.
constexpr double kQ1DenominatorFloor = 1e-3;

double Reciprocal(double x) { return std::abs(x) < kTinyReciprocal ? kHugeReciprocal : 1.0 / x; }

// The per-call constants, scaled to the device temperature and the area.
struct BipConsts {
  double p = 1.0;
  bool lateral = false;
  bool substrate = false;
  double vt = 0.0;
  double isT = 0.0, iseT = 0.0, iscT = 0.0, issT = 0.0;
  double bfT = 0.0, brT = 0.0;
  double rbT = 0.0, rbmT = 0.0;
  double vjeT = 0.0, vjcT = 0.0, vjsT = 0.0;
  double cjeT = 0.0, cjcT = 0.0, cjsT = 0.0;
  double ikf = 0.0, ikr = 0.0, irb = 0.0, itf = 0.0;
  double invVa = 0.0, invVb = 0.0, invIkf = 0.0, invIkr = 0.0;
  double nf = 1.0, ne = 1.0, nr = 1.0, nc = 1.0, ns = 1.0;
  double tf = 0.0, tr = 0.0, xtf = 0.0, vtf = 0.0;
  double fcc = 0.0, mje = 0.0, mjc = 0.0, mjs = 0.0, xcjc = 1.0;
  double area = 1.0;
};

BipConsts Constants(int32_t family, const DevParamRec &r) {
  BipConsts c;
  c.substrate = family == kFamilyBipSubstrate;
  c.lateral = c.substrate && r.slot(kBipPolarity) < kBipLateralBound;
  c.p = c.lateral ? kBipPnp : r.slot(kBipPolarity);
  const double tj = r.slot(kSlotTj), tnom = r.slot(kSlotTnom), eg = r.slot(kBipEg), xti = r.slot(kBipXti);
  c.vt = tj * (common::kBoltzmannDevice / common::kChargeDevice);
  const double dT = tj - tnom, ratio = tj / tnom;
  c.nf = r.slot(kBipNf);
  c.ne = r.slot(kBipNe);
  c.nr = r.slot(kBipNr);
  c.nc = r.slot(kBipNc);
  c.ns = r.slot(kBipNs);
  c.isT = TempSatCur(tj, tnom, r.slot(kBipIs), eg, xti, c.nf);
  c.iseT = TempSatCur(tj, tnom, r.slot(kBipIse), eg, xti, c.ne);
  c.iscT = TempSatCur(tj, tnom, r.slot(kBipIsc), eg, xti, c.nc);
  const double gainFactor = std::pow(ratio, r.slot(kBipXtb));
  c.bfT = r.slot(kBipBf) * gainFactor;
  c.brT = r.slot(kBipBr) * gainFactor;
  c.rbT = r.slot(kBipRb) * TempPoly(dT, r.slot(kBipArb), r.slot(kBipBrb));
  c.rbmT = r.slot(kBipRbm) * TempPoly(dT, r.slot(kBipArbm), r.slot(kBipBrbm));
  c.mje = r.slot(kBipMje);
  c.mjc = r.slot(kBipMjc);
  c.vjeT = TempJuncPot(tj, tnom, r.slot(kBipVje), eg);
  c.vjcT = TempJuncPot(tj, tnom, r.slot(kBipVjc), eg);
  c.cjeT = TempJuncCap(tj, tnom, r.slot(kBipCje), c.mje, c.vjeT, r.slot(kBipVje));
  c.cjcT = TempJuncCap(tj, tnom, r.slot(kBipCjc), c.mjc, c.vjcT, r.slot(kBipVjc));
  if (c.substrate) {
    c.mjs = r.slot(kBipMjs);
    c.issT = TempSatCur(tj, tnom, r.slot(kBipIss), eg, xti, c.ns);
    c.vjsT = TempJuncPot(tj, tnom, r.slot(kBipVjs), eg);
    c.cjsT = TempJuncCap(tj, tnom, r.slot(kBipCjs), c.mjs, c.vjsT, r.slot(kBipVjs));
  }
  const double a = r.slot(kBipArea);
  c.area = a;
  c.isT = std::max(c.isT * a, kSatCurFloor);
  c.iseT = std::max(c.iseT * a, kSatCurFloor);
  c.iscT = std::max(c.iscT * a, kSatCurFloor);
  c.issT = std::max(c.issT * a, kSatCurFloor);
  c.ikf = r.slot(kBipIkf) * a;
  c.ikr = r.slot(kBipIkr) * a;
  c.irb = r.slot(kBipIrb) * a;
  c.itf = r.slot(kBipItf) * a;
  c.cjeT *= a;
  c.cjcT *= a;
  c.cjsT *= a;
  c.rbT /= a;
  c.rbmT /= a;
  c.invVa = Reciprocal(r.slot(kBipVa));
  c.invVb = Reciprocal(r.slot(kBipVb));
  c.invIkf = Reciprocal(c.ikf);
  c.invIkr = Reciprocal(c.ikr);
  c.tf = r.slot(kBipTf);
  c.tr = r.slot(kBipTr);
  c.xtf = r.slot(kBipXtf);
  c.vtf = r.slot(kBipVtf);
  c.fcc = r.slot(kBipFcc);
  c.xcjc = r.slot(kBipXcjc);
  return c;
}

// The held diode current: e^x - I for x = v / (N Vt) + ln I below 50, else the constant e^50 - I.
template <typename T> J<T> Diode(const J<T> &v, double n, double is, double vt) {
  const J<T> x = v * (1.0 / (n * vt)) + std::log(is);
  if (x.value() < kExpLimit)
    return Exp(x) - is;
  return J<T>(T(std::exp(kExpLimit) - is));
}

// The depletion capacitance C(v; C0, VJ, M): linear above FCC VJ, C0 (1 - v/VJ)^-M below, the
// base held at 1e-6.
// X is a TimeJet<T> or a T alone.
template <typename X> X Depletion(const X &v, double c0, double vj, double m, double fcc) {
  if (Value(v) > fcc * vj)
    return (v * (m / vj) + (1.0 - fcc * (1.0 + m))) * (c0 * std::pow(1.0 - fcc, -1.0 - m));
  const X x = 1.0 - v / vj;
  if (Value(x) < kDepletionFloor)
    return X(c0 * std::pow(kDepletionFloor, -m));
  return Pow(x, -m) * c0;
}

// The current C(v) dv/dt of a bias-dependent capacitance, with its time derivative.
template <typename T> J<T> CapacitorCurrent(const J<T> &c, const J<T> &v) {
  return J<T>(c.x * v.dt, c.dt * v.dt + c.x * v.dt2, T());
}
// The current dQ/dt of a charge, with its time derivative.
template <typename T> J<T> ChargeCurrent(const J<T> &q) { return J<T>(q.dt, q.dt2, T()); }

// The outputs of one sample and what the noise and the averages read.
template <typename T> struct SampleOut {
  T i1, i2, i3, v1;
  double v2 = 0.0, v3 = 0.0;
  double baseNoise = 0.0, collectorNoise = 0.0, rbb = 0.0, outerCap = 0.0;
};

template <typename T>
SampleOut<T> Sample(const BipConsts &c, const J<T> &vbe, const J<T> &vce, const J<T> &vsub) {
  using J = qjeng::J<T>;
  using G = T;
  const J vbc = vbe - vce;
  // Junction currents.
  const J ibf = Diode(vbe, c.nf, c.isT, c.vt);
  const J ibe2 = Diode(vbe, c.ne, c.iseT, c.vt);
  const J ibr = Diode(vbc, c.nr, c.isT, c.vt);
  const J ibc2 = Diode(vbc, c.nc, c.iscT, c.vt);
  // Base charge.
  J den = 1.0 - vbc * c.invVa - vbe * c.invVb;
  if (den.value() < kQ1DenominatorFloor)
    den = J(G(kQ1DenominatorFloor));
  const J q1 = Recip(den);
  const J q2 = ibf * c.invIkf + ibr * c.invIkr;
  const J s = q2.value() > kQ2Floor ? Sqrt(1.0 + q2 * 4.0) : J(G(kSqrtSubstitute));
  const J qb = q1 * (1.0 + s) * 0.5;
  const J ict = (ibf - ibr) / qb;
  const J ib = ibf / c.bfT + ibe2 + ibr / c.brT + ibc2;
  // Forward transit time.
  const J sum = ibf + c.itf;
  const J R = sum.value() == 0.0 ? J(G(kZeroSumReciprocal)) : Recip(sum);
  const J f = ibf * R;
  const J y = vbc / (kVtfFactor * c.vtf);
  const J e = y.value() < kTransitExpLimit ? Exp(y) : J(G(std::exp(kTransitExpLimit)));
  const J tff = (1.0 + f * f * e * c.xtf) * c.tf;
  // Charge currents.
  const J iqbe =
      CapacitorCurrent(Depletion(vbe, c.cjeT, c.vjeT, c.mje, c.fcc), vbe) + ChargeCurrent(tff * ibf / qb);
  const J iqbc = CapacitorCurrent(Depletion(vbc, c.cjcT, c.vjcT, c.mjc, c.fcc) * c.xcjc, vbc) +
                 ChargeCurrent(ibr * c.tr);
  // Substrate junction.
  J isub, is;
  if (c.substrate) {
    const J vj = c.lateral ? vsub : vsub * -1.0;
    isub = Diode(vj, c.ns, c.issT, c.vt);
    J csub;
    if (vj.value() > 0.0) {
      csub = (1.0 + vj * (c.mjs / c.vjsT)) * c.cjsT;
    } else {
      const J x = 1.0 - vj / c.vjsT;
      csub = x.value() < kDepletionFloor ? J(G(c.cjsT * std::pow(kDepletionFloor, -c.mjs)))
                                         : Pow(x, -c.mjs) * c.cjsT;
    }
    is = isub + CapacitorCurrent(csub, vj);
  }
  J ibase = iqbe + ib + iqbc;
  if (c.lateral)
    ibase = ibase + is;
  const G ic = ict.x - ibr.x / c.brT - ibc2.x - iqbc.x;
  // Base resistance.
  const J ibRb = c.lateral ? ib + isub : ib;
  J rbb;
  if (c.irb <= kCrowdingRatio * ibRb.value()) {
    J r = ibRb / c.irb;
    constexpr double pi = common::kPi;
    if (r.value() < kCrowdingFloor)
      r = J(G(kCrowdingFloor));
    const J z = (Sqrt(1.0 + r * (144.0 / (pi * pi))) - 1.0) * (pi * pi / 24.0) / Sqrt(r);
    const J t = Tan(z);
    rbb = c.rbmT + (t - z) / (z * t * t) * (3.0 * (c.rbT - c.rbmT));
  } else {
    rbb = c.rbmT + Recip(qb) * (c.rbT - c.rbmT);
  }
  // External base-emitter voltage and the outer part of the base-collector capacitance.
  const G vbex = vbe.x + rbb.x * ibase.x;
  const G dvbex = vbe.dt + rbb.x * ibase.dt + ibase.x * rbb.dt;
  const G cx = Depletion(vbex - vce.x, (1.0 - c.xcjc) * c.cjcT, c.vjcT, c.mjc, c.fcc);
  const G icbcx = cx * (dvbex - vce.dt);

  SampleOut<T> o;
  o.i1 = (ibase.x + icbcx) * c.p;
  o.i2 = (ic - icbcx) * c.p;
  if (c.substrate && !c.lateral)
    o.i2 = o.i2 - is.x * c.p;
  o.v1 = vbex * c.p;
  o.v2 = c.p * vce.value();
  if (c.substrate) {
    o.i3 = is.x * (c.lateral ? -c.p : c.p);
    o.v3 = c.p * ((c.lateral ? vbe.value() : vce.value()) - vsub.value());
  }
  // The shot noise flows with the static base and collector currents, whatever the region.
  o.baseNoise = ib.value();
  o.collectorNoise = ict.value() - ibr.value() / c.brT - ibc2.value();
  o.rbb = rbb.value();
  o.outerCap = Value(cx);
  return o;
}

const G &OutputOf(const SampleOut<G> &o, int32_t output) {
  switch (output) {
  case kOutV1:
    return o.v1;
  case kOutI1:
    return o.i1;
  case kOutI2:
    return o.i2;
  default:
    return o.i3;
  }
}

// Input k of a sample at value v: with its unit derivative in G, alone in double.
template <typename T> T InputOf(double v, Input k) {
  if constexpr (std::is_same_v<T, G>)
    return G::Input(v, k);
  else
    return v;
}

// The samples of one evaluation: their currents and voltages into the wave columns, what the noise
// pass and the base-resistance average read, and in G the derivative columns.
template <typename T>
void SampleColumns(const BipConsts &c, const EvalWork &work, size_t n, bool substrate, bool noisePass,
                   bool average, bool derivatives) {
  const std::span<double> w1 = work.wave;
  DevOut &out = devOut();
  for (size_t i = 0; i < n; ++i) {
    auto in = [&](int32_t column) { return w1[static_cast<size_t>(column) * n + i]; };
    const J<T> vbe(InputOf<T>(in(kColVbe), kVbe), InputOf<T>(in(kColDVbe), kDVbe),
                   InputOf<T>(in(kColD2Vbe), kD2Vbe));
    const J<T> vce(InputOf<T>(in(kColVce), kVce), InputOf<T>(in(kColDVce), kDVce),
                   InputOf<T>(in(kColD2Vce), kD2Vce));
    // Family 4 has no substrate port: its work array ends before the substrate columns.
    const J<T> vsub(InputOf<T>(substrate ? in(kColVsub) : 0.0, kVsub),
                    InputOf<T>(substrate ? in(kColDVsub) : 0.0, kDVsub),
                    InputOf<T>(substrate ? in(kColD2Vsub) : 0.0, kD2Vsub));
    const SampleOut<T> o = Sample(c, vbe, vce, vsub);
    auto put = [&](int32_t column, double v) { w1[static_cast<size_t>(column) * n + i] = v; };
    put(kColI1, Value(o.i1));
    put(kColI2, Value(o.i2));
    put(kColV1, Value(o.v1));
    put(kColV2, o.v2);
    if (substrate) {
      put(kColI3, Value(o.i3));
      put(kColV3, o.v3);
    }
    if (noisePass) {
      put(kColNoiseBase, o.baseNoise);
      put(kColNoiseCt, o.collectorNoise);
      put(kBipNoiseRbbColumn, o.rbb);
      put(kBipNoiseOuterCapColumn, o.outerCap);
    }
    if (average)
      out.baseResAverage += c.area * o.rbb;
    if constexpr (std::is_same_v<T, G>) {
      if (!derivatives)
        continue;
      const int32_t derivCols = substrate ? kDerivColsSub : kDerivCols3;
      for (int32_t k = 0; k < derivCols; ++k) {
        const DerivColumn &d = kDerivColumns[k];
        work.deriv[static_cast<size_t>(k) * n + i] = OutputOf(o, d.output).d[d.input];
      }
    }
  }
}

// The excess phase: the collector current's lines 1..H through the second-order Bessel lag. The
// derivative spectra stay those of the current before the lag: the lag acts on each line at that
// line's own frequency, so the Jacobian applies it at the row line (a derivative spectrum turned at
// its own grid position would carry the lag of the mixing product's frequency instead).
void ApplyExcessPhase(double td, int32_t i2) {
  const common::SpectrumPlan &sp = common::spectrumPlan();
  PortSpectrum &collector = portCurrent().at(i2);
  for (int32_t k = 1; k <= std::clamp(sp.H, 0, kPortLines); ++k)
    collector.line(k) *= BesselLag(LineAngularFrequency(k), td);
}

double Dc(int32_t s) { return devWave().at(s, 0).real(); }

// The DC values that the characteristic curves match and store, and their matrix.
void StoreDcValues(const BipConsts &c, const DevParamRec &r, int32_t i1, int32_t i2, int32_t i3,
                   bool derivatives) {
  const double a = r.slot(kBipArea);
  const double rb = r.slot(kBipRb2) / a, rc = r.slot(kBipRc2) / a, re = r.slot(kBipRe1) / a;
  const double I1 = portCurrent().at(i1).dc, I2 = portCurrent().at(i2).dc;
  const double I3 = c.substrate ? portCurrent().at(i3).dc : 0.0;
  const double V1 = portAux().at(i1).dc, V2 = portAux().at(i2).dc;
  const double ve = re * (I1 + I2 + I3);
  DevEval &ev = devEval();
  ev.first[0] = I1;
  ev.first[1] = rc * I2 + V2 + ve;
  ev.second[0] = rb * I1 + V1 + ve;
  ev.second[1] = I2;
  if (c.substrate) {
    ev.first[2] = portAux().at(i3).dc + ve;
    ev.second[2] = I3;
  }
  if (!derivatives)
    return;
  const int32_t states = c.substrate ? 3 : 2;
  for (int32_t j = 0; j < states; ++j) {
    const double dI1 = Dc(kArrI1Of[j]), dI2 = Dc(kArrI2Of[j]);
    const double dI3 = c.substrate ? Dc(kArrI3Of[j]) : 0.0;
    const double dSum = re * (dI1 + dI2 + dI3);
    auto &column = ev.dcMatrix[static_cast<size_t>(j)];
    column[0] = dI1;
    column[1] = rc * dI2 + dSum + (j == 1 ? c.p : 0.0);
    if (c.substrate)
      column[2] = dSum + Dc(kArrV3Of[j]);
  }
}

} // namespace

namespace {

// One evaluation with the samples computed in T: G (derivatives computed, written where the
// derivative mode asks for them) or double (values alone).
template <typename T>
void Evaluate(int32_t family, const DevParamRec &rec, const EvalWork &work, int32_t v1, int32_t v2,
              int32_t v3, int32_t i1, int32_t i2, int32_t i3) {
  const bool substrate = family == kFamilyBipSubstrate;
  if (family != kFamilyBip && !substrate)
    return;
  const AnalysisFlags &flags = analysisFlags();
  const bool derivatives = std::is_same_v<T, G> && IsOn(flags.DeviceDerivMode);
  const auto n = static_cast<size_t>(std::max(common::spectrumPlan().N, 1));
  const int32_t waveCols = substrate ? kWaveColsSub : kWaveCols3;
  const int32_t derivCols = substrate ? kDerivColsSub : kDerivCols3;
  if (work.wave.size() < waveCols * n || (derivatives && work.deriv.size() < derivCols * n))
    return;
  if (!IsNlPort(i1) || !IsNlPort(i2) || (substrate && !IsNlPort(i3)))
    return;
  const BipConsts c = Constants(family, rec);

  auto col = [&](std::span<double> a, int32_t k) { return a.subspan(static_cast<size_t>(k) * n, n); };
  std::fill(work.wave.begin(), work.wave.begin() + static_cast<ptrdiff_t>(waveCols * n), 0.0);
  GetPortV(v1, col(work.wave, kColVbe));
  GetPortV(v2, col(work.wave, kColVce));
  GetPortdVdt(v1, col(work.wave, kColDVbe));
  GetPortdVdt(v2, col(work.wave, kColDVce));
  GetPortd2Vdt2(v1, col(work.wave, kColD2Vbe));
  GetPortd2Vdt2(v2, col(work.wave, kColD2Vce));
  if (substrate) {
    GetPortV(v3, col(work.wave, kColVsub));
    GetPortdVdt(v3, col(work.wave, kColDVsub));
    if (c.lateral)
      GetPortd2Vdt2(v3, col(work.wave, kColD2Vsub));
  }

  const bool noisePass = IsOn(flags.devNoisePass);
  const bool average = IsOn(flags.RbbAverage);
  DevOut &out = devOut();
  if (average)
    out.baseResAverage = 0.0;
  SampleColumns<T>(c, work, n, substrate, noisePass, average, derivatives);
  if (average)
    out.baseResAverage /= static_cast<double>(n);

  if (derivatives) {
    for (int32_t k = 0; k < derivCols; ++k)
      ColumnToArray(col(work.deriv, k), kDerivColumns[k].array);
    ZeroDeriv(kArrV2Vce);
    devWave().at(kArrV2Vce, 0) = c.p;
    ZeroDeriv(kArrZero1);
    ZeroDeriv(kArrZero2);
    if (substrate) {
      for (int32_t s : kArrI3Zero)
        ZeroDeriv(s);
      ZeroDeriv(kArrV3Vbe);
      ZeroDeriv(kArrV3Vce);
      ZeroDeriv(kArrV3Vsub);
      devWave().at(kArrV3Vsub, 0) = -c.p;
      devWave().at(c.lateral ? kArrV3Vbe : kArrV3Vce, 0) = c.p;
    }
  }
  ColumnToSpectra(col(work.wave, kColI1), portCurrent().at(i1));
  ColumnToSpectra(col(work.wave, kColI2), portCurrent().at(i2));
  if (substrate)
    ColumnToSpectra(col(work.wave, kColI3), portCurrent().at(i3));
  const bool dcPre = IsOn(flags.DcPreMode);
  const double td = dcPre ? 0.0 : BipExcessDelay(rec.slot(kBipTf), rec.slot(kBipPtf));
  portWaveControl().currentLag(i2) = td;
  if (td != 0.0)
    ApplyExcessPhase(td, i2);
  ColumnToSpectra(col(work.wave, kColV1), portAux().at(i1));
  ColumnToSpectra(col(work.wave, kColV2), portAux().at(i2));
  if (substrate)
    ColumnToSpectra(col(work.wave, kColV3), portAux().at(i3));
  if (dcPre)
    StoreDcValues(c, rec, i1, i2, i3, derivatives);
  NegateCurrent(i1);
  NegateCurrent(i2);
  if (substrate)
    NegateCurrent(i3);
}

} // namespace

void EvBip(int32_t family, const DevParamRec &rec, const EvalWork &work, int32_t v1, int32_t v2, int32_t v3,
           int32_t i1, int32_t i2, int32_t i3) {
  Evaluate<G>(family, rec, work, v1, v2, v3, i1, i2, i3);
}

void EvBipValues(int32_t family, const DevParamRec &rec, const EvalWork &work, int32_t v1, int32_t v2,
                 int32_t v3, int32_t i1, int32_t i2, int32_t i3) {
  Evaluate<double>(family, rec, work, v1, v2, v3, i1, i2, i3);
}

} // namespace qjeng
