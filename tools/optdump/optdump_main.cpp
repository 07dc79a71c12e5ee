// optdump: shows the optimisation and statistics ground floor from outside (engine objects linked
// statically).
//   optdump urand SEED N     N steps of the uniform generator: the seed word and the value
//   optdump normal SEED N    N normal pairs of the polar method from the seed
//   optdump randtab          the fixed table of 100 pairs: pair, uniform member, normal member
//   optdump vars FILE        per optimisation variable of the circuit file: position, kind,
//                            limits, value, logarithmic coordinate, unit word and factor
//   optdump samples FILE N   sample 1 (the nominal values), samples 2..N+1 and sample 0 (the
//                            nominal values back): every toleranced value of the circuit with
//                            all its digits; N at most 200
//   optdump goals FILE       the goal evaluation of the circuit file's OPT goals at the start
//                            values: "K", "scale" and "normaliser" of the goal scale; for the
//                            gradient search the least-squares "objective" (internal and times
//                            the normaliser) with its "gradient" per variable, the deviations,
//                            "M" and "leastpth"; the minimax deviations; the Levenberg-Marquardt
//                            residuals and their sum of squares "F"
//   optdump eval FILE        the goal scale, then one objective evaluation as the evaluation command
//                            runs it at the start values: "B(0)", "B(v)" per variable and
//                            "analysed" (the flag the evaluation sets)
//   optdump yield FILE N [--model 1|2]
//                            one statistical evaluation over N samples (at most 200; the engine
//                            refuses more), analysed in full or with the quadratic (1) or linear (2)
//                            response-surface model: "sample K E" per sample, then "yield P",
//                            "fail F" and the yield-weighted "objective B"
//   optdump testfn NAME KIND ITER
//                            the optimiser of KIND (0 the gradient search, 1 the random search,
//                            2 minimax, 3 Levenberg-Marquardt) run host-driven on a test function
//                            with an allowance of ITER iterations (trials), stopping at the limit:
//                            the screen lines, then "final F", the values ("value i v") and the
//                            stop reason's key ("stop KEY"; for kind 3 the end code, for kind 2
//                            the result code)
// Messages print as "Severity: text"; exit 0 on success, 1 when the engine reported an error, 2
// for a command line it does not take.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "common/files/file_block.h"
#include "common/linebuf/line_buffer.h"
#include "common/msg/error_report.h"
#include "common/msg/messages.h"
#include "common/msg/text_output.h"
#include "engine/api/engine_init.h"
#include "engine/api/run_sequence.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/services/urand.h"
#include "engine/input/loader/circuit_loader.h"
#include "engine/linear/solve/solve.h"
#include "engine/optim/ana_eval.h"
#include "engine/optim/evaluator.h"
#include "engine/optim/goal_scale.h"
#include "engine/optim/goal_sweep.h"
#include "engine/optim/gradient_search.h"
#include "engine/optim/levmar.h"
#include "engine/optim/minimax.h"
#include "engine/optim/opt_state.h"
#include "engine/optim/random_search.h"
#include "engine/optim/stat_draw.h"
#include "engine/optim/stat_sample.h"
#include "engine/optim/testing/test_functions.h"
#include "engine/optim/testing/test_objective.h"
#include "engine/optim/var_place.h"
#include "engine/optim/var_transform.h"
#include "tools/circuit_text.h"
#include "tools/cli.h"
#include "tools/message_lines.h"

namespace {

constexpr std::size_t kMaxFileBytes = 16u << 20;
constexpr int32_t kMaxCount = 1000000;     // draws one command prints at most
constexpr int32_t kMaxSamples = 200;       // the statistical evaluation's sample limit
constexpr int32_t kMaxIterations = 100000; // an allowance testfn takes at most

const tools::CommandLine kCommandLine(
    "optdump",
    "usage: optdump urand SEED N | normal SEED N | randtab | vars FILE | samples FILE N | goals FILE |\n"
    "       eval FILE | yield FILE N [--model 1|2] | testfn NAME KIND ITER\n",
    {{"--model", true}});

int Usage() { return kCommandLine.Usage(); }

bool ParseInt(std::string_view text, int32_t low, int32_t high, int32_t &value) {
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  return r.ec == std::errc() && r.ptr == text.data() + text.size() && value >= low && value <= high;
}

int Urands(int32_t seed, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const float u = qjeng::Urand(seed);
    std::printf("%d %.8f\n", seed, static_cast<double>(u));
  }
  return 0;
}

