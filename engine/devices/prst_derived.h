// The values of a device's parasitic network that are derived from its parameter record rather
// than read from one word: the FET's size factor, gate inductance, drain-source capacitance and
// temperature-scaled series resistances, the bipolar transistor's series resistances and the
// MOSFET's four series resistances. The element-by-element stamping of the networks and their
// chain form both take them from here.
#pragma once

#include <cstdint>

#include "engine/core/nonlinear/device_blocks.h"

namespace qjeng {

// The smallest parasitic value that counts: the single-precision value of 1e-37, compared in
// double precision.
inline constexpr double kParasiticFloor = static_cast<double>(1e-37f);

// v / d, or v when d is 0: a record with a zero size factor or count keeps its value whole rather
// than making it infinite.
inline double PerSize(double v, double d) { return d != 0.0 ? v / d : v; }

// Whether the family's parasitic network is a FET's, or a bipolar transistor's, and how a FET
// family sizes its network, as their rows say. (Which kind of device a family is the core family
// table says: IsFetFamily, IsBipolarFamily.)
bool HasFetNetwork(int32_t family);
bool HasBipolarNetwork(int32_t family);
// Whether the family's network is refused, and its device with it.
bool NetworkRefused(int32_t family);
enum class FetSizing;
FetSizing FetSizingOf(int32_t family);

// The FET's derived values. The divisor of the gate resistance of a family sized by its gate count
// is the square of word 34 (real) in the stamping form and the square of its integer part in the
// chain form: the caller says which. The families sized by cells or area write their size factor
// into word 35 of the record.
enum class GateDivisor { kRealSquare, kIntegerSquare };
struct FetDerived {
  double M = 1.0; // size factor, word 35 after the family's own write
  double Lg = 0.0, Cds = 0.0;
  double Rg = 0.0, Rd = 0.0, Rs = 0.0;
};
FetDerived DeriveFet(int32_t family, DevParamRec &rec, GateDivisor divisor);

// The bipolar transistor's series resistances; a family whose resistances count only while folded
// (11) has 0 unless its extrinsic parameters
// are folded (and not during the DC annotation pass), as the analysis flags say now.
struct BipDerived {
  double Rb = 0.0, Rc = 0.0, Re = 0.0;
};
BipDerived DeriveBip(int32_t family, const DevParamRec &rec);

// The MOSFET's series resistances (no DC floor applied).
struct MosDerived {
  double Rg = 0.0, Rd = 0.0, Rs = 0.0, Rb = 0.0;
};
MosDerived DeriveMos(const DevParamRec &rec);

} // namespace qjeng
