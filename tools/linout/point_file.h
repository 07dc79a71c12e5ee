// The point file of linout: one port circuit, its terminations, group-delay codes, stored
// requests and the stored result of every frequency point, as the linear analysis would leave them.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

namespace linout {

struct Point {
  float frequency = 0.0f;
  std::vector<float> values; // 2 n^2 words, row by row
  std::vector<float> noise;  // n^2 words when given
};

struct Request {
  int32_t kind = 0;
  int32_t code = 0;
};

struct PointFile {
  std::string name;
  int32_t n = 0;
  int32_t form = 2;
  std::array<std::complex<float>, 4> terms{{{50.0f, 0.0f}, {50.0f, 0.0f}, {50.0f, 0.0f}, {50.0f, 0.0f}}};
  std::vector<int32_t> gd;
  int32_t pairs = 0;
  std::vector<Point> points;
  std::vector<Request> requests;
  bool noise = false;
};

// Reads the file; false with "FILE:LINE: reason" (or "FILE: reason") in error.
bool ReadPointFile(const std::string &path, PointFile &out, std::string &error);

} // namespace linout
