// The design's length unit through kezline: one line of every medium, its deck written in each
// length unit the line program knows and with each form of the units line (the length unit and
// the frequency unit on one line in either order, or on two lines, before or after the lengths),
// gives the same figures: impedances, couplings, the electrical length E of a physical length P
// and, after a synthesis, P of an electrical length E. And the fin lines' dielectric loss, over
// random lines, is never below 0 and follows the field in the substrate: it grows with ER tand
// in proportion and vanishes with tand.
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/kezline/testing/kezline_deck.h"

namespace {

// The length units of the line program and their metres.
struct Unit {
  const char *word;
  double metres;
};
constexpr Unit kUnits[] = {{"M", 1.0},   {"CM", 0.01},   {"MM", 0.001},    {"UM", 1e-6},
                           {"A", 1e-10}, {"IN", 0.0254}, {"MIL", 2.54e-5}, {"UIN", 2.54e-8}};

// The forms a units line takes: `%L` is the length unit, the lines go where `@` stands in a
// deck (before the lengths) or, for the last form, after them.
struct UnitForm {
  const char *lines;
  bool afterLengths;
};
constexpr UnitForm kForms[] = {
    {"%L GHZ\n", false}, {"GHZ %L\n", false}, {"%L\nGHZ\n", false}, {"GHZ\n%L\n", true}};

// One line of a medium: its words, and the lines whose lengths in braces ({0.635}, millimetres)
// the deck writes in the unit of the case.
struct MediumCase {
  const char *name;
  const char *lines;
};
const MediumCase kMedia[] = {
    {"microstrip", "MS\n@H={0.635} W={0.6} ER=9.8 TAND=0.0002\nMET1 AU 5UM\nF=10\nP={25}\nana\n"},
    {"covered microstrip", "MS\n@H={0.635} W={0.6} HU={1.5} ER=9.8\nF=10\nP={25}\nana\n"},
    {"coupled microstrip",
     "MS CPL\n@H={0.635} W={0.6} S={0.3} ER=9.8 TAND=0.0002\nMET1 CU 5UM\nF=5\nP={25}\nana\n"},
    {"asymmetric pair", "MS ACPL\n@H={0.635} W1={0.6} W2={0.3} S={0.2} ER=9.8\nF=2\nP={25}\nana\n"},
    {"stripline", "SL\n@B={2} W={1.4} ER=2.2 TAND=0.001\nMET1 CU 17UM\nF=2\nP={25}\nana\n"},
    {"offset stripline", "OSL\n@B={2} BL={0.6} W={1.2} ER=2.2\nF=2\nP={25}\nana\n"},
    {"edge-coupled stripline", "SL CPL\n@B={2} W={1} S={0.4} ER=2.2\nF=2\nP={25}\nana\n"},
    {"broadside-coupled stripline", "BCL\n@B={2} W={1.5} S={0.4} ER=2.2\nF=2\nP={25}\nana\n"},
    {"offset-coupled stripline", "OCL\n@B={2} W={1.35} S={0.5} WC={0.45} ER=2.2\nF=2\nP={25}\nana\n"},
    {"suspended stripline", "SS\n@H={0.254} HU={1} HL={1} W={1} A={20} ER=2.22\nF=1\nP={25}\nana\n"},
    {"suspended pair", "SS CPL\n@H={0.254} HU={1} HL={1} W={1} S={0.3} A={10} ER=2.22\nF=5\nP={25}\nana\n"},
    {"slotline", "SLOT\n@H={0.635} HU={5} HL={5} A={10} G={0.2} ER=9.8\nF=5\nP={25}\nana\n"},
    {"coplanar waveguide", "CPW\n@H={0.635} W={0.3} G={0.2} HU={2} HL={2} A={5} ER=9.8\nF=4\nP={25}\nana\n"},
    {"grounded coplanar", "GCPW\n@H={0.254} W={0.3} G={0.15} HU={2} ER=3.38\nF=5\nP={25}\nana\n"},
    {"insulated fin line",
     "ISF\n@B1={3.556} H={0.254} HL={3.429} HU={3.429} W={1} ER=2.22 TAND=0.0009\nF=32\nP={25}\nana\n"},
    {"unilateral fin line",
     "UNF\n@B1={3.556} H={0.254} HL={3.429} HU={3.429} W={1} ER=2.22\nF=36\nP={25}\nana\n"},
    {"bilateral fin line",
     "BIF\n@B1={3.556} H={0.254} HL={3.429} HU={3.429} W={0.5} ER=2.22\nF=34\nP={25}\nana\n"},
    {"coaxial cable", "CAB\n@DO={3.5} D={1} ER=2.1\nF=1\nP={25}\nana\n"},
    {"twin lead", "TWIN\n@S={10} D={1} ER=1\nF=0.1\nP={25}\nana\n"},
    // Syntheses: the length P of 90 degrees is reported in the design's unit, and a found width
    // handed over in metres is reported in it too.
    {"microstrip synthesis", "MS\n@H={0.635} ER=9.8\nZ0=50\nF=10\nE=90\nsyn\n"},
    {"fin line synthesis",
     "UNF\n@B1={3.556} H={0.254} HL={3.429} HU={3.429} ER=2.22\nZ0=250\nF=33\nE=90\nsyn\n"},
    {"coaxial synthesis", "CAB\n@DO={3.5} ER=2.1\nZ0=50\nF=1\nE=90\nsyn\n"},
};

using kezlinetest::DeckNumber;

// The deck of a medium in a unit and a form of the units line.
std::string deckFor(const MediumCase &m, const Unit &u, const UnitForm &form) {
  std::string unitLines = form.lines;
  unitLines.replace(unitLines.find("%L"), 2, u.word);
  std::string deck = "NOBATCH\nRES\n";
  std::istringstream in(m.lines);
  for (std::string line; std::getline(in, line);) {
    const bool lengths = !line.empty() && line[0] == '@';
    if (lengths && !form.afterLengths)
      deck += unitLines;
    for (std::size_t i = lengths ? 1 : 0; i < line.size(); ++i) {
      if (line[i] != '{') {
        deck += line[i];
        continue;
      }
      const std::size_t end = line.find('}', i);
      deck += DeckNumber(std::stod(line.substr(i + 1, end - i - 1)) * 0.001 / u.metres);
      i = end;
    }
    deck += "\n";
    if (lengths && form.afterLengths)
      deck += unitLines;
  }
  return deck;
}

// The result lines of a run, lengths in metres: a length carries its own suffix or the deck's
// unit.
std::map<std::string, double> figures(const std::string &out, const Unit &u) {
  static const std::map<std::string, double> kSuffix{
      {"M", 1.0},     {"CM", 0.01},     {"MM", 0.001},    {"UM", 1e-6}, {"A", 1e-10},
      {"IN", 0.0254}, {"MIL", 2.54e-5}, {"UIN", 2.54e-8}, {"AM", 1e-10}}; // the report's word for angstroms
  std::map<std::string, double> got;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t eq = line.find('=');
    if (line.empty() || line[0] != '#' || eq == std::string::npos)
      continue;
    const std::string key = line.substr(1, eq - 1);
    char *end = nullptr;
    double v = std::strtod(line.c_str() + eq + 1, &end);
    const std::string suffix = end;
    const bool length = key == "W" || key == "S" || key == "G" || key == "W1" || key == "W2" || key == "WC" ||
                        key == "D" || key == "P";
    if (length)
      v *= suffix.empty() ? u.metres : kSuffix.count(suffix) != 0 ? kSuffix.at(suffix) : NAN;
    got[key] = v;
  }
  return got;
}

