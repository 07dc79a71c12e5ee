// An oscillation that is not stable, through qjeng as a user runs it, against ngspice's settled
// transient: the Colpitts oscillator with a line tank of engine/hb/osc/testdata (HARM 15, the
// search over 94-264 MHz) meets a periodic solution at 201.48 MHz that the peer does not keep. The
// run ends at the peer's oscillation within 0.1 %, or says that the one it found is not stable,
// naming a growing perturbation at the frequency where the peer's oscillation puts its third
// harmonic (the mode that grows becomes that harmonic); its results file holds the one it ends on.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/testing/run_command.h"
#include "common/testing/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

const fs::path kData = fs::path(OSC_TESTDATA);

std::string Read(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The fundamental of a steady waveform (time, value rows): one period is the lag of the highest
// autocorrelation past its first fall below zero, whichever harmonic the waveform carries most.
double Fundamental(const std::string &rows) {
  std::vector<double> t, v;
  std::istringstream in(rows);
  for (double a = 0.0, b = 0.0; in >> a >> b;) {
    t.push_back(a);
    v.push_back(b);
  }
  if (t.size() < 100)
    return NAN;
  constexpr int kSamples = 1 << 13;
  const double t0 = t.front(), span = t.back() - t.front();
  std::vector<double> x(kSamples);
  size_t j = 0;
  double mean = 0.0;
  for (int k = 0; k < kSamples; ++k) {
    const double tk = t0 + span * k / kSamples;
    while (j + 2 < t.size() && t[j + 1] < tk)
      ++j;
    x[static_cast<size_t>(k)] = v[j] + (v[j + 1] - v[j]) * (tk - t[j]) / (t[j + 1] - t[j]);
    mean += x[static_cast<size_t>(k)] / kSamples;
  }
  for (double &xk : x)
    xk -= mean;
  const int most = kSamples / 3;
  std::vector<double> r(static_cast<size_t>(most));
  for (int lag = 0; lag < most; ++lag)
    for (int k = 0; k + lag < kSamples; ++k)
      r[static_cast<size_t>(lag)] += x[static_cast<size_t>(k)] * x[static_cast<size_t>(k + lag)];
  int lag = 1;
  while (lag < most && r[static_cast<size_t>(lag)] > 0.0)
    ++lag;
  int best = lag;
  for (; lag + 1 < most; ++lag)
    if (r[static_cast<size_t>(lag)] > r[static_cast<size_t>(best)])
      best = lag;
  // Averaged over whole periods, the first peak holds the period.
  const double a = r[static_cast<size_t>(best - 1)], b = r[static_cast<size_t>(best)],
               c = r[static_cast<size_t>(best + 1)];
  const double peak = best + 0.5 * (a - c) / (a - 2.0 * b + c);
  return kSamples / (span * peak);
}

TEST(UnstableOscillation, LineTankColpittsEndsAtThePeersOscillationOrSaysItsOwnIsNotStable) {
  if (!common::reftest::OnSearchPath("ngspice"))
    GTEST_SKIP() << "ngspice is not installed";
  const fs::path dir = common::reftest::TestScratchDir("unstable_oscillation");
  fs::copy_file(kData / "line_tank_colpitts.cir", dir / "colp.cir", fs::copy_options::overwrite_existing);
  fs::copy_file(kData / "line_tank_colpitts.ckt", dir / "x.ckt", fs::copy_options::overwrite_existing);
  common::reftest::RunProgramIn(dir.string(), "ngspice", "-b colp.cir");
  const double peer = Fundamental(Read(dir / "colp.dat"));
  ASSERT_TRUE(std::isfinite(peer));
  // The peer settles near 204 MHz, its third harmonic above its fundamental.
  ASSERT_NEAR(peer, 204e6, 1e6);

  const common::reftest::ProgramRun r =
      common::reftest::RunProgramIn(dir.string(), QJENG_HOST, "--steps nonlinear x.ckt 2");
  EXPECT_EQ(r.exit, 0) << r.err;
  const size_t at = r.out.rfind("step tone 1 ");
  ASSERT_NE(at, std::string::npos) << r.out;
  const double found = std::stod(r.out.substr(at + 12));
  // The results file holds the oscillation the run ends on, whichever part of the range it searched
  // last: the port's fundamental line lies at the frequency found.
  const common::reftest::ProgramRun trace =
      common::reftest::RunProgramIn(dir.string(), QJENG_HOST, "trace --results x.out spectrum V1");
  std::istringstream rows(trace.out);
  double written = NAN;
  for (std::string line; std::getline(rows, line);) {
    std::istringstream row(line);
    double f = 0.0, re = 0.0, im = 0.0;
    if (row >> f >> re >> im && f > 0.0) {
      written = f;
      break;
    }
  }
  EXPECT_NEAR(written, found, 1e-5 * found) << trace.out; // the steps print six digits
  if (std::abs(found - peer) < 1e-3 * peer)
    return;
  std::smatch m;
  ASSERT_TRUE(
      std::regex_search(r.err, m,
                        std::regex("The oscillation found at ([-0-9.e+]+) Hz is not a stable limit "
                                   "cycle: a perturbation near ([-0-9.e+]+) Hz \\(harmonic 3 of it\\)")))
      << r.err;
  EXPECT_NEAR(std::stod(m[1].str()), found, 1e-4 * found);
  EXPECT_NEAR(std::stod(m[2].str()), 3.0 * peer, 0.02 * 3.0 * peer);
  EXPECT_NE(r.err.find("is kept although it is not stable"), std::string::npos) << r.err;
}

} // namespace
