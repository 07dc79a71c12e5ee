// The instrument link as a test switches it: found with a given port count, or not found.
#include "engine/core/instrument_data.h"
#include "engine/core/seams/results.h"
#include "engine/core/testing/switches.h"

namespace qjeng {

namespace {
bool gLinkOn = false;
int32_t gLinkPorts = 0;
} // namespace

void doubles::SetInstrumentLink(bool on, int32_t ports) {
  gLinkOn = on;
  gLinkPorts = ports;
}

int32_t LoadVNAFunctions() {
  if (gLinkOn)
    vnaBuffers().ports = gLinkPorts;
  return gLinkOn ? 1 : 0;
}

int32_t ReadVNAData() { return -1; }

} // namespace qjeng
