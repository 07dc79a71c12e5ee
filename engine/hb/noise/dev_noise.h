// The noise sources of one nonlinear device from its large-signal waveforms. DevNoisePar and
// DevNoiseSrc are the device evaluation's noise hooks (reached through its seam): the dispatcher
// calls DevNoisePar before the family evaluator and DevNoiseSrc after it.
//
// DevNoiseSrc works in one of two forms. With the linearised small-signal analysis on it writes the
// device's noise column nq1..nq15 (its column of the second device work array). Otherwise it writes
// the device's noise-correlation block (A^2/Hz) over the noise sidebands into the store the noise
// pass hands over as work array x, with the sideband harmonic table in work array y (noise_store.h).
// The devices are evaluated under the large-signal plan of H lines: the block spans the 2H + 1
// sidebands, whose frequencies stay in the spectrum's sideband words. Both forms also write the
// derived waveform sections of the noise work array.
//
// Harmonic-balance blocks, rows per sideband as BuiltinNoiseRows says: diodes 1 the series noise
// voltage (weighted by w, the series resistance waveform), 2 the junction current; bipolar devices
// the base resistance's voltage (its thermal noise and the base current's noise through it), the
// base current, nothing, the collector current, the two currents taking on what that voltage would
// drive through the outer part of the base-collector capacitance, which it does not drive; FETs the
// gate noise voltage, nothing, nothing, the drain current; MOSFET and JFET devices 1 none, 2 the channel.
// Every family gives in this form what its noise column gives the linearised analysis at the same operating
// point.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <span>

#include "common/numeric/constants.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/devices/family_noise.h"
#include "engine/hb/solver/subnet/noise_column.h"

namespace qjeng {

// The lowest sideband frequency the flicker factor divides by, in hertz.
inline constexpr double kMinFlickerFreq = 1e-9;
// Flicker-current floors of the table coordinate: diodes, and the other families.
inline constexpr double kDiodeFlickerFloor = 4e-5;
inline constexpr double kBipFlickerFloor = 4e-7;

// The record slots the noise sources read (noise_slot) are in engine/devices/family_noise.h; the
// constants 4k and 2q and the noise column's length in engine/hb/solver/subnet/noise_column.h.

// Whether flicker mode F forms a flicker waveform: only 1 and 2 do.
inline bool FlickerFormed(int32_t F) { return F == 1 || F == 2; }

// phi := K'|I|^A.
void FlickerWave(double &phi, double Kp, double A, double I);
// Bipolar amplitudes: a := sqrt|I1|, b := sqrt|I2| when shot is on (else 0); phia :=
// sqrt(K'|I1|^A) when flicker is on (else 0).
void NoiseAmplitudes(double &a, double &b, double &phia, double Kp, double A, double I1, double I2, bool shot,
                     bool flicker);
// MOSFET and JFET amplitudes: a := 0, b := sqrt|I| when shot is on; phia as above.
void NoiseAmplitudesMos(double &a, double &b, double &phia, double Kp, double A, double I, bool shot,
                        bool flicker);
// The FET amplitudes of the harmonic-balance form: with N2 and N3 given and N2 > 0, the correlated
// and uncorrelated parts rho a and sqrt(1 - rho^2) a of a = sqrt(N2) u, rho = min(|N3|, 1); the
// second amplitude sqrt(|v| N1) with N1 given and positive (tabulated data) or sqrt|v| (model noise).
struct FetNoiseParams {
  bool table = false; // tabulated data (else model noise)
  bool hasN1 = false, hasN2 = false, hasN3 = false;
  double N1 = 0.0, N2 = 0.0, N3 = 0.0; // N3: its magnitude
};
void FetNoiseWaves(double &correlated, double &uncorrelated, double &second, const FetNoiseParams &p,
                   double u, double v);

// A FET's intrinsic noise at one operating point as its linearised form takes it: a gate noise
// voltage in series with the gate-source branch (density 4kT N2, V^2/Hz), the drain noise current
// (4kT b |gm|, A^2/Hz; b = 2/3 with model noise) and their correlation E[e i*] (V A/Hz), from the
// noise mode (kShot: model noise, kTable: the tabulated N1, N2 and N3 = N[2] + j N[3]; below kShot
// none of them).
struct FetIntrinsicNoise {
  double gate = 0.0, drain = 0.0;
  std::complex<double> cross;
};
FetIntrinsicNoise FetIntrinsicNoiseOf(int32_t mode, const std::array<double, 4> &N, double gm, double fourKT);

// The nonlinear noise analysis's hooks around one device evaluation while noise evaluation is on:
// the device's noise parameters before it (with its column of the model scratch array and its
// parameter record), its noise sources after it (with the family, the device's third voltage port,
// the record, the scratch column, the waveform array of the evaluation, the device, the caller's
// work arrays x and y and the device's column of the device work array).
void DevNoisePar(int32_t device, std::span<double> scratchColumn, DevParamRec &rec);
void DevNoiseSrc(int32_t family, int32_t voltPort3, DevParamRec &rec, std::span<double> scratchColumn,
                 std::span<double> wave, int32_t device, std::span<double> x, std::span<double> y,
                 std::span<double> stateColumn, int32_t &status);

} // namespace qjeng
