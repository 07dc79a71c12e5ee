// The diode families of the `diod` element: family 1 (exponential coefficient, power-law breakdown,
// graded junction capacitance, diffusion capacitance and a capacitance-dependent series resistance)
// and the junction diodes of families 13 and 14 (saturation current and emission coefficient,
// exponential breakdown, depletion and transit-time capacitance; family 14 with a current-dependent
// series resistance). The record slots each reader fills, the readers and the characteristic
// routines; the checks and evaluators are declared with the other families' (family_checks.h,
// dev_models.h).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "engine/core/nonlinear/device_blocks.h"
#include "engine/devices/dc/dc_sweep.h"
#include "engine/devices/family_start.h"

namespace qjeng {

// Family 1 (variant 1 of `diod`).
namespace diode1 {
inline constexpr int32_t kJs = 0;    // saturation current (A)
inline constexpr int32_t kAlfa = 1;  // exponential coefficient (1/V)
inline constexpr int32_t kVb = 2;    // breakdown voltage (V, negative); -1e300 for none
inline constexpr int32_t kE = 3;     // breakdown exponent
inline constexpr int32_t kCt0 = 4;   // zero-bias junction capacitance (F)
inline constexpr int32_t kFi = 5;    // built-in potential (V)
inline constexpr int32_t kGama = 6;  // constant term of the grading exponent
inline constexpr int32_t kCd0 = 7;   // diffusion capacitance coefficient (F)
inline constexpr int32_t kAfac = 8;  // diffusion capacitance exponential coefficient (1/V)
inline constexpr int32_t kR0 = 9;    // series resistance (ohm)
inline constexpr int32_t kT = 10;    // time constant of the capacitance-dependent resistance (s)
inline constexpr int32_t kImax = 11; // largest current of the characteristic (A)
inline constexpr int32_t kJb = 12;   // breakdown current coefficient (A)
inline constexpr int32_t kArea = 13; // area factor
inline constexpr int32_t kGc1 = 14;  // grading polynomial, linear, quadratic and cubic terms
inline constexpr int32_t kGc2 = 15;
inline constexpr int32_t kGc3 = 16;
inline constexpr int32_t kKf = 17;  // flicker-noise coefficient
inline constexpr int32_t kAf = 18;  // flicker-noise exponent
inline constexpr int32_t kFcp = 19; // noise parameter, copied only
inline constexpr int32_t kSn = 20;  // shot-noise switch
inline constexpr int32_t kXti = 41; // saturation-current temperature exponent
inline constexpr int32_t kEg = 42;  // band gap (eV)
inline constexpr int32_t kM = 43;   // grading of the capacitance temperature scaling
inline constexpr int32_t kAvb = 44; // temperature coefficients of VB
inline constexpr int32_t kBvb = 45;
inline constexpr int32_t kAr0 = 46; // temperature coefficients of R0
inline constexpr int32_t kBr0 = 47;
inline constexpr int32_t kLp = 50; // package values, copied only
inline constexpr int32_t kCp = 51;
inline constexpr int32_t kBeam = 52;
inline constexpr int32_t kCb = 53;
// The breakdown voltage of a diode without breakdown.
inline constexpr double kNoBreakdown = -1e300;
} // namespace diode1

// Families 13 and 14 (variants 2 and 3 of `diod`).
namespace diode13 {
inline constexpr int32_t kIs = 0;    // saturation current (A)
inline constexpr int32_t kN = 1;     // emission coefficient; also where the forward exponent stops
inline constexpr int32_t kVj = 2;    // junction potential (V)
inline constexpr int32_t kBv = 3;    // breakdown voltage (V, positive)
inline constexpr int32_t kIbv = 4;   // current at the breakdown voltage (A)
inline constexpr int32_t kCj0 = 5;   // zero-bias depletion capacitance (F)
inline constexpr int32_t kM = 6;     // constant term of the grading exponent
inline constexpr int32_t kFc = 7;    // forward-bias depletion capacitance coefficient
inline constexpr int32_t kTt = 8;    // transit time (s)
inline constexpr int32_t kRs = 9;    // series resistance of the reported DC voltage (ohm)
inline constexpr int32_t kArea = 10; // area factor
inline constexpr int32_t kImax = 11; // largest current of the characteristic (A)
inline constexpr int32_t kKf = 12;   // flicker-noise coefficient
inline constexpr int32_t kAf = 13;   // flicker-noise exponent
inline constexpr int32_t kFcp = 14;  // noise parameter, copied only
inline constexpr int32_t kSn = 15;   // shot-noise switch
inline constexpr int32_t kGc1 = 16;  // grading polynomial, linear, quadratic and cubic terms
inline constexpr int32_t kGc2 = 17;
inline constexpr int32_t kGc3 = 18;
inline constexpr int32_t kK1 = 19;   // family 14: series-resistance current coefficient
inline constexpr int32_t kK2 = 20;   // family 14: series-resistance current exponent
inline constexpr int32_t kRmax = 21; // family 14: largest series resistance (ohm)
inline constexpr int32_t kXti = 41;  // saturation-current temperature exponent
inline constexpr int32_t kEg = 42;   // band gap (eV)
inline constexpr int32_t kLp = 50;   // package values, copied only
inline constexpr int32_t kCp = 51;
inline constexpr int32_t kCb = 52;
// BV below this models breakdown.
inline constexpr double kBreakdownBelow = 1e20;
} // namespace diode13

// The diode's kind word in the closing message of its check.
inline constexpr std::string_view kDiodeKindWord = "DIODE";

void RdDiod(int32_t device, std::span<double> tabData, DevParamRec &rec, int32_t &status);
void RdDiod13(int32_t device, std::span<double> tabData, DevParamRec &rec, int32_t &status);
void RdDiod14(int32_t device, std::span<double> tabData, DevParamRec &rec, int32_t &status);

// Family 1's DC start value (diode_start.cpp).
void DiodeStart(const DevParamRec &rec, double tj, StartVoltages &start);

} // namespace qjeng
