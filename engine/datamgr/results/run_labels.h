// The labels the results side shows for harmonics and swept variables: "H2-H1" for the line of
// harmonic indices (2, -1), "Tone2" or "P1<H1>" for a swept tone or source.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace qjeng::dm {

// An index of this value ends a list of harmonic indices early.
inline constexpr int32_t kHarmonicEnd = -100000;

// The label of harmonic indices, one per tone: "H%d" for the first, "+H%d" for every later index,
// "-H%d" with the magnitude for a negative one.
std::string harmonicLabel(std::span<const int32_t> indices);
// The label of swept variable i (0-based) of the loaded results: "Tone%d" for a tone sweep,
// "E%d<..>", "J%d<..>" or "P%d<..>" for a voltage, current or power source sweep (its port and the
// label of its harmonic); empty for any other variable.
std::string runVarLabel(int32_t i);

} // namespace qjeng::dm
