// The Lange coupler's two routines through kezline, each against an independent truth: the
// synthesis against the published closed forms it approximates (Hammerstad and Jensen's coupled
// microstrip with Ou's relations for the interleaved strips), the analysis against a fine field
// solution of the strips (testdata/lange_field_solution.py), and the round trip between them
// against the difference the documentation states.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <gtest/gtest.h>

#include "common/numeric/constants.h"
#include "common/testing/reference_table.h"
#include "common/testing/run_command.h"
#include "common/testing/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

using common::kPi;
constexpr double kEta0 = 376.730313668; // ohm

// --- Hammerstad and Jensen's static coupled microstrip (zero thickness), u = W/H, g = S/H ------

double singleZ0Air(double u) {
  const double f = 6 + (2 * kPi - 6) * std::exp(-std::pow(30.666 / u, 0.7528));
  return kEta0 / (2 * kPi) * std::log(f / u + std::sqrt(1 + 4 / (u * u)));
}

double eeffOf(double v, double er) {
  const double a = 1 + std::log((std::pow(v, 4) + std::pow(v / 52, 2)) / (std::pow(v, 4) + 0.432)) / 49 +
                   std::log(1 + std::pow(v / 18.1, 3)) / 18.7;
  const double b = 0.564 * std::pow((er - 0.9) / (er + 3), 0.053);
  return (er + 1) / 2 + (er - 1) / 2 * std::pow(1 + 10 / v, -a * b);
}

struct PairModes {
  double Ze = 0, Zo = 0;
};

PairModes coupledPair(double u, double g, double er) {
  const double ee1 = eeffOf(u, er);
  const double v = u * (20 + g * g) / (10 + g * g) + g * std::exp(-g);
  const double ee = eeffOf(v, er);
  const double ao = 0.7287 * (ee1 - (er + 1) / 2) * (1 - std::exp(-0.179 * u));
  const double bo = 0.747 * er / (0.15 + er);
  const double co = bo - (bo - 0.207) * std::exp(-0.414 * u);
  const double dO = 0.593 + 0.694 * std::exp(-0.562 * u);
  const double eo = ((er + 1) / 2 + ao - ee1) * std::exp(-co * std::pow(g, dO)) + ee1;
  const double z0 = singleZ0Air(u) / std::sqrt(ee1);
  const double q1 = 0.8695 * std::pow(u, 0.194);
  const double q2 = 1 + 0.7519 * g + 0.189 * std::pow(g, 2.31);
  const double q3 = 0.1975 + std::pow(16.6 + std::pow(8.4 / g, 6), -0.387) +
                    std::log(std::pow(g, 10) / (1 + std::pow(g / 3.4, 10))) / 241;
  const double q4 = 2 * q1 / q2 / (std::exp(-g) * std::pow(u, q3) + (2 - std::exp(-g)) * std::pow(u, -q3));
  const double q5 = 1.794 + 1.14 * std::log(1 + 0.638 / (g + 0.517 * std::pow(g, 2.43)));
  const double q6 = 0.2305 + std::log(std::pow(g, 10) / (1 + std::pow(g / 5.8, 10))) / 281.3 +
                    std::log(1 + 0.598 * std::pow(g, 1.154)) / 5.1;
  const double q7 = (10 + 190 * g * g) / (1 + 82.3 * g * g * g);
  const double q8 = std::exp(-6.5 - 0.95 * std::log(g) - std::pow(g / 0.15, 5));
  const double q9 = std::log(q7) * (q8 + 1 / 16.5);
  const double q10 = (q2 * q4 - q5 * std::exp(std::log(u) * q6 * std::pow(u, -q9))) / q2;
  return {z0 * std::sqrt(ee1 / ee) / (1 - z0 / kEta0 * std::sqrt(ee1) * q4),
          z0 * std::sqrt(ee1 / eo) / (1 - z0 / kEta0 * std::sqrt(ee1) * q10)};
}

// Ou's relations: the coupler of `strips` strips built from pairs of adjacent strips.
struct Coupler {
  double Z0 = 0, couplingDb = 0;
};

Coupler ouCoupler(const PairModes &p, int strips) {
  const double n = strips - 1;
  const double Z0 =
      std::sqrt(p.Ze * p.Zo * (p.Ze + p.Zo) * (p.Ze + p.Zo) / ((n * p.Zo + p.Ze) * (n * p.Ze + p.Zo)));
  const double k = n * (p.Ze * p.Ze - p.Zo * p.Zo) / (n * (p.Ze * p.Ze + p.Zo * p.Zo) + 2 * p.Ze * p.Zo);
  return {Z0, -20 * std::log10(k)};
}

