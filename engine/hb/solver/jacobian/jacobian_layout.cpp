// HbJacob: sizes, product grid with its line tables and transform bins, device coupling, entry
// numbering and the dense or bordered-banded layout.
#include "engine/hb/solver/jacobian/jacobian_layout.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "common/linalg/band_solve.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/transform/hb_words.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/options/control_options.h"
#include "engine/core/options/run_options.h"
#include "engine/hb/solver/subnet/lincalc.h"
#include "engine/hb/solver/unknown_vector.h"

namespace qjeng {

namespace mk = common::msgkey;

namespace {

// Shared results and inputs of the assembly. HbJacob rebuilds gLayout and gTables on a call that
// passes its size checks, and the helpers below read gLayout directly, so it must be filled before
// they run. gPlanWords is input: it is set through jacobPlanWords() beforehand and is not reset
// here.
JacobLayout gLayout;
JacobPlanWords gPlanWords;
LineProductTables gTables;

constexpr std::string_view kRoutine = "HbJacob";
constexpr double kFloorFraction = 1e-6; // of the lowest tone frequency (at least 1 Hz)
constexpr int32_t kMixerTypes[] = {22, 27};
constexpr int32_t kIntermodTypes[] = {21, 26};

// Reports the offending value with its limit and sets status to -1. The value is clamped to the
// 32-bit range of the message, so 3000000000 is shown as 2147483647 instead of wrapping to a
// negative number. The result is always false.
bool Refuse(std::string_view name, int64_t value, int32_t limit, int32_t &status) {
  common::SetRtn(kRoutine);
  common::MsgRptI(mk::kHbSizeLimit, common::kSevError, common::kModeDeliver, name,
                  static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)), limit);
  status = -1;
  return false;
}

bool IsOneOf(int32_t v, std::span<const int32_t> set) {
  return std::find(set.begin(), set.end(), v) != set.end();
}

// An option's integer value when given, else the fallback.
int32_t OptionOr(double v, int32_t fallback) {
  // The marker is compared exactly, so it must be stored unchanged. A given value is truncated
  // toward zero: 3.9 becomes 3.
  return v == NotSetMarker ? fallback : static_cast<int32_t>(v);
}

const std::array<int32_t, 3> &Harmonics(int32_t k) { return hbSpectrum().harmonics[static_cast<size_t>(k)]; }

// The lines in the unknown vector's order: KPERM when it holds every line once, else 1..H.
std::vector<int32_t> LineOrder(int32_t H) {
  std::vector<int32_t> order(static_cast<size_t>(H));
  std::vector<bool> seen(static_cast<size_t>(H) + 1, false);
  bool valid = true;
  for (int32_t i = 1; i <= H; ++i) {
    const int32_t k = unknownIndexTable().kperm(i);
    // One number out of range or repeated spoils the whole permutation, since valid never turns
    // true again. The range test comes before seen is indexed. For H = 3, the words 2, 2, 1 give
    // the order 1, 2, 3.
    valid = valid && k >= 1 && k <= H && !seen[static_cast<size_t>(k)];
    if (valid)
      seen[static_cast<size_t>(k)] = true;
    order[static_cast<size_t>(i - 1)] = k;
  }
  if (!valid)
    for (int32_t i = 1; i <= H; ++i)
      order[static_cast<size_t>(i - 1)] = i;
  return order;
}

// ---- the product grid

