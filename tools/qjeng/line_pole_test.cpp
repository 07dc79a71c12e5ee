// Transmission lines at and near multiples of 180 degrees, where their admittance matrix has a
// pole, through qjeng as a user runs them: every S-parameter that `trace` prints against the
// power-wave S of the chain-matrix closed form (cosh, Z0 sinh, sinh / Z0, cosh of the propagation
// constant the line's data define), alone and in cascade, lossless and lossy, matched and with
// complex terminations; and the group delay across the phase wraps against l / c.
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/numeric/constants.h"
#include "common/testing/run_command.h"
#include "common/testing/scratch_dir.h"

namespace {

using common::reftest::RunCommand;
namespace fs = std::filesystem;
using Cd = std::complex<double>;

using common::kPi;
// The speed of light of the line models, and the single-precision angular frequency the linear
// analysis gives its elements (2 pi and the product rounded to single precision).
constexpr double kLight = 299792512.0;
double AnalysisOmega(double f) { return static_cast<double>(common::kTwoPiSingle * static_cast<float>(f)); }
double DbToNepers(double db) { return db * std::log(10.0) / 20.0; }

// A chain matrix (A, B, C, D).
struct Chain {
  Cd a, b, c, d;
};
Chain operator*(const Chain &x, const Chain &y) {
  return {x.a * y.a + x.b * y.c, x.a * y.b + x.b * y.d, x.c * y.a + x.d * y.c, x.c * y.b + x.d * y.d};
}
Chain Line(double z0, Cd gammaL) {
  return {std::cosh(gammaL), z0 * std::sinh(gammaL), std::sinh(gammaL) / z0, std::cosh(gammaL)};
}

// Power waves a = (V + Zr I) / (2 sqrt(Rr)), b = (V - conj(Zr) I) / (2 sqrt(Rr)), I into the port:
// the column of the port driven while the other is terminated in its reference.
void Column(const Chain &k, Cd za, Cd zb, Cd &sAA, Cd &sBA) {
  const Cd v2 = 1.0, i2out = v2 / zb; // port B terminated in zb: a_B = 0
  const Cd v1 = k.a * v2 + k.b * i2out, i1 = k.c * v2 + k.d * i2out;
  const double ra = za.real(), rb = zb.real();
  const Cd aA = (v1 + za * i1) / (2.0 * std::sqrt(ra)),
           bA = (v1 - std::conj(za) * i1) / (2.0 * std::sqrt(ra));
  const Cd bB = (v2 + std::conj(zb) * i2out) / (2.0 * std::sqrt(rb));
  sAA = bA / aA;
  sBA = bB / aA;
}
// S11, S12, S21, S22 with port terminations z1 and z2.
std::vector<Cd> PowerWaveS(const Chain &k, Cd z1, Cd z2) {
  Cd s11, s21, s22, s12;
  Column(k, z1, z2, s11, s21);
  const Cd det = k.a * k.d - k.b * k.c;
  Column({k.d / det, k.b / det, k.c / det, k.a / det}, z2, z1, s22, s12);
  return {s11, s12, s21, s22};
}

// A line in electrical-length form: e degrees at fRef, loss a dB per wavelength at fRef growing
// with sqrt(f).
std::function<Chain(double)> ElLine(double z0, double e, double fRef, double a = 0.0) {
  return [=](double f) {
    const double alpha = std::fabs(e * a / 360.0) * DbToNepers(1.0) * std::sqrt(f / fRef);
    return Line(z0, Cd(alpha, e * kPi / 180.0 * f / fRef));
  };
}
// A line in length form: p metres, effective permittivity k, loss a dB per metre at 1 GHz growing
// with sqrt(f).
std::function<Chain(double)> LenLine(double z0, double p, double k, double a = 0.0) {
  return [=](double f) {
    const double alpha = std::fabs(a) * DbToNepers(1.0) * std::sqrt(f / 1e9);
    return Line(z0, Cd(alpha * p, AnalysisOmega(f) * std::sqrt(k) / kLight * p));
  };
}
// A capacitor of c farads from the line to ground.
std::function<Chain(double)> ShuntC(double c) {
  return [=](double f) { return Chain{1.0, 0.0, Cd(0.0, AnalysisOmega(f) * c), 1.0}; };
}
std::function<Chain(double)> Cascade(std::vector<std::function<Chain(double)>> parts) {
  return [=](double f) {
    Chain m{1.0, 0.0, 0.0, 1.0};
    for (const auto &p : parts)
      m = m * p(f);
    return m;
  };
}

fs::path Scratch() { return common::reftest::TestScratchDir("line_pole"); }

std::string Qjeng(const std::string &args) {
  int status = 0;
  return RunCommand(std::string(QJENG_HOST) + " " + args + " </dev/null 2>&1", status);
}

// The points "x re im" (or "x y") of a trace.
struct Point {
  double x = 0.0;
  Cd v;
};
std::vector<Point> Trace(const fs::path &file, const std::string &response) {
  std::vector<Point> points;
  std::istringstream in(Qjeng("trace '" + file.string() + "' freq '" + response + "'"));
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    Point p;
    double re = 0.0, im = 0.0;
    if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0])) || !(f >> p.x >> re))
      continue;
    if (!(f >> im))
      im = 0.0;
    p.v = Cd(re, im);
    points.push_back(p);
  }
  return points;
}

