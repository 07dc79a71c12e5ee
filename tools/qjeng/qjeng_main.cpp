// qjeng: command-line host of the engine library. It loads libqjeng.so, serves the callback
// table on the console (messages, screen lines, saved-file notices, line requests from stdin,
// Ctrl-C as the stop request) and runs one analysis. After a run it shows the tables its circuit
// file's OUT block requests. Exit status: 0 completed, 1 an error (or a file that cannot be read),
// 2 a command line it does not take, 3 stopped, 4 completed with a point that stopped unconverged.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/msg/severity_word.h"
#include "engine/include/qjeng.h"
#include "platform/byte_order_mark.h"
#include "platform/safe_file.h"
#include "qjeng.h"
#include "tools/cli.h"
#include "tools/message_printer.h"
#include "tools/nl_option_fields.h"
#include "tools/number_text.h"

namespace {

const char *const kUsage =
    "usage: qjeng [--lib PATH] [--steps] [--quiet] linear|stat FILE\n"
    "       qjeng [--lib PATH] [--steps] [OPTIONS] nonlinear FILE KIND [S1..S8]\n"
    "       qjeng [--lib PATH] [--steps] [--quiet] [OPTIONS] linopt|bbopt FILE KIND ITER\n"
    "       qjeng [--lib PATH] [--steps] [--quiet] yield FILE KIND ITER [SAMPLES [MODEL]]\n"
    "         (SAMPLES statistical samples per yield estimate, 0 for the default 20; MODEL 1\n"
    "         ends a gradient pass once the estimate falls below the best, with the response model)\n"
    "       qjeng [--lib PATH] [--steps] [OPTIONS] nltune FILE KIND\n"
    "       qjeng [--lib PATH] tune FILE    (commands on stdin: ? LINE COL, = LINE NAME VALUE...)\n"
    "       qjeng [--lib PATH] netkind FILE\n"
    "       qjeng [--lib PATH] probes FILE    (a linear run, then its node-voltage-probe data)\n"
    "       qjeng [--lib PATH] udm DIR [NAME]...    (loads DIR's user models, then prints NAME: KIND,\n"
    "                                               KIND 0 linear, 1 nonlinear, -1 not registered)\n"
    "       qjeng [--lib PATH] responses FILE [CIRCUIT] [--domain NAME] [--max-port N]\n"
    "                                   (a linear run, then what a host offers: \"domains: ...\",\n"
    "                                   \"circuits: ...\", \"refterms: ...\" and, for CIRCUIT or every\n"
    "                                   circuit with ports, \"responses NAME DOMAIN: ...\")\n"
    "       qjeng [--lib PATH] responses --results PATH [--circuit C] [--ports N] [--harmonics N]\n"
    "                                   (the lists of nonlinear results: domains, sweep responses\n"
    "                                   of circuit C, time and spectrum responses up to port N and\n"
    "                                   harmonic order N, subcircuits, running variables with values,\n"
    "                                   devices, characteristics and constructions, and the sweep\n"
    "                                   specification of each domain)\n"
    "       qjeng [--lib PATH] trace [--polar] [--first] [--axis N] [--term R[,X]] FILE RUNVAR... RESPONSE\n"
    "                                   (a linear run, then the response expression's display traces:\n"
    "                                   one line per trace, the x axis, then x, y [yIm radius inside\n"
    "                                   start end] per point; --first prints the first point only;\n"
    "                                   --term sets the default termination R + jX ohms first)\n"
    "       qjeng [--lib PATH] trace --results PATH [--polar] [--first] [--axis N] EXPR... RESPONSE\n"
    "                                   (no analysis: names the results file PATH of a nonlinear run\n"
    "                                   and prints the expressions' traces over it the same way)\n"
    "       qjeng [--lib PATH] [OPTIONS] trace --nonlinear KIND [--polar] [--first] [--axis N] FILE EXPR... "
    "RESPONSE\n"
    "                                   (a nonlinear run of FILE of KIND, then the traces over the\n"
    "                                   results it left)\n"
    "KIND of a nonlinear run (switches S1..S8 are 1 for on, 0 or absent for off):\n"
    "  1  harmonic balance; S1 noise, S2 small-signal mixer, S3 linearised small-signal analysis\n"
    "  2  oscillator: searches the frequency of oscillation, then as kind 1 (same switches)\n"
    "  3  oscillator design: lists the frequency ranges in which the circuit can oscillate\n"
    "  4  optimisation of the NOPT goals; writes the optimised values back into FILE\n"
    "  5  harmonic balance alone (no switches)\n"
    "  6  harmonic balance with the noise analysis\n"
    "  7  stability sweep; S4 linearised, S5 DC tracking, S6 oscillator form\n"
    "KIND of an optimisation (linopt, bbopt, yield), ITER its iteration limit:\n"
    "  0  gradient search   1  random search   2  minimax   3  Levenberg-Marquardt (yield, bbopt: 0 or 1)\n"
    "--udm DIR loads the user-defined models of DIR before the command.\n"
    "OPTIONS: --opt NAME=VALUE (repeatable) sets a field of the harmonic-balance options record over\n"
    "         its defaults: dcinit prevsol hreset hbtol maxiter cfnewt verbose itqmin qnmax oscfstep\n"
    "         fswpnum; --no-options hands no record, so the circuit file's CTRL block decides.\n"
    "After linear, stat, linopt and yield the tables that FILE's OUT block requests are shown, after\n"
    "nonlinear the electrical performance table of its NOUT outputs (--quiet leaves them out).\n"
    "Exit status: 0 completed (result 10), 1 an error (result 30) or a file that cannot be read,\n"
    "2 a command line qjeng does not take, 3 stopped (result 20), 4 completed (result 10) with a\n"
    "point that stopped unconverged (a warning says where).\n";

// The exit status of a command line that names an option field the record does not have.
constexpr int kBadOptionExit = tools::kExitUsage;

volatile std::sig_atomic_t gStopRequested = 0;

// After SIGINT or SIGTERM the engine sees the stop request at its next poll and ends the run; one
// that does not come back within this time (a read that never polls), or a second signal, ends
// the process at once with the stopped run's exit status.
constexpr unsigned kStopGraceSeconds = 5;
constexpr int kStoppedExit = 3;
// A run that completed with a point stopped unconverged: the engine's warning of it carries the
// context QJENG_UNCONVERGED_CONTEXT.
constexpr int kUnconvergedExit = 4;
bool gUnconverged = false;
// Messages of severity Error or above printed so far: an error printed while the tables or traces
// of a completed run are made turns its verdict into a failure.
constexpr int32_t kSeverityError = 8;
int gErrorsPrinted = 0;
// A nonlinear run that solved none of its points wrote no results file: the engine's warning of
// it carries the context QJENG_NO_RESULTS_CONTEXT, and a file beside the circuit is an older run's.
bool gNoResults = false;

extern "C" void OnStopDeadline(int) {
  constexpr char kLine[] = "qjeng: the engine did not stop in time; ended\n";
  [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, kLine, sizeof kLine - 1);
  ::_exit(kStoppedExit);
}

extern "C" void OnInterrupt(int) {
  if (gStopRequested != 0)
    OnStopDeadline(0);
  gStopRequested = 1;
  ::alarm(kStopGraceSeconds);
}

// Ctrl-C and SIGTERM ask the engine to stop; without SA_RESTART, so that a wait for a tuning
// command on standard input ends too.
void InstallStopHandlers() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  action.sa_handler = OnStopDeadline;
  ::sigaction(SIGALRM, &action, nullptr);
  // A write beyond the file-size limit then fails as on a full disk, and the engine reports it,
  // instead of the signal ending the process with the files half written.
  action.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &action, nullptr);
}

