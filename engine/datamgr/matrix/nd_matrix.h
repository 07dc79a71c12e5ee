// The n-dimensional Matrix: fixed-size elements of one type in one block, first index fastest, so a
// run of elements that differ only in the first index (a column of a two-dimensional table) is
// contiguous. The results-file reader keeps every loaded table in one and the extraction builds its
// working tables with it. Every failure is reported (severity error, context "matrix:<line>") and
// gives no matrix, no address or -1; new and grown blocks are zero-filled.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace qjeng::dm {

// Element types.
enum MatrixType : int32_t {
  kMatInt = 0,           // 32-bit integer
  kMatFloat = 1,         // single-precision real
  kMatDouble = 2,        // double-precision real
  kMatComplexFloat = 3,  // two single-precision reals
  kMatComplexDouble = 4, // two double-precision reals
  kMatRecord3 = 5,       // three doubles
  kMatRecord5 = 6,       // five doubles
  kMatRecord4 = 7,       // four doubles
};

// A block larger than this is refused as if memory were short: the extents come from result
// files, and a damaged file must not make the engine claim gigabytes.
inline constexpr size_t kMatrixMaxBytes = size_t{1} << 30;

struct Matrix {
  int32_t type = kMatInt;
  std::vector<int32_t> extents; // one per dimension
  std::vector<std::byte> data;  // the elements
};
using MatrixPtr = std::unique_ptr<Matrix>;

// Bytes of one element of the type; 0 for an unknown type.
size_t matrixElementSize(int32_t type);

// A zero-filled matrix of the type with the extents (their number is the dimension count). A type
// outside 0..7, no extents, a negative extent or a size that cannot be had gives null.
MatrixPtr matrixCreate(int32_t type, std::span<const int32_t> extents);
template <std::integral... E> MatrixPtr matrixNew(int32_t type, E... extents) {
  const std::array<int32_t, sizeof...(E)> e{static_cast<int32_t>(extents)...};
  return matrixCreate(type, e);
}
void matrixFree(MatrixPtr &matrix);

// New extents (as many as the dimension count) with the block re-sized, its leading bytes kept:
// elements keep their place in the block, so only a change of the last extent keeps every element
// at its indices. 0, or -1 with the matrix unchanged.
int32_t matrixResize(Matrix *matrix, std::span<const int32_t> extents);
template <std::integral... E> int32_t matrixResize(Matrix *matrix, E... extents) {
  const std::array<int32_t, sizeof...(E)> e{static_cast<int32_t>(extents)...};
  return matrixResize(matrix, std::span<const int32_t>(e));
}
// The same, but every element whose indices lie within both the old and the new extents keeps its
// indices (the loader's growing tables); 0, or -1 with the matrix unchanged.
int32_t matrixResizeKeepIndices(Matrix *matrix, std::span<const int32_t> extents);
template <std::integral... E> int32_t matrixResizeKeepIndices(Matrix *matrix, E... extents) {
  const std::array<int32_t, sizeof...(E)> e{static_cast<int32_t>(extents)...};
  return matrixResizeKeepIndices(matrix, std::span<const int32_t>(e));
}

// The element with the 0-based indices, one per dimension; null after one report when any index is
// outside its extent (or their number is not the dimension count).
void *matrixElemPtr(Matrix *matrix, std::span<const int32_t> indices);
template <std::integral... I> void *matrixAt(Matrix *matrix, I... indices) {
  const std::array<int32_t, sizeof...(I)> i{static_cast<int32_t>(indices)...};
  return matrixElemPtr(matrix, i);
}
// The element (0, i2, ..., in): the start of a contiguous column.
void *matrixVecPtr(Matrix *matrix, std::span<const int32_t> laterIndices);

// The fields; -1 (after a report) for a null matrix or a dimension outside it.
int32_t matrixRank(const Matrix *matrix);
int32_t matrixExtent(const Matrix *matrix, int32_t dimension);
int32_t matrixType(const Matrix *matrix);

// Makes the target an exact copy of the source, re-creating it when it is null or differs in type
// or extents; the target is null when that re-creation fails. A null source is reported and
// changes nothing.
void matrixCopy(MatrixPtr &target, const Matrix *source);
// Sets every component of every element: integers take the value truncated toward zero (held
// within their range, 0 for a value that is not a number), single-precision parts it rounded.
void matrixFill(Matrix *matrix, double value);

} // namespace qjeng::dm
