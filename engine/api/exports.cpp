// The exported run, step, Start and End functions. Every export body runs inside one frame that
// copies the host's table, registers the host's message client and, however the body ends,
// delivers the waiting messages, removes the client and puts the current directory back.
// Nothing thrown inside the engine crosses the C boundary.
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <string>

#include "common/files/units.h"
#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msg/messages.h"
#include "common/msg/text_output.h"
#include "common/msgkeys.h"
#include "common/reader/line_reader.h"
#include "common/text/text.h"
#include "engine/api/call_turn.h"
#include "engine/api/drivers.h"
#include "engine/api/out_tables.h"
#include "engine/api/tune_glue.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/options/control_options.h"
#include "engine/core/options/nl_options.h"
#include "engine/core/results/results_stage.h"
#include "engine/core/services/api_state.h"
#include "engine/core/services/callbacks.h"
#include "engine/core/services/run_names.h"
#include "engine/core/services/stop_poll.h"
#include "engine/devices/udm/udm_loader.h"
#include "qjeng.h"

extern "C" {
QJENG_API int32_t __nVERSION_85 = 0;
QJENG_API int32_t __nORV_USR_MOD = 0;
}

namespace qjeng {

namespace {

// Never a result of a body: -1 is one (ShowOutputTables when no run's points are held).
constexpr int kUseFlags = std::numeric_limits<int>::min();

int32_t SwitchToBool(int s) { return s == 1 ? 1 : 0; }

enum class Protocol { Run, Step, Start };

// The span of one export call.
class ExportFrame {
public:
  ExportFrame(const char *name, EngineCallbacks *table, Protocol protocol) : name_(name) {
    ApiState &s = apiState();
    if (table != nullptr)
      std::memcpy(&s.callbacks, table, sizeof(EngineCallbacks));
    else
      std::memset(&s.callbacks, 0, sizeof(EngineCallbacks));
    if (protocol != Protocol::Start) {
      s.stopFlag = 0;
      s.errorFlag = 0;
    }
    common::msg_set_abort_mode(common::AbortMode::kThrow);
    ConnectStopPoll();
    common::msg_add_client(OnEngineMessages);
    clientAdded_ = true;
    previousSink_ = common::SetScreenSink(
        [](bool noNewLine, std::string_view text) { HostWriteLine(noNewLine ? 1 : 0, text); });
    sinkInstalled_ = true;
    common::SetConsoleReader(HostConsoleReader());
    common::msg_repeat_begin(); // last: the destructor ends the stretch
  }

  ExportFrame(const ExportFrame &) = delete;
  ExportFrame &operator=(const ExportFrame &) = delete;

  ~ExportFrame() {
    try {
      common::msg_repeat_end(); // how many repeats the run did not show, while the host listens
      Deliver();
    } catch (...) {
      // A System message during the final delivery has been delivered already.
    }
    if (clientAdded_)
      common::msg_remove_client(OnEngineMessages);
    if (sinkInstalled_)
      common::SetScreenSink(previousSink_);
    common::SetConsoleReader({});
    if (restoreDir_)
      ChangeDirectory(*restoreDir_);
  }

  // Makes the circuit's directory current; the frame restores `saved` when it ends (run
  // exports) or the pair's End does (Start exports).
  bool Enter(const RunNames &names, std::optional<std::string> saved) {
    restoreDir_ = std::move(saved);
    if (ChangeDirectory(FsDirectory(names.directory)))
      return true;
    common::msg_report_key_plain(common::kSevError, common::msgkey::kCircuitNotFound, names.path);
    return false;
  }

  void KeepDirectory() { restoreDir_.reset(); }
  void RestoreOnExit(std::string dir) { restoreDir_ = std::move(dir); }

  static void Deliver() {
    common::msg_flush();
    common::FlushHeldMsgs();
  }