extern "C" int HostPoll(void) { return gStopRequested != 0 ? 1 : 0; }

extern "C" void HostMessages(MessageList *list) {
  if (list == nullptr)
    return;
  std::fflush(stdout);
  tools::MessagePrinter::BeginDelivery();
  for (int32_t i = 0; i < list->count; ++i) {
    const MessageRecord *r = list->records[i];
    if (r == nullptr)
      continue;
    if (r->context != nullptr && std::strcmp(r->context, QJENG_UNCONVERGED_CONTEXT) == 0)
      gUnconverged = true;
    if ((r->severity & 63) >= kSeverityError)
      ++gErrorsPrinted;
    if (r->context != nullptr && std::strcmp(r->context, QJENG_NO_RESULTS_CONTEXT) == 0)
      gNoResults = true;
    tools::MessagePrinter::Print(common::msg_severity_word(r->severity), r->text != nullptr ? r->text : "");
  }
}

extern "C" void HostSaved(const char *name) {
  std::printf("saved: %s\n", name != nullptr ? name : "");
  std::fflush(stdout);
}

extern "C" void HostLineOut(int noNewLine, const char *text) {
  std::fputs(text != nullptr ? text : "", stdout);
  if (noNewLine == 0)
    std::fputc('\n', stdout);
  std::fflush(stdout);
}

// One line of standard input without its line end; false at the end of the input. Read through the
// C stream, so that no C++ console stream is set up at every start.
bool ReadStdinLine(std::string &line) {
  line.clear();
  int c = std::getc(stdin);
  if (c == EOF)
    return false;
  for (; c != EOF && c != '\n'; c = std::getc(stdin))
    line.push_back(static_cast<char>(c));
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  return true;
}

// While tuning, standard input holds the tuning commands; a line of them that reaches a question of
// the engine (after "= LINE ana 0") is no answer to it: it is kept for the next command and the
// question has no answer left, which quits it as the end of the input does.
bool gTuning = false;
std::optional<std::string> gHeldCommand;

bool IsTuningCommand(std::string_view line) {
  const size_t first = line.find_first_not_of(" \t");
  return first != std::string_view::npos && (line[first] == '=' || line[first] == '?');
}

// The engine's questions are answered from standard input; where none is left (its end, or a
// tuning command held for later) the engine is told so, and the question takes its quit answer.
extern "C" void HostLineIn(char *buffer, int size) {
  if (buffer == nullptr || size <= 0)
    return;
  std::string line;
  if (gHeldCommand || !ReadStdinLine(line)) {
    std::snprintf(buffer, static_cast<size_t>(size), "%s", QJENG_END_OF_INPUT);
    return;
  }
  if (gTuning && IsTuningCommand(line)) {
    std::fprintf(stderr,
                 "qjeng: \"%s\" is a tuning command, not an answer to the question above: the question "
                 "takes its quit answer and the command is run next; write the answer (q, scr or pl) on "
                 "its own line after \"= LINE ana 0\"\n",
                 line.c_str());
    gHeldCommand = line;
    std::snprintf(buffer, static_cast<size_t>(size), "%s", QJENG_END_OF_INPUT);
    return;
  }
  std::snprintf(buffer, static_cast<size_t>(size), "%s", line.c_str());
}

// The next tuning command: one a question of the engine left, else the next line of standard input.
bool ReadInputLine(std::string &line) {
  if (gHeldCommand) {
    line = *gHeldCommand;
    gHeldCommand.reset();
    return true;
  }
  return ReadStdinLine(line);
}

// The library's exports, looked up by name. Its imports are bound lazily: a run calls a few dozen
// of the C library's routines it imports, and binding all of them at every load cost about 250
// name look-ups. (Unbound, a missing name would end the process at its first call rather than
// fail the load; the release library links with every name defined, so none can be missing.)
class Engine {
public:
  explicit Engine(const std::string &path) : handle_(dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL)) {}
  ~Engine() {
    if (handle_ != nullptr)
      dlclose(handle_);
  }
  Engine(const Engine &) = delete;
  Engine &operator=(const Engine &) = delete;

  bool ok() const { return handle_ != nullptr; }
  template <class F> F get(const char *name) const { return reinterpret_cast<F>(dlsym(handle_, name)); }

private:
  void *handle_;
};

int ToInt(const char *text, bool &ok) {
  char *end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  ok = ok && end != text && *end == '\0' && errno == 0 && v >= INT_MIN && v <= INT_MAX;
  return ok ? static_cast<int>(v) : 0;
}

// Printers of the step-result slots, one line per call.
void StepLine(const char *format, ...) __attribute__((format(printf, 1, 2)));
void StepLine(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::putchar('\n');
  std::fflush(stdout);
}

extern "C" int StepPhase(int phase) {
  StepLine("step phase %d", phase);
  return 0;
}
extern "C" void StepTone(int index, double value, int kind) {
  StepLine("step tone %d %g %d", index, value, kind);
}
extern "C" int StepProgress(int pass, double value, int iteration) {
  StepLine("step progress %d %g %d", pass, value, iteration);
  return 0;
}
extern "C" void StepError(double value, int kind, int iteration) {
  StepLine("step error %g %d %d", value, kind, iteration);
}
extern "C" void StepMode(int mode) { StepLine("step mode %d", mode); }
extern "C" void StepOscFreq(double trial, double reference, int kind) {
  StepLine("step oscfreq %g %g %d", trial, reference, kind);
}
extern "C" void StepProbeV(double value, int kind) { StepLine("step probev %g %d", value, kind); }
extern "C" void StepProbeI(double re, double im, int kind) { StepLine("step probei %g %g %d", re, im, kind); }
extern "C" void StepPoint(int step, int count) { StepLine("step point %d %d", step, count); }
extern "C" void StepSource(const char *label, double value, const char *unit) {
  StepLine("step source %s %g %s", label != nullptr ? label : "", value, unit != nullptr ? unit : "");
}
extern "C" void StepBegin(void) { StepLine("step begin"); }
extern "C" void StepEnd(void) { StepLine("step end"); }
extern "C" void StepMeasure(double value) { StepLine("step measure %g", value); }
extern "C" void StepEvents(int count) { StepLine("step events %d", count); }

void ServeSteps(EngineCallbacks &cb) {
  cb.runPhase = StepPhase;
  cb.stateVar = StepTone;
  cb.queryVal = StepProgress;
  cb.objective = StepError;
  cb.resMode = StepMode;
  cb.pair13 = StepOscFreq;
  cb.scalar = StepProbeV;
  cb.pair15 = StepProbeI;
  cb.step = StepPoint;
  cb.source = StepSource;
  cb.begin = StepBegin;
  cb.end = StepEnd;
  cb.value23 = StepMeasure;
  cb.value24 = StepEvents;
}

const tools::CommandLine kCommandLine("qjeng", kUsage,
                                      {{"--lib", true},
                                       {"--udm", true},
                                       {"--steps"},
                                       {"--quiet"},
                                       {"--opt", true},
                                       {"--no-options"},
                                       {"--polar"},
                                       {"--first"},
                                       {"--axis", true},
                                       {"--term", true},
                                       {"--domain", true},
                                       {"--max-port", true},
                                       {"--ports", true},
                                       {"--circuit", true},
                                       {"--harmonics", true},
                                       {"--nonlinear", true},
                                       {"--results", true}});