class ProductGrid {
public:
  // Works directly on the shared spectrum plan, so appended products stay there after this object
  // is gone. HbJacob sets G to H first, which puts the lines themselves at positions 1 to H and
  // lets a product that equals a line reuse its position.
  ProductGrid() : plan_(common::spectrumPlan()) {}
  int32_t count() const { return plan_.G; }
  // The position of the product (k1, k2), appended when absent; 0 when the grid is full.
  int32_t Find(int32_t k1, int32_t k2) {
    for (int32_t i = 1; i <= plan_.G; ++i) {
      const auto &mix = plan_.mix[static_cast<size_t>(i)];
      if (mix[0] == k1 && mix[1] == k2)
        return i;
    }
    // Tested after the search, so a product already present is still found in a full grid.
    if (plan_.G >= common::kHbMaxGrid)
      return 0;
    ++plan_.G;
    plan_.mix[static_cast<size_t>(plan_.G)] = {k1, k2, 0};
    return plan_.G;
  }

private:
  common::SpectrumPlan &plan_;
};

bool GridFull(int32_t &status) {
  common::SetRtn(kRoutine);
  common::MsgRptI(mk::kHbGridFull, common::kSevError, common::kModeDeliver, common::kAbsentText,
                  common::kHbMaxGrid);
  status = -1;
  return false;
}

// A product limit: the word set here, else the Jacobian order the sampling plan chose for this
// spectrum (it runs just before and already honours the option), else the option, else the default.
int32_t Limit(int32_t word, bool planned, int32_t plan, double option, int32_t fallback) {
  if (word > 0)
    return word;
  // The planned flag is separate from the value so that a planned limit of 0 is kept and not taken
  // for a missing plan.
  return planned ? plan : OptionOr(option, fallback);
}

void OneToneProducts(int32_t H, const RunOptions &options) {
  const HbSampl &s = hbSampl();
  const int32_t limit = Limit(gPlanWords.oneToneLimit, s.NHJ > 0, s.NHJ, options.nhj, 2 * H);
  ProductGrid grid;
  // Turns a harmonic number into a signed grid position. DC and products beyond the limit give 0.
  // A negative product shares the position of its absolute value: lines with harmonics 3 and 1
  // have the difference 1 - 3 = -2, stored as minus the position of 2.
  auto enter = [&](int32_t product) {
    if (product == 0 || std::abs(product) > limit)
      return 0;
    const int32_t at = grid.Find(std::abs(product), 0);
    return product < 0 ? -at : at;
  };
  for (int32_t k = 1; k <= H; ++k)
    for (int32_t l = 1; l <= H; ++l) {
      const int32_t a = Harmonics(k)[0], b = Harmonics(l)[0];
      gTables.LineSumTable(k, l) = enter(a + b);
      gTables.LineDiffTable(k, l) = enter(b - a);
    }
  common::ConversionPlan &conv = common::conversionPlan();
  // With one tone the grid position serves as the transform bin; slots past the last product are
  // cleared so that no earlier plan shows through.
  for (int32_t i = 0; i <= common::kHbMaxGrid; ++i)
    conv.bins[static_cast<size_t>(i)] = i <= grid.count() ? i : 0;
  conv.K = 2 * H;
}

// The lowest tone frequency that the two-tone products are measured against.
double FrequencyFloor(int32_t tones) {
  const auto &f = hbState().toneFreq;
  double t = f[1];
  t = std::min(t, f[0]);
  if (tones >= 3)
    t = std::min(t, f[2]);
  // Tones at 1 GHz and 1.1 GHz give a floor of 1000 Hz. The 1 Hz minimum keeps the floor above
  // zero even when a tone frequency is 0.
  return std::max(t, 1.0) * kFloorFraction;
}

