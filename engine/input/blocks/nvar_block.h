// The NVAR reader's view of the nonlinear devices of the current circuit: their names, element
// codes and families, the dev elements, and the top-level circuit's name. By default it asks the
// nonlinear circuit store and the device families; tools and tests may put a table of their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qjeng {

struct NvarDevice {
  std::string name;
  int32_t elementCode = 0;
  int32_t family = 0; // 1..24; 0 when the element code and model kind select none
};

struct NvarDevices {
  std::vector<NvarDevice> devices;
  std::vector<std::string> devElements;
  std::string topName;
};

// The devices the reader looks names up in; null restores the store.
void SetNvarDevices(const NvarDevices *devices);

} // namespace qjeng
