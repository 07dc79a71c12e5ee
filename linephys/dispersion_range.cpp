// Ranges of the dispersion laws and the judgement of a law's use against its range.
#include "linephys/dispersion_range.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace linephys {

namespace {

// The speed of light in mm*GHz: H/lambda0 = F*H/c.
constexpr double kLightMmGHz = 299.792458;

std::string number(double v, int digits) {
  std::array<char, 32> buf{};
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::general, digits);
  return std::string(buf.data(), res.ptr);
}

std::string rangeText(const LawBound &b) {
  std::string t(b.name);
  if (b.low > 0.0 && b.high > 0.0)
    t += " " + RangeBoundNumber(b.low) + " to " + RangeBoundNumber(b.high);
  else if (b.high > 0.0)
    t += " up to " + RangeBoundNumber(b.high);
  else
    t += " from " + RangeBoundNumber(b.low);
  t += b.unit;
  return t;
}

bool below(const LawBound &b, double v) { return b.low > 0.0 && OutsideBelow(v, b.low); }
bool above(const LawBound &b, double v) { return b.high > 0.0 && OutsideAbove(v, b.high); }
bool outside(const LawBound &b, double v) { return below(b, v) || above(b, v) || !std::isfinite(v); }

// A law's bound of 0 is none.
std::string outsideNumber(const LawBound &b, double v) {
  constexpr double kNone = std::numeric_limits<double>::infinity();
  return OutsideValueNumber(v, b.low > 0.0 ? b.low : -kNone, b.high > 0.0 ? b.high : kNone);
}

void append(std::string &list, const std::string &item) {
  if (!list.empty())
    list += ", ";
  list += item;
}

} // namespace

const DispersionLaw kKirschningJansenKeff{"Keff",
                                          "Kirschning and Jansen 1982",
                                          {"F*H", 0.0, 0.13 * kLightMmGHz, " GHz*mm"},
                                          {{{"ER", 1.0, 20.0, ""}, {"W/H", 0.1, 100.0, ""}, {}}}};
const DispersionLaw kKobayashiKeff{"Keff",
                                   "Kobayashi 1988",
                                   {"F*H", 0.0, 0.0, " GHz*mm"},
                                   {{{"ER", 1.0, 128.0, ""}, {"W/H", 0.1, 10.0, ""}, {}}}};
const DispersionLaw kJansenKirschningZ0{"Z0",
                                        "Jansen and Kirschning 1983",
                                        {"F*H", 0.0, 0.1 * kLightMmGHz, " GHz*mm"},
                                        {{{"ER", 1.0, 18.0, ""}, {"W/H", 0.1, 10.0, ""}, {}}}};
const DispersionLaw kKirschningJansenCoupled{
    "ZE, ZO and their Keff",
    "Kirschning and Jansen 1984",
    {"F*H", 0.0, 15.0, " GHz*mm"},
    {{{"ER", 1.0, 18.0, ""}, {"W/H", 0.1, 10.0, ""}, {"S/H", 0.1, 10.0, ""}}}};
const DispersionLaw kCoplanarDispersion{
    "Keff and Z0",
    "Frankel and others 1991",
    {"F/FTE", 0.0, 10.0, ""},
    {{{"ER", 1.5, 12.0, ""}, {"W/H", 0.1, 5.0, ""}, {"W/G", 0.1, 5.0, ""}}}};

std::string RangeBoundNumber(double bound) { return number(bound, 4); }

std::string OutsideValueNumber(double v, double low, double high) {
  constexpr int kUsedDigits = 6;
  std::string t = number(v, kUsedDigits);
  for (int digits = kUsedDigits + 1; digits <= 9 && std::isfinite(v); ++digits) {
    const double shown = std::strtod(t.c_str(), nullptr);
    if (!(v < low && shown >= low) && !(v > high && shown <= high))
      break;
    t = number(v, digits);
  }
  return t;
}

LawUse JudgeLaw(const DispersionLaw &law, double frequency, const std::array<double, 3> &others,
                double staticFigure, double figure) {
  const bool hasFrequency = law.frequency.high > 0.0;
  const bool frequencyOut = hasFrequency && (!std::isfinite(frequency) || above(law.frequency, frequency));
  bool otherOut = false;
  for (std::size_t i = 0; i < law.others.size(); ++i)
    otherOut = otherOut || (!law.others[i].name.empty() && outside(law.others[i], others[i]));
  if (!frequencyOut && !otherOut)
    return LawUse::kInside;
  const bool frequencyFar = hasFrequency && !(frequency <= kFrequencyMargin * law.frequency.high);
  const bool movedFar = !(std::fabs(figure / staticFigure - 1.0) <= kFigureMoveMargin);
  return frequencyFar || (otherOut && movedFar) ? LawUse::kBeyond : LawUse::kOutside;
}

std::string LawRangeText(const DispersionLaw &law) {
  std::string text;
  if (law.frequency.high > 0.0)
    text = rangeText(law.frequency);
  for (const LawBound &b : law.others)
    if (!b.name.empty())
      append(text, rangeText(b));
  return text;
}

std::string LawOutsideText(const DispersionLaw &law, double frequency, const std::array<double, 3> &others) {
  std::string text;
  if (law.frequency.high > 0.0 && (!std::isfinite(frequency) || above(law.frequency, frequency)))
    text = std::string(law.frequency.name) + " = " + outsideNumber(law.frequency, frequency) +
           std::string(law.frequency.unit);
  for (std::size_t i = 0; i < law.others.size(); ++i) {
    const LawBound &b = law.others[i];
    if (!b.name.empty() && outside(b, others[i]))
      append(text, std::string(b.name) + " = " + outsideNumber(b, others[i]));
  }
  return text;
}

} // namespace linephys
