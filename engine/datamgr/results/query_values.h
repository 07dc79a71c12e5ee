// The values of the extraction's queries at one analysis point: the result of a query with its
// axes, whether the point lies in the query's selection, where on the axes it lies, and the value
// of every response and circuit quantity there. The extraction loop (extract_loop.cpp) calls these
// for each point of the results file (or of the instrument's data) in turn.
#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/datamgr/queries/query_record.h"
#include "engine/datamgr/results/results_reader.h"

namespace qjeng::dm {

// The undefined value a result holds where no point gave one, and the infinite one.
inline constexpr double kNoValue = 4e36;
inline constexpr double kInfinite = 1e37;

// Creates the query's result with its axes, filled with kNoValue: 0, or non-zero after a report.
// A characteristic query gets its result from the display table instead (0, nothing created).
int32_t prepareResult(QueryOutput &node);
// Whether the current point lies in the selection of the axes.
bool pointSelected(const std::vector<DmRunVar> &axes);
// The x values of the current point for a spectrum or time first axis; type is the response's
// digital-modulation kind. 0, or 1 after a report.
int32_t fillAxisValues(const std::vector<DmRunVar> &axes, DmQueryResult &result, int32_t type);
// The index of the current point's value among values (the variable's distinct values when
// empty); -1 when none matches.
int32_t findAxisIndex(const DmRunVar &axis, const std::vector<double> &values);
// Stores count elements of the form (doubles per element by form) at the current point's place:
// 0, or 1 after a report.
int32_t storeResultValue(const QueryRecord &record, int32_t form, int32_t count, bool oneRun,
                         std::span<const double> values);
// The port matrix a small-signal response needs, in the port work matrix: 0, 1 after a report,
// 101 when the point has no port data for it, 105 when its conversion failed.
int32_t buildPortMatrix(QueryRecord &record);
// The value of a catalogue response, a circuit quantity, the values of a running variable.
int32_t extractPortValue(QueryRecord &record);
int32_t extractQuantity(QueryRecord &record);
int32_t storeRunVarValues(QueryRecord &record);
// The characteristic of a device (query kind 1) and the values of a characteristic running
// variable (kind 3) from the device's display table: 0, or -1 after a report.
int32_t extractCharacteristic(QueryRecord &record, const DisplayTable &table);
int32_t extractRunVarCharacteristic(QueryRecord &record, const DisplayTable &table);

// The instrument's measured points: the next point's matrix (kResultsEnd after the last), whether
// the current one lies in an axis's selection, and its S matrix (ports x ports, first index
// fastest).
int32_t nextInstrumentPoint();
bool instrumentFreqSelected(const DmRunVar &axis);
std::span<const std::complex<double>> instrumentPointMatrix();
double instrumentPointFrequency();

// The swept variable (0-based) an axis steps; -1 for an axis of no variable.
int32_t axisVariable(const DmRunVar &axis);
// The swept value of variable v at the current point.
double currentSweptValue(int32_t v);

} // namespace qjeng::dm
