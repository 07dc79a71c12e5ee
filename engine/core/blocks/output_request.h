// The current output request of the linear tables and the point words of the current table:
// which circuit, how, with which port terminations, and the frequency point being printed. The
// output dialogue and the linear run set them; the tables read them.
#pragma once

#include <array>
#include <complex>
#include <cstdint>

namespace qjeng {

using CplxF = std::complex<float>;

// Output codes of the tables.
enum OutputCode : int32_t {
  kOutS = 1,
  kOutY = 2,
  kOutZ = 3,
  kOutVG = 4,
  kOutSK = 5,
  kOutS2 = 6,
  kOutS4 = 7,
  kOutS5 = 8,
  kOutS6 = 9,
  kOutNoi = 10,
  kOutG = 11,
  kOutSdB = 12,
};

// Display kinds of a request.
enum DisplayMode : int32_t { kDispScreen = 1, kDispPlot = 2, kDispGraph = 3, kDispSpool = 4 };

inline constexpr int32_t kMaxOutPorts = 4;

// The current request: which circuit, how, and with which port terminations.
struct OutReq {
  int32_t circuit = 0; // 1-based index into the circuit table, 0 when none is chosen
  int32_t display = 0; // DisplayMode
  int32_t code = 0;    // OutputCode
  int32_t n = 0;       // port count, 1..4
  // Per port: 0 fixed termination; positive, the location of a frequency-dependent termination
  // record; negative, the same location negated (the headings then leave the terminations out).
  std::array<int32_t, kMaxOutPorts> portList{};
  std::array<CplxF, kMaxOutPorts> term{}; // ohms; term[0] is ZS, term[1] ZL
  int32_t resultLoc = 0;                  // location of the circuit's stored result block
  int32_t form = 0;                       // stored form word of the current point
  int32_t listPtr = 0;                    // request-list pointer (0: no stored request left)
};
OutReq &outReq();

// The point words of the current table.
struct LinPoint {
  int32_t counter = 0;    // point counter, from 1
  float frequency = 0.0f; // hertz
  int32_t toggle = 1;     // PointToggle: +1 prints this point
};
LinPoint &linPoint();

} // namespace qjeng
