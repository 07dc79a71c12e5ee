// hbbench: the harmonic-balance solver's benches from the command line. "list" names them;
// "lincalc BENCH" puts the bench's solver state in place, runs the linear subnetwork per harmonic
// on its network and prints the hybrid matrices: "dc" and Y0 by rows, then for each line
// "line K F" and YK(., ., K) by rows as real and imaginary parts (a signed zero as 0).
// "layout BENCH [REACH]" lays out the Newton system of the bench's devices over YK (with REACH: the
// unknowns by line and that line reach) and prints "sizes NSPEC NS N",
// "grid COUNT", the line tables row by row ("sum K: ..." and "diff K: ...") and "layout dense
// LENGTH" or "layout banded m LENGTH s12 s21 s22". "residual BENCH" evaluates the harmonic-balance
// error of a synthetic-device bench at its exact state and at its start state and prints, for each,
// "state exact|start", "EDC", "EHB" and "F" and one "out Q VALUE" line per output quantity
// (diode1t_plugin and diode1t_dev: diode1t's diode as a plug-in model device or a user-defined
// device element).
// "jacobian SYNTHETIC [Q]" stamps the analytic Jacobian columns of a synthetic bench's devices at
// its start state (every item coupled, or with Q the coupling threshold) and compares every
// element with the central difference of the residual vector: "order N NSPEC NS", "coupled D:
// ITEMS" per device, "compared COUNT" and "largest difference X" (relative to each column's
// largest difference); then it builds the Jacobian with the gradient driver, analytically and by
// finite differences, and prints "max rel diff X" (over every element, relative to the column's
// largest) and, for a bench with a frequency unknown (osc_tank, an oscillator, which skips the
// comparison of the family stamps alone), "freq column X" (the frequency column against the
// central difference of the residual). "minimise SYSTEM [ITQMIN]" runs the quasi-Newton minimiser with its
// hand-over to the Newton iteration on an algebraic system (rosenbrock: the residuals (10 (y - x^2), 1 - x)
// from (-1.2, 1); circle: x^2 + y^2 = 4, x y = 1 from (1.5, 0.9)) with ITQMIN quasi-Newton
// iterations first (default 0), and prints "x I VALUE" per unknown, "reason R" (the stop reason),
// "iterations K" and "error E". "krylov SYSTEM [ITQMIN]" does the same with the hand-over to the
// Newton-Krylov stages (option newton 0), which solve with GMRES and the exact Jacobian products.
// "linearised SYNTHETIC" takes the bench's exact (or start) state as a solved point, runs the
// linearised small-signal analysis at line 1 and prints "frequency F", each device's admittance
// ("device D I J RE IM") and the admittance of the circuit ports ("port I J RE IM").
// "osc BENCH" runs the oscillator search on an oscillator bench from 0.9 of its resonance over a
// range around it and prints "f F" and "amplitude A" (the reference state's fundamental) and
// "status S": tank and tank_diodes (a G-L-C tank at 1 GHz with a cubic negative conductance, or a
// negative conductance limited by an antiparallel diode pair, each point solved by the device's
// describing function) or osc_tank (the synthetic oscillator bench through the point solve).
// "solve SYNTHETIC [engine]" solves one analysis point of a synthetic bench from its start state
// with the point solve, its minimiser a plain Newton iteration (with "engine": the engine's
// quasi-Newton minimiser and Newton stages), and prints "iterations N", "EHB X", "line K RE IM
// REF_RE REF_IM" per line (K 0 the DC value) beside the reference (the closed form, or for
// diode_drive a time-domain steady state by Runge-Kutta shooting) and "largest relative difference
// X" (relative to the largest reference line).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/msg/messages.h"
#include "common/transform/hb_words.h"
#include "engine/api/engine_init.h"
#include "engine/core/options/control_options.h"
#include "engine/core/options/run_options.h"
#include "engine/core/seams/report.h"
#include "engine/hb/minimise/newton.h"
#include "engine/hb/minimise/qnewt.h"
#include "engine/hb/osc/osc_entry.h"
#include "engine/hb/osc/osc_search.h"
#include "engine/hb/solver/jacobian/gradient.h"
#include "engine/hb/solver/jacobian/jacobian_array.h"
#include "engine/hb/solver/jacobian/jacobian_layout.h"
#include "engine/hb/solver/subnet/lincalc.h"
#include "engine/hb/testing/algebraic_stage.h"
#include "engine/hb/testing/analytic_columns.h"
#include "engine/hb/testing/bench_services.h"
#include "engine/hb/testing/benches.h"
#include "engine/hb/testing/linearised_bench.h"
#include "engine/hb/testing/point_bench.h"
#include "engine/hb/testing/shooting.h"
#include "engine/hb/testing/synthetic_devices.h"
#include "engine/hb/testing/tank_point_solver.h"
#include "engine/hb/testing/test_newton.h"
#include "tools/cli.h"
#include "tools/message_lines.h"

