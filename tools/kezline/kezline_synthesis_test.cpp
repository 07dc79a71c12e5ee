// Random targets for every synthesis of the line program, through kezline: each synthesis either
// sends the values its line gives, which the analysis that follows it returns again and which lie
// within the synthesis's tolerance of the targets, or says that it failed (an error, so kezline
// ends with 1) and sends no dimension and no impedance. A target is never sent as reached.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/kezline/testing/kezline_deck.h"

namespace {

struct Draw {
  std::mt19937 rng;
  explicit Draw(unsigned seed) : rng(seed) {}
  double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
  double logUniform(double lo, double hi) { return std::exp(uniform(std::log(lo), std::log(hi))); }
};

std::string text(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.5g", v);
  return buf;
}

// One synthesis: the lines that set it up (medium, units, substrate, targets, frequency) and its
// targets, Z0 alone or ZE and ZO.
struct Request {
  std::string lines;
  double z0 = 0, ze = 0, zo = 0;
  bool coupled() const { return ze > 0; }
};

// A kind of synthesis: its name as the deck writes it, how far the analysis of its line may lie
// from the targets (where its search stops), random requests, and the decks of them a run takes
// (the solvers' pairs and slots one: each of their searches takes seconds).
struct Kind {
  const char *name;
  double tolerance;
  std::function<Request(Draw &)> draw;
  int decks = 2;
};

Request single(const std::string &medium, const std::string &values, double z0, double fGHz) {
  return {medium + "\nMM GHZ\n" + values + " Z0=" + text(z0) + "\nF=" + text(fGHz) + "\n", z0, 0, 0};
}

// A pair's targets: ZE above ZO, both as the deck writes them.
Request pair(const std::string &medium, const std::string &values, Draw &r, double zeLo, double zeHi,
             double fGHz) {
  const double ze = std::stod(text(r.uniform(zeLo, zeHi)));
  const double zo = std::stod(text(ze * r.uniform(0.3, 0.9)));
  return {medium + "\nMM GHZ\n" + values + " ZE=" + text(ze) + " ZO=" + text(zo) + "\nF=" + text(fGHz) + "\n",
          0, ze, zo};
}

double z0Drawn(Draw &r, double lo, double hi) { return std::stod(text(r.logUniform(lo, hi))); }

// A fin line in a Ka-band guide: the three media differ in where the substrate's metal lies.
std::function<Request(Draw &)> finLine(const char *medium) {
  return [medium](Draw &r) {
    return single(medium,
                  "B1=3.556 H=" + text(r.uniform(0.1, 0.4)) +
                      " HL=3.429 HU=3.429 ER=" + text(r.uniform(1.5, 3.5)),
                  z0Drawn(r, 60, 400), r.uniform(27, 38));
  };
}

// Every synthesis of the line program (the asymmetric pair has none).
std::vector<Kind> kinds() {
  return {
      {"ms", 1e-3,
       [](Draw &r) {
         const double h = r.logUniform(0.1, 1.5);
         return single("MS", "H=" + text(h) + " ER=" + text(r.uniform(2, 20)), z0Drawn(r, 12, 160),
                       r.uniform(0.5, 8 / h));
       }},
      {"ms cpl", 1e-3,
       [](Draw &r) {
         const double h = r.logUniform(0.1, 1.5);
         return pair("MS CPL", "H=" + text(h) + " ER=" + text(r.uniform(2, 13)), r, 40, 160,
                     r.uniform(0.5, 6 / h));
       }},
      {"sl", 1e-3,
       [](Draw &r) {
         Request q = single("SL", "B=" + text(r.logUniform(0.5, 5)) + " ER=" + text(r.uniform(1, 12)),
                            z0Drawn(r, 10, 160), 1);
         if (r.uniform(0, 1) < 0.4)
           q.lines += "MET1 CU " + text(r.logUniform(5, 60)) + "UM\n";
         return q;
       }},
      {"sl cpl", 1e-3,
       [](Draw &r) {
         return pair("SL CPL", "B=" + text(r.logUniform(0.5, 5)) + " ER=" + text(r.uniform(1, 12)), r, 30,
                     140, 1);
       }},
      // Many of these pairs ask for narrow strips far apart, beyond the model's range, which no line
      // it describes meets: they are refused. Targets of lines inside the range: below.
      {"bcl", 1e-3,
       [](Draw &r) {
         return pair("BCL", "B=" + text(r.logUniform(0.5, 5)) + " ER=" + text(r.uniform(1, 12)), r, 30, 140,
                     1);
       }},
      {"ocl", 1e-2,
       [](Draw &r) {
         const double b = r.logUniform(0.5, 5);
         // Offset strips hold their models only when wide against the planes' spacing: impedances
         // below 80 ohms at ER 1 and lower as ER grows.
         const double er = r.uniform(1, 12);
         return pair("OCL", "B=" + text(b) + " S=" + text(b * r.uniform(0.1, 0.6)) + " ER=" + text(er), r,
                     20 / std::sqrt(er), 80 / std::sqrt(er), 1);
       }},
      {"osl", 1e-3,
       [](Draw &r) {
         const double b = r.logUniform(0.5, 5);
         return single(
             "OSL", "B=" + text(b) + " BL=" + text(b * r.uniform(0.1, 0.5)) + " ER=" + text(r.uniform(1, 12)),
             z0Drawn(r, 15, 150), 1);
       }},
      {"ss", 1e-2,
       [](Draw &r) {
         const double h = r.logUniform(0.1, 0.8);
         return single("SS",
                       "H=" + text(h) + " HU=" + text(r.logUniform(0.5, 3)) +
                           " HL=" + text(r.logUniform(0.5, 3)) + " A=" + text(r.uniform(5, 20)) +
                           " ER=" + text(r.uniform(2, 10)),
                       z0Drawn(r, 40, 220), r.uniform(1, 10));
       }},
      {"ss cpl", 1e-2,
       [](Draw &r) {
         const double h = r.logUniform(0.1, 0.8);
         return pair("SS CPL",
                     "H=" + text(h) + " HU=" + text(r.logUniform(0.5, 3)) +
                         " HL=" + text(r.logUniform(0.5, 3)) + " A=" + text(r.uniform(5, 20)) +
                         " ER=" + text(r.uniform(2, 10)),
                     r, 50, 200, r.uniform(1, 10));
       },
       1},
      {"slot", 1e-2,
       [](Draw &r) {
         return single("SLOT",
                       "H=" + text(r.logUniform(0.2, 1.5)) + " HU=" + text(r.uniform(2, 6)) +
                           " HL=" + text(r.uniform(2, 6)) + " A=" + text(r.uniform(8, 15)) +
                           " ER=" + text(r.uniform(2, 12)),
                       z0Drawn(r, 40, 160), r.uniform(2, 10));
       },
       1},
      {"cpw", 1e-3,
       [](Draw &r) {
         const double h = r.logUniform(0.2, 1.5);
         return single("CPW",
                       "H=" + text(h) + " G=" + text(h * r.logUniform(0.05, 3)) +
                           " HU=" + text(h * r.uniform(2, 10)) + " HL=" + text(h * r.uniform(2, 10)) +
                           " ER=" + text(r.uniform(2, 12)),
                       z0Drawn(r, 25, 300), r.uniform(0.5, 10));
       }},
      {"gcpw", 1e-3,
       [](Draw &r) {
         const double h = r.logUniform(0.2, 1.5);
         return single("GCPW",
                       "H=" + text(h) + " G=" + text(h * r.logUniform(0.05, 3)) +
                           " ER=" + text(r.uniform(2, 12)),
                       z0Drawn(r, 20, 200), r.uniform(0.5, 10));
       }},
      {"isf", 1e-3, finLine("ISF")},
      {"unf", 1e-3, finLine("UNF")},
      {"bif", 1e-3, finLine("BIF")},
      {"cab", 1e-3,
       [](Draw &r) {
         return single("CAB", "DO=" + text(r.logUniform(0.5, 20)) + " ER=" + text(r.uniform(1, 12)),
                       z0Drawn(r, 5, 200), 1);
       }},
      {"twin", 1e-3,
       [](Draw &r) {
         return single("TWIN", "S=" + text(r.logUniform(1, 50)) + " ER=" + text(r.uniform(1, 12)),
                       z0Drawn(r, 20, 700), 1);
       }},
  };
}

bool within(double value, double target, double tolerance) {
  return std::fabs(value - target) <= tolerance * target;
}

// The requests of one deck: kezline shows the first ten messages of each kind in a deck, so that a
// deck of more failures would no longer name each.
constexpr int kPerDeck = 10;

// One test per kind of synthesis, so that ctest spreads them.
class KezlineSynthesisKinds : public ::testing::TestWithParam<std::size_t> {};

TEST_P(KezlineSynthesisKinds, RandomTargetsAreReachedAndShownAsAnalysedOrRefused) {
  constexpr int kDecks = 2;
  // The draws of the kinds before this one are made and set aside (two decks of each), so that each
  // kind meets the requests it met when one test walked them all.
  Draw r(1893);
  const std::vector<Kind> all = kinds();
  for (std::size_t j = 0; j < GetParam(); ++j)
    for (int n = 0; n < kDecks * kPerDeck; ++n)
      all[j].draw(r);
  {
    const Kind &kind = all.at(GetParam());
    int reached = 0, refused = 0;
    for (int n = 0; n < kind.decks; ++n) {
      std::vector<Request> requests;
      std::string deck = "NOBATCH\n";
      for (int i = 0; i < kPerDeck; ++i) {
        requests.push_back(kind.draw(r));
        deck += "RES\n" + requests.back().lines + "syn\nana\n";
      }
      const kezlinetest::DeckOutput run = kezlinetest::RunKezlineDeck(deck, true);
      const int status = run.status;
      const std::vector<kezlinetest::Calculation> got = kezlinetest::Calculations(run.out);
      ASSERT_EQ(got.size(), 2u * requests.size());
      bool anyRefused = false;
      for (std::size_t i = 0; i < requests.size(); ++i) {
        const Request &q = requests[i];
        const kezlinetest::Calculation &syn = got[2 * i], &ana = got[2 * i + 1];
        SCOPED_TRACE(q.lines + syn.messages);
        if (syn.messages.find("Error:") != std::string::npos) {
          ++refused;
          anyRefused = true;
          for (const char *key : {"W", "S", "G", "WC", "D", "Z0", "ZE", "ZO", "K"})
            EXPECT_FALSE(syn.has(key)) << key;
          continue;
        }
        ++reached;
        // What the synthesis sent is what its line gives: the analysis that follows returns it.
        const auto keys =
            q.coupled() ? std::vector<const char *>{"ZE", "ZO"} : std::vector<const char *>{"Z0"};
        for (const char *key : keys) {
          ASSERT_TRUE(syn.has(key)) << key;
          ASSERT_TRUE(ana.has(key)) << key << ana.messages;
          EXPECT_NEAR(syn.results.at(key), ana.results.at(key), 1e-5 * ana.results.at(key)) << key;
        }
        if (q.coupled()) {
          EXPECT_TRUE(within(ana.results.at("ZE"), q.ze, kind.tolerance)) << ana.results.at("ZE");
          EXPECT_TRUE(within(ana.results.at("ZO"), q.zo, kind.tolerance)) << ana.results.at("ZO");
        } else {
          EXPECT_TRUE(within(ana.results.at("Z0"), q.z0, kind.tolerance)) << ana.results.at("Z0");
        }
      }
      // An error message is what makes kezline end with 1.
      EXPECT_EQ(status, anyRefused ? 1 : 0);
    }
    // The ranges drawn leave most targets reachable.
    EXPECT_GT(reached, kind.decks * kPerDeck / 3) << refused << " refused";
  }
}

INSTANTIATE_TEST_SUITE_P(EverySynthesis, KezlineSynthesisKinds,
                         ::testing::Range<std::size_t>(0, kinds().size()),
                         [](const ::testing::TestParamInfo<std::size_t> &info) {
                           std::string name = kinds().at(info.param).name;
                           for (char &c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c)))
                               c = '_';
                           return name;
                         });

