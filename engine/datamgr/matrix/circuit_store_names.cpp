// Names from the nonlinear circuit store.
#include "engine/datamgr/matrix/circuit_store_names.h"

#include <algorithm>
#include <vector>

#include "engine/input/elements/nl_circuit_store.h"

namespace qjeng::dm {

namespace {

constexpr int32_t kDevElementKind = 3; // the store's own code for a dev-element name

// Gives null for a missing store, a negative index or one past the list, so callers need only test
// the pointer.
const NlCircuitRecord *CurrentRecord() {
  const NlCircuitStore *store = nlStore();
  if (store == nullptr || store->current < 0 || static_cast<size_t>(store->current) >= store->circuits.size())
    return nullptr;
  return store->circuits[static_cast<size_t>(store->current)].get();
}

// Matches the stored seq, not the list position, and the first match wins. The pointer refers to
// the entry's own string, so changing that name can invalidate it.
template <class Entry> const char *NameOf(const std::vector<Entry> &list, int32_t seq) {
  const auto it = std::find_if(list.begin(), list.end(), [seq](const Entry &e) { return e.seq == seq; });
  return it == list.end() ? nullptr : it->name.c_str();
}

} // namespace

const char *nlckt_device_name(int32_t j) {
  const NlCircuitRecord *r = CurrentRecord();
  // Callers count from 0 but sequence numbers from 1: j = 1 finds seq 2.
  return r ? NameOf(r->devices, j + 1) : nullptr;
}

const char *nlckt_vi_item_name(int32_t i) {
  const NlCircuitRecord *r = CurrentRecord();
  return r ? NameOf(r->biases, i + 1) : nullptr;
}

void nlckt_check_name_lengths(int32_t limit1, int32_t limit2, int32_t &length, int32_t &result) {
  int32_t kind = 0, limit = 0;
  length = nlckt_check_names(limit1, limit2, kind, limit);
  // Kind 3 becomes 2; other kinds pass unchanged, so the store's codes must agree with
  // NameLengthResult.
  result = kind == kDevElementKind ? kDeviceNameLong : kind;
}

} // namespace qjeng::dm