int Normals(int32_t seed, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    double z1 = 0.0, z2 = 0.0;
    qjeng::NormalPair(seed, z1, z2);
    std::printf("%.6f %.6f\n", z1, z2);
  }
  return 0;
}

int RandTable() {
  int32_t samples = 0, tables = 0;
  qjeng::FillRandTab(qjeng::kRandTabValues, samples, tables);
  std::printf("randtab %d %d\n", samples, tables);
  for (int32_t i = 1; i <= samples / tables; ++i) {
    float u = 0.0f, z = 0.0f;
    qjeng::GetRandTab(i, 1, u);
    qjeng::GetRandTab(i, 2, z);
    std::printf("%d %.6f %.6f\n", i, static_cast<double>(u), static_cast<double>(z));
  }
  return 0;
}

// Reads the circuit file as a linear load does; false after a message.
bool Load(const std::string &path) {
  if (!tools::FillLineBuffer(path, kMaxFileBytes, "optdump"))
    return false;
  tools::SetCircuitDirectory(path);
  qjeng::ResetStatForInit();
  qjeng::ResetRandState();
  bool ok = false;
  try {
    ok = qjeng::LoadLinCkt();
  } catch (const common::EngineAbort &) {
    ok = false;
  }
  common::msg_flush();
  common::FlushHeldMsgs();
  return ok && !tools::ErrorSeen() && qjeng::cktState().errCount == 0;
}

std::string Unit(int32_t i) {
  const auto &u = qjeng::varTab().unitWord[static_cast<size_t>(i - 1)];
  std::string s(u.data(), u.size());
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
    s.pop_back();
  return s;
}

int Vars(const std::string &path) {
  if (!Load(path))
    return 1;
  const qjeng::VarTab &t = qjeng::varTab();
  std::printf("vars %d\n", t.count);
  for (int32_t i = 1; i <= std::min(t.count, qjeng::kMaxVariables); ++i) {
    float lower = 0.0f, upper = 0.0f;
    qjeng::VarLimits(i, lower, upper);
    const int32_t p = qjeng::OptVarPar(i);
    const double value = qjeng::InCompiledCircuit(p) ? static_cast<double>(qjeng::circuit().at(p)) : 0.0;
    std::printf("var %d position %d kind %d lower %g upper %g value %g log %.6f unit \"%s\" factor %g\n", i,
                qjeng::OptVarIdx(i), qjeng::VarKind(i), static_cast<double>(lower),
                static_cast<double>(upper), value, qjeng::VarToLog(value, i), Unit(i).c_str(),
                static_cast<double>(t.unitCode[static_cast<size_t>(i - 1)]));
  }
  return 0;
}

// Every toleranced value of the circuit, as the records name them.
void PrintSample(int32_t k, const qjeng::StatLayout &l) {
  qjeng::StatOpt &so = qjeng::statOpt();
  std::string line = "sample " + std::to_string(k);
  for (int32_t t = 1; t <= l.records; ++t) {
    const int32_t p = so.record(l.recordAt(t)).position();
    if (p <= 0)
      continue;
    // Every digit of the stored single-precision value, henries and farads as ohms.
    char value[32];
    std::snprintf(value, sizeof value, " %.9g", static_cast<double>(qjeng::circuit().at(p)));
    line += value;
  }
  std::puts(line.c_str());
}

int Samples(const std::string &path, int32_t n) {
  if (!Load(path))
    return 1;
  qjeng::StatLayout layout;
  if (!qjeng::ReadStatLayout(layout)) {
    common::msg_flush();
    return 1;
  }
  int32_t status = 0;
  for (int32_t k = 1; k <= n + 1 && status == 0; ++k) {
    qjeng::StatSample(k, status);
    if (status == 0)
      PrintSample(k, layout);
  }
  int32_t restored = 0;
  qjeng::StatSample(0, restored);
  PrintSample(0, layout);
  common::msg_flush();
  return status == 0 && restored == 0 && !tools::ErrorSeen() ? 0 : 1;
}

