// Every line medium kezline offers, walked from the program's own help (its media codes and
// conductor configurations), through kezline against a quasi-static field solution of the line's
// cross-section (field_solution.h): random geometries inside and outside each model's range, and
// the cases a user reported among the fixed ones. A figure lies within its model's stated accuracy
// of the field solution, or it is told: a warning at the result, or asterisks with an error (and
// exit status 1). A pair is never shown with its even-mode impedance below its odd-mode one.
//
// The slot line and the fin lines, whose figures are those of waveguide modes, go against a
// full-wave solution of their box (slot_modes.h) for their effective permittivity. The media with
// exact closed forms (coaxial cable, twin lead) are checked elsewhere, as the table below says.
// The walk draws its lines afresh in every run and prints its seed; the accuracies it holds the
// figures to are those kezline.md states, and each test prints the largest differences it found
// where nothing was said.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "common/numeric/constants.h"
#include "common/testing/run_command.h"
#include "common/testing/scratch_dir.h"
#include "tools/kezline/field_solution.h"
#include "tools/kezline/slot_modes.h"
#include "tools/kezline/testing/kezline_deck.h"

namespace {

namespace fs = fieldsolution;

// The speed of light the line program relates the electrical length to the physical one with.
constexpr double kLightSpeed = 2.997925e8;
// Each geometry's line is P mm long: its electrical length gives the effective permittivity.
constexpr double kLengthMm = 100.0;

// The effective permittivity that a deck's electrical length E (degrees over kLengthMm) gives at
// f GHz.
double KeffOf(const kezlinetest::Calculation &k, double fGHz) {
  return std::pow(k.results.at("E") * kLightSpeed / (360 * kLengthMm * 1e-3 * fGHz * 1e9), 2);
}

std::string text(double v) { return kezlinetest::DeckNumber(v); }

using Draw = kezlinetest::FloatDraw;

// The walk draws its lines afresh in every run, from one seed that each test prints:
// KEZ_MEDIA_SEED=<seed> draws a run's lines again, KEZ_MEDIA_WALK=<factor> draws that many times
// as many lines of every medium (the accuracies of kezline.md were measured so).
unsigned walkSeed() {
  static const unsigned seed = [] {
    const char *given = std::getenv("KEZ_MEDIA_SEED");
    return given != nullptr ? static_cast<unsigned>(std::strtoul(given, nullptr, 10))
                            : std::random_device{}();
  }();
  return seed;
}

int walkLines(int lines) {
  const char *factor = std::getenv("KEZ_MEDIA_WALK");
  const double f = factor != nullptr ? std::atof(factor) : 1.0;
  return std::max(1, static_cast<int>(std::lround(lines * (f > 0 ? f : 1.0))));
}

// The draw of one medium: the run's seed and the medium's own offset.
Draw walkDraw(unsigned medium) {
  std::printf("[   SEED   ] %u (KEZ_MEDIA_SEED=%u draws these lines again)\n", walkSeed(), walkSeed());
  return Draw(walkSeed() + medium);
}

using kezlinetest::ProgramLists;
using kezlinetest::programLists;

// ---- one geometry and its truth --------------------------------------------------------------

// A figure of the result and where kezline shows it: a result line (Z0, ZE, ZO), the electrical
// length of the line (Keff) or a column of the last report row (KE, KO).
struct Figure {
  std::string name;
  double truth = 0;
  int column = -1;         // of the report row, for KE and KO
  double frequencyGHz = 0; // of Keff, where the geometry has its own (else the case's)
  double accuracy = 0;     // where the figure's model states its own (else the case's)
};

struct Geometry {
  std::string lines; // the deck's lines of the calculation, up to "ana"
  std::vector<Figure> figures;
  // For a model measured accurate only in a region of its range: the least Keff of the region
  // where the inputs lie in it (infinity where they do not); NaN for a model without one. Inside
  // the region nothing is said; outside it the result carries the warning.
  double accurateFromKeff = NAN;
};

// The warning of a figure outside the region where its model was measured to hold.
constexpr std::string_view kInaccurateWarning = "of a full-wave solution of the guide";

// The warning of a solver whose figures did not settle within its largest basis.
constexpr std::string_view kUnsettled = "field solution of this line did not settle";
constexpr std::string_view kUncoupled = "Error: The result K could not be computed (not a finite number)";

std::size_t occurrences(const std::string &text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

// The geometries of one medium and configuration, and the accuracy kezline.md states for its
// models where its figures do not carry their own. A model without a range (exact, or a solver
// whose basis grows until its figures settle) tells nothing but that they did not settle.
struct MediumCase {
  std::string name;
  double accuracy;
  std::function<std::vector<Geometry>()> geometries;
  bool noRange = false;
};

std::string deckOf(const std::vector<Geometry> &gs) {
  std::string deck = "NOBATCH\n";
  for (const Geometry &g : gs)
    deck += "RES\n" + g.lines + "P=" + text(kLengthMm) + "\nana\n";
  return deck;
}

// The numbers of the last report row of a calculation's output (the row before its result lines).
std::vector<double> lastRow(const std::string &out, std::size_t calculation) {
  std::istringstream lines(out);
  std::vector<double> row;
  std::size_t seen = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("#E=", 0) == 0 && seen++ == calculation)
      return row;
    if (line.empty() || line[0] != ' ')
      continue;
    std::istringstream words(line);
    std::vector<double> v;
    for (std::string w; words >> w;) {
      char *end = nullptr;
      const double x = std::strtod(w.c_str(), &end);
      if (end == w.c_str() || *end != '\0')
        break;
      v.push_back(x);
    }
    if (v.size() >= 5)
      row = v;
  }
  return {};
}

// Runs a case's geometries as one deck and checks every calculation: each figure shown lies within
// the accuracy of its truth or the calculation tells why not; a figure not shown is told; a pair
// keeps ZE >= ZO. Both kinds of calculation occur: some told, most not.
// A deck shows the first ten messages of each kind: the geometries run in decks of fewer.
constexpr std::size_t kDeckGeometries = 9;

void expectAccurateOrTold(const MediumCase &c, double frequencyGHz) {
  SCOPED_TRACE("KEZ_MEDIA_SEED=" + std::to_string(walkSeed()));
  const std::vector<Geometry> all = c.geometries();
  int told = 0, bad = 0, n = 0;
  // The largest difference of each figure, per accuracy it is held to, from its truth where
  // nothing was said, and where.
  std::map<std::pair<std::string, double>, std::pair<double, std::string>> largest;
  for (std::size_t first = 0; first < all.size(); first += kDeckGeometries) {
    const std::vector<Geometry> gs(
        all.begin() + static_cast<std::ptrdiff_t>(first),
        all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), first + kDeckGeometries)));
    const kezlinetest::DeckOutput r = kezlinetest::RunKezlineDeck(deckOf(gs), true);
    const std::vector<kezlinetest::Calculation> got = kezlinetest::Calculations(r.out);
    ASSERT_EQ(got.size(), gs.size()) << r.out.substr(0, 2000);
    int errors = 0;
    for (std::size_t i = 0; i < gs.size(); ++i) {
      const kezlinetest::Calculation &k = got[i];
      // Strips too far apart for the solver to tell the modes apart (ZE equal to ZO) have no
      // coupling in dB: kezline says so of K alone, and their impedances are still checked.
      const bool uncoupled = k.has("ZE") && k.has("ZO") && k.results.at("ZE") == k.results.at("ZO") &&
                             k.messages == std::string(kUncoupled) + "\n";
      const bool says = !k.messages.empty() && !uncoupled;
      told += says ? 1 : 0;
      errors += k.messages.find("Error:") != std::string::npos ? 1 : 0;
      const std::vector<double> row = lastRow(r.out, i);
      std::string why;
      if (!std::isnan(gs[i].accurateFromKeff)) {
        const Figure &f = gs[i].figures[0];
        const double keff = k.has("E") ? KeffOf(k, f.frequencyGHz) : NAN;
        const bool accurate = keff >= gs[i].accurateFromKeff;
        if (accurate && says)
          why += " told inside the region its model holds in;";
        if (!accurate && k.messages.find("Error:") == std::string::npos &&
            occurrences(k.messages, kInaccurateWarning) != 1)
          why += " outside the region its model holds in, not told once;";
      }
      for (const Figure &f : gs[i].figures) {
        double v = NAN;
        if (f.name == "Keff" && k.has("E"))
          v = KeffOf(k, f.frequencyGHz > 0 ? f.frequencyGHz : frequencyGHz);
        else if (f.column >= 0 && static_cast<std::size_t>(f.column) < row.size())
          v = row[static_cast<std::size_t>(f.column)];
        else if (k.has(f.name) && k.results.at(f.name) != -999.0)
          v = k.results.at(f.name);
        const double error = std::fabs(v / f.truth - 1), accuracy = f.accuracy > 0 ? f.accuracy : c.accuracy;
        if (!(error <= accuracy) && !says)
          why += " " + f.name + " " + text(v) + " for " + text(f.truth) + ";";
        if (auto &l = largest[{f.name, accuracy}]; !says && !(error <= l.first))
          l = {error, gs[i].lines};
      }
      // A solver without a range may say only that its figures did not settle.
      if (c.noRange && says && k.messages.find(kUnsettled) == std::string::npos)
        why += " told, though its model has no range;";
      if (k.has("ZE") && k.has("ZO") && k.results.at("ZE") != -999.0 &&
          k.results.at("ZE") < k.results.at("ZO"))
        why += " ZE below ZO;";
      if (!why.empty() && ++bad <= 8)
        ADD_FAILURE() << c.name << ":" << why << "\n" << gs[i].lines << k.messages;
    }
    EXPECT_EQ(r.status, errors > 0 ? 1 : 0);
    n += static_cast<int>(gs.size());
  }
  std::printf("%s: %d lines, %d told; the largest differences where nothing was said:\n", c.name.c_str(), n,
              told);
  for (const auto &[figure, l] : largest)
    std::printf("  %s (held to %.2f %%) %.3f %% at\n%s", figure.first.c_str(), 100 * figure.second,
                100 * l.first, l.second.c_str());
  // A line inside the ranges, so that the walk checks the accuracy at all, and (below) one outside.
  // Each draw places lines on both sides by construction or holds so many that a run without one
  // is far below one in a thousand.
  EXPECT_GE(n - told, 1) << c.name << ": no geometry inside the models' ranges";
  if (!c.noRange) {
    EXPECT_GE(told, 1) << c.name << ": no geometry outside the models' ranges";
  }
}

// ---- the media ---------------------------------------------------------------------------------

constexpr double kStaticGHz = 0.0001; // the microstrip models' static figures
constexpr double kSolverGHz = 0.1;    // the suspended line's solver works from 0.1 GHz

