// The plug-in model devices' Jacobian columns, tone-frequency derivative and linearised block.
#include "engine/hb/solver/jacobian/plugin_jacobian.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/devices/udm_hb.h"
#include "engine/hb/solver/jacobian/block_stamps.h"
#include "engine/hb/solver/jacobian/complex_blocks.h"
#include "engine/hb/solver/jacobian/jacobian_layout.h"

namespace qjeng {

namespace mk = common::msgkey;

namespace {

constexpr Cplx kJ{0.0, 1.0};
constexpr int32_t kLinBlockSide = 4; // the rows of UdmLinAdmit's outputs

// The Jacobian position of entry n (0 when absent or outside the map).
int32_t Position(std::span<const int32_t> map, int32_t n) {
  return n >= 1 && static_cast<size_t>(n) <= map.size() ? map[static_cast<size_t>(n - 1)] : 0;
}

// Writes v at (row r, column c) of block kind `kind` through the store's checks; an absent row or
// column writes nothing, and under the banded layout a spectral element outside the band has no
// storage and is left out, as the built-in stamps leave it.
int32_t Put(const JacColumnOffsets &offsets, int32_t kind, int32_t r, int32_t c, double v) {
  if (r == 0 || c == 0)
    return 0;
  const JacobLayout &L = jacobLayout();
  if (kind == kSpectralBySpectral && L.layout == kBandedLayout && std::abs(r - c) > L.m)
    return 0;
  if (CheckRowCol(r, c, std::min(L.N, offsets.ld)) != 0)
    return -1;
  int32_t status = 0;
  SetJacob(offsets.at(c, kind) + r, v, status);
  return status;
}

// The four real elements of a complex row pair against a column pair (colIm 0: the real column
// only).
int32_t PutPair(const JacColumnOffsets &offsets, int32_t kind, int32_t rRe, int32_t rIm, int32_t cRe,
                int32_t cIm, Cplx byRe, Cplx byIm) {
  struct Element {
    int32_t r, c;
    double v;
  };
  for (const Element &e : {Element{rRe, cRe, byRe.real()}, Element{rRe, cIm, byIm.real()},
                           Element{rIm, cRe, byRe.imag()}, Element{rIm, cIm, byIm.imag()}})
    if (const int32_t s = Put(offsets, kind, e.r, e.c, e.v); s != 0)
      return s;
  return 0;
}

// Entry (a, b) (1-based) of the record's conductance or capacitance spectra at grid position m.
Cplx Y(const UdmSpecRec &rec, int32_t a, int32_t b, int32_t m) {
  return rec.line(rec.Y[static_cast<size_t>((a - 1) * rec.P + (b - 1))], m);
}
Cplx C(const UdmSpecRec &rec, int32_t a, int32_t b, int32_t m) {
  return rec.line(rec.C[static_cast<size_t>((a - 1) * rec.P + (b - 1))], m);
}

// The derivative of port a's current at row line i by the real (R) and imaginary (I) part of port
// b's line-k phasor: the difference term at position LineDiffTable(k, i) and the sum term at
// LineSumTable(k, i), each Y +/- j w_k C.
struct PairDeriv {
  Cplx R, I;
};
PairDeriv DeviceDeriv(const UdmSpecRec &rec, int32_t a, int32_t b, int32_t k, int32_t i) {
  LineProductTables &t = lineProductTables();
  const int32_t u = t.LineDiffTable(k, i), s = t.LineSumTable(k, i);
  const double w = LineAngularFrequency(k);
  const Cplx td = u != 0 || i == k ? Y(rec, a, b, u) + kJ * w * C(rec, a, b, u) : Cplx{};
  const Cplx ts = s != 0 ? Y(rec, a, b, s) - kJ * w * C(rec, a, b, s) : Cplx{};
  return {td + ts, kJ * (td - ts)};
}

int32_t Lines() { return std::clamp(jacobLayout().lines, 0, kMaxSpectralLines); }

// Which of device d's ports (1..P) port number t is; 0 for another item's port.
int32_t OwnPort(int32_t d, int32_t P, int32_t t) {
  const int32_t first = DeviceFirstPort(d);
  return t >= first && t < first + P ? t - first + 1 : 0;
}

// The rows of item `item` at line i for the spectral column c: the network side of port b meets
// every row at the column's own line, the device side its own rows.
int32_t ItemRows(const UdmSpecRec &rec, const PluginStamp &s, const PluginColumn &c, int32_t item,
                 int32_t i) {
  int32_t nd = 0;
  GetNumDev(nd);
  const int32_t base = stamps_detail::BlockBase(i, item);
  const int32_t pb = DeviceFirstPort(c.device) + c.port - 1;
  auto row = [&](int32_t t, int32_t eRe, int32_t eIm) {
    Cplx byRe, byIm;
    if (i == c.line) {
      byRe = s.m.line(t, pb, i);
      byIm = kJ * byRe;
    }
    if (item == c.device)
      if (const int32_t a = OwnPort(c.device, rec.P, t); a != 0) {
        const PairDeriv dv = DeviceDeriv(rec, a, c.port, c.line, i);
        byRe += dv.R;
        byIm += dv.I;
      }
    return PutPair(s.offsets, kSpectralBySpectral, Position(s.EntryPositionMap, eRe),
                   Position(s.EntryPositionMap, eIm), c.colRe, c.colIm, byRe, byIm);
  };
  if (item <= nd) {
    const int32_t first = DeviceFirstPort(item), P = DeviceEntryCount(item);
    for (int32_t l = 1; l <= P; ++l)
      if (const int32_t st = row(first + l - 1, base + l, base + P + l); st != 0)
        return st;
    return 0;
  }
  const int32_t firstUser = DeviceFirstPort(nd + 1);
  for (int32_t j = 1; j <= UserPortCount(); ++j) {
    const int32_t e = ExtraStateEntry(j);
    if (const int32_t st = row(firstUser + j - 1, base + e, base + e + 1); st != 0)
      return st;
  }
  return 0;
}

// The DC rows of the spectral column c: the mean of each own port's current by the column's real
// and imaginary part (the sum term at line k's position); every other DC row is 0.
int32_t DcRowsOfLine(const UdmSpecRec &rec, const PluginStamp &s, const PluginColumn &c) {
  const JacobLayout &L = jacobLayout();
  const double w = LineAngularFrequency(c.line);
  for (int32_t t = 1; t <= L.NS; ++t) {
    Cplx ts;
    if (const int32_t a = OwnPort(c.device, rec.P, t); a != 0)
      ts = Y(rec, a, c.port, c.line) - kJ * w * C(rec, a, c.port, c.line);
    const int32_t r = Position(s.EntryPositionMap, L.NSPEC + t);
    if (const int32_t st = Put(s.offsets, kDcBySpectral, r, c.colRe, ts.real()); st != 0)
      return st;
    if (const int32_t st = Put(s.offsets, kDcBySpectral, r, c.colIm, ts.imag()); st != 0)
      return st;
  }
  return 0;
}

// The DC column of port b (its state's range delta): the line-i phasor of each own port moves by
// 2 delta Y(a, b)[i], its mean by delta Re Y(a, b)[0]; the network side of port b moves only the
// DC rows, by delta times the DC admittance.
int32_t DcColumn(const UdmSpecRec &rec, const PluginStamp &s, int32_t d, int32_t b, int32_t column) {
  const JacobLayout &L = jacobLayout();
  int32_t nd = 0;
  GetNumDev(nd);
  const int32_t pb = DeviceFirstPort(d) + b - 1;
  const double delta = DcRange(pb);
  std::array<int32_t, kMaxJacobDevices + 1> items{};
  const int32_t count = stamps_detail::WalkItems(d, true, items);
  for (int32_t i = 1; i <= Lines(); ++i)
    for (int32_t n = 0; n <= count; ++n) {
      const int32_t item = n < count ? items[static_cast<size_t>(n)] : d;
      const int32_t base = stamps_detail::BlockBase(i, item);
      auto row = [&](int32_t t, int32_t eRe, int32_t eIm) {
        Cplx v;
        if (item == d)
          if (const int32_t a = OwnPort(d, rec.P, t); a != 0)
            v = 2.0 * delta * Y(rec, a, b, i);
        return PutPair(s.offsets, kSpectralByDc, Position(s.EntryPositionMap, eRe),
                       Position(s.EntryPositionMap, eIm), column, 0, v, Cplx{});
      };
      if (item <= nd) {
        const int32_t first = DeviceFirstPort(item), P = DeviceEntryCount(item);
        for (int32_t l = 1; l <= P; ++l)
          if (const int32_t st = row(first + l - 1, base + l, base + P + l); st != 0)
            return st;
        continue;
      }
      const int32_t firstUser = DeviceFirstPort(nd + 1);
      for (int32_t j = 1; j <= UserPortCount(); ++j) {
        const int32_t e = ExtraStateEntry(j);
        if (const int32_t st = row(firstUser + j - 1, base + e, base + e + 1); st != 0)
          return st;
      }
    }
  for (int32_t t = 1; t <= L.NS; ++t) {
    double v = s.m.dc(t, pb) * delta;
    if (const int32_t a = OwnPort(d, rec.P, t); a != 0)
      v += delta * Y(rec, a, b, 0).real();
    if (const int32_t st = Put(s.offsets, kDcByDc, Position(s.EntryPositionMap, L.NSPEC + t), column, v);
        st != 0)
      return st;
  }
  return 0;
}

} // namespace

const UdmSpecRec *PluginRecord(int32_t d, int32_t N, int32_t &status) {
  if (N < 1 || N > kUdmMaxPorts) {
    common::MsgRptI(mk::kHbSizeLimit, common::kSevError, common::kModeDeliver,
                    "number of plug-in device ports", N, kUdmMaxPorts);
    status = -1;
    return nullptr;
  }
  const UdmSpecRec *rec = UdmFindSpecRec(d);
  if (rec == nullptr || rec->Y.size() < static_cast<size_t>(N * N) ||
      rec->C.size() < static_cast<size_t>(N * N)) {
    common::MsgRptI(mk::kHbPluginNoSpectra, common::kSevError, common::kModeDeliver, common::kAbsentText, d);
    status = -1;
    return nullptr;
  }
  if (rec->P != N) {
    common::MsgRptI(mk::kHbSizeLimit, common::kSevError, common::kModeDeliver,
                    "number of plug-in device ports", N, rec->P);
    status = -1;
    return nullptr;
  }
  return rec;
}

int32_t UdmSelfRows(const UdmSpecRec &rec, const PluginStamp &s, const PluginColumn &c) {
  for (int32_t i = 1; i <= Lines(); ++i)
    if (stamps_detail::LinePasses(c.line, i))
      if (const int32_t st = ItemRows(rec, s, c, c.device, i); st != 0)
        return st;
  return 0;
}

int32_t UdmCouplingRows(const UdmSpecRec &rec, const PluginStamp &s, const PluginColumn &c) {
  std::array<int32_t, kMaxJacobDevices + 1> items{};
  const int32_t count = stamps_detail::WalkItems(c.device, false, items);
  for (int32_t i = 1; i <= Lines(); ++i) {
    if (!stamps_detail::LinePasses(c.line, i))
      continue;
    for (int32_t n = 0; n < count; ++n)
      if (const int32_t st = ItemRows(rec, s, c, items[static_cast<size_t>(n)], i); st != 0)
        return st;
  }
  return 0;
}

void UdmJacobLines(int32_t d, int32_t N, const PluginStamp &s, int32_t &counter, int32_t &dcCounter,
                   int32_t &status) {
  status = 0;
  const UdmSpecRec *rec = PluginRecord(d, N, status);
  if (rec == nullptr)
    return;
  for (int32_t k = 1; k <= Lines(); ++k) {
    for (int32_t b = 1; b <= N; ++b) {
      const PluginColumn c{d, b, k, Position(s.EntryPositionMap, counter + b),
                           Position(s.EntryPositionMap, counter + N + b)};
      status = UdmCouplingRows(*rec, s, c);
      if (status == 0)
        status = UdmSelfRows(*rec, s, c);
      if (status == 0)
        status = DcRowsOfLine(*rec, s, c);
      if (status != 0)
        return;
    }
    counter += 2 * N;
  }
  for (int32_t b = 1; b <= N; ++b) {
    status = DcColumn(*rec, s, d, b, Position(s.EntryPositionMap, dcCounter + 1));
    ++dcCounter;
    if (status != 0)
      return;
  }
}

void UdmJacobDc(int32_t d, int32_t N, std::span<const double> Y0, int32_t np, const JacColumnOffsets &offsets,
                int32_t &counter, int32_t &status) {
  status = 0;
  const UdmSpecRec *rec = PluginRecord(d, N, status);
  if (rec == nullptr)
    return;
  std::array<int32_t, kUdmMaxPorts> ports{};
  std::array<double, kUdmMaxPorts * kUdmMaxPorts> g{};
  for (int32_t a = 1; a <= N; ++a) {
    ports[static_cast<size_t>(a - 1)] = DeviceFirstPort(d) + a - 1;
    for (int32_t b = 1; b <= N; ++b)
      g[static_cast<size_t>((a - 1) * N + (b - 1))] = Y(*rec, a, b, 0).real();
  }
  status =
      StampDcBlock(offsets, std::span<const int32_t>(ports).first(static_cast<size_t>(N)),
                   std::span<const double>(g).first(static_cast<size_t>(N * N)), Y0, np, jacobLayout().NSPEC);
  counter += N;
}

void UdmParamRows(int32_t d, int32_t N, int32_t tone, std::span<PortSpectrum> out, int32_t &status) {
  status = 0;
  const UdmSpecRec *rec = PluginRecord(d, N, status);
  if (rec == nullptr)
    return;
  if (out.size() < static_cast<size_t>(N) || tone < 1 || tone > 3) {
    common::MsgRptI(mk::kHbSizeLimit, common::kSevError, common::kModeDeliver,
                    "number of plug-in device ports", N,
                    static_cast<int32_t>(std::min<size_t>(out.size(), kUdmMaxPorts)));
    status = -1;
    return;
  }
  LineProductTables &t = lineProductTables();
  const int32_t H = std::min(hbSpectrum().lines, kPortLines);
  const int32_t first = DeviceFirstPort(d);
  for (int32_t i = 1; i <= N; ++i) {
    PortSpectrum &to = out[static_cast<size_t>(i - 1)];
    to = PortSpectrum{};
    for (int32_t k = 1; k <= H; ++k) {
      const int32_t h = hbSpectrum().harmonics[static_cast<size_t>(k)][static_cast<size_t>(tone - 1)];
      if (h == 0)
        continue;
      const Cplx jh = kJ * static_cast<double>(h);
      Cplx sum;
      for (int32_t l = 1; l <= H; ++l) {
        // The charge at row line k from the phasor of line l, paired as the columns pair it.
        const int32_t u = t.LineDiffTable(l, k), s = t.LineSumTable(l, k);
        for (int32_t j = 1; j <= N; ++j) {
          const int32_t state = first + j - 1;
          if (!IsNlPort(state))
            continue;
          const Cplx v = portState().at(state).line(l);
          if (u != 0 || l == k)
            sum += C(*rec, i, j, u) * jh * v;
          if (s != 0)
            sum += C(*rec, i, j, s) * jh * std::conj(v);
        }
      }
      to.line(k) = sum;
    }
  }
}

void UdmLinBlock(int32_t d, int32_t N, std::span<double> block, int32_t &status) {
  status = 0;
  const UdmSpecRec *rec = PluginRecord(d, N, status);
  if (rec == nullptr)
    return;
  const size_t nn = static_cast<size_t>(N * N);
  if (block.size() < 3 * nn) {
    common::MsgRptI(mk::kHbSizeLimit, common::kSevError, common::kModeDeliver, "length of the device block",
                    static_cast<int32_t>(block.size()), static_cast<int32_t>(3 * nn));
    status = -1;
    return;
  }
  for (int32_t i = 1; i <= N; ++i)
    for (int32_t j = 1; j <= N; ++j) {
      const size_t at = static_cast<size_t>((j - 1) * N + (i - 1));
      block[at] = i == j ? 1.0 : 0.0;
      block[nn + at] = Y(*rec, i, j, 0).real();
      block[2 * nn + at] = C(*rec, i, j, 0).real();
    }
}

void UdmLinAdmit(std::span<const double> block, int32_t N, std::complex<double> s,
                 std::span<std::complex<double>> Y1, std::span<std::complex<double>> Yd, int32_t &status) {
  status = 0;
  constexpr size_t kOut = static_cast<size_t>(kLinBlockSide * kLinBlockSide);
  if (N < 1 || N > kLinBlockSide || block.size() < static_cast<size_t>(3 * N * N) || Y1.size() < kOut ||
      Yd.size() < kOut) {
    common::MsgRptI(mk::kHbSizeLimit, common::kSevError, common::kModeDeliver,
                    "number of plug-in device ports", N, kLinBlockSide);
    status = -1;
    return;
  }
  const DevBlockView v{block, N};
  for (int32_t i = 1; i <= N; ++i)
    for (int32_t j = 1; j <= N; ++j) {
      const size_t at = static_cast<size_t>((i - 1) * kLinBlockSide + (j - 1));
      Y1[at] = CplxMake(v.G1(i, j), 0.0);
      Yd[at] = CplxAdd(CplxMake(v.G2(i, j), 0.0), CplxMul(s, CplxMake(v.C(i, j), 0.0)));
    }
}

} // namespace qjeng
