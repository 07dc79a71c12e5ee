// The simultaneous-match terminations (ZMS, ZML, YMS, YML) and the available gain at the optimum
// noise source (GFMN) of a measured two-port through qjeng, with real and complex port
// terminations. Both are properties of the two-port alone, so whatever the terminations they equal
// the textbook values from its S-parameters at 50 ohms; the match is also checked as what it
// means: with the load ZML the input impedance is conj(ZMS), with the source ZMS the output
// impedance is conj(ZML).
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/numeric/constants.h"
#include "common/testing/run_command.h"
#include "common/testing/scratch_dir.h"
#include "common/testing/trace_points.h"

namespace {

using common::reftest::RunCommand;
namespace fs = std::filesystem;
using Cd = std::complex<double>;

using common::kPi;
constexpr double kZ0 = 50.0;

Cd Polar(double mag, double deg) { return std::polar(mag, deg * kPi / 180.0); }

// The device at 1 GHz (K = 2.5, unconditionally stable), as the data file gives it.
const Cd kS11 = Polar(0.5, -60.0), kS21 = Polar(3.0, 100.0), kS12 = Polar(0.04, 50.0),
         kS22 = Polar(0.5, -30.0);
const Cd kGammaOpt = Polar(0.4, 45.0); // the optimum noise source at 50 ohms

fs::path Circuit() {
  const fs::path dir = common::reftest::TestScratchDir("matching_figures");
  std::ofstream(dir / "dev.s2p") << "# GHZ S MA R 50\n"
                                 << "1.0 0.5 -60 3.0 100 0.04 50 0.5 -30\n"
                                 << "2.0 0.45 -80 2.6 80 0.05 45 0.45 -45\n"
                                 << "1.0 1.2 0.40 45 0.25\n"
                                 << "2.0 1.5 0.35 70 0.22\n";
  std::ofstream(dir / "dev.ckt") << "blk\ntwo 1 2 dev\namp: 2por 1 2\nend\nfreq\n1ghz\nend\n"
                                 << "data\ndev: file=dev.s2p\nend\n";
  return dir / "dev.ckt";
}

// The first point of a trace as a complex value.
Cd First(const fs::path &file, const std::string &response) {
  int status = 0;
  std::istringstream in(RunCommand(std::string(QJENG_HOST) + " trace --first '" + file.string() + "' freq '" +
                                       response + "' </dev/null 2>&1",
                                   status));
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    std::string word;
    double re = 0.0, im = 0.0;
    if (f >> word >> re >> im && word == "first:")
      return {re, im};
  }
  ADD_FAILURE() << response << ": no first point";
  return {};
}

// Textbook simultaneous-match reflections at a real 50 ohms.
Cd MatchReflection(Cd sa, Cd sb) {
  const Cd delta = kS11 * kS22 - kS12 * kS21;
  const double b = 1.0 + std::norm(sa) - std::norm(sb) - std::norm(delta);
  const Cd c = sa - delta * std::conj(sb);
  return (b - std::sqrt(b * b - 4.0 * std::norm(c))) / (2.0 * c);
}
Cd Impedance(Cd gamma) { return kZ0 * (1.0 + gamma) / (1.0 - gamma); }

// Input impedance with load zl and output impedance with source zs, from Z-parameters at 50 ohms.
struct ZParams {
  Cd z11, z12, z21, z22;
};
ZParams ZOf() {
  const Cd d = (1.0 - kS11) * (1.0 - kS22) - kS12 * kS21;
  return {kZ0 * ((1.0 + kS11) * (1.0 - kS22) + kS12 * kS21) / d, kZ0 * 2.0 * kS12 / d, kZ0 * 2.0 * kS21 / d,
          kZ0 * ((1.0 - kS11) * (1.0 + kS22) + kS12 * kS21) / d};
}

// GFMN: the available gain |S21|^2 (1 - |Gs|^2) / (|1 - S11 Gs|^2 (1 - |Gout|^2)) with the source
// at the optimum noise impedance, at 50 ohms; in dB.
double GainAtOptimumNoiseSource() {
  const Cd gs = kGammaOpt;
  const Cd gout = kS22 + kS12 * kS21 * gs / (1.0 - kS11 * gs);
  const double ga =
      std::norm(kS21) * (1.0 - std::norm(gs)) / (std::norm(1.0 - kS11 * gs) * (1.0 - std::norm(gout)));
  return 10.0 * std::log10(ga);
}

