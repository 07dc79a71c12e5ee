// The two-port figures whose closed form is 0/0 or infinite, through the real loader, the linear
// sweep and the response route in one process, as lindump runs them: random lossless reciprocal
// ladders (inductors, capacitors, lossless lines and stubs, ideal transformers) and random total
// reflections (a lossless one-port at port 1 or at port 2, nothing between the ports) have each such
// figure UNDEFINED at every point, judged against the rounding of S, whatever digits the rounding
// leaves: Mason's U and the simultaneous match of a lossless reciprocal two-port, the optimum source
// of one that adds no noise, the standing-wave ratio and the gain referred to a port that reflects
// everything (GP at port 1, GA at port 2), K, MSG and every noise figure there. The figures that
// exist have their closed forms (K = MSG = GMAX = GA = GP = 1 and F = 1 for the lossless ladders;
// the other gain, GT and GMAX 0 and the other port's VSWR its own for the total reflections), and
// the same ladders made lossy give U, GA, GP and VSWR as their closed forms from S.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/testing/scratch_dir.h"
#include "engine/core/services/circuit_bridges.h"
#include "engine/datamgr/catalog/response_catalog.h"
#include "engine/linear/responses/response_code.h"
#include "tools/lindump/testing/linear_run.h"

namespace {

using lintest::Asked;
using lintest::Cd;
using namespace qjeng;

constexpr float kNoValue = kResponseNoValue;

std::string Num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.7g", v);
  return buf;
}

class Draw {
public:
  explicit Draw(unsigned seed) : g_(seed) {}
  double U(double a, double b) { return std::uniform_real_distribution<double>(a, b)(g_); }
  double Log(double a, double b) { return std::exp(U(std::log(a), std::log(b))); }
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(g_); }

private:
  std::mt19937 g_;
};

// A lossless part between nodes a and b (b may be 0), with a resistor of `loss` ohms from a to
// ground where it is not 0 (the lossy twin of the same ladder).
std::string Part(Draw &d, int a, int b, double loss) {
  const std::string nodes = " " + std::to_string(a) + " " + std::to_string(b);
  std::string part;
  switch (d.Pick(5)) {
  case 0:
    part = "ind" + nodes + " l=" + Num(d.Log(0.1e-9, 20e-9));
    break;
  case 1:
    part = "cap" + nodes + " c=" + Num(d.Log(0.1e-12, 20e-12));
    break;
  case 2:
    part = "kez" + nodes + " z=" + Num(d.U(20, 120)) + " e=" + Num(d.U(5, 170)) + " f=1e9";
    break;
  case 3:
    part = (d.Pick(2) == 0 ? "ost" : "sst") + std::string(" ") + std::to_string(a) + " " + std::to_string(b) +
           " z=" + Num(d.U(20, 120)) + " e=" + Num(d.U(5, 170)) + " f=1e9";
    break;
  default:
    // An ideal transformer ties the ports' voltages: the lossy twin would hold a lossless mode, the
    // shunt resistors all seen as one, whose U is 0/0 too.
    part = b == 0 || loss > 0.0 ? "cap" + nodes + " c=" + Num(d.Log(0.1e-12, 20e-12))
                                : "trf" + nodes + " n=" + Num(d.U(0.5, 2.0));
    break;
  }
  return "  " + part + "\n" + (loss > 0.0 ? "  res " + std::to_string(a) + " 0 r=" + Num(loss) + "\n" : "");
}

// A ladder from port node 1 to port node n + 1: a series part and a shunt part per section; with
// `loss` (ohms, 0 for none) a resistor of about that much to ground at every node, so that every
// way through the ladder dissipates.
std::string Ladder(Draw &d, double loss) {
  const int sections = 1 + d.Pick(3);
  std::string text = "blk\n";
  for (int k = 1; k <= sections; ++k) {
    text += Part(d, k, k + 1, loss > 0.0 ? loss * d.U(0.5, 2.0) : 0.0);
    if (d.Pick(3) != 0)
      text += Part(d, k + 1, 0, 0.0);
  }
  if (loss > 0.0)
    text += "  res " + std::to_string(sections + 1) + " 0 r=" + Num(loss * d.U(0.5, 2.0)) + "\n";
  return text + "  t: 2por 1 " + std::to_string(sections + 1) + "\nend\n";
}