std::string msLines(const std::string &config, double h, double w, double s, double hu, double er) {
  std::string l = "MS" + (config.empty() ? std::string() : " " + config) + "\nMM GHZ\nH=" + text(h) +
                  " W=" + text(w) + " HU=" + text(hu) + " ER=" + text(er);
  if (!config.empty())
    l += " S=" + text(s);
  return l + "\nF=" + text(kStaticGHz) + "\n";
}

// The smallest cover the walk draws, mm: shields, covers and air run from 1 um to 20 substrate
// heights, and the program takes each as given (or refuses it, or says what it used).
constexpr double kThinnestShield = 0.001;

// Each figure of a line held to one accuracy.
std::vector<Figure> heldTo(std::vector<Figure> figures, double accuracy) {
  for (Figure &f : figures)
    f.accuracy = accuracy;
  return figures;
}

// The accuracies kezline.md states for a strip under a cover: above the substrate height, the fitted
// cover corrections; at most that high, the two half-striplines, whose accuracy below H/2 falls with
// the strip's width.
double coveredStripAccuracy(double h, double w, double hu) {
  if (hu > h)
    return 0.011;
  if (hu >= h / 2)
    return 0.008;
  return w / h < 5 ? 0.035 : w / h < 10 ? 0.023 : 0.012;
}

std::vector<Geometry> microstrip(bool covered) {
  Draw r = walkDraw(covered ? 2031 : 2030);
  std::vector<Geometry> gs;
  const auto add = [&](double h, double w, double hu, double er) {
    const fs::Mode m = fs::Microstrip(w, h, er, hu);
    gs.push_back({msLines("", h, w, 0, hu, er),
                  heldTo({{"Z0", m.Z}, {"Keff", m.keff}}, covered ? coveredStripAccuracy(h, w, hu) : 0.003)});
  };
  if (covered)
    add(1.0, 5.6, 1.3, 7.7); // far outside the covered strip's range: 10 % off
  else
    add(1.0, 0.004, 0.0, 9.8); // far below the open strip's W/H
  for (int i = 0; i < walkLines(36); ++i) {
    const double h = r.logUniform(0.1, 2);
    if (!covered) {
      add(h, h * r.logUniform(0.005, 150), 0.0, r.logUniform(1, 160));
      continue;
    }
    // Half the strips drawn inside the covered models' ranges (a strip narrow against a high cover,
    // a wide one under a low cover), half anywhere.
    const double er = r.uniform(1, 20);
    if (i % 2 == 0) {
      add(h, h * r.logUniform(0.05, 20), r.logUniform(kThinnestShield, 20 * h), er);
    } else if (i % 4 == 1) {
      const double hu = h * r.logUniform(1, 20);
      add(h, hu * r.logUniform(0.01, 0.5), hu, er);
    } else {
      add(h, h * r.logUniform(3, 30), r.logUniform(kThinnestShield, h), er);
    }
  }
  return gs;
}

std::vector<Geometry> coupledMicrostrip(bool covered) {
  Draw r = walkDraw(covered ? 2033 : 2032);
  std::vector<Geometry> gs;
  for (int i = 0; i < walkLines(36); ++i) {
    const double h = r.logUniform(0.1, 2), s = h * r.logUniform(0.05, 20);
    double w = h * r.logUniform(0.05, 20), hu = 0.0;
    // Under a cover a third of the pairs lie under a low cover, a third under a high one, where
    // the models hold for wide strips (W/H from 6) and narrow ones (W/HU up to 0.1).
    if (covered && i % 3 == 0) {
      hu = r.logUniform(kThinnestShield, h);
      w = h * r.logUniform(6, 20);
    } else if (covered && i % 3 == 1) {
      hu = h * r.logUniform(8, 20);
      w = hu * r.logUniform(0.01, 0.1);
    } else if (covered) {
      hu = r.logUniform(kThinnestShield, 20 * h);
    }
    const double er = r.uniform(1, 25);
    const fs::PairModes p = fs::CoupledMicrostrip(w, s, h, er, hu);
    // The row: frequency, S/H, W/H, ZE, ZO, KE, KO, losses.
    gs.push_back({msLines("CPL", h, w, s, hu, er),
                  heldTo({{"ZE", p.even.Z}, {"ZO", p.odd.Z}, {"KE", p.even.keff, 5}, {"KO", p.odd.keff, 6}},
                         !covered ? 0.017
                         : hu > h ? 0.015
                                  : 0.021)});
  }
  return gs;
}

std::vector<Geometry> asymmetricMicrostrip() {
  Draw r = walkDraw(2045);
  std::vector<Geometry> gs;
  for (int i = 0; i < walkLines(18); ++i) {
    // Half the pairs alike in width (W2/W1 0.5 to 2, the normal modes' range), half anywhere; a
    // quarter drawn inside the model's whole range.
    const bool inside = i % 4 == 0;
    const double h = r.logUniform(0.1, 2), w1 = h * (inside ? r.logUniform(0.2, 5) : r.logUniform(0.07, 12));
    const double w2 =
        i % 2 == 0 ? std::clamp(w1 * r.logUniform(0.5, 2), 0.1 * h, 10 * h) : h * r.logUniform(0.07, 12);
    const double s = h * (inside ? r.logUniform(0.11, 9) : r.logUniform(0.07, 12));
    const double er = inside ? r.uniform(1, 18) : r.uniform(1, 22);
    const fs::NormalModes n = fs::AsymmetricCoupledMicrostrip(w1, w2, s, h, er);
    // The row: frequency, S/H, W1/H, W2/H, Zc1, Zc2, Zp1, Zp2, Effc, Effp, losses.
    gs.push_back({"MS ACPL\nMM GHZ\nH=" + text(h) + " W1=" + text(w1) + " W2=" + text(w2) + " S=" + text(s) +
                      " ER=" + text(er) + "\nF=" + text(kStaticGHz) + "\n",
                  {{"ZC1", n.zc1},
                   {"ZC2", n.zc2},
                   {"ZP1", n.zp1},
                   {"ZP2", n.zp2},
                   {"KC", n.keffC, 8},
                   {"KP", n.keffP, 9}}});
  }
  return gs;
}

// The accuracies kezline.md states for the stripline media.
constexpr double kStriplineAccuracy = 0.0009, kBroadsideAccuracy = 0.011, kOffsetStripAccuracy = 0.006;
// The offset-coupled pair's: tight coupling (its formulas taken from WC/S 0.56, the margin of its
// range's 0.7), loose coupling below.
double offsetPairAccuracy(double wcOverS) { return wcOverS >= 0.56 ? 0.015 : 0.009; }

std::string slLines(const std::string &medium, double b, double w, const std::string &more, double er) {
  return medium + "\nMM GHZ\nB=" + text(b) + " W=" + text(w) + more + " ER=" + text(er) + "\nF=1\n";
}

std::vector<Geometry> stripline() {
  Draw r = walkDraw(2034);
  std::vector<Geometry> gs;
  for (int i = 0; i < walkLines(30); ++i) {
    const double b = r.logUniform(0.2, 5), w = b * r.logUniform(0.01, 12), er = r.uniform(1, 12);
    gs.push_back(
        {slLines("SL", b, w, "", er), heldTo({{"Z0", fs::Stripline(w, b, er).Z}}, kStriplineAccuracy)});
  }
  return gs;
}

std::vector<Geometry> edgeCoupledStripline() {
  Draw r = walkDraw(2035);
  std::vector<Geometry> gs;
  // Gaps up to 3 B: farther apart the coupling falls below the figures' rounding and K has no value.
  for (int i = 0; i < walkLines(30); ++i) {
    const double b = r.logUniform(0.2, 5), w = b * r.logUniform(0.02, 5), s = b * r.logUniform(0.02, 3);
    const double er = r.uniform(1, 12);
    const fs::PairModes p = fs::EdgeCoupledStripline(w, s, b, er);
    gs.push_back({slLines("SL CPL", b, w, " S=" + text(s), er),
                  heldTo({{"ZE", p.even.Z}, {"ZO", p.odd.Z}}, kStriplineAccuracy)});
  }
  return gs;
}

std::vector<Geometry> broadsideStripline() {
  Draw r = walkDraw(2036);
  std::vector<Geometry> gs;
  const auto add = [&](double b, double w, double s, double er) {
    const fs::PairModes p = fs::BroadsideCoupledStripline(w, s, b, er);
    gs.push_back({slLines("SL BCL", b, w, " S=" + text(s), er),
                  heldTo({{"ZE", p.even.Z}, {"ZO", p.odd.Z}}, kBroadsideAccuracy)});
  };
  // Narrow strips far apart: the model gives ZE 37.45, ZO 42.57 for 48.05 and 46.92.
  add(0.279234976, 0.017486807, 0.238302246, 8.08368301);
  for (int i = 0; i < walkLines(36); ++i) {
    const double b = r.logUniform(0.2, 5);
    add(b, b * r.logUniform(0.02, 8), b * r.uniform(0.02, 0.95), r.uniform(1, 12));
  }
  return gs;
}

std::vector<Geometry> offsetCoupledStripline() {
  Draw r = walkDraw(2037);
  std::vector<Geometry> gs;
  const auto add = [&](double b, double w, double s, double wc, double er) {
    const fs::PairModes p = fs::OffsetCoupledStripline(w, s, wc, b, er);
    gs.push_back({slLines("SL OCL", b, w, " S=" + text(s) + " WC=" + text(wc), er),
                  heldTo({{"ZE", p.even.Z}, {"ZO", p.odd.Z}}, offsetPairAccuracy(wc / s))});
  };
  // Strips side by side: the analysis did not converge or was 15 to 50 % off.
  add(2.6090374, 0.783372104, 0.931311786, -0.740776479, 5.75214767);
  // Strips all but on top of each other: no even and odd impedances were found for them.
  add(4.34592, 1.43208, 1.83855, 1.43169, 11.7844);
  for (int i = 0; i < walkLines(22); ++i) {
    const double b = r.logUniform(0.2, 5), s = b * r.uniform(0.05, 0.9), w = b * r.logUniform(0.1, 4);
    // A quarter of the pairs overlap within a hundredth of B of each other.
    add(b, w, s, i % 4 == 0 ? w - b * r.logUniform(1e-5, 0.01) : w * r.uniform(-2, 0.95), r.uniform(1, 12));
  }
  return gs;
}

std::vector<Geometry> offsetStripline() {
  Draw r = walkDraw(2038);
  std::vector<Geometry> gs;
  const auto add = [&](double b, double w, double bl, double er) {
    gs.push_back({slLines("OSL", b, w, " BL=" + text(bl), er),
                  heldTo({{"Z0", fs::OffsetStripline(w, b, bl, er).Z}}, kOffsetStripAccuracy)});
  };
  // A narrow strip off the centre: 121.40 ohms for 130.35.
  add(0.319197655, 0.0183139108, 0.206092417, 2.87889004);
  for (int i = 0; i < walkLines(36); ++i) {
    const double b = r.logUniform(0.2, 5);
    add(b, b * r.logUniform(0.02, 5), b * r.uniform(0.03, 0.97), r.uniform(1, 12));
  }
  return gs;
}

