// The writer's names of the results file's counts, by position.
#include "engine/core/results/results_format.h"

#include <array>

namespace qjeng {

namespace {
// Turns a count's position in the counts record into its name by indexing a fixed array. The
// entries must stay in the order of CountItem, because nothing but the position links a name to
// its count; a surplus entry fails to compile, but a missing one leaves an empty name at the end.
constexpr std::array<std::string_view, kCountItems> kCountNames = {
    "outputCount",
    "lineCount",
    "paramUnknownCount",
    "stateCount",
    "portCount",
    "circuitPortCount",
    "auxCount",
    "devicePortCount",
    "sourceEntryCount",
    "sourceUnknownCount",
    "dcSourcePortCount",
    "spare",
    "portUnknownCount",
    "sweepCount",
    "sweepToneCount",
    "sweepSourceCount",
    "deviceCount",
    "circuitUpdateFlag",
    "planType",
    "sweepLoopCount",
    "udmInstanceCount",
    "sourceCount",
    "portTableWord",
    "circuitCount",
    "nameCount",
    "elementSourceCount",
    "maxPortNodes",
    "optFlag",
    "circuitUpdateFlag01",
    "oscFlag",
    "oscDesignFlag",
    "noiseFlag",
    "ssMixerFlag",
    "linSsFlag",
    "stabilityFlag",
    "reservedInt1",
    "reservedInt2",
    "reservedReal",
    "acprPortCount",
    "vectorLength",
    "vectorLength2",
};
} // namespace

std::string_view countName(int32_t position) {
  if (position < 1 || position > kCountItems)
    return {};
  // Positions start at 1, so 41 reads index 40, the last entry.
  return kCountNames[static_cast<size_t>(position - 1)];
}

} // namespace qjeng