// The file: the blocks, then the frequencies in hertz (each written with all its digits).
fs::path Write(const std::string &name, const std::string &blocks, const std::vector<double> &freqs,
               const std::string &out = "") {
  const fs::path p = Scratch() / name;
  std::ofstream f(p);
  f << blocks << "freq\n";
  char buf[40];
  for (double v : freqs) {
    std::snprintf(buf, sizeof buf, "%.17ghz\n", v);
    f << buf;
  }
  f << "end\n" << out;
  return p;
}

// Frequencies at which a line of `degreesPerHz` is within 0.1 degree of 180 and of 360 degrees
// (0.01 degree apart), exactly at them, and a few farther out.
std::vector<double> AcrossThePoles(double degreesPerHz) {
  std::vector<double> f;
  for (double centre : {180.0, 360.0})
    for (int k = -10; k <= 10; ++k)
      f.push_back((centre + 0.01 * k) / degreesPerHz);
  for (double d : {150.0, 170.0, 175.0, 179.0, 181.0, 185.0})
    f.push_back(d / degreesPerHz);
  return f;
}

struct Case {
  const char *name;
  std::string blocks; // the circuit "t" between its ports 1 and 2
  std::function<Chain(double)> chain;
  double degreesPerHz; // of the whole, for the frequencies
};

std::vector<Case> Cases() {
  const double perGhz = 180.0 / 1e9; // 180 degrees at 1 GHz
  return {
      {"lossless, electrical length", "blk\nkez 1 2 z=50 e=180 f=1ghz\nt: 2por 1 2\nend\n",
       ElLine(50.0, 180.0, 1e9), perGhz},
      {"lossy 75 ohms, electrical length", "blk\nkez 1 2 z=75 e=180 f=1ghz a=0.5\nt: 2por 1 2\nend\n",
       ElLine(75.0, 180.0, 1e9, 0.5), perGhz},
      {"lossless, length", "blk\nkez 1 2 z=50 p=100mm k=1\nt: 2por 1 2\nend\n", LenLine(50.0, 0.1, 1.0),
       360.0 * 0.1 / kLight},
      {"lossy 35 ohms, length", "blk\nkez 1 2 z=35 p=100mm k=2.2 a=3 f=1ghz\nt: 2por 1 2\nend\n",
       LenLine(35.0, 0.1, 2.2, 3.0), 360.0 * 0.1 * std::sqrt(2.2) / kLight},
      {"two 90-degree lines in one block",
       "blk\nkez 1 2 z=50 e=90 f=1ghz\nkez 2 3 z=75 e=90 f=1ghz\nt: 2por 1 3\nend\n",
       Cascade({ElLine(50.0, 90.0, 1e9), ElLine(75.0, 90.0, 1e9)}), perGhz},
      {"a 90-degree block twice",
       "blk\nkez 1 2 z=75 e=90 f=1ghz a=0.2\nq: 2por 1 2\nend\nblk\nq 1 2\nq 2 3\nt: 2por 1 3\nend\n",
       Cascade({ElLine(75.0, 90.0, 1e9, 0.2), ElLine(75.0, 90.0, 1e9, 0.2)}), perGhz},
      // At the pole the line is minus the identity and the capacitor must still shunt the port.
      {"a half wave beside a shunt capacitor",
       "blk\nkez 1 2 z=50 e=180 f=1e9\ncap 2 0 c=1e-12\nt: 2por 1 2\nend\n",
       Cascade({ElLine(50.0, 180.0, 1e9), ShuntC(1e-12)}), perGhz},
      {"four half waves of 50 and 70 ohms",
       "blk\nkez 1 2 z=50 e=180 f=1ghz\nkez 2 3 z=70 e=180 f=1ghz\nkez 3 4 z=50 e=180 f=1ghz\n"
       "kez 4 5 z=70 e=180 f=1ghz\nt: 2por 1 5\nend\n",
       Cascade({ElLine(50.0, 180.0, 1e9), ElLine(70.0, 180.0, 1e9), ElLine(50.0, 180.0, 1e9),
                ElLine(70.0, 180.0, 1e9)}),
       perGhz},
  };
}

