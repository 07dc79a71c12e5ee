// Goal records written as the goal-block reader lays them out (blocks with terminations and a
// group list, groups of entries, the goal list downward from the optimisation goal start), and a
// walk that writes a port matrix of its own into a result record before every solve, so that the
// goal evaluation runs on networks whose responses have closed forms.
#pragma once

#include <complex>
#include <cstdint>
#include <functional>
#include <vector>

#include "common/current_element.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/linear/solve/testing/fake_walk.h"

namespace qjeng::test {

using Words = std::vector<float>;

inline constexpr int32_t kFixtureRecord = 300;  // the result record the walk writes
inline constexpr int32_t kFixtureFreqs = 1000;  // the frequency list
inline constexpr int32_t kFixtureDefs = 2000;   // the goal records, upward
inline constexpr int32_t kFixtureStart = 30000; // the optimisation goal start

// An entry: response kind, index, goal type, targets and weights.
inline Words Entry(float kind, float index, float type, float t = 0.0f, float t2 = 0.0f,
                   const Words &w = {}) {
  Words e = {kind, index, type, t, t2, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, static_cast<float>(w.size())};
  e.insert(e.end(), w.begin(), w.end());
  return e;
}
inline Words Termination(float kind, float a, float b = 0.0f) { return {kind, a, b}; }

// Writes a matrix record: its kind code and the n x n complex values row by row.
inline void WriteRecord(int32_t at, int32_t kind, const std::vector<std::complex<double>> &m) {
  circuit().at(at) = static_cast<float>(kind);
  for (size_t i = 0; i < m.size(); ++i) {
    circuit().at(at + 1 + 2 * static_cast<int32_t>(i)) = static_cast<float>(m[i].real());
    circuit().at(at + 2 + 2 * static_cast<int32_t>(i)) = static_cast<float>(m[i].imag());
  }
}

struct GoalFixture {
  int32_t next = kFixtureDefs;
  int32_t chain = kFixtureStart - 1;
  std::vector<int32_t> groups;
  std::vector<int32_t> entries;

  // A fresh compiled circuit with the frequency list and the goal start; blocks follow.
  explicit GoalFixture(const std::vector<float> &freqs) {
    FakeWalk::Directory(1);
    CompiledCircuit &c = circuit();
    c.AnalysisKind = kAnalysisLinear;
    c.nFreq = static_cast<int32_t>(freqs.size());
    c.freqListPos = kFixtureFreqs;
    for (size_t k = 0; k < freqs.size(); ++k)
      c.at(kFixtureFreqs + static_cast<int32_t>(k)) = freqs[k];
    linCtl().OptGoalStart = kFixtureStart;
    linCtl().StatGoalStart = 0;
    c.at(chain) = 0.0f;
  }
  int32_t Put(const Words &w) {
    const int32_t at = next;
    for (float v : w)
      circuit().at(next++) = v;
    return at;
  }
  // A group: form word, range and entries.
  int32_t Group(float form, float lo, float hi, const std::vector<Words> &list) {
    Words w = {form, lo, hi, 0.0f, 0.0f, static_cast<float>(list.size())};
    const int32_t at = next;
    int32_t e = at + static_cast<int32_t>(w.size());
    for (const Words &m : list) {
      entries.push_back(e);
      e += static_cast<int32_t>(m.size());
      w.insert(w.end(), m.begin(), m.end());
    }
    groups.push_back(at);
    return Put(w);
  }
  // A block over its groups, listed next in the goal list.
  int32_t Block(int32_t record, float lo, float hi, const std::vector<int32_t> &grps,
                const std::vector<Words> &terms) {
    Words list(grps.begin(), grps.end());
    list.push_back(0.0f);
    const int32_t l = Put(list);
    Words g = {static_cast<float>(record), lo, hi, static_cast<float>(l), static_cast<float>(terms.size())};
    for (const Words &t : terms)
      g.insert(g.end(), t.begin(), t.end());
    const int32_t at = Put(g);
    circuit().at(chain--) = static_cast<float>(at);
    circuit().at(chain) = 0.0f;
    return at;
  }
};

// A walk without elements that writes the result record for the frequency before every solve.
class RecordWalk : public FakeWalk {
public:
  std::function<void(double)> write;
  void NxtElm() override {
    if (elementWalk().recordKind == -998 && write)
      write(common::currentElement().ElmFreqD);
    FakeWalk::NxtElm();
  }
};

} // namespace qjeng::test
