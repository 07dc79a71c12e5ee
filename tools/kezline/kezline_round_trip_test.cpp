// Every synthesis of the line program meets the targets of lines inside its model's range: random
// lines are analysed through kezline, and the synthesis from their impedances (as a deck writes
// them), on the same substrate, finds a line whose analysis gives them within the synthesis's
// tolerance, with no error. The draws are new each run (the seed is printed; KEZ_ROUND_TRIP_SEED
// repeats a run) and few for the solvers' media; KEZ_ROUND_TRIP=100 draws that many of each.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/kezline/testing/kezline_deck.h"

namespace {

using kezlinetest::FloatDraw;

std::string text(double v) { return kezlinetest::DeckNumber(v); }

// One line: the deck lines of its analysis, and those of the synthesis less its targets (the
// substrate and the frequency; the dimensions the synthesis finds left out).
struct Line {
  std::string analysis, synthesis;
};

struct Kind {
  const char *name;
  bool coupled;
  int perRun; // lines drawn in a run without KEZ_ROUND_TRIP
  std::function<Line(FloatDraw &)> draw;
};

Line line(const std::string &medium, const std::string &substrate, const std::string &found, double fGHz) {
  const std::string head = medium + "\nMM GHZ\n" + substrate;
  const std::string f = "\nF=" + text(fGHz) + "\n";
  return {head + " " + found + f, head + f};
}

// A fin line in a Ka-band guide, inside the ranges its fitted forms check (W/B1 1/32 to 1, H/A up
// to 1/8 and from 1/32, ER up to 3.75, B1/lambda0 below 0.5).
std::function<Line(FloatDraw &)> finLine(const char *medium) {
  return [medium](FloatDraw &r) {
    const double b1 = 3.556, hl = 3.429;
    return line(medium,
                "B1=" + text(b1) + " H=" + text(r.uniform(0.25, 0.8)) + " HL=" + text(hl) +
                    " HU=" + text(hl) + " ER=" + text(r.uniform(1.5, 3.5)),
                "W=" + text(b1 * r.logUniform(1.0 / 31, 0.99)), r.uniform(27, 38));
  };
}

// Each medium's lines inside its model's range (docs/programs/kezline.md), and inside its
// dispersion law's where the synthesis judges the dispersive figure.
std::vector<Kind> kinds() {
  return {
      // Substrates from ER 1.05: below it Jansen and Kirschning's Z0 law degenerates (its terms
      // 0.9408 Keff^R8 - 0.9603 pass through zero near Keff 1.021), a fault the status page names.
      {"ms", false, 60,
       [](FloatDraw &r) {
         const double h = r.logUniform(0.1, 1.5);
         return line("MS", "H=" + text(h) + " ER=" + text(r.uniform(1.05, 18)),
                     "W=" + text(h * r.logUniform(0.1, 10)), r.uniform(0.1, 20 / h));
       }},
      {"ms_cpl", true, 60,
       [](FloatDraw &r) {
         const double h = r.logUniform(0.1, 1.5);
         return line("MS CPL", "H=" + text(h) + " ER=" + text(r.uniform(1, 18)),
                     "W=" + text(h * r.logUniform(0.1, 10)) + " S=" + text(h * r.logUniform(0.1, 10)),
                     r.uniform(0.1, 1.9 / h));
       }},
      {"sl", false, 60,
       [](FloatDraw &r) {
         const double b = r.logUniform(0.5, 5);
         return line("SL", "B=" + text(b) + " ER=" + text(r.uniform(1, 12)),
                     "W=" + text(b * r.logUniform(0.02, 10)), 1);
       }},
      {"sl_cpl", true, 60,
       [](FloatDraw &r) {
         const double b = r.logUniform(0.5, 5);
         return line("SL CPL", "B=" + text(b) + " ER=" + text(r.uniform(1, 12)),
                     "W=" + text(b * r.logUniform(0.02, 10)) + " S=" + text(b * r.logUniform(0.02, 2)), 1);
       }},
      {"bcl", true, 60,
       [](FloatDraw &r) {
         const double b = r.logUniform(0.5, 5), s = b * r.uniform(0.03, 0.95);
         const double w = std::max(0.7 * s, 0.35 * (b - s)) * r.logUniform(1.001, 30);
         return line("SL BCL", "B=" + text(b) + " S=" + text(s) + " ER=" + text(r.uniform(1, 12)),
                     "W=" + text(w), 1);
       }},
      {"ocl", true, 60,
       [](FloatDraw &r) {
         // Tight coupling (WC/S from 0.7, W/(B-S) from 0.35) or loose (WC/S up to 0, W/(B+S) from 0.5).
         const double b = r.logUniform(0.5, 5), s = b * r.uniform(0.05, 0.9);
         const bool tight = r.uniform(0, 1) < 0.5;
         const double wc = tight ? s * r.logUniform(0.7, 5) : -s * r.uniform(0, 2);
         const double w =
             std::max(tight ? 0.35 * (b - s) : 0.5 * (b + s), std::max(wc, 0.0)) * r.logUniform(1.01, 5);
         return line("SL OCL", "B=" + text(b) + " S=" + text(s) + " ER=" + text(r.uniform(1, 12)),
                     "W=" + text(w) + " WC=" + text(wc), 1);
       }},
      {"osl", false, 60,
       [](FloatDraw &r) {
         const double b = r.logUniform(0.5, 5), bl = b * r.uniform(0.1, 0.5);
         return line("OSL", "B=" + text(b) + " BL=" + text(bl) + " ER=" + text(r.uniform(1, 12)),
                     "W=" + text(2 * bl * r.logUniform(0.36, 10)), 1);
       }},
      {"ss", false, 6,
       [](FloatDraw &r) {
         const double h = r.logUniform(0.1, 0.8), w = h * r.logUniform(0.1, 5);
         return line("SS",
                     "H=" + text(h) + " HU=" + text(h * r.logUniform(1, 10)) +
                         " HL=" + text(h * r.logUniform(1, 10)) + " A=" + text(w * r.logUniform(3, 30)) +
                         " ER=" + text(r.uniform(2, 10)),
                     "W=" + text(w), r.uniform(1, 10));
       }},
      {"ss_cpl", true, 4,
       [](FloatDraw &r) {
         const double h = r.logUniform(0.1, 0.8), w = h * r.logUniform(0.2, 4), s = h * r.logUniform(0.1, 3);
         return line("SS CPL",
                     "H=" + text(h) + " HU=" + text(h * r.logUniform(1, 10)) +
                         " HL=" + text(h * r.logUniform(1, 10)) +
                         " A=" + text((2 * w + s) * r.logUniform(3, 20)) + " ER=" + text(r.uniform(2, 10)),
                     "W=" + text(w) + " S=" + text(s), r.uniform(1, 10));
       }},
      {"slot", false, 4,
       [](FloatDraw &r) {
         const double h = r.logUniform(0.2, 1.5), g = h * r.logUniform(0.05, 4), er = r.uniform(2, 12);
         const double a = std::max(2.5 * g, h * r.uniform(8, 15));
         const double hu = h * r.logUniform(2, 10), hl = h * r.logUniform(2, 10);
         // Above the box's cut-off: half a wavelength across it in the box's filling, air and
         // substrate weighted by their heights (the mean of the two put thin substrates below it).
         const double filling = (hu + hl + er * h) / (hu + hl + h);
         const double f = std::max<double>(r.uniform(2, 10), 1.3 * 149.896 / (a * std::sqrt(filling)));
         return line("SLOT",
                     "H=" + text(h) + " HU=" + text(hu) + " HL=" + text(hl) + " A=" + text(a) +
                         " ER=" + text(er),
                     "G=" + text(g), f);
       }},
      {"cpw", false, 60,
       [](FloatDraw &r) {
         // The slots and strip within 2 H across, the shields 2 H and more away.
         const double h = r.logUniform(0.2, 1.5), g = h * r.logUniform(0.1, 0.6);
         const double w = std::min(g * r.logUniform(0.2, 4), 0.98 * (2 * h - 2 * g));
         return line("CPW",
                     "H=" + text(h) + " G=" + text(g) + " HU=" + text(h * r.uniform(2, 10)) +
                         " HL=" + text(h * r.uniform(2, 10)) + " ER=" + text(r.uniform(2, 12)),
                     "W=" + text(w), r.uniform(0.5, 3));
       }},
      {"gcpw", false, 60,
       [](FloatDraw &r) {
         const double h = r.logUniform(0.2, 1.5), g = h * r.logUniform(0.05, 1);
         const bool covered = r.uniform(0, 1) < 0.5;
         return line("GCPW",
                     "H=" + text(h) + " G=" + text(g) +
                         (covered ? " HU=" + text(g * r.logUniform(1, 20)) : "") +
                         " ER=" + text(r.uniform(2, 12)),
                     "W=" + text(h * r.logUniform(0.05, 10)), r.uniform(0.5, 10));
       }},
      {"isf", false, 60, finLine("ISF")},
      {"unf", false, 60, finLine("UNF")},
      {"bif", false, 60, finLine("BIF")},
      {"cab", false, 60,
       [](FloatDraw &r) {
         const double dOut = r.logUniform(0.5, 20);
         return line("CAB", "DO=" + text(dOut) + " ER=" + text(r.uniform(1, 12)),
                     "D=" + text(dOut * r.logUniform(0.01, 0.95)), 1);
       }},
      {"twin", false, 60,
       [](FloatDraw &r) {
         const double s = r.logUniform(1, 50);
         return line("TWIN", "S=" + text(s) + " ER=" + text(r.uniform(1, 12)),
                     "D=" + text(s * r.logUniform(0.05, 0.95)), 1);
       }},
  };
}

unsigned runSeed() {
  if (const char *s = std::getenv("KEZ_ROUND_TRIP_SEED"))
    return static_cast<unsigned>(std::strtoul(s, nullptr, 10));
  return static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000007);
}