// The suspended lines' solver, and the conductor-backed coplanar waveguide's mapping (kezline.md).
constexpr double kSuspendedAccuracy = 0.002, kGroundedCoplanarZ0 = 0.012, kGroundedCoplanarKeff = 0.011;
// The single suspended strip's Keff over a few micrometres of air below a wide strip (W 6 H on ER
// 8.9 over 1 to 12 um: 0.24 % to 0.27 %).
constexpr double kSuspendedThinAirKeff = 0.003;
// Below H/40 of air under wide strips on a substrate of high ER (W 9 H, HL H/360, ER 9.8: the
// single strip's Keff 0.50 % and Z0 0.27 %; W 7.1 H, HL H/46, ER 10.7: Keff 0.41 % and Z0 0.22 %;
// pairs of W 4.9 H over H/145 on ER 9.1 and W 4.7 H over H/43 on ER 9.9: KE 0.40 % and 0.38 %) the
// solver holds less.
constexpr double kSuspendedThinAir = 0.025, kSuspendedThinAirAccuracy = 0.0045,
                 kSuspendedThinAirStripKeff = 0.006;
double suspendedAccuracy(double h, double hl) {
  return hl < kSuspendedThinAir * h ? kSuspendedThinAirAccuracy : kSuspendedAccuracy;
}

std::string ssLines(const std::string &config, double h, double w, double s, double hl, double hu, double a,
                    double er) {
  std::string l = "SS" + (config.empty() ? std::string() : " " + config) + "\nMM GHZ\nH=" + text(h) +
                  " W=" + text(w) + " HL=" + text(hl) + " HU=" + text(hu) + " A=" + text(a) +
                  " ER=" + text(er);
  if (!config.empty())
    l += " S=" + text(s);
  return l + "\nF=" + text(kSolverGHz) + "\n";
}

std::vector<Geometry> suspended() {
  Draw r = walkDraw(2039);
  std::vector<Geometry> gs;
  const auto add = [&](double h, double w, double hl, double hu, double a, double er) {
    const fs::Mode m = fs::SuspendedStripline(w, h, er, hl, hu, a);
    gs.push_back({ssLines("", h, w, 0, hl, hu, a, er),
                  {{"Z0", m.Z, -1, 0, suspendedAccuracy(h, hl)},
                   {"Keff", m.keff, -1, 0,
                    hl < kSuspendedThinAir * h ? kSuspendedThinAirStripKeff : kSuspendedThinAirKeff}}});
  };
  // A wide strip with the cover close above it: 4.327 ohms and Keff 1.079 for 3.540 and 1.023.
  add(0.254, 2.54, 1.0, 0.0254, 30.0, 2.22);
  for (int i = 0; i < walkLines(24); ++i) {
    const double h = r.logUniform(0.1, 1), w = h * r.logUniform(0.1, 10);
    add(h, w, r.logUniform(kThinnestShield, 20 * h), r.logUniform(kThinnestShield, 20 * h),
        w * r.logUniform(3, 30), r.uniform(1, 12));
  }
  return gs;
}

std::vector<Geometry> coupledSuspended() {
  Draw r = walkDraw(2040);
  std::vector<Geometry> gs;
  const auto add = [&](double h, double w, double s, double hl, double hu, double a, double er) {
    const fs::PairModes p = fs::CoupledSuspendedStripline(w, s, h, er, hl, hu, a);
    // The row: frequency, S/H, W/H, ZE, ZO, KE, KO, losses.
    gs.push_back({ssLines("CPL", h, w, s, hl, hu, a, er),
                  heldTo({{"ZE", p.even.Z}, {"ZO", p.odd.Z}, {"KE", p.even.keff, 5}, {"KO", p.odd.keff, 6}},
                         suspendedAccuracy(h, hl))});
  };
  // Wide strips, a narrow gap: ZO 29.479 and KO 3.587 for 27.791 and 3.723.
  add(0.73, 1.98, 0.084, 0.73, 2.96, 30.0, 8.2);
  for (int i = 0; i < walkLines(11); ++i) {
    const double h = r.logUniform(0.1, 1), w = h * r.logUniform(0.1, 5), s = h * r.logUniform(0.1, 5);
    add(h, w, s, r.logUniform(kThinnestShield, 20 * h), r.logUniform(kThinnestShield, 20 * h),
        (2 * w + s) * r.logUniform(3, 20), r.uniform(1.5, 12));
  }
  return gs;
}

// The conductor-backed coplanar waveguide, with its cover (20 substrate heights up where the deck
// gives none, as the program takes it) or without.
std::string gcpwLines(double h, double w, double g, double hu, double er) {
  return "GCPW\nMM GHZ\nH=" + text(h) + " W=" + text(w) + " G=" + text(g) +
         (hu > 0 ? " HU=" + text(hu) : std::string()) + " ER=" + text(er) + "\nF=1\n";
}

std::vector<Geometry> groundedCoplanar() {
  Draw r = walkDraw(2046);
  std::vector<Geometry> gs;
  const auto add = [&](double h, double w, double g, double hu, double er) {
    const fs::Mode m = fs::ConductorBackedCoplanar(w, g, h, er, hu > 0 ? hu : 20 * h);
    gs.push_back({gcpwLines(h, w, g, hu, er),
                  {{"Z0", m.Z, -1, 0, kGroundedCoplanarZ0}, {"Keff", m.keff, -1, 0, kGroundedCoplanarKeff}}});
  };
  // Slots seven substrate heights wide: Z0 35.93 and Keff 8.05 for 33.74 and 7.37.
  add(1.0, 1.89, 6.97, 0.0, 10.4);
  for (int i = 0; i < walkLines(30); ++i) {
    const double h = r.logUniform(0.1, 2);
    add(h, h * r.logUniform(0.05, 20), h * r.logUniform(0.02, 3),
        i % 2 == 0 ? 0.0 : r.logUniform(kThinnestShield, 20 * h), r.uniform(1.5, 20));
  }
  return gs;
}

// The coplanar waveguide between shields: HU above the substrate and HL below it, each given (from
// 1 um) up to 20 H or not given (20 H, as the program takes it), and a box A wide or none. Its
// mapping holds within 2 % inside its range (kezline.md).
constexpr double kCoplanarAccuracy = 0.02;

std::string cpwLines(double h, double w, double g, double hu, double hl, double a, double er) {
  return "CPW\nMM GHZ\nH=" + text(h) + " W=" + text(w) + " G=" + text(g) + (hu > 0 ? " HU=" + text(hu) : "") +
         (hl > 0 ? " HL=" + text(hl) : "") + (a > 0 ? " A=" + text(a) : "") + " ER=" + text(er) +
         "\nF=" + text(kStaticGHz) + "\n";
}

Geometry coplanarLine(double h, double w, double g, double hu, double hl, double a, double er) {
  const fs::Mode m = fs::Coplanar(w, g, h, er, hu > 0 ? hu : 20 * h, hl > 0 ? hl : 20 * h, a);
  return {cpwLines(h, w, g, hu, hl, a, er), heldTo({{"Z0", m.Z}, {"Keff", m.keff}}, kCoplanarAccuracy)};
}

std::vector<Geometry> coplanar() {
  Draw r = walkDraw(2047);
  // The shields close to a wide line: 53.69 ohms and Keff 1.398 for 49.46 and 1.644, told nothing.
  std::vector<Geometry> gs{coplanarLine(0.254, 0.8, 0.25, 0.4, 0.15, 0, 3.2)};
  for (int i = 0; i < walkLines(36); ++i) {
    // Half the lines drawn inside the mapping's range and the dispersion law's (which is judged at
    // any frequency: W/H and W/G 0.1 to 5, ER 1.5 to 12), half anywhere.
    const bool inside = i % 2 == 1;
    const double h = r.logUniform(0.1, 2), er = inside ? r.uniform(1.5, 12) : r.logUniform(1, 50);
    double w = 0, g = 0;
    do {
      w = h * (inside ? r.logUniform(0.1, 2) : r.logUniform(0.01, 5));
      g = w / (inside ? r.logUniform(0.1, 5) : r.logUniform(0.05, 10));
    } while (inside && w + 2 * g > 2 * h);
    const double span = w + 2 * g;
    // A shield not given is 20 H.
    const bool huGiven = i % 5 != 0, hlGiven = i % 5 != 1;
    const double hu =
        huGiven ? r.logUniform(inside ? std::max(g, kThinnestShield) : kThinnestShield, 20 * h) : 20 * h;
    const double hl =
        hlGiven ? r.logUniform(inside ? std::min(span, 20 * h) : kThinnestShield, 20 * h) : 20 * h;
    const double farther = std::max(hu, h + hl);
    const double a = i % 3 != 0 ? 0 : span + farther * (inside ? r.logUniform(1.5, 6) : r.logUniform(0.3, 6));
    gs.push_back(coplanarLine(h, w, g, huGiven ? hu : 0, hlGiven ? hl : 0, a, er));
  }
  return gs;
}

// ---- the slot line and the fin lines against the full-wave solution of their box ---------------

namespace sm = slotmodes;

// The full-wave solution's basis for the modes close to a box's cut-off, where the default one
// is 1 % to 30 % off.
const sm::Settings kLargerFullWaveBasis{7, 6, 12000};

// A slot line: the slot in the metal on the substrate's top face, air below and above, in a box.
// The slot line's stated accuracy, and what the full-wave solution's default basis adds to it on
// substrates above ER 15.
constexpr double kSlotAccuracy = 0.01, kSlotHighErBasis = 0.005, kSlotNearCutOff = 0.001;