int Usage() { return kCommandLine.Usage(); }

// The arguments of a run command after its name, as the usage names them; the first `needed` are
// required. A command line that lacks one, or has more, is refused with the reason first.
struct CommandShape {
  std::string_view command;
  std::vector<std::string_view> names;
  size_t needed;
};
const CommandShape kShapes[] = {
    {"linear", {"FILE"}, 1},
    {"stat", {"FILE"}, 1},
    {"nonlinear", {"FILE", "KIND", "S1", "S2", "S3", "S4", "S5", "S6", "S7", "S8"}, 2},
    {"linopt", {"FILE", "KIND", "ITER"}, 3},
    {"bbopt", {"FILE", "KIND", "ITER"}, 3},
    {"yield", {"FILE", "KIND", "ITER", "SAMPLES", "MODEL"}, 3},
    {"nltune", {"FILE", "KIND"}, 2},
    {"tune", {"FILE"}, 1},
    {"netkind", {"FILE"}, 1},
    {"probes", {"FILE"}, 1},
};

// Why the command line does not have the arguments of its command ("" when it has them).
std::string ShapeFault(const std::vector<std::string> &args) {
  for (const CommandShape &c : kShapes) {
    if (args[0] != c.command)
      continue;
    const size_t given = args.size() - 1;
    if (given < c.needed)
      return std::string(c.command) + " needs " + std::string(c.names[given]) + " after " +
             (given == 0 ? std::string(c.command) : args[given]);
    if (given > c.names.size())
      return std::string(c.command) + " takes nothing after " + std::string(c.names.back()) + ": " +
             args[c.names.size() + 1];
  }
  return "";
}

// The whole number `text` of the argument NAME within low..high; false after saying why (exit 2).
bool WholeArgument(const std::string &text, std::string_view name, int low, int high, int &value,
                   int &status) {
  bool ok = true;
  value = ToInt(text.c_str(), ok);
  if (ok && value >= low && value <= high)
    return true;
  const std::string range = low == INT_MIN ? ""
                            : high == INT_MAX
                                ? " of at least " + std::to_string(low)
                                : " from " + std::to_string(low) + " to " + std::to_string(high);
  status = kCommandLine.UsageError(std::string(name) + " must be a whole number" + range + ", not " + text);
  return false;
}

// The kinds the runs take; another is refused before anything is loaded, run or written.
constexpr int kFirstNlKind = 1, kLastNlKind = 7, kFirstOptKind = 0, kLastOptKind = 3, kLastSearchKind = 1;
bool NlKindKnown(int kind) { return kind >= kFirstNlKind && kind <= kLastNlKind; }
int UnknownNlKind(int kind) {
  return kCommandLine.UsageError("there is no nonlinear analysis of kind " + std::to_string(kind) +
                                 " (1 to 7)");
}
// A yield run takes the gradient and the random search only.
int LastOptKind(const std::string &cmd) { return cmd == "yield" ? kLastSearchKind : kLastOptKind; }
int UnknownOptKind(int kind, const std::string &cmd) {
  if (cmd == "yield")
    return kCommandLine.UsageError("yield takes no optimiser of kind " + std::to_string(kind) +
                                   " (0 gradient search, 1 random search)");
  return kCommandLine.UsageError("there is no optimiser of kind " + std::to_string(kind) +
                                 " (0 gradient search, 1 random search, 2 minimax, 3 Levenberg-Marquardt)");
}

// The library lacks an export this command needs.
int MissingExport() {
  std::fputs("qjeng: the engine library lacks an export this command needs\n", stderr);
  return tools::kExitFailed;
}

bool gQuiet = false;

// After a run: the tables FILE's OUT block requests (after a nonlinear run the electrical
// performance table of its NOUT outputs, as the audit file has it), or a line saying that it
// requests none.
// The run's result after its tables: an error printed while they were made (a response that could
// not be computed) ends a completed run as a failed one.
int ShowTables(const Engine &engine, const char *file, EngineCallbacks &cb, int result,
               const char *block = "OUT") {
  if (gQuiet || result != kRunCompleted)
    return result;
  auto show = engine.get<int (*)(EngineCallbacks *)>("ShowOutputTables");
  if (show == nullptr)
    return result;
  const int errors = gErrorsPrinted;
  if (show(&cb) == 0)
    std::printf("no output requested: %s has no %s block\n", file, block);
  std::fflush(stdout);
  return gErrorsPrinted > errors ? kRunError : result;
}

int Finish(int result) {
  std::printf("result: %d\n", result);
  std::fflush(stdout);
  if (result == kRunCompleted)
    return gUnconverged ? kUnconvergedExit : 0;
  if (result == kRunStopped)
    return kStoppedExit;
  return tools::kExitFailed;
}

// A linear run, then what the host sees of its node-voltage probes: whether they are on, the
// top-level circuits of the probe hierarchy (path name and short name) and the close counter.
int RunProbes(const Engine &engine, const char *file, EngineCallbacks &cb) {
  auto run = engine.get<int (*)(const char *, int, EngineCallbacks *)>("LinearAnalysis");
  auto isOn = engine.get<int (*)(void)>("cIsVPOn");
  auto list = engine.get<int (*)(const char *, ProbeCircuitList *)>("cGetCircuitList");
  auto close = engine.get<int (*)(void)>("cClose");
  if (run == nullptr || isOn == nullptr || list == nullptr || close == nullptr)
    return MissingExport();
  const int result = run(file, 0, &cb);
  std::printf("probes on: %d\n", isOn());
  ProbeCircuitList circuits{};
  const int listed = list(nullptr, &circuits);
  std::printf("probe circuits: %d\n", listed == 1 ? circuits.count : 0);
  for (int32_t i = 0; listed == 1 && i < circuits.count && i < QJENG_PROBE_CIRCUITS; ++i)
    std::printf("  %.63s %.63s\n", circuits.pathNames[i], circuits.shortNames[i]);
  std::printf("probe file closes: %d\n", close());
  return Finish(result);
}

