// Single values of the loaded nonlinear results, one accessor per table of the reader
// (results_reader.h). An index written i is the caller's 0-based position; i counted from 1 where
// the comment says so. An index outside its table is reported (8032005) and reads as 0.
#pragma once

#include <complex>
#include <cstdint>
#include <span>

#include "engine/datamgr/results/results_reader.h"

namespace qjeng::dm {

int32_t resSweepVarWord(int32_t which, int32_t i); // which 1..5
int32_t resPairWord(int32_t which, int32_t i);     // which 1, 2; i from 1
int32_t resSourceFirstWord(int32_t i);             // i from 1
int32_t resPickEntry(int32_t i);                   // i from 1
int32_t resKindWord2(int32_t i);                   // i from 1
double resPickedValue(int32_t i);                  // i from 1; 0 unless the pick list names i
double resOutputValue(int32_t i);                  // i from 1
double resPairReal(int32_t i);
std::complex<double> resPairComplex(int32_t i);
double resLineFrequency(int32_t i);
std::complex<double> resWaveComplex(int32_t i); // i from 1
// Quantity i (from 1) on a line: its DC value as (value, 0) at line 0, else its phasor.
std::complex<double> resStateValue(int32_t i, int32_t line);
std::complex<double> resGroupAValue(int32_t i, int32_t line);
std::complex<double> resGroupBValue(int32_t i, int32_t line);
double resGroupADc(int32_t i);                    // i from 1
double resGroupBDc(int32_t i);                    // i from 1
int32_t resOutputWord(int32_t k, int32_t w);      // both 0-based
int32_t resOutputWordN(int32_t which, int32_t i); // which 1..4
int32_t resCircuitWord(PortCircuitWord word, int32_t i);
int32_t resPortNodeWord2(int32_t w, int32_t i);
int32_t resPortResultWord(int32_t i);
int32_t resDevicePortCount(int32_t i);
int32_t resDeviceWord(int32_t i);
int32_t resVersionWord(int32_t i); // i from 1; 0 for a file without them
// The harmonic index of tone t (0..2) in line k (1..lineCount); -1 outside.
int32_t resLineHarmonic(int32_t t, int32_t k);
// The line with the harmonic indices: with one tone its number k, with two or three its line-map
// entry; -1 when no line has them.
int32_t resLineOfHarmonics(int32_t a, int32_t b, int32_t c);

// The tone count of the loaded results (the plan type's tens digit).
int32_t resToneCount();
// The harmonic indices of line k (one per tone) into harmonics; zeros for a k outside the lines.
void GetLineHarmNo(std::span<int32_t> harmonics, int32_t k);
// The largest harmonic index of the lines over their tones (from 0).
int32_t maximumHarmNo();
// The original port count of a circuit of the loaded results by name: null gives the analysed
// circuit's stored count, "vna" the instrument's; a name with a path ("X1.AMP_2") is looked up by its
// last part, cut before its last "_" when it is not found whole; 0 when nothing matches.
int32_t origPortCount(const char *name);

} // namespace qjeng::dm

namespace qjeng {

// The harmonic index per tone (one to three entries) of a source of the loaded nonlinear results;
// zeros when the source is out of range.
void GetSourceHarmNo(std::span<int32_t> harmonics, int32_t source);

} // namespace qjeng