// Broadside pairs whose targets a line inside the model's range gives (W/S from 0.7, W/(B-S) from
// 0.35): each line is analysed through kezline, and the synthesis from its ZE and ZO (as the deck
// writes them) meets both within the synthesis's tolerance, for three fresh draws of 20.
TEST(KezlineSynthesis, BroadsideTargetsOfLinesInsideTheModelsRangeAreMet) {
  for (unsigned seed : {2047u, 2048u, 2049u}) {
    SCOPED_TRACE(seed);
    Draw r(seed);
    std::vector<std::string> substrates;
    std::string analyses = "NOBATCH\n";
    for (int i = 0; i < 2 * kPerDeck; ++i) {
      const double b = std::stod(text(r.logUniform(0.5, 5))), er = std::stod(text(r.uniform(1, 12)));
      const double s = b * r.uniform(0.03, 0.95);
      const double w = std::max(0.7 * s, 0.35 * (b - s)) * r.logUniform(1.001, 30);
      substrates.push_back("B=" + text(b) + " ER=" + text(er));
      analyses +=
          "RES\nSL BCL\nMM GHZ\n" + substrates.back() + " W=" + text(w) + " S=" + text(s) + "\nF=1\nana\n";
    }
    const kezlinetest::DeckOutput lines = kezlinetest::RunKezlineDeck(analyses, true);
    const std::vector<kezlinetest::Calculation> targets = kezlinetest::Calculations(lines.out);
    ASSERT_EQ(targets.size(), substrates.size()) << lines.out;
    EXPECT_EQ(lines.status, 0);
    std::string syntheses = "NOBATCH\n";
    std::vector<double> ze, zo;
    for (std::size_t i = 0; i < targets.size(); ++i) {
      EXPECT_EQ(targets[i].messages, "") << "a line inside the range is told:\n" << substrates[i];
      ze.push_back(std::stod(text(targets[i].results.at("ZE"))));
      zo.push_back(std::stod(text(targets[i].results.at("ZO"))));
      syntheses += "RES\nSL BCL\nMM GHZ\n" + substrates[i] + " ZE=" + text(ze[i]) + " ZO=" + text(zo[i]) +
                   "\nF=1\nsyn\nana\n";
    }
    const kezlinetest::DeckOutput run = kezlinetest::RunKezlineDeck(syntheses, true);
    const std::vector<kezlinetest::Calculation> got = kezlinetest::Calculations(run.out);
    ASSERT_EQ(got.size(), 2 * targets.size()) << run.out;
    EXPECT_EQ(run.status, 0);
    int met = 0;
    for (std::size_t i = 0; i < targets.size(); ++i) {
      const kezlinetest::Calculation &ana = got[2 * i + 1];
      SCOPED_TRACE(substrates[i] + " ZE=" + text(ze[i]) + " ZO=" + text(zo[i]) + "\n" + got[2 * i].messages);
      ASSERT_TRUE(ana.has("ZE") && ana.has("ZO"));
      EXPECT_TRUE(within(ana.results.at("ZE"), ze[i], 1e-3)) << ana.results.at("ZE");
      EXPECT_TRUE(within(ana.results.at("ZO"), zo[i], 1e-3)) << ana.results.at("ZO");
      met += got[2 * i].messages.empty() ? 1 : 0;
    }
    EXPECT_EQ(met, static_cast<int>(targets.size()));
  }
}

} // namespace

