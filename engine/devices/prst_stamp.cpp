// The parasitic networks and the port terminations stamped into the nodal matrix.
#include "engine/devices/prst_stamp.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/devices/dev_families.h"
#include "engine/devices/port_noise_temp.h"
#include "engine/devices/prst_derived.h"
#include "engine/devices/temp_scale.h"
#include "engine/linear/nodal/stamp.h"
#include "engine/linear/reduce/reduce_ports.h"
#include "engine/network/element_matrix.h"
#include "engine/network/noise.h"

namespace qjeng {

namespace {

using Cplx = std::complex<double>;
namespace key = common::msgkey;

constexpr double kDcOmega = 1e-6;         // |w| below this is DC
constexpr double kMosGateFloorDc = 100.0; // the MOSFET's gate and bulk resistances at DC
constexpr double kMosBulkFloorDc = 0.001;
constexpr double kSubOpen = 100.0; // substrate lead without substrate current
constexpr double kSubShort = 0.001;
constexpr double kLineCoupling = 1e-6;  // y_s = this / (j theta Z0)
constexpr double kProbeSeriesY = 0.001; // the voltage probe's 1 kOhm
constexpr double kProbeShuntY = 1000.0; // the current probe's 1 mOhm

double W(const DevParamRec &rec, int32_t n) { return word(rec, n); }
bool Failed() { return common::errorWords().ErrFlag != 0; }

// Besides the message this raises ErrFlag, which is how the void stampers tell their callers to
// stop.
void ReportEntry(int32_t entry, int32_t count) {
  common::MsgRptI(key::kPrstPortEntry, common::kSevError, common::kModeDeliver, common::kAbsentText, entry,
                  count);
  common::errorWords().ErrFlag = 1;
}

// The entries p .. p + count - 1 of the device-port pair list; a range outside the list is reported.
class PairEntries {
public:
  // The range must lie wholly inside the list: p = 3 with count = 2 needs at least 4 entries held.
  // plus() and minus() index without a check, so ok() has to be known true before either is used.
  PairEntries(int32_t p, int32_t count) : p_(p) {
    const int32_t held = devicePortList().count;
    ok_ = p >= 1 && held >= 0 && held <= kMaxDevicePortPairs && p + count - 1 <= held;
    if (!ok_)
      ReportEntry(std::max(p + count - 1, p), held);
  }
  bool ok() const { return ok_; }
  // Nodes are stored in pairs, + before -: with p = 3 and k = 2 the entry is 4, at indices 6 and
  // 7. The reference returned points into the shared list, so moving a terminal through it is seen
  // by every later stage.
  int32_t &plus(int32_t k) { return devicePortList().pairs[static_cast<size_t>(2 * (p_ + k - 1) - 2)]; }
  int32_t &minus(int32_t k) { return devicePortList().pairs[static_cast<size_t>(2 * (p_ + k - 1) - 1)]; }

private:
  int32_t p_;
  bool ok_ = false;
};

// Room for one more internal node; otherwise the error flag is set and the capacity handed back
// negated for the solve's repeat.
bool NodeRoom(NodalMatrix &ym) {
  if (common::currentElement().ElmMaxNode + 1 <= ym.n)
    return true;
  common::errorWords().ErrFlag = 1;
  // The negative sign lets PrstStampedPorts tell a lack of room from other errors. Taking abs
  // first keeps it negative if this is reached twice.
  ym.n = -std::abs(ym.n);
  return false;
}

// The element matrix stamped with the form value of the walk's record set aside: the parasitic
// elements have no orientation form.
void FillPlain(NodalMatrix &ym, int32_t &pairForm, int32_t &added) {
  auto &el = common::currentElement();
  const float form = el.ElmForm;
  el.ElmForm = 0.0f;
  pairForm = kPairFormNodes;
  FillYm(ym, pairForm, added);
  el.ElmForm = form;
}

// The new node is the highest one so far plus one. Room is not checked here, so NodeRoom must have
// succeeded before a caller gets this far.
int32_t NewNode(int32_t &added) {
  auto &el = common::currentElement();
  ++added;
  return ++el.ElmMaxNode;
}

// The elements of one device's network at the angular frequency of the walk, with noise at T.
struct Stamper {
  NodalMatrix &ym;
  int32_t &pairForm;
  int32_t &added;
  // Frequency and temperature are read once, when the Stamper is built; later changes to the
  // current element do not reach it.
  double w = common::currentElement().ElmOmega;
  float T = common::currentElement().ElmTemp;

