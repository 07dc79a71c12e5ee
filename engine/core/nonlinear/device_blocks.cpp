// The device blocks: the per-device table, work array and parameter records of the loaded circuit,
// and the device ports of a marked block. The model families are in dev_family.cpp.
#include "engine/core/nonlinear/device_blocks.h"

namespace qjeng {

namespace {

NlDevTab gNlDevTab;
DevWork gDevWork;
DevParamRecs gDevParamRecs;
DevNoiseKinds gNoiseKinds;
DevicePortList gDevicePorts;

} // namespace

NlDevTab &nlDevTab() { return gNlDevTab; }
DevWork &devWork() { return gDevWork; }
DevParamRecs &devParamRecs() { return gDevParamRecs; }
DevicePortList &devicePortList() { return gDevicePorts; }

int32_t FamilyOfDevice(int32_t d) {
  const NlDevTab &t = gNlDevTab;
  if (d < 1 || d > t.count || static_cast<size_t>(d) > t.family.size())
    return 0;
  return t.family[static_cast<size_t>(d - 1)];
}

DevPorts PortsOfDevice(int32_t d) {
  const NlDevTab &t = gNlDevTab;
  if (d < 1 || d > t.count || static_cast<size_t>(d) > t.ports.size())
    return {};
  return t.ports[static_cast<size_t>(d - 1)];
}

DevParamRec *DeviceRecord(int32_t d) {
  return d >= 1 && d <= kMaxDevRecords ? &gDevParamRecs.rec[static_cast<size_t>(d - 1)] : nullptr;
}

DevNoiseKinds &devNoiseKinds() { return gNoiseKinds; }

NoiseKind NoiseKindOf(int32_t d) {
  return d >= 1 && d <= kMaxDevRecords ? gNoiseKinds.kind[static_cast<size_t>(d - 1)] : NoiseKind::kNone;
}

void SetNoiseKindOf(int32_t d, NoiseKind kind) {
  if (d >= 1 && d <= kMaxDevRecords)
    gNoiseKinds.kind[static_cast<size_t>(d - 1)] = kind;
}

void ResetNoiseKinds() { gNoiseKinds = {}; }

} // namespace qjeng
