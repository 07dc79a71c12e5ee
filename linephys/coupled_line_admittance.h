// Network-assembly helpers of coupled lines: the 4x4 admittance matrix of a pair of coupled
// lines described by its normal modes, and the bounded log of node pairs that an element ties
// together by an ideal connection.
//
// Both write into storage that belongs to the program using them: the engine binds its element
// matrix and pivot-pair log, the line calculator its coupler network matrix and pair arrays. The
// explicit-target forms serve either; the short forms write to the bound targets.
#pragma once

#include <complex>
#include <cstdint>
#include <span>

namespace linephys {

// Sizes of the two programs' targets.
inline constexpr int32_t kElementMatrixDim = 23;    // engine element matrix, 23 x 23
inline constexpr int32_t kPivLogCapacity = 557;     // engine pivot-pair log
inline constexpr int32_t kLangeNetLd = 380;         // leading dimension of the coupler network matrix
inline constexpr int32_t kLangePairCapacity = 1450; // coupler and multiconductor pair arrays

// A column-major complex matrix: element (i, j), counted from 1, is at (i - 1) + (j - 1) * ld.
struct MatrixTarget {
  std::span<std::complex<double>> data;
  int32_t ld = 0;
};

// A log of node pairs owned by its program: the count word, the capacity, the two pair arrays and
// the node map through which the indexes given to AddNodePair (counted from 1) are translated.
struct NodePairLog {
  int32_t *count = nullptr;
  int32_t capacity = 0;
  std::span<int32_t> first;
  std::span<int32_t> second;
  std::span<const int32_t> nodeMap;
};

// The targets each program binds before it assembles networks.
struct CoupledLineTargets {
  MatrixTarget matrix;
  NodePairLog pairs;
};
CoupledLineTargets &coupledLineTargets();

// Ports: 1 line 1 at end A, 2 line 2 at end A, 3 line 2 at end B, 4 line 1 at end B. L in
// centimetres, f in hertz, attenuations in nepers per centimetre. Writes rows and columns 1-4.
// The modes must be distinct (Rc != Rpi, both non-zero) with non-zero impedances and a non-zero
// length; otherwise key 2010098 is reported and nothing is written.
void CplLineY(MatrixTarget target, double Zc1, double Zpi1, double Rc, double Rpi, double eec, double eepi,
              double alphaC, double alphaPi, double L, double f);
void CplLineY(double Zc1, double Zpi1, double Rc, double Rpi, double eec, double eepi, double alphaC,
              double alphaPi, double L, double f);

// Result codes of AddNodePair.
inline constexpr int32_t kPairStored = 0;
inline constexpr int32_t kPairLogFull = 20;  // also left in ErrFlag
inline constexpr int32_t kPairBadIndex = -1; // index outside the node map or no log bound

// Appends (nodeMap[a], nodeMap[b]). A full log stores nothing, leaves the count at its capacity
// and sets ErrFlag to 20 without a message; the caller tests the flag.
int32_t AddNodePair(NodePairLog &log, int32_t a, int32_t b);
int32_t AddNodePair(int32_t a, int32_t b);

} // namespace linephys
