// The stated ranges of the line models through kezline, at each bound and just outside it: a
// range holds its bounds (W/H 0.1 to 10 holds 0.1 and 10, however the deck writes the two
// lengths), and a value just outside is said with the digits that show it outside (ER 20.0001 is
// not "ER = 20"). Every dispersion law of every medium that has one, a bound of each medium's own
// model, and the fin lines' fitted ranges.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/kezline/testing/kezline_deck.h"

namespace {

using kezlinetest::DeckNumber;

// One bound of one law: the deck of a line whose quantity lies at `value`, the law's author as its
// message names it, and the quantity's name there.
struct Bound {
  std::string what;
  std::string source, quantity;
  double bound;
  bool upper;
  std::string (*deck)(double value);
};

// A microstrip of W/H 1 on ER 9.8 at F*H 10 GHz*mm, one quantity moved; the height 0.635 mm.
std::string microstrip(const std::string &er, double wOverH, double fh) {
  const double h = 0.635;
  return "MS\nMM GHZ\nH=" + DeckNumber(h) + " W=" + DeckNumber(wOverH * h) + " ER=" + er +
         "\nF=" + DeckNumber(fh / h) + "\nana\n";
}
std::string coupled(const std::string &er, double wOverH, double sOverH, double fh) {
  const double h = 0.635;
  return "MS CPL\nMM GHZ\nH=" + DeckNumber(h) + " W=" + DeckNumber(wOverH * h) +
         " S=" + DeckNumber(sOverH * h) + " ER=" + er + "\nF=" + DeckNumber(fh / h) + "\nana\n";
}
// A coplanar waveguide of W/H and W/G 1 on ER 9.8 at F/FTE 2 (FTE = c/(4 H sqrt(ER - 1))).
std::string coplanar(double er, double wOverH, double wOverG, double fOverFte) {
  const double h = 0.635, w = wOverH * h;
  const double fte = 299.792458 / (4 * h * std::sqrt(er - 1));
  return "CPW\nMM GHZ\nH=" + DeckNumber(h) + " W=" + DeckNumber(w) + " G=" + DeckNumber(w / wOverG) +
         " HU=5 HL=5 ER=" + DeckNumber(er) + "\nF=" + DeckNumber(fOverFte * fte) + "\nana\n";
}

const std::vector<Bound> &bounds() {
  static const std::vector<Bound> b = {
      {"microstrip Z0: W/H at least 0.1", "Jansen and Kirschning 1983", "W/H", 0.1, false,
       [](double v) { return microstrip("9.8", v, 10); }},
      {"microstrip Z0: W/H up to 10", "Jansen and Kirschning 1983", "W/H", 10, true,
       [](double v) { return microstrip("9.8", v, 10); }},
      {"microstrip Z0: ER up to 18", "Jansen and Kirschning 1983", "ER", 18, true,
       [](double v) { return microstrip(DeckNumber(v), 1, 10); }},
      {"microstrip Z0: F*H up to 29.98", "Jansen and Kirschning 1983", "F*H", 0.1 * 299.792458, true,
       [](double v) { return microstrip("9.8", 1, v); }},
      // Keff's bounds ER 20 and W/H 100 are those where another law takes over and where the
      // static model ends: no use of the law lies beyond them.
      {"microstrip Keff: F*H up to 38.97", "Kirschning and Jansen 1982", "F*H", 0.13 * 299.792458, true,
       [](double v) { return microstrip("9.8", 1, v); }},
      {"microstrip Keff above ER 20: W/H up to 10", "Kobayashi 1988", "W/H", 10, true,
       [](double v) { return microstrip("25", v, 1); }},
      {"microstrip Keff above ER 20: W/H at least 0.1", "Kobayashi 1988", "W/H", 0.1, false,
       [](double v) { return microstrip("25", v, 1); }},
      {"coupled microstrip: W/H up to 10", "Kirschning and Jansen 1984", "W/H", 10, true,
       [](double v) { return coupled("9.8", v, 1, 5); }},
      {"coupled microstrip: W/H at least 0.1", "Kirschning and Jansen 1984", "W/H", 0.1, false,
       [](double v) { return coupled("9.8", v, 1, 5); }},
      {"coupled microstrip: S/H up to 10", "Kirschning and Jansen 1984", "S/H", 10, true,
       [](double v) { return coupled("9.8", 1, v, 5); }},
      {"coupled microstrip: S/H at least 0.1", "Kirschning and Jansen 1984", "S/H", 0.1, false,
       [](double v) { return coupled("9.8", 1, v, 5); }},
      {"coupled microstrip: ER up to 18", "Kirschning and Jansen 1984", "ER", 18, true,
       [](double v) { return coupled(DeckNumber(v), 1, 1, 5); }},
      {"coupled microstrip: F*H up to 15", "Kirschning and Jansen 1984", "F*H", 15, true,
       [](double v) { return coupled("9.8", 1, 1, v); }},
      {"coplanar: W/G up to 5", "Frankel and others 1991", "W/G", 5, true,
       [](double v) { return coplanar(9.8, 1, v, 2); }},
      {"coplanar: W/G at least 0.1", "Frankel and others 1991", "W/G", 0.1, false,
       [](double v) { return coplanar(9.8, 1, v, 2); }},
      {"coplanar: W/H up to 5", "Frankel and others 1991", "W/H", 5, true,
       [](double v) { return coplanar(9.8, v, 1, 2); }},
      {"coplanar: W/H at least 0.1", "Frankel and others 1991", "W/H", 0.1, false,
       [](double v) { return coplanar(9.8, v, 1, 2); }},
      {"coplanar: ER up to 12", "Frankel and others 1991", "ER", 12, true,
       [](double v) { return coplanar(v, 1, 1, 2); }},
      {"coplanar: ER at least 1.5", "Frankel and others 1991", "ER", 1.5, false,
       [](double v) { return coplanar(v, 1, 1, 0.5); }},
      {"coplanar: F/FTE up to 10", "Frankel and others 1991", "F/FTE", 10, true,
       [](double v) { return coplanar(9.8, 1, 1, v); }},
  };
  return b;
}

// The value a message of a law or model (its phrase: "dispersion law of AUTHOR") gives for a
// quantity, NAN when it names none.
double saidValue(const std::string &messages, const std::string &phrase, const std::string &quantity) {
  std::istringstream lines(messages);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(phrase + " holds") == std::string::npos)
      continue;
    const std::size_t at = line.find("; at ");
    const std::size_t q = line.find(quantity + " = ", at);
    if (at == std::string::npos || q == std::string::npos)
      continue;
    return std::strtod(line.c_str() + q + quantity.size() + 3, nullptr);
  }
  return NAN;
}

