// The noise of the negative-impedance converter on the linear road, through the real loader, the
// linear sweep and the data manager's response route in one process (as lindump runs them):
// every wiring of its four terminals over the two port nodes, an inner node and ground, in both
// forms (voltage and current inversion), among noisy resistors and lossy inductors drawn at random,
// against a modified nodal noise analysis of the test's own (LAPACK solves). The noise figure at
// three source impedances, Fmin, Rn and the optimum source are compared where the two-port
// transmits from port 1 to port 2. Among the wirings are those that tie the two port voltages, so
// that the circuit has no admittance matrix and its ports stay in the hybrid form of a converter.
// Those wirings also through qjeng beside a diode that carries no current: the noise figure of the
// linearised small-signal analysis (referred to 298 K) and of the nonlinear noise analysis (its
// source at 290 K) against the same nodal analysis.
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/testing/run_command.h"
#include "common/testing/scratch_dir.h"
#include "common/testing/trace_points.h"
#include "engine/core/services/circuit_bridges.h"
#include "engine/linear/responses/response_code.h"
#include "engine/network/testing/test_oracle.h"
#include "tools/lindump/testing/linear_run.h"

namespace {

using lintest::Asked;
using lintest::Cd;
using qjeng::Mat23;

constexpr double kFreq = 1e7; // hertz
constexpr double kT0 = 298.0; // the elements' ambient temperature and the figures' reference
constexpr double kTolerance = 1e-5;
constexpr unsigned kSeed = 20261218;
constexpr int kNodes = 3; // ports at nodes 1 and 2, an inner node 3

// A value as the compiled circuit holds it.
double Word(double v) { return static_cast<double>(static_cast<float>(v)); }
std::string Num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.9g", v);
  return b;
}

// A two-terminal element of admittance y between nodes a and b with the thermal noise of its
// conductance.
struct Branch {
  int a = 0, b = 0;
  double r = 0.0, l = 0.0; // a resistor (l 0) or a resistor in series with an inductor
  Cd y() const { return 1.0 / Cd(r, 2.0 * common::kPi * kFreq * l); }
  std::string line() const {
    return l == 0.0 ? "  res " + std::to_string(a) + " " + std::to_string(b) + " r=" + Num(r) + "\n"
                    : "  srl " + std::to_string(a) + " " + std::to_string(b) + " r=" + Num(r) +
                          " l=" + Num(l) + "\n";
  }
};

// The converter of terminals t (input +, output +, input -, output -): V(t1) - V(t3) = g (V(t0) -
// V(t2)) with g = 1/k1, the current into t0 (out of t2) k2 times the current out of t1 (into t3);
// the voltage form negates k1, the current form k2.
struct Converter {
  std::array<int, 4> t{};
  bool voltage = true;
  double k1 = 1.0, k2 = 1.0;
  std::string line() const {
    return "  nic " + std::to_string(t[0]) + " " + std::to_string(t[1]) + " " + std::to_string(t[2]) + " " +
           std::to_string(t[3]) + (voltage ? " v" : " i") + " k1=" + Num(k1) + " k2=" + Num(k2) + "\n";
  }
};

// The nodal analysis: node voltages 1..3 and the converter's output current 4, port 1's source
// admittance ys across node 1, the 50-ohm load across node 2.
class Nodal {
public:
  Nodal(const Converter &c, const std::vector<Branch> &branches) : c_(c), branches_(branches) {}

