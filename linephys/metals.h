// Metals of the line models: the metal table (codes and bulk resistivities), thickness laws of
// thin gold and chromium films, the surface resistance and skin depth of a metallization of up to
// three layers, and the surface-roughness factor.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace linephys {

// The 23 metals. Index k (1..23) is row k-1. Codes are four characters, lower case,
// blank-padded; a metal word of the compiled circuit holds these four bytes.
struct MetalTable {
  static constexpr int32_t kCount = 23;
  // Four characters per metal, in index order.
  std::string_view codes = "au  cr  cu  mo  ag  ni  pd  pt  ta  ti  w   fe  al  mg  sn  in  "
                           "zn  zr  rh  ir  rc  sc  tn  ";
  // Bulk resistivity in micro-ohm-centimetres (gold follows its thin-film law; chromium its
  // thickness law below 1000 angstrom).
  std::array<double, kCount> rho{2.44, 18.0, 1.673, 5.69,  1.59, 8.707, 10.69, 10.62, 15.52, 55.0, 5.6,  9.66,
                                 2.65, 4.45, 11.55, 15.52, 5.68, 4.1,   4.51,  5.3,   1.673, 0.0,  250.0};

  // The four-character code of metal `index` (1..23), blank-padded.
  std::string_view code(int32_t index) const { return codes.substr(4 * (index - 1), 4); }
  // The code's four bytes as a single-precision word, as the compiled circuit stores it.
  uint32_t codeBits(int32_t index) const;
  // Index 1..23 of the metal whose code word equals `bits` bit for bit; 0 when none does.
  int32_t find(uint32_t bits) const;
};
const MetalTable &metalTable();

// Resistivity (micro-ohm-cm) of metal `index` for a layer `thick` angstrom thick. For gold a
// thickness below 300 is raised to 300 in the caller's variable. Keys 20425 (index outside
// 1..23) and 20225 (exponential-integral overflow); rho is then unchanged.
void Resis(double &thick, int32_t index, double &rho);

// Surface resistance Rs (ohms per square) and effective skin depth deff (cm) of n (1..3) layers
// of resistivity rho (micro-ohm-cm) and thickness t (cm) at f GHz. Empty and zero-thickness slots
// are squeezed out of the caller's arrays.
void LayerRs(int32_t n, double f, std::span<double, 3> rho, std::span<double, 3> t, double &Rs, double &deff);
// Replaces the three skin depths d by the current-carrying depth in each layer.
void LayerDepth(std::span<const double, 3> t, std::span<const double, 3> rho, std::span<double, 3> d);
// (sinh x + sin x)/(cosh x - cos x).
double ThkFac(double x);
// Roughness factor of a surface of rms roughness r for the skin depth d.
double RghFac(double r, double d);

} // namespace linephys
