// The shared steps of the device readers: element loading, the copy by name, temperatures, noise
// kind, tabulated noise data and the FET temperature block.
#include "engine/devices/records/dev_records.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/input/elements/element_loader.h"
#include "engine/input/elements/element_types.h"
#include "engine/input/elements/nl_circuit_store.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

// This is the size of the buffer that ElmFullName fills; DeviceFullName clamps the returned length
// to it.
constexpr int32_t kNameWidth = 80;
// The walk's element mode: the cursor names one element record.
constexpr int32_t kWalkElementMode = 2;

// The loaded circuit: the device's element through the nonlinear circuit store and NxtElm.
class CircuitElementSource final : public DeviceElementSource {
public:
  // Borrows the shared element walk to make one element current: the walk and the circuit level
  // are saved, aimed at the device's element, and put back after NxtElm. The loaded element itself
  // stays in place, since CurrentElementParams reads it afterwards.
  bool Load(int32_t device) override {
    int32_t position = 0;
    nlckt_device_pos(device, position);
    ElementWalk &w = elementWalk();
    CompiledCircuit &c = circuit();
    const ElementWalk savedWalk = w;
    const int32_t savedLevel = c.CircuitLevel;
    w.position = position + 1;
    c.CircuitLevel = kWalkElementMode;
    // The result below is judged by ErrFlag, so a flag left from an earlier error has to be
    // cleared or a good load would count as failed.
    common::SetErrFlag(0);
    if (position > 0)
      NxtElm();
    // Both are put back before the result is decided, so a failed load leaves the walk where it
    // was too.
    w = savedWalk;
    c.CircuitLevel = savedLevel;
    return position > 0 && common::errorWords().ErrFlag == 0;
  }
  double Ambient(int32_t &status) override { return GetTAmbient(status); }
};

CircuitElementSource gCircuitSource;
// The pointer does not own its source: whoever installs one must keep it alive until another, or
// nullptr, takes its place.
DeviceElementSource *gSource = &gCircuitSource;

// Which FET temperature-block value goes to which slot, by offset from tnom.
constexpr std::array<int32_t, kFetTempBlockValues> kFetTempSlots = {
    kSlotTnom, 44, 45, 43, 41, 42, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 38, 57, 58};

// The compiled circuit's word count bounds every table reference.
bool InCircuit(int64_t w) { return w >= 1 && w <= kCompiledCircuitWords; }

// A single-precision value read as an integer by truncation; values past the integer range read as
// a position no table has.
int64_t Truncated(float v) {
  // The test is written as a negation so that NaN, which fails both comparisons, lands here as
  // well; converting such values to an integer would be undefined. NaN and 1e30 give the word
  // count plus one, past the end, while -1e30 gives -1.
  if (!(v > -2.0e9f && v < 2.0e9f))
    return v < 0.0f ? -1 : int64_t{kCompiledCircuitWords} + 1;
  return static_cast<int64_t>(v);
}

} // namespace

void SetDeviceElementSource(DeviceElementSource *source) { gSource = source ? source : &gCircuitSource; }
DeviceElementSource &deviceElementSource() { return *gSource; }

// A negative VariantNum means that many variants with a list of their own, a positive one a single
// list whatever the variant, zero no list. With VariantNum -3 and FirstVariant 7, variant 2 takes
// entry 8 and variant 4 has none; a variant below 1 counts as the first.
ParamList ElementList(int32_t type, int32_t variant) {
  const ElementTypeTable &t = elementTypes();
  if (type < 1 || type > t.TypeCount)
    return {};
  const auto ti = static_cast<size_t>(type);
  const auto n = static_cast<int32_t>(t.VariantNum[ti]);
  if (n == 0 || (n < 0 && variant > -n))
    return {};
  const int32_t v = static_cast<int32_t>(t.FirstVariant[ti]) + (n < 0 ? std::max(variant, 1) - 1 : 0);
  if (v < 1 || v > t.VariantCount)
    return {};
  const ParamList list{static_cast<int32_t>(t.VarFirstPar[static_cast<size_t>(v)]),
                       static_cast<int32_t>(t.VarParCount[static_cast<size_t>(v)])};
  // The last entry, first + count - 1, must still lie in the parameter table, so ListParamName can
  // index it without a test of its own.
  if (list.first < 1 || list.count < 0 || list.first + list.count - 1 > t.ParamCount)
    return {};
  return list;
}