// Interactive tuning from stdin: "? LINE COL" asks whether the item at column COL of line LINE
// of the file (read here, as a host shows it) is tunable; "= LINE NAME VALUE..." defines a tune
// parameter ("ana" runs the analyses, "end" clears the command state). The end of the input ends
// the tuning.
int RunTune(const Engine &engine, const char *file, EngineCallbacks &cb) {
  using StartFn = int (*)(const char *, EngineCallbacks *);
  using TuneableFn =
      int (*)(const char *, int *, int *, int *, int *, char *, char *, char *, char *, char *);
  using DefineFn = int (*)(int *, const char *, const char *);
  auto start = engine.get<StartFn>("StartLinearTune");
  auto end = engine.get<int (*)(void)>("EndLinearTune");
  auto tuneable = engine.get<TuneableFn>("IsTuneable");
  auto define = engine.get<DefineFn>("TuneDefineParam");
  if (start == nullptr || end == nullptr || tuneable == nullptr || define == nullptr)
    return MissingExport();
  std::vector<std::string> text;
  {
    // The circuit file as the engine reads it: a regular file of bounded size (otherwise the
    // engine's own start refuses it with its message).
    std::string contents;
    if (platform::ReadBoundedFile(file, platform::kInputFileLimit, contents) != platform::ReadStatus::kOk)
      contents.clear();
    platform::DropByteOrderMark(contents);
    std::istringstream in(contents);
    for (std::string l; std::getline(in, l) && text.size() < 100000;) {
      if (!l.empty() && l.back() == '\r')
        l.pop_back();
      text.push_back(l);
    }
  }
  if (start(file, &cb) != 1) {
    end();
    return Finish(kRunError);
  }
  gTuning = true;
  for (std::string command; ReadInputLine(command);) {
    std::istringstream words(command);
    std::string op;
    int line = 0;
    words >> op >> line;
    if (op == "?") {
      int column = 0;
      words >> column;
      const std::string item =
          line >= 1 && static_cast<size_t>(line) <= text.size() ? text[static_cast<size_t>(line - 1)] : "";
      int begin[2] = {0, 0};
      int finish[2] = {0, 0};
      char texts[5][65] = {};
      const int kind = tuneable(item.substr(0, 127).c_str(), &line, &column, begin, finish, texts[0],
                                texts[1], texts[2], texts[3], texts[4]);
      std::printf("tuneable %d begin %d %d end %d %d", kind, begin[0], begin[1], finish[0], finish[1]);
      if (kind == 1 || kind == 2)
        std::printf(" keyword \"%s\" element \"%s\" circuit \"%s\" value \"%s\" unit \"%s\"", texts[0],
                    texts[1], texts[2], texts[3], texts[4]);
      std::printf("\n");
    } else if (op == "=") {
      std::string name;
      words >> name;
      std::string value;
      std::getline(words, value);
      value.erase(0, value.find_first_not_of(' '));
      std::printf("define %d\n", define(&line, name.c_str(), value.c_str()));
    } else if (!op.empty()) {
      std::printf("unknown tuning command: %s\n", command.c_str());
    }
    std::fflush(stdout);
  }
  return Finish(end() == 1 ? kRunCompleted : kRunError);
}

// The host side of loading user models: the texts go through the printer; a failure that is no
// warning and no single model's failure means a library could not be used.
bool gLibraryFailed = false;

extern "C" void UdmError(const char *text) {
  const std::string_view t = text != nullptr ? text : "";
  tools::MessagePrinter::Print("Error", t);
  const bool rowOnly = t.starts_with("Warning(") || t.starts_with("Error(") ||
                       t.starts_with("Failure to register") ||
                       t.starts_with("ERROR: Unable to load model table data");
  if (!rowOnly)
    gLibraryFailed = true;
}

extern "C" void UdmInfo(const char *text) {
  tools::MessagePrinter::Print("Information", text != nullptr ? text : "");
}

extern "C" void UdmMessages(const MessageList *list) { HostMessages(const_cast<MessageList *>(list)); }

using LoadUserModelsFn = int (*)(const char *, MessageClientFn, void (*)(const char *),
                                 void (*)(const char *));

// The switches of the trace command.
struct TraceSwitches {
  bool polar = false;
  bool first = false;
  int axis = 99;
  std::string results; // a results file named instead of a linear run
  int nonlinear = -1;  // the kind of a nonlinear run made instead of a linear one
  bool term = false;
  float termRe = 50.0F;
  float termIm = 0.0F;
};

// "R" or "R,X": a termination in ohms, R a finite resistance above 0 (a termination of 0 ohms or
// less has no reflection the responses could refer to), X finite; false when the text is not one.
bool ParseTerm(const std::string &text, float &re, float &im) {
  char *end = nullptr;
  re = std::strtof(text.c_str(), &end);
  if (end == text.c_str())
    return false;
  im = 0.0F;
  if (*end == ',') {
    const char *from = end + 1;
    im = std::strtof(from, &end);
    if (end == from)
      return false;
  }
  return *end == '\0' && std::isfinite(re) && std::isfinite(im) && re > 0.0F;
}

// The y axes of a trace.
constexpr int kFirstAxis = 1, kLastAxis = 4;

// What a trace command line lacks, as the reason printed before the usage; empty when it is whole.
// The words after "trace": FILE (not with --results), then running-variable expressions, then the
// response expression.
std::string TraceMissing(const std::vector<std::string> &args, const TraceSwitches &sw) {
  if (!sw.results.empty())
    return args.size() < 2 ? "a response expression after --results PATH (such as \"PO2<H1>\")" : "";
  const char *const what = sw.nonlinear >= 0 ? "expression" : "running variable (such as freq)";
  if (args.size() < 2)
    return std::string("a circuit file, a ") + what + " and a response expression (such as \"S21\")";
  if (args.size() < 3)
    return std::string("a ") + what + " and a response expression (such as \"S21\") after " + args[1];
  if (args.size() < 4)
    return std::string("a response expression after the ") +
           (sw.nonlinear >= 0 ? "expression " : "running variable ") + args[2] +
           " (the last word is the response, such as \"S21\")";
  return "";
}

// The names of the unit codes of display traces and axes (0: none, or the traces on an axis differ).
std::string_view UnitName(int32_t code) {
  constexpr std::pair<int32_t, std::string_view> kNames[] = {
      {1, "Sec"}, {2, "Hz"}, {3, "V"},  {4, "dB"}, {5, "deg"},  {6, "rad"},  {7, "A"},       {8, "ohm"},
      {9, "mho"}, {10, "F"}, {11, "H"}, {12, "W"}, {13, "dBW"}, {14, "dBm"}, {15, "dBc/Hz"}, {17, "K"}};
  for (const auto &[c, name] : kNames)
    if (c == code)
      return name;
  return "-";
}

void PrintPoint(const TraceRecord &t, int32_t i) {
  std::printf("%.9g %.9g", tools::Printed(t.x != nullptr ? t.x[i] : 0.0),
              tools::Printed(t.y != nullptr ? t.y[i] : 0.0));
  for (const double *a : {t.yIm, t.radius})
    if (a != nullptr)
      std::printf(" %.9g", tools::Printed(a[i]));
  if (t.inside != nullptr)
    std::printf(" %d", t.inside[i]);
  for (const double *a : {t.startAngle, t.endAngle})
    if (a != nullptr)
      std::printf(" %.9g", tools::Printed(a[i]));
  std::printf("\n");
}