// --- kezline ----------------------------------------------------------------------------------

struct Transcript {
  std::string out;
  int status = -1;
};

Transcript runCoupler(const std::string &deck) {
  const fs::path dir = common::reftest::TestScratchDir("kezline");
  const fs::path file = dir / "deck.txt";
  std::ofstream(file) << deck;
  const std::string cmd = "KEZ_LOG_DIR='" + dir.string() + "' '" + std::string(KEZLINE_PATH) +
                          "' --coupler '" + file.string() + "' 2>&1";
  Transcript t;
  t.out = common::reftest::RunCommand(cmd, t.status);
  return t;
}

// The value of the first result line "#KEY=value"; NaN when there is none.
double resultValue(const std::string &out, const std::string &key) {
  const std::size_t at = out.find("\n#" + key + "=");
  return at == std::string::npos ? std::nan("") : std::stod(out.substr(at + key.size() + 3));
}

// The static mode table of an analysis: ZOE, ZOO, coupling (dB) and Z(0).
struct StaticRow {
  double ZE = 0, ZO = 0, couplingDb = 0, Z0 = 0;
};

bool staticRow(const std::string &out, StaticRow &row) {
  const std::size_t table = out.find("*** DC CHARACTERISTICS");
  if (table == std::string::npos)
    return false;
  const std::size_t head = out.find("ZOE OHMS", table);
  const std::size_t line = head == std::string::npos ? head : out.find('\n', head);
  if (line == std::string::npos)
    return false;
  std::istringstream in(out.substr(line + 1));
  return static_cast<bool>(in >> row.ZE >> row.ZO >> row.couplingDb >> row.Z0);
}

// The answers after the strips of an analysis at 10 GHz over an estimated length, without
// parasitics.
std::string analysisAnswers(double Z0) { return "10\n10000\n0\n" + std::to_string(Z0) + "\nn\nn\nn\nEND\n"; }

std::string synthesisDeck(double couplingDb, double Z0, double H, double ER, int strips) {
  std::ostringstream d;
  d << "NOBATCH\nRES\nSYN\ne\n"
    << couplingDb << "," << Z0 << "\n"
    << H << "," << ER << ",0\n"
    << strips << "\nEND\n";
  return d.str();
}

struct Target {
  double couplingDb, Z0, H, ER;
  int strips;
};

// Four-strip couplers inside the closed forms' range (W/H and S/H of at least about 0.08).
const Target kTargets[] = {
    {3, 50, 25, 9.8, 4},
    {3.5, 50, 15, 10.2, 4},
    {6, 50, 25, 9.8, 4},
};

// The synthesis approximates the closed forms (Wheeler's widths and Akhtarzad's relations in place
// of Hammerstad and Jensen's): the coupler it draws meets its targets through them within these.
TEST(LangeCoupler, SynthesisMeetsItsTargetsThroughThePublishedClosedForms) {
  for (const Target &t : kTargets) {
    SCOPED_TRACE(t.couplingDb);
    const Transcript r = runCoupler(synthesisDeck(t.couplingDb, t.Z0, t.H, t.ER, t.strips));
    ASSERT_EQ(r.status, 0) << r.out;
    const double W = resultValue(r.out, "W"), S = resultValue(r.out, "S");
    ASSERT_TRUE(W > 0 && S > 0) << r.out;
    const Coupler c = ouCoupler(coupledPair(W / t.H, S / t.H, t.ER), t.strips);
    EXPECT_NEAR(c.Z0 / t.Z0, 1, 0.025) << "W " << W << " S " << S;
    EXPECT_NEAR(c.couplingDb, t.couplingDb, 0.35);
  }
}

