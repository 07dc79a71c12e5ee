// Quasi-static even and odd modes of a symmetric pair of coplanar strips between two ground planes
// (edge-coupled coplanar waveguide): ground | slot g | strip w | gap s | strip w | slot g | ground,
// on a substrate of height h that is either backed by a ground plane or open below towards a
// lower shield, under a cover. Partial capacitances by conformal mapping of each layer.
#pragma once

namespace qjeng::coplanar {

// The half of the pair on x >= 0, measured from the symmetry plane: a the strip's inner edge (half
// the gap), b its outer edge, c the edge of the ground plane. 0 < a < b < c.
struct HalfPair {
  double a = 0.0, b = 0.0, c = 0.0;
};

// What bounds a layer of height H on the side away from the strips: a conductor plane (a cover or
// a backing ground), or a magnetic wall (the dielectric layer of the partial-capacitance method).
enum class Top { ground, open };
// The symmetry plane is a magnetic wall for the even mode and an electric wall for the odd mode.
enum class Mode { even, odd };

enum class Status { ok, noConvergence };

// C/eps of the quarter region x > 0, 0 < y < H above the strip plane, per strip. Every layer but
// the open one in the odd mode is a two-conductor problem with a closed form; that one is solved
// by a Schwarz-Christoffel map evaluated with 16-point Gauss-Legendre panels, each split `refine`
// times.
Status layerRatio(const HalfPair &p, double H, Top top, Mode mode, double &ratio, int refine = 1);

// The Schwarz-Christoffel solution of the open odd layer: the zero q of the map's derivative that
// keeps both grounds at one potential, the potential steps across the gap and across the slot
// (equal when q is right) and the flux from the strip. ratio = charge / gapV.
struct OpenOddSolution {
  double q = 0.0, gapV = 0.0, slotV = 0.0, charge = 0.0;
};
Status openOddSolution(const HalfPair &p, double H, int refine, OpenOddSolution &out);

// A symmetric pair in one length unit. cover is measured from the substrate's top, below from its
// bottom to the lower shield (used when the substrate is not backed). t is the metal thickness.
struct Geometry {
  double w = 0.0, s = 0.0, g = 0.0, t = 0.0;
  double h = 0.0, er = 1.0;
  double cover = 0.0, below = 0.0;
  bool backed = true;
};

// Even- and odd-mode impedance (ohm, per strip to ground) and effective permittivity.
struct Modes {
  double Ze = 0.0, Zo = 0.0, ee = 1.0, eo = 1.0;
};
Status symmetricModes(const Geometry &geo, Modes &out, int refine = 1);

} // namespace qjeng::coplanar
