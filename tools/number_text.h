// Numbers typed on the developer tools' command lines and in their data files: the whole text
// must be the number, and it must be finite. And numbers as the tools print them.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace tools {

inline bool ParseNumber(std::string_view text, double &value) {
  if (text.empty())
    return false;
  const std::string s(text);
  char *end = nullptr;
  value = std::strtod(s.c_str(), &end);
  return end == s.c_str() + s.size() && std::isfinite(value);
}

// A whole number of at most `largest` in size.
inline bool ParseWhole(std::string_view text, double largest, int32_t &value) {
  double v = 0.0;
  if (!ParseNumber(text, v) || v != std::trunc(v) || std::abs(v) > largest)
    return false;
  value = static_cast<int32_t>(v);
  return true;
}

// A figure as the tools print it: a zero without a sign. A product such as the power -(V I) of a
// port that carries no current is -0, and "-0" reads as a figure below zero.
inline double Printed(double value) { return value == 0.0 ? 0.0 : value; }

} // namespace tools
