// The shared blocks of a loaded circuit: the compiled circuit array, the reader state, the circuit
// table, the line mark map, the tuning and DATA-item state, the variable locations, the ambient
// temperature, the frequency plan and the element walk's position words, with their owner resets.
// The circuit-file input fills them; the analyses and the frame read them.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "qjeng.h" // AnalysisKind

namespace qjeng {

inline constexpr int32_t kCompiledCircuitWords = 50000;
inline constexpr int32_t kFirstFreeWord = 51; // upward fill pointer after a reset
inline constexpr int32_t kMaxCircuits = 20;
inline constexpr int32_t kMaxVariables = 100;
inline constexpr int32_t kSubCktWords = 5000;

// The compiled circuit: single-precision words, positions counted from 1, filled upwards from
// the low end (`upFill`, LowFill) and downwards from the high end (`downFill`, HighFill). Words
// 1 to 50 hold the first segment of the block directory.
struct CompiledCircuit {
  std::array<float, kCompiledCircuitWords> words{};
  int32_t upFill = kFirstFreeWord;             // LowFill: next free position, counted upward
  int32_t downFill = kCompiledCircuitWords;    // HighFill: next free position, counted downward
  int32_t DirSegmentBase = 0;                  // position just before the current directory segment
  int32_t DirWordsUsed = 0;                    // words of that segment used by pairs (0..48)
  ::AnalysisKind AnalysisKind = kAnalysisNone; // linear or nonlinear; none before a load
  int32_t circuitState = 0;                    // LoadState: 0 none, 1 loading, 2 loaded
  int32_t runMode = 1;                         // 1 after reset, 2 when an export starts an analysis
  int32_t iterLimit = 0;                       // iteration limit of the optimisations
  int32_t FullAnalysis = 0; // logical: the next objective evaluation runs the analysis with its reports
  int32_t outBlockFlag = 0;
  int32_t GroupDelayPairs = 0;   // 1 group-delay pairs in use, -1 negative perturbation, else 0
  float GroupDelayPert = 0.001f; // group-delay perturbation ("pert")
  int32_t ProbeElementsSeen = 0; // -1 when a circuit block holds vprb or iprb
  int32_t ProbeMode = 0;         // -1 in a linear load with probes
  int32_t CircuitBlockCount = 0; // circuit blocks of the file
  int32_t NPortDefCount = 0;     // n-port definitions of the last circuit block
  int32_t LabelLine = 0;         // 1 while the line in hand begins with a label
  int32_t LastNPortLine = 0;     // block line number of the last n-port definition
  int32_t CircuitLevel = 0;      // block code base while reading; walked block while loading
  int32_t ReadIncomplete = 0;    // -1 until a read ends without a counted error
  int32_t ElabRequest = 0;       // -1 when the elaboration may run
  int32_t loadedWord = 0;        // 0 when no circuit is loaded
  int32_t nFreq = 0;             // number of analysis frequencies
  int32_t freqListPos = 0;       // frequency k at freqListPos + k - 1
  int32_t FreqPlanFlag = 0;      // -1 once a FREQ block has been entered
  int32_t lastValueListPtr = 0;  // index of the last value-list pointer
  int32_t nVars = 0;             // number of variables
  int32_t elementPos = 0;        // current element's position word
  int32_t readerLowerBound = 0;
  int32_t tuneHeaderWord = 0; // reset by each tuning run
  int32_t HalfPoints = 0;     // -1 or 1: every other analysis point solves the linear network
  // The nonlinear-devices flag (logical; the load sets it in a nonlinear or probe load, the reader
  // clears it) and the two counts the linear solve's size estimate adds for such circuits.
  int32_t NlDevicesFlag = 0;
  int32_t NlStateCount = 0;
  int32_t NlPortCount = 0;
  // The grid flag (logical): the sampling plan skips its grid set-up and the probes their grid
  // spectra.
  int32_t NlGridFlag = 0;
  // The block comparison of the linear run (mode 0 none, 1 one-port, 2 two-port blocks, with the
  // stored-block positions of the two blocks) and the error-function tuning switch, both set by
  // the circuit file's options.
  int32_t CompareMode = 0;
  int32_t CompareFirst = 0;
  int32_t CompareSecond = 0;
  int32_t ErrFnTuning = 0;
  // The optimiser-evaluation word (logical): set by the optimisers while they evaluate the
  // circuit, cleared by the nonlinear run entries.
  int32_t OptEvalWord = 0;
  // The solve order of the circuit blocks where it differs from the directory's: per moved block
  // (its directory start, the start of the block the walk takes in its place).
  std::vector<std::pair<int32_t, int32_t>> BlockRemap;

  // The frequency records a data set holds: one per analysis frequency, each frequency of a
  // group-delay pair its own, and one where the plan has none.
  int32_t dataRecords() const { return std::max(nFreq, 1); }

