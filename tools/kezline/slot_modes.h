// Test support: a full-wave solution of the slot lines' dominant mode in a box, the independent
// truth the slot line and the fin lines are checked against where their figures depend on
// frequency.
//
// The cross-section is a rectangular box with conducting walls, filled with horizontal dielectric
// layers; one or more planes between layers are metal except for a slot centred across the box.
// Every field goes as exp(-j beta z). The fields of each plane's slot are expanded in the box's
// own Fourier series across it (the slot field even about the box's centre line), each term split
// into the waves TE and TM to the layers, whose admittances follow from the layers as transmission
// lines shorted by the bottom and top walls (the spectral-domain immittance form). The slot fields
// are sums of Chebyshev functions with the edge singularities (Ex: T2i/sqrt(1 - u^2), Ez:
// U2i+1 sqrt(1 - u^2)); Galerkin's method asks that no current flows across any slot, and the
// propagation constant is the largest beta at which the determinant of that system vanishes.
//
// Lengths in millimetres, frequency in gigahertz.
#pragma once

#include <vector>

namespace slotmodes {

struct Layer {
  double thickness = 0; // stacked from the bottom wall up
  double er = 1;
};

struct SlotBox {
  double width = 0;          // between the side walls
  std::vector<Layer> layers; // bottom wall up
  double slot = 0;           // the slot's width, centred between the side walls (at most width)
  std::vector<int> planes;   // the slotted planes: the top of layer i (0 the lowest layer)
  // Every slot carries the same field: the modes of a box symmetric about the plane midway between
  // two slots that are even about it (the bilateral fin line's own), not those odd about it.
  bool sameField = false;
};

struct Settings {
  int exBasis = 3; // Chebyshev functions of the field across the slot, per plane
  int ezBasis = 2; // of the field along it
  int terms = 0;   // Fourier terms; 0: enough for the slot's width against the box
};

// The effective permittivity (beta/k0)^2 of the dominant mode (the largest beta) at fGHz; NaN when
// no mode propagates. A slot as wide as the box takes its field across the slot uniform (the box
// and its layers without fins: the exact limit of a partly filled waveguide).
double DominantKeff(const SlotBox &box, double fGHz, const Settings &settings = {});

// The dominant mode's effective permittivity and its impedance in the three usual definitions:
// V^2/(2P), V/I and 2P/I^2, V the voltage across the slot of the lowest slotted plane, P the power
// the mode carries, I the longitudinal current on the half of the box on one side of the slots'
// centre line (all conductors there: walls and fins). NaN when no mode propagates.
struct DominantMode {
  double keff = 0, Z = 0, Zvi = 0, Zpi = 0;
};
DominantMode Dominant(const SlotBox &box, double fGHz, const Settings &settings = {});

// The determinant of the Galerkin system at each effective permittivity of keffs: the function
// whose roots the search above finds, for checks of that search.
std::vector<double> Determinants(const SlotBox &box, double fGHz, const std::vector<double> &keffs,
                                 const Settings &settings = {});

} // namespace slotmodes
