// Test support: a quasi-static field solution of a line's cross-section, the independent truth the
// line media are checked against.
//
// The cross-section is a grounded rectangular box filled with horizontal dielectric layers, holding
// strips of zero thickness parallel to the layers. Laplace's equation is solved by finite
// differences (the five-point scheme of a finite-volume discretisation, each cell of one layer) on a
// tensor grid refined geometrically towards the strip edges and the strip planes; the grid is solved
// twice, the second time with every cell halved, and the two charges are extrapolated (the error of
// the scheme falls with the square of the cell size). The region solved may end on the left at a
// plane of symmetry: a magnetic wall (even symmetry) or an electric wall (odd symmetry).
//
// Lengths are in any one unit; charges are per unit length, divided by the permittivity of vacuum
// and by the volts that drive them, so that a capacitance comes out as a pure number.
#pragma once

#include <vector>

namespace fieldsolution {

struct Layer {
  double thickness = 0; // the layers are stacked from the bottom wall up
  double er = 1;
};

struct Strip {
  double left = 0, right = 0; // from the left end of the region solved; a strip that reaches the
                              // right wall is at the walls' potential
  double height = 0;          // above the bottom wall
  int conductor = 0;          // strips of one conductor share its potential
};

enum class LeftSide { kWall, kMagneticWall };

struct CrossSection {
  double width = 0; // from the left end of the region to the right wall
  LeftSide left = LeftSide::kWall;
  std::vector<Layer> layers;
  std::vector<Strip> strips;
};

// The charges of the conductors, one row per excitation (the potentials of the conductors), with
// the layers' permittivities and with air everywhere.
struct SectionCharges {
  std::vector<std::vector<double>> withLayers, inAir;
};
SectionCharges Charges(const CrossSection &section, const std::vector<std::vector<double>> &potentials);

// One mode of a line: the impedance of one conductor driven by its share of the mode (Z = 1/(v C))
// and the effective permittivity (the capacitance over that in air).
struct Mode {
  double Z = 0, keff = 0;
};

// The mode from the charge on the conductor with the layers and in air (both per volt).
Mode ModeOf(double charge, double chargeInAir);

// The free-space wave impedance, ohm.
inline constexpr double kEta0 = 376.730313668;

// ---- the line media's cross-sections, built for the solution ------------------------------------
// Open sides and open tops are closed by walls far enough away that they move no figure by more than
// about 1e-5 (stripline), 1e-4 (microstrip).

// A single stripline of width w centred between planes b apart (er).
Mode Stripline(double w, double b, double er);
// A strip of width w at bl above the lower of two planes b apart.
Mode OffsetStripline(double w, double b, double bl, double er);
// Even and odd modes of two strips of width w, gap s, centred between planes b apart.
struct PairModes {
  Mode even, odd;
};
PairModes EdgeCoupledStripline(double w, double s, double b, double er);
// Two strips of width w one above the other, s apart, centred between planes b apart.
PairModes BroadsideCoupledStripline(double w, double s, double b, double er);
// Two strips of width w, s apart vertically and centred between planes b apart, overlapping by wc
// (negative: a lateral gap of -wc).
PairModes OffsetCoupledStripline(double w, double s, double wc, double b, double er);
// A microstrip of width w on a substrate h (er), with a cover hu above the substrate's surface
// (hu <= 0: open).
Mode Microstrip(double w, double h, double er, double hu);
// Edge-coupled microstrip of width w, gap s, with a cover as above.
PairModes CoupledMicrostrip(double w, double s, double h, double er, double hu);
// A conductor-backed coplanar waveguide: a centre strip w between slots g wide, the side grounds
// beyond them reaching to the walls, on a substrate h (er) on a ground plane, with a cover hu above
// the substrate's surface (hu <= 0: open). The side grounds are at the ground plane's potential.
Mode ConductorBackedCoplanar(double w, double g, double h, double er, double hu);
// A coplanar waveguide on a substrate h (er) suspended in a box: air hl below the substrate to the
// lower shield (hl 0: the substrate on it) and hu above its surface to the upper shield; the box a
// wide (a <= 0: side walls far enough away that they move no figure), the side grounds reaching
// from the slots to the side walls at the shields' potential.
Mode Coplanar(double w, double g, double h, double er, double hu, double hl, double a);
// Two strips of widths w1 and w2, gap s, on an open substrate h (er): the normal modes of the
// asymmetric pair, c (the strips' voltages of one sign) and pi (of opposite signs), each with the
// impedance of each strip (its voltage over its current in the mode) and the mode's permittivity.
struct NormalModes {
  double zc1 = 0, zc2 = 0, zp1 = 0, zp2 = 0, keffC = 0, keffP = 0;
};
NormalModes AsymmetricCoupledMicrostrip(double w1, double w2, double s, double h, double er);
// Suspended stripline: a sheet h (er) with air hl below and hu above, in a box a wide, with one
// strip w (pair false) or two strips w with gap s in its middle.
Mode SuspendedStripline(double w, double h, double er, double hl, double hu, double a);
PairModes CoupledSuspendedStripline(double w, double s, double h, double er, double hl, double hu, double a);

} // namespace fieldsolution
