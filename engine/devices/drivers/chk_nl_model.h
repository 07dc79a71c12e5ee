// The parameter check of one nonlinear device: its family's check and preparation of the device's
// parameter record, with the model scratch array.
#pragma once

#include <cstdint>
#include <span>

namespace qjeng {

// Checks and prepares the parameters of one device with the model scratch array.
void ChkNLModel(int32_t device, std::span<double> scratch, int32_t &status);
// ChkNLModel with the array store's model scratch array.
void device_params_with_scratch(int32_t device, int32_t &status);

} // namespace qjeng
