// The ranges in which the published dispersion laws of the line models were fitted and checked,
// as their sources state them, and the judgement of one use of a law against its range.
//
// A law used outside its range gives a figure nobody has checked; a little outside, the figure is
// still close to what the law does inside, far outside it can be anything (the impedance law at
// ER 68 gives 80 times the static impedance). The judgement has three outcomes: inside; outside
// (the figure stands, with a warning); beyond the margin (the figure is not valid). The margin:
// - the frequency measure (F*H, F/FTE) more than 25 % above its bound, or
// - a width ratio or the permittivity outside its range while the law moves the figure more than
//   5 % away from its static value (near the static value every law gives the static figure,
//   whose own model covers a wider range, so a small move cannot be far wrong).
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace linephys {

// One quantity of a law's range; a bound of 0 is none.
struct LawBound {
  std::string_view name; // as the report names it: "F*H", "ER", "W/H"
  double low = 0.0, high = 0.0;
  std::string_view unit; // appended to the numbers: " GHz*mm", or empty
};

struct DispersionLaw {
  std::string_view figure;        // what the law gives: "Keff", "Z0", "ZE and ZO"
  std::string_view source;        // author and year
  LawBound frequency;             // the frequency measure: its upper bound
  std::array<LawBound, 3> others; // permittivity and width ratios; unused ones have no name
};

// Kirschning and Jansen 1982, effective permittivity of a microstrip: within 0.6 % for
// 0.1 <= W/H <= 100, 1 <= ER <= 20, H/lambda0 <= 0.13 (F*H <= 38.97 GHz*mm).
extern const DispersionLaw kKirschningJansenKeff;
// Kobayashi 1988, effective permittivity of a microstrip: within 0.6 % for 0.1 <= W/H <= 10,
// 1 <= ER <= 128, at any frequency.
extern const DispersionLaw kKobayashiKeff;
// Jansen and Kirschning 1983, characteristic impedance of a microstrip: 0.1 <= W/H <= 10,
// 1 <= ER <= 18, H/lambda0 <= 0.1 (F*H <= 29.98 GHz*mm).
extern const DispersionLaw kJansenKirschningZ0;
// Kirschning and Jansen 1984, even and odd modes of coupled microstrip: 0.1 <= W/H <= 10,
// 0.1 <= S/H <= 10, 1 <= ER <= 18, F*H <= 15 GHz*mm.
extern const DispersionLaw kKirschningJansenCoupled;
// The dispersion law of the coplanar waveguide (Frankel, Gupta and others 1991, after Hasnain
// and others 1986): within 5 % for 0.1 <= W/H <= 5, 0.1 <= W/G <= 5, 1.5 <= ER <= 12,
// F/FTE <= 10 (FTE the cut-off of the substrate's lowest TE surface wave).
extern const DispersionLaw kCoplanarDispersion;

// The bounds of a range hold the bound itself: a value counts as outside only beyond it by more than
// the rounding of single-precision input (a W/H of 0.1 typed as W = 0.0635, H = 0.635 may reach
// the model as 0.09999999). One rule for every range check of the line programs and their forms.
inline constexpr double kBoundTolerance = 1e-6;
inline bool OutsideAbove(double v, double high) { return v > high * (1.0 + kBoundTolerance); }
inline bool OutsideBelow(double v, double low) { return v < low * (1.0 - kBoundTolerance); }

// Margins beyond which a figure is not valid (see the head of this file).
inline constexpr double kFrequencyMargin = 1.25;
inline constexpr double kFigureMoveMargin = 0.05;

enum class LawUse { kInside, kOutside, kBeyond };

// Judges one use of a law: the frequency measure, the other quantities in the order of the law's
// `others`, and the figure with and without the law. It works on the numbers alone; the texts of a
// message come from the two functions below, once one is due.
LawUse JudgeLaw(const DispersionLaw &law, double frequency, const std::array<double, 3> &others,
                double staticFigure, double figure);

// The texts of a message: the law's range ("F*H up to 29.98 GHz*mm, ER 1 to 18, W/H 0.1 to 10")
// and the quantities outside it ("F*H = 35.6 GHz*mm, ER = 67.9").
std::string LawRangeText(const DispersionLaw &law);
std::string LawOutsideText(const DispersionLaw &law, double frequency, const std::array<double, 3> &others);

// The numbers of those texts, shared with the media's model ranges (model_range.h): a bound with
// four significant digits, and a value outside its bounds (an infinite bound is none) with six,
// more where six would read as the bound itself (ER 20.0001 is not "20").
std::string RangeBoundNumber(double bound);
std::string OutsideValueNumber(double v, double low, double high);

} // namespace linephys
