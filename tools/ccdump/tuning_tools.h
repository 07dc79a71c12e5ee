// ccdump's runs of the console tuning tools, the feature scan and the old-model translator.
#pragma once

#include <string>
#include <string_view>

namespace ccdump {

// "--tune": loads FILE and runs the tuning menu on stdin and stdout; "--scan": prints the scan's
// found and status; "--oldmodel": translates FILE and prints the status and the backup's name.
// The exit status: 0 done, 1 a failure, 2 an unknown option.
int RunTuningTool(std::string_view option, const std::string &path);

} // namespace ccdump
