// The distributed network editor, until it is built: it reports that it is not available and
// leaves the synthesis.
#include "engine/api/standins/not_available.h"
#include "engine/synthesis/syn_dialogue.h"
#include "engine/synthesis/syn_levels.h"

namespace qjeng {

namespace {

void Unavailable(std::string_view level, int32_t &levelCode) {
  ReportNotAvailable(level);
  levelCode = kLevelLeave;
}

} // namespace

void DistributedEditor(int32_t &levelCode) {
  Unavailable("Distributed network editor and Kuroda transformations", levelCode);
}

} // namespace qjeng
