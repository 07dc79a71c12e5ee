// The bipolar transistor's record: its reader (values by name, polarity, alternative names) and its
// check (each refused value reported with its name, the port labels, the closing message).
#include <string>
#include <string_view>

#include "common/msgkeys.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/devices/bipolar/bip_model.h"
#include "engine/devices/records/dev_check.h"
#include "engine/devices/records/dev_records.h"
#include "engine/devices/records/family_checks.h"
#include "engine/input/elements/nl_circuit_store.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

// The element's values that the record takes as they stand.
constexpr ParamSlot kBipParams[] = {
    {"rb2", kBipRb2},    {"rc2", kBipRc2},   {"re1", kBipRe1},       {"cbe", kBipCbe},   {"cbc", kBipCbc},
    {"cce", kBipCce},    {"lb", kBipLb},     {"lc", kBipLc},         {"le", kBipLe},     {"tj", kSlotTj},
    {"zbt", kBipZbt},    {"zct", kBipZct},   {"zet", kBipZet},       {"lbt", kBipLbt},   {"lct", kBipLct},
    {"let", kBipLet},    {"cbcp", kBipCbcp}, {"ccep", kBipCcep},     {"cbep", kBipCbep}, {"is", kBipIs},
    {"ise", kBipIse},    {"isc", kBipIsc},   {"bf", kBipBf},         {"br", kBipBr},     {"nf", kBipNf},
    {"ne", kBipNe},      {"nr", kBipNr},     {"nc", kBipNc},         {"va", kBipVa},     {"vb", kBipVb},
    {"ikr", kBipIkr},    {"ikf", kBipIkf},   {"rbm", kBipRbm},       {"rb", kBipRb},     {"irb", kBipIrb},
    {"tr", kBipTr},      {"tf", kBipTf},     {"itf", kBipItf},       {"xtf", kBipXtf},   {"vtf", kBipVtf},
    {"fcc", kBipFcc},    {"vje", kBipVje},   {"mje", kBipMje},       {"cjc", kBipCjc},   {"cje", kBipCje},
    {"xcjc", kBipXcjc},  {"vjc", kBipVjc},   {"mjc", kBipMjc},       {"vcmx", kBipVcmx}, {"ibmx", kBipIbmx},
    {"ibmn", kBipIbmn},  {"nplt", kBipNplt}, {"name", kSlotNameRef}, {"area", kBipArea}, {"vcmn", kBipVcmn},
    {"cjs", kBipCjs},    {"iss", kBipIss},   {"mjs", kBipMjs},       {"ns", kBipNs},     {"vjs", kBipVjs},
    {"tnom", kSlotTnom}, {"xti", kBipXti},   {"xtb", kBipXtb},       {"eg", kBipEg},     {"arb", kBipArb},
    {"brb", kBipBrb},    {"arbm", kBipArbm}, {"brbm", kBipBrbm},     {"arc2", kBipArc2}, {"brc2", kBipBrc2},
    {"are1", kBipAre1},  {"bre1", kBipBre1}, {"ptf", kBipPtf},       {"fcp", kBipFcp},   {"kf", kBipKf},
    {"af", kBipAf},      {"sn", kBipSn},
};
// Alternative names: a non-zero value replaces the slot.
constexpr ParamSlot kBipNonZeroNames[] = {
    {"tre1", kBipAre1}, {"tre2", kBipBre1}, {"trb1", kBipArb},  {"trb2", kBipBrb},
    {"trm1", kBipArbm}, {"trm2", kBipBrbm}, {"trc1", kBipArc2}, {"trc2", kBipBrc2},
};
// Alternative names of the Early voltages: a value below this replaces the slot. The element's
// values are single precision, so the bound is too: a value given as 1e25 is not below it.
constexpr ParamSlot kBipEarlyNames[] = {{"vaf", kBipVa}, {"var", kBipVb}};
constexpr float kEarlyNameBelow = 1e25f;
// A flag keyword given on the element reads above this.
constexpr double kFlagPresent = 100.0;

