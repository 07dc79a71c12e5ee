// The extraction's state, the naming of the results by the host, and the entry of the extraction
// that refuses after a failed check and loads the results before the pass over them.
#include "engine/datamgr/results/extraction_state.h"

#include "common/files/file_block.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/datamgr/dm_report.h"
#include "engine/datamgr/queries/query_record.h"
#include "engine/datamgr/results/extract_api.h"
#include "engine/datamgr/results/results_load.h"
#include "engine/datamgr/results/results_reader.h"

namespace qjeng::dm {

namespace {
constexpr std::string_view kModule = "qjdata";
} // namespace

ExtractionState &extractionState() {
  static ExtractionState state;
  return state;
}

int32_t setExtractFilename(std::string_view path) {
  ExtractionState &s = extractionState();
  s.resultsPath = std::string(path);
  s.loaded = false;
  s.prepareFailed = true;
  std::string base = common::WrkBaseName(path);
  // A path that ends in a directory names no file.
  if (!base.empty() && (base.back() == '/' || base.back() == '\\'))
    base.clear();
  setResultsBase(base);
  resultsTables().circuitName.clear();
  return 0;
}

std::string resultsPath(std::string_view extension) { return resultsFileName(extension); }

bool isResultsLoaded() { return extractionState().loaded; }

std::string getResultCktName() { return resultsTables().circuitName; }

int32_t extractQueries(QueryOutput &output) {
  ExtractionState &s = extractionState();
  if (output.record == nullptr)
    return 0;
  output.status = 0;
  if (s.prepareFailed) {
    output.status = -1;
    DmReport(kModule, __LINE__, common::kSevError, common::msgkey::kXtNotPrepared);
    return 1;
  }
  if (const int32_t status = loadResultsWhenNeeded(); status != 0) {
    output.status = -1;
    return status;
  }
  return extractResultsPass(output);
}

} // namespace qjeng::dm
