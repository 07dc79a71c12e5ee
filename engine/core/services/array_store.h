// The dynamic array store: engine work arrays whose sizes are known only at run time, held as
// vectors by the store and reached through accessors with 1-based indices. The areas that run a
// computation with temporary arrays make them with AllocateArray and ArrayElements, so that a
// failure part-way releases whatever was already made.
//
// Status words: 0 success; -2 an allocation failed (run arrays, scratch, results, wrappers); -1 an
// allocation failed or a record is absent (transform tables, tabulated data); 1 an allocation
// failed (Levenberg-Marquardt wrapper). A negative size, or one whose element count overflows,
// fails like an allocation and allocates nothing.
//
// The per-device result arrays are allocated and read (by the harmonic-balance results writer),
// but nothing in the engine stores into them: they always read 0.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <vector>

#include "engine/core/nonlinear/hb_arrays.h"

namespace qjeng {

inline constexpr int32_t kStoreAllocFailed = -2;
inline constexpr int32_t kTableAllocFailed = -1;
inline constexpr int32_t kLmAllocFailed = 1;
inline constexpr int32_t kTrigTables = 6;

// The elaboration work arrays that the circuit elaboration allocates in the store.
struct ElabWork {
  std::vector<double> work1;
  std::vector<double> work2;
};
ElabWork &elabWork();

// Harmonic-balance run arrays, by sizes a1 ... a18 (a15 and a16 are not read) with the transform
// tables: false, with nothing held, when one cannot be obtained. The run wrapper of the
// harmonic-balance control (hb_run_with_arrays) takes them, runs with them and releases them.
bool AcquireHbRunArrays(std::span<const int32_t, 18> sizes);
void ReleaseHbRunArrays();
HbArrays heldHbRunArrays();
// Whether the run arrays are held (for tests and tools).
bool hbRunArraysHeld();

// Model scratch array of n*m doubles, replacing the old one.
void model_scratch_alloc(int32_t n, int32_t m, int32_t &status);
std::span<double> modelScratch();

// Per-device results A (n), B and C (n*m), D and E (n), zero-filled.
void devres_alloc(int32_t n, int32_t m, int32_t &status);
void devres_get_a(int32_t i, double &value);
void devres_get_d(int32_t i, double &value);
void devres_get_e(int32_t i, double &value);
void devres_get_dev(int32_t i, int32_t j, double &value);

// Trigonometric tables 1 to 6 and the work buffer of the transforms.
int32_t fft_tables_alloc();
void fft_tables_free();
int32_t fft_work_resize(int32_t n);
// Resizes table `table` to n complex values and fills entry k with exp(2 pi i k / n); with m != n
// only the entries the real-transform pass reads (the first quarter for n a multiple of 8).
void fft_twiddle_init(int32_t n, int32_t table, int32_t m, int32_t &status);
// The k-th double of the table counted from 0 (real part of entry k/2 for even k, else imaginary).
double fft_twiddle_get(int32_t table, int32_t k);
void fft_work_set(int32_t i, std::complex<double> value);
void fft_work_set_real(int32_t i, double value);
std::complex<double> fft_work_get(int32_t i);

// The source-sweep grid as the odometer sees it.
struct SweepGrid {
  std::function<void(int32_t dimension, int32_t &index, int32_t &count)> get;
  std::function<void(int32_t dimension, int32_t index)> set;
};
// Advances the grid index at dimension d; at its count it wraps to 1 and carries to d - 1.
void grid_index_next(int32_t d, const SweepGrid &grid);

// Tabulated-data records, in order of arrival.
struct TdataHeader {
  int32_t first = 0;
  int32_t second = 0;
  int32_t third = 0;
  int32_t fourth = 0;
  double real = 0.0;
};
// k = 1 appends a record of n x values and m columns, column 1 from values; k > 1 fills column k
// of the last record. Values are the real parts of a single-precision complex array.
void tdata_add(int32_t k, int32_t m, const TdataHeader &header, int32_t n, std::span<const float> x,
               std::span<const std::complex<float>> values, int32_t &status);
void tdata_count(int32_t &count);
void tdata_get_dims(int32_t k, int32_t &first, int32_t &second, int32_t &status);
void tdata_get_size(int32_t k, int32_t &n, int32_t &fourth);
void tdata_get_column(int32_t k, int32_t j, int32_t &n, std::span<float> x, double &real, int32_t &third,
                      std::span<float> column, int32_t &status);
void tdata_free_all();

// Test hook: asked before every allocation with its element count; false makes it fail.
using ArrayAllocHook = std::function<bool(int64_t count)>;
void SetArrayAllocHook(ArrayAllocHook hook);

// Whether an array of count elements may be obtained: not negative, not above the store's limit,
// and allowed by the test hook.
bool ArrayAllowed(int64_t count);
// Element count of a product of sizes; -1 when a factor is negative or the product too large.
int64_t ArrayElements(std::initializer_list<int64_t> factors);

namespace array_detail {
// v replaced by count value-initialised elements; false, with v unchanged, without the memory.
template <class T> bool Fresh(std::vector<T> &v, int64_t count) {
  try {
    std::vector<T> fresh(static_cast<size_t>(count));
    v.swap(fresh);
    return true;
  } catch (const std::bad_alloc &) {
    return false;
  } catch (const std::length_error &) {
    return false;
  }
}
} // namespace array_detail

// Replaces v by count value-initialised elements; false, with v unchanged, when the count is
// refused or the memory cannot be obtained.
template <class T> bool AllocateArray(std::vector<T> &v, int64_t count) {
  return ArrayAllowed(count) && array_detail::Fresh(v, count);
}

// As AllocateArray, but keeps v's storage when it is large enough (count zeros either way).
template <class T> bool ZeroedArray(std::vector<T> &v, int64_t count) {
  if (!ArrayAllowed(count))
    return false;
  if (static_cast<size_t>(count) > v.capacity())
    return array_detail::Fresh(v, count);
  v.assign(static_cast<size_t>(count), T{});
  return true;
}

} // namespace qjeng