std::vector<Geometry> slotLine() {
  Draw r = walkDraw(2042);
  std::vector<Geometry> gs;
  const auto fixed = [&gs](double h, double g, double hu, double hl, double a, double er, double f) {
    const sm::DominantMode m = sm::Dominant({a, {{hl, 1.0}, {h, er}, {hu, 1.0}}, g, {1}}, f);
    gs.push_back({"SLOT\nMM GHZ\nH=" + text(h) + " G=" + text(g) + " HU=" + text(hu) + " HL=" + text(hl) +
                      " A=" + text(a) + " ER=" + text(er) + "\nF=" + text(f) + "\n",
                  {{"Keff", m.keff, -1, f}, {"Z0", m.Z}}});
  };
  // Tall air below: the search settled on a mode of the box below the slot's (Keff 0.366 and
  // 79.4 ohms for 1.494 and 213.2).
  fixed(1.45922506, 1.74603927, 1.75807762, 14.2092695, 4.84311533, 5.15522575, 14.3870125);
  // A few micrometres of air above and tall air below: the box's dominant mode is a wave across
  // its height (Keff 0.772, 0.1 ohm), above the slot's 0.402 (told).
  fixed(1.14242685, 0.17109476, 0.0107278191, 9.50937176, 7.16521406, 5.24396706, 25.5551491);
  // Beyond the substrate's bound (H/lambda0 0.094 on ER 18): the box's dominant mode, Keff 10.58 and
  // 0.061 ohm, lies beside a pole of the determinant, which the full-wave solution's grid once
  // passed over (it gave the mode below, 8.10 and 0.42 ohm).
  fixed(0.337198019, 0.0582168028, 0.0134898648, 0.850344777, 3.84798384, 18.021759, 84.0149384);
  // Thin air above and below: the search settled on roots of the box odd about its centre, with no
  // voltage across the slot (Keff 1.59 and 7.4 ohms for 0.591 and 2.31; 15.68 and 0.11 ohm for
  // 14.97 and 2.41, which is refused: the box below the metal carries a mode above the one found).
  fixed(0.88413167, 1.16352594, 0.00550466217, 3.75418735, 7.00625849, 5.99822903, 33.7069588);
  fixed(0.231021568, 0.141028479, 0.750820637, 0.00179111608, 3.90657234, 18.0739136, 66.3141251);
  for (int i = 0; i < walkLines(18); ++i) {
    const double h = r.logUniform(0.2, 1.5), er = r.uniform(2, 20), g = h * r.logUniform(0.1, 2);
    // Air 1 to 10 H below and above; in every third line the air below from 1 um to 20 H, in the
    // next the air above. (Thin air on both sides at once leaves the full-wave solution no mode.)
    double hl = h * r.logUniform(1, 10);
    double hu = h * r.logUniform(1, 10);
    if (i % 3 == 0)
      hl = r.logUniform(kThinnestShield, 20 * h);
    if (i % 3 == 1)
      hu = r.logUniform(kThinnestShield, 20 * h);
    const double a = g + h * r.logUniform(2, 20);
    // h/lambda0 from 0.005 to 0.1
    const double f = r.logUniform(0.005, 0.1) * 299.792458 / h;
    const sm::SlotBox box{a, {{hl, 1.0}, {h, er}, {hu, 1.0}}, g, {1}};
    sm::DominantMode m = sm::Dominant(box, f);
    // Near its cut-off (Keff below 1) the full-wave solution's default basis is up to 1 % off
    // itself: there it takes the larger one.
    if (m.keff < 1)
      m = sm::Dominant(box, f, kLargerFullWaveBasis);
    // Above ER 15 the default basis is up to 1.1 % off itself (ER 18.6 and 19.4 at H/lambda0 0.01
    // to 0.02: with the larger one the two agree within 0.54 %), which costs a whole walk several
    // times over there: those lines are held to the 1 % with that allowance.
    const double accuracy = er > 15 ? kSlotAccuracy + kSlotHighErBasis : kSlotAccuracy;
    // Close to the box's cut-off Keff is a small difference of large terms: it is held to
    // kSlotNearCutOff in itself (0.00075 at Keff 0.038).
    const double keffAccuracy = std::max(accuracy, kSlotNearCutOff / m.keff);
    gs.push_back({"SLOT\nMM GHZ\nH=" + text(h) + " G=" + text(g) + " HU=" + text(hu) + " HL=" + text(hl) +
                      " A=" + text(a) + " ER=" + text(er) + "\nF=" + text(f) + "\n",
                  {{"Keff", m.keff, -1, f, keffAccuracy}, {"Z0", m.Z, -1, 0, accuracy}}});
  }
  return gs;
}

enum class Fins { kUnilateral, kBilateral };

// A fin line in a guide A by B1: the fins in the guide's middle plane, the substrate beside them
// (unilateral), or the substrate in the middle with fins on both faces (bilateral). Half of the
// guides are drawn in the region where the fitted forms were measured to hold (a standard guide,
// B1 = A/2, on a substrate of low ER), half anywhere in the ranges the models check; whether a
// guide lies in the region is judged here from its inputs and the Keff shown.
std::vector<Geometry> finLine(Fins fins, double keffAccuracy, double z0Accuracy) {
  Draw r = walkDraw(fins == Fins::kUnilateral ? 2043 : 2044);
  std::vector<Geometry> gs;
  const bool bilateral = fins == Fins::kBilateral;
  for (int i = 0; i < walkLines(27); ++i) {
    const bool inside = i % 2 == 1;
    const double A = r.logUniform(2, 20), b1 = A * (inside ? 0.5 : r.uniform(0.3, 0.7));
    const double h =
        A * (inside ? r.logUniform(1.0 / 64, 0.12) : r.logUniform(1.0 / 64, bilateral ? 0.125 : 0.25));
    const double er = inside ? r.uniform(1.5, 2.5) : r.uniform(1.5, 3.7);
    const double w = b1 * (inside ? r.logUniform(0.31, 0.95) : r.logUniform(1.0 / 32, 0.95));
    const double b1l = inside ? r.uniform(0.3, 0.44) : r.uniform(bilateral ? 0.15 : 0.25, 0.6);
    const double f = b1l * 299.792458 / b1;
    const double hl = bilateral ? (A - h) / 2 : A / 2 - h, hu = bilateral ? (A - h) / 2 : A / 2;
    // The bilateral line's own mode has the same field in both slots (the box is symmetric about
    // the substrate's middle); on thick substrates of higher ER the mode with opposite fields,
    // held in the substrate between the fins, can have the larger beta.
    const sm::SlotBox box{b1,
                          {{hl, 1.0}, {h, er}, {hu, 1.0}},
                          w,
                          bilateral ? std::vector<int>{0, 1} : std::vector<int>{1},
                          bilateral};
    const sm::DominantMode m = sm::Dominant(box, f);
    // The bilateral form's Z0 is the voltage-current impedance of one face's slot, which carries
    // half the current of the guide: 2 V/I. The unilateral form's is V^2/(2P).
    const double z0 = bilateral ? 2 * m.Zvi : m.Z;
    const bool region = b1 / A >= 0.45 && b1 / A <= 0.55 && b1l <= 0.45 && w / b1 >= 0.3 &&
                        (bilateral ? er <= 2.5 : er <= 2.6 && h / A <= 0.125);
    gs.push_back({std::string(bilateral ? "BIF" : "UNF") + "\nMM GHZ\nH=" + text(h) + " W=" + text(w) +
                      " HU=" + text(hu) + " HL=" + text(hl) + " B1=" + text(b1) + " ER=" + text(er) +
                      "\nF=" + text(f) + "\n",
                  {{"Keff", m.keff, -1, f, keffAccuracy}, {"Z0", z0, -1, 0, z0Accuracy}},
                  region ? (bilateral ? 0.7 : 0.5) : INFINITY});
  }
  return gs;
}

// What the walk does with each medium of the program: the cases it runs here, or where the medium
// is checked otherwise.
struct MediumEntry {
  std::vector<std::string> configurations; // "" is the single line
  std::string checkedElsewhere;
};

const std::map<std::string, MediumEntry> &mediaTable() {
  static const std::map<std::string, MediumEntry> table{
      {"MS", {{"", "CPL", "ACPL"}, ""}},
      {"SL", {{"", "CPL", "BCL", "OCL"}, ""}},
      {"OSL", {{""}, ""}},
      {"SS", {{"", "CPL"}, ""}},
      {"SLOT", {{""}, ""}},
      {"CPW", {{""}, ""}},
      {"GCPW", {{""}, ""}},
      {"ISF",
       {{}, "its inputs do not fix where its fins are insulated from the guide: no cross-section to solve"}},
      {"UNF", {{""}, ""}},
      {"BIF", {{""}, ""}},
      {"CAB", {{}, "an exact closed form: KezlineClosedForms"}},
      {"TWIN", {{}, "an exact closed form: KezlineClosedForms"}},
  };
  return table;
}

TEST(KezlineMedia, TheWalkKnowsEveryMediumAndConfigurationOfTheProgram) {
  const ProgramLists lists = programLists();
  ASSERT_GE(lists.media.size(), 10u);
  ASSERT_GE(lists.configurations.size(), 4u);
  std::set<std::string> configurations;
  for (const std::string &c : lists.configurations) {
    std::string upper;
    for (char ch : c)
      upper += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    configurations.insert(upper);
  }
  for (const std::string &m : lists.media) {
    const auto it = mediaTable().find(m);
    ASSERT_NE(it, mediaTable().end())
        << "the program offers the medium " << m << ", which the walk does not know";
    for (const std::string &c : it->second.configurations)
      EXPECT_TRUE(c.empty() || configurations.count(c) == 1)
          << m << " " << c << " is no configuration of the program";
    EXPECT_TRUE(!it->second.configurations.empty() || !it->second.checkedElsewhere.empty()) << m;
  }
  // Every configuration is walked for some medium, or named where it is not.
  for (const std::string &c : configurations) {
    bool walked = false;
    for (const auto &[m, e] : mediaTable())
      for (const std::string &mc : e.configurations)
        walked = walked || mc == c;
    EXPECT_TRUE(walked || mediaTable().at("MS").checkedElsewhere.find(c + ":") == 0) << c;
  }
  EXPECT_EQ(lists.media.size(), mediaTable().size());
}

// The slot line's spectral-domain solver has no range: its basis grows until its figures settle.
// Some boxes it cannot solve; it says so. Its impedance is V^2/(2P), as the full-wave solution's.
TEST(KezlineMedia, SlotLine) { expectAccurateOrTold({"SLOT", kSlotAccuracy, slotLine}, 0); }

// A deck analysing one slot line (lengths in mm, F in GHz) per case, each over kLengthMm.
template <typename Cases> std::string SlotDeck(const Cases &cases) {
  std::string deck = "NOBATCH\n";
  for (const auto &c : cases)
    deck += "RES\nSLOT\nMM GHZ\nH=" + text(c.h) + " G=" + text(c.g) + " HU=" + text(c.hu) +
            " HL=" + text(c.hl) + " A=" + text(c.a) + " ER=" + text(c.er) + "\nF=" + text(c.f) +
            "\nP=" + text(kLengthMm) + "\nana\n";
  return deck;
}