// The parameters the check tests, by the names it reports.
constexpr ParamSlot kBipTested[] = {
    {"BF", kBipBf},     {"BR", kBipBr},      {"NF", kBipNf},     {"NE", kBipNe},     {"NR", kBipNr},
    {"NC", kBipNc},     {"VA/VAF", kBipVa},  {"VB/VAR", kBipVb}, {"IKR", kBipIkr},   {"IKF", kBipIkf},
    {"IRB", kBipIrb},   {"VJE", kBipVje},    {"VJC", kBipVjc},   {"IS", kBipIs},     {"ISE", kBipIse},
    {"ISC", kBipIsc},   {"MJC", kBipMjc},    {"CJE", kBipCje},   {"RE1", kBipRe1},   {"RC2", kBipRc2},
    {"RB", kBipRb},     {"RBM", kBipRbm},    {"RB2", kBipRb2},   {"TR", kBipTr},     {"TF", kBipTf},
    {"TJ", kSlotTj},    {"TNOM", kSlotTnom}, {"FCC", kBipFcc},   {"MJE", kBipMje},   {"XCJC", kBipXcjc},
    {"CJC", kBipCjc},   {"VTF", kBipVtf},    {"AREA", kBipArea}, {"VCMX", kBipVcmx}, {"VCMN", kBipVcmn},
    {"IBMX", kBipIbmx}, {"IBMN", kBipIbmn},  {"NPLT", kBipNplt}, {"KF", kBipKf},     {"CJS", kBipCjs},
    {"ISS", kBipIss},   {"MJS", kBipMjs},    {"NS", kBipNs},     {"VJS", kBipVjs},   {"ITF", kBipItf},
    {"XTF", kBipXtf},   {"PTF", kBipPtf},    {"XTI", kBipXti},   {"XTB", kBipXtb},   {"EG", kBipEg},
};

constexpr std::string_view kKindWord = "BIP";
constexpr std::string_view kPortWords[] = {"Base", "Clctr", "Substrat"};
constexpr double kFccBound = 1.0;
constexpr double kXcjcBound = 1.0;
constexpr double kNpltBound = 100.0;
constexpr double kNpltReported = 101.0;

double FlagOf(const ElementParams &params, std::string_view name) {
  const int32_t k = params.position(name);
  return k == 0 ? 0.0 : DecimalWidened(params.at(k));
}

// Current port j of the device labelled with its element name and the word.
void LabelPort(int32_t device, int32_t j, std::string_view word) {
  auto &names = portNames();
  const int32_t p = DevCurrentPort(device, j);
  if (p >= 1 && p <= static_cast<int32_t>(names.size()))
    ElmParName(names[static_cast<size_t>(p - 1)], device, 0, word);
}

void Positive(DevCheck &check, std::string_view name, double v) {
  if (!(v > 0.0))
    check.fail(mk::kDevParPositive, name);
}
void NotNegative(DevCheck &check, std::string_view name, double v) {
  if (!(v >= 0.0))
    check.fail(mk::kDevParNonNegative, name);
}

// The bounds of the DC characteristic by polarity.
void CharacteristicLimits(DevCheck &check, const DevParamRec &rec) {
  const double vcmx = rec.slot(kBipVcmx), vcmn = rec.slot(kBipVcmn);
  const double ibmx = rec.slot(kBipIbmx), ibmn = rec.slot(kBipIbmn);
  const bool ibmxSet = !IsUnsetExact(ibmx);
  if (static_cast<int32_t>(rec.slot(kBipPolarity)) == 1) {
    NotNegative(check, "VCMX", vcmx);
    if (!(vcmx >= vcmn))
      check.order("VCMX", "VCMN");
    if (ibmxSet && !(ibmn <= ibmx))
      check.order("IBMX", "IBMN");
    NotNegative(check, "IBMN", ibmn);
    return;
  }
  if (!(vcmx <= 0.0))
    check.fail(mk::kDevPnpLimitSign, "VCMX");
  if (!(vcmx <= vcmn))
    check.order("VCMX", "VCMN", mk::kDevPnpLimitOrder);
  if (ibmxSet && !(ibmn >= ibmx))
    check.order("IBMN", "IBMX");
  if (!(ibmn <= 0.0))
    check.fail(mk::kDevPnpLimitSign, "IBMN");
}

} // namespace