// "trace FILE RUNVAR... RESPONSE": a linear run of FILE, then the expression sequence into a new
// trace set, printed and freed. 0 when the run completed and every expression was taken.
int RunTrace(const Engine &engine, const std::vector<std::string> &args, const TraceSwitches &sw,
             NonlinearEngineOptions *opts, EngineCallbacks &cb) {
  using ParseFn = int (*)(const char *, void *, void *, int, int, int, int, MessageClientFn);
  auto run = engine.get<int (*)(const char *, int, EngineCallbacks *)>("LinearAnalysis");
  auto runNonlinear = engine.get<int (*)(const char *, int, int, int, int, int, int, int, int, int,
                                         NonlinearEngineOptions *, EngineCallbacks *)>("NonlinearAnalysis");
  auto name = engine.get<int (*)(const char *)>("qjDataExtractFilename");
  auto parse = engine.get<ParseFn>("QJ7ParseExpression");
  auto freeSet = engine.get<int (*)(TraceSet *)>("FreeTraceVectors");
  auto setTerm = engine.get<void (*)(float, float)>("SetDefaultTermination");
  if (run == nullptr || name == nullptr || parse == nullptr || freeSet == nullptr || setTerm == nullptr)
    return MissingExport();
  const bool results = !sw.results.empty();
  bool ok = false;
  // The run's result, said once its traces are known: a run whose traces fail ends the command with
  // its one verdict, result 30 (-1: no run was made).
  int result = -1;
  if (results) {
    ok = name(sw.results.c_str()) == 0;
  } else if (sw.nonlinear >= 0) {
    // The run writes its results beside the circuit file under the circuit's name.
    if (runNonlinear == nullptr)
      return MissingExport();
    result = runNonlinear(args[1].c_str(), sw.nonlinear, 0, 0, 0, 0, 0, 0, 0, 0, opts, &cb);
    // Nothing of this run to trace: the engine's warnings have said why.
    if (result == kRunCompleted && gNoResults) {
      std::printf("result: %d\n", result);
      return kUnconvergedExit;
    }
    ok = result == kRunCompleted && name(args[1].c_str()) == 0;
  } else {
    result = run(args[1].c_str(), 0, &cb);
    ok = result == kRunCompleted;
  }
  if (sw.term)
    setTerm(sw.termRe, sw.termIm);
  std::fflush(stdout);
  const size_t firstExpr = results ? 1 : 2;
  auto *set = static_cast<TraceSet *>(std::calloc(1, sizeof(TraceSet)));
  AxisRecord axes[5] = {};
  if (set == nullptr)
    return tools::kExitFailed;
  set->polarForm = sw.polar ? 1 : 0;
  for (int i = 0; i < 5; ++i) {
    axes[i].state = 2;
    axes[i].number = 9999;
    set->axes[i] = &axes[i];
  }
  double first[3] = {0.0, 0.0, 0.0};
  const size_t last = args.size() - 1;
  const int errors = gErrorsPrinted; // an error while the expressions are evaluated fails the command
  for (size_t i = firstExpr; i <= last && ok; ++i) {
    const bool response = i == last;
    void *out = response ? (sw.first ? static_cast<void *>(first) : static_cast<void *>(set)) : nullptr;
    ok = parse(args[i].c_str(), out, nullptr, response ? 1 : 0, sw.axis, i == firstExpr ? 1 : 0,
               response && sw.first ? 1 : 0, UdmMessages) == 1;
    std::fflush(stdout);
  }
  // An error while the expressions were evaluated fails the command, whatever they returned.
  ok = ok && gErrorsPrinted == errors;
  if (result >= 0)
    std::printf("result: %d\n", result == kRunCompleted && !ok ? kRunError : result);
  if (ok && sw.first) {
    std::printf("first: %.9g %.9g %.9g\n", tools::Printed(first[0]), tools::Printed(first[1]),
                tools::Printed(first[2]));
  } else if (ok) {
    if (set->traceCount > 0)
      std::printf("x axis \"%.23s\" unit \"%.23s\"\n", axes[0].label, axes[0].unit);
    for (int32_t k = 0; k < set->traceCount && k < QJENG_MAX_TRACES; ++k) {
      const TraceRecord *t = set->traces[k];
      if (t == nullptr)
        continue;
      const std::string_view unit = UnitName(t->unitCode);
      std::printf(
          "trace %d \"%.83s\" circuit \"%.80s\" legend \"%.102s\" points %d kind %d axis %d unit %.*s\n", k,
          t->title, t->circuit, t->legend, t->n, t->plotKind, t->yAxis, static_cast<int>(unit.size()),
          unit.data());
      for (int32_t i = 0; i < t->n; ++i)
        PrintPoint(*t, i);
    }
  }
  std::fflush(stdout);
  freeSet(set);
  std::free(set);
  if (!ok)
    return tools::kExitFailed;
  return gUnconverged ? kUnconvergedExit : 0;
}

// Prints "LABEL:" and each text of a list the engine handed over, then gives the list back.
void PrintList(const char *label, StringList *list, int (*freeList)(StringList *)) {
  std::printf("%s:", label);
  for (int32_t i = 0; list != nullptr && list->slots != nullptr && i < list->count; ++i)
    std::printf(" %s", list->slots[i]);
  std::printf("\n");
  freeList(list);
}

// The switches of the responses command.
struct ResponseSwitches {
  bool results = false; // FILE names nonlinear results (--results)
  std::string circuit;  // empty: every circuit with ports
  std::string domain;   // empty: every domain
  int maxPort = 0;      // 0: the circuit's port count
  int maxOrder = -1;    // the highest harmonic order of the sweep responses; -1: every line
};

// Prints "LABEL:" and each text of a list with its trailing blanks cut (the values of a sweep
// specification are padded).
void PrintTrimmed(const std::string &label, const StringList *list) {
  std::printf("%s:", label.c_str());
  for (int32_t i = 0; list != nullptr && list->slots != nullptr && i < list->count; ++i) {
    std::string text = list->slots[i];
    text.erase(text.find_last_not_of(' ') + 1);
    std::printf(" %s", text.c_str());
  }
  std::printf("\n");
}

// The construction type of a characteristic's name: "Output" 1, "Input" 2 (1 when it is the
// device's only characteristic), "Transfer" 3, "Reverse" 4.
int ConstructionType(const std::string &name, size_t characteristics) {
  if (name == "Input")
    return characteristics == 1 ? 1 : 2;
  return name == "Output" ? 1 : name == "Transfer" ? 3 : name == "Reverse" ? 4 : 0;
}

// The responses of a list that the engine offers but never computes, each after a blank: the noise
// powers, whose points are the undefined value.
std::string NotComputed(const StringList *list) {
  constexpr std::array<std::string_view, 5> kNoisePowers = {"NPWR", "NPLIN", "NPSRC", "NPDEV", "NPKT"};
  std::string names;
  for (int32_t i = 0; list != nullptr && list->slots != nullptr && i < list->count; ++i) {
    const std::string_view name = list->slots[i];
    for (const std::string_view key : kNoisePowers)
      if (name.starts_with(key) &&
          (name.size() == key.size() || !std::isalpha(static_cast<unsigned char>(name[key.size()])))) {
        names += " ";
        names += name;
      }
  }
  return names;
}

