// The previous solution as the spectrum plan takes it: the variables file read into the store, then
// handed over entry by entry (the DC value, or a line's magnitude and phase) and the store cleared.
#include "engine/hb/setup/prev_solution.h"

namespace qjeng {

void ReadVarFile(PrevSolStore &store, int32_t &status) {
  store = PrevSolStore{};
  ReadVarFile(status);
  const PrevSolutionStore &read = prevSolutionStore();
  for (const PrevSolGroup &g : read.groups) {
    std::vector<PrevSolEntry> entries;
    for (const PrevSolHarm &e : g.entries)
      entries.push_back({g.state, e.k, e.value, e.second});
    store.groups.push_back(std::move(entries));
  }
  store.frequencies = read.frequency >= 0.0 ? 1 : 0;
  store.frequency = read.frequency;
  prevsol_clear();
}

} // namespace qjeng