std::string_view ListParamName(const ParamList &list, int32_t k) {
  if (k < 1 || k > list.count)
    return {};
  // The result is a view into the type table's fixed eight characters, which hold no end mark when
  // the name fills them.
  const std::array<char, 8> &par = elementTypes().ParName[static_cast<size_t>(list.first + k - 1)];
  const std::string_view listed(par.data(), par.size());
  // The explicit length 2 keeps the null character in the set of end marks; without it only the
  // blank would be searched for.
  return listed.substr(0, listed.find_first_of(std::string_view(" \0", 2)));
}

int32_t ElementParams::position(std::string_view name) const {
  for (int32_t k = 1; k <= list.count; ++k)
    if (common::KeyEq(ListParamName(list, k), name) == common::kTrue)
      return k;
  return 0;
}

ElementParams CurrentElementParams() {
  const common::CurrentElement &e = common::currentElement();
  ElementParams p;
  p.list = ElementList(e.ElmType, e.ElmVariant);
  // A negative start reads as 0. A start past the array leaves the list without values: position()
  // still finds names, but at() gives 0 for them.
  const auto first = static_cast<size_t>(std::max(e.ElmFirstPar, 0));
  if (first >= e.ElmPar.size())
    return p;
  // The values are a view of the current element, not a copy, so they must be used before another
  // element is loaded.
  p.values = std::span<const float>(e.ElmPar).subspan(
      first, std::min(static_cast<size_t>(p.list.count), e.ElmPar.size() - first));
  return p;
}

std::string DeviceFullName(int32_t device) {
  std::array<char, kNameWidth> text{};
  int32_t length = 0;
  ElmFullName(text, device, 0, length);
  std::string name(text.data(), static_cast<size_t>(std::clamp(length, 0, kNameWidth)));
  // For an all-blank name find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text
  // is erased.
  name.erase(name.find_last_not_of(' ') + 1);
  return name;
}

void LoadDeviceElement(int32_t device, int32_t &status) {
  status = 0;
  if (gSource->Load(device))
    return;
  common::MsgRptD(mk::kDevElementLoad, common::kSevError, common::kModeDeliver, DeviceFullName(device));
  status = -1;
}

double DecimalWidened(float f) {
  if (!std::isfinite(f))
    return static_cast<double>(f);
  // The shortest text that reads back as the same float is parsed again as a double: 0.1f is
  // written "0.1" and becomes 0.1, not 0.10000000149.
  std::array<char, 32> text{};
  const auto written = std::to_chars(text.data(), text.data() + text.size(), f);
  double widened = static_cast<double>(f);
  if (written.ec != std::errc() || std::from_chars(text.data(), written.ptr, widened).ec != std::errc())
    return static_cast<double>(f);
  return widened;
}

void CopyParams(const ElementParams &params, std::span<const ParamSlot> table, DevParamRec &rec) {
  for (const ParamSlot &p : table) {
    const int32_t k = params.position(p.name);
    if (k != 0 && DevParamRec::HasSlot(p.slot))
      rec.slot(p.slot) = DecimalWidened(static_cast<float>(params.at(k)));
  }
}

void TakeTemperature(DevParamRec &rec, int32_t slot, int32_t &status) {
  // Exact comparison works because the marker is a whole number that single precision holds
  // exactly, so the copy brings it through unchanged. A status is written only on failure, so the
  // caller starts from 0.
  if (!DevParamRec::HasSlot(slot) || rec.slot(slot) != NotSetMarker)
    return;
  int32_t st = 0;
  const double ambient = gSource->Ambient(st);
  if (st != 0) {
    status = -1;
    return;
  }
  rec.slot(slot) = ambient;
}

// A kind already known is kept, so a table read earlier is not replaced by the model noise.
void SetNoiseKind(int32_t device, double sn) {
  if (!IsOn(analysisFlags().NOISEFLAG) || NoiseKindOf(device) != NoiseKind::kNone)
    return;
  // Without shot noise the device still has its model noise: the thermal noise of the resistances
  // inside its equations (a bipolar transistor's base resistance) and the flicker noise, which is
  // zero while KF is.
  constexpr double kShotNoiseFloor = 0.5;
  SetNoiseKindOf(device, sn > kShotNoiseFloor ? NoiseKind::kShot : NoiseKind::kFlicker);
}

