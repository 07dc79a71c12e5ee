// Test support: the points of `qjeng trace` output, one complex value per data line.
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

} // namespace common::reftest
