// The parasitic networks in chain form combined with a matrix that is already reduced to device
// ports: the optical devices' networks at the end of a marked block's port reduction (AddPrst)
// and one device's linearised admittance and noise turned into what
// the circuit sees through its network (AddPrsti). Both work on the element matrix, its kind word
// and terminal count; noise follows the admittance wherever rows move.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "engine/devices/cmat2.h"

namespace qjeng {

// The tolerance of the eliminations after AddPrst: 1e-14 as the single-precision word holds it.
inline constexpr double kPrstGaussTol = 1.0000000149011612e-14;

// Replaces the N x N block at positions b.. of the work matrix (n rows in use) by what is seen
// through the chain quadruple P1..P4 from its device side, updating the couplings to every other
// row and, with the nonlinear-noise flag set and thermal != 1, the noise matrix. The optical
// families rewrite their second port first; the PIN photodetector (8) moves its row b to a new
// internal row n + 1 and is combined at b + 1 (n grows by one). A work matrix with no room for
// that row reports 20585 under routine, sets the error flag and writes nothing.
void PrstCombine(int32_t b, int32_t N, const Blk2 &P1, const Blk2 &P2, const Blk2 &P3, const Blk2 &P4,
                 int32_t &n, int32_t family, int32_t thermal, std::string_view routine);
// The one-port form at position b with scalars; the noise matrix is left alone.
void PrstCombine1(int32_t b, std::complex<double> P1, std::complex<double> P2, std::complex<double> P3,
                  std::complex<double> P4, int32_t n);
// The quadruple of the inverse chain matrix, over the leading N x N of each block, in place; the
// identity is left as it is.
void AbcdInvert(int32_t N, Blk2 &P1, Blk2 &P2, Blk2 &P3, Blk2 &P4);
// The network's thermal noise at the ambient temperature added at its circuit side and carried,
// with the work matrix's noise, to the ports seen through it (N x N blocks at position b).
void PrstNoise(const Blk2 &P1, const Blk2 &P2, const Blk2 &P3, const Blk2 &P4, int32_t N, int32_t b,
               int32_t n);
// Merges row and column k + 1 of both matrices into k; n drops by one.
void MergeTerm(int32_t k, int32_t &n);
// 1 when the noise matrix over n rows is the passive noise of the admittance at the ambient
// temperature (within 0.1 %, or everywhere below 1e-6), else 0.
int32_t PasNoiCheck(int32_t n);

// Adds the two-ports of the optical devices of a marked block to its port matrix in the element
// matrix; kept is the number of internal rows after the ports, positionMap the port reduction's
// node-to-position map, n the node capacity.
void AddPrst(int32_t &kept, std::span<int32_t> positionMap, int32_t n);
// Turns device d's linearised admittance and noise, at positions 1..N of the element matrix, into
// what the circuit sees at the device's terminals through its parasitic network, at the current
// element's angular frequency (the caller sets it).
void AddPrsti(int32_t d);

} // namespace qjeng
