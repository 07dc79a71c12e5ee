// The reading side of the two files a nonlinear run leaves beside its circuit: the results file
// (unformatted records, every version the engine wrote) read into the tables of `ResultsTables`,
// and the display file (fixed-width text) read one `DisplayTable` at a time.
//
// The record names are the writer's (engine/core/results/results_format.h: S1..S27, P1..P15); the counts
// are read by the writer's names. Three of those differ from what the tables below call them: the
// writer's `stateCount` (position 4) and `portCount` (5) together make the waveform quantities, and
// its `devicePortCount` (8) sizes the state group of each point.
//
// Every count the file gives is checked before it sizes or indexes a table, and no table may be
// larger than the file could fill: a file that breaks one of these limits is refused with
// `kResultsUnreadable` before anything is allocated for it. A file whose header gives its point
// count (the engine's writer sets it when it completes the file) must end behind exactly that many
// blocks; any other end, and a count the writer never set, is `kResultsIncomplete`.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/results/results_format.h"
#include "engine/datamgr/matrix/nd_matrix.h"

namespace qjeng::dm {

// The units the two files are read on.
inline constexpr int32_t kResultsReadUnit = 84;
inline constexpr int32_t kDisplayReadUnit = 83;

// Statuses beyond those of the sequential read (0, -1 end of file, positive errors).
inline constexpr int32_t kResultsEnd = -2;         // the points ended where a file may end
inline constexpr int32_t kResultsUnreadable = 101; // a count or a table the file cannot hold
// The file was cut short: it ends inside a point's block, holds another number of points than its
// header gives, or its writer never completed it.
inline constexpr int32_t kResultsIncomplete = 102;

// Device numbers of the user-model name lists.
inline constexpr int32_t kNameListDevices = 50;

// The tables of one port circuit's port data, each indexed by port circuit.
enum PortCircuitWord : int32_t { kPcOrigPorts, kPcMatrixPorts, kPcDevices, kPcSources, kPcItems, kPcWords };

// One value group of the points: the DC value of each quantity, and its phasor on every line.
struct ValueGroup {
  MatrixPtr dc;      // double, quantities
  MatrixPtr phasors; // complex double, lines x quantities (extent 1 without lines)
};

struct ResultsTables {
  // S1, S2.
  int32_t year = 0;
  double version = 0.0;
  bool pointsDeclared = false; // the header gives the point count (files of other writers do not)
  int32_t declaredPoints = 0;
  int32_t pointsRead = 0;                    // the points read so far
  std::array<int32_t, kCountItems> counts{}; // position p at index p - 1; position 38 is `real38`
  double real38 = 0.0;
  int32_t count(CountItem item) const { return counts[static_cast<size_t>(countIndex(item))]; }
  int32_t waveCount = 0; // stateCount + portCount: the waveform quantities
  // S3: the rows of the sweep table.
  int32_t sweepRows = 0;
  // S5..S7: the name count of each user-model family code, in the file's order.
  std::array<int32_t, kNameListDevices> deviceNameCounts{};

  // --- The description (S8..S27).
  MatrixPtr outputTable;                    // int, 6 x outputCount (output 1 all zero)
  std::array<MatrixPtr, 4> outputWords;     // int, outputCount each
  MatrixPtr lineTable;                      // int, 3 x lineCount: harmonic index per tone
  MatrixPtr lineFrequencies;                // double, lineCount + 1
  MatrixPtr lineMap;                        // int, lineCount + 1 (P2)
  std::array<MatrixPtr, 2> pairTables;      // int, sourceEntryCount each: port, line
  MatrixPtr sourceFirst;                    // int, sourceCount
  MatrixPtr pickList;                       // int, dcSourcePortCount
  std::array<MatrixPtr, 2> kindTables;      // int, portCount each: physical port, port kind
  MatrixPtr deviceTable;                    // int, deviceCount: family
  std::array<MatrixPtr, 5> sweepVarTables;  // int, sweepCount each
  MatrixPtr waveReals;                      // double, portCount: termination resistances
  MatrixPtr waveComplex;                    // complex, portCount: terminations
  MatrixPtr voltageStates;                  // int, stateCount (S18)
  MatrixPtr currentStates;                  // int, devicePortCount (S19)
  int32_t voltageStateCount = 0;            // S18's count
  int32_t currentStateCount = 0;            // S19's count
  std::array<MatrixPtr, 3> udmTables;       // int, udmInstanceCount + 1 each
  MatrixPtr sweepColumnWords;               // int, acprPortCount (at least 1)
  std::array<MatrixPtr, 2> sweepVectors;    // double, vectorLength (at least 1) each; 7.5 on
  MatrixPtr versionWords;                   // int, 3; 8.0 on
  std::array<MatrixPtr, kPcWords> pcTables; // int, circuitCount each
  MatrixPtr devicePortCounts;               // int, deviceCount (at least 1)
  std::array<MatrixPtr, 2> portNodeTables;  // int, maxPortNodes x circuitCount
  MatrixPtr deviceTerminals;                // int, 5 x deviceCount x circuitCount
  MatrixPtr sourceRows;                     // int, 8 x udmInstanceCount x circuitCount
  MatrixPtr itemTable;                      // int, 2 x elementSourceCount x circuitCount
  std::array<MatrixPtr, 3> extractTables;   // double, for the extraction; 7.5 on
  double ambient = 0.0;                     // S24's temperature
  std::string circuitName;
  std::vector<std::string> subCircuitNames, waveNames, portCircuitNames, itemNames;