  // V(2) per unit current into node a (out of node b) with the source ys at port 1; none where
  // the network leaves it undetermined. portsShorted: nodes 1 and 2 held at 0 (the admittance
  // matrix's test).
  std::optional<Cd> transfer(Cd ys, int a, int b) const {
    Mat23 m, rhs, x;
    build(ys, m, false);
    if (a > 0)
      rhs(a, 1) += 1.0;
    if (b > 0)
      rhs(b, 1) -= 1.0;
    if (!qjeng::oracle::solve(m, rhs, kUnknowns, x) || !std::isfinite(std::abs(x(2, 1))))
      return std::nullopt;
    return x(2, 1);
  }
  // Whether the port voltages leave the inner unknowns determined: the circuit has an admittance
  // matrix at its ports.
  bool hasAdmittance() const {
    Mat23 m, id, x;
    build(Cd(1.0), m, true);
    id.setIdentity(kUnknowns);
    Mat23 inv;
    if (!qjeng::oracle::solve(m, id, kUnknowns, inv))
      return false;
    for (int j = 1; j <= kUnknowns; ++j)
      for (int i = 1; i <= kUnknowns; ++i)
        if (!std::isfinite(std::abs(inv(i, j))) || std::abs(inv(i, j)) > 1e12)
          return false;
    return true;
  }

private:
  static constexpr int kUnknowns = kNodes + 1;
  void build(Cd ys, Mat23 &m, bool portsShorted) const {
    const auto add = [&](int r, int col, Cd v) {
      if (r > 0 && col > 0)
        m(r, col) += v;
    };
    for (const Branch &br : branches_) {
      const Cd y = br.y();
      add(br.a, br.a, y);
      add(br.b, br.b, y);
      add(br.a, br.b, -y);
      add(br.b, br.a, -y);
    }
    add(1, 1, ys);
    add(2, 2, 1.0 / 50.0);
    const double k1 = (c_.voltage ? -1.0 : 1.0) * std::max(std::abs(c_.k1), 1e-5);
    const double k2 = (c_.voltage ? 1.0 : -1.0) * std::max(std::abs(c_.k2), 1e-5);
    const double g = 1.0 / k1;
    const int x = kUnknowns;
    const std::array<double, 4> current = {k2, -1.0, -k2, 1.0}, constraint = {-g, 1.0, g, -1.0};
    for (size_t k = 0; k < 4; ++k) {
      add(c_.t[k], x, current[k]);
      add(x, c_.t[k], constraint[k]);
    }
    if (portsShorted)
      for (int p : {1, 2}) {
        for (int j = 1; j <= kUnknowns; ++j)
          m(p, j) = m(j, p) = 0.0;
        m(p, p) = 1.0;
      }
  }
  Converter c_;
  std::vector<Branch> branches_;
};

// The noise factor at the source admittance ys (the source and the elements at kT0), and the
// two-port's input-referred sources: each element's noise current referred to port 1 is j + ys e,
// linear in ys, so two source admittances give e and j of each, and
// F(ys) = 1 + <|j + ys e|^2> / (T0 Re ys) over their sum.
struct Truth {
  double cee = 0.0, cjj = 0.0;
  Cd cej; // <e j*>
  double factor(Cd ys) const {
    return 1.0 + (cjj + std::norm(ys) * cee + 2.0 * (ys * cej).real()) / (kT0 * ys.real());
  }
  // Fmin, Rn (ohms) and the optimum source: the minimum of factor() over ys.
  double rn() const { return cee / kT0; }
  Cd yopt() const {
    const double b = cej.imag() / cee;
    return {std::sqrt(std::max(cjj / cee - b * b, 0.0)), b};
  }
  double fmin() const { return cee > 0.0 ? 1.0 + 2.0 * (yopt().real() * cee + cej.real()) / kT0 : 1.0; }
};

std::optional<Truth> TruthOf(const Nodal &net, const std::vector<Branch> &branches) {
  const Cd ya(0.02, 0.0), yb(0.005, 0.01);
  const std::optional<Cd> sa = net.transfer(ya, 1, 0), sb = net.transfer(yb, 1, 0);
  if (!sa || !sb || std::abs(*sa) < 1e-9 || std::abs(*sb) < 1e-9)
    return std::nullopt;
  Truth t;
  for (const Branch &br : branches) {
    const std::optional<Cd> ha = net.transfer(ya, br.a, br.b), hb = net.transfer(yb, br.a, br.b);
    if (!ha || !hb)
      return std::nullopt;
    const Cd ra = *ha / *sa, rb = *hb / *sb;
    const Cd e = (ra - rb) / (ya - yb), j = ra - ya * e;
    const double p = kT0 * br.y().real();
    t.cee += std::norm(e) * p;
    t.cjj += std::norm(j) * p;
    t.cej += e * std::conj(j) * p;
  }
  return t;
}

bool Close(double have, double want) { return std::abs(have - want) <= kTolerance * std::abs(want); }

