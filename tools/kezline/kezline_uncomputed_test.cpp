// Every medium and conductor configuration the program offers (its console help's lists), walked
// through kezline with random lines from ordinary ones to ones far beyond any model (each length and
// the frequency up to a million times its usual size either way, covers and air from none up),
// analysed and synthesised: a calculation that computes nothing says why with an error,
// a figure that could not be computed is an error, and a deck ends with 1 exactly when it holds an
// error (a figure too wide for its column is shown as asterisks with its result line sent). The
// draws are fixed (a seed per medium); KEZ_UNCOMPUTED_SEED draws others and KEZ_UNCOMPUTED=<decks>
// runs that many decks of each.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/kezline/testing/kezline_deck.h"

namespace {

// Random values of a line: a tame line has every length within three times its usual size and
// every cover given; the others reach far beyond any model.
struct Draw : kezlinetest::FloatDraw {
  using FloatDraw::FloatDraw;
  bool tame = false;
};

std::string text(double v) { return kezlinetest::DeckNumber(v); }

// A length about `usual` long: most draws within ten times it either way, the rest anywhere from a
// millionth of it to a million times it.
double length(Draw &r, double usual) {
  if (r.tame)
    return r.logUniform(usual / 3, usual * 3);
  return r.uniform(0, 1) < 0.6 ? r.logUniform(usual / 10, usual * 10)
                               : r.logUniform(usual * 1e-6, usual * 1e6);
}

// A cover or air height: none (0) now and then, else a length.
double cover(Draw &r, double usual) { return !r.tame && r.uniform(0, 1) < 0.15 ? 0.0 : length(r, usual); }

std::string field(const std::string &name, double v) { return " " + name + "=" + text(v); }

// One kind of line: the medium and configuration as a deck names them, the keyword line of a random
// line of it (lengths in mm, without the targets), and whether its synthesis takes ZE and ZO.
struct Kind {
  std::string medium, configuration;
  std::function<std::string(Draw &)> line;
  bool pair = false;
  int perDeck = 9; // calculations in a deck: kezline names the first ten messages of each kind
  double usualGHz = 1;
};

std::string er(Draw &r) { return field("ER", r.uniform(0, 1) < 0.8 ? r.uniform(1, 20) : r.uniform(1, 150)); }

std::function<std::string(Draw &)> microstrip(bool pair) {
  return [pair](Draw &r) {
    std::string l = field("H", length(r, 0.5)) + field("W", length(r, 0.5)) + er(r);
    if (r.uniform(0, 1) < 0.5)
      l += field("HU", cover(r, 5));
    return pair ? l + field("S", length(r, 0.3)) : l;
  };
}

std::function<std::string(Draw &)> stripline(const std::string &extra) {
  return [extra](Draw &r) {
    std::string l = field("B", length(r, 2)) + field("W", length(r, 1)) + er(r);
    if (extra.find('S') != std::string::npos)
      l += field("S", length(r, 0.5));
    if (extra.find('C') != std::string::npos)
      l += field("WC", length(r, 0.5) * (r.uniform(0, 1) < 0.3 ? -1 : 1));
    if (extra.find('L') != std::string::npos)
      l += field("BL", length(r, 0.7));
    return l;
  };
}

// A sheet in a box: the strip (W), the pair (W and S) or the slot (G) on it.
std::function<std::string(Draw &)> boxed(const std::string &width, bool pair) {
  return [width, pair](Draw &r) {
    const std::string l = field("H", length(r, 0.5)) + field("HU", cover(r, 2)) + field("HL", cover(r, 2)) +
                          field("A", cover(r, 10)) + field(width, length(r, 0.5)) + er(r);
    return pair ? l + field("S", length(r, 0.3)) : l;
  };
}

// A fin line: a tame one in a guide of about the Ka band's size (its fitted forms hold only there).
std::function<std::string(Draw &)> finLine() {
  return [](Draw &r) {
    if (!r.tame)
      return field("B1", length(r, 3.5)) + field("H", length(r, 0.25)) + field("HL", cover(r, 3.4)) +
             field("HU", cover(r, 3.4)) + field("W", length(r, 1)) + field("ER", r.uniform(1, 5));
    const double b1 = r.uniform(3, 4), hl = b1 * r.uniform(0.9, 1);
    return field("B1", b1) + field("H", r.uniform(0.1, 0.5)) + field("HL", hl) + field("HU", hl) +
           field("W", b1 * r.logUniform(1.0 / 32, 1)) + field("ER", r.uniform(1.5, 3.5));
  };
}

// Every medium of the console help and its configurations; a medium or configuration the program
// gains fails the walk until it has its rows here.
std::vector<Kind> kinds() {
  return {
      {"MS", "", microstrip(false)},
      {"MS", "CPL", microstrip(true), true},
      {"MS", "ACPL",
       [](Draw &r) {
         return field("H", length(r, 0.5)) + field("W1", length(r, 0.5)) + field("W2", length(r, 0.5)) +
                field("S", length(r, 0.3)) + er(r);
       }},
      {"SL", "", stripline("")},
      {"SL", "CPL", stripline("S"), true},
      {"SL", "BCL", stripline("S"), true},
      {"SL", "OCL", stripline("SC"), true},
      {"OSL", "", stripline("L")},
      {"SS", "", boxed("W", false), false, 3},
      {"SS", "CPL", boxed("W", true), true, 3},
      {"SLOT", "", boxed("G", false), false, 5, 10},
      {"CPW", "",
       [](Draw &r) {
         return field("H", length(r, 0.5)) + field("W", length(r, 0.3)) + field("G", length(r, 0.2)) +
                field("HU", cover(r, 2)) + field("HL", cover(r, 2)) + field("A", cover(r, 5)) + er(r);
       }},
      {"GCPW", "",
       [](Draw &r) {
         std::string l =
             field("H", length(r, 0.5)) + field("W", length(r, 0.3)) + field("G", length(r, 0.2)) + er(r);
         return r.uniform(0, 1) < 0.5 ? l + field("HU", cover(r, 2)) : l;
       }},
      {"ISF", "", finLine(), false, 9, 30},
      {"UNF", "", finLine(), false, 9, 30},
      {"BIF", "", finLine(), false, 9, 30},
      {"CAB", "", [](Draw &r) { return field("DO", length(r, 3.5)) + field("D", length(r, 1)) + er(r); }},
      {"TWIN", "", [](Draw &r) { return field("S", length(r, 10)) + field("D", length(r, 1)) + er(r); }},
  };
}

unsigned seedOf(std::size_t kind) {
  if (const char *s = std::getenv("KEZ_UNCOMPUTED_SEED"))
    return static_cast<unsigned>(std::strtoul(s, nullptr, 10)) + static_cast<unsigned>(kind);
  return 3100u + static_cast<unsigned>(kind);
}

int decks() {
  const char *n = std::getenv("KEZ_UNCOMPUTED");
  return n == nullptr ? 2 : std::max(1, std::atoi(n));
}

// A line of a report: numbers (or asterisks) only, four or more.
bool reportRow(const std::string &line) {
  if (line.empty() || line[0] != ' ')
    return false;
  std::istringstream words(line);
  int n = 0;
  for (std::string w; words >> w; ++n) {
    char *end = nullptr;
    std::strtod(w.c_str(), &end);
    if ((end == w.c_str() || *end != '\0') && w.find_first_not_of('*') != std::string::npos)
      return false;
  }
  return n >= 4;
}

// What one calculation showed: its messages, and whether a report row or a result line of a figure
// came.
struct Shown {
  std::string messages;
  bool figure = false, dimension = false;
  bool error() const { return messages.find("Error:") != std::string::npos; }
};

std::vector<Shown> shownOf(const std::string &out) {
  std::vector<Shown> all;
  Shown now;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Error:", 0) == 0 || line.rfind("Warning:", 0) == 0 ||
        line.rfind("Information:", 0) == 0) {
      now.messages += line + "\n";
      continue;
    }
    if (line.rfind("#E=", 0) == 0) {
      all.push_back(now);
      now = Shown{};
      continue;
    }
    if (line.rfind("#", 0) == 0) {
      const std::string key = line.substr(1, line.find('=') - 1);
      static const std::set<std::string> dimensions{"W", "S", "G", "D", "WC"};
      now.figure = now.figure || key != "P";
      now.dimension = now.dimension || dimensions.count(key) != 0;
      continue;
    }
    now.figure = now.figure || (reportRow(line) && line.find("***") == std::string::npos);
  }
  return all;
}