// Port `p` a lossless one-port to ground, the other port a resistor (and a reactance) to ground of
// its own.
std::string TotalReflection(Draw &d, int p) {
  const int q = 3 - p;
  std::string text = "blk\n" + Part(d, p, 0, 0.0);
  if (d.Pick(2) == 0)
    text += Part(d, p, 0, 0.0);
  text += "  res " + std::to_string(q) + " 0 r=" + Num(d.Log(5, 500)) + "\n" + Part(d, q, 0, 0.0);
  return text + "  t: 2por 1 2\nend\n";
}

std::vector<std::vector<Cd>> Responses(const std::string &blocks, const std::vector<Asked> &asked,
                                       std::vector<float> &freq) {
  std::string text = blocks + "freq\n ";
  for (int k = 0; k < 4; ++k)
    text += " " + Num(0.3e9 + 0.9e9 * k + 1e6 * (k * 37 % 11)) + "hz";
  text += "\nend\n";
  lintest::EngineRun run = lintest::Run(common::reftest::TestScratchDir("undefined_figures"), text);
  EXPECT_TRUE(run.ok) << text;
  freq = run.freq;
  return run.ok ? lintest::Responses(cGetCktIndex("t"), asked, freq) : std::vector<std::vector<Cd>>{};
}

bool None(Cd v) { return v.real() == kNoValue; }

// The two-port noise names of the response catalogue (a circle as its centre).
std::vector<int32_t> NoiseCodes() {
  std::vector<int32_t> codes;
  for (const dm::CatalogRow &row : dm::responseCatalog()) {
    if (row.id == -1)
      break;
    if (row.cls == dm::kClassTwoPortNoise)
      codes.push_back(row.form == dm::kFormCircle ? row.id + 1 : row.id);
  }
  return codes;
}

std::vector<Asked> AskedOf(const std::vector<int32_t> &codes) {
  std::vector<Asked> asked;
  for (int32_t c : codes)
    asked.push_back({c, 2, 1, 2.0f});
  return asked;
}

constexpr int32_t kMatches[] = {kCodeGms, kCodeGml, kCodeYms, kCodeYml, kCodeZms, kCodeZml};

TEST(UndefinedFigures, LosslessReciprocalLaddersAtEveryPoint) {
  const unsigned seed = std::random_device{}();
  std::printf("seed %u\n", seed);
  Draw d(seed);
  // Undefined: U, the match and the optimum noise source; defined with their closed forms.
  std::vector<int32_t> undefined = {kCodeUpg};
  undefined.insert(undefined.end(), std::begin(kMatches), std::end(kMatches));
  for (int32_t c : {kCodeGopt, kCodeYopt, kCodeZopt, kCodeGfmn, kCodeNcCentre})
    undefined.push_back(c);
  const std::vector<int32_t> ones = {kCodeK, kCodeMsg, kCodeGmax, kCodeGa, kCodeGp, kCodeNf, kCodeFmin};
  std::vector<int32_t> codes = undefined;
  codes.insert(codes.end(), ones.begin(), ones.end());
  codes.push_back(kCodeS);
  std::vector<Asked> asked = AskedOf(codes);
  int checked = 0;
  for (int n = 0; n < 60; ++n) {
    const std::string blocks = Ladder(d, 0.0);
    std::vector<float> freq;
    const auto got = Responses(blocks, asked, freq);
    for (size_t k = 0; k < got.size(); ++k) {
      const Cd s21 = got[k].back();
      // A stop band that passes nothing is a total reflection: its own case.
      if (std::abs(s21) < 0.1)
        continue;
      ++checked;
      for (size_t r = 0; r < undefined.size(); ++r)
        EXPECT_TRUE(None(got[k][r])) << "seed " << seed << ", code " << codes[r] << " at " << freq[k]
                                     << " Hz: " << got[k][r] << "\n"
                                     << blocks;
      for (size_t r = undefined.size(); r < undefined.size() + ones.size(); ++r)
        EXPECT_NEAR(got[k][r].real(), 1.0, 1e-5)
            << "seed " << seed << ", code " << codes[r] << " at " << freq[k] << " Hz\n"
            << blocks;
    }
  }
  EXPECT_GT(checked, 60);
}

