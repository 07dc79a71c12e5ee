// The shared blocks of optimisation, yield and statistics: the optimisation control and goal
// status, the statistics store and settings, the random-number state, the histogram, the
// optimisation variables, the tuning evaluation, the optimiser's kind and progress, and the goal
// values of a linear goal sweep, with their owner resets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qjeng {

// Optimisation control fields set by the exports.
struct OptCtl {
  int32_t firstWord = 0;
  int32_t optKind = 0;    // 0 gradient, 1 random, 2 minimax, 3 Levenberg-Marquardt
  int32_t iterations = 0; // iteration count of the call
  int32_t optSwitch = 0;
  int32_t reseed = 0;
  int32_t phaseShifter = 0;
  std::array<int32_t, 7> phase{};
  int32_t libMarker = 0; // 1 while an export runs an optimisation
  int32_t selector = 0;
};
OptCtl &optCtl();

struct OptSpec {
  int32_t phaseMode = 0;
  int32_t status = 0;
};
OptSpec &optSpec();

// Statistics settings.
// The statistics store: elements 1..2,000 (1-based); element 41 counts the tolerance records,
// element 45 is the base before the first record, records of 8 elements follow from element 101.
inline constexpr int32_t kStatElements = 2000;
struct StatOpt {
  std::array<float, 40> distribution{};
  std::array<float, 4> settings{1.0f, 1.2f, 0.01f, 1.0f};
  float statSwitch = 0.0f;
  float statIterLimit = 0.0f;
  std::array<float, kStatElements> elements{};
  bool tabulatedInUse = false; // a tabulated distribution was named
  int32_t fill = 101;          // F: next free element after the reader's areas (101 when reading begins)
  int32_t dataStatistics = 0;  // 1 when tabulated N-port data carry tolerances

  // Element k (1-based); callers check the range first.
  float &at(int32_t k) { return elements[static_cast<size_t>(k - 1)]; }
  float at(int32_t k) const { return elements[static_cast<size_t>(k - 1)]; }
};
StatOpt &statOpt();

// Statistics settings that the element models read: the statistics flag (1.0 while a statistical
// run draws samples), the current sample number, the record index t0 of the first toleranced
// two-port noise value, and the toleranced-parameter records (words from 1): at record t the
// distribution code (t), a word that must be 0 (t+1), the lower bound (t+3), the scale (t+4) and
// the upper bound (t+5).
inline constexpr int32_t kTolRecordWords = 2000;
struct StatSettings {
  float flag = 0.0f;
  int32_t sample = 0;
  int32_t t0 = 0;
  std::array<float, kTolRecordWords> records{};
  // Whether words t..t+5 of a record lie in the store.
  static bool holds(int32_t t) { return t >= 1 && t <= kTolRecordWords - 5; }
  float record(int32_t k) const { return records[static_cast<size_t>(k - 1)]; }
};
StatSettings &statSettings();
struct RandState {
  int32_t seed1 = 0;
  int32_t seed2 = 0;
};
RandState &randState();

struct HistTab {
  int32_t nResponses = 0;
  int32_t count1 = 0;
  int32_t count2 = 0;
  float lead = 0.0f;
  std::array<char, 64> title{};
  std::array<char, 4> unit{};
  std::array<std::array<float, 50>, 22> bins{};
  std::array<std::array<float, 50>, 7> stats{};
};
HistTab &histTab();

// The optimisation variables: per slot the position of the nominal in the compiled circuit, the
// type word (range flag, or the negated slot of a data item), the current and start values, a link
// word, and the unit word and code of the value.
struct VarTab {
  std::array<std::array<char, 4>, 100> names{};
  std::array<int32_t, 100> ints1{};
  std::array<int32_t, 100> ints2{};
  std::array<int32_t, 20> runWords{};
  int32_t count = 0;
  std::array<float, 100> location{};
  std::array<float, 100> typeWord{};
  std::array<float, 100> current{};
  std::array<float, 100> start{};
  std::array<float, 100> link{};
  std::array<std::array<char, 4>, 100> unitWord{};
  std::array<float, 100> unitCode{};
  std::array<float, 100> stateWord{}; // state of a source value (NEXC)
  std::array<float, 100> kindCode{};  // kind of value the variable stands for
  std::array<float, 100> ordinal{};   // its number within that kind
};
VarTab &varTab();

// The goal evaluation as the tuning run uses it: the tuning-evaluation flag (1 while a tuning
// analysis evaluates the error function) and the error-function value it leaves.
struct TuneEval {
  int32_t flag = 0;
  double errorFunction = 0.0;
};
TuneEval &tuneEval();
// Owner resets used by the run set-up.
void ResetStatForInit();   // distribution arrays 0; the four settings 1.0, 1.2, 0.01, 1.0
void ResetVarTabForInit(); // names blank, the two integer arrays 0
void ResetVarTabForRun();  // the 20 further words 0
void ResetOptSpecPhase();  // phase-shifter mode of the goals := 0
void ResetOptSpecStatus(); // status word of the goals := 0
void ResetRandState();     // second state word := 0

// The optimiser that runs.
inline constexpr int32_t kOptimiserGradient = 0;
inline constexpr int32_t kOptimiserRandom = 1;
inline constexpr int32_t kOptimiserMinimax = 2;
inline constexpr int32_t kOptimiserLevMar = 3;
struct OptimiserKind {
  int32_t kind = kOptimiserGradient;
};
OptimiserKind &optimiserKind();

// Progress of an optimisation: the pass counter, the objective-evaluation counter, the iteration
// counters (the optimisation's, the random search's and the minimax's), each optimiser's current
// error (by kind), the error scale factor and the re-analysis flag (a logical word).
struct OptProgress {
  int32_t pass = 0;
  int32_t evaluations = 0;
  int32_t iterations = 0;
  int32_t randomIterations = 0;
  int32_t minimaxIterations = 0;
  std::array<float, 4> error{};
  float errorScale = 1.0f;
  int32_t reanalysis = 0;
};
OptProgress &optProgress();

// The goal values of one linear goal sweep: room for 500 single reals, filled from the first slot
// in evaluation order; `count` slots are in use.
inline constexpr int32_t kGoalValueSlots = 500;
struct GoalValueBlock {
  std::array<float, kGoalValueSlots> values{};
  int32_t count = 0;
};
GoalValueBlock &goalValueBlock();

// The evaluation kind that the goal evaluation sets before a sweep; kind 11 widens every goal
// window to the whole frequency axis.
inline constexpr int32_t kEvalAllWindows = 11;
struct GoalEvalKind {
  int32_t kind = 0;
};
GoalEvalKind &goalEvalKind();

} // namespace qjeng
