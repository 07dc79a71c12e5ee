// The results extraction as the request layer above it calls it: the checks of the three query
// kinds, the extraction itself, the release of its results and two facts of the loaded results.
#pragma once

#include <cstdint>
#include <string>

namespace qjeng::dm {

struct QueryRecord;
struct QueryOutput;
struct DmQueryResult;

// 0 when the query can be extracted, non-zero after a report.
int32_t checkResponseQuery(QueryRecord &record);
int32_t checkQuantityQuery(QueryRecord &record);
int32_t checkRunVarQuery(QueryRecord &record);
// Fills the records' results from the loaded results; 0 on success.
int32_t extractQueries(QueryOutput &output);
// Frees a result of the extraction.
void freeQueryResult(DmQueryResult *result);
// The name of the circuit whose results were used; empty when none.
std::string getResultCktName();
// The number of analysed frequencies of the loaded results; 0 when none are loaded.
int32_t getResultFreqCount();

} // namespace qjeng::dm
