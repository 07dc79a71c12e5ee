// The binary public data library, a proprietary file format that this build cannot read.
#pragma once

#include <string_view>

namespace qjeng {

// Reads the N-port data of the binary public data library at path into the compiled circuit:
// reported as not available, nothing read; false.
bool ReadPublicLibrary(std::string_view path);

} // namespace qjeng
