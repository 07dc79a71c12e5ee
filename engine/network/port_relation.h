// A port matrix as the linear relation it states between the ports' voltages and currents, and
// the entries of any form read from that relation: Y, Z, S at given references, chain, H and G,
// or the ratio of any two quantities once terminations are written into it as further equations.
//
// Every form is the relation solved for some of its quantities (the form's outputs) in terms of
// the others (its inputs). An entry exists where the relation fixes it: the output is determined
// by the inputs alone and the input may vary on its own. So Z of a series element does not
// exist (its Y is singular), nor Y at a port an ideal connection ties to ground, while Y22 of
// the same two-port does. Decisions "zero or not" are taken relative to the size of the
// relation's equations with the precision of the values they were formed from, never with an
// absolute floor.
#pragma once

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <span>

#include "engine/network/mat23.h"

namespace qjeng {

// Relations over the n port voltages, the n port currents and a few quantities of the caller's.
inline constexpr int32_t kRelationRows = kMatDim + 2;
inline constexpr int32_t kRelationVars = 2 * kMatDim + 2;

// The relative sizes below which a pivot counts as zero: for values kept in double precision and
// for values that passed through single-precision words.
inline constexpr double kRelationTolDouble = 1e-13;
inline constexpr double kRelationTolSingle = 1e-6;

// Whether a value formed from operands of magnitude up to `scale`, each carried with the relative
// precision tol, is 0 to that precision: no larger than their rounding.
inline bool WithinRounding(double value, double scale, double tol) { return std::abs(value) <= tol * scale; }

// rows equations sum_c a(r, c) x_c = 0 over vars quantities. For a port relation of n ports the
// quantities are v_1..v_n (from 0) and i_1..i_n (from n); in its wave form a_1..a_n and
// b_1..b_n in the same places.
struct PortRelation {
  int32_t ports = 0, rows = 0, vars = 0;
  std::array<Cplx, kRelationRows * kRelationVars> a{};

  Cplx &operator()(int32_t r, int32_t c) { return a[static_cast<size_t>(r * kRelationVars + c)]; }
  const Cplx &operator()(int32_t r, int32_t c) const { return a[static_cast<size_t>(r * kRelationVars + c)]; }
  int32_t v(int32_t port) const { return port - 1; } // the voltage (or incident wave) of a port, from 1
  int32_t i(int32_t port) const { return ports + port - 1; } // its current (or reflected wave)
  // A new equation, all zero; -1 when there is no room.
  int32_t addRow();
  // A new quantity, zero in every equation; -1 when there is no room.
  int32_t addVar();
};

// The relation a stored port block states: kind 2 (Y), 4 (Z), 100 and above (S at 50 ohms at every
// port) or 50..99 (the port-reduced form). False for another kind or a port-reduced form that
// cannot be read. The relation is kept reduced (each equation solved for one quantity), its
// coefficients that cancel within tol of what formed them taken as 0. tol: the relative precision
// of the block's values, kRelationTolDouble or kRelationTolSingle.
bool RelationOfBlock(int32_t kind, int32_t n, const Mat23 &m, double tol, PortRelation &r);

// The relation of power-wave S-parameters referred to zr (one reference per port, resistance not 0).
bool RelationOfS(int32_t n, const Mat23 &s, std::span<const Cplx> zr, double tol, PortRelation &r);

// The relation over the power waves referred to zr: false for a reference without resistance.
bool ToWaves(const PortRelation &r, std::span<const Cplx> zr, PortRelation &waves);

// A form solved from a relation: out.size() x in.size() entries, each with whether it exists.
struct SolvedForm {
  int32_t outs = 0, ins = 0;
  Mat23 m;
  std::array<bool, kMatDim * kMatDim> defined{};

  bool has(int32_t o, int32_t in) const { return defined[static_cast<size_t>((o - 1) + (in - 1) * kMatDim)]; }
  bool all() const;
};

// The outputs `out` in terms of the inputs `in` (quantity indices of r; every other quantity is
// eliminated), entries (o, in) from 1. At most 23 of each. tol: kRelationTolDouble or
// kRelationTolSingle.
// scaleColumns false: the quantities keep their units in the pivot decisions (a relation in wave
// units, see WaveUnitRelation).
void SolveRelation(const PortRelation &r, std::span<const int32_t> out, std::span<const int32_t> in,
                   double tol, SolvedForm &f, bool scaleColumns = true);

// The reference of the waves whose units WaveUnitRelation takes.
inline constexpr double kWaveUnitRef = 50.0;

// The relation that S at 50 ohms states over the port quantities in the units of its waves, v' = v /
// sqrt(50) and i' = i sqrt(50): (I - S) v' = (I + S) i'. False where r does not fix S at 50 ohms.
// A form solved from it (SolveInWaveUnits) exists where S fixes it within its precision tol: where
// I + S (or I - S) is singular within tol its admittances (or impedances) do not exist, however large
// the finite values the relation r held for them (a short that a port block holds as a huge
// admittance, a line at a pole).
bool WaveUnitRelation(const PortRelation &r, double tol, PortRelation &units);

// A form of a relation in wave units (quantity indices as SolveRelation's), the pivot decisions
// taken in those units, its entries in ohms, siemens or ratios.
void SolveInWaveUnits(const PortRelation &units, std::span<const int32_t> out, std::span<const int32_t> in,
                      double tol, SolvedForm &f);

// The n x n form of kind 1 (chain), 2 (Y), 3 (S at zr), 4 (Z), 5 (H) or 6 (G) of a port relation;
// chain, H and G of two-ports only. False for another kind (f is left without entries).
bool FormOfRelation(const PortRelation &r, int32_t kind, std::span<const Cplx> zr, double tol, SolvedForm &f);

} // namespace qjeng