  // 1-based access; callers check the range first.
  float &at(int32_t pos) { return words[static_cast<size_t>(pos - 1)]; }
  float at(int32_t pos) const { return words[static_cast<size_t>(pos - 1)]; }
};
namespace detail {
// The loaded circuit's words (circuit_blocks.cpp). Every record the walks decode is a run of reads
// through circuit(), so the accessor is inline.
extern CompiledCircuit gCircuit;
} // namespace detail
inline CompiledCircuit &circuit() { return detail::gCircuit; }

// True for a position inside the compiled circuit (positions count from 1).
inline bool InCompiledCircuit(int32_t pos) { return pos >= 1 && pos <= kCompiledCircuitWords; }

// The word at `pos` read as an integer, truncated toward zero. A position outside the array, or a
// word that is not a finite number of integer size, reads as 0, so that a damaged link ends a walk
// instead of casting out of range.
inline int32_t CircuitIntWord(int32_t pos) {
  if (!InCompiledCircuit(pos))
    return 0;
  const float v = circuit().at(pos);
  return v > -2.0e9f && v < 2.0e9f ? static_cast<int32_t>(v) : 0;
}

// Word k of the compiled circuit := x in single precision (nothing outside 1..50,000).
inline void SetParVal(double x, int32_t k) {
  if (InCompiledCircuit(k))
    circuit().at(k) = static_cast<float>(x);
}

// The reader state. `errCount` is the reader's status word: -1 tells the reader to stop
// (set by ChkRoom on a full array and by a stop request); a positive count is bad lines.
struct CktState {
  int32_t curLine = 0;
  int32_t cursor = 0;
  int32_t errCount = 0;
  int32_t currentField = 0;
  std::array<int32_t, 8> counters{};
  int32_t deviceCount = 0;  // nonlinear device lines of the file
  int32_t probeCount = 0;   // probe lines of the file
  int32_t elementLines = 0; // element lines of the file
  std::array<char, 64> fieldText{};
  std::array<std::array<std::array<char, 16>, 10>, 2> rows{};
};
CktState &cktState();

// Kinds of a circuit-table entry.
enum CircuitKind : int32_t {
  kCktPending = 0,      // named, not yet defined (instances may wait on it)
  kCktValue = 1,        // named value
  kCktEquation = 6,     // equation (also a four-port data item)
  kCktVariable = 16,    // optimisation variable
  kCktNameParam = 20,   // name given by a name parameter
  kCktNoiseData = 55,   // noise data still owed by the DATA block
  kCktPortsFirst = 201, // circuit with kind - 200 ports
  kCktPortsLast = 223,
  kCktModelBase = 13000, // model of element type kind - 13000
};

// The circuits and named values of the loaded file: names in definition order, a kind code per
// entry (see CircuitKind) and the start word of each (a compiled-circuit position, held as a
// real; for a pending circuit the head of its chain of waiting instances). The usage word, unit
// word and unit code serve the data items.
struct CircuitTable {
  int32_t count = 0;
  std::array<std::array<char, 64>, kMaxCircuits> names{};
  std::array<float, kMaxCircuits> kinds{};
  std::array<float, kMaxCircuits> results{};
  std::array<int32_t, kMaxCircuits> refCount{};
  std::array<float, kMaxCircuits> usage{};
  std::array<std::array<char, 4>, kMaxCircuits> unitWord{};
  std::array<float, kMaxCircuits> unitCode{};
  std::array<int32_t, kMaxCircuits> excitationMark{}; // non-zero: the circuit may take EXCT lines
  int32_t probeSwitch = 0; // node-voltage probes: lowest bit set when on; the reader clears it
};
CircuitTable &circuitTable();

// Per circuit-file line one word: 10 times the position of the line's record plus a digit for
// the record's kind, 0 for a line without one; beside it the 16-character element name of each
// line, blank when it has none. Lines past kSubCktWords are not kept (and not tunable).
using LineMarkNames = std::array<std::array<char, 16>, kSubCktWords>;
constexpr LineMarkNames BlankLineMarkNames() {
  std::array<char, 16> blank{};
  blank.fill(' ');
  LineMarkNames names{};
  names.fill(blank);
  return names;
}
struct LineMarkMap {
  int32_t count = 0;
  std::array<int32_t, kSubCktWords> words{};
  int32_t continuations = 0; // continuation lines of the previous logical line still to enter
  LineMarkNames names = BlankLineMarkNames();
  // Lines from the first whose word or name may differ from a fresh map's: whoever writes a line
  // raises it, so that a reset writes only those (a small file's load then touches a page of the
  // map's 100 kB instead of all of them).
  int32_t written = 0;
  void NoteWritten(int32_t line) { written = std::max(written, std::min(line, kSubCktWords)); }
};
LineMarkMap &lineMarkMap();
void ResetLineMarkMap(); // as a fresh map: no lines, words 0, names blank

// Tuning and line-editor state, reset at each load. `item` is the line the editor shows first in
// tuning mode; count, capacity, marks and texts are the editor's list of saved versions (a
// 3-character name and a 30-character stamp each).
struct TuneState {
  int32_t mode = 0; // -1 on while a nonlinear tuning load is open
  int32_t item = 1;
  int32_t capacity = 100;
  int32_t count = 0;
  std::array<std::array<char, 3>, 100> marks{};
  std::array<std::array<char, 30>, 100> texts{};
  int32_t editTuning = 0;  // 1: the line editor runs in tuning mode
  int32_t tunePending = 0; // 1: the editor runs the tuning dialogue before its first prompt
  // Tuning of one value of the held circuit: the information block still owed to the report, the
  // sweep (start, stop, step, current value; SweepCount steps done, -1 while armed), the mode (2
  // the value is a word of the compiled circuit, 1 it is written into its line), the tuned word.
  int32_t TuneInfoPending = 0;
  float sweepStart = 0.0f;
  float sweepStop = 0.0f;
  float sweepStep = 0.0f;
  float sweepValue = 0.0f;
  int32_t SweepCount = 0;
  int32_t SweepActive = 0;
  int32_t TuneMode = 0;
  int32_t tunedWord = 0;
  int32_t PauseFlag = 0;
  // The console tuning tools' numbered backups of the circuit text made in this run: per backup
  // its three-digit number and a 26-character stamp (date, two blanks, time); the line and field
  // of the value tuned in line mode.
  int32_t backupCount = 0;
  int32_t backupLimit = 100;
  std::array<int32_t, 100> backupNumbers{};
  std::array<std::array<char, 26>, 100> backupStamps{};
  int32_t lineModeLine = 0;
  int32_t lineModeField = 0;
  std::array<char, 260> baseName{};
};
TuneState &tuneState();

// The DATA block reader's current item.
struct DataItem {
  std::array<char, 96> fileName{};
  char flag = 'n';
  int32_t itemFlag = 0;
};
DataItem &dataItem();

// Variables: per variable the compiled-circuit position of its value (held as a real).
struct VarLocations {
  std::array<float, kMaxVariables> location{};
};
VarLocations &varLocations();

// Ambient temperature in kelvin read by the element models.
struct AmbientBlock {
  double temperature = 298.0;
};
AmbientBlock &ambient();

// The frequency plan of the linear analysis from the FREQ block: a time-domain set (frequencies
// i/T) or a pulse set (f0 + i dfp); read by the time-domain responses. Logicals: -1 true.
struct FreqDef {
  int32_t timeFlag = 0;
  int32_t pulseFlag = 0;
  float dt = 0.0f;            // time step, seconds
  int32_t expectedPoints = 0; // frequency points N of the set
  int32_t timePoints = 0;     // time samples M
  float f0 = 0.0f;            // pulse carrier frequency, hertz
  float tau = 0.0f;           // pulse width (third pulse value), seconds
  float dfp = 0.0f;           // frequency step of the pulse spectrum, hertz
};
FreqDef &freqDef();

// The circuit walk of NxtElm: the kind word of the record it loaded last (12 for the record that
// FndElm12 seeks, -999 past the end of the array; a caller sets -998, with the position words
// zeroed, to start a walk from the beginning) and the walker's position words.
struct ElementWalk {
  int32_t recordKind = 0;
  int32_t position = 0; // cursor in the walked block's pointer list
  int32_t segment = 0;  // directory segment base of the walked block
  int32_t slot = 0;     // directory words used up to the walked block's pair
};
namespace detail {
extern ElementWalk gElementWalk; // circuit_blocks.cpp
} // namespace detail
inline ElementWalk &elementWalk() { return detail::gElementWalk; }

// Noise reference impedance (ohms) of the two-port noise models, which denormalise the optimum
// source admittance with it. Fixed at 50 ohms until the circuit file names its source.
inline double noiseRefZ() { return 50.0; }

// Owner resets used by the run set-up; each resets only its own block.
void ResetCompiledCircuit();      // fill pointers and header words as after a reset
void ResetCompiledCircuitWords(); // words 1 to 50, the fill pointers and the directory state
void ResetReaderRows();           // the two rows of ten 16-character texts
void ResetReaderCounters();       // current field, counters and cursor words, line mark map
void ResetTuneState();            // item 1, capacity 100, count 0, the texts and the sweep (not the mode)
void SetTuneMode(int32_t on);     // tuning-mode word (-1 on)
void SetBaseName(std::string_view workFileName);

} // namespace qjeng
