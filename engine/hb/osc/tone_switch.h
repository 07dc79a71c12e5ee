// The spectrum switch of the oscillator search and the mixer's LO pre-solve: a multi-tone analysis
// switched to one tone (the plan kept by the caller) and back, with the state seeded from the
// single-tone solution; and the save copies of the linear subnetwork's matrices YK, which let a
// search that moves the frequency go back to an earlier frequency without a fresh linear solve.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <span>

#include "engine/hb/solver/subnet/lincalc.h"

namespace qjeng {

// The nine words of a spectrum plan the caller keeps between ToOneTone and RestoreTones: the type
// code, the harmonic orders of tone 1, tone 3, the fourth order word and tone 2, and the four
// transform sizes.
struct TonePlan {
  int32_t type = 0;
  int32_t tone1 = 0;                 // HbState::NH
  int32_t tone3 = 0;                 // HbState::NO
  int32_t fourth = 0;                // HbState::NB
  int32_t tone2 = 0;                 // HbState::MAXOR
  std::array<int32_t, 4> fftSizes{}; // NP1, NP2, NP3, NP
  bool operator==(const TonePlan &) const = default;
};
// The plan words as they stand.
TonePlan CurrentTonePlan();

// A slot array of saved YK copies: d x d x planes complex values, element (i, j, k) at
// (i-1) + d (j-1) + d^2 (k-1); `lines` is the save-array line count H' (copy 2 at planes H'+1..).
struct YkSaveSlots {
  std::span<HbCplx> values;
  int32_t d = 0;
  int32_t lines = 0;
};

// saved(i, j, k) := YK(i, j, k) for i, j = 1..n, k = 1..H (n ports and H lines of the present
// spectrum), and back. false (nothing copied) when n > d, H > H' or an array is too short.
bool SaveLinY(std::span<const HbCplx> YK, const YkSaveSlots &saved);
bool RestoreLinY(std::span<HbCplx> YK, const YkSaveSlots &saved);

// The arrays the spectrum switch rebuilds: the linear subnetwork (lincalc.h) and the integer work
// from which the Jacobian layout takes its entry map (from word 12 N) and column offsets (from word
// 16 N), N the unknown count.
struct SwitchArrays {
  std::span<double> Y0;
  std::span<HbCplx> YK, YKn;
  std::span<int32_t> work;
};

// Keeps the plan in `plan` and switches to one tone (type 15 in an oscillator analysis, else 10):
// spectrum, unknown counts, transform sizes, sampling, harmonic index, linear subnetwork, Jacobian
// layout and transform plan rebuilt. status 0 or the first failing step's; on a failure the plan
// words are put back as they were and the noise flag is always as it was.
void ToOneTone(const SwitchArrays &a, TonePlan &plan, int32_t &status);
// Brings the plan back (transform sizes from the plan, not recomputed), rebuilds the same and seeds
// the multi-tone state from the single-tone one: each single-tone harmonic k moves to the line of
// harmonic (k, 0, 0), every other line starts from a small geometric seed. Same failure rules.
void RestoreTones(const SwitchArrays &a, const TonePlan &plan, int32_t &status);

// Keeps the plan in `plan` and switches a one-tone plan to the harmonic order `order`, rebuilt as
// ToOneTone rebuilds it, the counts of the unknown vector moved with the lines; RestoreHarmonicOrder
// brings the plan back, harmonics 1..order carried and the
// lines above seeded. Same failure rules.
void ToHarmonicOrder(const SwitchArrays &a, int32_t order, TonePlan &plan, int32_t &status);
// RestoreTones after ToHarmonicOrder, the counts of the unknown vector moved back with the lines.
void RestoreHarmonicOrder(const SwitchArrays &a, const TonePlan &plan, int32_t &status);

// Lines 1..H1 of every state's spectrum moved to lines H-H1+1..H in ascending order, through a
// copy, so that overlapping ranges (H < 2 H1) keep the old values; nothing for H1 > H.
void MoveToneLines(int32_t H1, int32_t H);

} // namespace qjeng