void ExpectRelative(Cd got, Cd want, const std::string &what) {
  EXPECT_LT(std::abs(got - want), 1e-5 * std::abs(want)) << what << ": " << got << " against " << want;
}

TEST(MatchingFigures, MatchTerminationsAreTheSameWhateverThePortTerminations) {
  const fs::path file = Circuit();
  const Cd zms = Impedance(MatchReflection(kS11, kS22)), zml = Impedance(MatchReflection(kS22, kS11));
  // The match is what it means: each side sees the conjugate of the other's termination.
  const ZParams z = ZOf();
  ExpectRelative(z.z11 - z.z12 * z.z21 / (z.z22 + zml), std::conj(zms), "input impedance at the load ZML");
  ExpectRelative(z.z22 - z.z12 * z.z21 / (z.z11 + zms), std::conj(zml), "output impedance at the source ZMS");
  for (const char *terms : {"", ";z1=25,z2=(30+j10)", ";z1=(40-j30),z2=75", ";z1=(20+j45),z2=(60-j5)"}) {
    const std::string at = std::string(";ckt=amp") + terms;
    ExpectRelative(First(file, "ZMS" + at), zms, std::string("ZMS") + terms);
    ExpectRelative(First(file, "ZML" + at), zml, std::string("ZML") + terms);
    ExpectRelative(First(file, "YMS" + at), 1.0 / zms, std::string("YMS") + terms);
    ExpectRelative(First(file, "YML" + at), 1.0 / zml, std::string("YML") + terms);
  }
}

// The goals an optimisation or yield analysis evaluates (lindump --goals) give the same figures:
// ZMS, ZML, YMS and YML as real and imaginary part, GFMN in dB.
TEST(MatchingFigures, GoalsGiveTheSameFigures) {
  const fs::path file = Circuit();
  const fs::path goals = file.parent_path() / "goals.ckt";
  std::ofstream(goals)
      << "blk\ntwo 1 2 dev\namp: 2por 1 2\nend\nfreq\n1ghz\nend\ndata\ndev: file=dev.s2p\nend\n"
      << "stat\namp z1 30 10 z2 60 -5\nrzms 0\nizms 0\nrzml 0\nizml 0\nryms 0\niyms 0\n"
      << "ryml 0\niyml 0\ngfmn 0\nend\n";
  int status = 0;
  std::istringstream in(RunCommand(std::string(LINDUMP) + " --goals '" + goals.string() + "' 2>&1", status));
  std::string word;
  int count = 0;
  ASSERT_TRUE(in >> word >> count && word == "goals" && count == 9) << word;
  std::vector<double> v(9);
  for (double &x : v)
    in >> x;
  const Cd zms = Impedance(MatchReflection(kS11, kS22)), zml = Impedance(MatchReflection(kS22, kS11));
  ExpectRelative({v[0], v[1]}, zms, "ZMS goal");
  ExpectRelative({v[2], v[3]}, zml, "ZML goal");
  ExpectRelative({v[4], v[5]}, 1.0 / zms, "YMS goal");
  ExpectRelative({v[6], v[7]}, 1.0 / zml, "YML goal");
  EXPECT_NEAR(v[8], GainAtOptimumNoiseSource(), 1e-5 * GainAtOptimumNoiseSource()) << "GFMN goal";
}

// Before, a complex z1 moved GFMN (8.934 dB for 11.234 on another device).
TEST(MatchingFigures, GainAtTheOptimumNoiseSourceIsTheSameWhateverTheSourceTermination) {
  const fs::path file = Circuit();
  const double want = GainAtOptimumNoiseSource();
  for (const char *terms : {"", ";z1=25", ";z1=(30+j10)", ";z1=(40-j30),z2=(60-j5)"}) {
    const double got = First(file, std::string("GFMN;ckt=amp") + terms).real();
    EXPECT_NEAR(got, want, 1e-5 * std::fabs(want)) << terms;
  }
}

