// The ranges in which the line media's own (static) models hold, beside the ranges of the
// dispersion laws (dispersion_range.h), and the judgement of one use of a model against its range.
//
// A model's range is the one its source states, narrowed where a field solution of the line's
// cross-section shows the model off its accuracy inside it (docs/programs/kezline.md gives the
// numbers). Each bound has a margin: a quantity past its bound but within the margin gives a figure
// with a warning; past the margin the figure is not valid. The judgement works on the numbers
// alone; the texts of a warning are built only when one is due.
#pragma once

#include <array>
#include <limits>
#include <string>
#include <string_view>

namespace linephys {

inline constexpr double kNoBound = std::numeric_limits<double>::infinity();

// One quantity of a model's range; its bounds hold themselves as the dispersion laws' do
// (OutsideBelow, OutsideAbove: within the rounding of single-precision input). Beyond lowMargin or
// highMargin the model gives no valid figure. A bound of -kNoBound or kNoBound is none.
struct ModelBound {
  std::string_view name; // as the report names it: "W/S", "HU/H"
  double low = -kNoBound, high = kNoBound;
  double lowMargin = -kNoBound, highMargin = kNoBound;
};

// At most this many quantities bound a model's range.
inline constexpr std::size_t kModelBounds = 6;
using ModelValues = std::array<double, kModelBounds>;

struct MediumModel {
  std::string_view figure;                     // what the model gives: "ZE and ZO", "Z0 and Keff"
  std::string_view source;                     // the model: author and year
  std::array<ModelBound, kModelBounds> bounds; // unused ones have no name
};

// A lower bound whose margin is 25 % below it, an upper one whose margin is 25 % above it.
inline constexpr double kModelMargin = 1.25;
constexpr ModelBound AtLeast(std::string_view name, double low) {
  return {name, low, kNoBound, low / kModelMargin, kNoBound};
}
constexpr ModelBound AtMost(std::string_view name, double high) {
  return {name, -kNoBound, high, -kNoBound, high * kModelMargin};
}
constexpr ModelBound Between(std::string_view name, double low, double high) {
  return {name, low, high, low / kModelMargin, high * kModelMargin};
}

// Broadside-coupled strips (Cohn 1960): ZE and ZO for W/S >= 0.7 (the strips wide against their
// separation, as Shelton's tight coupling asks) and W/(B - S) >= 0.35.
extern const MediumModel kBroadsideStrips;
// A strip off the centre between two planes, as the odd mode of a broadside pair (the strip and its
// image in the nearer plane, V away): W/(2 V) >= 0.35.
extern const MediumModel kOffsetStrip;
// Offset parallel-coupled strips (Shelton 1966), tight coupling: WC/S >= 0.7, W/(B - S) >= 0.35.
extern const MediumModel kOffsetStripsTight;
// The same, loose coupling: strips side by side (WC <= 0), W/(B + S) >= 0.5.
extern const MediumModel kOffsetStripsLoose;

// Open microstrip, static (Hammerstad and Jensen 1980): W/H 0.01 to 100, ER up to 128.
extern const MediumModel kOpenStrip;
// Open edge-coupled microstrip, static (Kirschning and Jansen 1984): W/H and S/H 0.1 to 10, ER up
// to 18.
extern const MediumModel kOpenPair;
// Open edge-coupled microstrip of unequal widths by its normal modes, each strip's capacitances
// taken from the symmetric pair of its own width: W2/W1 0.5 to 2 (the strips alike enough that
// each pair stands for the other's strip).
extern const MediumModel kAsymmetricPair;
// Microstrip under a cover more than one substrate height above it: Hammerstad and Jensen's strip
// with the fitted cover corrections, W/HU <= 0.5 (a strip narrow against its cover height), inside
// the open strip's range.
extern const MediumModel kCoveredStrip;
// Under a cover at most one substrate height above it: the strip as two half-striplines, one
// towards each plane, W/H >= 3 (a strip wide against both spacings).
extern const MediumModel kLowCoverStrip;
// Edge-coupled microstrip under a cover more than one substrate height above it: the fitted cover
// corrections, HU/H >= 10 and W/HU <= 0.1 (where the cover moves the figures little), inside the
// open pair's range.
extern const MediumModel kCoveredPair;
// The same under a low cover, as two pairs of half-striplines: W/H >= 6.
extern const MediumModel kLowCoverPair;

// The conductor-backed coplanar waveguide under a cover (conformal mapping of each half, the slots'
// plane taken as a magnetic wall): G/H and G/HU up to 1 (slots narrow against both the substrate
// and the cover, where the field in the slots keeps to their plane).
extern const MediumModel kConductorBackedCoplanar;

// The coplanar waveguide on a substrate between an upper and a lower shield (the partial
// capacitances of the conformal mapping, the slots' plane and the substrate's lower face taken as
// magnetic walls; no side walls): slots narrow against the substrate ((W+2G)/H up to 2) and the
// upper shield (G/HU up to 1), the lower shield no nearer than the slots are wide ((W+2G)/HL up to
// 1), and side walls, where a box width is given, no nearer the slots than 3/4 of the farther
// shield ((A-W-2G)/max(HU,H+HL) from 1.5).
extern const MediumModel kShieldedCoplanar;

// Where the fin lines' fitted forms meet a full-wave solution of the guide best, inside the ranges
// their models check: the unilateral line's for B1/A 0.45 to 0.55 (the guides of B1 = A/2 they
// were fitted in), W/B1 from 0.3, ER up to 2.6, B1/lambda0 up to 0.45, Keff from 0.5 (close to the
// cut-off the permittivity is a small difference of two large terms) and H/A up to 1/8; the
// bilateral line's for B1/A 0.45 to 0.55, ER up to 2.5, B1/lambda0 up to 0.45, Keff from 0.7 and
// W/B1 from 0.3 (its Z0 measured as the voltage-current impedance of one face's slot, 2 V/I).
// Outside them the figures stand with a warning; the margins are not used.
extern const MediumModel kUnilateralFin;
extern const MediumModel kBilateralFin;

enum class ModelUse { kInside, kOutside, kBeyond };

// Judges one use of a model: the quantities in the order of its bounds (NaN is beyond).
ModelUse JudgeModel(const MediumModel &model, const ModelValues &values);

// The texts of a warning: the model's range ("W/S from 0.7, W/(B-S) from 0.35") and the quantities
// outside it ("W/S = 0.42"), their numbers written as the dispersion laws' messages write theirs.
std::string ModelRangeText(const MediumModel &model);
std::string ModelOutsideText(const MediumModel &model, const ModelValues &values);

} // namespace linephys