  const char *name() const { return name_; }

private:
  const char *name_;
  bool clientAdded_ = false;
  bool sinkInstalled_ = false;
  common::ScreenSink previousSink_;
  std::optional<std::string> restoreDir_;
};

void ReportUnexpected(const char *exportName) {
  try {
    common::msg_report_key_plain(common::kSevError, common::msgkey::kRunFailed, exportName);
    ExportFrame::Deliver();
  } catch (...) {
    apiState().errorFlag = 1;
  }
}

// Runs one export. The body returns a result, or kUseFlags for the run result of the flags.
// On any exception the cleanup runs (close units, forget a Start) and failResult is returned.
template <class Body, class Cleanup>
int RunExport(const char *name, EngineCallbacks *table, Protocol protocol, int failResult, Body body,
              Cleanup cleanup) noexcept {
  const CallTurn turn(name);
  if (turn.refused())
    return failResult;
  try {
    ExportFrame frame(name, table, protocol);
    try {
      const int r = body(frame);
      ExportFrame::Deliver();
      // The run's results file replaces the old one only after a run that completed.
      FinishResultsFile(RunResultFromFlags() == kRunCompleted);
      ExportFrame::Deliver();
      return r == kUseFlags ? RunResultFromFlags() : r;
    } catch (const common::EngineAbort &) {
      apiState().errorFlag = 1;
    } catch (...) {
      ReportUnexpected(name);
      apiState().errorFlag = 1;
    }
    try {
      FinishResultsFile(false);
      cleanup();
    } catch (...) {
    }
    return failResult;
  } catch (...) {
    // The frame itself could not be set up (out of memory): nothing ran.
    apiState().errorFlag = 1;
    FinishResultsFile(false);
    return failResult;
  }
}

void NoCleanup() {}

int PathRun(const char *name, const char *path, EngineCallbacks *cb,
            int (*drive)(const RunNames &, const void *), const void *args) {
  return RunExport(
      name, cb, Protocol::Run, kRunError,
      [&](ExportFrame &f) {
        ForgetRunResults();
        RunNames names;
        if (!DeriveAndCheckRunNames(path, names))
          return static_cast<int>(kRunError);
        if (!f.Enter(names, CurrentDirectory()))
          return static_cast<int>(kRunError);
        drive(names, args);
        return kUseFlags;
      },
      [] { CloseRunUnits(); });
}

int StartExport(const char *name, const char *path, EngineCallbacks *cb, StartPair pair,
                int32_t (*load)(const RunNames &)) {
  return RunExport(
      name, cb, Protocol::Start, 0,
      [&](ExportFrame &f) {
        RunNames names;
        if (!DeriveAndCheckRunNames(path, names))
          return 0;
        const std::string saved = DirectoryBeforeStart();
        if (!f.Enter(names, saved))
          return 0;
        // From here the pair's End (or CloseScratchFiles) puts the directory back; a Start that
        // fails has no End to come, so it puts the directory back itself.
        f.KeepDirectory();
        OpenStart(pair, saved);
        if (load(names) == 1)
          return 1;
        f.RestoreOnExit(saved);
        return 0;
      },
      [pair] {
        CloseRunUnits();
        CloseStart(pair);
      });
}

// A tuning start owes the report a note of its first definition.
int32_t TuneStarted(int32_t loaded) {
  if (loaded == 1)
    tuneState().TuneInfoPending = 1;
  return loaded;
}

int32_t NlTuneLoad(const RunNames &names) { return TuneStarted(NlLoadDrv(names, 1)); }
int32_t LinTuneLoad(const RunNames &names) { return TuneStarted(LinTuneLoadDrv(names)); }

} // namespace

} // namespace qjeng

using namespace qjeng;