// The noise circle of a figure lies in the power-wave plane of port 1, as GOPT and the
// S-parameters do: every source on it, taken back to an impedance at that port's termination,
// has that noise figure (F = Fmin + Rn / Gs |Ys - Yopt|^2 from the file's noise parameters), also
// for a complex termination.
TEST(MatchingFigures, NoiseCircleSourcesHaveTheCirclesFigureWhateverTheSourceTermination) {
  const fs::path file = Circuit();
  const double fmin = std::pow(10.0, 1.2 / 10.0), rn = 0.25 * kZ0;
  const Cd yopt = 1.0 / Impedance(kGammaOpt);
  for (const Cd z1 : {Cd(50.0), Cd(25.0), Cd(40.0, -30.0), Cd(20.0, 45.0)}) {
    char at[96];
    std::snprintf(at, sizeof at, "NC(nf=2dB);ckt=amp;z1=(%g%cj%g)", z1.real(), z1.imag() < 0 ? '-' : '+',
                  std::fabs(z1.imag()));
    int status = 0;
    std::istringstream in(RunCommand(std::string(QJENG_HOST) + " trace --first '" + file.string() +
                                         "' freq '" + at + "' </dev/null 2>&1",
                                     status));
    double re = 0.0, im = 0.0, radius = 0.0;
    for (std::string line; std::getline(in, line);) {
      std::istringstream f(line);
      std::string word;
      if (f >> word >> re >> im >> radius && word == "first:")
        break;
    }
    ASSERT_GT(radius, 0.0) << at;
    for (int k = 0; k < 8; ++k) {
      const Cd g = Cd(re, im) + std::polar(radius, k * kPi / 4.0);
      const Cd zs = (z1 + g * std::conj(z1)) / (1.0 - g);
      const Cd ys = 1.0 / zs;
      const double f = fmin + rn / ys.real() * std::norm(ys - yopt);
      EXPECT_NEAR(10.0 * std::log10(f), 2.0, 2e-5) << at << " at " << k * 45 << " degrees";
    }
  }
}

// Random two-ports, one per frequency of a Touchstone file the test writes (S in real and
// imaginary parts, the noise rows after them, every value exactly a single-precision number so
// that the file's numbers are the engine's): K, GMAX, MSG, GA, GP, GOPT, ZOPT and GFMN at real and
// complex port terminations within 1e-6 relative of the textbook forms at 50 ohms, worked here in
// long double, and without a value exactly where those forms have none.
using Cl = std::complex<long double>;

struct RandomPoint {
  Cl s11, s12, s21, s22, gopt;
  long double fminDb = 0, rn = 0; // rn normalised to 50 ohms
};

// A value the file writes and the engine reads back exactly: a multiple of 2^-16.
long double Exact(std::mt19937 &gen, double lo, double hi) {
  return std::round(std::uniform_real_distribution<double>(lo, hi)(gen) * 65536.0) / 65536.0L;
}

Cl Gamma(Cl z) { return (z - 50.0L) / (z + 50.0L); }

// The textbook figures of a point at 50 ohms with source z1 and load z2.
struct Closed {
  std::optional<long double> k, msg, gmax, ga, gp, gfmn; // gfmn as a ratio
  Cl gopt, zopt;
};
Closed ClosedForms(const RandomPoint &p, Cl z1, Cl z2) {
  Closed c;
  const Cl delta = p.s11 * p.s22 - p.s12 * p.s21;
  const long double t = std::abs(p.s12 * p.s21);
  if (t > 0) {
    c.k = (1 - std::norm(p.s11) - std::norm(p.s22) + std::norm(delta)) / (2 * t);
    c.msg = std::abs(p.s21) / std::abs(p.s12);
    const long double b1 = 1 + std::norm(p.s11) - std::norm(p.s22) - std::norm(delta);
    const long double r = *c.k > 1 ? std::sqrt(*c.k * *c.k - 1) : 0;
    c.gmax = *c.k > 1 ? *c.msg * (b1 > 0 ? *c.k - r : *c.k + r) : *c.msg;
  } else if ((1 - std::norm(p.s11)) > 0 && (1 - std::norm(p.s22)) > 0) {
    c.gmax = std::norm(p.s21) / ((1 - std::norm(p.s11)) * (1 - std::norm(p.s22)));
  }
  // The available gain from a source of reflection gs, where the textbook form is positive.
  const auto available = [&](Cl gs) -> std::optional<long double> {
    const Cl gout = p.s22 + p.s12 * p.s21 * gs / (1.0L - p.s11 * gs);
    const long double den = std::norm(1.0L - p.s11 * gs) * (1 - std::norm(gout));
    if (!(den > 0))
      return std::nullopt;
    return std::norm(p.s21) * (1 - std::norm(gs)) / den;
  };
  c.ga = available(Gamma(z1));
  const Cl gl = Gamma(z2), gin = p.s11 + p.s12 * p.s21 * gl / (1.0L - p.s22 * gl);
  const long double den = std::norm(1.0L - p.s22 * gl) * (1 - std::norm(gin));
  if (den > 0)
    c.gp = std::norm(p.s21) * (1 - std::norm(gl)) / den;
  c.gfmn = available(p.gopt); // GFMN's gain, as a ratio
  c.zopt = 50.0L * (1.0L + p.gopt) / (1.0L - p.gopt);
  c.gopt = (c.zopt - z1) / (c.zopt + std::conj(z1)); // in the power waves of port 1
  return c;
}