bool TwoToneProducts(int32_t H, const RunOptions &options, int32_t &status) {
  const int32_t type = hbCtl().IMD;
  const HbState &hs = hbState();
  const JacobPlanWords &w = gPlanWords;
  // A line's products with another reach twice the spectrum's orders: the plan's Jacobian orders
  // (MAXORJ = 2 MAXOR, NOJ = 2 NO, NBJ = 2 NB unless reduced), within its Jacobian transform. The
  // mixer's NBJ may be 0. Without a plan, the spectrum's orders keep the products within the
  // residual's transform.
  const HbSampl &s = hbSampl();
  const int32_t maxOrder = Limit(w.maxOrder, s.MAXORJ > 0, s.MAXORJ, options.maxorj, hs.MAXOR);
  const int32_t noj = Limit(w.noj, s.NOJ > 0, s.NOJ, options.noj, hs.NO);
  // NOJ also tells whether NBJ was planned, because a planned NBJ may itself be 0.
  const int32_t nbj = Limit(w.nbj, s.NOJ > 0, s.NBJ, options.nbj, hs.NB);
  const int32_t reach = gLayout.reach;
  const double floor = FrequencyFloor(2);
  const double f1 = hs.toneFreq[0], f2 = hs.toneFreq[1];
  ProductGrid grid;
  bool full = false;
  // Turns the product s1 f1 + s2 f2 of lines k and l into a signed grid position, or 0 when it
  // lies below the floor or outside the limits. Mixer types bound the orders s1 + s2 and s2;
  // intermodulation types bound the total order and the distance between the lines. Other types
  // keep nothing.
  auto enter = [&](int32_t s1, int32_t s2, int32_t k, int32_t l) {
    const double freq = s2 * f2 + s1 * f1;
    if (std::abs(freq) < floor)
      return 0;
    const bool kept = IsOneOf(type, kMixerTypes) ? std::abs(s1 + s2) <= noj && std::abs(s2) <= nbj
                      : IsOneOf(type, kIntermodTypes)
                          ? std::abs(s1) + std::abs(s2) <= maxOrder && std::abs(l - k) <= reach
                          : false;
    if (!kept)
      return 0;
    // Products are stored with positive frequency. With f1 = 1 GHz and f2 = 1.1 GHz, the product
    // (1, -1) lies at -0.1 GHz, so it is entered as (-1, 1) and the position is returned negative.
    const int32_t sign = freq < 0.0 ? -1 : 1;
    const int32_t at = grid.Find(sign * s1, sign * s2);
    // Dropped products have returned by now, so a 0 here means that the grid is full. Both loops
    // stop on the flag.
    full = full || at == 0;
    return sign * at;
  };
  for (int32_t k = 1; k <= H && !full; ++k)
    for (int32_t l = 1; l <= H && !full; ++l) {
      const auto &a = Harmonics(k), &b = Harmonics(l);
      gTables.LineSumTable(k, l) = enter(a[0] + b[0], a[1] + b[1], k, l);
      gTables.LineDiffTable(k, l) = enter(b[0] - a[0], b[1] - a[1], k, l);
    }
  if (full)
    return GridFull(status);
  // Since B = A + 1, a product (s1, s2) lands in bin A (s1 + s2) + s2, which keeps closely spaced
  // products apart. With MAXOR = 3, A = 6, B = 7 and K = 42: (-1, 1) goes to bin 1 and (2, -1) to
  // bin 5. For a mixer with NO = 2 and NB = 1, A = 5, B = 6 and K = 22.
  int32_t A = 0, B = 0;
  common::ConversionPlan &conv = common::conversionPlan();
  if (IsOneOf(type, kIntermodTypes)) {
    A = 2 * hs.MAXOR;
    B = A + 1;
    conv.K = A * B;
  } else {
    A = 4 * hs.NB + 1;
    B = 4 * hs.NB + 2;
    conv.K = 2 * hs.NO * A + 2 * hs.NB;
  }
  const common::SpectrumPlan &plan = common::spectrumPlan();
  for (int32_t i = 0; i <= common::kHbMaxGrid; ++i) {
    const auto &mix = plan.mix[static_cast<size_t>(i)];
    conv.bins[static_cast<size_t>(i)] = i <= plan.G ? A * mix[0] + B * mix[1] : 0;
  }
  return true;
}

// ---- device coupling

struct PortRange {
  // 1-based number of the first port; a count of 0 makes the range empty.
  int32_t first = 0;
  int32_t count = 0;
};

