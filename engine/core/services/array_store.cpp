// The dynamic array store. Every array is a vector owned by the store or, for the wrappers, by the
// wrapper's frame, so a failure part-way releases whatever was already made.
#include "engine/core/services/array_store.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include "common/numeric/constants.h"
#include "engine/core/nonlinear/device_blocks.h"

namespace qjeng {

namespace {

using Complex = std::complex<double>;

// No single array of the engine comes near this many elements; a larger request is refused before
// it reaches the allocator.
constexpr int64_t kMaxElements = int64_t{1} << 31;

ArrayAllocHook gAllocHook;

int64_t Elements(std::initializer_list<int64_t> factors) { return ArrayElements(factors); }

template <class T> bool Allocate(std::vector<T> &v, int64_t count) { return AllocateArray(v, count); }

// R9 holds the sideband table, a10 x a10 entries that the device evaluations read as doubles: two
// of its single-precision words per entry.
constexpr int64_t kR9Width = sizeof(double) / sizeof(float);

struct HbRunArrays {
  std::vector<double> placeholder, r1, r2, r4, r7, r8, r11;
  std::vector<Complex> r3, r5, r6, r10, r12;
  std::vector<float> r9;
  bool held = false;

  HbArrays view() { return HbArrays{r1, r2, r4, r7, r8, r11, r3, r5, r6, r10, r12, r9}; }
};

struct DevResults {
  std::vector<double> a, b, c, d, e;
  int32_t n = 0;
};

struct TdataRecord {
  int32_t sequence = 0;
  TdataHeader header;
  int32_t n = 0;
  int32_t m = 0;
  std::vector<double> x;
  std::vector<double> columns; // column j (1-based) at (j - 1) * n
};

struct DynArrayStore {
  HbRunArrays run;
  std::vector<double> modelScratch;
  DevResults devres;
  std::array<std::vector<Complex>, kTrigTables> trig;
  std::vector<Complex> work;
  std::vector<TdataRecord> tdata;
  ElabWork elab;
};
DynArrayStore gStore;

double At(const std::vector<double> &v, int64_t i) {
  return i >= 1 && i <= static_cast<int64_t>(v.size()) ? v[static_cast<size_t>(i - 1)] : 0.0;
}

std::vector<Complex> *Table(int32_t table) {
  return table >= 1 && table <= kTrigTables ? &gStore.trig[static_cast<size_t>(table - 1)] : nullptr;
}

} // namespace

void SetArrayAllocHook(ArrayAllocHook hook) { gAllocHook = std::move(hook); }

int64_t ArrayElements(std::initializer_list<int64_t> factors) {
  int64_t total = 1;
  for (int64_t f : factors) {
    if (f < 0)
      return -1;
    if (f != 0 && total > kMaxElements / f)
      return -1;
    total *= f;
  }
  return total <= kMaxElements ? total : -1;
}

bool ArrayAllowed(int64_t count) {
  return count >= 0 && count <= kMaxElements && (!gAllocHook || gAllocHook(count));
}

ElabWork &elabWork() { return gStore.elab; }

// ---- harmonic-balance run arrays

namespace {

bool AllocateRunArrays(std::span<const int32_t, 18> s) {
  const auto a = [&](int k) { return static_cast<int64_t>(s[static_cast<size_t>(k - 1)]); };
  HbRunArrays fresh;
  const bool ok =
      Allocate(fresh.placeholder, 1) && Allocate(fresh.r1, Elements({a(1)})) &&
      Allocate(fresh.r2, Elements({a(5), a(5), a(6)})) &&
      Allocate(fresh.r3, Elements({a(3), a(4), a(2), a(2)})) && Allocate(fresh.r4, Elements({a(8), a(8)})) &&
      Allocate(fresh.r5, Elements({a(9), a(8), a(8)})) &&
      Allocate(fresh.r6, Elements({a(12), a(11), a(11)})) && Allocate(fresh.r7, Elements({a(17), 9})) &&
      Allocate(fresh.r8, Elements({a(17), 4})) && fft_tables_alloc() == 0 &&
      Allocate(fresh.r9, Elements({a(10), a(10), kR9Width})) &&
      Allocate(fresh.r10, Elements({a(13), a(13), a(14)})) && Allocate(fresh.r11, Elements({a(18), a(7)})) &&
      Allocate(fresh.r12, Elements({a(9), a(18), a(7)}));
  if (!ok) {
    fft_tables_free();
    return false;
  }
  fresh.held = true;
  gStore.run = std::move(fresh);
  return true;
}

} // namespace

bool AcquireHbRunArrays(std::span<const int32_t, 18> sizes) {
  if (AllocateRunArrays(sizes))
    return true;
  ReleaseHbRunArrays();
  return false;
}

void ReleaseHbRunArrays() {
  gStore.run = HbRunArrays{};
  fft_tables_free();
}

HbArrays heldHbRunArrays() { return gStore.run.view(); }

bool hbRunArraysHeld() { return gStore.run.held; }

// ---- model scratch and per-device results

void model_scratch_alloc(int32_t n, int32_t m, int32_t &status) {
  gStore.modelScratch.clear();
  gStore.modelScratch.shrink_to_fit();
  status = Allocate(gStore.modelScratch, Elements({n, m})) ? 0 : kStoreAllocFailed;
}

std::span<double> modelScratch() { return gStore.modelScratch; }

void devres_alloc(int32_t n, int32_t m, int32_t &status) {
  gStore.devres = DevResults{};
  DevResults fresh;
  fresh.n = n;
  const bool ok = Allocate(fresh.a, Elements({n})) && Allocate(fresh.b, Elements({n, m})) &&
                  Allocate(fresh.c, Elements({n, m})) && Allocate(fresh.d, Elements({n})) &&
                  Allocate(fresh.e, Elements({n}));
  status = ok ? 0 : kStoreAllocFailed;
  if (ok)
    gStore.devres = std::move(fresh);
}

void devres_get_a(int32_t i, double &value) { value = At(gStore.devres.a, i); }
void devres_get_d(int32_t i, double &value) { value = At(gStore.devres.d, i); }
void devres_get_e(int32_t i, double &value) { value = At(gStore.devres.e, i); }

void devres_get_dev(int32_t i, int32_t j, double &value) {
  const int64_t n = gStore.devres.n;
  value = i >= 1 && i <= n && j >= 1 ? At(gStore.devres.b, (int64_t{j} - 1) * n + i) : 0.0;
}

// ---- transform tables and work buffer

int32_t fft_tables_alloc() {
  for (auto &t : gStore.trig)
    if (!Allocate(t, 1))
      return kTableAllocFailed;
  return Allocate(gStore.work, 1) ? 0 : kTableAllocFailed;
}

void fft_tables_free() {
  for (auto &t : gStore.trig)
    std::vector<Complex>().swap(t);
  std::vector<Complex>().swap(gStore.work);
}

int32_t fft_work_resize(int32_t n) { return Allocate(gStore.work, Elements({n})) ? 0 : kTableAllocFailed; }

void fft_twiddle_init(int32_t n, int32_t table, int32_t m, int32_t &status) {
  std::vector<Complex> *t = Table(table);
  std::vector<Complex> fresh;
  if (t == nullptr || n < 1 || !Allocate(fresh, n)) {
    status = kTableAllocFailed;
    return;
  }
  status = 0;
  std::vector<Complex> &e = fresh;
  const double step = common::kTwoPi / n;
  const auto compute = [&](int32_t k) {
    e[static_cast<size_t>(k)] = Complex(std::cos(step * k), std::sin(step * k));
  };
  const auto at = [&](int32_t k) -> Complex & { return e[static_cast<size_t>(k)]; };
  at(0) = Complex(1.0, 0.0);
  if (n % 4 == 0) {
    for (int32_t k = 1; k <= (n - 1) / 8; ++k) {
      compute(k);
      at(n / 4 - k) = Complex(at(k).imag(), at(k).real());
    }
    if (n % 8 == 0)
      at(n / 8) = Complex(std::sqrt(0.5), std::sqrt(0.5));
  } else if (n % 2 == 0) {
    for (int32_t k = 1; k <= (n - 1) / 4; ++k)
      compute(k);
  }
  if (m == n) {
    if (n % 2 == 0) {
      at(n / 2) = Complex(-1.0, 0.0);
      if (n % 4 == 0) {
        at(n / 4) = Complex(0.0, 1.0);
        at(3 * n / 4) = Complex(0.0, -1.0);
      }
      for (int32_t k = 1; k <= (n - 1) / 4; ++k) {
        const Complex c = at(k);
        at(n / 2 - k) = Complex(-c.real(), c.imag());
        at(n / 2 + k) = Complex(-c.real(), -c.imag());
        at(n - k) = Complex(c.real(), -c.imag());
      }
    } else {
      for (int32_t k = 1; k <= (n - 1) / 2; ++k) {
        compute(k);
        at(n - k) = std::conj(at(k));
      }
    }
  }
  t->swap(fresh);
}

double fft_twiddle_get(int32_t table, int32_t k) {
  const std::vector<Complex> *t = Table(table);
  if (t == nullptr || k < 0 || static_cast<size_t>(k / 2) >= t->size())
    return 0.0;
  const Complex &c = (*t)[static_cast<size_t>(k / 2)];
  return k % 2 == 0 ? c.real() : c.imag();
}

void fft_work_set(int32_t i, Complex value) {
  if (i >= 1 && static_cast<size_t>(i) <= gStore.work.size())
    gStore.work[static_cast<size_t>(i - 1)] = value;
}

void fft_work_set_real(int32_t i, double value) { fft_work_set(i, Complex(value, 0.0)); }

Complex fft_work_get(int32_t i) {
  return i >= 1 && static_cast<size_t>(i) <= gStore.work.size() ? gStore.work[static_cast<size_t>(i - 1)]
                                                                : Complex();
}

// ---- sweep grid

void grid_index_next(int32_t d, const SweepGrid &grid) {
  for (; d > 0; --d) {
    int32_t index = 0;
    int32_t count = 0;
    grid.get(d, index, count);
    if (index < count) {
      grid.set(d, index + 1);
      return;
    }
    grid.set(d, 1);
  }
}

// ---- tabulated data

void tdata_add(int32_t k, int32_t m, const TdataHeader &header, int32_t n, std::span<const float> x,
               std::span<const std::complex<float>> values, int32_t &status) {
  status = kTableAllocFailed;
  if (k == 1) {
    if (n < 0 || m < 1 || x.size() < static_cast<size_t>(n) || values.size() < static_cast<size_t>(n))
      return;
    TdataRecord r;
    r.sequence = gStore.tdata.empty() ? 1 : gStore.tdata.back().sequence + 1;
    r.header = header;
    r.n = n;
    r.m = m;
    if (!Allocate(r.x, n) || !Allocate(r.columns, Elements({n, m})))
      return;
    try {
      gStore.tdata.reserve(gStore.tdata.size() + 1);
    } catch (...) {
      return;
    }
    std::copy_n(x.begin(), n, r.x.begin());
    for (int32_t i = 0; i < n; ++i)
      r.columns[static_cast<size_t>(i)] = values[static_cast<size_t>(i)].real();
    gStore.tdata.push_back(std::move(r));
    status = 0;
    return;
  }
  if (gStore.tdata.empty())
    return;
  TdataRecord &r = gStore.tdata.back();
  if (k < 1 || k > r.m || values.size() < static_cast<size_t>(r.n))
    return;
  const size_t base = static_cast<size_t>(k - 1) * static_cast<size_t>(r.n);
  for (int32_t i = 0; i < r.n; ++i)
    r.columns[base + static_cast<size_t>(i)] = values[static_cast<size_t>(i)].real();
  status = 0;
}

namespace {
const TdataRecord *Record(int32_t k) {
  return k >= 1 && static_cast<size_t>(k) <= gStore.tdata.size() ? &gStore.tdata[static_cast<size_t>(k - 1)]
                                                                 : nullptr;
}
} // namespace

void tdata_count(int32_t &count) { count = gStore.tdata.empty() ? 0 : gStore.tdata.back().sequence; }

void tdata_get_dims(int32_t k, int32_t &first, int32_t &second, int32_t &status) {
  const TdataRecord *r = Record(k);
  status = r == nullptr ? kTableAllocFailed : 0;
  if (r != nullptr) {
    first = r->header.first;
    second = r->header.second;
  }
}

void tdata_get_size(int32_t k, int32_t &n, int32_t &fourth) {
  const TdataRecord *r = Record(k);
  n = r == nullptr ? -1 : r->n;
  if (r != nullptr)
    fourth = r->header.fourth;
}

void tdata_get_column(int32_t k, int32_t j, int32_t &n, std::span<float> x, double &real, int32_t &third,
                      std::span<float> column, int32_t &status) {
  const TdataRecord *r = Record(k);
  if (r == nullptr || j < 1 || j > r->m || x.size() < static_cast<size_t>(r->n) ||
      column.size() < static_cast<size_t>(r->n)) {
    status = kTableAllocFailed;
    return;
  }
  status = 0;
  n = r->n;
  real = r->header.real;
  third = r->header.third;
  const size_t base = static_cast<size_t>(j - 1) * static_cast<size_t>(r->n);
  for (int32_t i = 0; i < r->n; ++i) {
    x[static_cast<size_t>(i)] = static_cast<float>(r->x[static_cast<size_t>(i)]);
    column[static_cast<size_t>(i)] = static_cast<float>(r->columns[base + static_cast<size_t>(i)]);
  }
}

void tdata_free_all() { std::vector<TdataRecord>().swap(gStore.tdata); }

} // namespace qjeng