  // --- One point (P1..P15), overwritten by every point.
  int32_t pointNumber = 0;
  double pointValue = 0.0;
  MatrixPtr sweptValues;                 // double, sweepCount
  int32_t pointWord = 0;                 // P2's mixing-list size
  std::array<MatrixPtr, 3> outputValues; // double, outputCount each
  ValueGroup groupA;                     // P5, P6: stateCount + portCount quantities
  ValueGroup groupB;                     // P7, P8: likewise
  ValueGroup stateGroup;                 // P9: devicePortCount
  ValueGroup fourthGroup;                // P10: auxCount
  MatrixPtr pickedValues;                // double, portCount
  MatrixPtr pairComplex;                 // complex, sourceEntryCount
  MatrixPtr pairReal;                    // double, sourceEntryCount
  std::array<MatrixPtr, 3> oldSweep;     // before 7.5
  MatrixPtr sweepRowValues;              // double, sweepRows
  MatrixPtr sweepRowWords;               // int, sweepRows
  std::array<MatrixPtr, 2> sweepTable;   // double, sweepRows x acprPortCount
  double noiseBasic = 0.0;
  std::array<MatrixPtr, 3> noisePowers;               // double, outputCount: linear, local oscillator, total
  MatrixPtr noiseDevices;                             // double, outputCount x deviceCount
  MatrixPtr portResultWords;                          // int, circuitCount
  std::vector<MatrixPtr> portMatrices, noiseMatrices; // per port circuit, n x n
  std::vector<MatrixPtr> deviceMatrices, deviceNoiseMatrices; // per device, m x m
  MatrixPtr optVarValues;                                     // complex, paramUnknownCount (P16)
};

// The reader's tables, kept from one load to the next.
ResultsTables &resultsTables();

// Where the results and display files are: the base name the two extensions are put on.
void setResultsBase(std::string_view base);
std::string resultsFileName(std::string_view extension);

// A sink for the user-model name lists of S7 (the loader installs one while it keeps names): the
// entry's position, its family code, its name count and the two name lists.
using NameListSink = void (*)(int32_t position, int32_t family, int32_t count,
                              const std::vector<std::string> &first, const std::vector<std::string> &second);
void setNameListSink(NameListSink sink);

// The loader's steps, in this order; each gives 0 or a status.
int32_t resultsOpen();
int32_t readResultsHead();
int32_t allocDescTables();
int32_t readDescription();
int32_t allocPointTables();
int32_t readResultsPoint(); // kResultsEnd after the last point
int32_t resultsClose();
void freeDescTables();
void freePointTables();

// --- The display file.
inline constexpr int32_t kDisplayColumns = 4;
struct DisplayTable {
  int32_t rows = 0;
  int32_t columns = 0;
  std::array<int32_t, kDisplayColumns> columnWords{1, 1, 1, 1};
  MatrixPtr first, second; // double, columns x rows
};

int32_t displayOpen();
// The entry count, or a negative status.
int32_t skipDisplayNames();
int32_t readDisplayTable(DisplayTable &table);
void resetDisplayTable(DisplayTable &table);
int32_t displayClose();

// RdNamRec, one name group of a display or restart file, is declared with the results seams.

} // namespace qjeng::dm
