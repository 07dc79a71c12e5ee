// Names read from the current circuit record of the nonlinear circuit store: the device and bias
// element names that linear responses are named after, and the check of name lengths.
#pragma once

#include <cstdint>

namespace qjeng::dm {

// The name of the device whose sequence number is j + 1; null when there is no store, no current
// circuit or no such device. The text lives as long as the store's record.
const char *nlckt_device_name(int32_t j);
// The name of the bias element whose sequence number is i + 1; null likewise.
const char *nlckt_vi_item_name(int32_t i);

// Result codes of nlckt_check_name_lengths.
enum NameLengthResult : int32_t {
  kNamesFit = 0,
  kCircuitNameLong = 1, // a name of the circuit's name list is longer than limit 1
  kDeviceNameLong = 2,  // a device or dev-element name is longer than limit 2
  kBiasNameLong = 4,    // a bias-element name is longer than limit 2
};
// Stops at the first name that is too long and gives its length and its result code; result 0
// (length 0) when every name fits. The store's one check does the work (it also serves the
// circuit-file reader with its own limits).
void nlckt_check_name_lengths(int32_t limit1, int32_t limit2, int32_t &length, int32_t &result);

} // namespace qjeng::dm