extern "C" {

QJENG_API int LinearAnalysis(const char *path, int flag, EngineCallbacks *cb) {
  const int32_t runWord = SwitchToBool(flag);
  return PathRun(
      "LinearAnalysis", path, cb,
      [](const RunNames &n, const void *a) { return LinAnaDrv(n, *static_cast<const int32_t *>(a)); },
      &runWord);
}

QJENG_API int StatisticalAnalysis(const char *path, EngineCallbacks *cb) {
  return PathRun(
      "StatisticalAnalysis", path, cb, [](const RunNames &n, const void *) { return StatAnaDrv(n); },
      nullptr);
}

QJENG_API int NonlinearAnalysis(const char *path, int kind, int s1, int s2, int s3, int s4, int s5, int s6,
                                int s7, int s8, NonlinearEngineOptions *options, EngineCallbacks *cb) {
  struct Args {
    int32_t kind;
    int32_t s[8];
    const NonlinearEngineOptions *options;
  } args{kind,
         {SwitchToBool(s1), SwitchToBool(s2), SwitchToBool(s3), SwitchToBool(s4), SwitchToBool(s5),
          SwitchToBool(s6), SwitchToBool(s7), SwitchToBool(s8)},
         options};
  return PathRun(
      "NonlinearAnalysis", path, cb,
      [](const RunNames &n, const void *p) {
        const Args &a = *static_cast<const Args *>(p);
        if (NlLoadDrv(n, 0) != 1)
          return 0;
        ApplyNlOptions(a.options);
        NlRunDrv(a.kind, a.s[0], a.s[1], a.s[2], a.s[3], a.s[4], a.s[5], a.s[6], a.s[7]);
        ctrlClearValues();
        return 0;
      },
      &args);
}

QJENG_API int LinearOptimizationAnalysis(int kind, int iterations, int iterationLimit, int s3, int s4, int s5,
                                         int p1, int p2, int p3, int p4, int p5, int p6, int p7,
                                         EngineCallbacks *cb) {
  return RunExport(
      "LinearOptimizationAnalysis", cb, Protocol::Step, kRunError,
      [&](ExportFrame &) {
        LinOptRunDrv(kind, iterations, iterationLimit, SwitchToBool(s3), SwitchToBool(s4), SwitchToBool(s5),
                     {p1, p2, p3, p4, p5, p6, p7});
        return kUseFlags;
      },
      NoCleanup);
}

QJENG_API int YieldOptimizationAnalysis(int kind, int iterations, int limit, int s3, int s4,
                                        EngineCallbacks *cb) {
  return RunExport(
      "YieldOptimizationAnalysis", cb, Protocol::Step, kRunError,
      [&](ExportFrame &) {
        YieldOptDrv(kind, iterations, limit, SwitchToBool(s3), SwitchToBool(s4));
        return kUseFlags;
      },
      NoCleanup);
}

QJENG_API int LinearTuneAnalysis(int /*unused*/, EngineCallbacks *cb) {
  return RunExport(
      "LinearTuneAnalysis", cb, Protocol::Step, kRunError,
      [](ExportFrame &) {
        if (TuneRun() != 0)
          ReportSilentFailure("Linear tuning");
        return kUseFlags;
      },
      NoCleanup);
}

QJENG_API int BroadbandOptimization(int kind, int iterations, int iterationLimit, int s3, int s4, int s5,
                                    int s6, int /*unused*/, NonlinearEngineOptions *options,
                                    EngineCallbacks *cb) {
  return RunExport(
      "BroadbandOptimization", cb, Protocol::Step, kRunError,
      [&](ExportFrame &) {
        ApplyNlOptions(options);
        BbRunDrv(kind, iterations, iterationLimit, SwitchToBool(s3), SwitchToBool(s4), SwitchToBool(s5),
                 SwitchToBool(s6), 0);
        ctrlClearValues();
        return kUseFlags;
      },
      [] { ctrlClearValues(); });
}

QJENG_API int NonlinearTune(int kind, int s1, int s2, int s3, int s4, int s5, NonlinearEngineOptions *options,
                            EngineCallbacks *cb) {
  return RunExport(
      "NonlinearTune", cb, Protocol::Step, kRunError,
      [&](ExportFrame &) {
        ApplyNlOptions(options);
        NlTuneRunDrv(kind, SwitchToBool(s1), SwitchToBool(s2), SwitchToBool(s3), SwitchToBool(s4),
                     SwitchToBool(s5));
        ctrlClearValues();
        return kUseFlags;
      },
      [] { ctrlClearValues(); });
}

QJENG_API int StartLinearOptimization(const char *path, EngineCallbacks *cb) {
  return StartExport("StartLinearOptimization", path, cb, StartPair::LinOpt, LinOptLoadDrv);
}

QJENG_API int StartBroadbandOptimization(const char *path, EngineCallbacks *cb) {
  return StartExport("StartBroadbandOptimization", path, cb, StartPair::Broadband, BbLoadDrv);
}

QJENG_API int StartLinearTune(const char *path, EngineCallbacks *cb) {
  return StartExport("StartLinearTune", path, cb, StartPair::LinTune, LinTuneLoad);
}

QJENG_API int StartNonlinearTune(const char *path, EngineCallbacks *cb) {
  return StartExport("StartNonlinearTune", path, cb, StartPair::NlTune, NlTuneLoad);
}

namespace {

// An End closes what its Start opened (the pair, the audit and scratch units). It has no host
// table to report through; what it could not close is kept as the engine's error flag.
int EndExport(const char *name, StartPair pair, int32_t (*endDriver)()) noexcept {
  const CallTurn turn(name);
  if (turn.refused())
    return 0;
  try {
    CloseStart(pair);
    if (endDriver != nullptr)
      endDriver();
  } catch (...) {
    apiState().errorFlag = 1;
  }
  return 0;
}

} // namespace

QJENG_API int EndLinearOptimization(void) {
  return EndExport("EndLinearOptimization", StartPair::LinOpt, LinOptEndDrv);
}
QJENG_API int EndBroadbandOptimization(void) {
  return EndExport("EndBroadbandOptimization", StartPair::Broadband, BbEndDrv);
}
QJENG_API int EndNonlinearTune(void) {
  return EndExport("EndNonlinearTune", StartPair::NlTune, NlTuneEndDrv);
}

QJENG_API int EndLinearTune(void) {
  const CallTurn turn("EndLinearTune");
  if (turn.refused())
    return 0;
  try {
    const bool closed = CloseStart(StartPair::LinTune);
    // The scratch units and the audit file of the tuning Start, as the other Ends close theirs.
    {
      const StartHostMessages host;
      CloseRunUnits();
    }
    // A write of the tuning that failed (its audit notes, a full disk) was said at the time; the
    // End does not report a clean close over it.
    return closed && common::UnitWriteFailures() == apiState().writeFailuresAtStart ? 1 : 0;
  } catch (...) {
    apiState().errorFlag = 1;
    return 0;
  }
}

QJENG_API int CloseScratchFiles(void) {
  const CallTurn turn("CloseScratchFiles");
  if (turn.refused())
    return 0;
  try {
    RestoreLatestStartDir();
    CloseRunUnits(); // the audit file too, not the scratch units alone
  } catch (...) {
    apiState().errorFlag = 1;
  }
  return 0;
}

QJENG_API int ShowOutputTables(EngineCallbacks *cb) {
  return RunExport(
      "ShowOutputTables", cb, Protocol::Step, -1,
      [](ExportFrame &) {
        return static_cast<int>(WriteOutTables([](std::string_view text) { common::HostLine(false, text); }));
      },
      NoCleanup);
}

QJENG_API EngineCallbacks *ClearEngineCallbacks(EngineCallbacks *cb) {
  if (cb != nullptr)
    std::memset(cb, 0, sizeof(EngineCallbacks));
  return cb;
}

QJENG_API int LoadUserModels(const char *dir, MessageClientFn client, void (*reportError)(const char *),
                             void (*reportInfo)(const char *)) {
  const CallTurn turn("LoadUserModels");
  if (turn.refused())
    return 0;
  try {
    common::msg_set_abort_mode(common::AbortMode::kThrow);
    if (client != nullptr)
      common::msg_add_client(client);
    const auto host = [](void (*to)(const char *)) {
      return [to](const std::string &text) {
        if (to != nullptr)
          to(text.c_str());
      };
    };
    try {
      UdmLoadDirectory(dir, UdmReport{host(reportError), host(reportInfo)});
    } catch (...) {
      // An abort of the message system ends the loading; the models registered so far stay.
    }
    try {
      ExportFrame::Deliver();
    } catch (...) {
    }
    if (client != nullptr)
      common::msg_remove_client(client);
  } catch (...) {
    apiState().errorFlag = 1;
  }
  return 0;
}

QJENG_API int IsNLinUDMelement(const char *name) {
  constexpr size_t kNameLimit = 4096;
  if (name == nullptr)
    return -1;
  return InTurn("IsNLinUDMelement", -1,
                [&] { return UdmKindOfName(std::string_view(name, strnlen(name, kNameLimit))); });
}

} // extern "C"
