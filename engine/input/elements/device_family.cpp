// The model family of a device element: its element code and the variant it selected, directly or
// through the model card it names.
#include "engine/input/elements/device_family.h"

#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/circuit_layout.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/input/elements/element_types.h"

namespace qjeng {

namespace {} // namespace

int32_t DeviceVariant(int32_t position, int32_t modelKey) {
  if (!InCompiledCircuit(position))
    return 0;
  const int32_t type = CircuitIntWord(position);
  const ElementTypeTable &t = elementTypes();
  if (type < 1 || type > t.TypeCount)
    return 0;
  const auto nodes = static_cast<int32_t>(t.MaxNodes[static_cast<size_t>(type)]);
  const int32_t variant = CircuitIntWord(position + 2 * nodes + 1);
  if (variant != kModelMarker)
    return variant;
  // The model card's record: type code, then the list it matched.
  const int32_t row = modelKey;
  const CircuitTable &ct = circuitTable();
  if (row < 1 || row > ct.count)
    return 0;
  const auto record = static_cast<int32_t>(ct.results[static_cast<size_t>(row - 1)]);
  if (!InCompiledCircuit(record) || !InCompiledCircuit(record + 1) || CircuitIntWord(record) != type)
    return 0;
  return CircuitIntWord(record + 1);
}

int32_t DeviceFamilyAt(int32_t position, int32_t modelKey) {
  return InCompiledCircuit(position)
             ? DevFamilyOf(CircuitIntWord(position), DeviceVariant(position, modelKey))
             : 0;
}

} // namespace qjeng
