// What the harmonic-balance run controller calls of the floors above it and of the parts of the
// harmonic-balance control not built yet: the oscillator search and its single-tone switch, the
// linearised small-signal analysis, the stability sweep's start and switching, the solution path
// report and the results file. Those not built yet have stand-ins that report that they are not
// available (the reports' stand-ins write nothing).
#pragma once

#include <complex>
#include <cstdint>
#include <span>

#include "engine/core/seams/hb_arrays.h"

namespace qjeng {

// The oscillator search of one point, with the run arrays; status 0, -101 when it did not
// converge, 1501 on a stop, any other value on failure.
void OscSearch(const HbArrays &arrays, std::span<double> work1, std::span<double> work2, int32_t &status);
// The spectrum switched to the LO tone alone (the multi-tone plan kept), and back.
void ToOneTone(int32_t &status);
void RestoreTones(int32_t &status);
// The linearised small-signal analysis around the solved point, over the run arrays (its admittance
// arrays allocated by lin_yk_alloc); status 0 or the failure's.
void lin_yk_run(const HbArrays &arrays, int32_t &status);

// The stability sweep: its start at the beginning of a run (status 0, or non-zero to end the run),
// the switching between the sweep variable and the probe amplitude after a point (code in and out,
// above 1000 a request to switch) and the step control of the Nyquist variant.
void StabInit(int32_t &status);
void SWTMNG(int32_t &code);
void NyqStep(int32_t &code);

// The solution path report in its four modes (set-up, before a point, after a point, the sweep's
// end); mode 3 takes status = 100 + the stop reason and leaves the stop reason in it, the other
// modes leave status alone.
void PrSolPath(int32_t mode, int32_t &status);

// Writes the static part of the results file (the first call of an analysis) or one per-point
// block. portMatrix and portNoiseMatrix are stacks of square column-major matrices with leading
// dimensions portLd and noiseLd; vector1 and vector2 the two real vectors of the adjacent-channel
// records. failed: 0, or 1 (the file could not be written; a count beyond its table; an invalid
// "tambient"), or -1 (a circuit element of the description was not found): the first non-zero
// value of the call.
void WriteHBOut(std::span<const std::complex<double>> portMatrix, int32_t portLd,
                std::span<const std::complex<double>> portNoiseMatrix, int32_t noiseLd,
                std::span<const double> vector1, std::span<const double> vector2, int32_t &failed);

} // namespace qjeng
