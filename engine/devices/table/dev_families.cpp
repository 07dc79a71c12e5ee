// The rows of the built-in device families and their installation into the core family table.
#include "engine/devices/dev_families.h"

#include <algorithm>

#include "engine/devices/bipolar/bip_model.h"
#include "engine/devices/dc/dc_sweep.h"
#include "engine/devices/diode/diode.h"
#include "engine/devices/mosfet/mosfet.h"
#include "engine/devices/probes/probes.h"
#include "engine/devices/prst_abcd.h"
#include "engine/devices/prst_stamp.h"
#include "engine/devices/records/dev_check.h"
#include "engine/devices/records/dev_records.h"
#include "engine/devices/records/family_checks.h"

namespace qjeng {

namespace {

using G = DevPortGroup;
// These short names keep the rows of the table readable. kHbt appears in family 11 alone, though
// families 9, 12 and 23 have three unknowns as well and use k3. The group is therefore a separate
// choice and cannot be worked out from nv.
constexpr G k1 = G::kOnePort, k2 = G::kTwoPort, k3 = G::kThreePort, kHbt = G::kHbtThermal;
using M = DevMounting;
// Optical mounting is used by families 6, 7 and 8, probe mounting by 18, 19 and 24, and bare
// mounting by family 23 alone. The other rows are packaged.
constexpr M kPkg = M::kPackaged, kOpt = M::kOptical, kPrb = M::kProbe, kBare = M::kBare;

// The calling forms of the evaluators.
using OnePortForm = void (*)(const DevParamRec &, const EvalWork &, int32_t, int32_t);
using FetForm = void (*)(const DevParamRec &, const EvalWork &, int32_t, int32_t, int32_t, int32_t,
                         DevStateColumn);
using TwoPortForm = void (*)(const DevParamRec &, const EvalWork &, int32_t, int32_t, int32_t, int32_t);
using ProbeForm = void (*)(int32_t);
// The evaluator is a template argument, so each instantiation is an ordinary function with the one
// DevCall signature that a row's evaluate member takes. This lets evaluators with different
// parameter lists sit in the same column of the table.
template <OnePortForm Ev> void OnePort(const DevCall &c) { Ev(c.rec, c.work, c.v(1), c.i(1)); }
// Unlike TwoPort, this adapter also hands on the state column, so an evaluator that takes a
// DevStateColumn has to be wrapped in Fet. The wrong wrapper does not compile, because the
// function type would not match the template parameter.
template <FetForm Ev> void Fet(const DevCall &c) {
  // Both v arguments come before both i arguments. They are all plain int32_t in the calling form,
  // so the compiler would not notice if two of them were swapped.
  Ev(c.rec, c.work, c.v(1), c.v(2), c.i(1), c.i(2), c.state);
}
// Used by families 6 and 7, whose evaluators take two v and two i arguments but no state column.
template <TwoPortForm Ev> void TwoPort(const DevCall &c) {
  Ev(c.rec, c.work, c.v(1), c.v(2), c.i(1), c.i(2));
}
// A probe evaluator receives only the first i value. Neither the record nor the work area is read
// here, so the probe rows do not depend on parameters.
template <ProbeForm Ev> void Probe(const DevCall &c) { Ev(c.i(1)); }
// Families 4 and 12 share this adapter, and EvBip tells them apart by the family number.
void Bipolar(const DevCall &c) {
  // All six accessor calls are made whatever the family. Family 4 has only two unknowns, yet c.v
  // and c.i are still called with 3 for it, so a bounds check against the row's own counts inside
  // those accessors would break that family.
  EvBip(c.family, c.rec, c.work, c.v(1), c.v(2), c.v(3), c.i(1), c.i(2), c.i(3));
}
// Takes the same arguments in the same order as Bipolar, but goes to EvBipValues. Families 4 and
// 12 set it as evaluateValues next to Bipolar, so a change to one argument list most likely
// belongs in the other as well.
void BipolarValues(const DevCall &c) {
  EvBipValues(c.family, c.rec, c.work, c.v(1), c.v(2), c.v(3), c.i(1), c.i(2), c.i(3));
}
// Only family 9 uses this evaluator, so no family number is passed, in contrast to Bipolar. Family
// 23 has the same three voltage names but does not set an evaluator.
void Mosfet(const DevCall &c) { EvMosFet(c.rec, c.work, c.v(1), c.v(2), c.v(3), c.i(1), c.i(2), c.i(3)); }

// The family-5 record word that refuses the device when it holds -1.
constexpr int32_t kFamily5RefuseWord = 111;

// Family 16: its reader is its whole processing.
void PhysMesFet(int32_t device, std::span<double> tabData, int32_t &status) {
  // The record is dereferenced without a test, so a device of this family must already have its
  // record when the check runs. The reader receives the caller's status by reference, and this
  // wrapper adds no status of its own.
  RdPhysMesFet(device, tabData, *DeviceRecord(device), status);
}
// The table data has no name because ChkVprb takes only the device and the status. The wrapper
// exists to give it the same signature as the checks that do read table data.
void Vprb(int32_t device, std::span<double>, int32_t &status) { ChkVprb(device, status); }
void Iprb(int32_t device, std::span<double>, int32_t &status) { ChkIprb(device, status); }
// The status parameter is unnamed and never written, so this check cannot report a failure: the
// caller's status stays as it was before the call.
void OscProbe(int32_t device, std::span<double>, int32_t &) { LabelPorts(device, 1, kOscProbeLabel); }

// The calling forms of the parasitic networks.
using OwnChain = void (*)(const DevParamRec &, double, Blk2 &, Blk2 &, Blk2 &, Blk2 &);
// Adapts a network function that knows nothing of families to the common chain signature by
// dropping the family number. The record arrives as non-const because the common form requires it,
// but OwnChain takes it as const, so the wrapped function cannot change it through that reference.
template <OwnChain Prst>
void Chain(int32_t, DevParamRec &rec, double w, Blk2 &P1, Blk2 &P2, Blk2 &P3, Blk2 &P4) {
  Prst(rec, w, P1, P2, P3, P4);
}
// Keeps the family number, which Chain would drop, because families 4, 11 and 12 all go through
// this one function and PrstAbcdBip receives the number to distinguish them.
void BipChain(int32_t family, DevParamRec &rec, double w, Blk2 &P1, Blk2 &P2, Blk2 &P3, Blk2 &P4) {
  PrstAbcdBip(family, rec, w, P1, P2, P3, P4);
}
// The JFET's network is the same at every frequency.
void JfetChain(int32_t, DevParamRec &rec, double, Blk2 &P1, Blk2 &P2, Blk2 &P3, Blk2 &P4) {
  PrstAbcdJfet(rec, P1, P2, P3, P4);
}

using OwnStamp = void (*)(DevParamRec &, int32_t, NodalMatrix &, int32_t &, int32_t &);
using FamilyStamp = void (*)(int32_t, DevParamRec &, int32_t, NodalMatrix &, int32_t &, int32_t &);
using ProbeStamp = void (*)(int32_t, NodalMatrix &, int32_t &, int32_t &);
// A device without a record has no network to stamp; the probes need none.
template <OwnStamp Prst>
void Stamp(int32_t, DevParamRec *rec, int32_t p, NodalMatrix &ym, int32_t &pairForm, int32_t &added) {
  // When the record is null the matrix, pairForm and added are all left untouched. The caller
  // therefore has to give the two counters meaningful values before the call, since it cannot rely
  // on the stamp to set them.
  if (rec != nullptr)
    Prst(*rec, p, ym, pairForm, added);
}
// The counterpart of Stamp for network functions that serve several families: PrstYmFet and
// PrstYmBip are each shared by more than one row and are given the family number first.
template <FamilyStamp Prst>
void StampFamily(int32_t family, DevParamRec *rec, int32_t p, NodalMatrix &ym, int32_t &pairForm,
                 int32_t &added) {
  // Same rule as in Stamp: with no record nothing is written to the matrix or to the two output
  // arguments.
  if (rec != nullptr)
    Prst(family, *rec, p, ym, pairForm, added);
}
// Both the family and the record are ignored, and there is no null test on purpose: a guard like
// the one in Stamp would silently skip a probe that has no record, although its stamp needs none.
template <ProbeStamp Prst>
void StampProbe(int32_t, DevParamRec *, int32_t p, NodalMatrix &ym, int32_t &pairForm, int32_t &added) {
  Prst(p, ym, pairForm, added);
}

// Families 3, 5, 10, 16 and 20 use this network unchanged, so an edit here reaches all of them,
// and also the rows that go through FetNetwork. PrstAbcdFet already fits the chain member and
// needs no adapter.
constexpr FamilyNetwork kFetNetwork = {
    .chain = PrstAbcdFet, .stamp = StampFamily<PrstYmFet>, .form = NetworkForm::kFet};
// Returns a copy of the common FET network in which only the sizing rule differs; kFetNetwork
// itself stays constant. For example, family 2 asks for kScaledLayout, 15 for kGateCount, 21 for
// kCellSized and 22 for kAreaSized, while chain, stamp and form are the same in all four.
constexpr FamilyNetwork FetNetwork(FetSizing sizing) {
  FamilyNetwork n = kFetNetwork;
  n.fetSizing = sizing;
  return n;
}
// Families 4 and 12 use this constant. Family 11 spells out the same chain, stamp and form in its
// own row because it adds a bipSeries setting, so a change made here does not reach it and must be
// repeated there if it should apply.
constexpr FamilyNetwork kBipNetwork = {
    .chain = BipChain, .stamp = StampFamily<PrstYmBip>, .form = NetworkForm::kBipolar};

// Marks a position in a noise layout that has no section. The layouts are positional lists, so an
// absent section still needs its place: leaving it out would shift every later entry by one.
constexpr int32_t N = kNoSection;

// The noise of the families that have it.
FamilyNoise DiodeNoise(int32_t exponentWord, int32_t k, int32_t a) {
  // No layout or noise table is set, so those members keep their defaults. Families 13 and 14 pass
  // the same three arguments, 15 and the two kDiode13 slots, while family 1 passes 20 and its own
  // slots.
  return {.form = FamilyNoiseForm::kDiode,
          .flickerExponentWord = exponentWord,
          .flickerK = k,
          .flickerA = a,
          .conversionPorts = 1};
}
// The two bipolar families differ only in what is passed in: family 4 gives 2 ports and the kGrid
// table, family 12 gives 3 ports and kScatter, each with its own layout. The exponent word, the
// flicker slots and the two section columns are common to both.
FamilyNoise BipNoise(int32_t ports, const NoiseLayout &layout, NoiseTableForm table) {
  // Designated initializers must follow the order in which the members are declared, here as in
  // the rows below. A new member has to be inserted at its declared place, and one that is left
  // out keeps its default.
  return {.form = FamilyNoiseForm::kBipolar,
          .flickerExponentWord = 97,
          .flickerK = noise_slot::kBipK,
          .flickerA = noise_slot::kBipA,
          .conversionPorts = ports,
          .hasLayout = true,
          .layout = layout,
          .seriesSection = kBipNoiseRbbColumn,
          .outerCapSection = kBipNoiseOuterCapColumn,
          .table = table};
}
// Shared by families 5, 16 and 17, so a change here affects all three. All twelve positions are
// filled, with no kNoSection among them, and the largest entry, 12, stays below the sz2 of 13 that
// each of those rows gives.
constexpr NoiseLayout kStatzLayout = {3, 4, 5, 2, 7, 8, 0, 1, 9, 10, 11, 12};
// Serves families 2, 3, 5 and 16 and fixes two conversion ports and the kFetRecord table for them.
// Family 17 reuses kStatzLayout but writes out its noise by hand, because its form is kChannel and
// it sets no table.
FamilyNoise FetNoise(int32_t exponentWord, int32_t k, int32_t a, const NoiseLayout &layout) {
  return {.form = FamilyNoiseForm::kFet,
          .flickerExponentWord = exponentWord,
          .flickerK = k,
          .flickerA = a,
          .conversionPorts = 2,
          .hasLayout = true,
          .layout = layout,
          .table = NoiseTableForm::kFetRecord};
}
// The probes have a conversion form but no noise of their own.
constexpr FamilyNoise kProbeNoise = {.conversionPorts = 1};

// What the results name of a family's devices.
constexpr std::array<std::string_view, 4> kDiodeQuantities = {"I a", "V ac", "V ac", "I a"};
// The second and third entries are the same for a FET, whereas the bipolar results differ there.
// All four positions must be kept, since the meaning of an entry rests on its place in the array.
constexpr std::array<std::string_view, 4> kFetQuantities = {"I g, I d", "V gs, V ds", "V gs, V ds",
                                                            "I g, I d"};
// Entries are separated by semicolons and hold a terminal or terminal pair, a sign and the port
// number. Reversing a pair flips the sign: ac is +1 and ca is -1.
constexpr std::string_view kDiodeTerms = "a +1; c -1; ac +1; ca -1";
// Two port numbers appear where a quantity involves both ports. With gs on port 1 and ds on port
// 2, dg equals ds minus gs and is written +2,1, while the reverse, gd, is written +1,2. The source
// current balances gate and drain together, hence s -1,2.
constexpr std::string_view kFetTerms = "g +1; d +2; s -1,2; gs +1; ds +2; dg +2,1; sg -1; sd -2; gd +1,2";
constexpr std::string_view kProbeTerms = "p +1";
// Used by the three diode rows, 1, 13 and 14. The string views refer to string literals, which
// live for the whole run, so copying these results into a row is cheap and leaves nothing
// dangling.
constexpr FamilyResults kDiodeResults = {kDiodeQuantities, kDiodeTerms};
constexpr FamilyResults kFetResults = {kFetQuantities, kFetTerms};
// Follows the FET pattern with the emitter as the common terminal: be is port 1, ce is port 2, and
// cb, being ce minus be, is +2,1. Only the second quantity mixes a current with a voltage, as does
// the first.
constexpr FamilyResults kBipolarResults = {
    {"V be, I c", "I b, V ce", "V be, V ce", "I b, I c"},
    "b +1; c +2; e -1,2; be +1; ce +2; cb +2,1; eb -1; ec -2; bc +1,2"};
// The voltages of all three ports are taken against the source, so a pair without s is a
// difference of two ports: gb is gs minus bs and is written +1,3. The term string is split over
// several literals that the compiler joins, so the blank after the semicolon at the end of a piece
// must stay.
constexpr FamilyResults kBulkFetResults = {{"I g, I d", "V gs, V ds", "V gs, V ds, V bs", "I g, I d, I b"},
                                           "g +1; d +2; b +3; s -1,2,3; gs +1; sg -1; ds +2; sd -2; bs +3; "
                                           "sb -3; dg +2,1; gd +1,2; gb +1,3; bg +3,1; db +2,3; bd +3,2"};
// Shared by families 6 and 7. Port 2 has no terminal letter and is listed under the word (empty),
// next to the a and c terms of port 1.
constexpr FamilyResults kEmitterResults = {{"OP -", "I a", "V ac, OP -", "I a"},
                                           "a +1; c -1; ac +1; ca -1; (empty) +2"};
// Differs from the emitter results in that the (empty) term refers to 1 and not 2, which agrees
// with family 8 having only one unknown and one port.
constexpr FamilyResults kDetectorResults = {{"I a", "OP -", "V ac, OP -", "I a"},
                                            "a +1; c -1; ac +1; ca -1; (empty) +1"};
// The third port has its own terminals, t and j, so it does not enter the emitter term: e remains
// -1,2. In the substrate results below, the third port does belong to the emitter balance, and e
// becomes -1,2,3.
constexpr FamilyResults kThermalBipolarResults = {
    {"V be, I c", "I b, V ce", "V be, V ce, V tj", "I b, I c, I t"},
    "b +1; c +2; e -1,2; t +3; j -3; be +1; ce +2; cb +2,1; eb -1; ec -2; bc +1,2; tj +3; jt -3"};
// Every pair of the four terminals is listed in both directions, which makes twelve pair terms
// besides the four single ones. A renamed terminal has to be changed in all its pairs.
constexpr FamilyResults kSubstrateBipolarResults = {
    {"V be, I c", "I b, V ce", "V be, V ce, V cs", "I b, I c, I s"},
    "b +1; c +2; s +3; e -1,2,3; be +1; eb -1; ce +2; ec -2; se +3; es -3; cb +2,1; bc +1,2; bs +1,3; "
    "sb +3,1; cs +2,3; sc +3,2"};
// Families 18 and 24 share these results. The current probe has the same last two quantities and
// the same terms, but its first two are exchanged.
constexpr FamilyResults kVoltageProbeResults = {{"I p", "V p", "V p", "I p"}, kProbeTerms};
constexpr FamilyResults kCurrentProbeResults = {{"V p", "I p", "V p", "I p"}, kProbeTerms};

// Each row has either a check or a missing text, never both. Families 6, 7 and 8 have missing
// although they do have an evaluator, so a set evaluator does not show that a check exists. A code
// alone does not identify a family: 66 stands in eleven rows, which are told apart by their
// variants, and no code and variant pair occurs twice. The option is not unique either, as 1, 13
// and 14 share 3015.
const std::vector<DevFamilySpec> &Rows() {
  static const std::vector<DevFamilySpec> rows = {
      {.family = 1,
       .numbers = {.code = 79,
                   .variants = {1},
                   .nv = 1,
                   .nc = 1,
                   .np = 1,
                   .checkParam = 1,
                   .names = "vd",
                   .option = 3015,
                   .sz1 = 4,
                   .sz2 = 7,
                   .pairing = {0},
                   .portKind = {1},
                   .group = k1,
                   .mounting = kPkg},
       .evaluate = OnePort<EvDiod>,
       .check = ChkDiod,
       .characteristic = IvDiod,
       .network = {.chain = Chain<PrstAbcdDiod>, .stamp = Stamp<PrstYmDiod>},
       .noise = DiodeNoise(20, noise_slot::kDiodeK, noise_slot::kDiodeA),
       .start = DiodeStart,
       .opPrint = {.form = OpPrintForm::kDiode},
       .results = kDiodeResults},
      {.family = 2,
       .numbers = {.code = 66,
                   .variants = {1, 2},
                   .nv = 2,
                   .nc = 2,
                   .np = 2,
                   .checkParam = 4,
                   .names = "vgs vds",
                   .option = 3016,
                   .sz1 = 12,
                   .sz2 = 15,
                   .pairing = {0, 2},
                   .portKind = {2, 1},
                   .group = k2,
                   .mounting = kPkg},
       .evaluate = Fet<EvMatFet>,
       .check = ChkMatFet,
       .characteristic = IvMatFet,
       .network = FetNetwork(FetSizing::kScaledLayout),
       .noise =
           FetNoise(110, noise_slot::kFet2K, noise_slot::kFet2A, {6, 7, 5, 2, 8, 9, 10, 1, 11, 12, 13, 14}),
       .slotColumn = SlotColumn::kFetGateState,
       .opPrint = {.form = OpPrintForm::kFet, .tempWord = kOpPrintTemp, .gateScales = true},
       .results = kFetResults},
      {.family = 3,
       .numbers = {.code = 66,
                   .variants = {6, 10, 7, 11},
                   .nv = 2,
                   .nc = 2,
                   .np = 2,
                   .checkParam = 4,
                   .names = "vgs vds",
                   .option = 3017,
                   .sz1 = 11,
                   .sz2 = 16,
                   .pairing = {0, 2},
                   .portKind = {2, 1},
                   .group = k2,
                   .mounting = kPkg},
       .evaluate = Fet<EvCurFet>,
       .check = ChkCurFet,
       .characteristic = IvCurFet,
       .network = kFetNetwork,
       .noise =
           FetNoise(120, noise_slot::kFet3K, noise_slot::kFet3A, {3, 4, 5, 2, 9, 10, 11, 1, 12, 13, 14, 15}),
       .slotColumn = SlotColumn::kFetGateState,
       .opPrint = {.form = OpPrintForm::kFet, .tempWord = kOpPrintTemp},
       .results = kFetResults},
      {.family = 4,
       .numbers = {.code = 67,
                   .variants = {1},
                   .nv = 2,
                   .nc = 2,
                   .np = 2,
                   .checkParam = 1,
                   .names = "vbe vce",
                   .option = 3042,
                   .sz1 = 16,
                   .sz2 = 12,
                   .pairing = {0, 0},
                   .portKind = {2, 2},
                   .group = k2,
                   .mounting = kPkg},
       .evaluate = Bipolar,
       .evaluateValues = BipolarValues,
       .keepsAverage = true,
       .check = ChkBip,
       .characteristic = IvBip,
       .network = kBipNetwork,
       .noise = BipNoise(2, {3, 4, N, 2, N, N, N, 9, 6, N, 10, 11}, NoiseTableForm::kGrid),
       .start = BipStart,
       .slotColumn = SlotColumn::kBipolar,
       .results = kBipolarResults},
      {.family = 5,
       .numbers = {.code = 66,
                   .variants = {8, 12, 9, 13},
                   .nv = 2,
                   .nc = 2,
                   .np = 2,
                   .checkParam = 4,
                   .names = "vgs vds",
                   .option = 3037,
                   .sz1 = 8,
                   .sz2 = 13,
                   .pairing = {1, 2},
                   .portKind = {1, 1},
                   .group = k2,
                   .mounting = kPkg},
       .evaluate = Fet<EvRayFet>,
       .refuseWord = kFamily5RefuseWord,
       .check = ChkRayFet,
       .characteristic = IvRayFet,
       .network = kFetNetwork,
       .noise = FetNoise(109, noise_slot::kFet5K, noise_slot::kFet5A, kStatzLayout),
       .slotColumn = SlotColumn::kFetPortVoltages,
       .opPrint = {.form = OpPrintForm::kFet, .tempWord = kOpPrintTemp},
       .results = kFetResults},
      {.family = 6,
       .numbers = {.code = 38,
                   .variants = {1},
                   .nv = 2,
                   .nc = 2,
                   .np = 2,
                   .checkParam = 1,
                   .names = "v1 v2",
                   .option = 3044,
                   .sz1 = 5,
                   .sz2 = 5,
                   .pairing = {1, 2},
                   .portKind = {1, 1},
                   .group = k2,
                   .mounting = kOpt},
       .evaluate = TwoPort<EvLd>,
       .missing = "Laser Diode",
       .characteristic = IvLd,
       .network = {.chain = Chain<PrstAbcdLd>},
       .slotColumn = SlotColumn::kLaser,
       .results = kEmitterResults},
      {.family = 7,
       .numbers = {.code = 61,
                   .variants = {1},
                   .nv = 2,
                   .nc = 2,
                   .np = 2,
                   .checkParam = 0,
                   .names = "v1 v2",
                   .option = 3045,
                   .sz1 = 3,
                   .sz2 = 5,
                   .pairing = {1, 2},
                   .portKind = {1, 1},
                   .group = k2,
                   .mounting = kOpt},
       .evaluate = TwoPort<EvLed>,
       .missing = "Light Emitting Diode",
       .characteristic = IvLed,
       .network = {.chain = Chain<PrstAbcdLed>},
       .slotColumn = SlotColumn::kLed,
       .results = kEmitterResults},
      {.family = 8,
       .numbers = {.code = 62,
                   .variants = {1},
                   .nv = 1,
                   .nc = 1,
                   .np = 2,
                   .checkParam = 0,
                   .names = "vd",
                   .option = 3043,
                   .sz1 = 2,
                   .sz2 = 3,
                   .pairing = {1},
                   .portKind = {1},
                   .group = k1,
                   .mounting = kOpt},
       .evaluate = OnePort<EvPin>,
       .missing = "PIN Photon Detector",
       .characteristic = IvPin,
       .network = {.chain = Chain<PrstAbcdPin>},
       .results = kDetectorResults},
      {.family = 9,
       .numbers = {.code = 66,
                   .variants = {14, 15},
                   .nv = 3,
                   .nc = 3,
                   .np = 3,
                   .checkParam = 0,
                   .names = "vgs vds vbs",
                   .option = 3046,
                   .sz1 = 19,
                   .sz2 = 12,
                   .pairing = {1, 2, 3},
                   .portKind = {1, 1, 1},
                   .group = k3,
                   .mounting = kPkg},
       .evaluate = Mosfet,
       .check = ChkMosFet,
       .characteristic = IvMosFet,
       .network = {.stamp = Stamp<PrstYmMos>},
       .noise = {.form = FamilyNoiseForm::kChannel,
                 .flickerExponentWord = 76,
                 .flickerK = noise_slot::kMosK,
                 .flickerA = noise_slot::kMosA,
                 .tempSlot = noise_slot::kTempMos,
                 .conversionPorts = 3,
                 .hasLayout = true,
                 .layout = {3, 4, N, 5, 10, N, 0, 1, 2, N, 11, N},
                 .table = NoiseTableForm::kScatter},
       .start = MosStart,
       .slotColumn = SlotColumn::kMosfet,
       .results = kBulkFetResults},
      {.family = 10,
       .numbers = {.code = 66,
                   .variants = {16},
                   .nv = 2,
                   .nc = 2,
                   .np = 2,
                   .checkParam = 4,
                   .names = "vgs vds",
                   .option = 3054,
                   .sz1 = 11,
                   .sz2 = 16,
                   .pairing = {0, 2},
                   .portKind = {2, 1},
                   .group = k2,
                   .mounting = kPkg},
       .missing = "Angelov-Zirath HEMT/MESFET Model",
       .network = kFetNetwork,
       .slotColumn = SlotColumn::kFetGateState,
       .results = kFetResults},
      {.family = 11,
       .numbers = {.code = 67,
                   .variants = {3},
                   .nv = 3,
                   .nc = 3,
                   .np = 3,
                   .checkParam = 0,
                   .names = "vbe vce tj",
                   .option = -1,
                   .sz1 = 35,
                   .sz2 = 14,
                   .pairing = {0, 0, 3},
                   .portKind = {2, 2, 0},
                   .group = kHbt,
                   .mounting = kPkg},
       .missing = "HBT Dynamic Temperature Model",
       .network = {.chain = BipChain,
                   .stamp = StampFamily<PrstYmBip>,
                   .form = NetworkForm::kBipolar,
                   .bipSeries = BipSeries::kFoldedOnly},
       .results = kThermalBipolarResults},
      {.family = 12,
       .numbers = {.code = 67,
                   .variants = {2},
                   .nv = 3,
                   .nc = 3,
                   .np = 3,
                   .checkParam = 0,
                   .names = "vbe vce vcs vbs",
                   .option = 3042,
                   .sz1 = 26,
                   .sz2 = 17,
                   .pairing = {0, 0, 0},
                   .portKind = {2, 2, 2},
                   .group = k3,
                   .mounting = kPkg},
       .evaluate = Bipolar,
       .evaluateValues = BipolarValues,
       .keepsAverage = true,
       .check = ChkBip,
       .characteristic = IvBip,
       .network = kBipNetwork,
       .noise = BipNoise(3, {2, 3, N, 4, N, N, 6, 9, 12, N, 10, 11}, NoiseTableForm::kScatter),
       .start = BipStart,
       .slotColumn = SlotColumn::kBipolarSubstrate,
       .results = kSubstrateBipolarResults},
      {.family = 13,
       .numbers = {.code = 79,
                   .variants = {2},
                   .nv = 1,
                   .nc = 1,
                   .np = 1,
                   .checkParam = 1,
                   .names = "vd",
                   .option = 3015,
                   .sz1 = 2,
                   .sz2 = 7,
                   .pairing = {1},
                   .portKind = {1},
                   .group = k1,
                   .mounting = kPkg},
       .evaluate = OnePort<EvDiod13>,
       .check = ChkDiod13,
       .characteristic = IvDiod13,
       .network = {.chain = Chain<PrstAbcdDiod13>, .stamp = Stamp<PrstYmDiod13>},
       .noise = DiodeNoise(15, noise_slot::kDiode13K, noise_slot::kDiode13A),
       .results = kDiodeResults},
      {.family = 14,
       .numbers = {.code = 79,
                   .variants = {3},
                   .nv = 1,
                   .nc = 1,
                   .np = 1,
                   .checkParam = 1,
                   .names = "vd",
                   .option = 3015,
                   .sz1 = 4,
                   .sz2 = 7,
                   .pairing = {0},
                   .portKind = {1},
                   .group = k1,
                   .mounting = kPkg},
       .evaluate = OnePort<EvDiod14>,
       .check = ChkDiod14,
       .characteristic = IvDiod14,
       .network = {.chain = Chain<PrstAbcdDiod14>, .stamp = Stamp<PrstYmDiod14>},
       .noise = DiodeNoise(15, noise_slot::kDiode13K, noise_slot::kDiode13A),
       .results = kDiodeResults},
      {.family = 15,
       .numbers = {.code = 66,
                   .variants = {17},
                   .nv = 2,
                   .nc = 2,
                   .np = 2,
                   .checkParam = 0,
                   .names = "vgs vds",
                   .option = 3060,
                   .sz1 = 12,
                   .sz2 = 16,
                   .pairing = {1, 2},
                   .portKind = {1, 1},
                   .group = k2,
                   .mounting = kPkg},
       .missing = "IAF (Berroth) HEMT/MODFET Model",
       .network = FetNetwork(FetSizing::kGateCount),
       .slotColumn = SlotColumn::kFetPortVoltages,
       .results = kFetResults},
      {.family = 16,
       .numbers = {.code = 66,
                   .variants = {18},
                   .nv = 2,
                   .nc = 2,
                   .np = 2,
                   .checkParam = 0,
                   .names = "vgs vds",
                   .option = 3061,
                   .sz1 = 8,
                   .sz2 = 13,
                   .pairing = {1, 2},
                   .portKind = {1, 1},
                   .group = k2,
                   .mounting = kPkg},
       .evaluate = Fet<EvPhysMesFet>,
       .check = PhysMesFet,
       .characteristic = IvPhysMesFet,
       .network = kFetNetwork,
       .noise =
           [] {
             // Family 16 starts from exactly the noise settings of family 5: the same exponent
             // word, flicker slots and layout. The lambda is called on the spot, because a
             // finished FamilyNoise cannot have one more member set inside the row's initializer.
             FamilyNoise n = FetNoise(109, noise_slot::kFet5K, noise_slot::kFet5A, kStatzLayout);
             // The one difference from family 5. The other rows do not set this slot and keep its
             // default.
             n.fetNoiseSlot = noise_slot::kFet16Noise;
             return n;
           }(),
       .slotColumn = SlotColumn::kFetPortVoltages,
       .opPrint = {.form = OpPrintForm::kFet, .tempWord = kOpPrintTemp16},
       .results = kFetResults},
      {.family = 17,
       .numbers = {.code = 94,
                   .variants = {1, 2},
                   .nv = 2,
                   .nc = 2,
                   .np = 2,
                   .checkParam = 0,
                   .names = "vgs vds",
                   .option = 3064,
                   .sz1 = 8,
                   .sz2 = 13,
                   .pairing = {1, 2},
                   .portKind = {1, 1},
                   .group = k2,
                   .mounting = kPkg},
       .evaluate = Fet<EvJfet>,
       .check = ChkJfet,
       .characteristic = IvJfet,
       .network = {.chain = JfetChain, .stamp = Stamp<PrstYmJfet>},
       .noise = {.form = FamilyNoiseForm::kChannel,
                 .flickerExponentWord = 13,
                 .flickerK = noise_slot::kJfetK,
                 .flickerA = noise_slot::kJfetA,
                 .conversionPorts = 2,
                 .hasLayout = true,
                 .layout = kStatzLayout},
       .slotColumn = SlotColumn::kFetPortVoltages,
       .opPrint = {.form = OpPrintForm::kFet, .tempWord = kOpPrintTemp},
       .results = kFetResults},
      {.family = 18,
       .numbers = {.code = 86,
                   .variants = {1},
                   .nv = 1,
                   .nc = 1,
                   .np = 1,
                   .checkParam = 0,
                   .names = "v",
                   .option = 3068,
                   .sz1 = 1,
                   .sz2 = 1,
                   .pairing = {1},
                   .portKind = {0},
                   .group = k1,
                   .mounting = kPrb},
       .evaluate = Probe<EvVprb>,
       .check = Vprb,
       .network = {.stamp = StampProbe<PrstYmVprb>},
       .noise = kProbeNoise,
       .results = kVoltageProbeResults},
      {.family = 19,
       .numbers = {.code = 85,
                   .variants = {1},
                   .nv = 1,
                   .nc = 1,
                   .np = 1,
                   .checkParam = 0,
                   .names = "i",
                   .option = 3069,
                   .sz1 = 1,
                   .sz2 = 1,
                   .pairing = {-1},
                   .portKind = {0},
                   .group = k1,
                   .mounting = kPrb},
       .evaluate = Probe<EvIprb>,
       .check = Iprb,
       .network = {.stamp = StampProbe<PrstYmIprb>},
       .noise = kProbeNoise,
       .results = kCurrentProbeResults},
      {.family = 20,
       .numbers = {.code = 66,
                   .variants = {19},
                   .nv = 2,
                   .nc = 2,
                   .np = 2,
                   .checkParam = 4,
                   .names = "vgs vds",
                   .option = 3071,
                   .sz1 = 11,
                   .sz2 = 16,
                   .pairing = {0, 2},
                   .portKind = {2, 1},
                   .group = k2,
                   .mounting = kPkg},
       .missing = "ITT PFET GaAs MESFET Model",
       .network = kFetNetwork,
       .slotColumn = SlotColumn::kFetGateState,
       .results = kFetResults},
      {.family = 21,
       .numbers = {.code = 66,
                   .variants = {20},
                   .nv = 2,
                   .nc = 2,
                   .np = 2,
                   .checkParam = 4,
                   .names = "vgs vds",
                   .option = 3072,
                   .sz1 = 11,
                   .sz2 = 16,
                   .pairing = {0, 2},
                   .portKind = {2, 1},
                   .group = k2,
                   .mounting = kPkg},
       .missing = "ITT TFET GaAs MESFET Model",
       .network = FetNetwork(FetSizing::kCellSized),
       .slotColumn = SlotColumn::kFetCellSized,
       .results = kFetResults},
      {.family = 22,
       .numbers = {.code = 66,
                   .variants = {21},
                   .nv = 2,
                   .nc = 2,
                   .np = 2,
                   .checkParam = 4,
                   .names = "vgs vds",
                   .option = 3073,
                   .sz1 = 15,
                   .sz2 = 16,
                   .pairing = {0, 0},
                   .portKind = {1, 2},
                   .group = k2,
                   .mounting = kPkg},
       .missing = "Triquint TOM3 MESFET Model",
       .network = FetNetwork(FetSizing::kAreaSized),
       .slotColumn = SlotColumn::kFetAreaSized,
       .results = kFetResults},
      {.family = 23,
       .numbers = {.code = 66,
                   .variants = {22},
                   .nv = 3,
                   .nc = 3,
                   .np = 3,
                   .checkParam = 0,
                   .names = "vgs vds vbs",
                   .option = 3078,
                   .sz1 = 18,
                   .sz2 = 11,
                   .pairing = {1, 2, 3},
                   .portKind = {1, 1, 1},
                   .group = k3,
                   .mounting = kBare},
       .missing = "BSIM3 MOSFET Model",
       .network = {.form = NetworkForm::kRefused},
       .slotColumn = SlotColumn::kMosfet,
       .results = kBulkFetResults},
      {.family = 24,
       .numbers = {.code = 107,
                   .variants = {1},
                   .nv = 1,
                   .nc = 1,
                   .np = 1,
                   .checkParam = 0,
                   .names = "v",
                   .option = 3081,
                   .sz1 = 1,
                   .sz2 = 1,
                   .pairing = {1},
                   .portKind = {0},
                   .group = k1,
                   .mounting = kPrb},
       .evaluate = Probe<EvOscPtr>,
       .check = OscProbe,
       .noise = kProbeNoise,
       .results = kVoltageProbeResults},
  };
  // The vector is a function-local static, built on the first call and kept until the program
  // ends. Callers may therefore hold the reference, and repeated calls do not build the rows
  // again.
  return rows;
}

// Converts text to the fixed-width form of the core table, left-aligned and padded with blanks: vd
// becomes v, d and two blanks.
VoltName Name(std::string_view text) {
  // The blanks go in first, so whatever the copy below does not reach is already padding.
  VoltName n = {' ', ' ', ' ', ' '};
  // The smaller of the two lengths is copied, so a text longer than the array is cut without
  // notice instead of running past its end. The names in the rows have at most three characters.
  std::copy_n(text.begin(), std::min<size_t>(text.size(), n.size()), n.begin());
  return n;
}

// Translates a row's numbers into the core table's own type. This is where the short member names
// get their meaning: nv becomes unknowns, nc ports, np branches, sz1 derivCols and sz2 waveCols.
DevFamilyRow CoreRow(const DevFamilyNumbers &s) {
  DevFamilyRow r;
  r.code = s.code;
  r.variants = s.variants;
  // The three counts are copied separately because they need not agree: family 8 has one unknown
  // and one port but two branches.
  r.unknowns = s.nv;
  r.ports = s.nc;
  r.branches = s.np;
  r.checkParam = s.checkParam;
  r.voltNames.fill(Name(""));
  std::string_view rest = s.names;
  // Takes one name per slot. For vgs vds the first pass finds the blank at 3, stores vgs and drops
  // four characters; the second finds no blank, stores vds and empties the rest; later slots
  // become blank. Names beyond the last slot would be dropped silently, and a double blank between
  // two names would produce a blank slot.
  for (VoltName &slot : r.voltNames) {
    // With no blank left, find returns npos, and the minimum turns that into the length of the
    // rest. Without it, end + 1 would wrap to 0 below, nothing would be removed, and the last name
    // would be repeated in every following slot.
    const size_t end = std::min(rest.find(' '), rest.size());
    slot = Name(rest.substr(0, end));
    // The extra 1 skips the separating blank. After the last name there is none, and removing more
    // characters than the view holds is undefined, hence the limit: for vds alone it removes 3,
    // not 4.
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  // Option numbers are copied as they stand, including the -1 of family 11, the only negative one.
  r.adOption = s.option;
  r.derivCols = s.sz1;
  r.waveCols = s.sz2;
  r.pairing = s.pairing;
  r.portKind = s.portKind;
  r.group = s.group;
  r.mounting = s.mounting;
  return r;
}

} // namespace

// Installs the rows in two forms: the full specifications through SetDeviceFamilyRows and the
// plain numbers in the core table. Both must come from the same Rows() so that they agree. Code
// that looks up a built-in family in the core table needs this call to have run first; a second
// call writes the same core rows again.
void BindDeviceFamilies() {
  SetDeviceFamilyRows(Rows());
  // This has to be a reference: with a copy, the loop would fill a local table and the shared one
  // would stay unchanged.
  DevFamilyTable &t = devFamilyTable();
  // The position follows from the family number, not from the order of the rows: family 1 goes to
  // index 0 and family 24 to index 23. Family numbers must start at 1, because 0 would become a
  // huge index after the cast, and two rows with the same number would leave only the later one.
  for (const DevFamilySpec &s : Rows())
    t.rows[static_cast<size_t>(s.family - 1)] = CoreRow(s.numbers);
}

} // namespace qjeng
