// N-port data elements: measured or tabulated network data of one to four ports against a
// reference ("one", "two", "thr", "fou") or of floating ports ("npor"), their statistical
// perturbation, the two-port noise from measured noise parameters and the move of a two-port's
// common terminal.
#pragma once

#include <cstdint>

namespace qjeng {

// N-port data set in the compiled circuit at index k: word k the data kind (not read here), k+1
// the reference impedance (0 means 1 ohm), k+2 the save mark, k+3 0 or the index of the first
// frequency record after the statistics references (two words per value, from k+4), then one
// record of 2n^2 + 1 words per analysis frequency (format code, value pairs; two-ports in the order
// 11, 21, 12, 22). A two-port's noise block follows the frequency records: code, reference
// impedance, then 9 words per frequency.
inline constexpr int32_t kNPortHeaderWords = 4;
inline constexpr int32_t kNoiseRecordWords = 9;
inline int32_t nportRecordWords(int32_t n) { return 2 * n * n + 1; }

// Fetches the record of the current frequency index of the data set at k, perturbs it in a
// statistical run, converts it to the wanted form w (1 S, 2 Y, 3 Z, 6 chain) and arranges the
// terminals; n < 0 is the "npor" form with floating ports (its noise built here as well). so, ss
// and shs (2 = set) choose the element at zero frequency. True when the zero-frequency options
// completed the element (no noise pass follows); errors set ErrFlag.
bool NPdata(int32_t &n, int32_t &k, int32_t &w, int32_t &so, int32_t &ss, int32_t &shs);

// The "npor" element.
void NporElm();

// Noise correlation of a two-port data element from the noise block of the data set NPdata read
// last, in the configuration of its common terminal; needPassive 1 when there are no noise data.
void TwoNoi(int32_t config, int32_t &needPassive);

// Statistical perturbation of one data value through the statistics reference at ref (advanced by
// 2); false on a failed draw or a refused record.
bool PerDat(int32_t &ref, int32_t &clamp, double &value);
// Statistical perturbation of one noise value by the toleranced record t; false on failure.
bool PerNoi(int32_t t, double &value);

// Moves the common terminal of the 2 x 2 block of the element matrix (configuration 2 or 3) in the
// admittance (2) or chain (6) form.
void X1GX2G(int32_t config, int32_t form);

// The data elements of the dispatcher: types 14, 23, 24, 39 (ports against a reference).
void NPortElm();

} // namespace qjeng
