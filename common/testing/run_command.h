// Test support: runs a shell command line and collects what it writes to standard output.
#pragma once

#include <string>

namespace common::reftest {

// The command's standard output; `status` gets what pclose answers (0 for a clean exit), or -1
// when the command could not be started.
std::string RunCommand(const std::string &command, int &status);

} // namespace common::reftest
