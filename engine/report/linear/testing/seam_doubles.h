// Link-time doubles of the linear analysis's conversions and noise parameters: each call is
// recorded, and the double loads into the working matrix what the test gave (no arithmetic).
#pragma once

#include <complex>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qjeng::doubles {

struct Call {
  std::string name;
  int32_t from = 0; // MatConv: the form and target kind it was given
  int32_t to = 0;
  int32_t n = 0;
};

struct Log {
  std::vector<Call> calls;
  // Loaded into the working matrix by the next conversion, row by row.
  std::optional<std::vector<std::complex<float>>> result;
  // ClcNoi answers.
  float rn = 0.0f, gopt = 0.0f, bopt = 0.0f, fmin = 1.0f, f = 1.0f;
  int32_t noiseStatus = 0;
  void clear() { *this = Log{}; }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const Call &c : calls)
      out.push_back(c.name);
    return out;
  }
};
Log &log();

} // namespace qjeng::doubles