// Per bound, one deck (a deck shows ten messages of a kind): the bound itself, then 1 in 10,000
// beyond it, said with its digits.
void expectBoundHeldAndOutsideSaid(const Bound &b, const std::string &phrase) {
  SCOPED_TRACE(b.what);
  const double outside = b.upper ? b.bound * 1.0001 : b.bound / 1.0001;
  const kezlinetest::DeckOutput r =
      kezlinetest::RunKezlineDeck("NOBATCH\nRES\n" + b.deck(b.bound) + "RES\n" + b.deck(outside), true);
  const std::vector<kezlinetest::Calculation> got = kezlinetest::Calculations(r.out);
  ASSERT_EQ(got.size(), 2u) << r.out;
  EXPECT_TRUE(std::isnan(saidValue(got[0].messages, phrase, b.quantity))) << "at the bound:\n"
                                                                          << got[0].messages;
  const double said = saidValue(got[1].messages, phrase, b.quantity);
  EXPECT_NEAR(said, outside, 1e-5 * outside) << "just outside:\n" << got[1].messages;
}

TEST(KezlineRanges, DispersionLawsHoldTheirBoundsAndSayTheValueOutside) {
  for (const Bound &b : bounds())
    expectBoundHeldAndOutsideSaid(b, "dispersion law of " + b.source);
}

// The media's own models by the same rule, one bound of each kind of line that has a model range:
// the bounds are ratios of two lengths typed in the deck (W/S 0.35/0.5 reaches the model as
// 0.69999999), which hold the bound.
std::string broadside(double b, double w, double s) {
  return "SL BCL\nMM GHZ\nB=" + DeckNumber(b) + " W=" + DeckNumber(w) + " S=" + DeckNumber(s) +
         " ER=2.2\nF=1\nana\n";
}
std::string coveredStrip(double w, double hu) {
  return "MS\nMM GHZ\nH=0.635 W=" + DeckNumber(w) + " HU=" + DeckNumber(hu) + " ER=9.8\nF=1\nana\n";
}

constexpr const char *kShieldedCoplanarSource =
    "the conformal mapping of the coplanar waveguide between shields";

std::string groundedCoplanar(double g, double hu) {
  return "GCPW\nMM GHZ\nH=0.635 W=0.6 G=" + DeckNumber(g) + " HU=" + DeckNumber(hu) + " ER=9.8\nF=1\nana\n";
}

