// The engine's side of the instrument link: the settings and the two functions of the instrument
// library are looked up, and the measured data are read into the engine's buffers, which the
// response evaluation reads point by point.
#include <algorithm>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/instrument_data.h"
#include "engine/datamgr/dm_report.h"
#include "engine/datamgr/instrument/vna_settings.h"

namespace qjeng {

namespace {
constexpr const char *kModule = "QJ7EXPR";
// A point count outside 1..this is taken as "no data": the arrays are sized from it.
constexpr int32_t kVnaMaxPoints = 100000;
} // namespace

int32_t LoadVNAFunctions() {
  const int32_t enabled = dm::IsVNAEnabled();
  if (enabled == 0)
    return 0;
  VNABuffers &v = vnaBuffers();
  int32_t unused1 = 0, unused2 = 0, unused5 = 0, unused6 = 0, ports = 0;
  double refZ = 0.0;
  if (dm::InitReadVNASettings(unused1, unused2, ports, refZ, unused5, unused6) != 0)
    return 0; // a misconfigured link is not selected; the settings reader said why
  v.ports = ports;
  v.refValue = static_cast<float>(refZ);
  v.getNop = reinterpret_cast<VNANopFn>(dm::GetVNAFunctionPointer("GetVNANop"));
  v.getData = reinterpret_cast<VNADataFn>(dm::GetVNAFunctionPointer("GetVNAData"));
  if (v.getNop == nullptr || v.getData == nullptr) {
    v.getNop = nullptr;
    v.getData = nullptr;
    dm::DmReport(kModule, __LINE__, common::kSevError, common::msgkey::kDmText,
                 std::string("Failure in loading VNA process function."));
    return 0;
  }
  return enabled;
}

int32_t GetVNANumPoints() {
  VNABuffers &v = vnaBuffers();
  const int32_t n = v.getNop != nullptr ? v.getNop() : -1;
  v.pointCount = n >= 1 && n <= kVnaMaxPoints ? n : -1;
  return v.pointCount;
}

int32_t ReadVNAData() {
  VNABuffers &v = vnaBuffers();
  if (GetVNANumPoints() == -1 || v.getData == nullptr || v.ports < 1)
    return -1;
  const auto points = static_cast<size_t>(v.pointCount);
  const size_t values = static_cast<size_t>(v.ports) * static_cast<size_t>(v.ports) * points;
  // Read into fresh arrays and keep them only when the read succeeded.
  std::vector<float> freqs(points), first(values), second(values);
  const int result = v.getData(v.pointCount, v.ports, freqs.data(), first.data(), second.data());
  if (result != 0)
    return -1;
  v.freqs = std::move(freqs);
  v.first = std::move(first);
  v.second = std::move(second);
  return 0;
}

} // namespace qjeng