  // A series admittance at the node *moved[0]; every named node moves to the new node. False when
  // the stamping must stop.
  bool seriesY(Cplx y, std::initializer_list<int32_t *> moved) {
    // An admittance above the limit is treated as a short: nothing is stamped and the terminals
    // keep their node. The negated comparison sends a NaN the same way.
    if (!(std::abs(y) <= kShortAdmittance))
      return true;
    if (!NodeRoom(ym))
      return false;
    auto &el = common::currentElement();
    // Only the first named node is used as the outer end, yet all the named nodes end up on the
    // new one. Terminals moved together therefore have to share a node beforehand.
    el.ElmNode[0] = **moved.begin();
    StampSeriesY(y, T, ym, pairForm, added);
    const int32_t inner = el.ElmNode[1];
    for (int32_t *node : moved)
      *node = inner;
    return !Failed();
  }
  bool seriesL(double L, std::initializer_list<int32_t *> moved) {
    // At DC an inductance is a short, so the terminal stays where it is and the stage still counts
    // as done. Otherwise y = 1 / (jwL): w = 1e10 and L = 1e-10 give -j1.
    if (!(w > 0.0 && std::abs(L) > kParasiticFloor))
      return true;
    return seriesY(Cplx(0.0, -1.0 / (w * L)), moved);
  }
  bool seriesR(double R, std::initializer_list<int32_t *> moved) {
    if (!(std::abs(R) > kParasiticFloor))
      return true;
    return seriesY(Cplx(1.0 / R, 0.0), moved);
  }
  // The nodes come in by value and stay as they are: a shunt element adds no node and needs no
  // NodeRoom check.
  bool shuntY(Cplx y, int32_t a, int32_t b) {
    auto &el = common::currentElement();
    el.ElmNode[0] = a;
    el.ElmNode[1] = b;
    StampShuntY(y, T, ym, pairForm, added);
    return !Failed();
  }
  bool shuntC(double C, int32_t a, int32_t b) {
    // The opposite case to seriesL: at DC a capacitance is open, so leaving it out is exact.
    if (!(w > 0.0 && std::abs(C) > kParasiticFloor))
      return true;
    return shuntY(Cplx(0.0, w * C), a, b);
  }
  // A capacitance C in series with a resistance R, across a and b.
  bool shuntRC(double C, double R, int32_t a, int32_t b) {
    if (!(w > 0.0 && std::abs(C) > kParasiticFloor))
      return true;
    // The series pair is folded into one admittance, which saves an internal node. With wC = 0.01
    // and R = 100 it is j0.01 / (1 + j) = 0.005 + j0.005; with R = 0 it is the plain capacitance.
    const Cplx jwc(0.0, w * C);
    return shuntY(jwc / (1.0 + jwc * R), a, b);
  }
};

// The inner stage of the FET and bipolar networks: series L at the + nodes of ports 1 and 2 and at
// the common terminal, capacitances across port 1, between the two + nodes and across port 2, then
// the series resistances in the same order. `common` moves the - nodes of ports 1 .. commonPorts.
struct InnerValues {
  double L1 = 0.0, L2 = 0.0, L3 = 0.0;
  double C1 = 0.0, C12 = 0.0, C2 = 0.0;
  double R1 = 0.0, R2 = 0.0, R3 = 0.0;
};
bool CommonSeries(Stamper &s, PairEntries &e, int32_t commonPorts, bool inductance, double v) {
  // With two common ports m3 repeats m2, so the same entry is simply written twice and the list
  // can keep a fixed length.
  int32_t *m1 = &e.minus(1), *m2 = &e.minus(2), *m3 = commonPorts >= 3 ? &e.minus(3) : m2;
  return inductance ? s.seriesL(v, {m1, m2, m3}) : s.seriesR(v, {m1, m2, m3});
}
bool InnerStage(Stamper &s, PairEntries &e, int32_t commonPorts, const InnerValues &v) {
  // The && chain evaluates left to right, so each element reads its nodes after the earlier ones
  // have moved them. That puts the capacitances between the inductances and the resistances;
  // reordering the terms changes the circuit. The first failure ends the chain.
  return s.seriesL(v.L1, {&e.plus(1)}) && s.seriesL(v.L2, {&e.plus(2)}) &&
         CommonSeries(s, e, commonPorts, true, v.L3) && s.shuntC(v.C1, e.plus(1), e.minus(1)) &&
         s.shuntC(v.C12, e.plus(1), e.plus(2)) && s.shuntC(v.C2, e.plus(2), e.minus(2)) &&
         s.seriesR(v.R1, {&e.plus(1)}) && s.seriesR(v.R2, {&e.plus(2)}) &&
         CommonSeries(s, e, commonPorts, false, v.R3);
}

// The ports whose - node the common terminal's series elements move.
int32_t CommonPorts(int32_t family) { return family == kFamilyBipSubstrate ? 3 : 2; }

// Builds the ladder from the outside in, moving only the + node: the outer capacitance sits before
// L, the inner one between L and R. A zero value drops its element. The chain's result is
// discarded because a failure remains in ErrFlag.
void DiodeNetwork(double outerC, double L, double innerC, double R, int32_t p, NodalMatrix &ym,
                  int32_t &pairForm, int32_t &added) {
  PairEntries e(p, 1);
  if (!e.ok())
    return;
  Stamper s{ym, pairForm, added};
  (void)(s.shuntC(outerC, e.plus(1), e.minus(1)) && s.seriesL(L, {&e.plus(1)}) &&
         s.shuntC(innerC, e.plus(1), e.minus(1)) && s.seriesR(R, {&e.plus(1)}));
}

bool ProbeConnected() {
  const AnalysisFlags &af = analysisFlags();
  return IsOn(af.OSCFLAG) && !IsOn(af.OscProbeMode);
}

// The substrate resistance of the bipolar transistor with a substrate port.
double SubstrateResistance(const DevParamRec &rec, double w) {
  const double M = W(rec, 35), T = W(rec, 40), Tnom = W(rec, 41);
  const double IS = TempSatCur(T, Tnom, W(rec, 91), W(rec, 52), W(rec, 43), W(rec, 93)) * M;
  const double PB = TempJuncPot(T, Tnom, W(rec, 94), W(rec, 52));
  const double C = TempJuncCap(T, Tnom, W(rec, 90), W(rec, 92), PB, W(rec, 94)) * M;
  // The lead counts as open when IS is negligible and the capacitance cannot conduct either, being
  // negligible itself or at DC. With IS = 0 and C = 1e-13 the result is 100 at w = 0 and 0.001 at
  // w = 1e10.
  const bool open =
      std::abs(IS) < kParasiticFloor && (std::abs(w) < kDcOmega || std::abs(C) < kParasiticFloor);
  return open ? kSubOpen : kSubShort;
}

// The device's network by its family's stamper; the optical families, the oscillator probe and the
// user-defined models have none here.
void StampDevice(int32_t family, DevParamRec *rec, int32_t p, NodalMatrix &ym, int32_t &pairForm,
                 int32_t &added) {
  // A family without a stamper adds nothing and raises no error, so the walk over the devices
  // carries on.
  const DevFamilySpec *row = DeviceFamily(family);
  if (row != nullptr && row->network.stamp != nullptr)
    row->network.stamp(family, rec, p, ym, pairForm, added);
}

} // namespace

// The caller sets ElmNode[0] and ElmNode[1] first. The element matrix is shared and may hold an
// earlier element, so it is cleared before the block y, -y, -y, y is written; its rows sum to
// zero.
void StampShuntY(Cplx y, float T, NodalMatrix &ym, int32_t &pairForm, int32_t &added) {
  auto &em = elementMatrix();
  em.Y = Mat23{};
  em.C = Mat23{};
  em.Y(1, 1) = em.Y(2, 2) = y;
  em.Y(1, 2) = em.Y(2, 1) = -y;
  em.nTerm = 2;
  em.kind = 0;
  PasNoi(T);
  FillPlain(ym, pairForm, added);
}

// The caller supplies ElmNode[0] and has checked the room. The node made here stays in ElmNode[1],
// where the caller reads it back.
void StampSeriesY(Cplx y, float T, NodalMatrix &ym, int32_t &pairForm, int32_t &added) {
  common::currentElement().ElmNode[1] = NewNode(added);
  StampShuntY(y, T, ym, pairForm, added);
}

// Unlike StampShuntY this keeps the Y matrix and nTerm the caller has prepared; only the noise
// matrix is rebuilt.
void StampNewNode(float T, NodalMatrix &ym, int32_t &pairForm, int32_t &added) {
  auto &em = elementMatrix();
  common::currentElement().ElmNode[1] = NewNode(added);
  em.kind = 0;
  em.C = Mat23{};
  PasNoi(T);
  FillPlain(ym, pairForm, added);
}

// Extends the 2 x 2 block of a line to four terminals, 3 and 4 being the return ends of 1 and 2.
// The ys terms enter with opposite signs, so every row still sums to zero. On return z holds ys:
// j50 becomes -j2e-8, and 0 stays 0.
void PrstLineBlock(Cplx &z) {
  const Cplx ys = z == Cplx(0.0) ? Cplx(0.0) : kLineCoupling / z;
  Mat23 &Y = elementMatrix().Y;
  for (int32_t i = 1; i <= 2; ++i)
    for (int32_t j = 1; j <= 2; ++j) {
      const Cplx y = Y(i, j), coupling = -y + ys * (i == j ? 1.0 : -1.0);
      Y(i + 2, j + 2) = y;
      Y(i, j + 2) = Y(i + 2, j) = coupling;
    }
  z = ys;
}

void PrstYmLines(int32_t family, int32_t p, NodalMatrix &ym, int32_t &pairForm, int32_t &added, double Z01,
                 double l1, double Z02, double l2, double Z03, double l3, double C1, double C12, double C2) {
  PairEntries e(p, CommonPorts(family));
  if (!e.ok())
    return;
  Stamper s{ym, pairForm, added};
  auto &em = elementMatrix();
  auto &el = common::currentElement();
  pairForm = kPairFormNodes;
  // The common lead must come last: it moves the - nodes, and the first of these is the reference
  // of the other two lines.
  const struct {
    double Z0, l;
    int32_t lead; // 1, 2: the + node of that port; 3: the common terminal
  } leads[] = {{Z01, l1, 1}, {Z02, l2, 2}, {Z03, l3, 3}};
  for (const auto &lead : leads) {
    if (!(std::abs(lead.Z0) > kParasiticFloor && s.w > 0.0 && std::abs(lead.l) > kParasiticFloor))
      continue;
    if (!NodeRoom(ym))
      return;
    // theta is the line's electrical length in radians. For Z0 = 50 and theta = pi / 2, A is 50,
    // y11 about 0 and y12 = j0.02. Where sin(theta) nears 0 the admittances grow without bound,
    // and the two tests below leave such a lead out with its terminal unmoved.
    const double theta = s.w * lead.l / kStampLightSpeed, A = lead.Z0 * std::sin(theta);
    if (!(std::abs(A) > kParasiticFloor))
      continue;
    const Cplx y11(0.0, -std::cos(theta) / A), y12(0.0, 1.0 / A);
    if (!(std::abs(y11) <= kShortAdmittance && std::abs(y12) <= kShortAdmittance))
      continue;
    em.Y = Mat23{};
    em.Y(1, 1) = em.Y(2, 2) = y11;
    em.Y(1, 2) = em.Y(2, 1) = y12;
    Cplx z(0.0, theta * lead.Z0);
    PrstLineBlock(z);
    em.nTerm = 4;
    const int32_t reference = e.minus(1);
    // For the common lead, terminals 1, 3 and 4 all lie on the reference node, so between it and
    // the new node only y11 remains, an impedance of j Z0 tan(theta). Terminals 3 and 4 share a
    // node for every lead, so the ys terms cancel in the sum.
    el.ElmNode[0] = lead.lead == 3 ? reference : e.plus(lead.lead);
    el.ElmNode[2] = el.ElmNode[3] = reference;
    StampNewNode(s.T, ym, pairForm, added);
    const int32_t inner = el.ElmNode[1];
    if (lead.lead == 3) {
      for (int32_t k = 1; k <= CommonPorts(family); ++k)
        e.minus(k) = inner;
    } else {
      e.plus(lead.lead) = inner;
    }
    if (Failed())
      return;
  }
  // A stamped line leaves nTerm at 4. StampShuntY sets it to 2 itself, but none of the three
  // capacitances below need be present.
  em.nTerm = 2;
  (void)(s.shuntC(C1, e.plus(1), e.minus(1)) && s.shuntC(C12, e.plus(1), e.plus(2)) &&
         s.shuntC(C2, e.plus(2), e.minus(2)));
}

// The inductances go first, so both capacitances connect to the nodes on the device side of them.
void PrstYmBond(int32_t p, NodalMatrix &ym, int32_t &pairForm, int32_t &added, double L1, double L2,
                double L3, double C1, double C2) {
  PairEntries e(p, 2);
  if (!e.ok())
    return;
  Stamper s{ym, pairForm, added};
  (void)(s.seriesL(L1, {&e.plus(1)}) && s.seriesL(L2, {&e.plus(2)}) && CommonSeries(s, e, 2, true, L3) &&
         s.shuntC(C1, e.plus(1), e.minus(1)) && s.shuntC(C2, e.plus(2), e.minus(2)));
}

void PrstYmDiod(DevParamRec &rec, int32_t p, NodalMatrix &ym, int32_t &pairForm, int32_t &added) {
  // Word 53 changes the meaning of word 52: at 1 it is the outer capacitance and word 54 the inner
  // one, otherwise it is the inner one and there is no outer. Truncation makes 1.4 count as 1.
  const bool outer = std::trunc(W(rec, 53)) == 1.0;
  DiodeNetwork(outer ? W(rec, 52) : 0.0, W(rec, 51), outer ? W(rec, 54) : W(rec, 52), 0.0, p, ym, pairForm,
               added);
}

void PrstYmDiod13(DevParamRec &rec, int32_t p, NodalMatrix &ym, int32_t &pairForm, int32_t &added) {
  DiodeNetwork(W(rec, 52), W(rec, 51), W(rec, 53), PerSize(W(rec, 10), W(rec, 11)), p, ym, pairForm, added);
}

void PrstYmDiod14(DevParamRec &rec, int32_t p, NodalMatrix &ym, int32_t &pairForm, int32_t &added) {
  PrstYmDiod13(rec, p, ym, pairForm, added);
}

// Works from the circuit towards the device: lines, bond, inner stage, then the drain-source
// elements. Each stage leaves its new nodes in the pair list for the next, so the order fixes the
// topology, and the void stages are followed by a look at the error flag.
void PrstYmFet(int32_t family, DevParamRec &rec, int32_t p, NodalMatrix &ym, int32_t &pairForm,
               int32_t &added) {
  PrstYmLines(family, p, ym, pairForm, added, W(rec, 90), W(rec, 87), W(rec, 91), W(rec, 88), W(rec, 92),
              W(rec, 89), W(rec, 84), W(rec, 86), W(rec, 85));
  if (Failed())
    return;
  PrstYmBond(p, ym, pairForm, added, W(rec, 93), W(rec, 94), W(rec, 95), W(rec, 82), W(rec, 83));
  if (Failed())
    return;
  const FetDerived d = DeriveFet(family, rec, GateDivisor::kRealSquare);
  // No ok() test is needed: PrstYmLines has already checked at least these two entries and would
  // have raised the error flag.
  PairEntries e(p, 2);
  Stamper s{ym, pairForm, added};
  const InnerValues v{d.Lg, W(rec, 67), W(rec, 68), W(rec, 69), W(rec, 77), W(rec, 70), d.Rg, d.Rd, d.Rs};
  if (!InnerStage(s, e, 2, v) || !s.shuntC(d.Cds, e.plus(2), e.minus(2)))
    return;
  // Outside the area-sized families C grows with M and R shrinks with it, which keeps the time
  // constant: 0.1 pF and 200 ohms at M = 4 become 0.4 pF and 50 ohms, 20 ps either way.
  const bool unscaled = FetSizingOf(family) == FetSizing::kAreaSized;
  const double C = unscaled ? W(rec, 72) : W(rec, 72) * d.M;
  const double R = unscaled ? W(rec, 76) : PerSize(W(rec, 76), d.M);
  s.shuntRC(C, R, e.plus(2), e.minus(2));
}

void PrstYmBip(int32_t family, DevParamRec &rec, int32_t p, NodalMatrix &ym, int32_t &pairForm,
               int32_t &added) {
  // The arguments go port 1, port 2, common lead, so the words are out of numeric order: 77 and 80
  // belong to port 2, 76 and 79 to the common terminal.
  PrstYmLines(family, p, ym, pairForm, added, W(rec, 75), W(rec, 78), W(rec, 77), W(rec, 80), W(rec, 76),
              W(rec, 79), W(rec, 84), W(rec, 82), W(rec, 83));
  if (Failed())
    return;
  const BipDerived d = DeriveBip(family, rec);
  PairEntries e(p, CommonPorts(family));
  Stamper s{ym, pairForm, added};
  const InnerValues v{W(rec, 66), W(rec, 67), W(rec, 68), W(rec, 69), W(rec, 71),
                      W(rec, 70), d.Rb,       d.Rc,       d.Re};
  if (!InnerStage(s, e, CommonPorts(family), v) || family != kFamilyBipSubstrate)
    return;
  // The third port's + node gets its own series element, after InnerStage has moved its - node
  // along with the common terminal.
  s.seriesR(SubstrateResistance(rec, s.w), {&e.plus(3)});
}

void PrstYmMos(DevParamRec &rec, int32_t p, NodalMatrix &ym, int32_t &pairForm, int32_t &added) {
  PairEntries e(p, 3);
  if (!e.ok())
    return;
  Stamper s{ym, pairForm, added};
  MosDerived d = DeriveMos(rec);
  // At DC both the gate and the bulk get a resistance even if the record gives none: Rg = 5 is
  // raised to 100, while 250 is kept. Drain and source have no minimum, so a zero there is still
  // left out.
  if (std::abs(s.w) < kDcOmega) {
    d.Rg = std::max(d.Rg, kMosGateFloorDc);
    d.Rb = std::max(d.Rb, kMosBulkFloorDc);
  }
  (void)(s.seriesR(d.Rg, {&e.plus(1)}) && s.seriesR(d.Rd, {&e.plus(2)}) &&
         s.seriesR(d.Rs, {&e.minus(1), &e.minus(2), &e.minus(3)}) && s.seriesR(d.Rb, {&e.plus(3)}));
}

void PrstYmJfet(DevParamRec &rec, int32_t p, NodalMatrix &ym, int32_t &pairForm, int32_t &added) {
  PairEntries e(p, 2);
  if (!e.ok())
    return;
  Stamper s{ym, pairForm, added};
  // Only port 2 and the common terminal have a resistance here; the + node of port 1 is never
  // moved.
  const double M = W(rec, 35);
  (void)(s.seriesR(PerSize(W(rec, 74), M), {&e.plus(2)}) &&
         s.seriesR(PerSize(W(rec, 75), M), {&e.minus(1), &e.minus(2)}));
}

void PrstYmVprb(int32_t p, NodalMatrix &ym, int32_t &pairForm, int32_t &added) {
  if (!ProbeConnected())
    return;
  PairEntries e(p, 1);
  if (!e.ok())
    return;
  Stamper s{ym, pairForm, added};
  // The voltage probe is in series and moves its + node to a new one; the current probe below is a
  // shunt and leaves both nodes alone.
  s.seriesY(kProbeSeriesY, {&e.plus(1)});
}

void PrstYmIprb(int32_t p, NodalMatrix &ym, int32_t &pairForm, int32_t &added) {
  if (!ProbeConnected())
    return;
  PairEntries e(p, 1);
  if (!e.ok())
    return;
  Stamper s{ym, pairForm, added};
  s.shuntY(kProbeShuntY, e.plus(1), e.minus(1));
}

void AddPrstYM(NodalMatrix &ym, int32_t pairForm, int32_t &added) {
  const NlDevTab &tab = nlDevTab();
  // p is the first list entry of the current device. With 2, 3 and 1 branches the devices start at
  // entries 1, 3 and 6, so a wrong branch count would shift every device after it.
  int32_t p = 1;
  for (int32_t d = 1; d <= tab.count; ++d) {
    const int32_t family = FamilyOfDevice(d);
    // One such device ends the whole walk with the error flag set; what was stamped for earlier
    // devices stays in the matrix.
    if (NetworkRefused(family) || !HasFamilyRow(family)) {
      common::SetRtn("AddPrstYM");
      common::MsgRptI(key::kKezOneEngineKind, common::kSevError, common::kModeDeliverNamed);
      common::errorWords().ErrFlag = 1;
      return;
    }
    StampDevice(family, DeviceRecord(d), p, ym, pairForm, added);
    if (Failed())
      return;
    // The elaboration writes NP entries per device (two for the PIN photodetector, whose model has
    // one controlling voltage): stepping by NP keeps every later device on its own entries.
    p += devFamilyTable().row(family).branches;
  }
}

void AddPortTerm(NodalMatrix &ym, int32_t pairForm, int32_t &added) {
  // The terminations follow the entries the elaboration wrote for the nonlinear elements. The
  // set-up's device-port count that these are set against is the built-in devices' own: the ports
  // of plug-in model devices and of user-defined device elements, which the set-up counts too, come
  // before the terminations like any device's.
  const NlDevTab &tab = nlDevTab();
  int32_t controls = 0, userPorts = 0;
  for (int32_t d = 1; d <= tab.count; ++d) {
    const int32_t family = FamilyOfDevice(d);
    if (family >= 1 && family <= kBuiltinFamilies)
      controls += devFamilyTable().row(family).unknowns;
    else if (HasFamilyRow(family))
      userPorts += devFamilyTable().row(family).ports;
  }
  for (const UserElementRange &e : hbUserElements().elements)
    userPorts += e.ports;
  const int32_t builtinPorts = hbDims().devicePorts - userPorts;
  // With 3 controls, 6 elaborated entries, 6 device ports and 2 user ports, builtinPorts is 4 and
  // first is 1 + 3 + 6 - 4 = 6. If the list holds 7 entries, 6 and 7 are the terminations.
  const int32_t first = 1 + controls + nlPortWords().elabEntries - builtinPorts;
  const int32_t last = devicePortList().count;
  // first = last + 1 is accepted and means no terminations: the loop does not run. The last test
  // keeps k within kMaxHbPorts.
  if (last < 0 || last > kMaxDevicePortPairs || first < 1 || first > last + 1 ||
      last - first + 1 > kMaxHbPorts) {
    ReportEntry(first, last);
    return;
  }
  Stamper s{ym, pairForm, added};
  for (int32_t entry = first, k = 1; entry <= last; ++entry, ++k) {
    // The noise of the termination is stamped at s.T, so this call has to come before shuntY or
    // seriesY.
    PortNoiseTemp(k, s.T);
    if (Failed())
      return;
    const HbPortTerm &term = hbPorts()[static_cast<size_t>(k - 1)];
    const Cplx v = term.value;
    // The value is an admittance for a current-source port and an impedance otherwise. Zero means
    // an open shunt or a shorted series element, so there is nothing to stamp, and the test also
    // protects the division: 50 becomes 0.02.
    if (std::abs(v) == 0.0 || !std::isfinite(std::abs(v)))
      continue;
    PairEntries e(entry, 1);
    const bool ok = term.flag == kCurrentSourcePort ? s.shuntY(v, e.plus(1), e.minus(1))
                                                    : s.seriesY(1.0 / v, {&e.plus(1)});
    if (!ok)
      return;
  }
}

bool PrstStampedPorts(int32_t ports, double w, float T, int32_t capacity) {
  auto &el = common::currentElement();
  auto &ew = common::errorWords();
  // The reduced matrix has two terminals per port, an outer and an inner one, so 2 * ports must
  // fit its dimension.
  if (ports < 1 || 2 * ports > kMatDim || ports > kMaxDevicePortPairs) {
    ReportEntry(ports, kMaxDevicePortPairs);
    return false;
  }
  constexpr int32_t kGrowth = 2;
  constexpr int32_t kPairsPerNode = 16;
  constexpr int32_t kMaxTries = 12;
  int32_t n = std::max(capacity, ports);
  // The capacity doubles after each lack of room: from 10 the twelve tries run up to 20480. If the
  // last one fails too, false is returned with ErrFlag still set.
  for (int32_t attempt = 0; attempt < kMaxTries; ++attempt, n *= kGrowth) {
    DevicePortList &list = devicePortList();
    // A failed attempt has already moved entries to inner nodes, so the list, the node count and
    // the error flag are all reset before each try.
    list = DevicePortList{};
    list.count = ports;
    for (int32_t k = 1; k <= ports; ++k)
      list.pairs[static_cast<size_t>(2 * k - 2)] = k;
    el.ElmOmega = w;
    el.ElmTemp = T;
    el.ElmMaxNode = ports;
    el.ElmFirstPar = 0;
    el.ElmPar[2] = static_cast<float>(ports);
    el.ElmMarked = 0;
    el.PivLogCount = 0;
    ew.ErrFlag = 0;
    NodalMatrix ym;
    ym.resize(n, kPairsPerNode * n);
    int32_t added = 0;
    AddPrstYM(ym, kPairFormNodes, added);
    // Only a negated capacity is worth another try; any other error would come back at every size.
    if (ew.ErrFlag != 0 && (ym.n < 0 || ym.m < 0))
      continue;
    if (ew.ErrFlag != 0)
      return false;
    elementMatrix().nTerm = 2 * ports;
    for (int32_t k = 1; k <= ports; ++k) {
      el.ElmPairs[static_cast<size_t>(2 * k - 2)] = k;
      el.ElmPairs[static_cast<size_t>(2 * k - 1)] = 0;
      // The outer pairs fill the first half and the nodes reached after stamping the second. For 2
      // ports the outer pairs are at indices 0 to 3, the inner ones at 4 to 7.
      const auto inner = static_cast<size_t>(2 * (ports + k) - 2);
      el.ElmPairs[inner] = list.pairs[static_cast<size_t>(2 * k - 2)];
      el.ElmPairs[inner + 1] = list.pairs[static_cast<size_t>(2 * k - 1)];
    }
    ReductionWork work;
    work.resize(n, kPairsPerNode * n);
    ReducePorts(ym, work, added);
    return ew.ErrFlag == 0;
  }
  return false;
}

} // namespace qjeng
