// The variables file as a test sets it: ReadVarFile hands over the store the test filled.
#include "engine/hb/testing/prev_solution_double.h"
#include "engine/hb/setup/prev_solution.h"

namespace qjeng {

namespace {
PrevSolStore gStore;
int32_t gStatus = 0;
} // namespace

void testing::SetPrevSolution(PrevSolStore store, int32_t status) {
  gStore = std::move(store);
  gStatus = status;
}

void ReadVarFile(PrevSolStore &store, int32_t &status) {
  store = gStore;
  status = gStatus;
}

} // namespace qjeng