class KezlineUncomputed : public ::testing::TestWithParam<std::size_t> {};

TEST_P(KezlineUncomputed, EveryFigureNotComputedIsAnErrorAndEndsWithOne) {
  const Kind kind = kinds().at(GetParam());
  const unsigned seed = seedOf(GetParam());
  std::printf("%s %s: seed %u\n", kind.medium.c_str(), kind.configuration.c_str(), seed);
  Draw r(seed);
  int errors = 0, computed = 0;
  for (int d = 0; d < decks(); ++d) {
    std::string deck = "NOBATCH\n";
    std::vector<std::string> lines;
    std::vector<bool> synthesis;
    for (int i = 0; i < kind.perDeck; ++i) {
      r.tame = r.uniform(0, 1) < 0.4;
      const bool syn = r.uniform(0, 1) < 0.35;
      std::string l = kind.medium + (kind.configuration.empty() ? "" : " " + kind.configuration) +
                      "\nMM GHZ\n" + kind.line(r);
      if (syn && kind.pair) {
        const double ze = r.logUniform(5, 500);
        l += field("ZE", ze) + field("ZO", ze * r.uniform(0.05, 0.98));
      } else if (syn) {
        l += field("Z0", r.logUniform(1, 1000));
      }
      l += "\nF=" + text(length(r, kind.usualGHz)) + "\n";
      lines.push_back(l);
      synthesis.push_back(syn && kind.configuration != "ACPL");
      deck += "RES\n" + l + (synthesis.back() ? "syn\n" : "ana\n");
    }
    const kezlinetest::DeckOutput run = kezlinetest::RunKezlineDeck(deck, true);
    const std::vector<Shown> shown = shownOf(run.out);
    ASSERT_EQ(shown.size(), lines.size()) << deck << run.out;
    bool anyError = false;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      const Shown &s = shown[i];
      SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + lines[i] + (synthesis[i] ? "syn\n" : "ana\n") +
                   s.messages);
      anyError = anyError || s.error();
      errors += s.error() ? 1 : 0;
      computed += s.figure ? 1 : 0;
      // A figure that could not be computed (shown as asterisks) or is not a number is an error.
      std::istringstream said(s.messages);
      for (std::string m; std::getline(said, m);)
        for (const char *what : {"could not be computed", "not a number", "shown as asterisks"})
          EXPECT_TRUE(m.find(what) == std::string::npos || m.rfind("Error:", 0) == 0) << m;
      if (synthesis[i])
        EXPECT_TRUE(s.dimension || s.error()) << "a synthesis that sends no dimension says why with an error";
      else
        EXPECT_TRUE(s.figure || s.error()) << "an analysis that shows no figure says why with an error";
    }
    EXPECT_EQ(run.status, anyError ? 1 : 0) << "seed " << seed;
  }
  // The draws reach lines the models compute.
  EXPECT_GT(computed, 0) << errors << " refused";
}

INSTANTIATE_TEST_SUITE_P(EveryMedium, KezlineUncomputed, ::testing::Range<std::size_t>(0, kinds().size()),
                         [](const ::testing::TestParamInfo<std::size_t> &info) {
                           const Kind k = kinds().at(info.param);
                           std::string name =
                               k.medium + (k.configuration.empty() ? "" : "_" + k.configuration);
                           for (char &c : name)
                             c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                           return name;
                         });

// The walk knows every medium and configuration the program offers.
TEST(KezlineUncomputed, TheWalkKnowsEveryMediumOfTheProgram) {
  const kezlinetest::ProgramLists lists = kezlinetest::programLists();
  ASSERT_GE(lists.media.size(), 10u);
  std::set<std::string> walked, configurations;
  for (const Kind &k : kinds()) {
    walked.insert(k.medium);
    configurations.insert(k.configuration);
  }
  for (const std::string &m : lists.media)
    EXPECT_EQ(walked.count(m), 1u) << "the program offers the medium " << m
                                   << ", which the walk does not know";
  for (std::string c : lists.configurations) {
    for (char &ch : c)
      ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(configurations.count(c), 1u) << "the program offers the configuration " << c;
  }
}

} // namespace
