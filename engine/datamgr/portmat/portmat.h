// Port-matrix processing: stored or computed port matrices become terminated, merged and reduced
// matrices and the two-port figures the engine reports. The routines work on the element matrix
// (admittance and noise companion, engine/network/element_matrix.h) and on the single-precision
// port work matrix PortWorkY. Node numbers are 1-based; a node below 1 is ground and takes no
// entry. Node, terminal and port counts above 23 are refused with kPortDataOutside and ErrFlag 1.
// The routines the harmonic-balance solver calls (LinDevY, PrtPortY) reach it through
// engine/core/seams/results.h.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/linear/figures/twoport_figures.h"
#include "engine/network/mat23.h"

namespace qjeng {

// The single-precision port work matrix: kind word (0 or 2 plain admittance, 50..99 with kind - 49
// internal nodes), terminal count and 23 x 23 entries, first index fastest, with the port
// terminations that the last conversion used.
struct PortWorkY {
  int32_t kind = 0;
  int32_t nTerm = 0;
  std::array<CplxF, kMatDim * kMatDim> m{};
  std::array<CplxF, kMatDim> terms{};
  CplxF &operator()(int32_t i, int32_t j) { return m[static_cast<size_t>((i - 1) + (j - 1) * kMatDim)]; }
  const CplxF &operator()(int32_t i, int32_t j) const {
    return m[static_cast<size_t>((i - 1) + (j - 1) * kMatDim)];
  }
};
PortWorkY &portWorkY();

// Per node of the element matrix, the node it was merged into; the identity at the first port of
// a circuit (ShortNodes).
using NodeMap = std::array<int32_t, kMatDim>;
NodeMap &nodeMap();

// Floors of the formulas: impedances, gain denominators, the circle denominators (giving 1e38),
// the admittance guard and the reference impedance.
inline constexpr double kTermFloor = 1e-18;
inline constexpr double kTinyFloor = 1e-37;
inline constexpr double kHugeFloor = 1e-300;
inline constexpr double kZ0Floor = 1e-10;
inline constexpr double kShortConductance = 1e18;

// --- Loading and converting (the given matrix is n x n, first index fastest, leading dimension n)
// The kind word (kind when it is 50 or more, else 0) and entry (r, c) as entry (c, r) of PortWorkY
// in single precision; ErrFlag cleared and the routine context " UNKNOWN" set first.
void LoadPortYS(int32_t kind, std::span<const Cplx> matrix, int32_t n);
// The same into the element matrix in double precision.
void LoadPortY(int32_t kind, std::span<const Cplx> matrix, int32_t n);
// Entry (r, c) as entry (c, r) of the noise companion.
void LoadPortN(std::span<const Cplx> matrix, int32_t n);
// Entries (1..n, 1..n) of the element matrix into PortWorkY, in the same positions.
void ElemToPortYS(int32_t n);
Cplx PortYSAt(int32_t i, int32_t j);
// Converts PortWorkY in place from sourceKind (its kind word when that is not 0) to targetKind
// with the n port terminations (the first four also become those of the working two-port);
// answers ErrFlag.
int32_t ConvPortY(int32_t targetKind, int32_t sourceKind, int32_t n, std::span<const Cplx> terms);

// --- Terminations. A port's node pair is entry circuit x portsPerCircuit + port (both from 0) of
// `pairs`, two node numbers per entry. An impedance below 1e-18 in magnitude becomes 1e-18 in the
// caller's value before it is inverted; flag -1 says the value is an admittance.
void AddTermY(int32_t circuit, int32_t port, int32_t portsPerCircuit, std::span<const int32_t> pairs,
              int32_t flag, Cplx &z);
// The stamp of factor / Z (or factor times the admittance) into the noise companion.
void AddTermYS(int32_t circuit, int32_t port, int32_t portsPerCircuit, std::span<const int32_t> pairs,
               int32_t flag, Cplx &z, double factor);
// Port-node table rows of rowLength words: the first nodes of the circuit's ports, then the second
// nodes (rowLength / 2 each). The stamp of 1/Z; the noise twin stamps T x Re(1/Z).
void AddTermYP(int32_t circuit, int32_t port, int32_t rowLength, std::span<const int32_t> table, Cplx &z);
void AddTermNP(int32_t circuit, int32_t port, int32_t rowLength, std::span<const int32_t> table, Cplx &z,
               double temperature);

// --- Merging, stamping and reduction
// Merges the ideal connection of one port (pair entry circuit x portsPerCircuit + portIndex of
// `pairs`) over v device-side and w internal nodes: a pair beyond `limit` is folded (v decreases
// by one), a pair within it is joined by 1e18 S. portNumber 1 or less starts a new NodeMap.
void ShortNodes(int32_t circuit, int32_t portIndex, int32_t portNumber, int32_t portsPerCircuit, int32_t &v,
                int32_t limit, int32_t w, int32_t noise, std::span<const int32_t> pairs);
// Adds the small-signal block of a device (five node words per device in `terminals`: terminal 1,
// terminal 2, common, third, fourth; device entry circuit x devicesPerCircuit + device) of n ports,
// the admittances row by row (family 11: the branch admittance at position 2n + 2).
void StampDevY(int32_t circuit, int32_t device, int32_t devicesPerCircuit, int32_t n, int32_t family,
               std::span<const int32_t> terminals, std::span<const Cplx> y);
void StampDevN(int32_t circuit, int32_t device, int32_t devicesPerCircuit, int32_t n, int32_t family,
               std::span<const int32_t> terminals, std::span<const Cplx> y);
// Stores the terminal count and runs the element reduction of the block's kind (nothing below 50);
// `added` is the number of nodes it added.
void PortYRed(int32_t mode, int32_t nTerm, int32_t &added);

// The port-node tables of a port circuit: table 1 rows hold the pairs one after the other (first,
// second node per port), table 2 rows the first nodes, then the second nodes; rows are
// 2 x portsPerCircuit words.
struct PortNodeTables {
  std::span<const int32_t> pairs;
  std::span<const int32_t> split;
};
// Reduces port circuit `circuit` (n ports over nodeCount nodes) to its ports, or with reorder >= 1
// and refPort != secondPort (ports from 1) to those two: the element matrix becomes the port
// admittance matrix, nodeCount the number of eliminated nodes. Answers the kind word (2 when
// nothing was eliminated, else eliminated + 49); 0 after a refusal.
int32_t ReducePorts(int32_t &kept, int32_t n, int32_t circuit, int32_t portsPerCircuit, int32_t reorder,
                    int32_t deviceCount, const PortNodeTables &tables, int32_t &nodeCount, int32_t noise,
                    int32_t refPort, int32_t secondPort);
// Terminates every port but a and b (from 1) of the n-port in the element matrix with its
// impedance, moves a and b to positions 1 and 2 and reduces both matrices to them.
void TwoPortOf(int32_t n, int32_t a, int32_t b, std::span<Cplx> impedances, double noiseFactor,
               int32_t noise);
// Exchanges ports p and q (rows and columns) of both matrices.
void SwapPorts(int32_t n, int32_t p, int32_t q);

// --- Two-port figures (PortWorkY, converted beforehand)
struct NoiseFigures {
  float rn = 0.0f, gopt = 0.0f, bopt = 0.0f, fmin = 0.0f;
  float f = 0.0f; // noise factor at the reference impedance
};
// Noise parameters from the work matrix and the noise companion; status non-zero (nothing
// returned) when they cannot be formed.
void PortNoisePar(Cplx z0, NoiseFigures &out, int32_t &status);
// Figure `code` 1..19 (see the table in twoport_fig.cpp); status non-zero for an unknown code.
void TwoPortFig(int32_t code, Cplx &value, int32_t &status);
// Available gain in dB with the source at the optimum noise admittance yopt, the work matrix
// being the power-wave S referred to z0 at port 1.
void GainAtFmin(Cplx &value, double yoptRe, double yoptIm, Cplx z0);
// Voltage gains of the terminated two-port: code 1 output over input voltage, 2 load over source
// voltage, 3 insertion gain; 4e36 where the kind gives no defined value.
void VoltGain(int32_t code, int32_t kind, Cplx zs, Cplx &zl, Cplx &value);
// Input (code 1) or output (2) admittance, input (3) or output (4) impedance; kind 1 says the
// matrix is of the other form.
void PortAdmit(int32_t code, int32_t kind, Cplx &value, Cplx term);
struct Circle {
  CplxF centre{};
  float radius = 0.0f;
  float side = 1.0f; // stability circles: -1 when the stable region lies outside
};
struct CircleData {
  float level = 1.0f; // gain ratio of the gain and reflection circles
  CplxF point{};      // reflection point of codes 8..13
  float mismatch = 0.0f;
};
// Circle `code` (1, 2, 4..13); status non-zero for an unknown code.
void CircleOf(int32_t code, Circle &out, const CircleData &data, int32_t &status);
void NoiseCircle(Circle &out, double f, double fmin, double yoptRe, double yoptIm, double rn, double z0);

// --- Port-matrix routines of the harmonic-balance small-signal and oscillator analyses.
// The linearised admittance matrix at the device ports for one harmonic: the linear subnetwork
// (LINCALC with the first line frequency 1 and the linear-calculation mode word cleared for the
// call), plus each nonlinear device's block (DevLinAdmit) on the diagonal at its running port
// offset; magnitude returns |det| of the n x n matrix (n the device ports). A failing step leaves
// its status and stops.
void LinDevY(int32_t harmonic, std::span<std::complex<double>> matrix, int32_t ld,
             std::span<const double> deviceData, std::span<int32_t> pivots,
             std::span<std::complex<double>> work, double &magnitude, int32_t &status);

// Prints the linearised port Y matrices, line by line, on the report unit.
void PrtPortY(std::string_view circuitName, int32_t circuitNumber);

} // namespace qjeng