TEST(KezlineUnits, EveryMediumGivesTheSameFiguresInEveryUnitAndUnitLine) {
  std::string deck;
  struct Expect {
    const MediumCase *medium;
    const Unit *unit;
    const UnitForm *form;
  };
  std::vector<Expect> order;
  for (const MediumCase &m : kMedia)
    for (const Unit &u : kUnits)
      for (const UnitForm &f : kForms) {
        deck += deckFor(m, u, f);
        order.push_back({&m, &u, &f});
      }
  const kezlinetest::DeckOutput r = kezlinetest::RunKezlineDeck(deck, true);
  EXPECT_EQ(r.status, 0);
  for (std::size_t at = r.out.find("\nError:"); at != std::string::npos; at = r.out.find("\nError:", at + 1))
    ADD_FAILURE() << r.out.substr(at + 1, r.out.find('\n', at + 1) - at - 1);
  // Cut the output into its runs: an analysis ends with its electrical length, a synthesis of a
  // given electrical length with its physical length.
  std::vector<std::string> runs;
  std::istringstream lines(r.out);
  std::string now;
  for (std::string line; std::getline(lines, line);) {
    now += line + "\n";
    if (line.rfind("#E=", 0) == 0 || line.rfind("#P=", 0) == 0) {
      runs.push_back(now);
      now.clear();
    }
  }
  ASSERT_EQ(runs.size(), order.size());
  std::map<const MediumCase *, std::map<std::string, double>> reference;
  int bad = 0;
  for (std::size_t i = 0; i < order.size() && bad < 10; ++i) {
    const Expect &e = order[i];
    const std::map<std::string, double> got = figures(runs[i], *e.unit);
    auto [ref, first] = reference.try_emplace(e.medium, got);
    if (first) {
      EXPECT_GT(got.count("Z0") + got.count("ZE") + got.count("ZC1"), 0u) << e.medium->name << runs[i];
      EXPECT_TRUE(got.count("E") != 0 || got.count("P") != 0) << e.medium->name << runs[i];
      continue;
    }
    // A microstrip width of 10,000 units or more is shown as 9999.9 with a warning (its field has
    // no room for more): in angstroms and micro-inches the width is not compared.
    const bool widthCut = runs[i].find("#W=9999.9") != std::string::npos;
    for (const auto &[key, v] : ref->second) {
      if (widthCut && key == "W")
        continue;
      const double g = got.count(key) != 0 ? got.at(key) : NAN;
      if (!(std::fabs(g - v) <= 2e-5 * std::fabs(v) + 1e-12)) {
        ++bad;
        ADD_FAILURE() << e.medium->name << " in " << e.unit->word << ", units line \"" << e.form->lines
                      << "\": #" << key << " " << g << " against " << v << "\n"
                      << runs[i];
      }
    }
  }
}

