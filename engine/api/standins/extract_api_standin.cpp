// The nonlinear results extraction until it lands: every check and extraction reports that it is
// not available and refuses; nothing is loaded.
#include "engine/api/standins/not_available.h"
#include "engine/datamgr/results/extract_api.h"

namespace qjeng::dm {

namespace {
int32_t refuse() {
  ReportNotAvailable(kExtractionName);
  return 1;
}
} // namespace

int32_t checkResponseQuery(QueryRecord &) { return refuse(); }
int32_t checkQuantityQuery(QueryRecord &) { return refuse(); }
int32_t checkRunVarQuery(QueryRecord &) { return refuse(); }
int32_t extractQueries(QueryOutput &) { return refuse(); }
void freeQueryResult(DmQueryResult *) {}
std::string getResultCktName() { return {}; }
int32_t getResultFreqCount() { return 0; }

} // namespace qjeng::dm
