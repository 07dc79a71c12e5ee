// The model family of a device element, read from its element record.
#pragma once

#include <cstdint>

namespace qjeng {

// The model family of the device whose element record starts at position (0 for none), and its
// variant: the word after the node words, or the list of the model card that the circuit-table row
// modelKey names.
int32_t DeviceVariant(int32_t position, int32_t modelKey);
int32_t DeviceFamilyAt(int32_t position, int32_t modelKey);

} // namespace qjeng