void RdBip(int32_t device, int32_t family, std::span<double> tabData, DevParamRec &rec, int32_t &status) {
  status = 0;
  LoadDeviceElement(device, status);
  if (status != 0)
    return;
  const ElementParams params = CurrentElementParams();
  CopyParams(params, kBipParams, rec);
  TakeTemperature(rec, kSlotTj, status);
  if (status == 0)
    TakeTemperature(rec, kSlotTnom, status);
  if (status != 0)
    return;

  const bool n = FlagOf(params, "npn") > kFlagPresent;
  const bool p = FlagOf(params, "pnp") > kFlagPresent;
  const bool l = family == kFamilyBipSubstrate && FlagOf(params, "lpnp") > kFlagPresent;
  if (static_cast<int32_t>(n) + static_cast<int32_t>(p) + static_cast<int32_t>(l) >= 2) {
    common::MsgRptD(mk::kDevPolarityTwice, common::kSevError, common::kModeDeliver);
    status = -1;
    return;
  }
  rec.slot(kBipPolarity) = l ? kBipLateralPnp : p ? kBipPnp : kBipNpn;

  ReadNoiseTable(device, tabData, params, status);
  if (status != 0)
    return;
  for (const ParamSlot &alt : kBipNonZeroNames) {
    const int32_t k = params.position(alt.name);
    if (k != 0 && params.at(k) != 0.0f)
      rec.slot(alt.slot) = DecimalWidened(params.at(k));
  }
  for (const ParamSlot &alt : kBipEarlyNames) {
    const int32_t k = params.position(alt.name);
    if (k != 0 && params.at(k) < kEarlyNameBelow)
      rec.slot(alt.slot) = DecimalWidened(params.at(k));
  }
  if (IsOn(analysisFlags().NOISEFLAG) && NoiseKindOf(device) == NoiseKind::kNone)
    SetNoiseKind(device, rec.slot(kBipSn));
}

void ChkBip(int32_t device, std::span<double> tabData, int32_t &status) {
  status = 0;
  DevParamRec *rec = DeviceRecord(device);
  const int32_t family = FamilyOfDevice(device);
  if (rec == nullptr || (family != kFamilyBip && family != kFamilyBipSubstrate)) {
    status = -1;
    return;
  }
  RdBip(device, family, tabData, *rec, status);
  if (status != 0) {
    if (status != common::kStopStatus)
      status = -1;
    return;
  }
  DevParamRec &r = *rec;
  DevCheck check(device, r, status);
  check.finite(kBipTested);

  for (const ParamSlot &s : std::span(kBipTested).first(13))
    Positive(check, s.name, r.slot(s.slot));
  for (const ParamSlot &s : std::span(kBipTested).subspan(13, 8))
    NotNegative(check, s.name, r.slot(s.slot));
  if (IsUnsetExact(r.slot(kBipRbm)))
    r.slot(kBipRbm) = r.slot(kBipRb);
  for (const ParamSlot &s : std::span(kBipTested).subspan(21, 4))
    NotNegative(check, s.name, r.slot(s.slot));
  check.temperatures();

  NotNegative(check, "FCC", r.slot(kBipFcc));
  if (!(r.slot(kBipFcc) < kFccBound))
    check.fail(mk::kDevParAbove, "FCC", kFccBound);
  NotNegative(check, "MJE", r.slot(kBipMje));
  NotNegative(check, "XCJC", r.slot(kBipXcjc));
  if (!(r.slot(kBipXcjc) <= kXcjcBound))
    check.fail(mk::kDevParAbove, "XCJC", kXcjcBound);
  NotNegative(check, "CJC", r.slot(kBipCjc));
  Positive(check, "VTF", r.slot(kBipVtf));
  Positive(check, "AREA", r.slot(kBipArea));

  CharacteristicLimits(check, r);

  NotNegative(check, "NPLT", r.slot(kBipNplt));
  if (!(r.slot(kBipNplt) <= kNpltBound))
    check.fail(mk::kDevParAbove, "NPLT", kNpltReported);
  NotNegative(check, "KF", r.slot(kBipKf));
  if (family == kFamilyBipSubstrate) {
    NotNegative(check, "CJS", r.slot(kBipCjs));
    NotNegative(check, "ISS", r.slot(kBipIss));
    NotNegative(check, "MJS", r.slot(kBipMjs));
    Positive(check, "NS", r.slot(kBipNs));
    Positive(check, "VJS", r.slot(kBipVjs));
  }
  check.temperaturesLast();

  const int32_t ports = family == kFamilyBipSubstrate ? 3 : 2;
  for (int32_t j = 1; j <= ports; ++j)
    LabelPort(device, j, kPortWords[j - 1]);
  const std::string label = PortLabel(device, ports);
  const size_t blank = label.find(' ');
  check.close(kKindWord, blank == std::string::npos ? label : label.substr(0, blank + 1));
}

} // namespace qjeng