namespace {

using namespace qjeng;

constexpr int kFailed = 1;
constexpr const char *kUsageText =
    "usage: hbbench list\n"
    "       hbbench lincalc BENCH\n"
    "       hbbench layout BENCH [REACH]\n"
    "       hbbench residual SYNTHETIC\n"
    "       hbbench jacobian SYNTHETIC [Q]\n"
    "       hbbench minimise SYSTEM [ITQMIN]\n"
    "       hbbench krylov SYSTEM [ITQMIN]\n"
    "       hbbench linearised SYNTHETIC\n"
    "       hbbench osc OSCILLATOR\n"
    "       hbbench solve SYNTHETIC [engine]\n"
    "  BENCH      a name that \"hbbench list\" prints\n"
    "  SYNTHETIC  a bench of synthetic devices: diode1t, diode1t_plugin,\n"
    "             diode1t_dev, diode2t, diode_drive, mixed3, osc_tank, diode_bias or lin2port\n"
    "  Q          the coupling threshold (default 0: every item coupled)\n"
    "  SYSTEM     an algebraic system: rosenbrock or circle\n"
    "  ITQMIN     quasi-Newton iterations before the Newton stage (default 0)\n"
    "  OSCILLATOR tank, tank_diodes or osc_tank\n"
    "  engine     the engine's minimiser in place of a plain Newton iteration\n";

// A signed zero prints as 0.
double Plain(double v) { return v == 0.0 ? 0.0 : v; }

const tools::CommandLine kCommandLine("hbbench", kUsageText);

int Usage() { return kCommandLine.Usage(); }

int List() {
  for (const testing::HbBench &b : testing::Benches())
    std::printf("%.*s\n", static_cast<int>(b.name.size()), b.name.data());
  for (const testing::SyntheticBench &b : testing::SyntheticBenches())
    std::printf("%.*s (synthetic)\n", static_cast<int>(b.bench.name.size()), b.bench.name.data());
  return 0;
}

// The bench's solver state put in place and LINCALC run on its network; on success `show` prints
// from the bench and its matrices and returns its status. The exit code: 0, kFailed after a
// failure or an error message, tools::kExitUsage for an unknown bench.
struct SubnetMatrices {
  std::vector<double> y0;
  std::vector<HbCplx> yk, ykn;
};
template <class Show> int WithSubnet(std::string_view name, Show &&show) {
  std::optional<testing::HbBench> bench = testing::FindBench(name);
  if (!bench) {
    std::fprintf(stderr, "hbbench: no bench named %.*s\n", static_cast<int>(name.size()), name.data());
    return tools::kExitUsage;
  }
  testing::ApplyBench(*bench);
  testing::BenchServices services(&bench->network);
  const auto n = static_cast<size_t>(bench->ports()), lines = static_cast<size_t>(bench->lines);
  SubnetMatrices m{std::vector<double>(n * n), std::vector<HbCplx>(n * n * lines),
                   std::vector<HbCplx>(lines)};
  common::msg_add_client(&tools::PrintMessages);
  int32_t status = 0;
  LINCALC(m.y0, m.yk, m.ykn, status);
  if (status == 0)
    status = show(*bench, m);
  std::fflush(stdout);
  return tools::ErrorSeen() || status != 0 ? kFailed : 0;
}

int RunLincalc(std::string_view name) {
  return WithSubnet(name, [](const testing::HbBench &bench, const SubnetMatrices &m) {
    const int32_t n = bench.ports();
    std::printf("dc\n");
    for (int32_t i = 1; i <= n; ++i)
      for (int32_t j = 1; j <= n; ++j)
        std::printf("%.9g%c", Plain(m.y0[MatAt(n, i, j)]), j < n ? ' ' : '\n');
    for (int32_t k = 1; k <= bench.lines; ++k) {
      std::printf("line %d %.9g\n", k, hbSpectrum().LineFreq[static_cast<size_t>(k)]);
      for (int32_t i = 1; i <= n; ++i)
        for (int32_t j = 1; j <= n; ++j) {
          const HbCplx v = m.yk[StackAt(n, i, j, k)];
          std::printf("%.9g %.9g%c", Plain(v.real()), Plain(v.imag()), j < n ? ' ' : '\n');
        }
    }
    return 0;
  });
}

void PrintTable(const char *name, int32_t lines, int32_t &(LineProductTables::*at)(int32_t, int32_t)) {
  LineProductTables &t = lineProductTables();
  for (int32_t k = 1; k <= lines; ++k) {
    std::printf("%s %d:", name, k);
    for (int32_t l = 1; l <= lines; ++l)
      std::printf(" %d", (t.*at)(k, l));
    std::printf("\n");
  }
}

int RunLayout(std::string_view name, int32_t reach) {
  return WithSubnet(name, [reach](const testing::HbBench &bench, const SubnetMatrices &m) {
    const int32_t lines = bench.lines;
    const std::span<const HbCplx> y = m.yk;
    if (reach > 0) {
      SetFlag(analysisFlags().LineMajorOrder, true);
      jacobPlanWords().reach = reach;
    }
    const int32_t order = std::max((2 * lines + 1) * hbDims().states, 1);
    std::vector<int32_t> map(static_cast<size_t>(order + kExtraJacobEntries));
    std::vector<int32_t> offsets(static_cast<size_t>(kBlockKinds * order));
    int32_t status = 0;
    HbJacob(y, map, JacColumnOffsets{offsets, order}, runOptions(), status);
    if (status != 0)
      return status;
    const JacobLayout &L = jacobLayout();
    std::printf("sizes %d %d %d\n", L.NSPEC, L.NS, L.N);
    std::printf("grid %d\n", common::spectrumPlan().G);
    PrintTable("sum", lines, &LineProductTables::LineSumTable);
    PrintTable("diff", lines, &LineProductTables::LineDiffTable);
    if (L.layout == kBandedLayout)
      std::printf("layout banded %d %d %d %d %d\n", L.m, L.length, L.s12, L.s21, L.s22);
    else
      std::printf("layout dense %d\n", L.length);
    return 0;
  });
}

// The synthetic bench of that name; none (and a line on stderr) when there is no such bench.
std::optional<testing::SyntheticBench> FindSynthetic(std::string_view name) {
  std::optional<testing::SyntheticBench> bench = testing::FindSyntheticBench(name);
  if (!bench)
    std::fprintf(stderr, "hbbench: no synthetic bench named %.*s\n", static_cast<int>(name.size()),
                 name.data());
  return bench;
}

int RunResidual(std::string_view name) {
  const std::optional<testing::SyntheticBench> bench = FindSynthetic(name);
  if (!bench)
    return tools::kExitUsage;
  common::msg_add_client(&tools::PrintMessages);
  testing::BenchServices services;
  testing::SyntheticArrays arrays;
  for (const bool exact : {true, false}) {
    const int32_t status = testing::EvaluateSyntheticBench(*bench, services, exact, arrays);
    if (status != 0) {
      std::fprintf(stderr, "hbbench: the evaluation ended with status %d\n", status);
      return kFailed;
    }
    const HbResid &r = hbResid();
    std::printf("state %s\nEDC %.6e\nEHB %.6e\nF %.6e\n", exact ? "exact" : "start", r.EDC, r.error, r.F);
    const OutputQuantityTable &out = outputQuantityTable();
    for (int32_t q = 1; q <= std::min(out.count, kMaxOutputs); ++q)
      std::printf("out %d %.6e\n", q, out.OutVal[static_cast<size_t>(q - 1)]);
  }
  std::fflush(stdout);
  return tools::ErrorSeen() ? kFailed : 0;
}

// The gradient driver's Jacobian with analytic derivatives and by finite differences ("anader"
// off): "max rel diff X" over every element, relative to its column's largest difference entry;
// with a frequency unknown, "freq column X": the analytic frequency column against the central
// difference of the residual vector in f1 / FreqRef.
int DriverJacobians(testing::ColumnBench &b) {
  const int32_t N = jacobLayout().N;
  auto matrix = [&](bool analytic, std::vector<double> &J) {
    SetFlag(hbCtl().AnaDer, analytic);
    std::vector<double> g;
    const int32_t status = b.Drive(true, kForwardDifferences, g);
    J.assign(static_cast<size_t>(N) * static_cast<size_t>(N), 0.0);
    for (int32_t c = 1; c <= N; ++c)
      for (int32_t r = 1; r <= N; ++r)
        J[static_cast<size_t>(c - 1) * static_cast<size_t>(N) + static_cast<size_t>(r - 1)] =
            b.Stamped(r, c).value_or(0.0);
    return status;
  };
  std::vector<double> A, F;
  int32_t status = matrix(false, F);
  if (status == 0)
    status = matrix(true, A);
  if (status != 0) {
    std::fprintf(stderr, "hbbench: the gradient driver ended with status %d\n", status);
    return kFailed;
  }
  double diff = 0.0;
  for (int32_t c = 0; c < N; ++c) {
    double scale = 0.0;
    for (int32_t r = 0; r < N; ++r)
      scale = std::max(scale, std::abs(F[static_cast<size_t>(c * N + r)]));
    for (int32_t r = 0; r < N && scale > 0.0; ++r)
      diff = std::max(diff, std::abs(A[static_cast<size_t>(c * N + r)] - F[static_cast<size_t>(c * N + r)]) /
                                scale);
  }
  std::printf("max rel diff %.1e\n", diff);
  const int32_t c = FrequencyUnknownPos();
  if (c >= 1 && c <= N) {
    std::vector<double> column;
    if (const int32_t st = b.FrequencyDifference(column); st != 0) {
      std::fprintf(stderr, "hbbench: the evaluation ended with status %d\n", st);
      return kFailed;
    }
    double scale = 0.0, worst = 0.0;
    for (const double v : column)
      scale = std::max(scale, std::abs(v));
    for (int32_t r = 1; r <= N && scale > 0.0; ++r)
      worst = std::max(
          worst,
          std::abs(A[static_cast<size_t>((c - 1) * N + r - 1)] - column[static_cast<size_t>(r - 1)]) / scale);
    std::printf("freq column %.1e\n", worst);
  }
  std::fflush(stdout);
  return tools::ErrorSeen() ? kFailed : 0;
}

int RunJacobian(std::string_view name, double q) {
  std::optional<testing::SyntheticBench> bench = FindSynthetic(name);
  if (!bench)
    return tools::kExitUsage;
  common::msg_add_client(&tools::PrintMessages);
  testing::ColumnBench b(std::move(*bench));
  if (const int32_t status = b.Prepare(q, 0); status != 0) {
    std::fprintf(stderr, "hbbench: the evaluation ended with status %d\n", status);
    return kFailed;
  }
  const JacobLayout &L = jacobLayout();
  std::printf("order %d %d %d\n", L.N, L.NSPEC, L.NS);
  int32_t nd = 0;
  GetNumDev(nd);
  for (int32_t d = 1; d <= nd; ++d) {
    std::printf("coupled %d:", d);
    for (int32_t i = 1; i <= CoupledCount(d); ++i) {
      int32_t item = 0;
      GetCoupledDevice(i, d, item);
      std::printf(" %d", item);
    }
    std::printf("\n");
  }
  if (FrequencyUnknownPos() > 0)
    return DriverJacobians(b); // the family stamps alone know nothing of the frequency unknown
  int32_t compared = 0;
  double largest = 0.0;
  const int32_t status = b.CompareWithDifferences([&](const testing::ColumnBench::Element &x) {
    ++compared;
    if (x.columnScale > 0.0)
      largest = std::max(largest, std::abs(x.stamped - x.difference) / x.columnScale);
  });
  if (status != 0) {
    std::fprintf(stderr, "hbbench: the evaluation ended with status %d\n", status);
    return kFailed;
  }
  std::printf("compared %d\nlargest difference %.1e\n", compared, largest);
  return DriverJacobians(b);
}

int RunMinimise(std::string_view name, int32_t itqmin, bool krylov) {
  testing::AlgebraicStage::System system;
  std::vector<double> x;
  if (name == "rosenbrock") {
    system = testing::Rosenbrock;
    x = {-1.2, 1.0};
  } else if (name == "circle") {
    system = testing::Circle;
    x = {1.5, 0.9};
  } else {
    std::fprintf(stderr, "hbbench: no algebraic system named %.*s\n", static_cast<int>(name.size()),
                 name.data());
    return tools::kExitUsage;
  }
  common::msg_add_client(&tools::PrintMessages);
  constexpr double kTolerance = 1e-12;
  testing::ResetMinimiserWords(kTolerance);
  ctrlStoreValue(kOptHbTol, kTolerance);
  ctrlStoreValue(kOptItQMin, itqmin);
  if (krylov)
    hbCtl().newtonChoice = 0;
  testing::AlgebraicStage stage(2, 2, system);
  stage.x = x;
  const size_t n = x.size();
  std::vector<double> H(n * (n + 1) / 2), W(9 * n + 8), R(2 * n), Z(n), T(3 * n), G(n);
  std::vector<int32_t> I(3 * n);
  for (size_t i = 0; i < n; ++i)
    I[i] = static_cast<int32_t>(i + 1);
  double F = stage.Error(x);
  int32_t status = 0, count = 0, force = 0;
  QNEWT(H, HbPointArrays{}, runOptions(), W, I, x, R, Z, T, G, std::span<const int32_t>(I).first(n), status,
        F, count, std::max(itqmin, 1), force);
  if (status != 0) {
    std::fprintf(stderr, "hbbench: the minimiser ended with status %d\n", status);
    return kFailed;
  }
  for (size_t i = 0; i < n; ++i)
    std::printf("x %zu %.9f\n", i + 1, x[i]);
  std::printf("reason %d\niterations %d\nerror %.1e\n", SolveStopReason(), hbState().iterationCounter,
              stage.Error(x));
  std::fflush(stdout);
  return tools::ErrorSeen() ? kFailed : 0;
}

int RunLinearised(std::string_view name) {
  const std::optional<testing::SyntheticBench> bench = FindSynthetic(name);
  if (!bench)
    return tools::kExitUsage;
  common::msg_add_client(&tools::PrintMessages);
  testing::BenchServices services;
  testing::LinearisedRun run;
  int32_t status = testing::PrepareLinearised(*bench, services, run);
  if (status == 0)
    LinearizedAna(run.arrays(), status);
  if (status != 0) {
    std::fprintf(stderr, "hbbench: the linearised analysis ended with status %d\n", status);
    return kFailed;
  }
  std::printf("frequency %.9g\n", hbSpectrum().LineFreq[1]);
  for (int32_t d = 1; d <= nlDevTab().count; ++d)
    for (int32_t i = 1; i <= DevLinPorts(d); ++i)
      for (int32_t j = 1; j <= DevLinPorts(d); ++j) {
        HbCplx y;
        lin_yk_get(y, i, j, d);
        std::printf("device %d %d %d %.6e %.6e\n", d, i, j, Plain(y.real()), Plain(y.imag()));
      }
  const int32_t ports = bench->bench.externalPorts();
  for (int32_t i = 1; i <= ports; ++i)
    for (int32_t j = 1; j <= ports; ++j)
      std::printf("port %d %d %.6e %.6e\n", i, j, Plain(run.Y(i, j).real()), Plain(run.Y(i, j).imag()));
  std::fflush(stdout);
  return tools::ErrorSeen() ? kFailed : 0;
}

// The tanks of "osc": resonant at 1 GHz with a capacitor of 20 S there, G 0.2 S.
std::optional<testing::TankCircuit> OscTank(std::string_view name) {
  testing::TankCircuit t = testing::TankCircuit::Resonant(1e9, 20.0);
  t.G = 0.2;
  if (name == "tank")
    return t;
  if (name != "tank_diodes")
    return std::nullopt;
  t.device = testing::TankCircuit::Device::kDiodePair;
  t.Gneg = 0.5;
  t.Is = 1e-4;
  return t;
}

int RunOsc(std::string_view name) {
  const std::optional<testing::TankCircuit> tank = OscTank(name);
  std::optional<testing::SyntheticBench> bench;
  if (!tank) {
    bench = testing::FindSyntheticBench(name);
    if (!bench || !bench->oscillator) {
      std::fprintf(stderr, "hbbench: no oscillator bench named %.*s\n", static_cast<int>(name.size()),
                   name.data());
      return tools::kExitUsage;
    }
  }
  common::msg_add_client(&tools::PrintMessages);
  testing::BenchServices services;
  services.linesFollowFund = true;
  testing::TankArrays arrays;
  testing::OscBenchArrays benchArrays;
  double f0 = 1e9;
  std::optional<testing::TankPointSolver> solver;
  OscSearchOps ops;
  ops.stepReport = [](int32_t) {};
  if (tank) {
    testing::ApplyTankBench();
    solver.emplace(*tank);
    ops.solvePoint = [&solver](const HbArrays &a, int32_t &st) { (*solver)(a, st); };
    f0 = tank->f0();
  } else {
    // Every trial through the engine's point solve (ops.solvePoint left empty).
    testing::PreparePoint(*bench, services, false, benchArrays.point);
    services.linesFollowFund = true;
    SetFlag(analysisFlags().OSCFLAG, true);
    oscSearchState().OscRefState = 1;
    hbState().pointCounter = hbState().runCounter = 1;
    f0 = bench->bench.f1;
  }
  BindOscSearchOps(ops);
  hbSpectrum().OscRange = {0.8 * f0, 1.25 * f0};
  services.SetFund(0.9 * f0);
  OscCallerWords words;
  int32_t restart = 0, status = 0;
  OscSearch(tank ? arrays.view() : benchArrays.view(), words, restart, status);
  BindOscSearchOps({});
  const OscSearchState &o = oscSearchState();
  const double amplitude = o.OscRefLine >= 1 && o.OscRefLine <= hbSpectrum().lines && IsNlPort(o.OscRefState)
                               ? std::abs(portState().at(o.OscRefState).line(o.OscRefLine))
                               : 0.0;
  std::printf("f %.9g\namplitude %.9g\nstatus %d\n", hbState().toneFreq[0], amplitude, status);
  std::fflush(stdout);
  return tools::ErrorSeen() || status != 0 ? kFailed : 0;
}

// RK4 steps per period of the diode_drive reference.
constexpr int32_t kShootingSteps = 1 << 15;

int RunSolve(std::string_view name, bool engineMinimiser) {
  std::optional<testing::SyntheticBench> bench = testing::FindSyntheticBench(name);
  if (!bench) {
    std::fprintf(stderr, "hbbench: no synthetic bench named %.*s\n", static_cast<int>(name.size()),
                 name.data());
    return tools::kExitUsage;
  }
  const int32_t lines = bench->bench.lines;
  double dc = bench->exactDc;
  std::vector<std::complex<double>> reference = bench->exactLines;
  if (name == "diode_drive") {
    testing::ShootingSteadyState(*bench, kShootingSteps, lines, dc, reference);
  } else if (bench->oscillator || static_cast<int32_t>(reference.size()) != lines) {
    std::fprintf(stderr, "hbbench: the bench %.*s has no reference state\n", static_cast<int>(name.size()),
                 name.data());
    return tools::kExitUsage;
  }
  common::msg_add_client(&tools::PrintMessages);
  testing::BenchServices services;
  testing::PointArrays p;
  testing::PreparePoint(*bench, services, false, p);
  if (!engineMinimiser)
    services.minimiser = testing::TestNewton;
  const int32_t status = testing::SolvePoint(p);
  if (status != 0) {
    std::fprintf(stderr, "hbbench: the point solve ended with status %d\n", status);
    return kFailed;
  }
  std::printf("iterations %d\nEHB %.3e\n", hbState().iterationCounter, hbResid().error);
  const PortSpectrum &v = portState().at(1);
  std::printf("line 0 %.12e 0 %.12e 0\n", v.dc, dc);
  double scale = 0.0;
  for (int32_t k = 1; k <= lines; ++k) {
    const std::complex<double> x = v.line(k), r = reference[static_cast<size_t>(k - 1)];
    std::printf("line %d %.12e %.12e %.12e %.12e\n", k, x.real(), x.imag(), r.real(), r.imag());
    scale = std::max(scale, std::abs(r));
  }
  std::printf("largest relative difference %.1e\n", testing::LargestDifference(dc, reference, scale));
  std::fflush(stdout);
  return tools::ErrorSeen() ? kFailed : 0;
}

} // namespace

