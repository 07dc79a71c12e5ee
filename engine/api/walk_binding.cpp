// The walk of the loaded circuit: records from the circuit-file input's NxtElm, element blocks
// from the element models, the stop poll from the frame.
#include <cmath>

#include "common/current_element.h"
#include "engine/api/callbacks.h"
#include "engine/api/element_context.h"
#include "engine/api/seams/devices.h"
#include "engine/api/seams/input.h"
#include "engine/elements/elm_lib.h"
#include "engine/input/analysis_point.h"
#include "engine/input/element_loader.h"
#include "engine/linear/ana_seq.h"
#include "engine/linear/lin_run.h"
#include "engine/linear/solve.h"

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

CircuitWalk &productionWalk() {
  static LoadedCircuitWalk walk;
  return walk;
}

namespace {
CircuitWalk *gRunWalk = nullptr;
} // namespace

CircuitWalk &runWalk() { return gRunWalk != nullptr ? *gRunWalk : productionWalk(); }
void SetRunWalk(CircuitWalk *walk) { gRunWalk = walk; }

// The engine frame's entries run on the loaded circuit.
void AnaSeq(char entry) { AnaSeq(entry, runWalk()); }
void LinRun() { LinRun(runWalk()); }

} // namespace qjeng
