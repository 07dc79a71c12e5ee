// The shared blocks of a loaded circuit at their full sizes, with the resets the run set-up and the
// reader use.
#include "engine/core/blocks/circuit_blocks.h"

#include <algorithm>

#include "engine/core/blocks/circuit_layout.h"
#include "engine/core/blocks/precise_blocks.h"

namespace qjeng {

CompiledCircuit detail::gCircuit;
ElementWalk detail::gElementWalk;
using detail::gCircuit;
using detail::gElementWalk;

namespace {
CktState gCktState;
CircuitTable gCircuitTable;
// Blank names from the library's file, not from an initialiser at every start.
constinit LineMarkMap gLineMarkMap;
TuneState gTuneState;
DataItem gDataItem;
VarLocations gVarLocations;
AmbientBlock gAmbient;
FreqDef gFreqDef;

template <class Rows> void Blank(Rows &rows) {
  for (auto &r : rows)
    r.fill(' ');
}
} // namespace

CktState &cktState() { return gCktState; }
CircuitTable &circuitTable() { return gCircuitTable; }
LineMarkMap &lineMarkMap() { return gLineMarkMap; }
TuneState &tuneState() { return gTuneState; }
DataItem &dataItem() { return gDataItem; }
VarLocations &varLocations() { return gVarLocations; }
AmbientBlock &ambient() { return gAmbient; }
FreqDef &freqDef() { return gFreqDef; }

void ResetCompiledCircuitWords() {
  ClearPreciseBlocks();
  gCircuit.BlockRemap.clear();
  std::fill_n(gCircuit.words.begin(), kDirSegmentWords, 0.0f);
  gCircuit.upFill = kFirstFreeWord;
  gCircuit.downFill = kCompiledCircuitWords;
  gCircuit.DirSegmentBase = 0;
  gCircuit.DirWordsUsed = 0;
}

void ResetCompiledCircuit() {
  ResetCompiledCircuitWords();
  gCircuit.AnalysisKind = kAnalysisNone;
  gCircuit.loadedWord = 0;
}

void ResetReaderRows() {
  for (auto &row : gCktState.rows)
    Blank(row);
}

void ResetReaderCounters() {
  gCktState.currentField = 0;
  gCktState.counters.fill(0);
  gCktState.curLine = 0;
  gCktState.cursor = 0;
  gLineMarkMap.count = 0;
  std::fill_n(gLineMarkMap.words.begin(), gLineMarkMap.written, 0);
  gLineMarkMap.continuations = 0;
}

void ResetLineMarkMap() {
  LineMarkMap &m = gLineMarkMap;
  constexpr std::array<char, 16> kBlank = BlankLineMarkNames()[0];
  std::fill_n(m.words.begin(), m.written, 0);
  std::fill_n(m.names.begin(), m.written, kBlank);
  m.count = 0;
  m.continuations = 0;
  m.written = 0;
}

void ResetTuneState() {
  gTuneState.item = 1;
  gTuneState.capacity = 100;
  gTuneState.count = 0;
  Blank(gTuneState.marks);
  Blank(gTuneState.texts);
  gTuneState.TuneInfoPending = 0;
  gTuneState.SweepActive = 0;
  gTuneState.SweepCount = 0;
  gTuneState.PauseFlag = 0;
  gTuneState.backupCount = 0;
  gTuneState.backupLimit = 100;
}

void SetTuneMode(int32_t on) { gTuneState.mode = on; }

void SetBaseName(std::string_view workFileName) {
  size_t end = workFileName.find('.');
  if (end == std::string_view::npos)
    end = workFileName.find(' ');
  if (end == std::string_view::npos)
    end = workFileName.size();
  end = std::min(end, gTuneState.baseName.size());
  gTuneState.baseName.fill(' ');
  std::copy_n(workFileName.begin(), end, gTuneState.baseName.begin());
}

} // namespace qjeng