// Whether a point lies too near a boundary of the forms (K = 1, a gain's denominator 0) for the
// engine's rounding to decide its side the same way; or where GFMN's gain would magnify beyond
// the tolerance the rounding of the optimum noise source, whose angle the engine takes through
// single-precision sines and cosines (1e-7).
bool NearBoundary(const RandomPoint &p, Cl z1, Cl z2) {
  const Closed c = ClosedForms(p, z1, z2);
  if (c.k && std::fabs(static_cast<double>(*c.k - 1)) < 1e-3)
    return true;
  for (const Cl gs : {Gamma(z1), p.gopt}) {
    const Cl gout = p.s22 + p.s12 * p.s21 * gs / (1.0L - p.s11 * gs);
    if (std::fabs(static_cast<double>(1 - std::norm(gout))) < 1e-3)
      return true;
  }
  // GFMN's gain moved by more than 3e-7 by a rounding of 1e-7 in the optimum.
  if (c.gfmn)
    for (const Cl turn : {Cl(1e-7L, 0), Cl(-1e-7L, 0), Cl(0, 1e-7L), Cl(0, -1e-7L)}) {
      RandomPoint q = p;
      q.gopt *= 1.0L + turn;
      const std::optional<long double> moved = ClosedForms(q, z1, z2).gfmn;
      if (!moved || std::fabs(static_cast<double>(*moved / *c.gfmn - 1)) > 3e-7)
        return true;
    }
  const Cl gl = Gamma(z2), gin = p.s11 + p.s12 * p.s21 * gl / (1.0L - p.s22 * gl);
  return std::fabs(static_cast<double>(1 - std::norm(gin))) < 1e-3 ||
         std::fabs(static_cast<double>(1 - std::norm(p.s11))) < 1e-3 ||
         std::fabs(static_cast<double>(1 - std::norm(p.s22))) < 1e-3;
}

