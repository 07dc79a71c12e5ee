// The shared blocks of optimisation, yield and statistics: the optimisation control and goal
// status, the statistics store and settings, the random-number state, the histogram, the
// optimisation variables, the tuning evaluation, the optimiser's kind and progress, and the goal
// values of a linear goal sweep, with their owner resets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qjeng {

// The request block of the optimisation run drivers: 16 integer words in this order. The drivers
// fill it from their export arguments; the optimisers read it when the run is host-driven.
struct OptCtl {
  int32_t selector = 0;           // 1: stop-at-limit switch (stop instead of asking for more)
  int32_t optSwitch = 0;          // 2: print switch (list the variables every iteration)
  int32_t reseed = 0;             // 3: randomise switch (bit 0: seed from the time of day)
  int32_t firstWord = 0;          // 4: cleared by the drivers
  int32_t optKind = 0;            // 5: requested kind: 0 gradient, 1 random, 2 minimax, 3 Levenberg-Marquardt
  int32_t iterations = 0;         // 6: iterations granted each time the limit is reached
  int32_t word7 = 0;              // 7: not written
  int32_t phaseShifter = 0;       // 8: phase-shifter switch
  std::array<int32_t, 7> phase{}; // 9..15: phase difference and six weights
  int32_t libMarker = 0;          // 16: host-driven flag: 1 while an export runs an optimisation
};
OptCtl &optCtl();

// The optimisation state. X, B, L and R run over 0..100: X(0) is the objective target and
// X(1..n) the variables in the current optimiser's coordinates; B(0) the objective of the latest
// evaluation and B(1..n) its gradient; L(0) the circuit analyses of the current pass and L(1..n)
// the lower bounds of the Levenberg-Marquardt coordinates; R(0) the gradient search's smallest
// diagonal or the random search's best objective, R(1..n) the Levenberg-Marquardt ranges.
inline constexpr int32_t kOptVectorSize = 101;
using OptVector = std::array<float, kOptVectorSize>;
struct OptSpec {
  OptVector X{};
  OptVector B{};
  OptVector L{};
  OptVector R{};
  int32_t iterations = 0;  // iterations of the current optimiser run
  int32_t evaluations = 0; // objective evaluations; -1 makes the next one the first of a run
  float goalScale = 1.0f;  // largest magnitude of an active goal value (1 when tiny)
  float normaliser = 1.0f; // printed objectives are normaliser x internal objective
  int32_t phaseMode = 0;   // phase-shifter analysis request: 0 none, else the port count
  // Phase-shifter settings: circuit number, goal value, phase difference and six weights.
  int32_t phaseCircuit = 0;
  float phaseGoal = 0.0f;
  float phaseDifference = 0.0f;
  std::array<float, 6> phaseWeights{};
  std::array<float, 3> steps{}; // the line search's step, slope and start slope
  int32_t status = 0;           // run status word: -1 at the start of every run
  int32_t lastStopKey = 0;      // message key of the last optimiser's stop reason (no error)
  int32_t scalePass = 0;        // logical: the goal-scale pass is running
  // Each optimiser's current error, by kind: the gradient search's F*, the random search's best
  // objective Fb, the minimax objective and the Levenberg-Marquardt F.
  std::array<float, 4> currentError{};
};
OptSpec &optSpec();

// The variables' last accepted point in optimiser coordinates.
struct StartPoint {
  std::array<float, 100> x{};
};
StartPoint &startPoint();

// The shared cells of the optimiser work block.
struct OptWork {
  int32_t iterationLimit = 0;        // the optimiser stops or asks for more at this count
  float bestObjective = 0.0f;        // objective of the best point so far (internal units)
  std::array<float, 100> gradient{}; // last gradient of the best point
  int32_t printSwitch = 0;
  int32_t quietSwitch = 0;   // 0: the variables are listed every iteration
  int32_t trials = 0;        // the random search's trial count
  int32_t runIterations = 0; // the minimax iteration counter of the run
  int32_t lastSuccess = 0;   // the random search's trial of its last success (the linear run reads it)
  // With the oscillator analysis on, the least-squares optimiser's accepted point and last step,
  // for the oscillator search.
  std::array<float, 100> lmPoint{};
  std::array<float, 100> lmStep{};
};
OptWork &optWork();

