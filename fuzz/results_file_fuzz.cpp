// Fuzzes the harmonic-balance results file as both of its readers take it: the record reader
// (header, counts, description, every point to the end) and the extraction's load of the working
// tables. Whatever the counts, lengths and point blocks say, nothing may be read or written beyond a
// table, and the reading must end.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/msg/message_args.h"
#include "common/msg/messages.h"
#include "engine/datamgr/results/extraction_state.h"
#include "engine/datamgr/results/results_load.h"
#include "engine/datamgr/results/results_reader.h"
#include "fuzz_engine.h"
#include "fuzz_files.h"

namespace {

namespace dm = qjeng::dm;

// More point records than any input of the corpus's length can hold: the loop is bounded anyway.
constexpr int kPointLimit = 100000;

void ReadRecords() {
  dm::setResultsBase(fuzzing::WorkDir() + "/fz");
  if (dm::resultsOpen() != 0)
    return;
  bool ok = dm::readResultsHead() == 0 && dm::allocDescTables() == 0 && dm::readDescription() == 0 &&
            dm::allocPointTables() == 0;
  for (int k = 0; ok && k < kPointLimit; ++k)
    ok = dm::readResultsPoint() == 0;
  dm::resultsClose();
  dm::freePointTables();
  dm::freeDescTables();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool ready = [] {
    fuzzing::StartEngine();
    return !fuzzing::WorkDir().empty();
  }();
  if (!ready || fuzzing::WriteInput("fz.out", data, size).empty())
    return 0;
  try {
    ReadRecords();
    dm::setExtractFilename(fuzzing::WorkDir() + "/fz.out");
    (void)dm::loadResults();
  } catch (const common::EngineAbort &) {
  }
  common::msg_flush();
  return 0;
}
