// What the harmonic-balance noise analysis reads of a device family: the form of its noise sources,
// the record words of its flicker noise and temperature, the ports of its conversion form, where its
// evaluator leaves the noise waveforms and how its noise table is laid out.
#pragma once

#include <array>
#include <cstdint>

namespace qjeng {

// The record slots (0-based) the noise sources read.
namespace noise_slot {
inline constexpr int32_t kTemp = 39;    // device temperature, families but 9
inline constexpr int32_t kTempMos = 49; // device temperature, family 9
inline constexpr int32_t kDiodeK = 17;  // family 1: flicker coefficient and exponent
inline constexpr int32_t kDiodeA = 18;
inline constexpr int32_t kDiode13K = 12; // families 13 and 14
inline constexpr int32_t kDiode13A = 13;
inline constexpr int32_t kBipK = 94; // families 4 and 12
inline constexpr int32_t kBipA = 95;
inline constexpr int32_t kJfetK = 10; // family 17
inline constexpr int32_t kJfetA = 11;
inline constexpr int32_t kMosK = 23; // family 9
inline constexpr int32_t kMosA = 24;
inline constexpr int32_t kFet2K = 107; // family 2
inline constexpr int32_t kFet2A = 108;
inline constexpr int32_t kFet3K = 117; // family 3
inline constexpr int32_t kFet3A = 118;
inline constexpr int32_t kFet5K = 106; // families 5 and 16
inline constexpr int32_t kFet5A = 107;
inline constexpr int32_t kFetNoise = 37;   // the FET model's noise parameter
inline constexpr int32_t kFet16Noise = 16; // the same for family 16
} // namespace noise_slot

// The section numbers of a family's noise waveforms by position 1..12 (kNoSection: not used).
inline constexpr int32_t kNoiseSectionPositions = 12;
inline constexpr int32_t kNoSection = -1;
using NoiseLayout = std::array<int32_t, kNoiseSectionPositions>;

// The form of a family's noise sources: a junction diode's shot and flicker noise at fixed
// sections; the bipolar transistor's two shot currents; a FET's drain noise with tabulated
// correlations; a channel with thermal noise (MOSFET, JFET).
enum class FamilyNoiseForm { kNone, kDiode, kBipolar, kFet, kChannel };
// The layout of a family's noise table: spline grids over two coordinates, scattered points over
// three, or (the FET families) also the keyed polynomial record.
enum class NoiseTableForm { kGrid, kScatter, kFetRecord };

struct FamilyNoise {
  FamilyNoiseForm form = FamilyNoiseForm::kNone;
  // The record word of the flicker exponent (0: none) and the slots of the flicker coefficient K
  // and exponent A (-1: none).
  int32_t flickerExponentWord = 0;
  int32_t flickerK = -1, flickerA = -1;
  int32_t tempSlot = noise_slot::kTemp;
  int32_t fetNoiseSlot = noise_slot::kFetNoise;
  // The device ports of the conversion form (0: none).
  int32_t conversionPorts = 0;
  // The sections of the noise waveforms (hasLayout false: none, or the diodes' fixed sections).
  bool hasLayout = false;
  NoiseLayout layout{};
  // The section of the resistance in series with the first port inside the device's equations (ohms
  // per sample; kNoSection: none): its thermal noise and the voltage the port's noise current drives
  // through it.
  int32_t seriesSection = kNoSection;
  // The section of the capacitance between port 1 and port 2 outside that resistance (farads per
  // sample; kNoSection: none): the series noise voltage does not drive it.
  int32_t outerCapSection = kNoSection;
  NoiseTableForm table = NoiseTableForm::kGrid;
};

} // namespace qjeng