// Coupled microstrip on low-permittivity substrates, whose closed-form start sends Newton's steps
// past the widest strip the models hold: each pair, which the line beside it gives (its analysis to
// nine digits, as the targets are written), is met.
TEST(KezlineSynthesis, CoupledMicrostripOnLowPermittivityMeetsItsLinesPair) {
  struct Pair {
    std::string substrate, targets, line;
    double ze, zo;
  };
  const std::vector<Pair> pairs = {
      {"H=0.58692807 ER=1.13211238", "ZE=66.7393036 ZO=39.4569016\nF=0.72025615",
       "W=2.26434755 S=0.0999933407", 66.7393036, 39.4569016},
      {"H=0.400239229 ER=1.4424125", "ZE=61.7066002 ZO=36.2454987\nF=1.89955223",
       "W=1.49946141 S=0.0585905686", 61.7066002, 36.2454987},
      {"H=0.484705955 ER=2.29206204", "ZE=69.7492981 ZO=35.8166008\nF=3.42211843",
       "W=1.19170368 S=0.0516853519", 69.7492981, 35.8166008},
  };
  std::string deck = "NOBATCH\n";
  for (const Pair &p : pairs)
    deck += "RES\nMS CPL\nMM GHZ\n" + p.substrate + " " + p.targets + "\nsyn\nana\n";
  const kezlinetest::DeckOutput run = kezlinetest::RunKezlineDeck(deck, true);
  const std::vector<kezlinetest::Calculation> got = kezlinetest::Calculations(run.out);
  ASSERT_EQ(got.size(), 2 * pairs.size()) << run.out;
  EXPECT_EQ(run.status, 0) << run.out;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    SCOPED_TRACE(pairs[i].substrate + " " + pairs[i].line + "\n" + got[2 * i].messages);
    const kezlinetest::Calculation &ana = got[2 * i + 1];
    ASSERT_TRUE(ana.has("ZE") && ana.has("ZO"));
    EXPECT_TRUE(within(ana.results.at("ZE"), pairs[i].ze, 1e-2)) << ana.results.at("ZE");
    EXPECT_TRUE(within(ana.results.at("ZO"), pairs[i].zo, 1e-2)) << ana.results.at("ZO");
  }
}