// Y is the stack of order n (all the subnetwork's ports, device ports first).
double AbsSum(std::span<const std::complex<double>> Y, int32_t n, int32_t H, PortRange rows, PortRange cols) {
  double sum = 0.0;
  for (int32_t k = 1; k <= H; ++k)
    for (int32_t i = rows.first; i < rows.first + rows.count; ++i)
      for (int32_t j = cols.first; j < cols.first + cols.count; ++j)
        if (i >= 1 && i <= n && j >= 1 && j <= n)
          sum += std::abs(Y[static_cast<size_t>(((k - 1) * n + (j - 1)) * n + (i - 1))]);
  return sum;
}

// Marks device e (and the user ports) coupled to device d when the admittance between their ports
// averages at least q times d's own (q: option q of the options handed).
void Couple(std::span<const std::complex<double>> Y, int32_t n, int32_t H, int32_t nd, PortRange user,
            double q) {
  for (int32_t d = 1; d <= nd; ++d) {
    const PortRange own{DeviceFirstPort(d), DeviceEntryCount(d)};
    // Guards the division below.
    if (own.count < 1)
      continue;
    // The sum is divided by the number of rows, which makes blocks of different heights
    // comparable. An own sum of 8 over 2 ports gives a mean of 4; with q = 0.5, a device of 3
    // ports whose sum is 6 averages 2 and just counts as coupled.
    const double mean = AbsSum(Y, n, H, own, own) / own.count;
    int32_t count = 0;
    for (int32_t e = 1; e <= nd; ++e) {
      const PortRange other{DeviceFirstPort(e), DeviceEntryCount(e)};
      if (e == d || other.count < 1)
        continue;
      // Rows belong to e and columns to d, so the relation is directed: d may list e without e
      // listing d.
      if (AbsSum(Y, n, H, other, own) / other.count >= q * mean)
        SetCoupledDevice(++count, d, e);
    }
    // The user ports are recorded as one further device, numbered nd + 1.
    if (user.count > 0 && AbsSum(Y, n, H, user, own) / user.count >= q * mean)
      SetCoupledDevice(++count, d, nd + 1);
    jacobMaps().coupledCount[static_cast<size_t>(d - 1)] = count;
  }
}

// ---- numbering and layout

