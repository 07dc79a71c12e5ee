// The evaluation of every nonlinear device for the Newton-Krylov solver: each device evaluated with
// derivatives and its derivative spectra laid out as time waveforms on the solver's N-point grid,
// device after device in the fixed slot layout of its family group (newton_slots.h), together with
// each built-in device's 60-word linear block (device d's column starts at word
// kLinBlockWords (d - 1) of the block array).
#pragma once

#include <cstdint>
#include <span>

namespace qjeng {

// Evaluates all devices at the current harmonic-balance state. iteration <= 1 (or a saved transform
// plan of another length) plans the N-point transform anew. x and y pass through to the device
// evaluation's noise hook. status 0; the transform plan's, the spectra list's, a device
// evaluation's or a user-model bridge's failure status, which ends the call at once; -1 (reported)
// when the grid or a device lies outside the tables or when `waveforms` or `linBlocks` is shorter
// than the layout, and then nothing is written. Every exit releases the user-model spectra list
// and clears the derivatives-wanted flag.
void EvAllDev(int32_t iteration, std::span<double> waveforms, std::span<double> x, std::span<double> y,
              std::span<double> linBlocks, int32_t &status);

} // namespace qjeng
