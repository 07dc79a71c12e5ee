// The tools layer of the results side: memory for records the host owns, message boxes, unit
// prefix factors and the magnitude and phase of complex vectors. Our own small layer; a host
// frees records from GetMem with FreeMem (or free), so both sit on the C heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace qjeng::dm {

// A zero-filled block of `bytes` bytes (at least one) on the C heap, or null when none is left.
void *GetMem(size_t bytes);
// Frees a block of GetMem; null is ignored.
void FreeMem(void *block);

// The text as an error (ErrorBox) or a warning (WarningBox) through the message system; the
// engine never opens a modal box.
void ErrorBox(std::string_view text);
void WarningBox(std::string_view text);

// Prefix indices of UnitScalingFactor.
enum UnitPrefix : int32_t {
  kPrefixFemto = 1,
  kPrefixPico = 2,
  kPrefixNano = 3,
  kPrefixMicro = 4,
  kPrefixMilli = 5,
  kPrefixKilo = 6,
  kPrefixMega = 7,
  kPrefixGiga = 8,
};
// The scale factor of prefix `index` (f 1e-15 .. G 1e9); 1.0 for any other index.
double UnitScalingFactor(int32_t index, int32_t unused = 0);

// Magnitudes and phases (degrees, -180..180; 0 for 0) of complex values given as parts; as many
// as `count`, the shortest array allows.
void ComplexToMagnitudeVector(std::span<const double> re, std::span<const double> im, int32_t count,
                              std::span<double> out);
void ComplexToPhaseVector(std::span<const double> re, std::span<const double> im, int32_t count,
                          std::span<double> out);

} // namespace qjeng::dm

namespace qjeng::dm {

// 1 in mode when the last run was a linear one (analysis, optimisation, tuning), else 0.
void ISLinearMode(int32_t &mode);

} // namespace qjeng::dm