// The unknown-vector position of every (item, line) block start, and of each user entry at each
// line; then the map of entries to positions.
void NumberEntries(int32_t H, int32_t nd, int32_t userEntries, std::span<int32_t> map) {
  const std::vector<int32_t> order = LineOrder(H);
  // position of device d's block at line k, and of user entry u at line k
  std::vector<int32_t> devicePos(static_cast<size_t>(nd * H) + 1, 0);
  std::vector<int32_t> userPos(static_cast<size_t>(userEntries * H) + 1, 0);
  auto dAt = [&](int32_t d, int32_t k) -> int32_t & {
    return devicePos[static_cast<size_t>((d - 1) * H + k - 1)];
  };
  auto uAt = [&](int32_t u, int32_t k) -> int32_t & {
    return userPos[static_cast<size_t>((u - 1) * H + k - 1)];
  };
  // Next free position in the unknown vector, 1-based. A device block takes 2c positions, real
  // parts before imaginary parts; a user entry takes two.
  int32_t r = 1;
  // For two devices with c = 2 and c = 1 and lines in the order 1, 2, line-major order starts the
  // blocks of device 1 at 1 and 7 and those of device 2 at 5 and 11. Device-major order starts
  // them at 1 and 5, and at 9 and 11.
  if (gLayout.lineMajor) {
    for (const int32_t k : order) {
      for (int32_t d = 1; d <= nd; ++d) {
        dAt(d, k) = r;
        r += 2 * DeviceEntryCount(d);
      }
      for (int32_t u = 1; u <= userEntries; ++u, r += 2)
        uAt(u, k) = r;
    }
  } else {
    for (int32_t d = 1; d <= nd; ++d)
      for (const int32_t k : order) {
        dAt(d, k) = r;
        r += 2 * DeviceEntryCount(d);
      }
    for (int32_t u = 1; u <= userEntries; ++u)
      for (const int32_t k : order) {
        uAt(u, k) = r;
        r += 2;
      }
  }
  for (int32_t d = 1; d <= nd; ++d)
    for (int32_t k = 1; k <= H; ++k)
      SetDeviceBlock(k, d, dAt(d, k));
  if (userEntries > 0)
    for (int32_t k = 1; k <= H; ++k)
      SetDeviceBlock(k, nd + 1, uAt(1, k));

  // The map is filled device by device with lines ascending, whatever order the unknown vector
  // uses; only the stored positions follow that order. The user entries run line by line, unlike
  // the device-major vector, which keeps the lines of one user entry together.
  size_t n = 0;
  for (int32_t d = 1; d <= nd; ++d)
    for (int32_t k = 1; k <= H; ++k)
      for (int32_t e = 0; e < 2 * DeviceEntryCount(d); ++e)
        map[n++] = dAt(d, k) + e;
  for (int32_t k = 1; k <= H; ++k)
    for (int32_t u = 1; u <= userEntries; ++u) {
      map[n++] = uAt(u, k);
      map[n++] = uAt(u, k) + 1;
    }
  for (int32_t j = 1; j <= gLayout.NS; ++j)
    map[n++] = gLayout.NSPEC + j;
  // The extra entries go behind the longer of the Jacobian order and the unknown vector, so they
  // cannot share a position with either. With N = 20 and 18 unknowns they become 21 and 22.
  const int32_t vectorEnd = std::max(gLayout.N, hbDims().NUnknowns);
  for (int32_t x = 1; x <= kExtraJacobEntries; ++x)
    map[n++] = vectorEnd + x;

  // The final meaning of the block map: offsets within the device-major entries.
  int32_t before = 0;
  for (int32_t d = 1; d <= nd; ++d) {
    const int32_t c = DeviceEntryCount(d);
    for (int32_t k = 1; k <= H; ++k)
      SetDeviceBlock(k, d, H * before + (k - 1) * 2 * c);
    before += 2 * c;
  }
  if (userEntries > 0)
    for (int32_t k = 1; k <= H; ++k)
      SetDeviceBlock(k, nd + 1, H * before + (k - 1) * 2 * userEntries);
}

