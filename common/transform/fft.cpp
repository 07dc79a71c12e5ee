// Plans and drivers of the mixed-radix FFT, the digit reversal, the real-data passes and the
// stand-alone real FFT.
#include "common/transform/fft.h"

#include <new>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/transform/fft_store.h"

namespace common {

namespace {

using Cplx = FftCplx;

// Radix slots in the order the forward transform runs them (radix 8 first).
struct Slot {
  int32_t radix;
  // A pointer to member lets the loops over the slots read or raise the matching count in any
  // FactorRecord without a switch on the radix.
  int32_t FactorRecord::*count;
  // The number stored in FactorRecord::top; it grows with the radix, so the first slot that
  // divides a length is also its top.
  int32_t slot;
  void (*fwd)(std::span<Cplx>, int32_t, std::span<const Cplx>, FftState &);
  void (*inv)(std::span<Cplx>, int32_t, std::span<const Cplx>, FftState &);
};
// FftFactor, FftPermTab and CFftFwd walk this table forwards and CFftInv walks it backwards. The
// digit weights depend on the order, so all of them must keep using this one table.
constexpr std::array<Slot, 5> kSlots{{
    {8, &FactorRecord::c8, 5, FwdPass8, InvPass8},
    {5, &FactorRecord::c5, 4, FwdPass5, InvPass5},
    {4, &FactorRecord::c4, 3, FwdPass4, InvPass4},
    {3, &FactorRecord::c3, 2, FwdPass3, InvPass3},
    {2, &FactorRecord::c2, 1, FwdPass2, InvPass2},
}};

// Shared by all complex transforms. Each one resets P and L and its passes work from them, so two
// transforms must not run at the same time.
FftState gFftState;
RFftState gRFftState;

// Moves data[i] to place table[i] by following the cycles with swaps, so no second data array is
// needed. The scratch copy of the table is used up: after each swap place v is settled, and
// scratch[i] takes the target of the element that just arrived at i.
template <class T>
void permute(int32_t n, std::span<T> data, std::span<const int32_t> table, std::span<int32_t> scratch) {
  if (n < 4)
    return;
  for (int32_t i = 0; i < n; ++i)
    scratch[i] = table[i];
  // Digit reversal leaves the first and last places where they are. Once places 1 to n - 3 are
  // settled, n - 2 must be right as well, being the only one left.
  for (int32_t i = 1; i <= n - 3; ++i)
    while (scratch[i] != i) {
      const int32_t v = scratch[i];
      std::swap(data[i], data[v]);
      scratch[i] = scratch[v];
      scratch[v] = v;
    }
}

void reportPlanFailure() { MsgRptD(msgkey::kWorkStorage, kSevError, kModeDeliver); }

} // namespace

FftState &fftState() { return gFftState; }
RFftState &rFftState() { return gRFftState; }

// The view shares the storage of the doubles and owns nothing; an odd last double is left out, so
// 5 doubles give 2 values.
std::span<Cplx> AsComplex(std::span<double> data) {
  return {reinterpret_cast<Cplx *>(data.data()), data.size() / 2};
}

// Divides out the radices greedily in slot order. For 48 this takes 8, then 3, then 2, which gives
// c8 = c3 = c2 = 1 and top = 5. A length below 2 returns with top 0, like one that cannot be
// factorised.
void FftFactor(int32_t n, FactorRecord &f) {
  f = FactorRecord{};
  if (n < 2)
    return;
  int32_t rest = n;
  for (const Slot &s : kSlots) {
    // After the radix-8 passes at most a 4 or a 2 of the powers of two remains: one radix-4 or
    // one radix-2 pass, never both.
    while (rest % s.radix == 0) {
      f.*s.count += 1;
      if (f.top == 0)
        f.top = s.slot;
      rest /= s.radix;
    }
    if (rest == 1)
      return;
  }
  // A prime factor other than 2, 3 or 5 remains, such as the 7 of 14. The counts found so far stay
  // in the record, so callers have to test top and not the counts.
  f.top = 0;
}

void FftShuffle(int32_t n, int32_t radix, int32_t weight, int32_t below, std::span<const int32_t> in,
                std::span<int32_t> out) {
  for (int32_t p = 0; p < n; ++p)
    out[p] = in[p] + ((p / weight) % radix) * below;
}

// For n = 6 the passes are 3 then 2, with weights 2 and 1 and factors below of 1 and 3. Position 1
// has the digits 0 and 1 and goes to 3, so the forward table is 0 3 1 4 2 5 and the inverse 0 2 4
// 1 3 5.
void FftPermTab(int32_t n, const FactorRecord &f, std::span<int32_t> table, std::span<int32_t> scratch) {
  // Radices in pass order and the digit weights of each pass.
  std::array<int32_t, 32> radices{};
  // A 32-bit length gives at most 19 passes (3^19 still fits), so the 32 places suffice.
  int32_t passes = 0;
  for (const Slot &s : kSlots)
    for (int32_t c = 0; c < f.*s.count; ++c)
      radices[passes++] = s.radix;
  std::array<int32_t, 32> weight{}, below{};
  int32_t w = n, prod = 1;
  for (int32_t i = 0; i < passes; ++i) {
    w /= radices[i];
    weight[i] = w;
    below[i] = prod;
    prod *= radices[i];
  }
  std::span<int32_t> forward = table.first(n);
  for (int32_t p = 0; p < n; ++p)
    forward[p] = 0;
  // One shuffle per pass in ascending radix order, alternating between table and scratch.
  std::span<int32_t> from = forward, to = scratch;
  bool inTable = true;
  for (auto it = kSlots.rbegin(); it != kSlots.rend(); ++it)
    for (int32_t i = 0; i < passes; ++i)
      if (radices[i] == it->radix) {
        FftShuffle(n, radices[i], weight[i], below[i], from, to);
        std::swap(from, to);
        inTable = !inTable;
      }
  // After an odd number of shuffles the result lies in scratch. It must be copied back before
  // permute below, which overwrites scratch.
  if (!inTable)
    for (int32_t p = 0; p < n; ++p)
      forward[p] = scratch[p];
  std::span<int32_t> inverse = table.subspan(static_cast<std::size_t>(n), static_cast<std::size_t>(n));
  for (int32_t p = 0; p < n; ++p)
    inverse[p] = p;
  // Sending the identity through the forward table stores p at place forward[p], which is exactly
  // the inverse table.
  permute<int32_t>(n, inverse, forward, scratch);
}

void FftPrep(int32_t n, FactorRecord &f, int32_t tableNo, std::span<int32_t> table,
             std::span<int32_t> scratch, int32_t &status) {
  status = 0;
  FftFactor(n, f);
  // The table has to hold both directions, hence 2n places. The check comes before any twiddle
  // table is requested.
  if (f.top == 0 || table.size() < 2 * static_cast<std::size_t>(n) ||
      scratch.size() < static_cast<std::size_t>(n)) {
    status = -1;
    return;
  }
  FftTwiddleInit(n, tableNo, n, status);
  if (status != 0)
    return;
  FftPermTab(n, f, table, scratch);
}

void CFftFwd(int32_t n, std::span<Cplx> data, const FactorRecord &f, int32_t tableNo) {
  FftState &st = fftState();
  st.P = 1;
  st.L = n;
  const std::span<const Cplx> tw = FftTwiddles(tableNo);
  for (const Slot &s : kSlots)
    for (int32_t c = 0; c < f.*s.count; ++c)
      s.fwd(data, n, tw, st);
}

// Undoes the forward passes in reverse, smallest radix first. The slot equal to f.top is the last
// one with a count, so the loop can end there.
void CFftInv(int32_t n, std::span<Cplx> data, const FactorRecord &f, int32_t tableNo) {
  FftState &st = fftState();
  st.P = 1;
  st.L = n;
  const std::span<const Cplx> tw = FftTwiddles(tableNo);
  for (auto it = kSlots.rbegin(); it != kSlots.rend(); ++it) {
    for (int32_t c = 0; c < f.*(it->count); ++c)
      it->inv(data, n, tw, st);
    if (it->slot == f.top)
      return;
  }
}

void FftPerm(int32_t n, std::span<Cplx> data, std::span<const int32_t> table, std::span<int32_t> scratch) {
  permute<Cplx>(n, data, table, scratch);
}

void FftPerm(int32_t n, std::span<int32_t> data, std::span<const int32_t> table, std::span<int32_t> scratch) {
  permute<int32_t>(n, data, table, scratch);
}

void RFftPost(int32_t m, std::span<Cplx> data, int32_t tableNo) {
  const std::span<const Cplx> tw = FftTwiddles(tableNo);
  const Cplx z0 = data[0];
  // Terms 0 and m of a real signal's spectrum are real, and both come from z0, which is saved
  // because data[0] is overwritten. With m = 1 and the samples 3 and 1 they become 8 and 4, twice
  // the sum and twice the difference.
  data[0] = {2.0 * (z0.real() + z0.imag()), 0.0};
  data[m] = {2.0 * (z0.real() - z0.imag()), 0.0};
  // Places k and m - k each need both old values, so they are read and rewritten as a pair. For m
  // = 4 only k = 1 is paired with 3; place 2 is its own partner and is handled after the loop.
  for (int32_t k = 1; k <= (m - 1) / 2; ++k) {
    const double c = tw[k].real(), s = tw[k].imag();
    const Cplx zk = data[k], zm = data[m - k];
    const double a = zk.real() + zm.real(), b = zk.imag() - zm.imag();
    const double d = zk.imag() + zm.imag(), e = zm.real() - zk.real();
    const double T = c * d + s * e, U = c * e - s * d;
    data[k] = {a + T, U + b};
    data[m - k] = {a - T, U - b};
  }
  if (m % 2 == 0 && m > 0)
    data[m / 2] = 2.0 * std::conj(data[m / 2]);
}

void RFftPre(int32_t m, std::span<Cplx> data, int32_t tableNo) {
  const std::span<const Cplx> tw = FftTwiddles(tableNo);
  const double b0 = data[0].real(), bm = data[m].real();
  // Packs the two real end terms into one complex value; their imaginary parts are ignored. The
  // spectrum 8, 4 from the samples 3 and 1 becomes 12, 4, so a forward and inverse run scales the
  // samples by 2N.
  data[0] = {b0 + bm, b0 - bm};
  // This bound gives the same pairs as (m - 1) / 2 in RFftPost: 1 for m = 4 and 2 for m = 5.
  for (int32_t k = 1; k <= (2 * m - 1) / 4; ++k) {
    const double c = tw[k].real(), s = tw[k].imag();
    const Cplx bk = data[k], bj = data[m - k];
    const double p = bk.real() + bj.real(), q = bk.imag() - bj.imag();
    const double u = bk.real() - bj.real(), v = bk.imag() + bj.imag();
    const double r = c * u - s * v, t = c * v + s * u;
    data[k] = {p - t, q + r};
    data[m - k] = {p + t, r - q};
  }
  if (m % 2 == 0 && m > 0)
    data[m / 2] = 2.0 * std::conj(data[m / 2]);
}

// An even length needs two twiddle tables, one of length n for the real passes and one of length n
// / 2 for the complex transform. An odd length needs only the complex one: n = 15 plans 15 complex
// points with M = 7.
void PlanRealFft(int32_t n, int32_t realTable, int32_t cplxTable, RealFftPlan &plan, int32_t &status) {
  status = 0;
  plan.N = n;
  plan.M = n / 2;
  plan.odd = n % 2 == 1;
  plan.cplxLen = plan.odd ? n : plan.M;
  plan.realTable = realTable;
  plan.cplxTable = cplxTable;
  plan.f = FactorRecord{};
  if (n < 2) {
    status = -1;
    return;
  }
  try {
    plan.perm.assign(2 * static_cast<std::size_t>(plan.cplxLen), 0);
    plan.scratch.assign(static_cast<std::size_t>(plan.cplxLen), 0);
    plan.oddWork.assign(plan.odd ? static_cast<std::size_t>(n) : 0, Cplx(0.0, 0.0));
  } catch (const std::bad_alloc &) {
    status = -1;
    return;
  }
  if (!plan.odd) {
    FftTwiddleInit(n, realTable, plan.M, status);
    if (status != 0)
      return;
    // A half length of 1 needs no complex passes: its transform is the value itself.
    if (plan.M == 1)
      return;
  }
  FftPrep(plan.cplxLen, plan.f, cplxTable, plan.perm, plan.scratch, status);
}

void RealFftForward(RealFftPlan &plan, std::span<Cplx> data) {
  const int32_t len = plan.cplxLen;
  std::span<const int32_t> pf(plan.perm.data(), static_cast<std::size_t>(len));
  if (!plan.odd) {
    if (len > 1) {
      CFftFwd(len, data, plan.f, plan.cplxTable);
      FftPerm(len, data, pf, plan.scratch);
    }
    RFftPost(plan.M, data, plan.realTable);
    return;
  }
  const double *samples = reinterpret_cast<const double *>(data.data());
  // Input and output share the same storage, so the samples are copied out before any spectrum
  // value is written.
  for (int32_t i = 0; i < plan.N; ++i)
    plan.oddWork[i] = {samples[i], 0.0};
  CFftFwd(len, plan.oddWork, plan.f, plan.cplxTable);
  FftPerm(len, plan.oddWork, pf, plan.scratch);
  // The terms above M are conjugates of those kept and are dropped. The factor 2 matches the
  // scaling of RFftPost.
  for (int32_t k = 0; k <= plan.M; ++k)
    data[k] = 2.0 * plan.oddWork[k];
}

void RealFftInverse(RealFftPlan &plan, std::span<Cplx> data) {
  const int32_t len = plan.cplxLen;
  std::span<const int32_t> pi(plan.perm.data() + len, static_cast<std::size_t>(len));
  if (!plan.odd) {
    RFftPre(plan.M, data, plan.realTable);
    if (len > 1) {
      // CFftInv expects digit-reversed input, so the permutation comes before the passes here and
      // after them in the forward direction.
      FftPerm(len, data, pi, plan.scratch);
      CFftInv(len, data, plan.f, plan.cplxTable);
    }
    return;
  }
  std::vector<Cplx> &w = plan.oddWork;
  w[0] = {data[0].real(), 0.0};
  // Rebuilds the full spectrum by conjugate symmetry: for N = 5, k = 1 fills places 1 and 4, and k
  // = 2 fills 2 and 3.
  for (int32_t k = 1; k <= plan.M; ++k) {
    w[k] = data[k];
    w[len - k] = std::conj(data[k]);
  }
  FftPerm(len, w, pi, plan.scratch);
  CFftInv(len, w, plan.f, plan.cplxTable);
  double *samples = reinterpret_cast<double *>(data.data());
  for (int32_t i = 0; i < plan.N; ++i)
    samples[i] = w[i].real();
}

void RFft(int32_t mode, std::span<double> data, int32_t &status) {
  status = 0;
  RFftState &st = rFftState();
  if (mode < 0) {
    // Negating INT32_MIN would overflow. INT32_MAX stands in for it and is refused by the length
    // limit below.
    const int32_t n = mode == INT32_MIN ? INT32_MAX : -mode;
    st = RealFftPlan{};
    st.N = n;
    if (n == 1)
      return;
    if (n > kRFftMaxLength) {
      status = -1;
    } else {
      PlanRealFft(n, kTabRFftReal, kTabRFftCplx, st, status);
    }
    if (status != 0) {
      status = -1;
      st = RealFftPlan{}; // nothing planned: the transforms leave the data alone
      reportPlanFailure();
    }
    return;
  }
  if ((mode != 0 && mode != 1) || st.N <= 1 || st.cplxLen == 0)
    return;
  // The spectrum needs M + 1 pairs, 10 doubles for N = 8. A shorter span is left unchanged and
  // status stays 0.
  if (data.size() < 2 * static_cast<std::size_t>(st.M + 1) || data.size() < static_cast<std::size_t>(st.N))
    return;
  if (mode == 1)
    RealFftForward(st, AsComplex(data));
  else
    RealFftInverse(st, AsComplex(data));
}

} // namespace common
