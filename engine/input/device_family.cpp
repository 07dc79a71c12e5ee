// The model family of a device element: its element code and the variant it selected, directly or
// through the model card it names.
#include "engine/api/seams/devices.h"
#include "engine/api/seams/input.h"
#include "engine/input/circuit_setup.h"
#include "engine/input/element_types.h"

namespace qjeng {

namespace {
constexpr int32_t kModelMarker = 50;
bool InArray(int32_t p) { return p >= 1 && p <= kCompiledCircuitWords; }
int32_t IWord(int32_t p) { return InArray(p) ? static_cast<int32_t>(circuit().at(p)) : 0; }
} // namespace

int32_t DeviceVariant(int32_t position, int32_t modelKey) {
  if (!InArray(position))
    return 0;
  const int32_t type = IWord(position);
  const ElementTypeTable &t = elementTypes();
  if (type < 1 || type > t.TypeCount)
    return 0;
  const auto nodes = static_cast<int32_t>(t.MaxNodes[static_cast<size_t>(type)]);
  const int32_t variant = IWord(position + 2 * nodes + 1);
  if (variant != kModelMarker)
    return variant;
  // The model card's record: type code, then the list it matched.
  const int32_t row = modelKey;
  const CircuitTable &ct = circuitTable();
  if (row < 1 || row > ct.count)
    return 0;
  const auto record = static_cast<int32_t>(ct.results[static_cast<size_t>(row - 1)]);
  if (!InArray(record) || !InArray(record + 1) || IWord(record) != type)
    return 0;
  return IWord(record + 1);
}

int32_t DeviceFamilyAt(int32_t position, int32_t modelKey) {
  return InArray(position) ? DevFamilyOf(IWord(position), DeviceVariant(position, modelKey)) : 0;
}

} // namespace qjeng
