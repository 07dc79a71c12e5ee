// The state the nonlinear results extraction keeps between host calls: which results the host
// named, whether they are loaded, and whether the last query check passed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qjeng::dm {

struct QueryOutput;

struct ExtractionState {
  std::string resultsPath;     // the path the host gave last, whole
  bool loaded = false;         // the working tables hold the named results
  bool loadFailed = false;     // the last load or pass failed: the next request loads again
  bool loadedBefore = false;   // working tables exist
  bool prepareFailed = true;   // the last query check refused (or no check since the results were named)
  int32_t currentPoint = -1;   // 0-based analysis (or instrument) point being extracted
  bool instrumentMode = false; // the last port-data check chose the instrument's data
  int32_t instrumentPoint = 0;
  int32_t eyeSampleCount = 0;
};
ExtractionState &extractionState();

// Names the results of a nonlinear run by the path of its circuit or of one of its files: the
// base name is the path without the extension of its file-name part. A path without a file name
// leaves no base name (the next request reports it). Clears the loaded flag and the result circuit
// name; sets the prepare-failed flag. 0.
int32_t setExtractFilename(std::string_view path);
// The base name, "." and the extension; empty when no base name is set.
std::string resultsPath(std::string_view extension);
bool isResultsLoaded();

// The pass over the results file that fills the queries' results (the extraction loop): 0 when
// every query was filled.
int32_t extractResultsPass(QueryOutput &output);

} // namespace qjeng::dm
