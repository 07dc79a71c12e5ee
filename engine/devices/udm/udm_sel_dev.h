// The selection of a device's user-defined model before its evaluation.
#pragma once

#include <cstdint>

namespace qjeng {

// Selects the user-defined model of the device's family and hands it the element's values from
// list position 3 on; labels its current ports with a blank word. status 0, or what the selection
// or the hand-over answered (2010, 2011), or -1 when the element cannot be loaded.
void UdmSelDev(int32_t device, int32_t &status);

} // namespace qjeng