// A coplanar waveguide between shields on H 0.635 mm, ER 9.8 (a box A wide where A > 0).
std::string shieldedCoplanar(double w, double g, double hu, double hl, double a) {
  return "CPW\nMM GHZ\nH=0.635 W=" + DeckNumber(w) + " G=" + DeckNumber(g) + " HU=" + DeckNumber(hu) +
         " HL=" + DeckNumber(hl) + (a > 0 ? " A=" + DeckNumber(a) : std::string()) + " ER=9.8\nF=1\nana\n";
}

TEST(KezlineRanges, MediaModelsHoldTheirBoundsAndSayTheValueOutside) {
  const Bound models[] = {
      {"broadside strips: W/S from 0.7", "Cohn 1960", "W/S", 0.7, false,
       [](double v) { return broadside(1, v * 0.5, 0.5); }},
      {"broadside strips: W/(B-S) from 0.35", "Cohn 1960", "W/(B-S)", 0.35, false,
       [](double v) { return broadside(2, v * 1.8, 0.2); }},
      {"offset strip: W/(2V) from 0.35", "Cohn 1960 (the strip and its image in the nearer plane, V away)",
       "W/(2V)", 0.35, false,
       [](double v) {
         return "OSL\nMM GHZ\nB=2 W=" + DeckNumber(v * 2 * 0.5) + " BL=0.5 ER=2.2\nF=1\nana\n";
       }},
      {"covered microstrip: W/HU up to 0.5", "Hammerstad and Jensen with the fitted cover corrections",
       "W/HU", 0.5, true, [](double v) { return coveredStrip(v * 1.27, 1.27); }},
      {"microstrip under a low cover: W/H from 3", "two half-striplines (a strip under a low cover)", "W/H",
       3, false, [](double v) { return coveredStrip(v * 0.635, 0.5); }},
      {"grounded coplanar waveguide: G/H up to 1",
       "the conformal mapping of the conductor-backed coplanar waveguide", "G/H", 1, true,
       [](double v) { return groundedCoplanar(v * 0.635, 5); }},
      {"grounded coplanar waveguide: G/HU up to 1",
       "the conformal mapping of the conductor-backed coplanar waveguide", "G/HU", 1, true,
       [](double v) { return groundedCoplanar(0.3, 0.3 / v); }},
      {"shielded coplanar waveguide: (W+2G)/H up to 2", kShieldedCoplanarSource, "(W+2G)/H", 2, true,
       [](double v) { return shieldedCoplanar(v * 0.635 - 0.4, 0.2, 5, 5, 0); }},
      {"shielded coplanar waveguide: (W+2G)/HL up to 1", kShieldedCoplanarSource, "(W+2G)/HL", 1, true,
       [](double v) { return shieldedCoplanar(0.6, 0.2, 5, 1 / v, 0); }},
      {"shielded coplanar waveguide: G/HU up to 1", kShieldedCoplanarSource, "G/HU", 1, true,
       [](double v) { return shieldedCoplanar(0.6, 0.2, 0.2 / v, 5, 0); }},
      {"shielded coplanar waveguide: (A-W-2G)/max(HU,H+HL) from 1.5", kShieldedCoplanarSource,
       "(A-W-2G)/max(HU,H+HL)", 1.5, false,
       [](double v) { return shieldedCoplanar(0.6, 0.2, 1, 1, 1 + v * 1.635); }},
  };
  for (const Bound &b : models)
    expectBoundHeldAndOutsideSaid(b, "model of " + b.source);
}

