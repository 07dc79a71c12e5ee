// What the engine frame uses of the circuit-file input: the compiled circuit array, the reader
// state, the circuit table and the other blocks that a load fills, and the load operations.
// The circuit-file input fills these in; until it lands, engine/api/standins/ holds the blocks
// and makes each operation report that the circuit-file input is not available.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace qjeng {

inline constexpr int32_t kCompiledCircuitWords = 50000;
inline constexpr int32_t kFirstFreeWord = 51; // upward fill pointer after a reset
inline constexpr int32_t kMaxCircuits = 20;
inline constexpr int32_t kMaxVariables = 100;
inline constexpr int32_t kSubCktWords = 5000;

// The compiled circuit: single-precision words, positions counted from 1, filled upwards from
// the low end and downwards from the high end.
struct CompiledCircuit {
  std::array<float, kCompiledCircuitWords> words{};
  int32_t upFill = kFirstFreeWord;          // next free position, counted upward
  int32_t downFill = kCompiledCircuitWords; // downward fill pointer
  int32_t AnalysisKind = 0;                 // 1000 linear, 2000 nonlinear, 0 before a load
  int32_t circuitState = 0;                 // 0 none, 1 text in the line buffer, 2 read
  int32_t runMode = 1;                      // 1 after reset, 2 when an export starts an analysis
  int32_t iterLimit = 0;                    // iteration limit of the optimisations
  int32_t outBlockFlag = 0;
  int32_t freqPairsFlag = 0;    // group-delay frequency pairs in use
  int32_t loadedWord = 0;       // 0 when no circuit is loaded
  int32_t nFreq = 0;            // number of analysis frequencies
  int32_t freqListPos = 0;      // frequency k at freqListPos + k - 1
  int32_t lastValueListPtr = 0; // index of the last value-list pointer
  int32_t nVars = 0;            // number of variables
  int32_t elementPos = 0;       // current element's position word
  int32_t readerLowerBound = 0;
  int32_t tuneHeaderWord = 0; // reset by each tuning run

  // 1-based access; callers check the range first.
  float &at(int32_t pos) { return words[static_cast<size_t>(pos - 1)]; }
  float at(int32_t pos) const { return words[static_cast<size_t>(pos - 1)]; }
};
CompiledCircuit &circuit();

// The reader state. `errCount` is the reader's status word: -1 tells the reader to stop
// (set by ChkRoom on a full array and by a stop request); a positive count is bad lines.
struct CktState {
  int32_t curLine = 0;
  int32_t cursor = 0;
  int32_t errCount = 0;
  int32_t currentField = 0;
  std::array<int32_t, 8> counters{};
  std::array<char, 64> fieldText{};
  std::array<std::array<std::array<char, 16>, 10>, 2> rows{};
};
CktState &cktState();

// The circuits of the loaded file: names in definition order, a kind code per circuit
// (201..223 a port circuit with kind - 200 ports; 8 a reference termination) and the result
// entry of each (a compiled-circuit position, held as a real).
struct CircuitTable {
  int32_t count = 0;
  std::array<std::array<char, 64>, kMaxCircuits> names{};
  std::array<float, kMaxCircuits> kinds{};
  std::array<float, kMaxCircuits> results{};
  std::array<int32_t, kMaxCircuits> refCount{};
};
CircuitTable &circuitTable();

struct SubCktTab {
  int32_t count = 0;
  std::array<int32_t, kSubCktWords> words{};
};
SubCktTab &subCktTab();

// Tuning and line-editor state, reset at each load.
struct TuneState {
  int32_t mode = 0; // -1 on while a nonlinear tuning load is open
  int32_t item = 1;
  int32_t capacity = 100;
  int32_t count = 0;
  std::array<std::array<char, 3>, 100> marks{};
  std::array<std::array<char, 30>, 100> texts{};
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

// Operations. The loaders return true when the circuit was read without error.
bool LoadLinCkt();
bool LoadNlCkt();
void PreScan();
void RdCktFile();
void CktSetup(int32_t &status);
int32_t TuneDef(int32_t id, std::string_view name, std::string_view unit);
void ChkTune(int32_t b, int32_t a, std::string_view item, int32_t &code, int32_t c, int32_t d,
             std::span<std::array<char, 64>, 5> texts);
void NxtElm();
int32_t PathSepChr();

// Owner resets used by the run set-up; each resets only its own block.
void ResetCompiledCircuit();  // fill pointers and header words as after a reset
void ResetReaderRows();       // the two rows of ten 16-character texts
void ResetReaderCounters();   // current field, counters and cursor words, subcircuit table
void ResetTuneState();        // item 1, capacity 100, count 0 and the texts (not the mode)
void SetTuneMode(int32_t on); // tuning-mode word (-1 on)
void SetBaseName(std::string_view workFileName);

} // namespace qjeng
