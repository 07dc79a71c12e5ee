// The checks of one query against the response catalogue and the loaded results, and the lookups
// they share with the extraction: entries, nodes and port circuits by name, terminal names of a
// family, the spectral line of a harmonic specification. A check reports every fault it finds,
// clears or sets the extraction's prepare-failed flag and answers 0 (ready) or non-zero.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/datamgr/queries/query_record.h"

namespace qjeng::dm {

// Check modes of valueCheck.
enum AxisCheckMode : int32_t { kCheckResponse = 1, kCheckQuantity = 2, kCheckRunVar = 3 };

// Entry, node and port-circuit positions by name (case-blind; an entry also answers to the result
// circuit's name, "." and its own name); -1 when none.
int32_t findEntry(std::string_view name);
int32_t findNode(std::string_view name);
int32_t findPortCircuit(std::string_view name);
// The family of the entry of that name; -1 when none.
int32_t entryFamily(std::string_view name);
// Whether the terminal name (empty: none) names a terminal row of the family; the row's position
// in TerminalNameTable, -1 when none.
int32_t terminalRowOf(int32_t family, std::string_view terminal);
// The state index of term k of a terminal row for an entry, and the row's sign.
int32_t terminalStateIndex(int32_t entry, int32_t row, int32_t k);
int32_t terminalSign(int32_t row);

// The name cut before its last "_" (itself when it has none).
std::string cutSuffix(std::string_view name);
// The spectral line a harmonic specification names: 0 for all indices 0, else the line whose
// indices are the given ones or their negatives; -1 when none. Its label.
int32_t harmonicLine(const IndexTriple &spec);
std::string harmonicSpecLabel(const IndexTriple &spec);

int32_t checkPortQuery(QueryRecord &record, int32_t cls, int32_t id);
// Chooses the circuit of a port-data query (with messages when report is set): 0, or 1 refused.
int32_t selectCircuit(QueryRecord &record, int32_t cls, bool report);
// The first output-table row of the response for the record's ports and harmonics; -1 when none.
int32_t findOutputRow(const QueryRecord &record, int32_t id, bool report);
int32_t findNoiseRow(const QueryRecord &record, bool report);
int32_t checkDigmodQuery(QueryRecord &record, int32_t id);
// Checks (and completes) the axis specs: 0 when every axis is valid.
int32_t valueCheck(std::vector<DmRunVar> &axes, int32_t mode, int32_t digmod);
int32_t checkCharQuery(QueryRecord &record);

} // namespace qjeng::dm
