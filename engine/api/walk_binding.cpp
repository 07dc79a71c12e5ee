// The walk of the loaded circuit that the linear run takes: records from the circuit-file input's
// NxtElm, element blocks from the element models, the stop poll from the frame.
#include "engine/api/walk_binding.h"

#include <cmath>

#include "common/current_element.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/services/callbacks.h"
#include "engine/devices/udm/udm_registry.h"
#include "engine/elements/element_context.h"
#include "engine/elements/elm_lib.h"
#include "engine/input/elements/element_loader.h"
#include "engine/linear/solve/analysis_point.h"
#include "engine/linear/solve/solve.h"

namespace qjeng {

namespace {

// Words of a block record: the type, the node groups (two words per node slot), then the
// trailer and the kind word; its stored block starts right after them.
constexpr int32_t kRecordTailWords = 2;

class LoadedCircuitWalk final : public CircuitWalk {
public:
  void NxtElm() override { qjeng::NxtElm(); }
  void ElmLib() override { qjeng::ElmLib(); }
  int32_t ElmKind() override { return qjeng::ElmKind(); }
  float GetTAmbient(int32_t &status) override { return qjeng::GetTAmbient(status); }
  void FndElmNam() override { qjeng::FndElmNam(); }
  bool GetUdmByType(int32_t type, std::string &name) override { return qjeng::GetUdmByType(type, name); }
  int32_t BlockStoreIndex() override {
    const int32_t slot = elementWalk().position;
    if (slot < 1 || slot > kCompiledCircuitWords)
      return 0;
    const float w = circuit().at(slot);
    if (!std::isfinite(w))
      return 0;
    const auto p = static_cast<int32_t>(w);
    return p + 1 + 2 * common::currentElement().ElmFirstPar + kRecordTailWords;
  }
  int32_t PollAbort() override { return qjeng::PollAbort(); }
};

} // namespace

void BindLoadedCircuitWalk() {
  static LoadedCircuitWalk walk;
  BindProductionWalk(walk);
}

} // namespace qjeng
