// The plug-in registry of user-defined models until it lands: no models are registered.
#include <algorithm>
#include <string>

#include "engine/api/standins/not_available.h"
#include "engine/core/seams/devices.h"

namespace qjeng {

int32_t GetNLinUdmNV(int32_t) { return 0; }
int32_t GetNLinUdmType(int32_t) { return 0; }
bool GetUdmByType(int32_t, std::string &) { return false; }
void GetUdmVoltNames(int32_t, std::span<int32_t> names) { std::fill(names.begin(), names.end(), 0); }
void SelectUdm(int32_t, int32_t &status) { status = kUdmNotRegistered; }
void SetUdmParams(std::span<const double>, int32_t &status) { status = kUdmNoneCurrent; }

// No model can be registered yet: the element is refused here, and the word stays 0 so that the
// dispatcher adds no second message.
void UdmLinElem(int32_t &errorWord) {
  errorWord = 0;
  ReportNotAvailable(kUserModelsName);
}

} // namespace qjeng
