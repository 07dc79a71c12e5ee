/*
 * Edits a saved ladder network by way of the store's working network. A transformation loads the
 * copy, inserts, removes or scales entries in it and stores it back; until then the saved network
 * keeps its old contents, and a new load discards unsaved edits. Entries are numbered from 1 up to
 * the table's fixed size.
 */
#include "engine/synthesis/transform_network.h"

#include <algorithm>

namespace qjeng {

int32_t SavedLoadEntry(const SavedNetwork &saved) {
  if (saved.at(1).Code != kCodeRS)
    return 0;
  for (int32_t k = 2; k <= kSavedEntries; ++k)
    if (saved.at(k).Code == kCodeRL)
      return k;
  return 0;
}

void LoadTransformNetwork() {
  SynNet &net = synNet();
  for (int32_t k = 1; k <= kSavedEntries; ++k) {
    const SavedEntry &e = net.saved.at(k);
    net.workNetwork.code(k) = e.Code;
    net.workNetwork.value(k) = e.Value;
    net.workNetwork.length(k) = e.LengthMils;
  }
}

void StoreTransformNetwork() {
  SynNet &net = synNet();
  TransformNetwork &w = net.workNetwork;
  for (int32_t k = 1; k <= kSavedEntries; ++k)
    net.saved.at(k) = SavedEntry{w.code(k), static_cast<float>(w.value(k)), static_cast<float>(w.length(k))};
}

void ScaleTransformFrom(TransformNetwork &w, int32_t from, double r) {
  for (int32_t k = std::max(from, 1); k <= kSavedEntries; ++k) {
    const int32_t c = w.code(k);
    // Empty entries are passed over and do not end the scan. With r = 2, 4 pF become 2 pF and 50
    // ohms become 100.
    if (c == kCodeNone || c == kCodeTRF)
      continue;
    if (c == kCodeCS || c == kCodeCP)
      w.value(k) /= r;
    else
      w.value(k) *= r;
  }
}

bool InsertTransformEntry(TransformNetwork &w, int32_t at) {
  if (at < 1 || at > kSavedEntries || w.code(kSavedEntries) != kCodeNone)
    return false;
  // Runs from the end towards the gap, so each entry is read before it is overwritten; the removal
  // below shifts the opposite way and runs upwards.
  for (int32_t k = kSavedEntries; k > at; --k) {
    w.code(k) = w.code(k - 1);
    w.value(k) = w.value(k - 1);
    w.length(k) = w.length(k - 1);
  }
  w.code(at) = kCodeNone;
  w.value(at) = 0.0;
  w.length(at) = 0.0;
  return true;
}

void RemoveTransformEntry(TransformNetwork &w, int32_t at) {
  if (at < 1 || at > kSavedEntries)
    return;
  for (int32_t k = at; k < kSavedEntries; ++k) {
    w.code(k) = w.code(k + 1);
    w.value(k) = w.value(k + 1);
    w.length(k) = w.length(k + 1);
  }
  w.code(kSavedEntries) = kCodeNone;
  w.value(kSavedEntries) = 0.0;
  w.length(kSavedEntries) = 0.0;
}

} // namespace qjeng