// Chooses the storage form and fills the column offsets. In either form, an offset plus the
// 1-based row gives the 1-based element number, so users of the table need not know the layout.
bool LayOut(const JacColumnOffsets &off, int32_t &status) {
  JacobLayout &L = gLayout;
  const int32_t N = L.N, NSPEC = L.NSPEC, NS = L.NS, H = L.lines;
  for (int32_t c = 1; c <= N; ++c)
    for (int32_t k = 1; k <= kBlockKinds; ++k)
      off.at(c, k) = 0;
  // A band exists only when the entries of neighbouring lines lie next to each other, hence the
  // need for line-major order. The division is an integer one: H = 10 allows a reach of up to 3.
  const bool banded = L.lineMajor && H > 4 && L.reach <= H / 3;
  if (!banded) {
    L.layout = kDenseLayout;
    L.m = 0;
    L.width = 1;
    L.s12 = L.s21 = L.s22 = 0;
    L.length = N * N;
    // A dense column starts at the same place for every block kind.
    for (int32_t c = 1; c <= N; ++c)
      for (int32_t k = 1; k <= kBlockKinds; ++k)
        off.at(c, k) = (c - 1) * N;
    return true;
  }
  // Entries coupled across reach lines lie at most this far from the diagonal. With 4 entries per
  // line and a reach of 2, m = 3 * 4 - 1 = 11 and the width is 23.
  const int32_t m = (L.reach + 1) * L.entriesPerLine - 1;
  L.layout = kBandedLayout;
  L.m = m;
  L.width = 2 * m + 1;
  // 1-based starts of the blocks behind the band: spectral rows by DC columns, DC rows by spectral
  // columns, then the DC corner.
  L.s12 = NSPEC * (2 * m + 1) + 1;
  L.s21 = L.s12 + NSPEC * NS;
  L.s22 = L.s21 + NSPEC * NS;
  L.length = L.s22 - 1 + NS * NS;
  // A band larger than the dense matrix is refused. The product is formed in 64 bits so that it
  // cannot overflow.
  if (static_cast<int64_t>(L.length) > int64_t{N} * N) {
    common::SetRtn(kRoutine);
    common::MsgRptI(mk::kHbBandedLarger, common::kSevError, common::kModeHold);
    common::MsgRptI(mk::kStepAbandoned, common::kSevError, common::kModeDeliver);
    status = -1;
    return false;
  }
  for (int32_t c = 1; c <= NSPEC; ++c) {
    // Column c holds 2m + 1 elements with its diagonal in the middle, so row r lies at (c - 1)(2m
    // + 1) + (r - c + m) + 1, which reduces to this offset plus r.
    off.at(c, kSpectralBySpectral) = m + 2 * m * (c - 1);
    // NSPEC is subtracted because the row counts from the top of the whole matrix: row NSPEC + 1
    // of column 1 falls exactly on s21.
    off.at(c, kDcBySpectral) = L.s21 - NSPEC - 1 + (c - 1) * NS;
  }
  for (int32_t c = NSPEC + 1; c <= N; ++c) {
    off.at(c, kSpectralByDc) = L.s12 - 1 + (c - NSPEC - 1) * NSPEC;
    off.at(c, kDcByDc) = L.s22 - NSPEC - 1 + (c - NSPEC - 1) * NS;
  }
  common::bandLayout() = common::MakeBandLayout(H, L.entriesPerLine, L.reach, NS);
  // Replaces whatever status word was set before, so a caller wanting the coupling blocks kept has
  // to set it after HbJacob.
  hbSpectrum().solverStatus = kBandBlockApproximation;
  return true;
}

} // namespace

JacobLayout &jacobLayout() { return gLayout; }
JacobPlanWords &jacobPlanWords() { return gPlanWords; }
LineProductTables &lineProductTables() { return gTables; }

int32_t UserEntriesPerLine() {
  int32_t entries = 0;
  // Negative counts are taken as 0, so they cannot cancel the entries of other elements.
  for (const UserElementRange &e : hbUserElements().elements)
    entries += std::max(e.ports, 0) + std::max(e.aux, 0);
  return entries;
}

int32_t UserPortCount() {
  int32_t ports = 0;
  for (const UserElementRange &e : hbUserElements().elements)
    ports += std::max(e.ports, 0);
  return ports;
}

// Also accepts the number of devices plus one, which gives the first port behind them: counts 2
// and 1 give 4 for d = 3. HbJacob finds the user ports this way.
int32_t DeviceFirstPort(int32_t d) {
  int32_t first = 1;
  for (int32_t e = 1; e < d; ++e)
    first += DeviceEntryCount(e);
  return first;
}

int32_t DeviceEntryCount(int32_t d) {
  int32_t nv = 0;
  GetDevNV(d, nv);
  return nv;
}

