// The circuit ports held as kept ports for a linear solve of the small-signal analyses: while the
// hold lives, every current-source circuit port (kind -1) is a source port of kind 1 and every
// circuit port's termination is 0, so that no port is swept and no source termination enters the
// solve; the kinds and terminations come back when it ends, on every way out of its owner.
#pragma once

#include <algorithm>
#include <array>
#include <complex>
#include <cstdint>

#include "engine/core/nonlinear/hb_blocks.h"

namespace qjeng {

class CircuitPortSourceHold {
public:
  // Circuit ports 1..count (at most the port table's length).
  explicit CircuitPortSourceHold(int32_t count) : count_(std::clamp(count, 0, kMaxHbPorts)) {
    SourcePortTab &ports = hbPorts();
    for (size_t k = 0; k < static_cast<size_t>(count_); ++k) {
      saved_[k] = {ports[k].flag, ports[k].value};
      if (ports[k].flag == kCurrentSourcePort)
        ports[k].flag = kVoltageSourcePort;
      ports[k].value = 0.0;
    }
  }
  ~CircuitPortSourceHold() {
    SourcePortTab &ports = hbPorts();
    for (size_t k = 0; k < static_cast<size_t>(count_); ++k) {
      ports[k].flag = saved_[k].kind;
      ports[k].value = saved_[k].termination;
    }
  }
  CircuitPortSourceHold(const CircuitPortSourceHold &) = delete;
  CircuitPortSourceHold &operator=(const CircuitPortSourceHold &) = delete;

private:
  struct Saved {
    int32_t kind = 0;
    std::complex<double> termination{};
  };
  int32_t count_ = 0;
  std::array<Saved, kMaxHbPorts> saved_{};
};

} // namespace qjeng
