// A circuit walk fed from a list of records, for the tests of the solve and the run: elements
// carry their admittance (a two-terminal y, kind 1) instead of model parameters, block records
// their store index, and the directory words the size estimate reads are written into circuit().
#pragma once

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/services/callbacks.h"
#include "engine/input/elements/element_loader.h"
#include "engine/linear/solve/solve.h"
#include "engine/network/element_matrix.h"

namespace qjeng::test {

struct Rec {
  int32_t type = 0;
  std::vector<int32_t> nodes; // element: its nodes; block/reference: (+, -) per terminal
  std::complex<double> y{};   // element admittance (kind 1)
  int32_t index = 0;          // block record: store index; reference: its first parameter
  float form = 0.0f;
};

class FakeWalk : public CircuitWalk {
public:
  std::vector<Rec> records;
  int32_t pollStopAt = 0; // 1-based poll that answers stop; 0 never
  bool hostPoll = false;
  int32_t polls = 0;
  int32_t elmLibCalls = 0;
  bool nonlinearUdm = false;
  size_t next = 0;
  int32_t storeIndex = 0;

  // The resistive tee (10, 120, 10 ohms, ports at nodes 1 and 3, stored at 100) as a loaded linear
  // circuit with `points` frequencies from 1 GHz.
  void LoadTee(int32_t points = 1) {
    Directory(3);
    records = {{-2, {}, {}, 3},
               {1, {1, 2}, 0.1},
               {1, {2, 0}, 1.0 / 120.0},
               {1, {2, 3}, 0.1},
               {202, {1, 0, 3, 0}, {}, 100}};
    CompiledCircuit &c = circuit();
    c.AnalysisKind = kAnalysisLinear;
    c.runMode = 2;
    c.nFreq = points;
    c.freqListPos = 200;
    for (int32_t k = 0; k < points; ++k)
      c.at(200 + k) = 1e9f * static_cast<float>(k + 1);
  }

  // A walk without records, for runs that never solve.
  static FakeWalk &Empty() {
    static FakeWalk none;
    none.records.clear();
    return none;
  }

  // The directory: one circuit of `nodes` nodes whose start is at `start`.
  static void Directory(int32_t nodes, int32_t start = 40000) {
    ResetCompiledCircuit();
    circuit().words.fill(0.0f);
    circuit().at(1) = 2.0f;
    circuit().at(2) = static_cast<float>(start);
    circuit().at(start - 1) = static_cast<float>(nodes);
  }

  void NxtElm() override {
    common::CurrentElement &e = common::currentElement();
    if (elementWalk().recordKind == -998) {
      next = 0;
      elementWalk().recordKind = 0;
    }
    if (next >= records.size()) {
      e.ElmType = -999;
      return;
    }
    const Rec &r = records[next++];
    e.ElmType = r.type;
    e.ElmForm = r.form;
    e.ElmFirstPar = static_cast<int32_t>(r.nodes.size());
    for (size_t i = 0; i < r.nodes.size() && i < e.ElmNode.size(); ++i)
      e.ElmNode[i] = r.nodes[i];
    if (r.type == -2)
      e.ElmFirstPar = r.index; // the circuit's node count
    e.ElmPar[static_cast<size_t>(std::max(e.ElmFirstPar, 0))] = static_cast<float>(r.index);
    storeIndex = r.index;
    y = r.y;
  }
  void ElmLib() override {
    ++elmLibCalls;
    // As the element models do, only the corner the kind is read from is written: clearing the
    // whole matrix would cost more than the stamping it feeds.
    ElementMatrix &em = elementMatrix();
    for (Mat23 *a : {&em.Y, &em.C})
      for (int32_t j = 1; j <= 2; ++j)
        for (int32_t i = 1; i <= 2; ++i)
          (*a)(i, j) = 0.0;
    em.kind = 1;
    em.nTerm = 2;
    em.Y(1, 1) = y;
    em.C(1, 1) = 298.0 * y.real();
  }
  int32_t ElmKind() override { return 1; }
  float GetTAmbient(int32_t &status) override {
    status = 0;
    return 298.0f;
  }
  void FndElmNam() override {}
  bool GetUdmByType(int32_t, std::string &name) override {
    name = "mydev";
    return nonlinearUdm;
  }
  int32_t BlockStoreIndex() override { return storeIndex; }
  // The host's stop poll when hostPoll is set, else the stop at poll pollStopAt.
  int32_t PollAbort() override {
    ++polls;
    if (hostPoll)
      return qjeng::PollAbort();
    return polls == pollStopAt ? 1 : 0;
  }

private:
  std::complex<double> y{};
};

} // namespace qjeng::test
