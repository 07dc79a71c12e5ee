// Test support of the synthesis driver: a walk of elements given as a list, which serves the
// matching-network requests that the circuit-file reader refuses.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "common/current_element.h"
#include "engine/core/blocks/circuit_layout.h"
#include "engine/synthesis/syn_driver.h"

namespace qjeng::testing {

struct WalkElement {
  int32_t type = 0;
  std::array<float, 4> parameters{}; // kind, RS, value, angle for a request
};

class RequestWalk final : public SynCircuit {
public:
  explicit RequestWalk(std::vector<WalkElement> elements) : elements_(std::move(elements)) {}

  void NxtElm() override {
    common::CurrentElement &e = common::currentElement();
    if (next_ >= elements_.size()) {
      e.ElmType = kWalkEnd;
      return;
    }
    const WalkElement &w = elements_[next_++];
    e.ElmType = w.type;
    e.ElmFirstPar = kNodes;
    for (size_t k = 0; k < w.parameters.size(); ++k)
      e.ElmPar[kNodes + k] = w.parameters[k];
  }
  void Rewind() override {
    next_ = 0;
    ++rewinds_;
  }
  int32_t rewinds() const { return rewinds_; }

private:
  static constexpr int32_t kNodes = 2;
  std::vector<WalkElement> elements_;
  size_t next_ = 0;
  int32_t rewinds_ = 0;
};

} // namespace qjeng::testing
