// The library's own trigonometric tables and work buffer, and the twiddle lists of the plans.
#include "common/transform/fft_store.h"

#include <array>
#include <cmath>
#include <new>
#include <vector>

#include "common/numeric/constants.h"

namespace common {

namespace {

using Cplx = std::complex<double>;

// The largest table or work buffer the library's own store allocates (complex values); the
// transforms never need more than the sampling plan's 16000 samples.
constexpr int32_t kStoreMax = 1 << 20;

// Table numbers start at 1, so table t sits at index t - 1; work positions start at 1 as well.
struct OwnStore {
  std::array<std::vector<Cplx>, kFftTableCount> tables;
  std::vector<Cplx> work;
};
OwnStore &own() {
  static OwnStore s;
  return s;
}

// Entry k holds the cosine and sine of 2 pi k / n. With m != n just the first n / 4 + 1 entries
// are computed and the rest stay zero: for n = 8 these are entries 0 to 2, at 0, 45 and 90
// degrees.
void ownTwiddleInit(int32_t n, int32_t table, int32_t m, int32_t &status) {
  status = 0;
  if (table < 1 || table > kFftTableCount || n < 1 || n > kStoreMax) {
    status = -1;
    return;
  }
  std::vector<Cplx> &t = own().tables[table - 1];
  try {
    t.assign(static_cast<std::size_t>(n), Cplx(0.0, 0.0));
  } catch (const std::bad_alloc &) {
    status = -1;
    return;
  }
  const double step = kTwoPi / n;
  const int32_t filled = m == n ? n : std::min(n, n / 4 + 1);
  for (int32_t k = 0; k < filled; ++k)
    t[k] = {std::cos(step * k), std::sin(step * k)};
}

// k counts doubles, so entry 3 is read with k = 6 for its cosine and k = 7 for its sine. An index
// outside the table gives 0.
double ownTwiddleGet(int32_t table, int32_t k) {
  if (table < 1 || table > kFftTableCount || k < 0)
    return 0.0;
  const std::vector<Cplx> &t = own().tables[table - 1];
  const std::size_t at = static_cast<std::size_t>(k / 2);
  if (at >= t.size())
    return 0.0;
  return k % 2 == 0 ? t[at].real() : t[at].imag();
}

// Zeroes the whole buffer even when the size is unchanged. A length out of range returns before
// the old contents are touched.
int32_t ownWorkResize(int32_t n) {
  if (n < 1 || n > kStoreMax)
    return -1;
  try {
    own().work.assign(static_cast<std::size_t>(n), Cplx(0.0, 0.0));
  } catch (const std::bad_alloc &) {
    return -1;
  }
  return 0;
}

bool inWork(int32_t i) { return i >= 1 && static_cast<std::size_t>(i) <= own().work.size(); }

void ownWorkSet(int32_t i, Cplx value) {
  if (inWork(i))
    own().work[i - 1] = value;
}
void ownWorkSetReal(int32_t i, double value) {
  if (inWork(i))
    own().work[i - 1] = {value, 0.0};
}
Cplx ownWorkGet(int32_t i) { return inWork(i) ? own().work[i - 1] : Cplx(0.0, 0.0); }

constexpr FftStoreOps kOwnOps{ownTwiddleInit, ownTwiddleGet,  ownWorkResize,
                              ownWorkSet,     ownWorkSetReal, ownWorkGet};

struct StoreBinding {
  const FftStoreOps *ops = &kOwnOps;
  std::array<std::vector<Cplx>, kFftTableCount> twiddles;
};
StoreBinding &binding() {
  static StoreBinding b;
  return b;
}

} // namespace

// Keeps the pointer, not a copy, so the operations must outlive the binding. Twiddle lists already
// copied stay as they are, and work values are not carried over to the new store.
void SetFftStore(const FftStoreOps *ops) { binding().ops = ops != nullptr ? ops : &kOwnOps; }

const FftStoreOps &fftStore() { return *binding().ops; }

void FftTwiddleInit(int32_t n, int32_t table, int32_t m, int32_t &status) {
  status = 0;
  if (table < 1 || table > kFftTableCount || n < 1) {
    status = -1;
    return;
  }
  fftStore().twiddleInit(n, table, m, status);
  if (status != 0)
    return;
  const int32_t used = m == n ? n : std::min(n, n / 4 + 1);
  // Reached once the store has accepted the table, so a refusal leaves the former list in place.
  // Resizing may move the list, which invalidates spans taken from FftTwiddles before.
  std::vector<Cplx> &list = binding().twiddles[table - 1];
  try {
    list.resize(static_cast<std::size_t>(used));
  } catch (const std::bad_alloc &) {
    status = -1;
    return;
  }
  for (int32_t k = 0; k < used; ++k)
    list[k] = {fftStore().twiddleGet(table, 2 * k), fftStore().twiddleGet(table, 2 * k + 1)};
}

std::span<const Cplx> FftTwiddles(int32_t table) {
  if (table < 1 || table > kFftTableCount)
    return {};
  return binding().twiddles[table - 1];
}

} // namespace common
