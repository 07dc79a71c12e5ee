// The layout words of the harmonic-balance results file that its writer and its reader share: the
// positions of the 41 counts, the record ids of the static part (S1..S27) and of the per-point
// block (P1..P15), the header the writer stores and the version gates by which older files stay
// readable.
#pragma once

#include <cstdint>
#include <string_view>

namespace qjeng {

// The unit the writer opens the file on, and the file's extension.
inline constexpr int32_t kResultsWriteUnit = 83;
inline constexpr std::string_view kResultsExtension = "out";

// The header record: the writer's year and version.
inline constexpr int32_t kResultsYear = 1999;
inline constexpr double kResultsVersion = 8.5;
// Files of before this year carry no header record and only counts 1..35.
inline constexpr int32_t kResultsFirstHeaderYear = 1996;
// The header's third item, the number of per-point blocks the file holds: written as "pending"
// while the file is being written and set when the writer completes it. Readers that ask the
// header for its first two items skip it; a header of two items (another writer) says nothing.
inline constexpr int32_t kResultsPointsPending = -1;
inline constexpr int32_t kResultsHeaderBytes = 4 + 8;      // year, version
inline constexpr int32_t kResultsPointsOffset = 4 + 4 + 8; // the count, behind S1's length word

// The version gates, compared against the stored double.
inline constexpr double kGateAcpr = 7.499999;      // S3, P13 (and the older P13 layout below it)
inline constexpr double kGateAcprExtra = 7.999999; // S4
inline constexpr double kGateUdmNoise = 8.499999;  // S5..S7, P14
inline constexpr int32_t kGateYearAcpr = 1997;     // year above this for S3, S4, P13
inline constexpr int32_t kGateYearUdmNoise = 1998; // year above this for S5..S7, P14
// True when a file of (year, version) holds the records behind the gate.
constexpr bool gateOpen(int32_t year, double version, double gate) {
  const int32_t yearAbove = gate > kGateAcprExtra ? kGateYearUdmNoise : kGateYearAcpr;
  return year > yearAbove && version >= gate;
}

// The counts record: 41 items, all I4 but item 18 (L4) and item 38 (R8).
enum class CountItem : int32_t {
  outputCount = 1,
  lineCount,
  paramUnknownCount,
  stateCount,
  portCount,
  circuitPortCount,
  auxCount,
  devicePortCount,
  sourceEntryCount,
  sourceUnknownCount,
  dcSourcePortCount,
  spare,
  portUnknownCount,
  sweepCount,
  sweepToneCount,
  sweepSourceCount,
  deviceCount,
  circuitUpdateFlag,
  planType,
  sweepLoopCount,
  udmInstanceCount,
  sourceCount,
  portTableWord,
  circuitCount,
  nameCount,
  elementSourceCount,
  maxPortNodes,
  optFlag,
  circuitUpdateFlag01,
  oscFlag,
  oscDesignFlag,
  noiseFlag,
  ssMixerFlag,
  linSsFlag,
  stabilityFlag,
  reservedInt1,
  reservedInt2,
  reservedReal,
  acprPortCount,
  vectorLength,
  vectorLength2,
};
inline constexpr int32_t kCountItems = 41;
inline constexpr int32_t kOldCountItems = 35; // files without a header
inline constexpr int32_t kCountsBytes = 39 * 4 + 4 + 8;
constexpr int32_t countIndex(CountItem item) { return static_cast<int32_t>(item) - 1; }
// The writer's name of a count (its position 1..41); "" outside.
std::string_view countName(int32_t position);

// The record ids in the file's order. A primed record (S10', P1', P2') is the variant that the
// counts choose in the same place; it shares its id.
enum class RecordId : int32_t {
  S1 = 1,
  S2,
  S3,
  S4,
  S5,
  S6,
  S7,
  S8,
  S9,
  S10,
  S11,
  S12,
  S13,
  S14,
  S15,
  S16,
  S17,
  S18,
  S19,
  S20,
  S21,
  S22,
  S23,
  S24,
  S25,
  S26,
  S27,
  P1,
  P2,
  P3,
  P4,
  P5,
  P6,
  P7,
  P8,
  P9,
  P10,
  P11,
  P12,
  P13,
  P14,
  P15,
};

// Record S16, the swept variables: five records of one word per sweep entry, word w in record w.
// 1: what the entry sweeps (1 a tone frequency, 2 a source); 2: the quantity of a source (1 volts,
// 2 power in milliwatts, 3 power in dBm, 4 amperes; 0 for a tone); 3: 1 when the entry steps by
// ratio, so that its values are shown on a logarithmic axis, else 0; 4: the tone or source index;
// 5: the sweep loop (dimension) the entry steps with, from 1; entries of one loop step together.
inline constexpr int32_t kSweepWordSwept = 1;
inline constexpr int32_t kSweepWordQuantity = 2;
inline constexpr int32_t kSweepWordLogStep = 3;
inline constexpr int32_t kSweepWordTarget = 4;
inline constexpr int32_t kSweepWordDimension = 5;

// The limits of the tables the counts index that no shared block names (the spectral lines, the
// sweep entries, the outputs and the built-in families are hb_blocks.h's, hb_outputs.h's and
// device_blocks.h's).
inline constexpr int32_t kResultsMaxPorts = 8;       // external ports
inline constexpr int32_t kResultsMaxDevices = 10;    // nonlinear devices
inline constexpr int32_t kResultsMaxNameInts = 4096; // a plug-in's name list
inline constexpr int32_t kResultsNameChars = 80;     // CH80

} // namespace qjeng
