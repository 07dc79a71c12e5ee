// The diodes' readers and checks: the element values into the record slots, then the tests of the
// family in its order, each failure reported with the parameter's name.
#include <array>
#include <cmath>
#include <system_error>

#include "common/msgkeys.h"
#include "engine/devices/diode/diode.h"
#include "engine/devices/records/dev_check.h"
#include "engine/devices/records/dev_records.h"
#include "engine/devices/records/family_checks.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

// Family 1: the element list's names and the slots they fill.
constexpr std::array<ParamSlot, 35> kDiod1Table = {{
    {"lp", diode1::kLp},     {"cp", diode1::kCp},     {"cb", diode1::kCb},     {"beam", diode1::kBeam},
    {"js", diode1::kJs},     {"alfa", diode1::kAlfa}, {"vb", diode1::kVb},     {"e", diode1::kE},
    {"ct0", diode1::kCt0},   {"fi", diode1::kFi},     {"gama", diode1::kGama}, {"cd0", diode1::kCd0},
    {"afac", diode1::kAfac}, {"r0", diode1::kR0},     {"t", diode1::kT},       {"imax", diode1::kImax},
    {"name", kSlotNameRef},  {"jb", diode1::kJb},     {"area", diode1::kArea}, {"tj", kSlotTj},
    {"tnom", kSlotTnom},     {"xti", diode1::kXti},   {"eg", diode1::kEg},     {"m", diode1::kM},
    {"avb", diode1::kAvb},   {"bvb", diode1::kBvb},   {"ar0", diode1::kAr0},   {"br0", diode1::kBr0},
    {"fcp", diode1::kFcp},   {"kf", diode1::kKf},     {"af", diode1::kAf},     {"sn", diode1::kSn},
    {"gc1", diode1::kGc1},   {"gc2", diode1::kGc2},   {"gc3", diode1::kGc3},
}};

// Families 13 and 14: the shared list, then family 14's resistance values.
constexpr std::array<ParamSlot, 27> kDiod13Table = {{
    {"rs", diode13::kRs},   {"lp", diode13::kLp},     {"cp", diode13::kCp},     {"cb", diode13::kCb},
    {"is", diode13::kIs},   {"n", diode13::kN},       {"cj0", diode13::kCj0},   {"vj", diode13::kVj},
    {"m", diode13::kM},     {"fc", diode13::kFc},     {"tt", diode13::kTt},     {"bv", diode13::kBv},
    {"ibv", diode13::kIbv}, {"eg", diode13::kEg},     {"xti", diode13::kXti},   {"kf", diode13::kKf},
    {"name", kSlotNameRef}, {"af", diode13::kAf},     {"area", diode13::kArea}, {"tj", kSlotTj},
    {"tnom", kSlotTnom},    {"imax", diode13::kImax}, {"fcp", diode13::kFcp},   {"sn", diode13::kSn},
    {"gc1", diode13::kGc1}, {"gc2", diode13::kGc2},   {"gc3", diode13::kGc3},
}};
// Kept apart from the shared list so that family 13 does not read these names, while both families
// use the same diode13 slots.
constexpr std::array<ParamSlot, 3> kDiod14Extra = {{
    {"rmax", diode13::kRmax},
    {"k1", diode13::kK1},
    {"k2", diode13::kK2},
}};

// What the checks test for being a number: every slot the evaluators read.
constexpr std::array<ParamSlot, 28> kDiod1Finite = {{
    {"JS", diode1::kJs},     {"ALFA", diode1::kAlfa}, {"VB", diode1::kVb},     {"E", diode1::kE},
    {"CT0", diode1::kCt0},   {"FI", diode1::kFi},     {"GAMA", diode1::kGama}, {"CD0", diode1::kCd0},
    {"AFAC", diode1::kAfac}, {"R0", diode1::kR0},     {"T", diode1::kT},       {"IMAX", diode1::kImax},
    {"JB", diode1::kJb},     {"AREA", diode1::kArea}, {"GC1", diode1::kGc1},   {"GC2", diode1::kGc2},
    {"GC3", diode1::kGc3},   {"KF", diode1::kKf},     {"TJ", kSlotTj},         {"TNOM", kSlotTnom},
    {"XTI", diode1::kXti},   {"EG", diode1::kEg},     {"M", diode1::kM},       {"AVB", diode1::kAvb},
    {"BVB", diode1::kBvb},   {"AR0", diode1::kAr0},   {"BR0", diode1::kBr0},   {"SN", diode1::kSn},
}};
// Serves both families, so K1, K2 and RMAX are tested for family 13 as well, although its reader
// does not copy them from the element.
constexpr std::array<ParamSlot, 25> kDiod13Finite = {{
    {"IS", diode13::kIs},     {"N", diode13::kN},     {"VJ", diode13::kVj},     {"BV", diode13::kBv},
    {"IBV", diode13::kIbv},   {"CJ0", diode13::kCj0}, {"M", diode13::kM},       {"FC", diode13::kFc},
    {"TT", diode13::kTt},     {"RS", diode13::kRs},   {"AREA", diode13::kArea}, {"IMAX", diode13::kImax},
    {"KF", diode13::kKf},     {"AF", diode13::kAf},   {"SN", diode13::kSn},     {"GC1", diode13::kGc1},
    {"GC2", diode13::kGc2},   {"GC3", diode13::kGc3}, {"K1", diode13::kK1},     {"K2", diode13::kK2},
    {"RMAX", diode13::kRmax}, {"XTI", diode13::kXti}, {"EG", diode13::kEg},     {"TJ", kSlotTj},
    {"TNOM", kSlotTnom},
}};