// Random fin lines of the three media inside their fitted ranges: the dielectric loss column is
// never below 0, and it is ER tand times a factor of the line alone (twice tand, twice the loss).
TEST(KezlineUnits, FinLinesNeverShowANegativeDielectricLoss) {
  std::mt19937 rng(1131);
  auto uniform = [&rng](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  std::string deck;
  int cases = 0;
  for (const char *medium : {"ISF", "UNF", "BIF"}) {
    for (int i = 0; i < 40; ++i) {
      const double b1 = uniform(2, 6), a = b1 * uniform(1.2, 2.5), h = a * uniform(0.02, 0.12);
      const double hl = (a - h) / 2, w = b1 * uniform(0.04, 0.95), er = uniform(1.5, 3.7);
      const double f = 300.0 / (2 * a) * uniform(1.05, 2.2); // above the guide's cut-off, in GHz
      for (const char *tand : {"0.001", "0.002"})
        deck += std::string("NOBATCH\nRES\n") + medium + "\nMM GHZ\nB1=" + DeckNumber(b1) +
                " H=" + DeckNumber(h) + " HL=" + DeckNumber(hl) + " HU=" + DeckNumber(hl) +
                " W=" + DeckNumber(w) + " ER=" + DeckNumber(er) + " TAND=" + tand + "\nF=" + DeckNumber(f) +
                "\nana\n";
      ++cases;
    }
  }
  const kezlinetest::DeckOutput r = kezlinetest::RunKezlineDeck(deck, false);
  // Data rows: frequency, W/B1, W, Z0, Keff, L/Lo, conductor loss, dielectric loss.
  std::vector<std::vector<double>> rows;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::vector<double> v;
    for (double x; fields >> x;)
      v.push_back(x);
    if (v.size() == 8 && fields.eof())
      rows.push_back(v);
  }
  ASSERT_GT(rows.size(), static_cast<std::size_t>(cases)); // most lines lie inside the fits
  int below1 = 0;
  for (std::size_t i = 0; i + 1 < rows.size(); i += 2) {
    const double keff = rows[i][4], loss = rows[i][7], twice = rows[i + 1][7];
    below1 += keff < 1;
    EXPECT_GE(loss, 0.0) << "Keff " << keff;
    EXPECT_NEAR(twice, 2 * loss, 2e-4 + 2e-3 * loss) << "Keff " << keff;
  }
  EXPECT_GT(below1, 0) << "no line below Keff 1 was drawn";
}

} // namespace
