// The set-up steps of a harmonic-balance run until the harmonic-balance control lands: each
// reports that it is not available and fails; the circuit name is blank.
#include "common/msg/error_report.h"
#include "engine/api/seams/hbctl.h"
#include "engine/api/standins/not_available.h"

namespace qjeng {

namespace {
constexpr int32_t kUnavailableStatus = 1230;
HbDims gHbDims;
std::array<PortName, kMaxHbPorts> gPortNames{};
std::array<HbPortTerm, kMaxHbPorts> gHbPorts{};

void Unavailable(int32_t &status) {
  ReportNotAvailable(kHbName);
  status = kUnavailableStatus;
}
} // namespace

HbDims &hbDims() { return gHbDims; }
std::array<PortName, kMaxHbPorts> &portNames() { return gPortNames; }
std::array<HbPortTerm, kMaxHbPorts> &hbPorts() { return gHbPorts; }

void SetAnaFlags(int32_t &status) { Unavailable(status); }
void GetIterOpts(int32_t &status) { Unavailable(status); }
void SetHbUnknowns(int32_t &status) { Unavailable(status); }
void CheckDevices(int32_t &status) { Unavailable(status); }
void SetHbSources(int32_t &status) { Unavailable(status); }
void SetNlOutputs(int32_t &status) { Unavailable(status); }
void SamplePlan(int32_t &status) { Unavailable(status); }
void HbInitGuess(int32_t &status) { Unavailable(status); }
void ClrHbCount(int32_t &status) { Unavailable(status); }
void OrderSources(int32_t &status) { Unavailable(status); }
void SetFund(double, double, double) {
  ReportNotAvailable(kHbName);
  common::errorWords().status = kUnavailableStatus;
}
void AllocHbArrays(int32_t &status) { Unavailable(status); }
void DCAnnot(int32_t &status) { Unavailable(status); }
void GetCktName(std::span<char, kPortNameChars> text) { std::fill(text.begin(), text.end(), ' '); }

} // namespace qjeng
