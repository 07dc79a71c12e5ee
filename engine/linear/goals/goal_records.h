// Read-only views of the goal records of the compiled circuit, as the goal-block reader lays them
// out, and what every goal sweep does with them alike: the frequency window of a goal block or
// group, the blocks whose window holds a point, and the value of a port termination. Each sweep
// keeps its own error convention: these answer what went wrong and where, and report nothing.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "engine/core/blocks/circuit_blocks.h"
#include "engine/network/mat23.h"

namespace qjeng {

// Word counts of the records: a block's head before its terminations, a termination, a group's
// head before its entries and an entry's head before its weights.
inline constexpr int32_t kGoalBlockHead = 5;
inline constexpr int32_t kGoalTermWords = 3;
inline constexpr int32_t kGoalGroupHead = 6;
inline constexpr int32_t kGoalEntryHead = 11;
inline constexpr float kGoalWindowTolerance = 1e-6f;

// Whether the words first..last all lie in the compiled circuit (1..50,000).
inline bool GoalWordsHeld(int64_t first, int64_t last) {
  return first >= 1 && first <= last && last <= kCompiledCircuitWords;
}

// A goal table's target block at analysis point k (from 1): the table at `tp` holds one block per
// point, a code word and |code| - 10 values (codes 11 to 49; -12 a magnitude-and-angle pair).
// kNoTable: the word at tp is no table's code; kOutside: the point's block lies outside the circuit.
struct GoalTableBlock {
  int32_t code = 0, count = 0;
  int64_t block = 0; // the point's code word; its values follow
};
enum class GoalTableFault { kNone, kNoTable, kOutside };
inline GoalTableFault FindGoalTableBlock(int32_t tp, int32_t k, GoalTableBlock &b) {
  if (!GoalWordsHeld(tp, tp))
    return GoalTableFault::kOutside;
  b.code = truncWord(circuit().at(tp));
  b.count = std::abs(b.code) - 10;
  if (b.count < 1 || b.count > 39)
    return GoalTableFault::kNoTable;
  b.block = tp + static_cast<int64_t>(k - 1) * (b.count + 1);
  return k >= 1 && GoalWordsHeld(b.block, b.block + b.count) ? GoalTableFault::kNone
                                                             : GoalTableFault::kOutside;
}

// The point a window is tested at: its frequency and its neighbours', the circuit's delay-pair
// word, whether it is the auxiliary point of a pair (the window is then tested at its partner) and
// whether every window spans the whole axis.
struct GoalPoint {
  float f = 0.0f;
  float fPrev = 0.0f;
  float fNext = 0.0f;
  int32_t pairs = 0;
  bool auxiliary = false;
  bool allWindows = false;
};

// lower - |lower| 1e-6 <= f <= upper + |upper| 1e-6, with the partner's frequency for an auxiliary
// point (the next one in the lower test for a positive pair word, the previous one in the upper
// test for a negative word).
bool InGoalWindow(float lower, float upper, const GoalPoint &p);

// The goal blocks listed downward from the word before `start` (ended by 0) whose window holds
// the point, at most `limit` of them. kOutside names the first word outside the circuit in
// `where`; kFull says that more than `limit` apply.
enum class GoalListFault { kNone, kOutside, kFull };
GoalListFault CollectGoalBlocks(int32_t start, const GoalPoint &p, size_t limit, std::vector<int32_t> &blocks,
                                int64_t &where);

// The value of the termination whose kind word is at `w`, at frequency point k (from 1): kinds 1
// and 2 a complex value; 12 a table record holding the value of every point (words position +
// 3k - 2 and + 3k - 1); 14 a one-port record (words 1 and 2 its value, an admittance inverted
// unless word 0 is 3; an admittance with |y|^2 below `tiny` cannot be). A reference still 0
// gives 0. `kind` and `where` tell the kind read and the position outside the circuit.
enum class TermFault { kNone, kKind, kOutside, kTiny };
TermFault ResolveTermination(int32_t w, int32_t k, double tiny, std::complex<float> &z, int32_t &kind,
                             int64_t &where);

// The terminated two-port's voltage ratios in place of the chain (`chain`) or Y matrix m (column-
// major, leading dimension ld), with source zs and load zl: (2,1) output over input, (1,1) output
// over source, (1,2) the insertion ratio. A vanishing denominator saturates at 1e38.
void GoalVoltageRatios(std::span<std::complex<float>> m, int32_t ld, bool chain, std::complex<float> zs,
                       std::complex<float> zl);

// A goal block: word 0 the position of its result record, 1 and 2 its range, 3 its group list,
// 4 its port count, from 5 the terminations. Callers check the words first.
struct GoalBlockView {
  int32_t pos = 0;
  int32_t result() const { return truncWord(circuit().at(pos)); }
  float lower() const { return circuit().at(pos + 1); }
  float upper() const { return circuit().at(pos + 2); }
  int32_t groupList() const { return truncWord(circuit().at(pos + 3)); }
  int32_t ports() const { return truncWord(circuit().at(pos + 4)); }
  int32_t termWord(int32_t port) const { return pos + kGoalBlockHead + kGoalTermWords * (port - 1); }
};

// A goal group: word 0 its form word, 1 and 2 its range, 3 its error accumulator, 4 its point
// counter, 5 its entry count, the entries from word 6.
struct GoalGroupView {
  int32_t pos = 0;
  int32_t formWord() const { return truncWord(circuit().at(pos)); }
  float lower() const { return circuit().at(pos + 1); }
  float upper() const { return circuit().at(pos + 2); }
  float &accumulator() const { return circuit().at(pos + 3); }
  float &counter() const { return circuit().at(pos + 4); }
  int32_t entries() const { return truncWord(circuit().at(pos + 5)); }
  int32_t firstEntry() const { return pos + kGoalGroupHead; }
};

// A goal entry: word 0 the response kind, 1 its index, 2 the goal type, 3 and 4 the targets, 5 to
// 7 kept values, 10 the number of weight words that follow from word 11.
struct GoalEntryView {
  int32_t pos = 0;
  int32_t kind() const { return truncWord(circuit().at(pos)); }
  int32_t index() const { return truncWord(circuit().at(pos + 1)); }
  int32_t type() const { return truncWord(circuit().at(pos + 2)); }
  float &target() const { return circuit().at(pos + 3); }
  float &target2() const { return circuit().at(pos + 4); }
  float &kept(int32_t i) const { return circuit().at(pos + 5 + i); }
  int32_t weightCount() const { return truncWord(circuit().at(pos + 10)); }
  float weight(int32_t i) const { return circuit().at(pos + kGoalEntryHead + i); }
  int64_t next() const { return static_cast<int64_t>(pos) + kGoalEntryHead + weightCount(); }
};

} // namespace qjeng