// The statistics store: elements 1..2,000 (1-based) of single-precision reals. Elements 1 to 63
// are named settings and results; the reader lays out the rest: the toleranced-parameter records
// of 8 elements from element 45's value (101), then from F (`fill`, advanced past the records) the
// parameter map of the response model (49), the positions of the further parameters (46), the
// nominal area (47) and the sample area (48). Counts and positions held as reals are truncated.
// Elements 23, 26-29 and 33 belong to a statistics block that no reader writes: they keep the
// values ResetStatForInit gives them.
inline constexpr int32_t kStatElements = 2000;
inline constexpr int32_t kStatRecordWords = 8;
inline constexpr int32_t kStatSeedStart = 3948756; // every statistical evaluation starts here

// A count or position held as a real, truncated toward zero; 0 for one that is no integer of that
// size.
inline int32_t TruncWord(float v) { return v > -2.0e9f && v < 2.0e9f ? static_cast<int32_t>(v) : 0; }

// One toleranced-parameter record, a view of 8 elements of the store: offset 0 the distribution
// kind (1, 2 uniform; 3, 4 normal; 5 to 10 tabulated; even kinds relative), 1 the position of the
// value in the compiled circuit (0 or less: skipped), 2 the nominal, 3 a (lower end or truncation
// point), 4 the scale, 5 b (upper end or truncation point), 6 the table column (negative: no
// bounds checking) and 7 the row offset of the tabulated draws.
class TolRecord {
public:
  explicit TolRecord(std::span<float, kStatRecordWords> w) : w_(w) {}
  int32_t kind() const { return TruncWord(w_[0]); }
  int32_t position() const { return TruncWord(w_[1]); }
  float &nominal() { return w_[2]; }
  float a() const { return w_[3]; }
  float scale() const { return w_[4]; }
  float b() const { return w_[5]; }
  float column() const { return w_[6]; }
  float &offset() { return w_[7]; }

private:
  std::span<float, kStatRecordWords> w_;
};

struct StatOpt {
  std::array<float, 40> distribution{};
  std::array<float, 4> settings{1.0f, 1.2f, 0.01f, 1.0f};
  std::array<float, kStatElements> elements{};
  int32_t fill = 101;                 // F: next free element after the reader's areas
  bool tabulatedInUse = false;        // a tabulated distribution was named
  int32_t dataStatistics = 0;         // 1 when tabulated N-port data carry tolerances
  int32_t statSeed = 0;               // element 57: the statistics generator's seed, held as an integer
  int32_t noiseRecord = 0;            // first record of the toleranced two-port noise values (t0)
  bool tablesLoaded = false;          // the tabulated distributions were read for the draws
  std::array<bool, 2> tableWrapped{}; // "B5D", "B5S" started again from row 1 in this evaluation

  // Element k (1-based); callers check the range first.
  float &at(int32_t k) { return elements[static_cast<size_t>(k - 1)]; }
  float at(int32_t k) const { return elements[static_cast<size_t>(k - 1)]; }
  static bool holds(int32_t k) { return k >= 1 && k <= kStatElements; }
  // Element k read as an integer (truncated).
  int32_t count(int32_t k) const { return TruncWord(at(k)); }
  // The record whose first element is `first`; callers check first..first+7 with holdsRecord.
  TolRecord record(int32_t first) {
    return TolRecord(std::span<float, kStatRecordWords>(elements.data() + first - 1, kStatRecordWords));
  }
  static bool holdsRecord(int32_t first) {
    return first >= 1 && first + kStatRecordWords - 1 <= kStatElements;
  }
  // First element of record t (from 1): the records follow one another from element 45's value.
  int32_t recordFirst(int32_t t) const { return count(45) + kStatRecordWords * (t - 1); }

