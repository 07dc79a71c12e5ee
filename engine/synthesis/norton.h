// The Norton transformations of a saved lumped network: pairs of like reactive elements (two
// capacitors or two inductors, one in series and one in parallel) are replaced by an equivalent
// pair, and everything behind them is scaled in impedance, so that the load termination changes
// without a transformer. NortonLevel (syn_levels.h) finds the combinations that reach the wanted
// termination, lists them and lets the user replace the saved network by one.
#pragma once

#include <cstdint>

#include "engine/synthesis/syn_store.h"

namespace qjeng {

// The working network of the transformations (the store's workNetwork).
TransformNetwork &nortonNetwork();

// Copies the saved network into the working network and applies the candidates of mask (bit j - 1
// for candidate j of the store's list) in increasing candidate order; partial is 0 (all whole) or
// ±j (candidate j applied partially, in variant + or -). R is the wanted ratio of terminations.
// False when an application gave an element value that is not finite and above 0, or needed an
// entry past the last one (the working network is then not usable).
bool BuildNortonNetwork(int32_t mask, int32_t partial, double R);

// Applies one candidate (first and second entry, kind 1..28) to the working network: whole
// (partial 0) or partially in variant sign(partial), supplying ratio. Returns the ratio applied, or
// 0 when the application is not possible (no room for the third element of a partial one, or
// element values that are not finite and above 0).
double ApplyNorton(int32_t first, int32_t second, int32_t kind, int32_t partial, double ratio);

// Exchanges entries a and b (1-based) of the working network.
void SwapEntries(int32_t a, int32_t b);

// The candidates of the saved network for the wanted ratio R, in search order, at most
// kNortonCandidates; the count. Candidates whose ratio is not finite and above 0 are not collected.
int32_t FindNortonCandidates(double R);

} // namespace qjeng