// The breakdown exponent's floor when breakdown is modelled: the breakdown conductance's 1 S point
// divides by E - 1.
constexpr double kMinBreakdownExponent = 1.0;

// The reader's steps for the diodes, then the noise kind from SN.
void ReadDiode(int32_t device, std::span<double> tabData, std::span<const ParamSlot> table,
               std::span<const ParamSlot> extra, int32_t sn, DevParamRec &rec, int32_t &status) {
  // The shared list comes first and may fail; the extra names and the noise kind are taken only
  // after it has succeeded. For families 1 and 13 the extra list is empty, and the slot of SN is
  // passed in because the two slot layouts name their own.
  ReadDeviceParams(device, tabData, ReaderSpec{table}, rec, status);
  if (status != 0)
    return;
  CopyParams(CurrentElementParams(), extra, rec);
  SetNoiseKind(device, rec.slot(sn));
}

// The check's frame: the record, the reader, then the family's tests and the closing message.
template <typename Tests>
void CheckDiode(int32_t device, std::span<double> tabData,
                void (*reader)(int32_t, std::span<double>, DevParamRec &, int32_t &), Tests tests,
                int32_t &status) {
  // A null record ends the check before any test or closing message; the outcome is then whatever
  // the read left in status.
  DevParamRec *rec = ReadRecordForCheck(device, tabData, reader, status);
  if (rec == nullptr)
    return;
  // One DevCheck collects the failures of all tests, so a single run can report several
  // parameters. It holds the same record the tests receive, and a test may change that record, as
  // Diod1Tests does with VB.
  DevCheck check(device, *rec, status);
  tests(check, *rec);
  // The port is labelled before the closing message, which quotes the label of port 1.
  LabelPorts(device, 1, " ");
  check.close(kDiodeKindWord, PortLabel(device, 1));
}

// Written as a negated comparison so that NaN fails too: NaN > 0 is false, and the negation
// reports it. Zero fails as well.
void PositiveOrFail(DevCheck &c, double v, std::string_view name) {
  if (!(v > 0.0))
    c.fail(mk::kDevParPositive, name);
}
// Zero passes, and so does NaN, since NaN < 0 is false. A NaN is caught by the finite test that
// the families run first, provided the slot is in their list.
void NonNegativeOrFail(DevCheck &c, double v, std::string_view name) {
  if (v < 0.0)
    c.fail(mk::kDevParNonNegative, name);
}