int drawsOf(const Kind &kind) {
  if (const char *n = std::getenv("KEZ_ROUND_TRIP"))
    return std::max(1, std::atoi(n));
  return kind.perRun;
}

// kezline shows the first ten messages of each kind in a deck: decks of ten lines name each.
constexpr int kPerDeck = 10;

class KezlineRoundTrip : public ::testing::TestWithParam<std::size_t> {};

TEST_P(KezlineRoundTrip, TargetsOfLinesInsideTheModelsRangeAreMet) {
  const Kind kind = kinds().at(GetParam());
  const unsigned seed = runSeed();
  std::printf("%s: seed %u (KEZ_ROUND_TRIP_SEED=%u repeats it)\n", kind.name, seed, seed);
  RecordProperty("seed", static_cast<int>(seed));
  FloatDraw r(seed);
  const int total = drawsOf(kind);
  int met = 0, drawn = 0;
  for (int first = 0; first < total; first += kPerDeck) {
    std::vector<Line> lines;
    std::string analyses = "NOBATCH\n";
    for (int i = first; i < std::min(total, first + kPerDeck); ++i) {
      lines.push_back(kind.draw(r));
      analyses += "RES\n" + lines.back().analysis + "ana\n";
    }
    const kezlinetest::DeckOutput ana = kezlinetest::RunKezlineDeck(analyses, true);
    const std::vector<kezlinetest::Calculation> targets = kezlinetest::Calculations(ana.out);
    ASSERT_EQ(targets.size(), lines.size()) << ana.out;
    std::vector<std::string> keys =
        kind.coupled ? std::vector<std::string>{"ZE", "ZO"} : std::vector<std::string>{"Z0"};
    std::string syntheses = "NOBATCH\n";
    std::vector<std::size_t> asked;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // A line drawn inside the model's range that its analysis tells of is the draw's fault.
      ASSERT_EQ(targets[i].messages.find("Error:"), std::string::npos)
          << lines[i].analysis << targets[i].messages;
      std::string wanted;
      for (const std::string &k : keys) {
        ASSERT_TRUE(targets[i].has(k)) << lines[i].analysis;
        wanted += " " + k + "=" + text(targets[i].results.at(k));
      }
      asked.push_back(i);
      std::string syn = lines[i].synthesis;
      syn.insert(syn.find("\nF="), wanted);
      syntheses += "RES\n" + syn + "syn\nana\n";
    }
    const kezlinetest::DeckOutput run = kezlinetest::RunKezlineDeck(syntheses, true);
    const std::vector<kezlinetest::Calculation> got = kezlinetest::Calculations(run.out);
    ASSERT_EQ(got.size(), 2 * asked.size()) << run.out;
    for (std::size_t j = 0; j < asked.size(); ++j) {
      const std::size_t i = asked[j];
      ++drawn;
      const kezlinetest::Calculation &syn = got[2 * j], &check = got[2 * j + 1];
      SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + lines[i].analysis + syn.messages);
      bool ok = syn.messages.find("Error:") == std::string::npos;
      for (const std::string &k : keys) {
        ok = ok && syn.has(k) && check.has(k);
        if (!ok)
          break;
        // Within the largest tolerance of any synthesis, 1 %; each synthesis holds its own.
        const double want = std::stod(text(targets[i].results.at(k)));
        ok = std::fabs(check.results.at(k) - want) <= 1e-2 * want;
        EXPECT_TRUE(ok) << k << " " << check.results.at(k) << " for " << want;
      }
      EXPECT_TRUE(ok) << "not met";
      met += ok ? 1 : 0;
    }
  }
  EXPECT_EQ(met, drawn) << kind.name << ", seed " << seed;
}

INSTANTIATE_TEST_SUITE_P(EverySynthesis, KezlineRoundTrip, ::testing::Range<std::size_t>(0, kinds().size()),
                         [](const ::testing::TestParamInfo<std::size_t> &info) {
                           return std::string(kinds().at(info.param).name);
                         });

} // namespace
