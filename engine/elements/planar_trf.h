// The planar transformer of two interleaved rectangular spiral windings on microstrip: its
// segment geometry, the filament and strip-capacitance formulas it is built from, and the model.
#pragma once

#include <array>
#include <complex>
#include <cstdint>

namespace qjeng {

// Segments of the two windings and the cross-over between them: at most 2K + 1 = 49 for N = 6.
inline constexpr int32_t kPlnMaxSegments = 50;

// One straight segment of the chain winding 1, cross-over, winding 2 (micrometres): its start and
// end on the centre line and its winding (1, 0 for the cross-over, 2).
struct PlnSegment {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0, length = 0;
  int32_t winding = 0;
};

struct PlnGeometry {
  int32_t K = 0; // segments per winding
  std::array<PlnSegment, kPlnMaxSegments> seg{};
};

// Segments per winding, 4N for N = 1, 1.5, ..., 6.
int32_t PlnSegmentsPerWinding(double N);
// The segment chain of N turns in an outer frame L1 x L2 of strips W at spacing S; false when N
// gives more segments than the storage holds.
bool PlnLayout(double N, double L1, double L2, double W, double S, PlnGeometry &g);
// Perpendicular distance of two parallel segments (numbers from 1).
double PlnDistance(const PlnGeometry &g, int32_t i, int32_t j);
// Offsets of two parallel segments' starting ends and finishing ends along their axis, and the
// distances between the far ends (both spans taken in one direction).
void PlnEndOffsets(const PlnGeometry &g, int32_t i, int32_t j, double &e1, double &e2, double &a1,
                   double &a2);
// Position of a segment's midpoint along its winding, from the winding's start.
double PlnPathPosition(const PlnGeometry &g, int32_t i);
// The winding-2 segment facing segment k of winding 1 on the neighbouring track, 0 when none.
int32_t PlnFacing(const PlnGeometry &g, int32_t k, double pitch);

// Mutual inductance (nH) of two parallel filaments of length p (um) at distance q (um).
double FilMut(double &p, double &q);
// Edge capacitance per unit length (pF/cm) of a strip W beside a neighbour at spacing S (mode 1:
// both at one potential, mode 2: opposite potentials) on a substrate h, er under a cover hc.
void PlnCap(int32_t mode, double &result, double W, double S, double er, double t, double h, double hc);
// Self-inductance factor of a segment of the given length (um).
double PlnSelfFactor(double length);
// The 4 x 4 admittance matrix of the transformer (lengths in um, rho in ohm m) into the element
// matrix.
void PlnTrf(double &N, double &L1, double &L2, double &W, double &S, double &h, double &t, double &rho,
            double &er);
// Solves the 5 x 5 mesh system (right-hand side in column 6) by elimination with partial
// pivoting; a singular system leaves non-finite values.
void PlnMeshSolve(std::array<std::array<std::complex<double>, 6>, 5> &a,
                  std::array<std::complex<double>, 5> &x);
// The winding resistance with skin effect (ohms).
double PlnResistance(const PlnGeometry &g, double W, double t, double rho, double f);

} // namespace qjeng