// Tests family 1 and fills in its VB default. A failure does not stop the sequence, so the order
// of the lines is the order of the messages: ALFA = 0 together with CT0 = -1 reports CT0 first,
// then ALFA.
void Diod1Tests(DevCheck &c, DevParamRec &r) {
  using namespace diode1;
  c.finite(kDiod1Finite);
  NonNegativeOrFail(c, r.slot(kCt0), "CT0");
  PositiveOrFail(c, r.slot(kFi), "FI");
  NonNegativeOrFail(c, r.slot(kGama), "GAMA");
  NonNegativeOrFail(c, r.slot(kCd0), "CD0");
  NonNegativeOrFail(c, r.slot(kAfac), "AFAC");
  NonNegativeOrFail(c, r.slot(kJs), "JS");
  PositiveOrFail(c, r.slot(kAlfa), "ALFA");
  // A missing VB is replaced in the record itself, so the later set-up finds kNoBreakdown there.
  // This has to precede the sign test, and kNoBreakdown must be negative to pass it. A VB given as
  // 0 is not taken as missing and is refused.
  if (IsUnsetExact(r.slot(kVb)))
    r.slot(kVb) = kNoBreakdown;
  if (r.slot(kVb) >= 0.0)
    c.fail(mk::kDevParNegative, "VB");
  // A value of zero or below is reported here, and the range test that follows leaves it out, so
  // it gets one message. With VB = -5, E = 1 passes here and fails there; with no breakdown given,
  // E = 1 is accepted.
  PositiveOrFail(c, r.slot(kE), "E");
  // With breakdown the exponent must exceed 1 (E = 1 divides by zero, E < 1 turns the breakdown
  // mapping round).
  if (r.slot(kE) > 0.0 && r.slot(kE) <= kMinBreakdownExponent && r.slot(kVb) < 0.0 &&
      r.slot(kVb) != kNoBreakdown)
    c.fail(mk::kDevParRange, "E", kMinBreakdownExponent);
  NonNegativeOrFail(c, r.slot(kR0), "R0");
  NonNegativeOrFail(c, r.slot(kT), "T");
  NonNegativeOrFail(c, r.slot(kImax), "IMAX");
  PositiveOrFail(c, r.slot(kArea), "AREA");
  // The temperatures are tested in two steps, here and at the end. A TJ of 0 fails in both and so
  // gives two messages.
  c.temperatures();
  NonNegativeOrFail(c, r.slot(kEg), "EG");
  NonNegativeOrFail(c, r.slot(kKf), "KF");
  c.temperaturesLast();
}

// The tests shared by families 13 and 14; the flag adds those of the series resistance. Two
// message names differ from the element's: vj is reported as FI and rmax as R2. BV and FCP have no
// sign test here, and IBV must be positive even when BV is not given.
void Diod13Tests(DevCheck &c, DevParamRec &r, bool family14) {
  using namespace diode13;
  c.finite(kDiod13Finite);
  NonNegativeOrFail(c, r.slot(kCj0), "CJ0");
  PositiveOrFail(c, r.slot(kVj), "FI");
  NonNegativeOrFail(c, r.slot(kM), "M");
  NonNegativeOrFail(c, r.slot(kTt), "TT");
  NonNegativeOrFail(c, r.slot(kFc), "FC");
  NonNegativeOrFail(c, r.slot(kIs), "IS");
  PositiveOrFail(c, r.slot(kN), "N");
  PositiveOrFail(c, r.slot(kIbv), "IBV");
  NonNegativeOrFail(c, r.slot(kXti), "XTI");
  NonNegativeOrFail(c, r.slot(kEg), "EG");
  PositiveOrFail(c, r.slot(kArea), "AREA");
  c.temperatures();
  NonNegativeOrFail(c, r.slot(kAf), "AF");
  NonNegativeOrFail(c, r.slot(kKf), "KF");
  // Zero is accepted for both, so a family 14 diode without K1 passes the check. K2 is tested for
  // being finite but not for its sign.
  if (family14) {
    NonNegativeOrFail(c, r.slot(kK1), "K1");
    NonNegativeOrFail(c, r.slot(kRmax), "R2");
  }
  c.temperaturesLast();
}

} // namespace

void RdDiod(int32_t device, std::span<double> tabData, DevParamRec &rec, int32_t &status) {
  ReadDiode(device, tabData, kDiod1Table, {}, diode1::kSn, rec, status);
}
void RdDiod13(int32_t device, std::span<double> tabData, DevParamRec &rec, int32_t &status) {
  ReadDiode(device, tabData, kDiod13Table, {}, diode13::kSn, rec, status);
}
// Uses family 13's table unchanged and adds the three resistance names, so a name added to the
// shared list reaches both families.
void RdDiod14(int32_t device, std::span<double> tabData, DevParamRec &rec, int32_t &status) {
  ReadDiode(device, tabData, kDiod13Table, kDiod14Extra, diode13::kSn, rec, status);
}

// Reads through the same reader as RdDiod, so the checked record is filled the way the evaluated
// one is.
void ChkDiod(int32_t device, std::span<double> tabData, int32_t &status) {
  CheckDiode(device, tabData, RdDiod, Diod1Tests, status);
}
// The lambda fixes the family flag, because CheckDiode calls its tests with the check and the
// record alone.
void ChkDiod13(int32_t device, std::span<double> tabData, int32_t &status) {
  CheckDiode(
      device, tabData, RdDiod13, [](DevCheck &c, DevParamRec &r) { Diod13Tests(c, r, false); }, status);
}
void ChkDiod14(int32_t device, std::span<double> tabData, int32_t &status) {
  CheckDiode(
      device, tabData, RdDiod14, [](DevCheck &c, DevParamRec &r) { Diod13Tests(c, r, true); }, status);
}

} // namespace qjeng
