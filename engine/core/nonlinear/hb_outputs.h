// What the harmonic-balance output set-up stores and the error evaluation fills: the goal table
// of the objective, the output quantities with their values, the RF source values with their
// available powers, the DC supply table and the frequency groups of the spectral lines.
#pragma once

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "engine/core/nonlinear/hb_blocks.h"

namespace qjeng {

// Markers: an unbounded or unavailable value, and minus infinity in decibels.
inline constexpr double kUnavailable = 1e300;
inline constexpr double kMinusInfinityDb = -1e300;
// A value that does not exist at the point (a noise or conversion output that the noise pass did
// not compute there): the tables print "UNDEFINED" in its place.
inline constexpr double kUndefinedValue = std::numeric_limits<double>::quiet_NaN();
inline bool IsUndefinedValue(double v) { return std::isnan(v); }
// A ratio of the noise pass (a noise factor, a conversion gain, a noise level relative to its
// carrier) in decibels: minus infinity for 0, no value for a ratio below 0 or without one.
inline double NoiseRatioDb(double ratio) {
  if (std::isnan(ratio) || ratio < 0.0)
    return kUndefinedValue;
  return ratio == 0.0 ? kMinusInfinityDb : 10.0 * std::log10(ratio);
}

// The objective's terms: term 1 is the harmonic-balance error (target hbtol), the others the
// goals. Relation kinds 1 equal, 2 greater than, 3 less than, 4 within [target, upper].
enum GoalRelation : int32_t { kGoalEqual = 1, kGoalAbove = 2, kGoalBelow = 3, kGoalRange = 4 };
struct GoalTerm {
  int32_t output = 1; // output number (its sign carries no meaning)
  int32_t relation = kGoalEqual;
  double target = 0.0;
  double upper = 0.0;
  double weight = 1.0;
};
// The term selector of the point solve: 0 every term, 1 term 1 alone, otherwise the goals alone.
inline constexpr int32_t kTermsAll = 0;
inline constexpr int32_t kTermsErrorOnly = 1;
inline constexpr int32_t kTermsGoalsOnly = 2;
struct HbGoalTab {
  int32_t count = 1;
  std::array<GoalTerm, kMaxGoalTerms> terms{};
  float Dw = 1.0f; // weight normaliser of the goal set-up
  int32_t selector = kTermsAll;
  GoalTerm &at(int32_t k) { return terms[static_cast<size_t>(k - 1)]; }
};
HbGoalTab &hbGoalTab();

// The output quantities (output 1 is the harmonic-balance error) and their values: kind (code),
// port p1 and line h1 (-1 when absent), second port p2 and line h2 (kinds with a second line, else
// 0) and the unit code (1 plain, 2 dB). Beside them the distinct ports of the modulation outputs
// and, per output, the tone-1 and tone-2 indices of its first and second frequency (OutFreqDef,
// kinds 8 and 10).
enum OutputKind : int32_t {
  kPortPower = 1,
  kHarmonicRatio = 2,
  kReflection = 3, // return loss
  kEfficiency = 4,
  kGain = 5, // transducer gain
  kAddedEfficiency = 6,
  kLineFrequency = 7,
  kNoiseTwoTone = 8,
  kNoiseOutput = 9,
  kMixerOutput = 10,
  kPhaseNoise = 11,
  kAmplitudeNoise = 12,
  kOscDesign1 = 13,
  kOscDesign2 = 14,
  kNyquist1 = 24,
  kNyquist2 = 25,
  kModulationFirst = 29,
  kModulationLast = 37,
};
// The keyword of an output of kind 1..12 as the circuit file's output block writes it.
constexpr std::string_view OutputKeyword(int32_t kind) {
  constexpr std::array<std::string_view, 12> kWords = {"po", "sp", "rl", "ef", "tg", "pa",
                                                       "fo", "nf", "ns", "cg", "pn", "an"};
  return kind >= 1 && kind <= static_cast<int32_t>(kWords.size()) ? kWords[static_cast<size_t>(kind - 1)]
                                                                  : "acpr";
}
// The outputs that the noise and small-signal mixer pass fills.
constexpr bool IsNoisePassKind(int32_t kind) { return kind >= kNoiseTwoTone && kind <= kAmplitudeNoise; }
// The rows of the one-tone noise analysis: the carrier's sideband, phase and amplitude noise.
constexpr bool IsOneToneNoiseKind(int32_t kind) {
  return kind == kNoiseOutput || kind == kPhaseNoise || kind == kAmplitudeNoise;
}
inline constexpr int32_t kUnitDecibel = 2;
// In the stability and determinant runs outputs 2 and 3 hold the determinant's real and imaginary
// parts.
inline constexpr int32_t kDetReSlot = 2;
inline constexpr int32_t kDetImSlot = 3;
struct OutputQuantity {
  int32_t code = 0;
  int32_t p1 = 0, h1 = 0;
  int32_t p2 = 0, h2 = 0;
  int32_t unit = 0;
};
struct OutputQuantityTable {
  int32_t count = 1; // NOUT
  std::array<OutputQuantity, kMaxOutputs> outputs{};
  std::array<double, kMaxOutputs> OutVal{};
  std::array<double, kMaxOutputs> OutMag{};
  std::array<double, kMaxOutputs> OutPhase{};
  int32_t modPortCount = 0;
  std::array<int32_t, kMaxOutputs> modPorts{};
  std::array<std::array<int32_t, 4>, kMaxOutputs> OutFreqDef{};
  OutputQuantity &at(int32_t q) { return outputs[static_cast<size_t>(q - 1)]; }
  double &value(int32_t q) { return OutVal[static_cast<size_t>(q - 1)]; }
};
OutputQuantityTable &outputQuantityTable();

// The RF sources of the run, one entry each (1-based s): its external port, its spectral line
// (0 or less: none), its complex value E(s) and its available power PAV(s) in watts.
struct RfSourceValue {
  int32_t port = 0;
  int32_t line = 0;
  std::complex<double> E{};
  double PAV = 0.0;
};
struct RfSourceValues {
  std::vector<RfSourceValue> sources;
  int32_t count() const { return static_cast<int32_t>(sources.size()); }
  RfSourceValue &at(int32_t s) { return sources[static_cast<size_t>(s - 1)]; }
};
RfSourceValues &rfSourceValues();

// The DC powers of each external port p (1..8): PDC the power the port's DC source delivers (|E I|,
// 0 without one) and out the DC power leaving the circuit at the port (V I, negative where a supply
// feeds it); PDCT totals the supplies.
inline constexpr double kSupplyCurrentCap = 1e12;
struct DcSupply {
  double PDC = 0.0;
  double out = 0.0;
};
struct DcSupplyTable {
  std::array<DcSupply, kMaxBiasSources> supplies{};
  double PDCT = 0.0;
  DcSupply &at(int32_t p) { return supplies[static_cast<size_t>(p - 1)]; }
};
DcSupplyTable &dcSupplyTable();

// The frequency group LG(k) of each line (the lines sharing line k's frequency; the identity for
// one tone) and the number of groups H'. An empty map counts as the identity over H lines.
struct LineGroups {
  int32_t groups = 0;
  std::array<int32_t, kMaxSpectralLines + 1> LG{};
};
LineGroups &lineGroups();
// LG(k) and H' with the identity default.
int32_t LineGroup(int32_t k);
int32_t LineGroupCount();

} // namespace qjeng