// Boxes in which the slot line's solver once said "not every mode was found" (a walk over the
// inputs): unilateral fin lines (A = B1) whose mode of small Keff it lost as its basis grew, the
// determinant falling below its search's thresholds, now found as the full-wave solution finds
// it; one whose Keff lay below the search's old floor of 0.1; and small boxes below the slots'
// cut-off, where the full-wave solution has no mode either, now told so.
TEST(KezlineMedia, SlotBoxesOnceSaidToMissAMode) {
  struct Case {
    double h, g, hu, hl, a, er, f;
    double keffAccuracy; // 0: the box is below its cut-off
    double z0Accuracy = 0.01;
    bool largerBasis = false; // of the full-wave solution, whose default is 1 % off near a cut-off
  };
  const Case cases[] = {
      {0.070701, 1.2642, 1.6851, 1.6144, 2.1912, 2.6492, 45.927, 0.01},
      {0.56129, 3.969, 3.3053, 2.744, 4.4197, 2.1371, 25.795, 0.01},
      {0.79039, 7.8141, 7.5854, 6.795, 10.54, 3.5904, 9.3216, 0.01},
      {0.1785, 6.2841, 5.431, 5.2525, 7.429, 2.1358, 21.038, 0.01},
      {0.29692, 4.2448, 4.5158, 4.2188, 5.1876, 3.5302, 15.952, 0.01},
      // Keff 0.009, a hair above the cut-off, where it is a small difference of large terms.
      {1.8613, 0.68676, 5.448, 13.724, 3.7506, 9.8905, 3.7296, 0.01, 0.01, true},
      {0.355, 0.020224, 0.33463, 0.67564, 2.8094, 14.764, 10.034, 0},
      {0.71842, 0.34387, 0.73569, 0.75681, 4.2012, 2.0664, 15.96, 0},
      {0.040168, 0.59655, 1.268, 1.2279, 1.3571, 1.8157, 58.654, 0},
  };
  const kezlinetest::DeckOutput r = kezlinetest::RunKezlineDeck(SlotDeck(cases), true);
  const std::vector<kezlinetest::Calculation> got = kezlinetest::Calculations(r.out);
  ASSERT_EQ(got.size(), std::size(cases)) << r.out;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    const kezlinetest::Calculation &k = got[i];
    // The analysis takes the air above and below the substrate up to 20 H.
    const sm::SlotBox box{
        c.a, {{std::min(c.hl, 20 * c.h), 1.0}, {c.h, c.er}, {std::min(c.hu, 20 * c.h), 1.0}}, c.g, {1}};
    sm::Settings settings;
    if (c.largerBasis)
      settings = kLargerFullWaveBasis;
    const sm::DominantMode m = sm::Dominant(box, c.f, settings);
    EXPECT_EQ(k.messages.find("not every mode"), std::string::npos) << c.h << "\n" << k.messages;
    if (c.keffAccuracy == 0) {
      EXPECT_TRUE(std::isnan(m.keff)) << c.h;
      EXPECT_NE(k.messages.find("the box is below their cut-off"), std::string::npos) << c.h << "\n"
                                                                                      << k.messages;
      continue;
    }
    ASSERT_TRUE(k.has("E") && k.has("Z0")) << c.h << "\n" << k.messages;
    const double keff = KeffOf(k, c.f);
    EXPECT_NEAR(keff / m.keff - 1, 0, c.keffAccuracy) << c.h;
    EXPECT_NEAR(k.results.at("Z0") / m.Z - 1, 0, c.z0Accuracy) << c.h;
  }
}

// Slot lines close to their box's cut-off (Keff 0.0038 to 0.11), where the solver's figures settle
// slowest, and one whose Z0 once jumped from basis to basis (a slot on ER 18.7 at H/lambda0 0.086:
// the search settled on roots of the box odd about its centre, which carry no voltage across the
// slot): each either settles within the 1 % the slot line is given with of the full-wave
// solution, taken to enough terms for that (its default basis is 2 % to 30 % off here), or says
// that its last two bases differ by more (Keff0038: Keff 0.0038; FinLine: a fin line, A = B1).
// One test per line: each takes seconds of both solvers.
struct SettlingSlot {
  const char *name;
  double h, g, hu, hl, a, er, f;
  bool settles;
};
void PrintTo(const SettlingSlot &c, std::ostream *out) { *out << c.name; }

class SlotLinesSettle : public ::testing::TestWithParam<SettlingSlot> {};

TEST_P(SlotLinesSettle, OrSayHowFarTheirLastBasesDiffer) {
  const SettlingSlot &c = GetParam();
  const kezlinetest::DeckOutput r = kezlinetest::RunKezlineDeck(SlotDeck(std::array{c}), true);
  const std::vector<kezlinetest::Calculation> got = kezlinetest::Calculations(r.out);
  ASSERT_EQ(got.size(), 1u) << r.out;
  const kezlinetest::Calculation &k = got[0];
  ASSERT_TRUE(k.has("E") && k.has("Z0")) << k.messages;
  const std::size_t told = k.messages.find("its last two bases give Z0 or Keff ");
  if (!c.settles) {
    ASSERT_NE(told, std::string::npos) << k.messages;
    // The figure it names is above the line's 1 %.
    EXPECT_GT(std::strtod(k.messages.c_str() + told + 35, nullptr), 1.0) << k.messages;
    return;
  }
  EXPECT_EQ(told, std::string::npos) << k.messages;
  const sm::SlotBox box{c.a, {{c.hl, 1.0}, {c.h, c.er}, {c.hu, 1.0}}, c.g, {1}};
  const sm::DominantMode m = sm::Dominant(box, c.f, kLargerFullWaveBasis);
  EXPECT_NEAR(KeffOf(k, c.f) / m.keff - 1, 0, 0.01);
  EXPECT_NEAR(k.results.at("Z0") / m.Z - 1, 0, 0.01);
}

INSTANTIATE_TEST_SUITE_P(
    KezlineMedia, SlotLinesSettle,
    ::testing::Values(
        SettlingSlot{"Keff0038", 1.8613, 0.68676, 5.448, 13.724, 3.7506, 9.8905, 3.727, true},
        SettlingSlot{"FinLine", 0.459168, 2.91427, 2.47899, 2.01982, 3.18179, 1.73077, 28.8903, true},
        SettlingSlot{"WideSlot", 0.998687, 5.42467, 19.0992, 0.650973, 7.56577, 12.9155, 7.03768, true},
        SettlingSlot{"NarrowSlot", 0.0793533, 0.0023423, 0.803395, 1.0779, 0.345893, 7.50814, 30.4765, true},
        SettlingSlot{"JumpingZ0", 0.091665, 0.528904, 1.53603, 0.133856, 1.42938, 18.6515, 282.483, true}),
    [](const ::testing::TestParamInfo<SettlingSlot> &info) { return std::string(info.param.name); });

// Slots on substrates of high ER at high frequency (H/lambda0 0.11 to 0.2, beyond 0.25/sqrt(ER - 1),
// where the substrate under the slot's metal guides a wave of the slot's kind): the box holds
// several modes close together, the slot's coupled to the substrate's, and the solver's search
// settled on one below the box's dominant mode (Keff 3 % to 17 % and Z0 40 % to 1000 % off the
// full-wave solution) without a word. Each is within the slot line's 1 % of the full-wave dominant
// mode, or says that the box carries a mode above the one shown, or refuses its figures where the
// box below the slot's metal carries that mode (an error naming it).
TEST(KezlineMedia, SlotsBeyondTheSubstratesSurfaceWaveBoundAreToldOfTheModeAbove) {
  struct Case {
    double h, g, hu, hl, a, er, f;
  };
  const Case cases[] = {
      {0.756011, 0.100318, 10.6361, 0.916284, 9.98957, 19.4904, 44.6381},
      {0.652485, 0.110748, 1.4868, 1.3679, 10.5388, 15.3, 62.031},
      {1.97354, 5.67048, 15.7134, 20.3556, 52.2965, 12.315, 21.4392},
      {1.20388, 0.553058, 7.01238, 5.27965, 11.4184, 17.3714, 38.054},
      {1.29445, 1.59419, 2.07941, 25.1003, 31.1446, 12.2852, 32.6403},
      {1.2909, 0.17715, 2.46313, 11.7228, 25.5715, 7.98155, 35.0295},
      {0.314972, 0.142392, 6.17038, 1.49244, 6.195, 8.68455, 174.222},
      {0.81204, 0.188734, 0.852293, 6.45167, 9.51748, 16.4172, 71.9727},
  };
  const kezlinetest::DeckOutput r = kezlinetest::RunKezlineDeck(SlotDeck(cases), true);
  const std::vector<kezlinetest::Calculation> got = kezlinetest::Calculations(r.out);
  ASSERT_EQ(got.size(), std::size(cases)) << r.out;
  int told = 0, refused = 0;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    const kezlinetest::Calculation &k = got[i];
    const sm::SlotBox box{
        c.a, {{std::min(c.hl, 20 * c.h), 1.0}, {c.h, c.er}, {std::min(c.hu, 20 * c.h), 1.0}}, c.g, {1}};
    const sm::DominantMode m = sm::Dominant(box, c.f);
    // Where the box below the slot's metal carries that mode, the figures are refused: the mode
    // found lies more than 1 % below the full-wave dominant mode, and the mode named above it.
    const std::size_t region = k.messages.find("Error: Slotline: the substrate and the air below it (HL)");
    if (region != std::string::npos) {
      ++refused;
      EXPECT_FALSE(k.has("Z0")) << k.messages;
      const double named = std::strtod(k.messages.c_str() + k.messages.find("about ", region) + 6, nullptr);
      const double found =
          std::strtod(k.messages.c_str() + k.messages.find("above the ", region) + 10, nullptr);
      EXPECT_GT(m.keff, found * 1.01) << k.messages;
      EXPECT_GT(named, found) << k.messages;
      continue;
    }
    ASSERT_TRUE(k.has("E") && k.has("Z0")) << c.h << "\n" << k.messages;
    const double keff = KeffOf(k, c.f);
    const bool accurate =
        std::fabs(keff / m.keff - 1) <= 0.01 && std::fabs(k.results.at("Z0") / m.Z - 1) <= 0.01;
    const std::size_t at = k.messages.find("Slotline: the box carries a mode of Keff ");
    if (at == std::string::npos) {
      EXPECT_TRUE(accurate) << c.h << ": Keff " << keff << " for " << m.keff << ", Z0 " << k.results.at("Z0")
                            << " for " << m.Z;
      continue;
    }
    ++told;
    // The mode it names lies above the one shown, as the full-wave dominant mode does.
    const double named = std::strtod(k.messages.c_str() + at + 41, nullptr);
    EXPECT_GT(named, keff * 1.0001) << k.messages;
    EXPECT_LT(named, c.er) << k.messages;
    EXPECT_GT(m.keff, keff * 1.01) << c.h;
  }
  EXPECT_EQ(told + refused, static_cast<int>(std::size(cases)));
  EXPECT_EQ(r.status, refused > 0 ? 1 : 0);
}

