// The family tables of the one-, two- and three-state devices and the five column passes that
// read them.
#include "engine/hb/solver/jacobian/state_columns.h"

#include <algorithm>

#include "engine/hb/solver/jacobian/block_stamps.h"
#include "engine/hb/solver/jacobian/jacobian_layout.h"
#include "engine/hb/solver/subnet/lincalc.h"

namespace qjeng {

namespace {

using U = QuantityUse;

constexpr DerivOutput Output(bool network, int32_t port) {
  return static_cast<DerivOutput>(
      (network ? static_cast<int32_t>(DerivOutput::kR1) : static_cast<int32_t>(DerivOutput::kI1)) + port - 1);
}
constexpr DerivInput Input(DerivInput first, int32_t state) {
  return static_cast<DerivInput>(static_cast<int32_t>(first) + state - 1);
}

// N(i, j): the network side of port i by state j (no second-derivative or delayed spectra).
constexpr StateQuantity N(int32_t i, int32_t j, U use) {
  const DerivOutput o = Output(true, i);
  return {true, i, j, use,
          QuantitySlots{DevWaveNumber(o, Input(DerivInput::kV1, j)),
                        DevWaveNumber(o, Input(DerivInput::kV1Dot, j)), kNoDevWave, kNoDevWave}};
}
// D(i, j): the device side of port i by state j; port 2 also by state 1 delayed.
constexpr StateQuantity D(int32_t i, int32_t j, bool secondDerivative = true) {
  const DerivOutput o = Output(false, i);
  return {false, i, j, U::kOwnRows,
          QuantitySlots{DevWaveNumber(o, Input(DerivInput::kV1, j)),
                        DevWaveNumber(o, Input(DerivInput::kV1Dot, j)),
                        secondDerivative ? DevWaveNumber(o, Input(DerivInput::kV1Dot2, j)) : kNoDevWave,
                        i == 2 && j == 1 ? DevWaveNumber(o, DerivInput::kV1Delayed) : kNoDevWave}};
}

constexpr std::array kOneState = {N(1, 1, U::kEveryRow), D(1, 1, false)};
constexpr std::array kTwoState = {
    N(1, 1, U::kEveryRow), N(1, 2, U::kEveryRow), N(2, 2, U::kOwnLine), D(1, 1), D(1, 2), D(2, 1), D(2, 2)};
constexpr std::array kThreeState = {N(1, 1, U::kEveryRow),
                                    N(1, 2, U::kEveryRow),
                                    N(1, 3, U::kEveryRow),
                                    N(2, 2, U::kOwnLine),
                                    N(3, 1, U::kAllLines),
                                    N(3, 2, U::kAllLines),
                                    N(3, 3, U::kOwnLine),
                                    D(1, 1),
                                    D(1, 2),
                                    D(1, 3),
                                    D(2, 1),
                                    D(2, 2),
                                    D(2, 3),
                                    D(3, 1),
                                    D(3, 2),
                                    D(3, 3)};
static_assert(kThreeState.size() == kMaxStateQuantities);

const StateFamily kOne{1, kOneState};
const StateFamily kTwo{2, kTwoState};
const StateFamily kThree{3, kThreeState};

int32_t Lines() { return std::clamp(jacobLayout().lines, 0, kMaxSpectralLines); }

// The Jacobian position of entry n (0 when absent or outside the map).
int32_t Position(std::span<const int32_t> map, int32_t n) {
  return n >= 1 && static_cast<size_t>(n) <= map.size() ? map[static_cast<size_t>(n - 1)] : 0;
}

// Which of the device's ports (1..P) row port t is; 0 for another item's port.
int32_t OwnPort(std::span<const int32_t> ports, int32_t t) {
  for (size_t i = 0; i < ports.size(); ++i)
    if (ports[i] == t)
      return static_cast<int32_t>(i) + 1;
  return 0;
}

int32_t PortOf(std::span<const int32_t> ports, int32_t i) {
  return i >= 1 && static_cast<size_t>(i) <= ports.size() ? ports[static_cast<size_t>(i - 1)] : 0;
}

bool ValidLine(int32_t k) { return k >= 1 && k <= Lines(); }

// The current lag of the device's port i (0 where it applies none).
double PortLag(std::span<const int32_t> ports, int32_t i) {
  const int32_t p = PortOf(ports, i);
  return IsNlPort(p) ? portWaveControl().currentLag(p) : 0.0;
}

// The lag the device applied to a port's current of lag td at row line Y (1 where it applied none).
std::complex<double> LagAt(double td, int32_t Y) {
  // Without a current lag the lag is 1 at every line: the line's frequency is not needed.
  return td == 0.0 ? std::complex<double>(1.0, 0.0) : BesselLag(LineAngularFrequency(Y), td);
}

// The lag the device applied to the current of its port i at row line Y.
std::complex<double> RowLag(std::span<const int32_t> ports, int32_t i, int32_t Y) {
  return LagAt(PortLag(ports, i), Y);
}

// The 2P column positions of line k from the counter, which advances by 2P.
std::array<int32_t, 2 * kMaxDeviceStates> LineColumns(const StateFamily &f, std::span<const int32_t> map,
                                                      int32_t &counter) {
  std::array<int32_t, 2 * kMaxDeviceStates> cols{};
  for (int32_t e = 0; e < 2 * f.states; ++e)
    cols[static_cast<size_t>(e)] = Position(map, counter + e + 1);
  counter += 2 * f.states;
  return cols;
}

// The one-state family's spectral rows, without the search of the quantity table that the general
// pass makes at every row: the one-state devices are most of the walk's columns. The network side
// N(1, 1) enters every row and the device side D(1, 1) the device's own row, and the products are
// added in the general pass's order, so every element is rounded as there.
static_assert(kOneState.size() == 2 && kOneState[0].network && kOneState[0].port == 1 &&
              kOneState[0].state == 1 && kOneState[0].use == U::kEveryRow && !kOneState[1].network &&
              kOneState[1].port == 1 && kOneState[1].state == 1);

void OneStateLineWalk(const PortMatrices &m, std::span<const int32_t> map, const JacColumnOffsets &offsets,
                      const WalkColumn &col, int32_t p, double td, const StateLineArrays &a) {
  auto spectral = [&](int32_t t, int32_t Y, bool, std::complex<double> &dRe, std::complex<double> &dIm) {
    const LineDeriv &v = a.at(0, Y);
    const std::complex<double> L = m.line(t, p, Y);
    dRe += L * v.R;
    dIm += L * v.I;
    if (t != p)
      return;
    const LineDeriv &w = a.at(1, Y);
    const std::complex<double> lag = LagAt(td, Y);
    const bool none = lag == std::complex<double>(1.0, 0.0);
    dRe += none ? w.R : lag * w.R;
    dIm += none ? w.I : lag * w.I;
  };
  WalkDeviceColumn(map, offsets, col, spectral, [](int32_t, bool, double &, double &) {});
}

// The one-state family's DC column in the same way: N(1, 1) at every row, D(1, 1) at the own rows.
void OneStateDcColWalk(const PortMatrices &m, std::span<const int32_t> map, const JacColumnOffsets &offsets,
                       const WalkColumn &col, int32_t p, double td, const StateDcColValues &v) {
  auto spectral = [&](int32_t t, int32_t Y, bool, std::complex<double> &dRe, std::complex<double> &) {
    const auto y = static_cast<size_t>(Y - 1);
    dRe += m.line(t, p, Y) * v.lines[0][y];
    if (t == p)
      dRe += LagAt(td, Y) * v.lines[1][y];
  };
  auto dc = [&](int32_t t, bool, double &re, double &) {
    re += m.dc(t, p) * v.mean[0];
    if (t == p)
      re += v.mean[1];
  };
  WalkDeviceColumn(map, offsets, col, spectral, dc);
}

} // namespace

const StateFamily &OneStateFamily() { return kOne; }
const StateFamily &TwoStateFamily() { return kTwo; }
const StateFamily &ThreeStateFamily() { return kThree; }

const StateFamily *StateFamilyOf(int32_t states) {
  switch (states) {
  case 1:
    return &kOne;
  case 2:
    return &kTwo;
  case 3:
    return &kThree;
  default:
    return nullptr;
  }
}

double PortMatrices::dc(int32_t t, int32_t p) const {
  if (t < 1 || t > n || p < 1 || p > n)
    return 0.0;
  const size_t at = MatAt(n, t, p);
  return at < L0.size() ? L0[at] : 0.0;
}

std::complex<double> PortMatrices::line(int32_t t, int32_t p, int32_t Y) const {
  if (t < 1 || t > n || p < 1 || p > n || Y < 1)
    return {};
  const size_t at = StackAt(n, t, p, Y);
  return at < L.size() ? L[at] : std::complex<double>{};
}

void FamilyClearScratch(const StateFamily &f, StateLineArrays &a, StateDcColValues &v) {
  const auto lines = static_cast<size_t>(Lines());
  for (size_t n = 0; n < f.quantities.size(); ++n) {
    std::fill_n(a.q[n].begin(), lines, LineDeriv{});
    std::fill_n(v.lines[n].begin(), lines, std::complex<double>{});
    v.mean[n] = 0.0;
  }
}

void FamilyLineDerivs(const StateFamily &f, int32_t k, double tau, StateLineArrays &a) {
  if (!ValidLine(k))
    return;
  const ColumnLine line = MakeColumnLine(LineAngularFrequency(k), tau);
  LineProductTables &t = lineProductTables();
  const DevWave &dw = devWave();
  for (int32_t Y = 1; Y <= Lines(); ++Y) {
    const int32_t diff = t.LineDiffTable(k, Y), sum = t.LineSumTable(k, Y);
    for (size_t q = 0; q < f.quantities.size(); ++q)
      QuantityLineDeriv(dw, f.quantities[q].slots, line, diff, sum, Y == k,
                        a.q[q][static_cast<size_t>(Y - 1)]);
  }
}

void FamilyLineStamp(const StateFamily &f, const PortMatrices &m, std::span<const int32_t> EntryPositionMap,
                     const JacColumnOffsets &offsets, int32_t d, int32_t k, int32_t &counter,
                     std::span<const int32_t> ports, const StateLineArrays &a) {
  const std::array<int32_t, 2 *kMaxDeviceStates> cols = LineColumns(f, EntryPositionMap, counter);
  if (!ValidLine(k))
    return;
  // The ports' current lags, looked up once for every row the columns touch.
  std::array<double, kMaxDeviceStates> lags{};
  for (int32_t i = 1; i <= f.states; ++i)
    lags[static_cast<size_t>(i - 1)] = PortLag(ports, i);
  if (&f == &kOne && !ports.empty()) {
    OneStateLineWalk(m, EntryPositionMap, offsets, WalkColumn{d, k, cols[0], cols[1], false}, ports[0],
                     lags[0], a);
    return;
  }
  for (int32_t j = 1; j <= f.states; ++j) {
    auto spectral = [&](int32_t t, int32_t Y, bool, std::complex<double> &dRe, std::complex<double> &dIm) {
      const int32_t own = OwnPort(ports, t);
      for (size_t n = 0; n < f.quantities.size(); ++n) {
        const StateQuantity &q = f.quantities[n];
        if (q.state != j)
          continue;
        const LineDeriv &v = a.at(static_cast<int32_t>(n), Y);
        if (!q.network) {
          if (own == q.port) {
            // Without a lag the products would only add zeros.
            const std::complex<double> lag = LagAt(lags[static_cast<size_t>(q.port - 1)], Y);
            const bool none = lag == std::complex<double>(1.0, 0.0);
            dRe += none ? v.R : lag * v.R;
            dIm += none ? v.I : lag * v.I;
          }
          continue;
        }
        if (q.use == U::kOwnLine && Y != k)
          continue;
        const std::complex<double> L = m.line(t, PortOf(ports, q.port), Y);
        dRe += L * v.R;
        dIm += L * v.I;
      }
    };
    WalkColumn col{d, k, cols[static_cast<size_t>(j - 1)], cols[static_cast<size_t>(f.states + j - 1)],
                   false};
    WalkDeviceColumn(EntryPositionMap, offsets, col, spectral, [](int32_t, bool, double &, double &) {});
  }
}

void FamilyDcRowDerivs(const StateFamily &f, int32_t k, double tau, StateDcRowValues &v) {
  if (!ValidLine(k))
    return;
  const ColumnLine line = MakeColumnLine(LineAngularFrequency(k), tau);
  for (size_t n = 0; n < f.quantities.size(); ++n) {
    const StateQuantity &q = f.quantities[n];
    v.q[n] = {0.0, 0.0};
    if (q.network && q.use != U::kEveryRow)
      continue; // only port 1's network side reaches the DC rows of a spectral column
    QuantityDcRowDeriv(devWave(), q.slots, line, k, v.q[n][0], v.q[n][1]);
  }
}

void FamilyDcRowStamp(const StateFamily &f, const PortMatrices &m, std::span<const int32_t> EntryPositionMap,
                      const JacColumnOffsets &offsets, int32_t d, int32_t &counter,
                      std::span<const int32_t> ports, const StateDcRowValues &v) {
  (void)d;
  const std::array<int32_t, 2 *kMaxDeviceStates> cols = LineColumns(f, EntryPositionMap, counter);
  const JacobLayout &layout = jacobLayout();
  const int32_t P = f.states;
  for (int32_t t = 1; t <= layout.NS; ++t) {
    std::array<double, 2 * kMaxDeviceStates> values{};
    const int32_t own = OwnPort(ports, t);
    for (size_t n = 0; n < f.quantities.size(); ++n) {
      const StateQuantity &q = f.quantities[n];
      double scale = 0.0;
      if (q.network && q.use == U::kEveryRow)
        scale = m.dc(t, PortOf(ports, q.port));
      else if (!q.network && own == q.port)
        scale = 1.0;
      values[static_cast<size_t>(q.state - 1)] += scale * v.q[n][0];
      values[static_cast<size_t>(P + q.state - 1)] += scale * v.q[n][1];
    }
    StampRealRow(EntryPositionMap, offsets, 2 * P, cols, layout.NSPEC + t, values, kDcBySpectral);
  }
}

void FamilyDcColDerivs(const StateFamily &f, int32_t j, int32_t s, StateDcColValues &v) {
  const DcLimit box = s >= 1 && s <= kMaxHbStates ? dcLimitTable().at(s) : DcLimit{};
  const double delta = box.hi - box.lo;
  const DevWave &dw = devWave();
  for (size_t n = 0; n < f.quantities.size(); ++n) {
    const StateQuantity &q = f.quantities[n];
    if (q.state != j)
      continue;
    for (int32_t Y = 1; Y <= Lines(); ++Y)
      v.lines[n][static_cast<size_t>(Y - 1)] = QuantityDcColLine(dw, q.slots, Y, delta);
    v.mean[n] = QuantityDcColMean(dw, q.slots, delta);
  }
}

void FamilyDcColStamp(const StateFamily &f, int32_t j, const PortMatrices &m,
                      std::span<const int32_t> EntryPositionMap, const JacColumnOffsets &offsets,
                      int32_t &counter, int32_t d, std::span<const int32_t> ports,
                      const StateDcColValues &v) {
  const int32_t column = Position(EntryPositionMap, counter + 1);
  ++counter;
  if (&f == &kOne && j == 1 && !ports.empty()) {
    OneStateDcColWalk(m, EntryPositionMap, offsets, WalkColumn{d, 0, column, 0, true}, ports[0],
                      PortLag(ports, 1), v);
    return;
  }
  auto spectral = [&](int32_t t, int32_t Y, bool, std::complex<double> &dRe, std::complex<double> &) {
    const int32_t own = OwnPort(ports, t);
    for (size_t n = 0; n < f.quantities.size(); ++n) {
      const StateQuantity &q = f.quantities[n];
      if (q.state != j)
        continue;
      const std::complex<double> value = v.lines[n][static_cast<size_t>(Y - 1)];
      if (q.network && q.use == U::kEveryRow)
        dRe += m.line(t, PortOf(ports, q.port), Y) * value;
      else if (!q.network && own == q.port)
        dRe += RowLag(ports, q.port, Y) * value;
    }
  };
  auto dc = [&](int32_t t, bool, double &re, double &) {
    const int32_t own = OwnPort(ports, t);
    for (size_t n = 0; n < f.quantities.size(); ++n) {
      const StateQuantity &q = f.quantities[n];
      if (q.state != j)
        continue;
      if (q.network)
        re += m.dc(t, PortOf(ports, q.port)) * v.mean[n];
      else if (own == q.port)
        re += v.mean[n];
    }
  };
  WalkDeviceColumn(EntryPositionMap, offsets, WalkColumn{d, 0, column, 0, true}, spectral, dc);
}

} // namespace qjeng
