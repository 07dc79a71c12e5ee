// The inside of the multiconductor solver: its module blocks, the dense LU kernels, the root
// searches, the Bessel kernel of the basis spectra, the spectral Green's function with the
// Galerkin matrix, and the modal analysis. Only the solver's own files and its tests include
// this header.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "linephys/mcpl/mcpl.h"

namespace linephys::mcpl {

inline constexpr int kMaxCoefficients = 100; // N*K
inline constexpr int kFullLd = 100;
inline constexpr int kReducedLd = 20;
inline constexpr int kMaxExactTerms = 200;
inline constexpr int kMaxZRows = 60; // Nz*K
inline constexpr int kMaxXRows = 40; // Nx*K
// The least modal permittivity the root searches of slots reach down to: a slot's mode in a box
// has a cut-off, and a little above it its permittivity is small (0.006 was seen); below this
// the mode counts as not propagating.
inline constexpr double kSlotLeastEeff = 1e-4;

// Frequency terms, stack, box, strips and counts of the current call.
struct SolverCommon {
  double f = 0, fG = 0, sqrtFG = 0, omega = 0, k02 = 0;
  std::array<double, 4> k02er{};
  double omegaEps0 = 0, omegaMu0 = 0;
  std::array<double, 4> h{};
  std::array<double, 4> er{1, 1, 1, 1};
  double a = 0, piA = 0;
  std::array<double, kMcplMaxStrips> w{}, x{};
  int32_t K = 0, N = 0, Nz = 0, Nx = 0, NK = 0, K2 = 0;
  int32_t symmetry = 1, problem = 1, nt = 0;
  // One slot centred in its box: its basis splits into the functions even and odd about the
  // box's centre line, which couple to the even and odd terms of the series apart. The
  // determinants take the even family alone, whose modes carry a voltage across the slot; the
  // odd family's roots are modes of the box with none.
  bool evenSlot = false;
  bool layer1() const { return h[0] > 1e-20; }
  bool layer4() const { return h[3] > 1e-20; }
};
SolverCommon &solverCommon();

// Per-mode results of the modal analysis; matrices with leading dimension 20, (m, j) at
// (j - 1) * 20 + (m - 1).
struct ModalResults {
  std::array<double, kMcplMaxStrips> eeff{}, beta{}, alphaC{}, alphaD{}, alpha{}, P{}, Pc{}, Pd{};
  std::array<double, kMcplLd * kMcplLd> I{}, Z{};
};
ModalResults &modalResults();

// The asymptotic remainder of the Galerkin sums over the terms nt+1..M, split by the power of
// beta it carries.
struct RemainderMatrices {
  std::array<double, kMaxZRows * kMaxZRows> zz0{}, zz2{};
  std::array<double, kMaxZRows * kMaxXRows> zx1{};
  std::array<double, kMaxXRows * kMaxXRows> xx0{}, xx2{};
};
RemainderMatrices &remainderMatrices();

// The heap tables of basis spectra, (strip, order, term) with the strip fastest.
struct BasisTables {
  int32_t M = 0, K = 0;
  int32_t orders2 = 1; // INT(N/2) + 1
  int32_t orders1 = 1; // max(INT(N/2), 1)
  std::vector<double> T1, T2;
  // Zero-based strip j, order k, term n.
  double t2(int j, int k, int n) const { return T2[idx(j, k, n, orders2)]; }
  double t1(int j, int k, int n) const { return T1[idx(j, k, n, orders1)]; }
  std::size_t idx(int j, int k, int n, int orders) const {
    return static_cast<std::size_t>(j) +
           static_cast<std::size_t>(K) *
               (static_cast<std::size_t>(k) + static_cast<std::size_t>(orders) * static_cast<std::size_t>(n));
  }
};

// ---- dense LU
// Crout factorisation in place (column-major, element (i, j) at j*ld + i, zero-based) with
// implicit partial pivoting. indx and d are set to the identity and +1 before anything else;
// flag 1 means singular (the factors are then incomplete).
void LuFactor(std::span<double> A, int n, int ld, std::span<int> indx, double &d, int &flag);
// Solves with the factors; tiny or huge diagonal elements are clamped in place first.
void LuSolve(std::span<double> A, int n, int ld, std::span<const int> indx, std::span<double> b);

// ---- root search
using DetFunction = std::function<double(double)>;
struct MullerOutcome {
  int ier = 0; // index (1-based) of the last failed root, 0 when all converged
};
// n roots after nk known ones; x holds the known roots, then the guesses (nguess of them).
// eps below 1e-15 is raised in place.
MullerOutcome MullerRoots(const DetFunction &f, double hi, double lo, double &eps, int nk, int nguess, int n,
                          std::span<double> x, int itmax, std::span<int> its, double eta, int problem);
// K brackets [Lo, Hi] of sign changes, scanning downward from U0; flag 1 when it gave up (the
// missing upper ends are then filled by halving toward the middle of [L0, U0]).
void RootScan(const DetFunction &f, double U0, double L0, std::span<double> Lo, std::span<double> Hi, int K,
              int nSteps, int problem, int &flag);
// J_0(x)..J_(count-1)(x) into out; J_0 and J_1 are always stored.
void BesJSeq(int count, double x, std::span<double> out);

// ---- spectral terms and the Galerkin matrix
struct LayerValues {
  double alpha = 0, alpha2 = 0, S = 0;
  std::array<double, 4> gamma{}, T{}, G{}, R{};
  std::array<bool, 4> propagating{};
};
double spectralAlpha(int n); // n zero-based
void BasisSpectra(BasisTables &tables);
void LayerTerms(double beta2, int n, LayerValues &out);
struct GreenTerm {
  double alpha = 0, alpha2 = 0, F = 0, Ze = 0, Zh = 0;
};
void Zeh(double beta2, int n, int N, GreenTerm &out);
// True when every basis transform of term n is zero (the term contributes nothing exactly).
bool termVanishes(const BasisTables &tables, int n);
// The Galerkin matrix at beta with N basis functions per strip (N = 1 gives the reduced
// matrix); false when a model error was reported.
bool Eigmat(double beta, int N, int ld, const BasisTables &tables, std::span<double> A);
void ZXRME(double epsRef, const BasisTables &tables);
double DetReduced(double t, const BasisTables &tables);
double DetFull(double t, const BasisTables &tables);

// ---- modal analysis
void ZImpd(std::span<const double> beta, const std::array<double, 2> &Rs, const std::array<double, 4> &tand,
           const BasisTables &tables);
struct ModePower {
  double P = 0, Pc = 0, Pd = 0;
};
bool Pwrs(double beta, const std::array<double, 2> &Rs, const std::array<double, 4> &tand,
          std::span<const double> Cz, std::span<const double> Cx, const BasisTables &tables, ModePower &out);

// ---- driver
// Exact spectral terms for the call's frequency and box (the rule of the driver).
int32_t ExactTerms(int32_t problem, double fG, double maxEr, double a);
// 0 on success, 1 when a table could not be allocated (key 20461 reported).
int32_t MCplAlloc(const McplProblem &p, int32_t orders2, int32_t orders1, McplResult &out, double &f0);
void CalMCpl(const McplProblem &p, BasisTables &tables, McplResult &out, double &f0);

} // namespace linephys::mcpl