// Slots over a few micrometres of air below the substrate, below the substrate's surface-wave
// bound: the substrate then fills the box below the slot's metal, whose mode rises above the
// slot's, and the solver once gave a mode below the box's dominant one (Keff 20 % to 90 % and Z0
// 4 to 400 times off the full-wave solution) without a word. Where that mode lies above the one
// found the figures are refused, with exit 1; where it does not, a slot over 1 um of air is
// computed within the slot line's 1 %, nothing said.
TEST(KezlineMedia, SlotsOverThinAirBelowAreRefusedWhereTheBoxBelowCarriesAModeAbove) {
  struct Case {
    double h, g, hu, hl, a, er, f;
    bool refused;
  };
  const Case cases[] = {
      {0.266957581, 0.046536386, 4.06246042, 0.00376891694, 3.54060721, 12.4879618, 75.138298, true},
      {0.651163, 1.10174, 0.0669894, 0.00185811, 13.5861, 8.2743, 30.2263, true},
      {0.378939, 0.0952438, 0.00939946, 0.0520826, 4.76989, 13.089, 43.6331, true},
      {1.34978, 0.121673, 0.0171863, 0.0182074, 11.0125, 8.2263, 18.2442, true},
      {1.71531, 0.277467, 0.433522, 0.0013643, 23.3673, 17.6876, 4.1221, false},
      {0.888704, 0.0990177, 0.647291, 0.00114625, 2.75964, 9.32591, 21.5224, false},
  };
  const kezlinetest::DeckOutput r = kezlinetest::RunKezlineDeck(SlotDeck(cases), true);
  EXPECT_EQ(r.status, 1);
  const std::vector<kezlinetest::Calculation> got = kezlinetest::Calculations(r.out);
  ASSERT_EQ(got.size(), std::size(cases)) << r.out;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    const kezlinetest::Calculation &k = got[i];
    const sm::SlotBox box{c.a, {{c.hl, 1.0}, {c.h, c.er}, {c.hu, 1.0}}, c.g, {1}};
    const sm::DominantMode m = sm::Dominant(box, c.f);
    if (c.refused) {
      EXPECT_NE(k.messages.find("Error: Slotline: the substrate and the air below it (HL)"),
                std::string::npos)
          << c.h << "\n"
          << k.messages;
      EXPECT_FALSE(k.has("Z0")) << c.h;
      const std::size_t at = k.messages.find("above the ");
      ASSERT_NE(at, std::string::npos) << k.messages;
      EXPECT_GT(m.keff, 1.1 * std::strtod(k.messages.c_str() + at + 10, nullptr)) << k.messages;
      continue;
    }
    EXPECT_EQ(k.messages, "") << c.h;
    ASSERT_TRUE(k.has("E") && k.has("Z0")) << c.h;
    EXPECT_NEAR(KeffOf(k, c.f) / m.keff, 1, 0.01) << c.h;
    EXPECT_NEAR(k.results.at("Z0") / m.Z, 1, 0.01) << c.h;
  }
}

// Slots under a few micrometres of air above the metal near their box's cut-off: the box's
// determinant has a root just below the slot's mode that carries no voltage across the slot, and
// the solver once settled on it (Z0 4e-11 ohms where the full-wave solution gives 5.8, nothing
// said); one mode lies close to a pole of the thin layer's waves. Each is within the slot line's
// 1 % of the full-wave solution, nothing said.
TEST(KezlineMedia, SlotsUnderThinAirAboveNearTheirCutOffGiveTheSlotsMode) {
  struct Case {
    double h, g, hu, hl, a, er, f;
  };
  const Case cases[] = {
      {0.642, 0.118, 0.0038, 3.63, 5.04, 2.02, 32.7},
      {0.642, 0.118, 0.007, 3.63, 5.04, 2.02, 32.7},
      {1.10275, 0.206693, 0.00658352, 8.96912, 21.2865, 2.00981, 12.179},
  };
  const kezlinetest::DeckOutput r = kezlinetest::RunKezlineDeck(SlotDeck(cases), true);
  EXPECT_EQ(r.status, 0);
  const std::vector<kezlinetest::Calculation> got = kezlinetest::Calculations(r.out);
  ASSERT_EQ(got.size(), std::size(cases)) << r.out;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    const kezlinetest::Calculation &k = got[i];
    EXPECT_EQ(k.messages, "") << c.hu;
    ASSERT_TRUE(k.has("E") && k.has("Z0")) << c.hu;
    const sm::DominantMode m =
        sm::Dominant({c.a, {{c.hl, 1.0}, {c.h, c.er}, {c.hu, 1.0}}, c.g, {1}}, c.f, kLargerFullWaveBasis);
    EXPECT_NEAR(KeffOf(k, c.f) / m.keff, 1, 0.01) << c.hu;
    EXPECT_NEAR(k.results.at("Z0") / m.Z, 1, 0.01) << c.hu;
  }
}

// A walk of random slot lines (H/lambda0 0.002 to 0.2, ER 1.5 to 20) and unilateral fin lines as
// the slot line's box (A = B1, the fins in the guide's middle plane) through kezline against the
// full-wave solution, run on demand (KEZ_SLOT_WALK=<lines>): it prints each line whose figures lie
// off the full-wave solution by more than 1 % with what the result said, and the CPU kezline took.
TEST(KezlineMedia, SlotLineWalk) {
  const char *asked = std::getenv("KEZ_SLOT_WALK");
  if (asked == nullptr)
    GTEST_SKIP() << "KEZ_SLOT_WALK=<lines> runs it";
  struct Case {
    double h, g, hu, hl, a, er, f;
  };
  const int lines = std::atoi(asked);
  Draw r(2050);
  std::vector<Case> cases;
  for (int i = 0; i < lines; ++i) {
    const double h = r.logUniform(0.1, 2), er = r.uniform(1.5, 20);
    const double f = r.logUniform(0.002, 0.2) * 299.792458 / h;
    if (i % 3 == 2) {
      const double A = h * r.logUniform(4, 64), b1 = A * r.uniform(0.3, 0.7),
                   w = b1 * r.logUniform(1.0 / 32, 0.95);
      cases.push_back({h, w, A / 2, A / 2 - h, b1, er, f});
    } else {
      const double g = h * r.logUniform(0.05, 3);
      cases.push_back(
          {h, g, h * r.logUniform(1, 20), h * r.logUniform(1, 20), g + h * r.logUniform(1, 30), er, f});
    }
  }
  double cpu = 0;
  int off = 0, told = 0, settledOff = 0, beyondN = 0, beyondFine = 0, offBeyond = 0, toldFine = 0;
  for (std::size_t first = 0; first < cases.size(); first += kDeckGeometries) {
    const std::vector<Case> part(
        cases.begin() + static_cast<std::ptrdiff_t>(first),
        cases.begin() + static_cast<std::ptrdiff_t>(std::min(cases.size(), first + kDeckGeometries)));
    rusage before{}, after{};
    getrusage(RUSAGE_CHILDREN, &before);
    const kezlinetest::DeckOutput out = kezlinetest::RunKezlineDeck(SlotDeck(part), true);
    getrusage(RUSAGE_CHILDREN, &after);
    cpu += (after.ru_utime.tv_sec - before.ru_utime.tv_sec) +
           1e-6 * (after.ru_utime.tv_usec - before.ru_utime.tv_usec) +
           (after.ru_stime.tv_sec - before.ru_stime.tv_sec) +
           1e-6 * (after.ru_stime.tv_usec - before.ru_stime.tv_usec);
    const std::vector<kezlinetest::Calculation> got = kezlinetest::Calculations(out.out);
    ASSERT_EQ(got.size(), part.size());
    for (std::size_t i = 0; i < part.size(); ++i) {
      const Case &c = part[i];
      const kezlinetest::Calculation &k = got[i];
      const sm::SlotBox box{
          c.a, {{std::min(c.hl, 20 * c.h), 1.0}, {c.h, c.er}, {std::min(c.hu, 20 * c.h), 1.0}}, c.g, {1}};
      if (!k.has("E") || !k.has("Z0")) {
        if (!std::isnan(sm::DominantKeff(box, c.f)))
          std::printf("NONE   h=%.6g g=%.6g hu=%.6g hl=%.6g a=%.6g er=%.6g f=%.6g %s", c.h, c.g, c.hu, c.hl,
                      c.a, c.er, c.f, k.messages.c_str());
        continue;
      }
      const double keff = KeffOf(k, c.f);
      sm::DominantMode m = sm::Dominant(box, c.f);
      double dk = keff / m.keff - 1, dz = k.results.at("Z0") / m.Z - 1;
      if (!(std::fabs(dk) <= 0.01 && std::fabs(dz) <= 0.01)) {
        m = sm::Dominant(box, c.f, kLargerFullWaveBasis);
        dk = keff / m.keff - 1;
        dz = k.results.at("Z0") / m.Z - 1;
      }
      const bool beyond = c.h * c.f / 299.792458 > 0.25 / std::sqrt(c.er - 1);
      beyondN += beyond ? 1 : 0;
      // Strips too far apart for the solver to tell the modes apart (ZE equal to ZO) have no
      // coupling in dB: kezline says so of K alone, and their impedances are still checked.
      const bool uncoupled = k.has("ZE") && k.has("ZO") && k.results.at("ZE") == k.results.at("ZO") &&
                             k.messages == std::string(kUncoupled) + "\n";
      const bool says = !k.messages.empty() && !uncoupled;
      if (std::fabs(dk) <= 0.01 && std::fabs(dz) <= 0.01) {
        beyondFine += beyond ? 1 : 0;
        toldFine += says ? 1 : 0;
        continue;
      }
      ++off;
      offBeyond += beyond ? 1 : 0;
      told += says ? 1 : 0;
      settledOff += says ? 0 : 1;
      std::printf(
          "%s h=%.6g g=%.6g hu=%.6g hl=%.6g a=%.6g er=%.6g f=%.6g h/l0=%.4f keff %.5g fw %.5g (%+.2f%%) "
          "Z0 %.5g fw %.5g (%+.2f%%) %s",
          says ? "told  " : "SILENT", c.h, c.g, c.hu, c.hl, c.a, c.er, c.f, c.h * c.f / 299.792458, keff,
          m.keff, 100 * dk, k.results.at("Z0"), m.Z, 100 * dz, says ? k.messages.c_str() : "\n");
    }
  }
  std::printf("walk: %d lines, %d off by more than 1 %% (%d told, %d silent); kezline CPU %.1f s\n", lines,
              off, told, settledOff, cpu);
  std::printf(
      "beyond the surface-wave bound: %d lines, %d within 1 %%; off and beyond %d; told and within 1 %% %d\n",
      beyondN, beyondFine, offBeyond, toldFine);
}

// The fin lines' fitted forms hold only in a region of the ranges they check (kezline.md gives
// the numbers), and there only as well as stated: the unilateral line's Keff within 6 %, its Z0
// within 17 %; the bilateral line's Keff within 4 %, its Z0 (2 V/I of the full-wave mode) within
// 13 %. Outside the region the result says so.
TEST(KezlineMedia, UnilateralFinLine) {
  expectAccurateOrTold({"UNF", 0.22, [] { return finLine(Fins::kUnilateral, 0.07, 0.22); }}, 0);
}
TEST(KezlineMedia, BilateralFinLine) {
  expectAccurateOrTold({"BIF", 0.17, [] { return finLine(Fins::kBilateral, 0.055, 0.17); }}, 0);
}

