// The nonlinear circuit store until it lands: no store exists, so every operation does what it
// does without one.
#include "engine/input/nl_circuit_store.h"

namespace qjeng {

void nlckt_reset(int32_t, int32_t &status) { status = 0; }
void nlckt_new_circuit(int32_t &status) { status = 0; }
void nlckt_add_element(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t &status) { status = 0; }
void nlckt_close_circuit(int32_t &hasNonlinear, int32_t, int32_t, int32_t, int32_t &nodeTotal,
                         std::span<int32_t>, int32_t &status) {
  hasNonlinear = 0;
  nodeTotal = 0;
  status = 0;
}
void nlckt_instantiate(int32_t &hasNonlinear, int32_t, int32_t, int32_t, int32_t, int32_t &,
                       std::span<int32_t>, int32_t &status) {
  hasNonlinear = 0;
  status = 0;
}
int32_t nlckt_find_ports(int32_t, int32_t &hasNonlinear, int32_t &portCount, std::span<int32_t>) {
  hasNonlinear = 0;
  portCount = 0;
  return -1;
}
int32_t nlckt_check_names(int32_t &kind, int32_t &limit) {
  kind = 0;
  limit = 0;
  return 0;
}

} // namespace qjeng