// One evaluation of the goals with the optimiser kind and mode; false after an error.
bool Evaluate(int32_t kind, int32_t lsq) {
  qjeng::optimiserKind().kind = kind;
  qjeng::lsqMode().on = lsq;
  qjeng::LmState &lm = qjeng::lmState();
  lm.counter = 0;
  lm.residualOnly = 0;
  qjeng::GoalSweep();
  common::msg_flush();
  return common::errorWords().status == 0 && !tools::ErrorSeen();
}

void PrintDeviations(const char *what) {
  const qjeng::GoalDevTab &t = qjeng::goalDevTab();
  std::printf("%s %d\n", what, t.count);
  for (int32_t r = 1; r <= std::min(t.count, qjeng::kGoalDevRows); ++r)
    std::printf("deviation %d %.6g\n", r, static_cast<double>(t.R[static_cast<size_t>(r - 1)]));
}

// Loads the circuit file and runs its analysis sequence as a linear run does; then, for the
// optimiser of `kind`, the goal scale. False after an error.
bool Prepare(const std::string &path, int32_t kind) {
  if (!Load(path))
    return false;
  try {
    qjeng::circuit().runMode = 2;
    common::BufGo(1);
    common::errorWords().status = 0;
    qjeng::AnaSeq('M', qjeng::productionWalk());
  } catch (const common::EngineAbort &) {
    tools::NoteError();
  }
  common::msg_flush();
  if (tools::ErrorSeen() || common::errorWords().status != 0)
    return false;
  qjeng::optimiserKind().kind = kind;
  int32_t status = 0;
  qjeng::GoalScale(status);
  common::msg_flush();
  return status == 0;
}

int Goals(const std::string &path) {
  if (!Prepare(path, qjeng::kOptimiserGradient))
    return 1;
  qjeng::OptSpec &o = qjeng::optSpec();
  const int32_t nvar = std::min(qjeng::varTab().count, qjeng::kMaxVariables);
  int32_t status = 0;
  std::printf("K %d\nscale %.6g\nnormaliser %.6g\n", qjeng::lmState().K, static_cast<double>(o.goalScale),
              static_cast<double>(o.normaliser));
  if (!Evaluate(qjeng::kOptimiserGradient, 1))
    return 1;
  std::printf("objective %.6g %.6g\n", static_cast<double>(o.B[0]),
              static_cast<double>(o.normaliser * o.B[0]));
  for (int32_t v = 1; v <= nvar; ++v)
    std::printf("gradient %d %.6g\n", v, static_cast<double>(o.B[static_cast<size_t>(v)]));
  if (!Evaluate(qjeng::kOptimiserGradient, 0))
    return 1;
  PrintDeviations("deviations");
  std::printf("M %.6g\nleastpth %.6g\n", static_cast<double>(qjeng::goalDevTab().M),
              static_cast<double>(o.B[0]));
  if (!Evaluate(qjeng::kOptimiserMinimax, 0))
    return 1;
  PrintDeviations("minimax deviations");
  qjeng::optimiserKind().kind = qjeng::kOptimiserLevMar;
  qjeng::GoalScale(status);
  if (status != 0 || !Evaluate(qjeng::kOptimiserLevMar, 1))
    return 1;
  const qjeng::LmState &lm = qjeng::lmState();
  const int32_t count = std::min<int32_t>(lm.counter, static_cast<int32_t>(lm.r.size()));
  std::printf("residuals %d\n", count);
  double F = 0.0;
  for (int32_t k = 1; k <= count; ++k) {
    const double r = lm.r[static_cast<size_t>(k - 1)];
    F += r * r;
    std::printf("residual %d %.6g\n", k, r);
  }
  std::printf("F %.6g\n", F);
  return 0;
}

// One objective evaluation as the command loop's evaluation command runs it, the variables at their
// start values in the coordinates of the optimiser of `kind`; the evaluation counter starts at
// `counter`. False after an error.
bool EvaluateOnce(int32_t kind, int32_t counter) {
  qjeng::OptSpec &o = qjeng::optSpec();
  const int32_t nvar = std::min(qjeng::varTab().count, qjeng::kMaxVariables);
  for (int32_t i = 1; i <= nvar; ++i) {
    const int32_t p = qjeng::OptVarPar(i);
    const double value = qjeng::InCompiledCircuit(p) ? static_cast<double>(qjeng::circuit().at(p)) : 0.0;
    o.X[static_cast<size_t>(i)] =
        static_cast<float>(kind == qjeng::kOptimiserRandom ? value : qjeng::VarToLog(value, i));
  }
  o.evaluations = counter;
  common::commandStack() = common::CommandStack{};
  common::errorWords().status = 0;
  qjeng::AnaEval();
  common::msg_flush();
  return !tools::ErrorSeen() && common::errorWords().status == 0;
}

