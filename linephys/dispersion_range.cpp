// Ranges of the dispersion laws and the judgement of a law's use against its range.
#include "linephys/dispersion_range.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace linephys {

namespace {

// The speed of light in mm*GHz: H/lambda0 = F*H/c.
constexpr double kLightMmGHz = 299.792458;

std::string number(double v, int digits = 4) {
  std::array<char, 32> buf{};
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::general, digits);
  return std::string(buf.data(), res.ptr);
}

std::string rangeText(const LawBound &b) {
  std::string t(b.name);
  if (b.low > 0.0 && b.high > 0.0)
    t += " " + number(b.low) + " to " + number(b.high);
  else if (b.high > 0.0)
    t += " up to " + number(b.high);
  else
    t += " from " + number(b.low);
  t += b.unit;
  return t;
}

bool below(const LawBound &b, double v) { return b.low > 0.0 && OutsideBelow(v, b.low); }
bool above(const LawBound &b, double v) { return b.high > 0.0 && OutsideAbove(v, b.high); }

// A value outside its range as used: six digits (ER 20.0001 is not "20"), more where six would
// read as the bound itself.
std::string outsideNumber(const LawBound &b, double v) {
  constexpr int kUsedDigits = 6;
  std::string t = number(v, kUsedDigits);
  for (int digits = kUsedDigits + 1; digits <= 9 && std::isfinite(v); ++digits) {
    const double shown = std::strtod(t.c_str(), nullptr);
    if (!(b.low > 0.0 && v < b.low && shown >= b.low) && !(b.high > 0.0 && v > b.high && shown <= b.high))
      break;
    t = number(v, digits);
  }
  return t;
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

LawJudgement JudgeLaw(const DispersionLaw &law, double frequency, std::array<double, 3> others,
                      double staticFigure, double figure) {
  LawJudgement j;
  bool frequencyOut = false, frequencyFar = false, otherOut = false;
  if (law.frequency.high > 0.0) {
    j.range = rangeText(law.frequency);
    frequencyOut = !std::isfinite(frequency) || above(law.frequency, frequency);
    frequencyFar = !(frequency <= kFrequencyMargin * law.frequency.high);
    if (frequencyOut)
      append(j.where, std::string(law.frequency.name) + " = " + outsideNumber(law.frequency, frequency) +
                          std::string(law.frequency.unit));
  }
  for (std::size_t i = 0; i < law.others.size(); ++i) {
    const LawBound &b = law.others[i];
    if (b.name.empty())
      continue;
    append(j.range, rangeText(b));
    const double v = others[i];
    if (below(b, v) || above(b, v) || !std::isfinite(v)) {
      otherOut = true;
      append(j.where, std::string(b.name) + " = " + outsideNumber(b, v));
    }
  }
  if (!frequencyOut && !otherOut)
    return j;
  const double move = std::fabs(figure / staticFigure - 1.0);
  const bool movedFar = !(move <= kFigureMoveMargin);
  j.use = frequencyFar || (otherOut && movedFar) ? LawUse::kBeyond : LawUse::kOutside;
  return j;
}

} // namespace linephys
