// Test support: the points of `qjeng trace` output, one complex value per data line, and the values
// of the electrical performance table a nonlinear run prints.
#pragma once

#include <cmath>
#include <complex>
#include <sstream>
#include <string>
#include <vector>

namespace common::reftest {

// The values of the data lines ("X RE [IM]", a real response without IM); the heading lines
// ("trace ...", "x axis ...") and any line that does not start with two numbers are skipped.
inline std::vector<std::complex<double>> TracePoints(const std::string &out) {
  std::vector<std::complex<double>> v;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::istringstream w(line);
    double x = 0.0, re = 0.0, im = 0.0;
    if (line.rfind("trace", 0) == 0 || line.rfind("x axis", 0) == 0 || !(w >> x >> re))
      continue;
    if (!(w >> im))
      im = 0.0;
    v.emplace_back(re, im);
  }
  return v;
}

// The real value at x (within 1e-6 relative) of the printed trace, NaN when it has no such point.
inline double TraceValueAt(const std::string &out, double x) {
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::istringstream w(line);
    double at = 0.0, y = 0.0;
    if (line.rfind("trace", 0) != 0 && (w >> at >> y) && std::abs(at - x) <= 1e-6 * std::abs(x))
      return y;
  }
  return std::nan("");
}

// The value (dB) of the electrical performance table's row whose second line follows `title` (the
// last number before "(DB)" there), NaN when the table has no such row or value.
inline double PerformanceTableValue(const std::string &out, const std::string &title) {
  const size_t at = out.find(title);
  if (at == std::string::npos)
    return std::nan("");
  const size_t line = out.find('\n', at);
  std::istringstream w(out.substr(line + 1, out.find('\n', line + 1) - line - 1));
  double value = std::nan("");
  for (std::string word; w >> word && word != "(DB)";)
    try {
      value = std::stod(word);
    } catch (...) {
    }
  return value;
}

} // namespace common::reftest
