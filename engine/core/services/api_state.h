// The process-global state of the export layer: the stop and error flags, the copy of the host's
// callback table and the directories saved by the exports.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qjeng.h"

namespace qjeng {

// The Start/End pairs; each keeps the directory that was current before its Start.
enum class StartPair : int32_t { LinOpt = 0, Broadband = 1, LinTune = 2, NlTune = 3 };
inline constexpr size_t kStartPairs = 4;

struct ApiState {
  void *moduleHandle = nullptr;
  int32_t stopFlag = 0;
  int32_t errorFlag = 0;
  int32_t vnaSelected = 0;
  int32_t linearMode = 0; // 1 after a linear run (analysis, optimisation, tuning), else 0
  EngineCallbacks callbacks{};
  // Directory saved by each Start, while that Start is open, and the open Starts in order.
  std::array<std::optional<std::string>, kStartPairs> startDirs{};
  std::vector<StartPair> openStarts;
  // Failed unit writes counted when the latest Start opened: an End that finds more says so.
  int32_t writeFailuresAtStart = 0;
};
ApiState &apiState();

// Directory of a Start about to open: the host's directory when another Start is open (the
// latest open one's saved directory), else the current directory.
std::string DirectoryBeforeStart();
void OpenStart(StartPair pair, std::string savedDir);
// Restores the pair's saved directory and forgets it; false when the pair is not open.
bool CloseStart(StartPair pair);
// Restores the latest open Start's directory, leaving the Start open; false when none is open.
bool RestoreLatestStartDir();

std::string CurrentDirectory();
bool ChangeDirectory(const std::string &dir);

// The run result from the flags: 30 error, else 20 stopped, else 10.
int32_t RunResultFromFlags();

// Reports key 2010082 naming the step when a step failed and no error message was issued and
// the host did not stop the run: a failure is never reported as a completed run.
void ReportSilentFailure(std::string_view step);

} // namespace qjeng