int main(int argc, char **argv) {
  if (int status = 0; !kCommandLine.Check(argc, argv, status))
    return status;
  qjeng::InitEngine();
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "list")
    return List();
  if (args.size() == 2 && args[0] == "lincalc")
    return RunLincalc(args[1]);
  if (args.size() == 2 && args[0] == "linearised")
    return RunLinearised(args[1]);
  if (args.size() == 2 && args[0] == "residual")
    return RunResidual(args[1]);
  if ((args.size() == 2 || args.size() == 3) && args[0] == "jacobian") {
    double q = 0.0;
    if (args.size() == 3) {
      const std::string_view t = args[2];
      const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), q);
      if (ec != std::errc() || end != t.data() + t.size() || !(q >= 0.0) || !std::isfinite(q))
        return Usage();
    }
    return RunJacobian(args[1], q);
  }
  if ((args.size() == 2 || args.size() == 3) && (args[0] == "minimise" || args[0] == "krylov")) {
    int32_t itqmin = 0;
    if (args.size() == 3) {
      const std::string_view t = args[2];
      const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), itqmin);
      if (ec != std::errc() || end != t.data() + t.size() || itqmin < 0 || itqmin > 100000)
        return Usage();
    }
    return RunMinimise(args[1], itqmin, args[0] == "krylov");
  }
  if (args.size() == 2 && args[0] == "osc")
    return RunOsc(args[1]);
  if (args.size() == 2 && args[0] == "solve")
    return RunSolve(args[1], false);
  if (args.size() == 3 && args[0] == "solve" && args[2] == "engine")
    return RunSolve(args[1], true);
  if ((args.size() == 2 || args.size() == 3) && args[0] == "layout") {
    int32_t reach = 0;
    if (args.size() == 3) {
      const std::string_view r = args[2];
      const auto [end, ec] = std::from_chars(r.data(), r.data() + r.size(), reach);
      if (ec != std::errc() || end != r.data() + r.size() || reach < 1 || reach > kMaxSpectralLines)
        return Usage();
    }
    return RunLayout(args[1], reach);
  }
  return Usage();
}
