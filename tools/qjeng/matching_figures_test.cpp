// The simultaneous-match terminations (ZMS, ZML, YMS, YML) and the available gain at the optimum
// noise source (GFMN) of a measured two-port through qjeng, with real and complex port
// terminations. Both are properties of the two-port alone, so whatever the terminations they equal
// the textbook values from its S-parameters at 50 ohms; the match is also checked as what it
// means: with the load ZML the input impedance is conj(ZMS), with the source ZMS the output
// impedance is conj(ZML).
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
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

} // namespace
