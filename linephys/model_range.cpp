// Ranges of the line media's models and the judgement of a model's use against its range.
#include "linephys/model_range.h"

#include <array>
#include <cmath>

#include "linephys/dispersion_range.h"

namespace linephys {

namespace {

// Holds the table of model ranges and judges a set of values against one of them. Values are
// matched to bounds by position alone, so a caller must fill ModelValues in the order in which the
// model lists its quantities. JudgeModel gives the verdict; ModelRangeText and ModelOutsideText
// put the same bounds into words. All three skip slots without a name.
bool hasLow(const ModelBound &b) { return b.low > -kNoBound; }
bool hasHigh(const ModelBound &b) { return b.high < kNoBound; }

// Outside the bounds, which hold themselves within the rounding of single-precision input, as the
// dispersion laws' do; NaN is outside.
bool outside(const ModelBound &b, double v) {
  // NaN needs its own test, since ordinary comparisons with it are false.
  return OutsideBelow(v, b.low) || OutsideAbove(v, b.high) || std::isnan(v);
}

void append(std::string &list, const std::string &item) {
  if (!list.empty())
    list += ", ";
  list += item;
}

} // namespace

// Slots given as {} or not listed keep an empty name and are skipped. The margins follow from the
// factor 1.25: W/S may fall to 0.56 and W/(B-S) to 0.28 before the figure is invalid.
const MediumModel kBroadsideStrips{
    "ZE and ZO", "Cohn 1960", {{AtLeast("W/S", 0.7), AtLeast("W/(B-S)", 0.35), {}}}};
const MediumModel kOffsetStrip{"Z0",
                               "Cohn 1960 (the strip and its image in the nearer plane, V away)",
                               {{AtLeast("W/(2V)", 0.35), {}, {}}}};
const MediumModel kOffsetStripsTight{
    "ZE and ZO", "Shelton 1966, tight coupling", {{AtLeast("WC/S", 0.7), AtLeast("W/(B-S)", 0.35), {}}}};
// Side by side the overlap may be any negative number; past the margin the strips overlap by a
// third of their separation.
const MediumModel kOffsetStripsLoose{
    "ZE and ZO",
    "Shelton 1966, loose coupling",
    {{{"WC/S", -kNoBound, 0.0, -kNoBound, 0.35}, AtLeast("W/(B+S)", 0.5), {}}}};

// With the margins W/H reaches from 0.008 to 125 and ER from 0.8 to 160.
const MediumModel kOpenStrip{"Z0 and Keff",
                             "Hammerstad and Jensen 1980",
                             {{Between("W/H", 0.01, 100.0), Between("ER", 1.0, 128.0), {}}}};
const MediumModel kOpenPair{
    "ZE, ZO and their Keff",
    "Kirschning and Jansen 1984",
    {{Between("W/H", 0.1, 10.0), Between("S/H", 0.1, 10.0), Between("ER", 1.0, 18.0)}}};
const MediumModel kAsymmetricPair{"ZC1, ZC2, ZP1, ZP2 and their Keff",
                                  "the normal modes of the asymmetric pair from two symmetric pairs",
                                  {{Between("W2/W1", 0.5, 2.0), {}, {}}}};
// The cover ratio comes first here, before W/H and ER, and its margin ends at 0.5 * 1.25 = 0.625.
const MediumModel kCoveredStrip{"Z0 and Keff",
                                "Hammerstad and Jensen with the fitted cover corrections",
                                {{{"W/HU", -kNoBound, 0.5, -kNoBound, 0.5 * kModelMargin},
                                  Between("W/H", 0.01, 100.0),
                                  Between("ER", 1.0, 128.0)}}};
const MediumModel kLowCoverStrip{
    "Z0 and Keff", "two half-striplines (a strip under a low cover)", {{AtLeast("W/H", 3.0), {}, {}}}};
// The margins let HU/H fall to 8 and W/HU rise to 0.125. Five of the six slots are in use.
const MediumModel kCoveredPair{"ZE, ZO and their Keff",
                               "the coupled strips' fitted cover corrections",
                               {{AtLeast("HU/H", 10.0),
                                 {"W/HU", -kNoBound, 0.1, -kNoBound, 0.1 * kModelMargin},
                                 Between("W/H", 0.1, 10.0),
                                 Between("S/H", 0.1, 10.0),
                                 Between("ER", 1.0, 18.0)}}};
const MediumModel kLowCoverPair{"ZE, ZO and their Keff",
                                "two pairs of half-striplines (coupled strips under a low cover)",
                                {{AtLeast("W/H", 6.0), {}, {}}}};

const MediumModel kConductorBackedCoplanar{"Z0 and Keff",
                                           "the conformal mapping of the conductor-backed coplanar waveguide",
                                           {{AtMost("G/H", 1.0), AtMost("G/HU", 1.0), {}}}};

// Every quantity is a ratio of lengths the caller works out. The side-wall ratio is the only lower
// bound, with its margin at 1.5 / 1.25 = 1.2.
const MediumModel kShieldedCoplanar{"Z0 and Keff",
                                    "the conformal mapping of the coplanar waveguide between shields",
                                    {{AtMost("(W+2G)/H", 2.0), AtMost("(W+2G)/HL", 1.0), AtMost("G/HU", 1.0),
                                      AtLeast("(A-W-2G)/max(HU,H+HL)", 1.5)}}};

// JudgeModel still compares with these margins: ER = 3.5 is past 2.6 * 1.25 = 3.25 and gives
// kBeyond, not kOutside.
const MediumModel kUnilateralFin{"Z0 and Keff",
                                 "the fitted forms of the unilateral fin line",
                                 {{Between("B1/A", 0.45, 0.55),
                                   AtLeast("W/B1", 0.3),
                                   {"ER", -kNoBound, 2.6, -kNoBound, 2.6 * kModelMargin},
                                   {"B1/lambda0", -kNoBound, 0.45, -kNoBound, 0.45 * kModelMargin},
                                   AtLeast("Keff", 0.5),
                                   {"H/A", -kNoBound, 0.125, -kNoBound, 0.125 * kModelMargin}}}};
// The order differs from the unilateral line's: ER is second, Keff comes before W/B1, and there is
// no H/A. Values filled for one model must not be passed to the other.
const MediumModel kBilateralFin{"Z0 and Keff",
                                "the fitted forms of the bilateral fin line",
                                {{Between("B1/A", 0.45, 0.55),
                                  {"ER", -kNoBound, 2.5, -kNoBound, 2.5 * kModelMargin},
                                  {"B1/lambda0", -kNoBound, 0.45, -kNoBound, 0.45 * kModelMargin},
                                  AtLeast("Keff", 0.7),
                                  AtLeast("W/B1", 0.3),
                                  {}}}};

// The worst quantity decides. For W/S from 0.7 with its margin at 0.56, a value of 0.6 gives
// kOutside and 0.5 gives kBeyond.
ModelUse JudgeModel(const MediumModel &model, const ModelValues &values) {
  ModelUse use = ModelUse::kInside;
  for (std::size_t i = 0; i < model.bounds.size(); ++i) {
    const ModelBound &b = model.bounds[i];
    if (b.name.empty())
      continue;
    const double v = values[i];
    // Written as a negated range test so that NaN, which fails both comparisons, lands here.
    if (!(v >= b.lowMargin && v <= b.highMargin))
      return ModelUse::kBeyond; // NaN included
    // The loop goes on after this, because a later quantity may still be past its margin.
    if (outside(b, v))
      use = ModelUse::kOutside;
  }
  return use;
}

std::string ModelRangeText(const MediumModel &model) {
  std::string text;
  for (const ModelBound &b : model.bounds) {
    if (b.name.empty())
      continue;
    std::string t(b.name);
    // A bound open at both ends would fall to the last branch, so a named bound needs at least one
    // finite end.
    if (hasLow(b) && hasHigh(b))
      t += " " + RangeBoundNumber(b.low) + " to " + RangeBoundNumber(b.high);
    else if (hasHigh(b))
      t += " up to " + RangeBoundNumber(b.high);
    else
      t += " from " + RangeBoundNumber(b.low);
    append(text, t);
  }
  return text;
}

// Lists each quantity that outside() rejects, whether or not it is past its margin, and NaN too.
// The text is empty when none is outside.
std::string ModelOutsideText(const MediumModel &model, const ModelValues &values) {
  std::string text;
  for (std::size_t i = 0; i < model.bounds.size(); ++i) {
    const ModelBound &b = model.bounds[i];
    const double v = values[i];
    if (!b.name.empty() && outside(b, v))
      append(text, std::string(b.name) + " = " + OutsideValueNumber(v, b.low, b.high));
  }
  return text;
}

} // namespace linephys
