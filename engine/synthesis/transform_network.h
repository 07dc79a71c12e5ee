// What the transformations of a saved network share: loading the working copy, inserting and
// removing entries, scaling the impedance level behind a point, storing the copy back.
#pragma once

#include <cstdint>

#include "engine/synthesis/syn_store.h"

namespace qjeng {

// The entry of the saved network's load (the first RL), 0 when it does not start with RS or holds
// no load.
int32_t SavedLoadEntry(const SavedNetwork &saved);

// Copies the saved network into the store's working network.
void LoadTransformNetwork();

// Copies the working network into the saved one (single precision).
void StoreTransformNetwork();

// Scales every entry from `from` on by r: capacitances divided, impedances and inductances
// multiplied. A transformer keeps its turns ratio: the impedance level on both of its sides
// changes alike.
void ScaleTransformFrom(TransformNetwork &w, int32_t from, double r);

// Inserts an empty entry at `at`, moving the entries behind up by one place; false (nothing moved)
// when the last entry is in use.
bool InsertTransformEntry(TransformNetwork &w, int32_t at);

// Removes entry `at`, moving the entries behind down by one place.
void RemoveTransformEntry(TransformNetwork &w, int32_t at);

} // namespace qjeng