// A synthesis is judged as its analysis: the width it finds carries the warning, once, where the
// analysis of that width does (a WR-28 guide at Ka band; the unilateral line's narrow slots and
// the bilateral line's ER of 3 lie outside the region).
TEST(KezlineMedia, FinLineSynthesisIsToldAsItsAnalysis) {
  struct Case {
    const char *lines;
    bool told;
  };
  const Case cases[] = {
      {"UNF\nMM GHZ\nH=0.254 HU=3.556 HL=3.302 B1=3.556 ER=2.22 Z0=200\nF=35\n", true},
      {"UNF\nMM GHZ\nH=0.254 HU=3.556 HL=3.302 B1=3.556 ER=2.22 Z0=360\nF=35\n", false},
      {"BIF\nMM GHZ\nH=0.254 HU=3.429 HL=3.429 B1=3.556 ER=2.22 Z0=460\nF=30\n", false},
      {"BIF\nMM GHZ\nH=0.254 HU=3.429 HL=3.429 B1=3.556 ER=3 Z0=460\nF=30\n", true},
  };
  std::string deck = "NOBATCH\n";
  for (const Case &c : cases)
    deck += "RES\n" + std::string(c.lines) + "syn\nana\n";
  const kezlinetest::DeckOutput r = kezlinetest::RunKezlineDeck(deck, true);
  const std::vector<kezlinetest::Calculation> got = kezlinetest::Calculations(r.out);
  ASSERT_EQ(got.size(), 2 * std::size(cases)) << r.out;
  EXPECT_EQ(r.status, 0);
  for (std::size_t i = 0; i < std::size(cases); ++i)
    for (const kezlinetest::Calculation &k : {got[2 * i], got[2 * i + 1]}) {
      ASSERT_TRUE(k.has("Z0")) << cases[i].lines << k.messages;
      EXPECT_EQ(occurrences(k.messages, kInaccurateWarning), cases[i].told ? 1u : 0u)
          << cases[i].lines << k.messages;
    }
}

TEST(KezlineMedia, OpenMicrostrip) {
  expectAccurateOrTold({"MS", 0.003, [] { return microstrip(false); }}, kStaticGHz);
}
// Each covered strip is held to its model's accuracy (coveredStripAccuracy).
TEST(KezlineMedia, CoveredMicrostrip) {
  expectAccurateOrTold({"MS HU", 0, [] { return microstrip(true); }}, kStaticGHz);
}
TEST(KezlineMedia, OpenCoupledMicrostrip) {
  expectAccurateOrTold({"MS CPL", 0, [] { return coupledMicrostrip(false); }}, kStaticGHz);
}
TEST(KezlineMedia, CoveredCoupledMicrostrip) {
  expectAccurateOrTold({"MS CPL HU", 0, [] { return coupledMicrostrip(true); }}, kStaticGHz);
}
TEST(KezlineMedia, AsymmetricCoupledMicrostrip) {
  expectAccurateOrTold({"MS ACPL", 0.05, asymmetricMicrostrip}, kStaticGHz);
}
TEST(KezlineMedia, Stripline) { expectAccurateOrTold({"SL", 0, stripline, true}, 1); }
TEST(KezlineMedia, EdgeCoupledStripline) {
  expectAccurateOrTold({"SL CPL", 0, edgeCoupledStripline, true}, 1);
}
TEST(KezlineMedia, BroadsideCoupledStripline) { expectAccurateOrTold({"SL BCL", 0, broadsideStripline}, 1); }
TEST(KezlineMedia, OffsetCoupledStripline) { expectAccurateOrTold({"SL OCL", 0, offsetCoupledStripline}, 1); }
TEST(KezlineMedia, OffsetStripline) { expectAccurateOrTold({"OSL", 0, offsetStripline}, 1); }
TEST(KezlineMedia, GroundedCoplanarWaveguide) { expectAccurateOrTold({"GCPW", 0, groundedCoplanar}, 1); }
TEST(KezlineMedia, CoplanarWaveguide) { expectAccurateOrTold({"CPW", 0, coplanar}, kStaticGHz); }

// One side of a model's range through kezline: the analysis of a line and its field solution, and a
// synthesis on the line's substrate (none where empty), each with what it says (empty: nothing; of
// a synthesis, a part of it).
struct RangeSide {
  std::string analysis, says;
  fs::Mode truth;
  bool shown;
  std::string synthesis, synthesisSays;
  bool synthesisShown;
};

// Inside the range nothing is said and the figures lie within the model's accuracy of the field
// solution; a little outside, the figures stand with the warning; beyond the margin (25 % past the
// bound) they are asterisks, not sent, with the error, and kezline ends with 1. A synthesis whose
// line lies outside says what the analysis of that line says.
void expectToldAsItsRangeSays(const std::vector<RangeSide> &cases, double accuracyZ0, double accuracyKeff,
                              double fGHz, bool modelHigh) {
  for (const RangeSide &c : cases) {
    SCOPED_TRACE(c.analysis);
    const kezlinetest::DeckOutput r =
        kezlinetest::RunKezlineDeck("NOBATCH\nRES\n" + c.analysis + "P=" + text(kLengthMm) + "\nana\n", true);
    const std::vector<kezlinetest::Calculation> got = kezlinetest::Calculations(r.out);
    ASSERT_EQ(got.size(), 1u) << r.out;
    const kezlinetest::Calculation &k = got[0];
    EXPECT_EQ(k.messages, c.says.empty() ? std::string() : c.says + "\n");
    EXPECT_EQ(r.status, c.shown ? 0 : 1);
    ASSERT_EQ(k.has("Z0"), c.shown);
    if (!c.shown) {
      EXPECT_NE(r.out.find("   ******    ******"), std::string::npos) << r.out;
      continue;
    }
    if (modelHigh) {
      EXPECT_GT(k.results.at("Z0"), c.truth.Z);
    }
    if (!c.says.empty())
      continue;
    EXPECT_NEAR(k.results.at("Z0") / c.truth.Z - 1, 0, accuracyZ0);
    EXPECT_NEAR(KeffOf(k, fGHz) / c.truth.keff - 1, 0, accuracyKeff);
  }
  for (const RangeSide &c : cases) {
    if (c.synthesis.empty())
      continue;
    SCOPED_TRACE(c.synthesis);
    const kezlinetest::DeckOutput r =
        kezlinetest::RunKezlineDeck("NOBATCH\nRES\n" + c.synthesis + "syn\n", true);
    const std::vector<kezlinetest::Calculation> got = kezlinetest::Calculations(r.out);
    ASSERT_EQ(got.size(), 1u) << r.out;
    EXPECT_EQ(got[0].has("W"), c.synthesisShown) << got[0].messages;
    EXPECT_EQ(r.status, c.synthesisShown ? 0 : 1);
    if (c.synthesisSays.empty())
      EXPECT_EQ(got[0].messages, "");
    else
      EXPECT_NE(got[0].messages.find(c.synthesisSays), std::string::npos) << got[0].messages;
  }
}

// The ends of a model's words on a figure outside its range, and beyond its margin.
const std::string kOutsideRange = " it is used outside that range";
const std::string kBeyondMargin =
    " it is too far outside that range for a valid figure, which is shown as asterisks and not sent";

// Each side of the grounded coplanar waveguide's range, for the strip W = H on ER 9.8 under no
// cover or a cover, and a 50-ohm synthesis on the same substrate; its mapping is always high.
TEST(KezlineMedia, GroundedCoplanarWaveguideIsToldOutsideItsRange) {
  const std::string model =
      "Z0 and Keff: the model of the conformal mapping of the conductor-backed coplanar "
      "waveguide holds for G/H up to 1, G/HU up to 1; at ";
  struct Case {
    double g, hu; // in substrate heights (hu 0: none)
    std::string says;
    bool shown;
  };
  const Case cases[] = {
      {0.9, 0, "", true},
      {0.9, 3, "", true},
      {1.1, 0, "Warning: " + model + "G/H = 1.1" + kOutsideRange, true},
      {0.6, 0.5, "Warning: " + model + "G/HU = 1.2" + kOutsideRange, true},
      {2.0, 0, "Error: " + model + "G/H = 2" + kBeyondMargin, false},
  };
  std::vector<RangeSide> sides;
  for (const Case &c : cases)
    sides.push_back(
        {gcpwLines(1.0, 1.0, c.g, c.hu, 9.8), c.says,
         fs::ConductorBackedCoplanar(1.0, c.g, 1.0, 9.8, c.hu > 0 ? c.hu : 20.0), c.shown,
         "GCPW\nMM GHZ\nH=1 G=" + text(c.g) + (c.hu > 0 ? " HU=" + text(c.hu) : "") + " ER=9.8 Z0=50\nF=1\n",
         c.says, c.shown});
  expectToldAsItsRangeSays(sides, kGroundedCoplanarZ0, kGroundedCoplanarKeff, 1, true);
}

// Each bound of the coplanar waveguide's range between shields (H 1, ER 9.8), and 50-ohm syntheses
// whose cover lies outside, or whose slots' span does beyond the margin: the width they find is
// their own, the words on the bounds they keep are the analysis's.
TEST(KezlineMedia, CoplanarWaveguideIsToldOutsideItsRange) {
  const std::string model =
      "Z0 and Keff: the model of the conformal mapping of the coplanar waveguide between "
      "shields holds for (W+2G)/H up to 2, (W+2G)/HL up to 1, G/HU up to 1, "
      "(A-W-2G)/max(HU,H+HL) from 1.5; at ";
  struct Case {
    double w, g, hu, hl, a;
    std::string says;
    bool shown;
    bool synthesis;
    std::string synthesisSays;
    bool synthesisShown;
  };
  const Case cases[] = {
      {1.0, 0.4, 3, 2, 0, "", true, true, "", true},
      {0.5, 0.2, 0.3, 0.9, 5, "", true, true, "", true},
      {1.4, 0.35, 3, 3, 0, "Warning: " + model + "(W+2G)/H = 2.1" + kOutsideRange, true, false, "", false},
      {1.0, 0.4, 3, 1.6, 0, "Warning: " + model + "(W+2G)/HL = 1.125" + kOutsideRange, true, false, "",
       false},
      {1.0, 0.4, 0.36, 2, 0, "Warning: " + model + "G/HU = 1.11111" + kOutsideRange, true, true,
       "G/HU = 1.11111", true},
      {1.0, 0.4, 3, 2, 5.7, "Warning: " + model + "(A-W-2G)/max(HU,H+HL) = 1.3" + kOutsideRange, true, false,
       "", false},
      {1.0, 0.4, 0.2, 2, 0, "Error: " + model + "G/HU = 2" + kBeyondMargin, false, true, "G/HU = 2", false},
      {2.0, 1.0, 3, 2, 0, "Error: " + model + "(W+2G)/H = 4, (W+2G)/HL = 2" + kBeyondMargin, false, true,
       "(W+2G)/H = ", false},
  };
  std::vector<RangeSide> sides;
  for (const Case &c : cases)
    sides.push_back({cpwLines(1.0, c.w, c.g, c.hu, c.hl, c.a, 9.8), c.says,
                     fs::Coplanar(c.w, c.g, 1.0, 9.8, c.hu, c.hl, c.a), c.shown,
                     c.synthesis ? "CPW\nMM GHZ\nH=1 G=" + text(c.g) + " HU=" + text(c.hu) +
                                       " HL=" + text(c.hl) + " ER=9.8 Z0=50\nF=" + text(kStaticGHz) + "\n"
                                 : std::string(),
                     c.synthesisSays, c.synthesisShown});
  expectToldAsItsRangeSays(sides, kCoplanarAccuracy, kCoplanarAccuracy, kStaticGHz, false);
}

