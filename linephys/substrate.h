// Substrate and metallization records of the compiled circuit, read into model values.
//
// The compiled circuit is an array of single-precision words, positions counted from 1. The
// readers take it as a span whose size is the array's capacity (50,000 words in the engine,
// 500,000 in the line calculator's parameter store); every read is checked against it, and a
// record that runs past the end is refused before any word beyond it is read.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace linephys {

inline constexpr int32_t kEngineCircuitWords = 50000;
inline constexpr int32_t kKezParamStoreWords = 500000;

// How the seven fields of substrate kinds 1..8 are stored: 1 a parameter field, -1 a raw word,
// 0 absent (value 0); the roughness word and the metallization follow field metalAfter.
struct SubstrateTemplate {
  std::array<int8_t, 7> field;
  int8_t metalAfter;
};
// Templates of kinds 1..8 (row kind-1).
const std::array<SubstrateTemplate, 8> &substrateTemplates();

// The models' substrate work block: the seven fields, the roughness and the layer position.
struct SubstrateRecord {
  std::array<double, 7> f{};
  double rough = 0;
  int32_t layerPos = 0; // first metal-layer word
  int32_t spec = 0;     // direct metal specification
};
SubstrateRecord &substrateRecord();

// Reads the substrate record (kinds 1..8; 9 and 10 read as 8) at pos. On success pos is the
// first metal-layer word and spec the direct metal specification. Keys 20388, 20426, 20393,
// 20139, 20523, 20141 under "GetSub"; outputs already written stay.
void GetSub(std::span<const float> words, int32_t &pos, int32_t &spec, std::span<double, 7> f, double &rough);
// Same for the four-layer substrate (kind 11): heights h, permittivities e, loss tangents t.
void GetSubX(std::span<const float> words, int32_t &pos, int32_t &spec, std::span<double, 4> h,
             std::span<double, 4> e, std::span<double, 4> t, double &rough);
// Metallization at pos (up to three layers, advanced two words per layer) or the direct
// specification at spec, turned into Rs (ohms per square, roughness included) at fG GHz.
// count 0 when there is no metal (callers skip the conductor loss). thick is in inches; spare
// is always 0; delta is the effective skin depth. Keys 20380, 20381, 20248, 20253, 20226, 20269
// under "GetRes".
void GetRes(std::span<const float> words, int32_t &pos, int32_t spec, double fG, double rough, int32_t &count,
            double &thick, double &Rs, double &spare, double &delta);
// Thickness of the metallization in the record's units. Positions outside the array give 0 and
// keys 20381 / 20380 under "GetThk".
float GetThk(std::span<const float> words, int32_t pos, int32_t spec);

} // namespace linephys