// The fin lines' fitted ranges (1/32 <= W/B1, H/A between 1/64 or 1/32 and 1/4 or 1/8, the
// bilateral ER up to 3.8): at the bound the line is computed, just outside it is refused.
TEST(KezlineRanges, FinLinesHoldTheirBounds) {
  struct Case {
    const char *what, *medium;
    double wOverB1, hOverA, er;
    bool computed;
  };
  const Case cases[] = {
      {"W/B1 1/32", "UNF", 1.0 / 32, 0.05, 2.22, true},
      {"W/B1 below 1/32", "UNF", 0.9999 / 32, 0.05, 2.22, false},
      {"H/A 1/64", "UNF", 0.3, 1.0 / 64, 2.22, true},
      {"H/A below 1/64", "UNF", 0.3, 0.9999 / 64, 2.22, false},
      {"H/A 1/32", "ISF", 0.3, 1.0 / 32, 2.22, true},
      {"H/A below 1/32", "ISF", 0.3, 0.9999 / 32, 2.22, false},
      {"H/A 1/4", "UNF", 0.3, 0.25, 2.22, true},
      {"H/A above 1/4", "UNF", 0.3, 0.25 * 1.0001, 2.22, false},
      {"H/A 1/8", "BIF", 0.3, 0.125, 2.22, true},
      {"H/A above 1/8", "BIF", 0.3, 0.125 * 1.0001, 2.22, false},
      {"bilateral ER 3.8", "BIF", 0.3, 0.05, 3.8, true},
      {"bilateral ER above 3.8", "BIF", 0.3, 0.05, 3.8004, false},
  };
  std::string deck;
  for (const Case &c : cases) {
    // A box of B1 3.556 and A 7.112 mm (the slot's substrate H = A H/A, the air split evenly).
    const double b1 = 3.556, a = 7.112, h = a * c.hOverA;
    deck += std::string("NOBATCH\nRES\n") + c.medium + "\nMM GHZ\nB1=" + DeckNumber(b1) +
            " H=" + DeckNumber(h) + " HL=" + DeckNumber((a - h) / 2) + " HU=" + DeckNumber((a - h) / 2) +
            " W=" + DeckNumber(c.wOverB1 * b1) + " ER=" + DeckNumber(c.er) + "\nF=33\nP=10\nana\n";
  }
  const kezlinetest::DeckOutput r = kezlinetest::RunKezlineDeck(deck, true);
  const std::vector<kezlinetest::Calculation> got = kezlinetest::Calculations(r.out);
  ASSERT_EQ(got.size(), std::size(cases)) << r.out.substr(0, 3000);
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_EQ(got[i].has("Z0"), cases[i].computed) << cases[i].what << "\n" << got[i].messages;
}

} // namespace

namespace {

// The messages of a run that judge a range: a dispersion law's, a model's, the fin lines' fits.
std::vector<std::string> rangeMessages(const std::string &out) {
  std::vector<std::string> said;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if ((line.rfind("Warning:", 0) == 0 || line.rfind("Error:", 0) == 0) &&
        (line.find("range") != std::string::npos || line.find("B1/lambda0") != std::string::npos) &&
        line.find("cannot reach") == std::string::npos &&
        line.find("lies outside the range of its model") == std::string::npos)
      said.push_back(line);
  return said;
}

// A synthesis whose line lands outside a law's or a model's range says what the analysis of that
// line says, once: a synthesis of every medium with a law or a fitted range, at a frequency past it.
TEST(KezlineRanges, SynthesesSayWhatTheAnalysisOfTheirLineSays) {
  const std::vector<std::string> syntheses{
      "MS\nMM GHZ\nH=1 ER=9.8 Z0=50\nF=33\n",                                   // F*H past Z0's law
      "MS\nMM GHZ\nH=1 ER=9.8 Z0=50\nF=42\n",                                   // and past Keff's
      "MS CPL\nMM GHZ\nH=1 ER=9.8 ZE=60 ZO=40\nF=16\n",                         // past the pair's law
      "UNF\nMM GHZ\nB1=3.556 H=0.254 HL=3.302 HU=3.556 ER=2.22 Z0=250\nF=55\n", // B1/lambda0 past 0.6
      "BIF\nMM GHZ\nB1=3.556 H=0.254 HL=3.429 HU=3.429 ER=2.22 Z0=250\nF=56\n", // past 0.65
      "ISF\nMM GHZ\nB1=3.556 H=0.254 HL=3.302 HU=3.556 ER=2.22 Z0=250\nF=55\n", // past 0.6
      "SL BCL\nMM GHZ\nB=1 ER=2.2 ZE=120 ZO=100\nF=1\n",                        // narrow strips far apart
      "CPW\nMM GHZ\nH=1 G=0.4 HU=0.36 HL=2 ER=9.8 Z0=50\nF=0.0001\n", // slots wide against the cover
  };
  int told = 0;
  for (const std::string &s : syntheses) {
    const auto syn = kezlinetest::RunKezlineDeck("NOBATCH\nRES\n" + s + "syn\n", true);
    const auto both = kezlinetest::RunKezlineDeck("NOBATCH\nRES\n" + s + "syn\nana\n", true);
    const std::vector<std::string> bySynthesis = rangeMessages(syn.out);
    std::vector<std::string> byAnalysis = rangeMessages(both.out);
    byAnalysis.erase(byAnalysis.begin(),
                     byAnalysis.begin() + static_cast<std::ptrdiff_t>(bySynthesis.size()));
    // Only a synthesis that sent its line is analysed; one that found none has nothing to compare.
    if (syn.out.find("Analysis of the result") == std::string::npos)
      continue;
    SCOPED_TRACE(s + syn.out);
    for (const std::string &m : byAnalysis)
      EXPECT_EQ(std::count(bySynthesis.begin(), bySynthesis.end(), m), 1) << m;
    told += byAnalysis.empty() ? 0 : 1;
  }
  EXPECT_GE(told, 4);
}

} // namespace
