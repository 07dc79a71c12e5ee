// The record of a query of the results extraction: what a request asks of the loaded nonlinear
// results, by kind (0 a catalogue response, 1 a circuit quantity, 3 the values of a running
// variable), what the extraction's check chose and the result the extraction fills.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/datamgr/matrix/nd_matrix.h"
#include "engine/datamgr/queries/request_fields.h"

namespace qjeng::dm {

// What the extraction fills for one query: the values with one dimension per axis, and the values
// of the first, second and third axis, each with its name and unit.
struct DmQueryResult {
  MatrixPtr values;
  std::vector<int32_t> axisSpecs;              // axis kind per dimension
  std::vector<std::vector<double>> axisValues; // per axis; empty when made per point
  int32_t axisCount = 0;
  std::string description; // catalogue description of the response
  std::string unit;        // catalogue unit
  int32_t dbRule = kDbAmplitude;
  int32_t quantityClass = 0;
  MatrixPtr xValues;
  std::string xName, xUnit;
  MatrixPtr yValues;
  std::string yName, yUnit;
  MatrixPtr zValues;
  std::string zName, zUnit;
  int32_t xFilled = 0;
};

// Query kinds.
inline constexpr int32_t kQueryResponse = 0;
inline constexpr int32_t kQueryQuantity = 1;
inline constexpr int32_t kQueryRunVar = 3;

// What a passed check chose for the extraction: the circuit (port-circuit position; -1 the
// analysed circuit), its port count, its first device and node entries, the output row of a
// digital-modulation response (position + 1; 0 none), the position of a device characteristic's
// quantity (0..3, 1000 + 0..3 for the second group).
struct QuerySelection {
  int32_t circuit = -1;
  int32_t portCount = 0;
  int32_t firstDevice = -1;
  int32_t firstNode = -1;
  int32_t outputRow = 0;
  int32_t characteristic = -1;
};

// The record of a query. Lists and names are the request's own (borrowed); the path names are
// a copied array of pointers to the request's split path.
struct QueryRecord {
  int32_t id = -1;
  int32_t port1 = 0, port2 = 0;
  int32_t probePort1 = -1, probePort2 = -1;
  const std::vector<IndexTriple> *indexTriples = nullptr;
  const char *innerName = nullptr;
  const char *outerName = nullptr;
  std::vector<const std::string *> pathNames;
  int32_t pathCount = 0;
  const std::vector<Termination> *terminations = nullptr;
  std::complex<double> defaultTermination;
  std::array<double, 4> responseParams{};
  // The query's axis specs, its own copy: the checks complete them (a tone number of 0 becomes 1,
  // a single-frequency axis the swept tone's, a time axis of no periods 2).
  std::vector<DmRunVar> runVars;
  // The running variable the expression expects of a running-variable query (kind -1: none).
  int32_t expectedAxisKind = -1;
  int32_t expectedAxisNumber = kIndexAbsent;
  QuerySelection selection; // what the check chose, for the extraction
  // Points whose port matrix does not determine the response (it keeps the undefined value there);
  // the first is said with a warning.
  int32_t undeterminedPoints = 0;
  DmQueryResult *result = nullptr; // owned by the query: set by the extraction, freed by Release
};

// The record the extraction receives: the kind, the record and a status word.
struct QueryOutput {
  int32_t kind = -1;
  QueryRecord *record = nullptr;
  int32_t status = 0;
};

} // namespace qjeng::dm