// Size checks come first and return before the layout, grid or tables change. Then the layout
// sizes are set, the product tables and device coupling are made when analytic derivatives are on,
// and the entries are numbered and laid out.
void HbJacob(std::span<const std::complex<double>> Y, std::span<int32_t> EntryPositionMap,
             const JacColumnOffsets &offsets, const RunOptions &options, int32_t &status) {
  status = 0;
  int32_t H = 0, NS = 0, nd = 0;
  GetNHarmPorts(H, NS);
  GetNumDev(nd);
  if (H < 0 || H > kMaxSpectralLines) {
    Refuse("number of spectral lines", H, kMaxSpectralLines, status);
    return;
  }
  if (NS < 0 || NS > kMaxHbStates) {
    Refuse("number of states", NS, kMaxHbStates, status);
    return;
  }
  if (nd > kMaxJacobDevices) {
    Refuse("number of nonlinear devices", nd, kMaxJacobDevices, status);
    return;
  }
  int32_t deviceEntries = 0;
  for (int32_t d = 1; d <= nd; ++d) {
    const int32_t c = DeviceEntryCount(d);
    if (c < 0 || c > kMaxDevicePortsPerDevice) {
      Refuse("number of ports", c, kMaxDevicePortsPerDevice, status);
      return;
    }
    deviceEntries += c;
  }
  const int32_t userEntries = UserEntriesPerLine();
  if (userEntries > kMaxHbStates * kMaxDevicePortsPerDevice) {
    Refuse("number of user-device entries", userEntries, kMaxHbStates * kMaxDevicePortsPerDevice, status);
    return;
  }
  // Two entries, real and imaginary, per line for each device voltage and user entry: H = 5, 3
  // device entries and 1 user entry give 40.
  const int32_t NSPEC = 2 * H * (deviceEntries + userEntries);
  const int32_t N = NSPEC + NS;
  // the admittance stack as the subnetwork solve leaves it: over every port, device ports first
  const int32_t np = std::max(hbDims().devicePorts, subnetExtents().ports);
  const bool analytic = IsOn(static_cast<int32_t>(options.anader));
  if (static_cast<int64_t>(EntryPositionMap.size()) < N + kExtraJacobEntries) {
    Refuse("length of the entry map", static_cast<int64_t>(EntryPositionMap.size()), N + kExtraJacobEntries,
           status);
    return;
  }
  if (offsets.ld < N || static_cast<int64_t>(offsets.data.size()) < int64_t{offsets.ld} * kBlockKinds) {
    Refuse("length of the column offsets", offsets.ld, N, status);
    return;
  }
  const int64_t yNeeded = int64_t{np} * np * H;
  // Y may be empty without analytic derivatives, since nothing reads it then.
  if (analytic && (np < 0 || static_cast<int64_t>(Y.size()) < yNeeded)) {
    Refuse("length of the admittance stack", static_cast<int64_t>(Y.size()), static_cast<int32_t>(yNeeded),
           status);
    return;
  }

  AllocJacobMaps(status);
  gLayout = JacobLayout{};
  gLayout.NSPEC = NSPEC;
  gLayout.NS = NS;
  gLayout.N = N;
  gLayout.lines = H;
  gLayout.entriesPerLine = 2 * (deviceEntries + userEntries);
  // A planned reach of 0 means full coupling; a larger one is cut to H. The two-tone products and
  // the banded test read this value, so it is set before them.
  gLayout.reach = gPlanWords.reach > 0 ? std::min(gPlanWords.reach, H) : H;
  gLayout.lineMajor = IsOn(analysisFlags().LineMajorOrder);

  common::SpectrumPlan &plan = common::spectrumPlan();
  // Drops the products of an earlier call, leaving just the lines for ProductGrid to extend.
  plan.G = H;
  for (int32_t k = 1; k <= H; ++k)
    plan.mix[static_cast<size_t>(k)] = Harmonics(k);
  // Cleared even without analytic derivatives, so no stale product positions remain.
  gTables = LineProductTables{};
  if (analytic) {
    const int32_t tones = hbCtl().tones;
    if (tones <= 1)
      OneToneProducts(H, options);
    else if (tones == 2 && !TwoToneProducts(H, options, status))
      return;
    const int32_t firstUser = DeviceFirstPort(nd + 1);
    Couple(Y, np, H, nd, {firstUser, UserPortCount()}, options.q);
  }
  NumberEntries(H, nd, userEntries, EntryPositionMap);
  LayOut(offsets, status);
}

} // namespace qjeng