std::string Describe(const std::string &text, const std::vector<Asked> &asked, const std::vector<Cd> &have,
                     const Truth &t, const std::vector<Cd> &sources) {
  std::ostringstream s;
  s.precision(10);
  s << text << "F at the sources:";
  for (size_t k = 0; k < sources.size(); ++k)
    s << " " << have[k].real() << " against " << t.factor(1.0 / sources[k]) << ";";
  s << "\nFmin " << have[asked.size() - 3].real() << " against " << t.fmin() << ", Rn "
    << have[asked.size() - 2].real() << " against " << t.rn() << ", Yopt " << have[asked.size() - 1]
    << " against " << t.yopt() << "\n";
  return s.str();
}

// One circuit of the walk: the converter of `wiring` (two bits per terminal) in its form, and each
// pair of nodes joined by a resistor (or a resistor and an inductor) or not, drawn from rng.
struct Drawn {
  Converter c;
  std::vector<Branch> branches;
  // The block with `extra` lines before its port line.
  std::string blocks(const std::string &extra = "") const {
    std::string text = "blk\n" + c.line();
    for (const Branch &br : branches)
      text += br.line();
    return text + extra + "  t: 2por 1 2\nend\n";
  }
};
Drawn Draw(std::mt19937 &rng, int wiring, bool voltage) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const auto logUniform = [&](double lo, double hi) { return lo * std::pow(hi / lo, u(rng)); };
  Drawn d;
  for (size_t k = 0; k < 4; ++k)
    d.c.t[k] = (wiring >> (2 * k)) & 3;
  d.c.voltage = voltage;
  d.c.k1 = Word(0.3 + 2.7 * u(rng));
  d.c.k2 = Word(0.3 + 2.7 * u(rng));
  for (int a = 0; a <= kNodes; ++a)
    for (int b = a + 1; b <= kNodes; ++b)
      if (u(rng) < 0.5) {
        const bool inductive = u(rng) < 0.3;
        d.branches.push_back(
            {a, b, Word(logUniform(10.0, 1000.0)), inductive ? Word(logUniform(1e-7, 1e-5)) : 0.0});
      }
  return d;
}

TEST(ConverterNoise, EveryWiringOfBothFormsEqualsTheNodalAnalysis) {
  std::mt19937 rng(kSeed);
  const std::vector<Cd> sources = {50.0, Cd(20.0, 35.0), Cd(200.0, -120.0)};
  int compared = 0, tied = 0, noiseless = 0, failed = 0;
  for (int wiring = 0; wiring < 256; ++wiring)
    for (const bool voltage : {true, false}) {
      const Drawn drawn = Draw(rng, wiring, voltage);
      const Converter &c = drawn.c;
      const std::vector<Branch> &branches = drawn.branches;
      const Nodal net(c, branches);
      const std::optional<Truth> truth = TruthOf(net, branches);
      if (!truth || !(truth->cee + truth->cjj > 0.0))
        continue; // nothing passes from port 1 to port 2, or the network leaves port 2 free
      const std::string text = drawn.blocks() + "freq\n  10mhz\nend\n";
      const lintest::EngineRun run = lintest::Run(common::reftest::TestScratchDir("converter_noise"), text);
      ASSERT_TRUE(run.ok) << text;
      const int32_t index = qjeng::cGetCktIndex("t");
      std::vector<Cd> have;
      for (const Cd z : sources) {
        std::vector<float> freq = run.freq;
        have.push_back(lintest::Responses(index, {{qjeng::kCodeNf}}, freq, 0.0, {z})[0][0]);
      }
      const std::vector<Asked> asked = {{qjeng::kCodeFmin}, {qjeng::kCodeRnu}, {qjeng::kCodeYopt}};
      std::vector<float> freq = run.freq;
      const std::vector<std::vector<Cd>> parameters = lintest::Responses(index, asked, freq);
      have.insert(have.end(), parameters[0].begin(), parameters[0].end());
      ++compared;
      tied += net.hasAdmittance() ? 0 : 1;
      bool ok = true;
      for (size_t k = 0; k < sources.size(); ++k)
        ok = ok && Close(have[k].real(), truth->factor(1.0 / sources[k]));
      // Where no element's noise reaches port 2, F is 1 for every source and the optimum none.
      const size_t fmin = sources.size();
      if (truth->factor(1.0 / sources[0]) - 1.0 < 1e-12) {
        ++noiseless;
        ok = ok && have[fmin].real() == 1.0;
      } else {
        ok = ok && Close(have[fmin].real(), truth->fmin());
        ok = ok && std::abs(have[fmin + 1].real() - truth->rn()) <= kTolerance * (truth->rn() + 1.0);
        // Without a noise voltage the optimum source is the short, which the engine gives as an
        // admittance beyond any other; with a noise voltage alone it is the open.
        if (truth->rn() > 1e-6)
          ok = ok && std::abs(have[fmin + 2] - truth->yopt()) <=
                         kTolerance * (std::abs(truth->yopt()) + 1.0 / 50.0);
        else
          ok = ok && have[fmin + 2].real() > 1e20;
      }
      if (!ok && ++failed <= 3) {
        std::vector<Asked> all;
        for (size_t k = 0; k < sources.size(); ++k)
          all.push_back({qjeng::kCodeNf});
        all.insert(all.end(), asked.begin(), asked.end());
        ADD_FAILURE() << "seed " << kSeed << ", wiring " << wiring << "\n"
                      << Describe(text, all, have, *truth, sources);
      }
    }
  EXPECT_EQ(failed, 0) << "seed " << kSeed;
  EXPECT_GT(compared, 250);
  EXPECT_GT(tied, 20) << "wirings whose ports have no admittance matrix";
  EXPECT_LT(noiseless, compared / 4);
}