  // The named elements.
  float &statIterLimit() { return at(11); }  // yield sample count N (0 plain optimisation)
  float &activePoints() { return at(23); }   // active-point option of the goal sweep
  float &statSwitch() { return at(24); }     // response-model option (1.0 quadratic)
  float &stepMultiplier() { return at(26); } // sensitivity step multiplier h
  float &weightOption() { return at(27); }
  float &weightFloor() { return at(28); }
  float &discards() { return at(29); }      // uniform numbers discarded after the seed is set
  float &restoreOption() { return at(33); } // 0: the searches put the best point back
  float &recordCount() { return at(41); }   // m, toleranced-parameter records
  float &furtherCount() { return at(42); }  // m2, further (carried) parameters
  float &lastSample() { return at(43); }    // 0 nominal
  float &lastStep() { return at(44); }      // last sensitivity step
  float &recordBase() { return at(45); }    // the element before the first record
  float &furtherList() { return at(46); }   // first element of the further parameters' positions
  float &nominalArea() { return at(47); }
  float &sampleArea() { return at(48); }
  float &modelMap() { return at(49); }
  float &modelParams() { return at(50); }  // mm, parameters of the response model
  float &samplingFlag() { return at(52); } // 1.0 while the sample loop runs
  float &weightBase() { return at(53); }
  float &modelSteps() { return at(54); }
  float &modelState() { return at(55); }
  float &failFlag() { return at(56); }
  float &yieldEstimate() { return at(60); } // -1 while not computed
  float &bestYield() { return at(61); }
  float &previousYield() { return at(62); }
  float &bestObjective() { return at(63); }
};
StatOpt &statOpt();

// What the element models read of the statistics store: the sampling flag (element 52), the
// number of the sample in the circuit (element 43), the first record of the toleranced two-port
// noise values, and the records. The element models hold a record by the index the readers hand
// out, its position word (first element + 1): at index t the distribution code is record(t), the
// word that must be 0 (the position) record(t+1), the lower bound record(t+3), the scale
// record(t+4) and the upper bound record(t+5).
struct StatSettings {
  float flag() const { return statOpt().at(52); }
  int32_t sample() const { return statOpt().count(43); }
  int32_t t0() const { return statOpt().noiseRecord; }
  // Whether words t..t+5 of a record lie in the store.
  static bool holds(int32_t t) { return t >= 2 && t + 4 <= kStatElements; }
  float record(int32_t k) const { return statOpt().at(k - 1); }
  // The store's first element of the record at index t.
  static int32_t first(int32_t t) { return t - 1; }
};
inline StatSettings statSettings() { return {}; }

// The state of the uniform generator: the random search's seed word and the constants that the
// first call of a run computes (M2 = 0 until then): half the integer range M2, the multiplier,
// the increment, the overflow bound and the scale 0.5 / M2.
struct RandState {
  int32_t searchSeed = 0;
  int32_t m2 = 0;
  int32_t ia = 0;
  int32_t ic = 0;
  int32_t mic = 0;
  double scale = 0.0;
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

// The optimisation variables, rows 0..count-1 (at most 100): per row the position of the
// variable's middle word in the compiled circuit (`location`; lower limit before it, upper limit
// after it), its kind (`typeWord`: 0 unbounded, 1 bounded, 3 unbounded and indirect, 4 bounded and
// indirect; the reader also writes the range marker of a named value, 2 or 16, and the negated
// slot of a data item, both direct and bounded), the initial value (`start`) and the current one,
// a link word, the at-limit mark (`stateWord`: 0 free, 1.0 at a limit, -1/+1 from the gradient
// search), the display unit word and factor (`unitCode`), and for the harmonic-balance variables
// the nonlinear code (`kindCode`) and source number (`ordinal`).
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
  std::array<float, 100> stateWord{};
  std::array<float, 100> kindCode{};
  std::array<float, 100> ordinal{};
};
VarTab &varTab();

// The goal evaluation as the tuning run uses it: the tuning-evaluation flag (1 while a tuning
// analysis evaluates the error function) and the error-function value it leaves.
struct TuneEval {
  int32_t flag = 0;
  double errorFunction = 0.0;
};
TuneEval &tuneEval();
// The second argument of the current command level while the linear tuning run evaluates the
// error function: the evaluation leaves the tuned values in place.
inline constexpr int32_t kTuningEvalArgument = 3;

// Set at the end of every objective evaluation that did not stop on a message of its own; the
// command loop clears it before a command and the optimisation control tests it before it reports.
struct AnalysedFlag {
  bool on = false;
};
AnalysedFlag &analysedFlag();
// Owner resets used by the run set-up.
// Distribution arrays 0; the four settings 1.0, 1.2, 0.01, 1.0; the store 0 but for element 26
// (1.0), 28 (0.01) and 60 (-1), and F 101.
void ResetStatForInit();
void ResetVarTabForInit(); // names blank, the two integer arrays 0
void ResetVarTabForRun();  // the 20 further words 0
void ResetOptSpecPhase();  // phase-shifter mode of the goals := 0
void ResetOptSpecStatus(); // status word of the goals := 0
void ResetOptSpecScale();  // goal scale and objective normaliser := 1 (an evaluation outside a run)
void ResetRandState();     // M2 := 0: the generator's constants are computed again

