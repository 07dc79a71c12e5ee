// The pass over the results that fills the queries, until it lands: it reports that nonlinear
// results extraction is not available and refuses; nothing is extracted.
#include "engine/api/standins/not_available.h"
#include "engine/datamgr/requests/dm_query.h"
#include "engine/datamgr/results/extract_api.h"
#include "engine/datamgr/results/extraction_state.h"

namespace qjeng::dm {

int32_t extractResultsPass(QueryOutput &output) {
  ReportNotAvailable(kExtractionName);
  output.status = -1;
  return 1;
}
void freeQueryResult(DmQueryResult *) {}
int32_t getResultFreqCount() { return 0; }

} // namespace qjeng::dm