// The suspended lines' solver has no range: its basis grows until its figures settle.
TEST(KezlineMedia, SuspendedStripline) { expectAccurateOrTold({"SS", 0, suspended, true}, kSolverGHz); }
TEST(KezlineMedia, CoupledSuspendedStripline) {
  expectAccurateOrTold({"SS CPL", 0, coupledSuspended, true}, kSolverGHz);
}

// A suspended stripline in air (ER 1, taken as given), its strip midway between the box's walls
// and the box at least 9.5 times as wide as high, is a stripline of B = HL + H + HU: Cohn's exact
// zero-thickness form with the wave impedance of free space, within the solver's 0.2 %.
TEST(KezlineMedia, AirSuspendedStriplineIsCohnsStripline) {
  const double hl = 0.9, h = 0.2, hu = 1.1, b = hl + h + hu, a = 30;
  const auto cohn = [](long double w, long double b) {
    const auto agm = [](long double x, long double y) {
      for (int i = 0; i < 40; ++i) {
        const long double m = (x + y) / 2;
        y = std::sqrt(x * y);
        x = m;
      }
      return x;
    };
    const long double u = common::kPiLongDouble * w / (2 * b);
    return static_cast<double>(fs::kEta0 / 4 * agm(1, 1 / std::cosh(u)) / agm(1, std::tanh(u)));
  };
  const double widths[] = {0.15, 0.3, 0.6, 1.2, 2.5}; // W/B, the box within 101 W
  std::string deck = "NOBATCH\n";
  for (double wb : widths)
    deck += "RES\n" + ssLines("", h, wb * b, 0, hl, hu, a, 1.0) + "P=" + text(kLengthMm) + "\nana\n";
  const kezlinetest::DeckOutput r = kezlinetest::RunKezlineDeck(deck, true);
  const std::vector<kezlinetest::Calculation> got = kezlinetest::Calculations(r.out);
  ASSERT_EQ(got.size(), std::size(widths)) << r.out;
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(widths[i]);
    EXPECT_EQ(got[i].messages, "");
    ASSERT_TRUE(got[i].has("Z0"));
    EXPECT_NEAR(got[i].results.at("Z0") / cohn(widths[i] * b, b) - 1, 0, kSuspendedAccuracy);
    EXPECT_NEAR(KeffOf(got[i], kSolverGHz), 1.0, 1e-4);
  }
}

// ---- syntheses ---------------------------------------------------------------------------------

// A synthesis of a medium with a model range: its targets, and the field solution of the line it
// found (from the dimensions it sent, in millimetres).
struct SynthesisTruth {
  std::vector<double> z; // Z0, or ZE and ZO
  double accuracy;       // kezline.md's, for the line found
};
struct SynthesisCase {
  std::string lines; // up to and including the targets and the frequency
  std::function<SynthesisTruth(const kezlinetest::Calculation &)> truth;
};

// Random targets of every synthesis with a model range: a line sent is within the model's accuracy
// of the field solution of what was found (its figures those of the analysis), or the synthesis
// told that its line lies outside its model's range; one that sends nothing says why.
TEST(KezlineMedia, SynthesesLandInsideTheirModelsRangesOrSaySo) {
  SCOPED_TRACE("KEZ_MEDIA_SEED=" + std::to_string(walkSeed()));
  Draw r = walkDraw(2041);
  struct Kind {
    const char *name;
    std::function<SynthesisCase()> draw;
  };
  const auto at = [](const kezlinetest::Calculation &k, const char *key) {
    return k.has(key) ? k.results.at(key) : NAN;
  };
  const std::vector<Kind> kinds{
      {"SL BCL",
       [&] {
         const double b = r.logUniform(0.5, 3), er = r.uniform(1, 10),
                      ze = r.uniform(30, 120) / std::sqrt(er);
         const double zo = ze * r.uniform(0.3, 0.9);
         return SynthesisCase{"SL BCL\nMM GHZ\nB=" + text(b) + " ER=" + text(er) + " ZE=" + text(ze) +
                                  " ZO=" + text(zo) + "\nF=1\n",
                              [=, &at](const kezlinetest::Calculation &k) {
                                const fs::PairModes p =
                                    fs::BroadsideCoupledStripline(at(k, "W"), at(k, "S"), b, er);
                                return SynthesisTruth{{p.even.Z, p.odd.Z}, kBroadsideAccuracy};
                              }};
       }},
      {"SL OCL",
       [&] {
         const double b = r.logUniform(0.5, 3), er = r.uniform(1, 10), s = b * r.uniform(0.1, 0.6);
         const double ze = r.uniform(20, 80) / std::sqrt(er), zo = ze * r.uniform(0.3, 0.9);
         return SynthesisCase{
             "SL OCL\nMM GHZ\nB=" + text(b) + " S=" + text(s) + " ER=" + text(er) + " ZE=" + text(ze) +
                 " ZO=" + text(zo) + "\nF=1\n",
             [=, &at](const kezlinetest::Calculation &k) {
               const fs::PairModes p = fs::OffsetCoupledStripline(at(k, "W"), s, at(k, "WC"), b, er);
               return SynthesisTruth{{p.even.Z, p.odd.Z}, offsetPairAccuracy(at(k, "WC") / s)};
             }};
       }},
      {"OSL",
       [&] {
         const double b = r.logUniform(0.5, 3), bl = b * r.uniform(0.05, 0.5), er = r.uniform(1, 10);
         const double z0 = r.uniform(15, 120) / std::sqrt(er);
         return SynthesisCase{
             "OSL\nMM GHZ\nB=" + text(b) + " BL=" + text(bl) + " ER=" + text(er) + " Z0=" + text(z0) +
                 "\nF=1\n",
             [=, &at](const kezlinetest::Calculation &k) {
               return SynthesisTruth{{fs::OffsetStripline(at(k, "W"), b, bl, er).Z}, kOffsetStripAccuracy};
             }};
       }},
      {"MS HU",
       [&] {
         const double h = r.logUniform(0.2, 1.5), hu = h * r.logUniform(0.3, 20), er = r.uniform(2, 12);
         const double z0 = r.uniform(20, 120);
         return SynthesisCase{"MS\nMM GHZ\nH=" + text(h) + " HU=" + text(hu) + " ER=" + text(er) +
                                  " Z0=" + text(z0) + "\nF=" + text(kStaticGHz) + "\n",
                              [=, &at](const kezlinetest::Calculation &k) {
                                return SynthesisTruth{{fs::Microstrip(at(k, "W"), h, er, hu).Z},
                                                      coveredStripAccuracy(h, at(k, "W"), hu)};
                              }};
       }},
      {"GCPW",
       [&] {
         const double h = r.logUniform(0.2, 1.5), g = h * r.logUniform(0.05, 1.5), er = r.uniform(2, 12);
         const double z0 = r.uniform(25, 100);
         return SynthesisCase{"GCPW\nMM GHZ\nH=" + text(h) + " G=" + text(g) + " ER=" + text(er) +
                                  " Z0=" + text(z0) + "\nF=1\n",
                              [=, &at](const kezlinetest::Calculation &k) {
                                return SynthesisTruth{
                                    {fs::ConductorBackedCoplanar(at(k, "W"), g, h, er, 20 * h).Z},
                                    kGroundedCoplanarZ0};
                              }};
       }},
      {"CPW",
       [&] {
         const double h = r.logUniform(0.2, 1.5), g = h * r.logUniform(0.05, 0.8), er = r.uniform(2, 12);
         const double hu = h * r.logUniform(0.5, 20), hl = h * r.logUniform(0.5, 20), z0 = r.uniform(30, 110);
         return SynthesisCase{
             "CPW\nMM GHZ\nH=" + text(h) + " G=" + text(g) + " HU=" + text(hu) + " HL=" + text(hl) +
                 " ER=" + text(er) + " Z0=" + text(z0) + "\nF=" + text(kStaticGHz) + "\n",
             [=, &at](const kezlinetest::Calculation &k) {
               return SynthesisTruth{{fs::Coplanar(at(k, "W"), g, h, er, hu, hl, 0).Z}, kCoplanarAccuracy};
             }};
       }},
  };
  for (const Kind &kind : kinds) {
    std::vector<SynthesisCase> cases;
    for (int i = 0; i < walkLines(8); ++i)
      cases.push_back(kind.draw());
    // In decks of a few, each of which shows all its messages.
    std::vector<kezlinetest::Calculation> got;
    for (std::size_t first = 0; first < cases.size(); first += kDeckGeometries) {
      std::string deck = "NOBATCH\n";
      for (std::size_t i = first; i < std::min(cases.size(), first + kDeckGeometries); ++i)
        deck += "RES\n" + cases[i].lines + "syn\n";
      const std::vector<kezlinetest::Calculation> part =
          kezlinetest::Calculations(kezlinetest::RunKezlineDeck(deck, true).out);
      got.insert(got.end(), part.begin(), part.end());
    }
    ASSERT_EQ(got.size(), cases.size()) << kind.name;
    int sent = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const kezlinetest::Calculation &k = got[i];
      SCOPED_TRACE(std::string(kind.name) + "\n" + cases[i].lines + k.messages);
      if (k.messages.find("Error:") != std::string::npos) {
        EXPECT_FALSE(k.has("W"));
        continue;
      }
      if (!k.has("W")) {
        ADD_FAILURE() << "no line sent, and no error says why";
        continue;
      }
      ++sent;
      const SynthesisTruth truth = cases[i].truth(k);
      const std::vector<double> shown = truth.z.size() == 1 ? std::vector<double>{at(k, "Z0")}
                                                            : std::vector<double>{at(k, "ZE"), at(k, "ZO")};
      for (std::size_t j = 0; j < truth.z.size(); ++j)
        EXPECT_TRUE(std::fabs(shown[j] / truth.z[j] - 1) <= truth.accuracy || !k.messages.empty())
            << shown[j] << " for " << truth.z[j];
    }
    EXPECT_GE(sent, 1) << kind.name;
  }
}

} // namespace