std::string Qjeng(const std::string &args) {
  int status = 0;
  return common::reftest::RunCommand(std::string(QJENG_BIN) + " " + args + " </dev/null 2>&1", status);
}

// The walk's first wirings without an admittance matrix, each form, beside a diode that carries no
// current on port 1: the linearised analysis's figure (298 K) and the nonlinear noise analysis's
// (the source at 290 K, F290 = 1 + (F - 1) 298 / 290) at 50 ohms.
TEST(ConverterNoise, TiedPortsEqualTheNodalAnalysisOnTheNonlinearRoads) {
  std::mt19937 rng(kSeed);
  const auto db = [](double f) { return 10.0 * std::log10(f); };
  int compared = 0;
  for (int wiring = 0; wiring < 256 && compared < 6; ++wiring)
    for (const bool voltage : {true, false}) {
      const Drawn drawn = Draw(rng, wiring, voltage);
      const Nodal net(drawn.c, drawn.branches);
      const std::optional<Truth> truth = TruthOf(net, drawn.branches);
      if (!truth || net.hasAdmittance() || truth->factor(1.0 / 50.0) - 1.0 < 1e-6)
        continue;
      const double F = truth->factor(1.0 / 50.0);
      const std::string blocks = drawn.blocks("  diod 1 0 name=d1 is=1e-30\n") + "ctrl\n  hbreltol 0\nend\n";
      SCOPED_TRACE("seed " + std::to_string(kSeed) + ", wiring " + std::to_string(wiring) + "\n" + blocks);
      const std::filesystem::path dir = common::reftest::TestScratchDir("converter_noise");
      std::filesystem::create_directories(dir);
      const std::filesystem::path lin = dir / "lin.ckt", hb = dir / "hb.ckt";
      std::ofstream(lin) << blocks << "freq\n  harm 1\n  step 10mhz 20mhz 10mhz\nend\n";
      std::ofstream(hb) << blocks << "freq\n  harm 3 1\n  tone 1 30mhz\n  tone 2 10mhz\nend\n"
                        << "nout\n  nf 21 <H0+H1, H0+H1> db\nend\n";
      const std::string run = Qjeng("nonlinear '" + lin.string() + "' 1 1 0 1");
      ASSERT_NE(run.find("result: 10"), std::string::npos) << run;
      std::filesystem::path results = lin;
      results.replace_extension(".out");
      const std::string trace = Qjeng("trace --results '" + results.string() + "' tone1 'DB(NF)'");
      EXPECT_NEAR(common::reftest::TraceValueAt(trace, kFreq), db(F), 1e-4) << trace;
      const std::string out = Qjeng("nonlinear '" + hb.string() + "' 6");
      ASSERT_NE(out.find("result: 10"), std::string::npos) << out;
      EXPECT_NEAR(common::reftest::PerformanceTableValue(out, "NOISE FIGURE"),
                  db(1.0 + (F - 1.0) * kT0 / 290.0), 1e-4)
          << out;
      ++compared;
    }
  EXPECT_GE(compared, 6);
}

} // namespace
