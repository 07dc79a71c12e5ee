// The binary public data library stands in for the library that this build cannot read: a DATA
// block that names it is refused with the system's "not available" message.
#include "engine/input/data/public_library.h"

#include "common/msgkeys.h"
#include "engine/input/data/data_block.h"
#include "platform/standin.h"

ORV_STANDIN(public_data_library);

namespace qjeng {

bool ReadPublicLibrary(std::string_view) {
  ReportText(1, common::msgkey::kNotAvailable, "Public data library", true);
  return false;
}

} // namespace qjeng
