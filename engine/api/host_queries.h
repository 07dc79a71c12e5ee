// The bodies of two query exports that the list exports use as well: the list exports call them
// inside their own call's turn, where calling the export again would be refused as re-entry.
#pragma once

#include <cstdint>

namespace qjeng {

// GetNumOfPorts: the port count of a circuit of the loaded circuit (or of the instrument for
// "vna"); -1 for none.
int32_t HostPortCount(const char *circuit);
// cgetcktlist: the circuits with ports, as blank-separated text in the host's buffer of 1024 bytes.
int32_t HostCircuitList(int *count, char *list);

} // namespace qjeng
