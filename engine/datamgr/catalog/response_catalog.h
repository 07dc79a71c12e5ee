// The responses the nonlinear results extraction can deliver, one row each (ResponseCatalog), the
// names and units of its running-variable axes (SweepKindTable), and the lookups by response id.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "engine/datamgr/catalog/unit_kind.h"

namespace qjeng::dm {

// Value forms of a response.
enum ResponseForm : int32_t { kFormReal = 2, kFormComplex = 4, kFormCircle = 5, kFormRegion = 7 };

// Response classes.
enum ResponseClass : int32_t {
  kClassOutput = 0,     // nonlinear output
  kClassNoise = 1,      // nonlinear noise
  kClassPortMatrix = 2, // port matrix, all ports
  kClassTwoPortNoise = 3,
  kClassTwoPortFigure = 4, // two-port figures, circles and maps
  kClassNyquist = 5,
  kClassDigmod = 6, // digital modulation
};

// How the response lists name a response.
enum ResponseNaming : int32_t { kNameByPort = 1, kNameByDevice = 2, kNameByBoth = 3, kNameByKey = 4 };

struct CatalogRow {
  int32_t id = -1;
  int32_t ports = 0;  // port (or waveform) indices taken: 0, 1 or 2
  int32_t source = 0; // 1: needs a source at its input port and harmonic
  int32_t form = kFormReal;
  int32_t outputKind = 0; // kind word of the output table; 0 none
  std::string_view key;
  std::string_view description; // empty: none
  int32_t unit = kUnitNone;
  int32_t dbRule = 0;
  int32_t harmonics = 0; // 0 none; 1 first tone index matched; 2 the first two
  int32_t cls = kClassOutput;
  int32_t naming = kNameByPort;
};

// The 112 rows, then the end row (id -1).
inline constexpr int32_t kCatalogRows = 112;
std::span<const CatalogRow> responseCatalog();

// The row of a response id; null when unknown.
const CatalogRow *findCatalogRow(int32_t id);
// The row number of the id (-1 when unknown) and its port-data class: the class when it is 2, 3
// or 4, else 0.
int32_t catalogueRow(int32_t id, int32_t &portClass);
// Field lookups by id; the value of an unknown id is given with each.
int32_t catalogPorts(int32_t id);                // -1
int32_t catalogSource(int32_t id);               // 0
int32_t catalogOutputKind(int32_t id);           // 0
std::string_view catalogKey(int32_t id);         // ""
std::string_view catalogDescription(int32_t id); // ""
std::string_view catalogUnitText(int32_t id);    // ""
int32_t catalogHarmonics(int32_t id);            // 0
int32_t catalogDbRule(int32_t id);               // 0
int32_t catalogForm(int32_t id);                 // 0
bool catalogIsNoise(int32_t id);                 // class 1
bool catalogIsOtherNoise(int32_t id);            // class 1 but 2150 and 2100
// The digital-modulation kind: 3 the eye diagrams, 2 the constellation, 1 the other
// digital-modulation responses, 0 every other response.
int32_t digmodKind(int32_t id);

// Running-variable axes: name, unit kind and decibel rule by axis kind.
struct SweepKindRow {
  int32_t kind = 0;
  std::string_view name;
  int32_t unit = kUnitNone;
  int32_t dbRule = 0;
};
inline constexpr int32_t kSweepKindEnd = 7; // the end mark (and the refused axis kind)
inline constexpr int32_t kAxisCharacteristic = 8;
std::span<const SweepKindRow> sweepKindTable();
// The row of an axis kind; null for 7, 8 and kinds outside the table.
const SweepKindRow *findSweepKind(int32_t kind);
// The unit of a source axis by its source kind (sweep-variable word 2): "V", "W", "A" or "dBm".
std::string_view sourceAxisUnit(int32_t sourceKind);

} // namespace qjeng::dm