// The analysis solves the strips as they stand: its static impedances agree with a fine field
// solution of the same strips.
TEST(LangeCoupler, AnalysisAgreesWithAFieldSolutionOfTheStrips) {
  ::setenv("ORV_SOURCE_DIR", KEZLINE_SOURCE_DIR, 0);
  const auto rows = common::reftest::ReadCsvNumbers("tools/kezline/testdata/lange_field_solution.csv");
  ASSERT_EQ(rows.size(), 4u);
  for (const std::vector<double> &ref : rows) {
    ASSERT_EQ(ref.size(), 9u);
    const int strips = static_cast<int>(ref[0]);
    const double W = ref[1], S = ref[2], H = ref[3], ER = ref[4];
    SCOPED_TRACE(std::to_string(strips) + " strips, W " + std::to_string(W));
    std::ostringstream deck;
    deck << "NOBATCH\nRES\nANA\ne\n"
         << H << "," << ER << ",0\n"
         << strips << "," << W << "," << S << ",0\n"
         << analysisAnswers(50);
    const Transcript r = runCoupler(deck.str());
    ASSERT_EQ(r.status, 0) << r.out;
    StaticRow row;
    ASSERT_TRUE(staticRow(r.out, row)) << r.out;
    EXPECT_NEAR(row.ZE / ref[5], 1, 0.02);
    EXPECT_NEAR(row.ZO / ref[6], 1, 0.02);
    EXPECT_NEAR(row.Z0 / ref[7], 1, 0.015);
    EXPECT_NEAR(row.couplingDb, ref[8], 0.03);
  }
}

// Ou's relations, which the synthesis designs with, count only the coupling of adjacent strips;
// the analysis counts every strip. A synthesised four-strip coupler therefore analyses to a Z0
// 5 to 8 % above its target and a coupling up to 0.2 dB tighter, as the documentation says.
TEST(LangeCoupler, RoundTripDiffersByTheDocumentedAmount) {
  for (const Target &t : kTargets) {
    SCOPED_TRACE(t.couplingDb);
    const Transcript r = runCoupler(synthesisDeck(t.couplingDb, t.Z0, t.H, t.ER, t.strips) +
                                    "NOBATCH\nANA\n0\n" + analysisAnswers(t.Z0));
    ASSERT_EQ(r.status, 0) << r.out;
    StaticRow row;
    ASSERT_TRUE(staticRow(r.out, row)) << r.out;
    EXPECT_GT(row.Z0 / t.Z0 - 1, 0.05);
    EXPECT_LT(row.Z0 / t.Z0 - 1, 0.085);
    EXPECT_LT(row.couplingDb, t.couplingDb);
    EXPECT_GT(row.couplingDb, t.couplingDb - 0.25);
  }
}

// The synthesis prints, beside its targets, the static analysis of the strips it found: the
// figures the analysis routine gives the same strips afterwards.
TEST(LangeCoupler, SynthesisPrintsTheAnalysisOfItsStrips) {
  const Target &t = kTargets[0];
  const Transcript r = runCoupler(synthesisDeck(t.couplingDb, t.Z0, t.H, t.ER, t.strips) +
                                  "NOBATCH\nANA\n0\n" + analysisAnswers(t.Z0));
  ASSERT_EQ(r.status, 0) << r.out;
  const std::size_t at = r.out.find("Analysis of the strips found");
  ASSERT_NE(at, std::string::npos) << r.out;
  double z0 = 0, k = 0;
  ASSERT_EQ(std::sscanf(r.out.c_str() + r.out.find("Z0 =", at), "Z0 = %lf Ohm K = %lf", &z0, &k), 2) << r.out;
  StaticRow row;
  ASSERT_TRUE(staticRow(r.out, row)) << r.out;
  EXPECT_NEAR(z0, row.Z0, 0.01);
  EXPECT_NEAR(k, row.couplingDb, 0.01);
  EXPECT_EQ(resultValue(r.out, "Z0"), t.Z0); // the result lines carry the targets
}

// A dialogue cut short, by an END before its last answer or by the end of the deck before any
// END: said, with no result line, and kezline ends with 1.
TEST(LangeCoupler, DialogueCutShortIsSaidAndFails) {
  const std::string start = "NOBATCH\nRES\nSYN\ne\n3,50\n25,9.8,0.3\n";
  const Transcript early = runCoupler(start + "END\n");
  EXPECT_EQ(WEXITSTATUS(early.status), 1);
  EXPECT_NE(early.out.find("The dialogue ended before the question \"Number of FULL strips? (2/4/6/8):\""),
            std::string::npos)
      << early.out;
  EXPECT_EQ(early.out.find("\n#"), std::string::npos) << early.out;
  const Transcript open = runCoupler(start);
  EXPECT_EQ(WEXITSTATUS(open.status), 1);
  EXPECT_NE(open.out.find("The deck ended inside the dialogue: 4 answer lines were never run"),
            std::string::npos)
      << open.out;
  EXPECT_EQ(open.out.find("\n#"), std::string::npos) << open.out;
}

} // namespace