// "responses --results PATH": the lists of the nonlinear results PATH names (its results file, or
// the circuit whose run wrote them): domains, the sweep responses of the circuit, the time and
// spectrum responses, subcircuits, running variables with their values, devices with their
// characteristics and constructions, and the sweep specification of each domain.
int RunNonlinearResponses(const Engine &engine, const char *path, const ResponseSwitches &sw) {
  using ListFn = StringList *(*)(void);
  auto name = engine.get<int (*)(const char *)>("qjDataExtractFilename");
  auto domains = engine.get<ListFn>("getNonlinearDomainList");
  auto subCircuits = engine.get<ListFn>("formSubCktList");
  auto devices = engine.get<ListFn>("getNonlinearDevices");
  auto characteristics = engine.get<StringList *(*)(const char *)>("getCharacteristic");
  auto runVars = engine.get<int (*)(char *)>("getNLRVList");
  auto valueCount = engine.get<int (*)(int)>("getNLRVvalueSize");
  auto values = engine.get<int (*)(int, float *, int)>("getNLRVvalueArray");
  auto freeList = engine.get<int (*)(StringList *)>("freeStringList");
  auto waveforms = engine.get<StringList *(*)(int, const NonlinearTSFilter *)>("getNonlinearTSResp");
  auto sweeps = engine.get<StringList *(*)(const NonlinearSwpFilter *)>("getNonlinearSwpResp");
  auto construction = engine.get<DeviceConstruction *(*)(const char *, int)>("getDeviceConstruction");
  auto freeConstruction = engine.get<void (*)(DeviceConstruction *)>("freeDeviceConstruction");
  auto sweepSpec = engine.get<NonlinearSweepSpec *(*)(const char *, const char *)>("getNonlinearSweepSpec");
  auto freeSweepSpec = engine.get<void (*)(NonlinearSweepSpec *)>("freeNonlinearSweepSpec");
  if (name == nullptr || domains == nullptr || subCircuits == nullptr || devices == nullptr ||
      characteristics == nullptr || runVars == nullptr || valueCount == nullptr || values == nullptr ||
      freeList == nullptr || waveforms == nullptr || sweeps == nullptr || construction == nullptr ||
      freeConstruction == nullptr || sweepSpec == nullptr || freeSweepSpec == nullptr)
    return MissingExport();
  name(path);
  StringList *domainList = domains();
  const bool loaded = domainList != nullptr;
  std::vector<std::string> domainNames;
  for (int32_t i = 0; loaded && i < domainList->count; ++i)
    domainNames.emplace_back(domainList->slots[i]);
  PrintList("domains", domainList, freeList);
  const int32_t maxPort = sw.maxPort > 0 ? sw.maxPort : std::numeric_limits<int32_t>::max();
  if (loaded) {
    NonlinearSwpFilter every{};
    for (int32_t *f = &every.showTG; f != &every.maxPort; ++f)
      *f = 1;
    every.reserved = 0;
    every.maxPort = maxPort;
    every.maxHarmonicOrder = sw.maxOrder >= 0 ? sw.maxOrder : std::numeric_limits<int32_t>::max();
    every.circuit = sw.circuit.empty() ? nullptr : sw.circuit.c_str();
    StringList *sweepList = sweeps(&every);
    const std::string notComputed = NotComputed(sweepList);
    PrintList("sweep responses", sweepList, freeList);
    if (!notComputed.empty())
      std::printf("not computed:%s (this engine does not compute noise powers: trace gives 4e+36)\n",
                  notComputed.c_str());
    NonlinearTSFilter all{};
    all.showV = all.showI = all.showPO = all.showA = all.showB = all.showOP = all.showSV = 1;
    all.maxPort = maxPort;
    PrintList("time responses", waveforms(0, &all), freeList);
    PrintList("spectrum responses", waveforms(1, &all), freeList);
  }
  PrintList("subcircuits", subCircuits(), freeList);
  std::vector<char> buffer(1024, '\0');
  const int vars = runVars(buffer.data());
  std::printf("running variables: %d\n", vars);
  std::string names(buffer.data());
  for (int i = 1; i <= vars; ++i) {
    const size_t cut = names.find(' ');
    std::vector<float> v(static_cast<size_t>(std::max(valueCount(i), 0)));
    const int n = v.empty() ? 0 : values(static_cast<int>(v.size()), v.data(), i);
    std::printf("values %s:", names.substr(0, cut).c_str());
    for (int k = 0; k < n && k < static_cast<int>(v.size()); ++k)
      std::printf(" %.9g", tools::Printed(v[static_cast<size_t>(k)]));
    std::printf("\n");
    names = cut == std::string::npos ? std::string() : names.substr(cut + 1);
  }
  StringList *deviceList = devices();
  std::vector<std::string> deviceNames;
  for (int32_t i = 0; deviceList != nullptr && i < deviceList->count; ++i)
    deviceNames.emplace_back(deviceList->slots[i]);
  PrintList("devices", deviceList, freeList);
  const auto text = [](const char *t) { return t != nullptr ? t : "-"; };
  for (const std::string &d : deviceNames) {
    StringList *list = characteristics(d.c_str());
    std::vector<std::string> kinds;
    for (int32_t i = 0; list != nullptr && i < list->count; ++i)
      kinds.emplace_back(list->slots[i]);
    PrintList(("characteristics " + d).c_str(), list, freeList);
    for (const std::string &k : kinds) {
      DeviceConstruction *c = construction(d.c_str(), ConstructionType(k, kinds.size()));
      std::printf("construction %s %s:", d.c_str(), k.c_str());
      if (c == nullptr)
        std::printf(" none\n");
      else
        std::printf(" quantity \"%s\" parameter \"%s\" both \"%s\" display %d large-signal %d\n",
                    text(c->quantity), text(c->parameter), text(c->both), c->displayFlag, c->largeSignal);
      freeConstruction(c);
    }
  }
  for (const std::string &domain : domainNames) {
    NonlinearSweepSpec *spec = sweepSpec(domain.c_str(), nullptr);
    const std::string label = "sweep spec " + domain;
    if (spec == nullptr) {
      std::printf("%s: none\n", label.c_str());
      continue;
    }
    PrintTrimmed(label + " names", spec->names);
    PrintTrimmed(label + " first values", spec->firstValues);
    if (spec->secondName != nullptr)
      PrintTrimmed(label + " second " + spec->secondName, spec->secondValues);
    freeSweepSpec(spec);
    std::free(spec);
  }
  std::fflush(stdout);
  return loaded ? 0 : tools::kExitFailed;
}

// "responses FILE [CIRCUIT]": a linear run of FILE, then the lists a host asks for before it lets
// its user write expressions, every option on.
int RunResponses(const Engine &engine, const char *file, const ResponseSwitches &sw, EngineCallbacks &cb) {
  using ListFn = StringList *(*)(void);
  auto run = engine.get<int (*)(const char *, int, EngineCallbacks *)>("LinearAnalysis");
  auto domains = engine.get<ListFn>("getLinearDomainList");
  auto circuits = engine.get<ListFn>("getLinearCktList");
  auto refTerms = engine.get<ListFn>("getLinearRefTermList");
  auto responses =
      engine.get<StringList *(*)(const char *, const char *, const LinearRespOptions *)>("getLinearRespList");
  auto ports = engine.get<int (*)(const char *)>("GetNumOfPorts");
  auto freeList = engine.get<int (*)(StringList *)>("freeStringList");
  if (run == nullptr || domains == nullptr || circuits == nullptr || refTerms == nullptr ||
      responses == nullptr || ports == nullptr || freeList == nullptr)
    return MissingExport();
  const int result = run(file, 0, &cb);
  std::printf("result: %d\n", result);
  std::vector<std::string> domainNames;
  std::vector<std::string> circuitNames;
  for (auto [fn, names] : {std::pair{domains, &domainNames}, std::pair{circuits, &circuitNames}}) {
    StringList *list = fn();
    for (int32_t i = 0; list != nullptr && list->slots != nullptr && i < list->count; ++i)
      names->emplace_back(list->slots[i]);
    PrintList(names == &domainNames ? "domains" : "circuits", list, freeList);
  }
  PrintList("refterms", refTerms(), freeList);
  if (!sw.domain.empty())
    domainNames = {sw.domain};
  if (!sw.circuit.empty())
    circuitNames = {sw.circuit};
  for (const std::string &circuit : circuitNames) {
    LinearRespOptions options{};
    int32_t *flag = &options.showS;
    for (int32_t *f = flag; f != &options.maxPort; ++f)
      *f = 1;
    options.maxPort = sw.maxPort > 0 ? sw.maxPort : ports(circuit.c_str());
    for (const std::string &domain : domainNames) {
      const std::string label = "responses " + circuit + " " + domain;
      PrintList(label.c_str(), responses(domain.c_str(), circuit.c_str(), &options), freeList);
    }
  }
  std::fflush(stdout);
  return Finish(result);
}

