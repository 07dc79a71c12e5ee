// Test support: the points of `qjeng trace` output, one complex value per data line.
#pragma once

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

} // namespace common::reftest