// A pair no line of the model gives: the synthesis names the nearest pair its search reached and
// the line that gives it. Fed back as a target, that pair is met. For the offset-coupled pair the
// named pair is also no farther (by the logarithms of both impedances) than the nearest of 200
// random lines inside the model's range on the same substrate, analysed through kezline.
TEST(KezlineSynthesis, AMissedPairNamesTheNearestOneAndItIsMet) {
  struct Miss {
    std::string medium, substrate;
    double ze, zo;
  };
  const std::vector<Miss> misses = {
      {"MS CPL", "H=1 ER=2.2", 120, 20},     {"SL CPL", "B=1 ER=4", 200, 20},
      {"SL BCL", "B=1 ER=4", 300, 10},       {"SL OCL", "B=1 S=0.5 ER=4", 60, 40},
      {"SL OCL", "B=1 S=0.5 ER=4", 200, 20}, {"SL OCL", "B=2 S=1.5 ER=9.8", 100, 10},
  };
  std::string deck = "NOBATCH\n";
  for (const Miss &m : misses)
    deck += "RES\n" + m.medium + "\nMM GHZ\n" + m.substrate + " ZE=" + text(m.ze) + " ZO=" + text(m.zo) +
            "\nF=1\nsyn\n";
  const kezlinetest::DeckOutput run = kezlinetest::RunKezlineDeck(deck, true);
  const std::vector<kezlinetest::Calculation> got = kezlinetest::Calculations(run.out);
  ASSERT_EQ(got.size(), misses.size()) << run.out;
  EXPECT_EQ(run.status, 1);
  std::string again = "NOBATCH\n";
  std::vector<std::pair<double, double>> nearest;
  for (std::size_t i = 0; i < misses.size(); ++i) {
    const std::string &said = got[i].messages;
    const std::size_t at = said.find("the nearest it found gives ZE = ");
    ASSERT_NE(at, std::string::npos) << misses[i].medium << " " << misses[i].ze << "/" << misses[i].zo << "\n"
                                     << said;
    double ze = 0, zo = 0;
    ASSERT_EQ(std::sscanf(said.c_str() + at, "the nearest it found gives ZE = %lf and ZO = %lf", &ze, &zo),
              2);
    nearest.emplace_back(ze, zo);
    // Fed back as the message writes it, to six digits: the offset pair's nearest lies on the
    // edge of what its formulas realise.
    char pair[64];
    std::snprintf(pair, sizeof pair, " ZE=%.6g ZO=%.6g", ze, zo);
    again += "RES\n" + misses[i].medium + "\nMM GHZ\n" + misses[i].substrate + pair + "\nF=1\nsyn\nana\n";
  }
  const kezlinetest::DeckOutput met = kezlinetest::RunKezlineDeck(again, true);
  const std::vector<kezlinetest::Calculation> back = kezlinetest::Calculations(met.out);
  ASSERT_EQ(back.size(), 2 * misses.size()) << met.out;
  EXPECT_EQ(met.status, 0) << met.out;
  for (std::size_t i = 0; i < misses.size(); ++i) {
    const kezlinetest::Calculation &ana = back[2 * i + 1];
    SCOPED_TRACE(misses[i].medium + " " + text(nearest[i].first) + "/" + text(nearest[i].second) + "\n" +
                 back[2 * i].messages);
    ASSERT_TRUE(ana.has("ZE") && ana.has("ZO"));
    EXPECT_TRUE(within(ana.results.at("ZE"), nearest[i].first, 1e-2)) << ana.results.at("ZE");
    EXPECT_TRUE(within(ana.results.at("ZO"), nearest[i].second, 1e-2)) << ana.results.at("ZO");
  }
  // Random offset pairs inside the range (tight: WC/S from 0.7 and W/(B-S) from 0.35, WC up to W;
  // loose: WC up to 0 and W/(B+S) from 0.5) on each offset substrate.
  Draw r(2061);
  for (std::size_t i = 0; i < misses.size(); ++i) {
    if (misses[i].medium != "SL OCL")
      continue;
    double b = 0, s = 0;
    ASSERT_EQ(std::sscanf(misses[i].substrate.c_str(), "B=%lf S=%lf", &b, &s), 2);
    std::string lines = "NOBATCH\n";
    for (int k = 0; k < 200; ++k) {
      const bool tight = k % 2 == 0;
      const double w = tight ? std::max(0.7 * s, 0.35 * (b - s)) * r.logUniform(1.001, 10)
                             : 0.5 * (b + s) * r.logUniform(1.001, 10);
      const double wc = tight ? r.uniform(0.7 * s * 1.001, w) : -w * r.uniform(0.001, 2);
      lines += "RES\nSL OCL\nMM GHZ\n" + misses[i].substrate + " W=" + text(w) + " WC=" + text(wc) +
               "\nF=1\nana\n";
    }
    const kezlinetest::DeckOutput drawn = kezlinetest::RunKezlineDeck(lines, true);
    const auto distance = [&](double ze, double zo) {
      return std::hypot(std::log(ze / misses[i].ze), std::log(zo / misses[i].zo));
    };
    double closest = INFINITY;
    for (const kezlinetest::Calculation &c : kezlinetest::Calculations(drawn.out))
      if (c.messages.empty() && c.has("ZE") && c.has("ZO"))
        closest = std::min(closest, distance(c.results.at("ZE"), c.results.at("ZO")));
    ASSERT_TRUE(std::isfinite(closest));
    EXPECT_LE(distance(nearest[i].first, nearest[i].second), closest * 1.001)
        << misses[i].substrate << " " << misses[i].ze << "/" << misses[i].zo;
  }
}
