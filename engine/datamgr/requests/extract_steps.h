// The results extraction as the request layer calls it: the checks of the three query kinds, the
// extraction itself, the release of its results and two facts of the loaded results. The results
// room above fills the steps in at engine initialisation (BindExtractSteps in
// engine/datamgr/results/extract_api.h), so that the request layer links nothing of it.
#pragma once

#include <cstdint>
#include <string>

namespace qjeng::dm {

struct QueryRecord;
struct QueryOutput;
struct DmQueryResult;

struct ExtractSteps {
  // 0 when the query can be extracted, non-zero after a report.
  int32_t (*checkResponseQuery)(QueryRecord &record) = nullptr;
  int32_t (*checkQuantityQuery)(QueryRecord &record) = nullptr;
  int32_t (*checkRunVarQuery)(QueryRecord &record) = nullptr;
  // Fills the records' results from the loaded results; 0 on success.
  int32_t (*extractQueries)(QueryOutput &output) = nullptr;
  // Frees a result of the extraction.
  void (*freeQueryResult)(DmQueryResult *result) = nullptr;
  // The name of the circuit whose results were used (empty when none), and the number of analysed
  // frequencies of the loaded results (0 when none are loaded).
  std::string (*getResultCktName)() = nullptr;
  int32_t (*getResultFreqCount)() = nullptr;
};
ExtractSteps &extractSteps();

} // namespace qjeng::dm
