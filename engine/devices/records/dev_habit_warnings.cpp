// The device values that are likely SPICE habits under this engine's conventions.
#include "engine/devices/records/dev_habit_warnings.h"

#include <array>
#include <cmath>
#include <span>
#include <string>
#include <string_view>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/devices/records/dev_check.h"
#include "engine/devices/records/dev_records.h"
#include "engine/input/reader.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;
using common::MessageArg;

constexpr double kLeastKelvin = 200.0;    // a nominal temperature below this was meant in Celsius
constexpr double kNominalAmbient = 298.0; // K, the ambient temperature when none is given
constexpr double kSameKelvin = 0.01;      // K
constexpr double kNoBreakdown = 1e20;     // V, a breakdown voltage this large is none
constexpr double kDefaultIbv = 1e-10;     // A, the current at the breakdown voltage when not given
constexpr double kItfNone = 1e29;         // A, an ITF this large keeps XTF from acting
constexpr int32_t kMosFamily = 9;
constexpr int32_t kMosLevelSlot = 0, kMosTjSlot = 49; // the MOSFET keeps its temperature apart
constexpr std::array<int32_t, 2> kJunctionDiodes = {13, 14};
constexpr std::array<int32_t, 2> kBipolars = {4, 12};
constexpr int32_t kFirstLevelWithoutTox = 2;

bool In(std::span<const int32_t> list, int32_t family) {
  for (int32_t f : list)
    if (f == family)
      return true;
  return false;
}

// The element's value of a name in its list; given is false when the list has no such name or the
// value is the not-set marker.
struct Value {
  double value = 0.0;
  bool listed = false;
  bool given = false;
};
Value ValueOf(const ElementParams &params, std::string_view name) {
  const int32_t k = params.position(name);
  if (k == 0)
    return {};
  const double v = DecimalWidened(params.at(k));
  return {v, true, !IsUnset(v)};
}

// At the parameter's field, on the element line or on the model card that gave it; a warning about
// the device as a whole at its line.
void Warn(int32_t device, std::string_view word, int32_t key, std::span<const MessageArg> args) {
  const int32_t line = DeviceLine(device);
  if (line <= 0) {
    ReportAtPlace(ReaderPlace{}, key, args, common::kSevWarning);
    return;
  }
  ReportAtPlace(word.empty() ? PlaceOfLine(line) : DeviceParamPlace(device, word), key, args,
                common::kSevWarning);
}

} // namespace

void WarnDeviceHabits(int32_t device) {
  const int32_t family = FamilyOfDevice(device);
  const DevParamRec *rec = DeviceRecord(device);
  if (rec == nullptr)
    return;
  int32_t status = 0;
  LoadDeviceElement(device, status);
  if (status != 0)
    return;
  const ElementParams params = CurrentElementParams();
  const bool mos = family == kMosFamily;

  // Temperatures: a nominal one in kelvin, and one not given at a device temperature away from the
  // ambient's default, where a SPICE user expects the parameters to scale from 27 C.
  const Value tnom = ValueOf(params, "tnom");
  if (tnom.given && tnom.value > 0.0 && tnom.value < kLeastKelvin) {
    const MessageArg a[] = {MessageArg::Double(tnom.value)};
    Warn(device, "tnom", mk::kDevTnomKelvin, a);
  }
  const double tj = rec->slot(mos ? kMosTjSlot : kSlotTj);
  if (tnom.listed && !tnom.given && std::abs(tj - kNominalAmbient) > kSameKelvin) {
    const MessageArg a[] = {MessageArg::Text(DeviceFullName(device)), MessageArg::Double(tj)};
    Warn(device, "", mk::kDevTnomNotGiven, a);
  }

  if (mos) {
    const Value vt0 = ValueOf(params, "vt0");
    if (params.position("pmos") != 0 && vt0.given && vt0.value < 0.0) {
      const MessageArg a[] = {MessageArg::Double(vt0.value), MessageArg::Double(-vt0.value)};
      Warn(device, "vt0", mk::kDevPmosVt0Negative, a);
    }
    const auto level = static_cast<int32_t>(std::lround(rec->slot(kMosLevelSlot)));
    if (level >= kFirstLevelWithoutTox && !ValueOf(params, "tox").given) {
      const MessageArg a[] = {MessageArg::Int(level)};
      Warn(device, "lvl", mk::kDevMosNoTox, a);
    }
  }
  if (In(kJunctionDiodes, family)) {
    const Value bv = ValueOf(params, "bv"), ibv = ValueOf(params, "ibv");
    if (bv.listed && bv.value < kNoBreakdown && ibv.listed && ibv.value == kDefaultIbv) {
      const MessageArg a[] = {MessageArg::Double(bv.value)};
      Warn(device, "bv", mk::kDevBvWithoutIbv, a);
    }
  }
  if (In(kBipolars, family)) {
    const Value xtf = ValueOf(params, "xtf"), itf = ValueOf(params, "itf");
    if (xtf.value != 0.0 && itf.value >= kItfNone) {
      const MessageArg a[] = {MessageArg::Double(xtf.value)};
      Warn(device, "xtf", mk::kDevXtfWithoutItf, a);
    }
  }
}

} // namespace qjeng