int Eval(const std::string &path) {
  if (!Prepare(path, qjeng::kOptimiserGradient) || !EvaluateOnce(qjeng::kOptimiserGradient, 0))
    return 1;
  const qjeng::OptSpec &o = qjeng::optSpec();
  std::printf("B(0) %.6g\n", static_cast<double>(o.B[0]));
  for (int32_t v = 1; v <= std::min(qjeng::varTab().count, qjeng::kMaxVariables); ++v)
    std::printf("B(%d) %.6g\n", v, static_cast<double>(o.B[static_cast<size_t>(v)]));
  std::printf("analysed %d\n", qjeng::analysedFlag().on ? 1 : 0);
  return 0;
}

// One statistical evaluation over N samples as the yield estimate of the optimisation control runs
// it (the random search's coordinates, the weights formed anew), with the response-surface model
// of option `model` (0 none, 1 quadratic, 2 linear).
int Yield(const std::string &path, int32_t n, int32_t model) {
  if (!Prepare(path, qjeng::kOptimiserRandom))
    return 1;
  qjeng::StatOpt &so = qjeng::statOpt();
  so.statIterLimit() = static_cast<float>(n);
  so.statSwitch() = static_cast<float>(model);
  if (!EvaluateOnce(qjeng::kOptimiserRandom, -1))
    return 1;
  const qjeng::SampleErrTab &t = qjeng::sampleErrTab();
  for (int32_t k = 1; k <= (n >= 2 ? t.samples : 0); ++k)
    std::printf("sample %d %.6g\n", k, static_cast<double>(t.E[static_cast<size_t>(k - 1)]));
  std::printf("yield %.2f\nfail %d\nobjective %.6g\n", static_cast<double>(so.yieldEstimate()), so.count(56),
              static_cast<double>(qjeng::optSpec().B[0]));
  return 0;
}

// The operands of the yield command and its model option (0 when absent); false for a model
// option that is not 1 or 2 or given twice.
bool YieldArgs(const std::vector<std::string_view> &args, std::vector<std::string_view> &operands,
               int32_t &model) {
  model = 0;
  bool seen = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view value;
    if (args[i] == "--model" && i + 1 < args.size())
      value = args[++i];
    else if (args[i].starts_with("--model="))
      value = args[i].substr(8);
    else {
      operands.push_back(args[i]);
      continue;
    }
    if (seen || !ParseInt(value, 1, 2, model))
      return false;
    seen = true;
  }
  return true;
}

// The optimisers of each kind that testfn runs; false for a kind it does not run.
bool RunOptimiser(int32_t kind, int32_t n) {
  switch (kind) {
  case qjeng::kOptimiserGradient:
    qjeng::SEARCH();
    return true;
  case qjeng::kOptimiserRandom:
    qjeng::RandomSearch();
    return true;
  case qjeng::kOptimiserMinimax:
    qjeng::MMLC();
    return true;
  case qjeng::kOptimiserLevMar: {
    const auto size = static_cast<size_t>(n);
    std::vector<double> a(size * size), h(size * size), b(size), t(size), d(size), tp(size);
    std::vector<int32_t> pivots(size);
    qjeng::LevMarOpt(a, h, b, t, d, tp, pivots, n);
    return true;
  }
  default:
    return false;
  }
}

// Kind 3 needs residuals and kind 2 deviations.
bool Runs(int32_t kind, const qjeng::testing::TestFunction &fn) {
  switch (kind) {
  case qjeng::kOptimiserLevMar:
    return fn.residuals != nullptr;
  case qjeng::kOptimiserMinimax:
    return fn.deviations != nullptr;
  default:
    return true;
  }
}

