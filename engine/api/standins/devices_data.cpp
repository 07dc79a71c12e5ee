// The device table and device work array until the device evaluation lands: no devices.
#include "engine/api/seams/devices.h"

namespace qjeng {

namespace {
NlDevTab gNlDevTab;
DevWork gDevWork;
} // namespace

NlDevTab &nlDevTab() { return gNlDevTab; }
DevWork &devWork() { return gDevWork; }

} // namespace qjeng