// The optimiser that runs.
inline constexpr int32_t kOptimiserGradient = 0;
inline constexpr int32_t kOptimiserRandom = 1;
inline constexpr int32_t kOptimiserMinimax = 2;
inline constexpr int32_t kOptimiserLevMar = 3;
struct OptimiserKind {
  int32_t kind = kOptimiserGradient;
};
OptimiserKind &optimiserKind();

// Progress of an optimisation as the step reports read it, from the optimisation cells: the
// circuit analyses of the pass (L(0)), the evaluation and iteration counters (the optimisation's,
// the random search's trials and the minimax run's), each optimiser's current error (by kind), the
// objective normaliser and the circuit header's full-analysis flag (a logical word).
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
OptProgress optProgress();

// The least-squares optimiser's store of residuals and Jacobian rows, which the goal evaluation
// fills: the residual count K (set before a run), the residual-only flag (the goal evaluation then
// stops after the nominal pass), the residual counter (cleared before every evaluation, raised by
// each stored residual), the step length of the latest trial point, and per residual k (from 1)
// r(k) and its derivatives by the variables' coordinates, J(k, j) for j = 1..100. The store is
// sized from K and grows when more residuals arrive than K announced, so no count overruns it.
struct LmState {
  int32_t K = 0;
  int32_t residualOnly = 0; // logical
  int32_t counter = 0;
  double stepLength = 0.0;
  std::vector<double> r;
  std::vector<double> J; // row k - 1 holds J(k, 1..100)

  // Sizes the store for K residuals (keeps nothing).
  void Size(int32_t count);
  // Stores the next residual (counter + 1) with its derivatives (the first 100 are kept; none
  // while the evaluation is residual-only).
  void Store(double residual, std::span<const double> derivatives);
  double &jac(int32_t k, int32_t j) { return J[static_cast<size_t>((k - 1) * kLmColumns + (j - 1))]; }
  double jac(int32_t k, int32_t j) const { return J[static_cast<size_t>((k - 1) * kLmColumns + (j - 1))]; }
  static constexpr int32_t kLmColumns = 100;
};
LmState &lmState();

// The goal values of one linear goal sweep: room for 500 single reals, filled from the first slot
// in evaluation order; `count` slots are in use.
inline constexpr int32_t kGoalValueSlots = 500;
struct GoalValueBlock {
  std::array<float, kGoalValueSlots> values{};
  int32_t count = 0;
};
GoalValueBlock &goalValueBlock();

// The weighted goal deviations of the latest evaluation in deviation mode: the nominal deviation
// list R(1..count), its largest entry M, and the derivative table (row i, column v: the derivative
// of deviation i by variable v in the optimiser's coordinates; during the sweep column 1 holds the
// nominal deviations and column v those of pass v). Beside it the goal sweep's entry counter of the
// current pass, the current column and the two flags the goal terms set for the deviation store.
inline constexpr int32_t kGoalDevRows = 500;
inline constexpr int32_t kGoalDevColumns = 100;
struct GoalDevTab {
  std::array<float, kGoalDevRows> R{};
  int32_t count = 0;
  float M = 0.0f;
  int32_t counter = 0;
  int32_t column = 0;
  int32_t twoSided = 0;
  int32_t twoEntry = 0;
  std::array<float, static_cast<size_t>(kGoalDevRows) * kGoalDevColumns> table{};

  // Deviation i (1..500) by variable v (1..100); callers check the ranges.
  float &d(int32_t i, int32_t v) { return table[static_cast<size_t>((i - 1) * kGoalDevColumns + (v - 1))]; }
  float d(int32_t i, int32_t v) const {
    return table[static_cast<size_t>((i - 1) * kGoalDevColumns + (v - 1))];
  }
};
GoalDevTab &goalDevTab();

// The evaluation kind that the goal evaluation sets before a sweep; kind 11 widens every goal
// window to the whole frequency axis.
inline constexpr int32_t kEvalAllWindows = 11;
struct GoalEvalKind {
  int32_t kind = 0;
};
GoalEvalKind &goalEvalKind();

} // namespace qjeng
