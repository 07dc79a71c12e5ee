// Multi-port data files whose matrix rows are wrapped over several lines: JoinRows writes a copy
// whose continuation lines begin with "+", so that the line reader joins each row again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qjeng {

// Prepares the data file: for five ports and more with wrapped rows, `output` names a new copy in
// the process's private temporary directory (rewritten -1; the caller removes it when done);
// otherwise the file is left as it is (rewritten 0). errorFlag 1 when a file could not be opened.
// The data file and its directory are never written.
void JoinRows(std::string_view name, std::string &output, int32_t &rewritten, int32_t &errorFlag);

} // namespace qjeng