TEST(MatchingFigures, RandomTwoPortsMatchTheTextbookFormsOrHaveNoValueWhereTheyHaveNone) {
  constexpr int kPoints = 200;
  const std::vector<std::pair<Cl, Cl>> terms = {{50, 50}, {Cl(30, 20), Cl(12, -47)}, {Cl(75, -10), 25}};
  std::mt19937 gen(20240611);
  std::vector<RandomPoint> points;
  while (static_cast<int>(points.size()) < kPoints) {
    RandomPoint p;
    const auto c = [&](double r) { return Cl(Exact(gen, -r, r), Exact(gen, -r, r)); };
    p.s11 = c(0.9);
    p.s22 = c(0.9);
    p.s21 = c(4.0);
    // Some without reverse transmission, some weakly and some strongly coupled.
    const int kind = static_cast<int>(points.size()) % 10;
    p.s12 = kind == 0 ? Cl(0) : kind == 1 ? c(1.0 / 256) : c(0.3);
    p.gopt = c(0.6);
    p.fminDb = Exact(gen, 0.2, 4.0);
    p.rn = Exact(gen, 0.05, 1.0);
    bool near = false;
    for (const auto &[z1, z2] : terms)
      near = near || NearBoundary(p, z1, z2);
    if (!near)
      points.push_back(p);
  }
  const fs::path dir = common::reftest::TestScratchDir("matching_figures_random");
  {
    std::ofstream f(dir / "rnd.s2p");
    f << "# HZ S RI R 50\n";
    char buf[512];
    const auto v = [](long double x) { return static_cast<double>(x); };
    for (int i = 0; i < kPoints; ++i) {
      const RandomPoint &p = points[static_cast<size_t>(i)];
      std::snprintf(buf, sizeof buf, "%d %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g\n", i + 1,
                    v(p.s11.real()), v(p.s11.imag()), v(p.s21.real()), v(p.s21.imag()), v(p.s12.real()),
                    v(p.s12.imag()), v(p.s22.real()), v(p.s22.imag()));
      f << buf;
    }
    for (int i = 0; i < kPoints; ++i) {
      const RandomPoint &p = points[static_cast<size_t>(i)];
      std::snprintf(buf, sizeof buf, "%d %.17g %.17g %.17g %.17g\n", i + 1, v(p.fminDb), v(std::abs(p.gopt)),
                    v(std::arg(p.gopt) * 180 / kPi), v(p.rn));
      f << buf;
    }
  }
  // At 1 to 200 Hz, whole numbers: the table's frequencies, scaled by its first, are the analysed
  // ones exactly, so that the data are taken at their points and not between them.
  std::ofstream(dir / "rnd.ckt") << "blk\ntwo 1 2 dev\namp: 2por 1 2\nend\nfreq\nstep 1hz " << kPoints
                                 << "hz 1hz\nend\ndata\ndev: file=rnd.s2p\nend\n";
  const auto trace = [&](const std::string &response) {
    int status = 0;
    const std::string out = RunCommand(std::string(QJENG_HOST) + " trace '" + (dir / "rnd.ckt").string() +
                                           "' freq '" + response + "' </dev/null 2>&1",
                                       status);
    EXPECT_EQ(status, 0) << response << "\n" << out.substr(0, 2000);
    std::vector<Cd> v = common::reftest::TracePoints(out);
    EXPECT_EQ(v.size(), static_cast<size_t>(kPoints)) << response << "\n" << out.substr(0, 2000);
    v.resize(kPoints);
    return v;
  };
  constexpr double kNoValue = 4e36;
  std::map<std::string, int> absent; // points without a value, by figure: the cases are all met
  const auto check = [&](const std::string &what, const std::vector<Cd> &got, int i,
                         std::optional<long double> want) {
    if (!want) {
      ++absent[what.substr(0, what.find(';'))];
      EXPECT_EQ(got[static_cast<size_t>(i)].real(), kNoValue) << what << " at point " << i + 1;
      return;
    }
    const double w = static_cast<double>(*want);
    EXPECT_LE(std::abs(got[static_cast<size_t>(i)].real() - w), 1e-6 * std::fabs(w))
        << what << " at point " << i + 1 << ": " << got[static_cast<size_t>(i)].real() << " against " << w;
  };
  for (const auto &[z1, z2] : terms) {
    const auto z = [](Cl v) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "(%g%cj%g)", static_cast<double>(v.real()), v.imag() < 0 ? '-' : '+',
                    std::fabs(static_cast<double>(v.imag())));
      return std::string(buf);
    };
    const std::string at = ";ckt=amp;z1=" + z(z1) + ",z2=" + z(z2);
    std::map<std::string, std::vector<Cd>> got;
    for (const char *r : {"K", "GMAX", "MSG", "GA", "GP", "GOPT", "ZOPT", "GFMN"})
      got[r] = trace(std::string(r) + at);
    for (int i = 0; i < kPoints; ++i) {
      const Closed c = ClosedForms(points[static_cast<size_t>(i)], z1, z2);
      const std::string &where = at;
      check("K" + where, got["K"], i, c.k);
      check("GMAX" + where, got["GMAX"], i, c.gmax);
      check("MSG" + where, got["MSG"], i, c.msg);
      check("GA" + where, got["GA"], i, c.ga);
      check("GP" + where, got["GP"], i, c.gp);
      // GFMN is in dB: its gain is compared as the ratio, whose digits it stands for.
      std::vector<Cd> gfmn = got["GFMN"];
      for (Cd &v : gfmn)
        if (v.real() != kNoValue)
          v = std::pow(10.0, v.real() / 10.0);
      check("GFMN" + where, gfmn, i, c.gfmn);
      const auto near = [&](const char *name, Cl want) {
        const Cd w(static_cast<double>(want.real()), static_cast<double>(want.imag()));
        EXPECT_LE(std::abs(got[name][static_cast<size_t>(i)] - w), 1e-6 * std::abs(w))
            << name << where << " at point " << i + 1 << ": " << got[name][static_cast<size_t>(i)]
            << " against " << w;
      };
      near("GOPT", c.gopt);
      near("ZOPT", c.zopt);
    }
  }
  for (const char *figure : {"K", "MSG", "GA", "GP", "GFMN"})
    EXPECT_GT(absent[figure], 0) << figure << " has a value at every point: its undefined side goes untested";
}

} // namespace