int32_t StopCode(int32_t kind) {
  switch (kind) {
  case qjeng::kOptimiserLevMar:
    return qjeng::LmLastCode();
  case qjeng::kOptimiserMinimax:
    return qjeng::MmlLastResult();
  default:
    return qjeng::optSpec().lastStopKey;
  }
}

int TestFn(std::string_view name, int32_t kind, int32_t iterations) {
  qjeng::testing::TestFunction fn;
  if (!qjeng::testing::FindTestFunction(name, fn)) {
    std::fprintf(stderr, "optdump: no test function \"%.*s\"\n", static_cast<int>(name.size()), name.data());
    return tools::kExitUsage;
  }
  if (!Runs(kind, fn)) {
    std::string takers;
    for (const qjeng::testing::TestFunction &f : qjeng::testing::TestFunctions())
      if (Runs(kind, f))
        takers += " " + std::string(f.name);
    std::fprintf(stderr, "optdump: %.*s has no %s for optimiser kind %d (%s); it runs on%s\n",
                 static_cast<int>(name.size()), name.data(),
                 kind == qjeng::kOptimiserMinimax ? "deviations" : "residuals", kind,
                 kind == qjeng::kOptimiserMinimax ? "minimax" : "Levenberg-Marquardt", takers.c_str());
    return tools::kExitUsage;
  }
  qjeng::testing::TestObjective objective(fn.vars, fn.fn, fn.residuals, fn.nonlinear);
  objective.Deviations(fn.deviations);
  common::commandStack() = common::CommandStack{};
  qjeng::OptCtl &ctl = qjeng::optCtl();
  ctl = qjeng::OptCtl{};
  ctl.libMarker = 1; // host-driven
  ctl.selector = 1;  // stop at the limit
  ctl.optKind = kind;
  ctl.iterations = iterations;
  // The recording host: every screen line printed as it comes.
  common::SetLibMode(1);
  common::SetScreenSink(
      [](bool, std::string_view text) { std::printf("%.*s\n", static_cast<int>(text.size()), text.data()); });
  objective.Prepare(kind);
  RunOptimiser(kind, objective.count());
  common::msg_flush();
  std::printf("final F %.9g\n", static_cast<double>(qjeng::optWork().bestObjective));
  const std::vector<double> values = objective.values();
  for (size_t i = 0; i < values.size(); ++i)
    std::printf("value %zu %.7g\n", i + 1, values[i]);
  std::printf("stop %d\n", StopCode(kind));
  return tools::ErrorSeen() || common::errorWords().status != 0 ? 1 : 0;
}

} // namespace

int main(int argc, char **argv) {
  if (int status = 0; !kCommandLine.Check(argc, argv, status))
    return status;
  qjeng::InitEngine();
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty())
    return Usage();
  common::msg_add_client(&tools::PrintMessages);
  const std::string_view command = args[0];
  int32_t a = 0, b = 0;
  if ((command == "urand" || command == "normal") && args.size() == 3 &&
      ParseInt(args[1], std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), a) &&
      ParseInt(args[2], 0, kMaxCount, b))
    return command == "urand" ? Urands(a, b) : Normals(a, b);
  if (command == "randtab" && args.size() == 1)
    return RandTable();
  if (command == "vars" && args.size() == 2)
    return Vars(std::string(args[1]));
  if (command == "samples" && args.size() == 3 && ParseInt(args[2], 0, kMaxSamples, b))
    return Samples(std::string(args[1]), b);
  if (command == "samples" && args.size() == 3 &&
      ParseInt(args[2], 0, std::numeric_limits<int32_t>::max(), b))
    return kCommandLine.UsageError("samples takes at most " + std::to_string(kMaxSamples) +
                                   " samples (the statistical evaluation's limit), not " + std::to_string(b));
  if (command == "goals" && args.size() == 2)
    return Goals(std::string(args[1]));
  if (command == "eval" && args.size() == 2)
    return Eval(std::string(args[1]));
  if (std::vector<std::string_view> operands; command == "yield" && YieldArgs(args, operands, a) &&
                                              operands.size() == 3 && ParseInt(operands[2], 0, kMaxCount, b))
    return Yield(std::string(operands[1]), b, a);
  if (command == "testfn" && args.size() == 4 && ParseInt(args[2], 0, 3, a) &&
      ParseInt(args[3], 0, kMaxIterations, b))
    return TestFn(args[1], a, b);
  return Usage();
}
