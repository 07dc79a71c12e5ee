// What the rooms of the devices area below the family table call of the table and of the
// user-defined models: the built-in family rows, the evaluation of one device by its family, and
// the user-defined models' spectrum lists and harmonic-balance evaluation. The table fills the
// hooks in at engine initialisation (BindDeviceFamilies), so that every room links downward only.
#pragma once

#include <cstdint>
#include <span>

#include "engine/devices/dev_families.h"
#include "engine/devices/udm_hb.h"

namespace qjeng {

struct DevHooks {
  // Every built-in row, family 1 first.
  std::span<const DevFamilySpec> families{};
  // EvDev's work: device d evaluated by the evaluator of its family.
  void (*evDev)(int32_t d, std::span<double> x, std::span<double> y, int32_t &status) = nullptr;
  void (*udmNewSpecList)(int32_t &status) = nullptr;
  void (*udmFreeSpecList)(int32_t &status) = nullptr;
  decltype(&UdmEvalHB) udmEvalHB = nullptr;
};
DevHooks &devHooks();

} // namespace qjeng