// Port p reflects everything (p = 1, then 2), the other port q absorbs: undefined are p's VSWR,
// the gain referred to p (GP for port 1, GA for port 2: 0/0 with S21 = 0), U (0/0), K, MSG, the
// match and every noise name; the gain referred to q, GT and GMAX are 0, q's VSWR its closed form.
TEST(UndefinedFigures, TotalReflectionsAtEveryPoint) {
  const unsigned seed = std::random_device{}();
  std::printf("seed %u\n", seed);
  Draw d(seed);
  int checked = 0;
  for (int p = 1; p <= 2; ++p) {
    const int q = 3 - p;
    std::vector<int32_t> undefined = {p == 1 ? kCodeGp : kCodeGa, kCodeUpg, kCodeK, kCodeMsg};
    undefined.insert(undefined.end(), std::begin(kMatches), std::end(kMatches));
    for (int32_t c : NoiseCodes())
      undefined.push_back(c);
    std::vector<Asked> asked = AskedOf(undefined);
    asked.push_back({kCodeVswr, p, p});
    const std::vector<int32_t> zeros = {p == 1 ? kCodeGa : kCodeGp, kCodeGt, kCodeGmax};
    for (int32_t c : zeros)
      asked.push_back({c});
    asked.push_back({kCodeVswr, q, q});
    asked.push_back({kCodeS, q, q});
    for (int n = 0; n < 30; ++n) {
      const std::string blocks = TotalReflection(d, p);
      std::vector<float> freq;
      const auto got = Responses(blocks, asked, freq);
      for (size_t k = 0; k < got.size(); ++k) {
        ++checked;
        const auto where = [&](size_t r) {
          return "seed " + std::to_string(seed) + ", code " + std::to_string(asked[r].code) + " at " +
                 Num(freq[k]) + " Hz\n" + blocks;
        };
        for (size_t r = 0; r <= undefined.size(); ++r)
          EXPECT_TRUE(None(got[k][r])) << where(r) << got[k][r];
        for (size_t r = undefined.size() + 1; r < undefined.size() + 1 + zeros.size(); ++r)
          EXPECT_EQ(got[k][r].real(), 0.0) << where(r);
        // Port q's VSWR, from Sqq where its single-precision value keeps the digits of 1 - |Sqq|.
        const double sqq = std::abs(got[k].back()), vswr = got[k][asked.size() - 2].real();
        EXPECT_FALSE(None(got[k][asked.size() - 2])) << where(asked.size() - 2);
        if (sqq < 0.9) {
          EXPECT_NEAR(vswr, (1.0 + sqq) / (1.0 - sqq), 1e-5 * (1.0 + sqq) / (1.0 - sqq))
              << where(asked.size() - 2);
        }
      }
    }
  }
  EXPECT_GE(checked, 240);
}

// The same ladders with a resistor to ground at every node: U of a reciprocal two-port that
// dissipates in every way is 0, and GA, GP and the VSWRs are their closed forms from S (where the
// port's 1 - |Sii|^2 keeps the digits of S's single-precision values).
TEST(UndefinedFigures, LossyLaddersEqualTheClosedForms) {
  const unsigned seed = std::random_device{}();
  std::printf("seed %u\n", seed);
  Draw d(seed);
  std::vector<Asked> asked = {{kCodeUpg}, {kCodeGa}, {kCodeGp}, {kCodeVswr, 1, 1}, {kCodeVswr, 2, 2}};
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 2; ++j)
      asked.push_back({kCodeS, i, j});
  int checked = 0;
  for (int n = 0; n < 60; ++n) {
    const std::string blocks = Ladder(d, d.Log(20.0, 2000.0));
    std::vector<float> freq;
    const auto got = Responses(blocks, asked, freq);
    for (size_t k = 0; k < got.size(); ++k) {
      const Cd s11 = got[k][5], s21 = got[k][7], s22 = got[k][8];
      const double ga = std::norm(s21) / (1.0 - std::norm(s22)), gp = std::norm(s21) / (1.0 - std::norm(s11));
      const double v1 = (1.0 + std::abs(s11)) / (1.0 - std::abs(s11)),
                   v2 = (1.0 + std::abs(s22)) / (1.0 - std::abs(s22));
      const std::string where = "seed " + std::to_string(seed) + " at " + Num(freq[k]) + " Hz\n" + blocks;
      EXPECT_EQ(got[k][0].real(), 0.0) << where;
      if (std::norm(s11) > 0.99 || std::norm(s22) > 0.99)
        continue;
      ++checked;
      EXPECT_NEAR(got[k][1].real(), ga, 1e-4 * ga + 1e-12) << where;
      EXPECT_NEAR(got[k][2].real(), gp, 1e-4 * gp + 1e-12) << where;
      EXPECT_NEAR(got[k][3].real(), v1, 1e-4 * v1) << where;
      EXPECT_NEAR(got[k][4].real(), v2, 1e-4 * v2) << where;
    }
  }
  EXPECT_GE(checked, 120);
}

} // namespace