void ReadNoiseTable(int32_t device, std::span<double> tabData, const ElementParams &params, int32_t &status) {
  status = 0;
  const int32_t at = params.position("nois");
  if (at == 0 || !IsOn(analysisFlags().NOISEFLAG))
    return;
  RdTabDevData(at, device, tabData, params, status);
  if (status != 0)
    status = -1;
}

// The order matters: the values come from the element just loaded, and the not-set markers that
// call for the ambient temperature arrive with the copy. The noise step sets status to 0 at its
// start, so it runs only while no earlier step has failed.
void ReadDeviceParams(int32_t device, std::span<double> tabData, const ReaderSpec &spec, DevParamRec &rec,
                      int32_t &status) {
  LoadDeviceElement(device, status);
  if (status != 0)
    return;
  const ElementParams params = CurrentElementParams();
  CopyParams(params, spec.table, rec);
  TakeTemperature(rec, spec.tjSlot, status);
  if (status == 0)
    TakeTemperature(rec, spec.tnomSlot, status);
  if (status == 0)
    ReadNoiseTable(device, tabData, params, status);
}

// Word t of the compiled circuit holds the index e of the table's last word, and the values stand
// in t + 1 to e. With t = 40000 and 40025 stored there, L is 25.
void RdTabDevData(int32_t cursor, int32_t device, std::span<double> tabData, const ElementParams &values,
                  int32_t &status) {
  status = 0;
  const int64_t t = Truncated(values.at(cursor));
  if (t < 0) {
    SetNoiseKindOf(device, NoiseKind::kNone);
    return;
  }
  // The end word is read only when t itself lies inside the circuit; otherwise e is 0, which no
  // table has.
  const int64_t e = InCircuit(t) ? Truncated(circuit().at(static_cast<int32_t>(t))) : 0;
  if (!InCircuit(t) || !InCircuit(e) || e < t) {
    // The message carries the number at fault: the reference when it lies outside, else the end
    // word.
    common::MsgRptD(mk::kDevTableRef, common::kSevError, common::kModeDeliver, DeviceFullName(device),
                    common::kAbsentText, static_cast<int32_t>(InCircuit(t) ? e : t));
    status = -1;
    return;
  }
  const std::span<double> column = DeviceColumn(tabData, device);
  const int64_t L = e - t;
  // The length is checked before the first write, so a refused table leaves the column and the
  // noise kind as they were. An empty column gives room 0.
  const int64_t room = std::min<int64_t>(kMaxTableValues, static_cast<int64_t>(column.size()));
  if (L > room) {
    common::MsgRptD(mk::kDevTableLong, common::kSevError, common::kModeDeliver, common::kAbsentText,
                    common::kAbsentText, static_cast<int32_t>(room));
    status = -1;
    return;
  }
  for (int64_t r = 1; r <= L; ++r)
    column[static_cast<size_t>(r - 1)] = static_cast<double>(circuit().at(static_cast<int32_t>(t + r)));
  SetNoiseKindOf(device, NoiseKind::kTable);
}

// Positions past the element's values read as 0. The cursor ends on the block's last value, not
// after it, and moves even when the ambient temperature failed.
void RdFetTempBlock(int32_t &cursor, DevParamRec &rec, const ElementParams &values, int32_t &status) {
  for (int32_t i = 0; i < kFetTempBlockValues; ++i)
    rec.slot(kFetTempSlots[static_cast<size_t>(i)]) = static_cast<double>(values.at(cursor + i));
  TakeTemperature(rec, kSlotTnom, status);
  cursor += kFetTempBlockValues - 1;
}

// The rows are the array's size divided by the device count, where no devices count as one. With
// 100 values and 4 devices each column has 25 rows, and device 3 gets elements 50 to 74; a
// remainder belongs to no column.
std::span<double> DeviceColumn(std::span<double> array, int32_t d) {
  const auto devices = static_cast<size_t>(std::max(nlDevTab().count, 1));
  const size_t rows = array.size() / devices;
  const auto index = static_cast<size_t>(d - 1);
  if (d < 1 || rows == 0 || index >= devices)
    return {};
  return array.subspan(index * rows, rows);
}

} // namespace qjeng
