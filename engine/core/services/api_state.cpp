// The export layer's process-global state and the saved directories of the Start/End pairs.
#include "engine/core/services/api_state.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "common/files/units.h"
#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msg/messages.h"
#include "common/msgkeys.h"

namespace qjeng {

namespace {
ApiState gApiState;
} // namespace

ApiState &apiState() { return gApiState; }

std::string CurrentDirectory() {
  std::error_code ec;
  auto p = std::filesystem::current_path(ec);
  return ec ? std::string() : p.string();
}

bool ChangeDirectory(const std::string &dir) {
  if (dir.empty())
    return true;
  std::error_code ec;
  std::filesystem::current_path(dir, ec);
  return !ec;
}

std::string DirectoryBeforeStart() {
  ApiState &s = apiState();
  if (!s.openStarts.empty()) {
    const auto &saved = s.startDirs[static_cast<size_t>(s.openStarts.back())];
    if (saved)
      return *saved;
  }
  return CurrentDirectory();
}

void OpenStart(StartPair pair, std::string savedDir) {
  ApiState &s = apiState();
  std::erase(s.openStarts, pair);
  s.startDirs[static_cast<size_t>(pair)] = std::move(savedDir);
  s.openStarts.push_back(pair);
  s.writeFailuresAtStart = common::UnitWriteFailures();
}

bool CloseStart(StartPair pair) {
  ApiState &s = apiState();
  auto &saved = s.startDirs[static_cast<size_t>(pair)];
  if (!saved)
    return false;
  ChangeDirectory(*saved);
  saved.reset();
  std::erase(s.openStarts, pair);
  return true;
}

bool RestoreLatestStartDir() {
  ApiState &s = apiState();
  if (s.openStarts.empty())
    return false;
  const auto &saved = s.startDirs[static_cast<size_t>(s.openStarts.back())];
  return saved && ChangeDirectory(*saved);
}

int32_t RunResultFromFlags() {
  const ApiState &s = apiState();
  if (s.errorFlag == 1)
    return kRunError;
  if (s.stopFlag == 1)
    return kRunStopped;
  return kRunCompleted;
}

void ReportSilentFailure(std::string_view step) {
  // What the host has seen decides: every waiting message is delivered first.
  common::msg_flush();
  common::FlushHeldMsgs();
  if (apiState().errorFlag != 0 || apiState().stopFlag != 0)
    return;
  common::msg_report_key_plain(common::kSevError, common::msgkey::kRunFailed, std::string(step));
}

} // namespace qjeng