// Every S-parameter within 1e-6 of the closed form, with the default 50-ohm terminations and with
// z1 = 25, z2 = 30 + j10 ohms. Before, lines within about 0.2 degree of a pole lost their
// determinant (|S11| = 1.1e-3 for a matched line 0.12 degree away) and up to about 10 degrees
// away single-precision admittances cost S up to 1e-4.
class LinePoleCase : public ::testing::TestWithParam<size_t> {};

TEST_P(LinePoleCase, SEqualsTheChainMatrixAcrossThePoles) {
  struct Terms {
    const char *suffix;
    Cd z1, z2;
  };
  const Terms terms[] = {{"", 50.0, 50.0}, {";z1=25,z2=(30+j10)", 25.0, Cd(30.0, 10.0)}};
  const char *names[] = {"S11", "S12", "S21", "S22"};
  const Case c = Cases()[GetParam()];
  const std::vector<double> freqs = AcrossThePoles(c.degreesPerHz);
  const fs::path path = Write("case.ckt", c.blocks, freqs);
  for (const Terms &t : terms)
    for (size_t e = 0; e < 4; ++e) {
      const std::vector<Point> got = Trace(path, std::string(names[e]) + ";ckt=t" + t.suffix);
      ASSERT_EQ(got.size(), freqs.size()) << c.name << " " << names[e];
      for (const Point &p : got) {
        const Cd want = PowerWaveS(c.chain(p.x), t.z1, t.z2)[e];
        EXPECT_LT(std::abs(p.v - want), 1e-6)
            << c.name << t.suffix << " " << names[e] << " at " << p.x * c.degreesPerHz << " degrees: " << p.v
            << " against " << want;
      }
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, LinePoleCase, ::testing::Range<size_t>(0, Cases().size()));

// The group delay of a pair 0.001 apart equals l / c within 1e-4 on either side of each wrap
// (the line of 100 mm turns 180 degrees at 1.4990 GHz). Before, the pairs beside 180 and 360
// degrees were up to 10 % off.
TEST(LinePole, GroupDelayAcrossTheWraps) {
  const double perHz = 360.0 * 0.1 / kLight;
  std::vector<double> freqs;
  for (double centre : {180.0, 360.0})
    for (int k = -30; k <= 30; ++k)
      freqs.push_back(centre / perHz * (1.0 + 2e-5 * k));
  const fs::path path = Write("delay.ckt", "blk\nkez 1 2 z=50 p=100mm k=1\nt: 2por 1 2\nend\n", freqs,
                              "out\npri t s gd21\nend\n");
  const std::vector<Point> got = Trace(path, "GD21;ckt=t");
  ASSERT_EQ(got.size(), freqs.size());
  for (const Point &p : got)
    EXPECT_NEAR(p.v.real() / (0.1 / kLight), 1.0, 1e-4) << "at " << p.x * perHz << " degrees";
}

} // namespace
