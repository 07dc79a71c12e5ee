// The working tables of the loaded nonlinear results: the analysis points with their swept values,
// the distinct values of each swept variable, the running variables, one entry per device and per
// port entry, one per node, and which devices have characteristic tables in the display file.
// loadResults builds them from the results file (and the display file) the host named.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/datamgr/matrix/nd_matrix.h"

namespace qjeng::dm {

// At most this many states and names per entry.
inline constexpr int32_t kEntryIndices = 4;

struct ResultEntry {
  int32_t type = 0;       // family code of a device; 0 for a port entry
  int32_t stateCount = 0; // states of the entry (ports of its family)
  std::array<int32_t, kEntryIndices> stateIndices{};
  int32_t nameCount = 0;
  std::array<int32_t, kEntryIndices> nameIndices{};
  std::string ownName; // empty: none
  std::array<std::string, kEntryIndices> names;
  int32_t displayFlag = 0; // 1: the display file holds rows for it
};

struct NodeEntry {
  int32_t kind = 0;         // its sign selects how V and I are taken
  int32_t wavePosition = 0; // 1-based waveform position
  std::string name;         // empty: none
};

struct RunningVariable {
  std::string name; // runVarLabel
  int32_t index = 0;
  int32_t dimension = 0; // swept together share one, from 1
  int32_t distinctCount = 0;
};

struct WorkTables {
  int32_t pointCount = 0;
  MatrixPtr points;                // int, one point number per distinct analysis point
  MatrixPtr sweptValues;           // double, points x swept variables
  std::vector<MatrixPtr> distinct; // double, per swept variable, its distinct values in sweep order
  std::vector<int32_t> distinctCounts;
  std::vector<RunningVariable> runVars;
  std::vector<ResultEntry> entries; // devices, then port entries
  std::vector<NodeEntry> nodes;
};
WorkTables &workTables();

// Loads the named results into the working tables: 0, or the status after a report.
int32_t loadResults();
// Loads unless the results are loaded and the last load did not fail.
int32_t loadResultsWhenNeeded();

// Swept value of variable v at point p, the k-th distinct value of v (all 0-based; 0 outside).
double sweptValueAt(int32_t p, int32_t v);
double distinctValueAt(int32_t v, int32_t k);
// The quantity class of data over swept variable v (0-based): 1 when the variable steps by ratio
// (its axis is logarithmic), else 0.
int32_t sweptAxisClass(int32_t v);

} // namespace qjeng::dm

namespace qjeng {

// Marks the results as not loaded: the next results request reads the results file again.
void clearResultsLoaded();

} // namespace qjeng
