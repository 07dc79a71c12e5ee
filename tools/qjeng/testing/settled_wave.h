// A settled waveform as a transient writes it (rows of uniform time and value): its frequency from
// the rising crossings of its mean, and the amplitude of its line at that frequency over the whole
// periods between the first and the last crossing.
#pragma once

#include <cmath>
#include <complex>
#include <istream>
#include <vector>

#include "common/numeric/constants.h"

namespace settled_wave {

struct Line {
  double f = NAN, amplitude = NAN;
};

// NaN figures where the rows hold fewer than three rising crossings.
inline Line SettledLine(std::istream &rows) {
  std::vector<double> t, v;
  for (double a = 0.0, b = 0.0; rows >> a >> b;) {
    t.push_back(a);
    v.push_back(b);
  }
  double mean = 0.0;
  for (const double x : v)
    mean += x / static_cast<double>(v.size());
  std::vector<size_t> at;
  std::vector<double> up;
  for (size_t i = 0; i + 1 < v.size(); ++i)
    if (v[i] < mean && v[i + 1] >= mean) {
      at.push_back(i);
      up.push_back(t[i] - (v[i] - mean) * (t[i + 1] - t[i]) / (v[i + 1] - v[i]));
    }
  Line line;
  if (up.size() < 3)
    return line;
  line.f = static_cast<double>(up.size() - 1) / (up.back() - up.front());
  std::complex<double> sum;
  for (size_t i = at.front(); i < at.back(); ++i)
    sum += v[i] * std::polar(1.0, -2.0 * common::kPi * line.f * t[i]);
  line.amplitude = 2.0 * std::abs(sum) / static_cast<double>(at.back() - at.front());
  return line;
}

} // namespace settled_wave
