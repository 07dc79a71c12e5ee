// The multiconductor coupled-line solver as the calculators and the single-line driver see it:
// K zero-thickness strips (or K slots) side by side on the interface between layers 2 and 3 of
// a stack of up to four dielectric layers in a rectangular conducting box, solved by the
// spectral-domain Galerkin method for the modal permittivities, impedances and losses; and the
// lowest waveguide cut-off of a box holding one dielectric layer.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

namespace linephys {

// Capacities of the solver's blocks: strips (and modes) and the leading dimension of the
// impedance matrix the solver writes.
inline constexpr int kMcplMaxStrips = 20;
inline constexpr int kMcplLd = 20;

// The inputs of one solver call, in the order the solver takes them. Lengths in metres,
// frequency in hertz, surface resistances in ohms per square.
inline constexpr int32_t kMcplMaxTerms = 100000; // the heap tables stay below a gigabyte

struct McplProblem {
  int32_t K = 1;        // strips or slots, 1..20
  int32_t M = 500;      // spectral terms of the Fourier series, at most kMcplMaxTerms
  int32_t N = 1;        // basis functions per strip
  int32_t symmetry = 1; // 1: alpha_n = (n-1) pi/a, 2: (n-1/2) pi/a
  int32_t problem = 1;  // 1 strips (currents), 2 slots (slot fields)
  std::array<double, kMcplMaxStrips> w{};
  std::array<double, kMcplMaxStrips> s{}; // gaps between neighbouring strips
  std::array<double, 4> h{};              // layer heights from the bottom
  std::array<double, 4> er{1.0, 1.0, 1.0, 1.0};
  double f = 0.0;
  double x1 = 0.0; // left wall to the left edge of strip 1
  double a = 0.0;  // box width
  double length = 0.0;
  std::array<double, 2> Rs{}; // strips (or slotted plane); bottom and top walls
  std::array<double, 4> tand{};
  int32_t itmax = 30;
  double eps = 1e-7;
  double eta = 0.01;
  int32_t kind = 3; // the caller's substrate kind: starting guesses and the scan function
  // One slot: whether to look above the mode found for one of larger permittivity
  // (McplResult::eeffAbove).
  bool scanAbove = false;
  // One slot in a box tall enough that its air carries waves of its own: the slot's mode is the
  // dominant one, and a root found below a larger one is a mode of the box; the largest is taken.
  bool takeLargest = false;
};

// The outputs: Z(m, j) of line j in mode m at Z[(j - 1) * 20 + (m - 1)], the modal effective
// permittivities, and the attenuation sums over the modes (ratio of loss to modal power, per
// metre). A failed call leaves them as they were.
struct McplResult {
  std::array<double, kMcplLd * kMcplLd> Z{};
  std::array<double, kMcplMaxStrips> eeff{};
  double alphaC = 0.0;
  double alphaD = 0.0;
  // With McplProblem::scanAbove: the largest permittivity of a mode above the one found, NaN when
  // the box has none there (up to the largest ER).
  double eeffAbove = NAN;
};

// The two orders of the basis tables that the bridge inserts for N basis functions:
// INT(N/2) + 1 longitudinal and max(INT(N/2), 1) transverse.
std::pair<int32_t, int32_t> McplTableOrders(int32_t N);

// The term count INT(10 box/w) held to [lo, hi], clamped before the conversion so that any
// ratio (a tiny width, NaN) gives a count in range.
int32_t McplTerms(double box, double w, int32_t lo, int32_t hi);

// The bridge: checks the call against the solver's limits (key kMcplLimits under "MCplCall"),
// then runs the solver. f0 is the reference frequency: 0..1e8 comes back as 1e8; a positive
// value selects the full determinant for the fallback scan. Every failure sets ErrFlag; the
// solver's own failures have reported their keys.
void MCplCall(const McplProblem &p, McplResult &out, double &f0);

// The solver with its basis and its Fourier series raised until the modes settle: from the
// problem's own N and M, each round adds four basis functions per strip and doubles the terms,
// until no mode's impedance or effective permittivity moves by more than `tolerance` (relative)
// in two rounds in a row. A round that fails ends the search with the solver's failure (the
// result of the last round that succeeded is kept in out). `settled` is false when the largest
// basis the solver takes was reached first; out then holds its figures. With an `accuracy`
// above 0 the figures that still move by more than it there get further rounds: the terms (the
// figures approach their limit about as 1/M) go on doubling, the basis held, up to the solver's
// largest series. `move` is the largest relative move of a mode's figures between the last two
// rounds (infinity after one round), about the error left where the figures go as 1/M. The
// problem of the last round is left in `used`.
struct McplSettling {
  bool settled = false;
  double move = INFINITY;
  McplProblem used;
};
McplSettling MCplConverged(const McplProblem &p, McplResult &out, double tolerance, double accuracy = 0.0);

// Lowest waveguide cut-off (GHz) of a box of width a holding a dielectric layer d thick with
// air h2 above and h1 below (centimetres), single precision. fc keeps its value when a is
// below 0.00025 cm.
void BoxCutoff(float a, float h2, float d, float h1, float er, float &fc);

} // namespace linephys