// Loads the user models of dir through the library; false when the library lacks the export.
bool LoadModels(const Engine &engine, const std::string &dir) {
  auto load = engine.get<LoadUserModelsFn>("LoadUserModels");
  if (load == nullptr)
    return false;
  load(dir.c_str(), UdmMessages, UdmError, UdmInfo);
  return true;
}

// "udm DIR NAME...": loads DIR, then the kind of each name.
int RunUdm(const Engine &engine, const std::vector<std::string> &args) {
  const std::string &dir = args[1];
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    std::fprintf(stderr, "qjeng: %s is not a directory\n", dir.c_str());
    return tools::kExitFailed;
  }
  auto kind = engine.get<int (*)(const char *)>("IsNLinUDMelement");
  if (kind == nullptr || !LoadModels(engine, dir))
    return MissingExport();
  for (size_t i = 2; i < args.size(); ++i)
    std::printf("%s: %d\n", args[i].c_str(), kind(args[i].c_str()));
  std::fflush(stdout);
  return gLibraryFailed ? tools::kExitFailed : 0;
}

} // namespace

int main(int argc, char **argv) {
  if (int status = 0; !kCommandLine.Check(argc, argv, status))
    return status;
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string lib = QJENG_DEFAULT_LIB;
  bool steps = false;
  bool noOptions = false;
  std::vector<std::string> optionSettings;
  std::string udmDir;
  while (!args.empty() && (args[0] == "--lib" || args[0] == "--udm" || args[0] == "--steps" ||
                           args[0] == "--opt" || args[0] == "--no-options" || args[0] == "--quiet")) {
    if (args[0] == "--steps" || args[0] == "--no-options" || args[0] == "--quiet") {
      bool &flag = args[0] == "--steps" ? steps : args[0] == "--quiet" ? gQuiet : noOptions;
      flag = true;
      args.erase(args.begin());
      continue;
    }
    if (args.size() < 2)
      return Usage();
    if (args[0] == "--lib")
      lib = args[1];
    else if (args[0] == "--udm")
      udmDir = args[1];
    else
      optionSettings.push_back(args[1]);
    args.erase(args.begin(), args.begin() + 2);
  }
  TraceSwitches traceSwitches;
  if (!args.empty() && args[0] == "trace") {
    while (args.size() > 1 && (args[1] == "--polar" || args[1] == "--first" || args[1] == "--axis" ||
                               args[1] == "--results" || args[1] == "--term" || args[1] == "--nonlinear")) {
      if (args[1] == "--nonlinear") {
        if (args.size() < 3)
          return kCommandLine.UsageError("--nonlinear needs KIND");
        int status = 0;
        if (!WholeArgument(args[2], "KIND", INT_MIN, INT_MAX, traceSwitches.nonlinear, status))
          return status;
        if (!NlKindKnown(traceSwitches.nonlinear))
          return UnknownNlKind(traceSwitches.nonlinear);
        args.erase(args.begin() + 1);
      } else if (args[1] == "--results") {
        if (args.size() < 3)
          return Usage();
        traceSwitches.results = args[2];
        args.erase(args.begin() + 1);
      } else if (args[1] == "--term") {
        if (args.size() < 3)
          return kCommandLine.UsageError("--term needs R[,X]");
        if (!ParseTerm(args[2], traceSwitches.termRe, traceSwitches.termIm))
          return kCommandLine.UsageError("--term must be R or R,X in ohms, R a finite number above 0 and X a "
                                         "finite number, not " +
                                         args[2]);
        traceSwitches.term = true;
        args.erase(args.begin() + 1);
      } else if (args[1] == "--axis") {
        if (args.size() < 3)
          return kCommandLine.UsageError("--axis needs N");
        int status = 0;
        if (!WholeArgument(args[2], "--axis", kFirstAxis, kLastAxis, traceSwitches.axis, status))
          return status;
        args.erase(args.begin() + 1);
      } else {
        (args[1] == "--polar" ? traceSwitches.polar : traceSwitches.first) = true;
      }
      args.erase(args.begin() + 1);
    }
  }
  ResponseSwitches responseSwitches;
  if (!args.empty() && args[0] == "responses") {
    if (args.size() > 2 && args[1] == "--results") {
      responseSwitches.results = true;
      args.erase(args.begin() + 1);
    }
    // Nonlinear results take "--circuit C", "--ports N" (the highest port the lists name) and
    // "--harmonics N" (the highest harmonic order); a linear run takes the circuit, "--domain
    // NAME" and "--max-port N".
    const bool results = responseSwitches.results;
    const auto portSwitch = [&](const std::string &a) { return a == (results ? "--ports" : "--max-port"); };
    const auto textSwitch = [&](const std::string &a) { return a == (results ? "--circuit" : "--domain"); };
    const auto orderSwitch = [&](const std::string &a) { return results && a == "--harmonics"; };
    for (size_t i = 2; i < args.size();) {
      if ((textSwitch(args[i]) || portSwitch(args[i]) || orderSwitch(args[i])) && i + 1 < args.size()) {
        int status = 0;
        if (args[i] == "--domain")
          responseSwitches.domain = args[i + 1];
        else if (args[i] == "--circuit")
          responseSwitches.circuit = args[i + 1];
        else if (portSwitch(args[i]) &&
                 !WholeArgument(args[i + 1], args[i], 1, INT_MAX, responseSwitches.maxPort, status))
          return status;
        else if (orderSwitch(args[i]) &&
                 !WholeArgument(args[i + 1], args[i], 0, INT_MAX, responseSwitches.maxOrder, status))
          return status;
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                   args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
      } else if (args[i].starts_with("--")) {
        return Usage();
      } else if (!results && responseSwitches.circuit.empty()) {
        responseSwitches.circuit = args[i];
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        return Usage();
      }
    }
  }
  if (!traceSwitches.results.empty() && traceSwitches.nonlinear >= 0)
    return kCommandLine.UsageError("trace takes --results or --nonlinear, not both");
  if (!args.empty() && args[0] == "trace") {
    if (const std::string missing = TraceMissing(args, traceSwitches); !missing.empty())
      return kCommandLine.UsageError("trace needs " + missing);
  }
  if (noOptions && !optionSettings.empty()) {
    std::fputs("qjeng: --opt and --no-options exclude each other\n", stderr);
    return kBadOptionExit;
  }
  if (args.empty())
    return kCommandLine.UsageError("a command is due (linear, nonlinear, linopt ...)");
  const std::string &cmd = args[0];
  constexpr const char *kCommands[] = {"linear", "stat",   "nonlinear", "linopt",  "yield",
                                       "bbopt",  "nltune", "tune",      "netkind", "probes",
                                       "udm",    "trace",  "responses"};
  if (std::find(std::begin(kCommands), std::end(kCommands), cmd) == std::end(kCommands))
    return kCommandLine.UsageError("unknown command " + cmd);
  if (const std::string fault = ShapeFault(args); !fault.empty())
    return kCommandLine.UsageError(fault);
  if (args.size() < 2)
    return kCommandLine.UsageError(cmd + " needs " + (cmd == "udm" ? "DIR" : "FILE"));
  const char *file = traceSwitches.results.empty() ? args[1].c_str() : traceSwitches.results.c_str();
  // netkind answers for a missing file itself (-1); every other command needs a readable file.
  if (cmd != "netkind" && cmd != "udm" && !kCommandLine.InputReadable(file))
    return tools::kExitFailed;
  tools::MessagePrinter::SetFile(file);

  Engine engine(lib);
  if (!engine.ok()) {
    std::fprintf(stderr, "qjeng: cannot load %s: %s\n", lib.c_str(), dlerror());
    return 1;
  }
  InstallStopHandlers();
  if (cmd == "udm")
    return RunUdm(engine, args);
  if (!udmDir.empty() && !LoadModels(engine, udmDir))
    return MissingExport();

  EngineCallbacks cb;
  std::memset(&cb, 0, sizeof cb);
  cb.pollAbort = HostPoll;
  cb.messages = HostMessages;
  cb.cktSaved = HostSaved;
  cb.readLine = HostLineIn;
  cb.writeLine = HostLineOut;
  if (steps)
    ServeSteps(cb);

  NonlinearEngineOptions options{};
  NonlinearEngineOptions *opts = nullptr;
  if (auto defaults = engine.get<void (*)(NonlinearEngineOptions *)>("GetDefaultNonlinearEngineOptions")) {
    defaults(&options);
    opts = &options;
  }
  for (const std::string &setting : optionSettings)
    if (!tools::SetOptionField("qjeng", options, setting))
      return kBadOptionExit;
  if (noOptions)
    opts = nullptr;

  using StartFn = int (*)(const char *, EngineCallbacks *);
  using EndFn = int (*)(void);
  auto needs = [&](size_t n) { return args.size() == n; };

  if (cmd == "netkind" && needs(2)) {
    auto scan = engine.get<int (*)(const char *)>("nLinearNetlist");
    if (scan == nullptr)
      return MissingExport();
    const int kind = scan(file);
    std::printf("%d\n", kind);
    return kind < 0 ? 1 : 0;
  }
  if (cmd == "probes" && needs(2))
    return RunProbes(engine, file, cb);
  if (cmd == "responses" && needs(2) && responseSwitches.results)
    return RunNonlinearResponses(engine, file, responseSwitches);
  if (cmd == "responses" && needs(2))
    return RunResponses(engine, file, responseSwitches, cb);
  if (cmd == "trace" && args.size() >= (traceSwitches.results.empty() ? 4u : 2u))
    return RunTrace(engine, args, traceSwitches, opts, cb);
  if ((cmd == "linear" || cmd == "stat") && needs(2)) {
    auto linear = engine.get<int (*)(const char *, int, EngineCallbacks *)>("LinearAnalysis");
    auto stat = engine.get<int (*)(const char *, EngineCallbacks *)>("StatisticalAnalysis");
    if (linear == nullptr || stat == nullptr)
      return MissingExport();
    const int result = cmd == "linear" ? linear(file, 0, &cb) : stat(file, &cb);
    return Finish(ShowTables(engine, file, cb, result));
  }
  if (cmd == "nonlinear" && args.size() >= 3 && args.size() <= 11) {
    int kind = 0, status = 0;
    if (!WholeArgument(args[2], "KIND", INT_MIN, INT_MAX, kind, status))
      return status;
    if (!NlKindKnown(kind))
      return UnknownNlKind(kind);
    // A switch is on (1) or off (0): another number is no setting of it.
    int s[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (size_t i = 3; i < args.size(); ++i)
      if (!WholeArgument(args[i], "S" + std::to_string(i - 2), 0, 1, s[i - 3], status))
        return status;
    auto run = engine.get<int (*)(const char *, int, int, int, int, int, int, int, int, int,
                                  NonlinearEngineOptions *, EngineCallbacks *)>("NonlinearAnalysis");
    if (run == nullptr)
      return MissingExport();
    const int result = run(file, kind, s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], opts, &cb);
    return Finish(ShowTables(engine, file, cb, result, "NOUT"));
  }
  // yield takes the sample count and the model switch after ITER.
  const bool optRun =
      cmd == "linopt" || cmd == "bbopt" ? needs(4) : cmd == "yield" && args.size() >= 4 && args.size() <= 6;
  if (optRun) {
    // An iteration limit below 1 would run nothing and still write the circuit back.
    int kind = 0, iter = 0, samples = 0, model = 0, status = 0;
    if (!WholeArgument(args[2], "KIND", INT_MIN, INT_MAX, kind, status) ||
        !WholeArgument(args[3], "ITER", 1, INT_MAX, iter, status) ||
        (args.size() > 4 && !WholeArgument(args[4], "SAMPLES", 0, INT_MAX, samples, status)) ||
        (args.size() > 5 && !WholeArgument(args[5], "MODEL", 0, 1, model, status)))
      return status;
    if (kind < kFirstOptKind || kind > LastOptKind(cmd))
      return UnknownOptKind(kind, cmd);
    const bool broadband = cmd == "bbopt";
    auto start = engine.get<StartFn>(broadband ? "StartBroadbandOptimization" : "StartLinearOptimization");
    auto end = engine.get<EndFn>(broadband ? "EndBroadbandOptimization" : "EndLinearOptimization");
    if (start == nullptr || end == nullptr)
      return MissingExport();
    if (start(file, &cb) != 1) {
      end();
      return Finish(kRunError);
    }
    int result = kRunError;
    if (cmd == "linopt") {
      if (auto run = engine.get<int (*)(int, int, int, int, int, int, int, int, int, int, int, int, int,
                                        EngineCallbacks *)>("LinearOptimizationAnalysis"))
        result = run(kind, iter, iter, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, &cb);
    } else if (cmd == "yield") {
      if (auto run =
              engine.get<int (*)(int, int, int, int, int, EngineCallbacks *)>("YieldOptimizationAnalysis"))
        result = run(kind, iter, samples, model, 0, &cb);
    } else if (auto run = engine.get<int (*)(int, int, int, int, int, int, int, int, NonlinearEngineOptions *,
                                             EngineCallbacks *)>("BroadbandOptimization")) {
      result = run(kind, iter, iter, 0, 0, 0, 0, 0, opts, &cb);
    }
    if (!broadband)
      result = ShowTables(engine, file, cb, result);
    end();
    return Finish(result);
  }
  if (cmd == "tune" && needs(2))
    return RunTune(engine, file, cb);
  if (cmd == "nltune" && needs(3)) {
    int kind = 0, status = 0;
    if (!WholeArgument(args[2], "KIND", INT_MIN, INT_MAX, kind, status))
      return status;
    auto start = engine.get<StartFn>("StartNonlinearTune");
    auto end = engine.get<EndFn>("EndNonlinearTune");
    auto run = engine.get<int (*)(int, int, int, int, int, int, NonlinearEngineOptions *, EngineCallbacks *)>(
        "NonlinearTune");
    if (!NlKindKnown(kind))
      return UnknownNlKind(kind);
    if (start == nullptr || end == nullptr || run == nullptr)
      return MissingExport();
    if (start(file, &cb) != 1) {
      end();
      return Finish(kRunError);
    }
    const int result = run(kind, 0, 0, 0, 0, 0, opts, &cb);
    end();
    return Finish(result);
  }
  return Usage();
}
