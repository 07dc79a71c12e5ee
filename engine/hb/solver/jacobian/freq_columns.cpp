// The frequency, normalisation and continuation columns.
#include "engine/hb/solver/jacobian/freq_columns.h"

#include <algorithm>
#include <cmath>

#include "common/numeric/constants.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/hb/solver/error_eval.h"
#include "engine/hb/solver/jacobian/gradient.h"
#include "engine/hb/solver/jacobian/jacobian_array.h"
#include "engine/hb/solver/jacobian/jacobian_layout.h"
#include "engine/hb/solver/jacobian/state_columns.h"
#include "engine/hb/solver/residual_vector.h"
#include "engine/hb/solver/subnet/lincalc.h"
#include "engine/hb/solver/unknown_vector.h"

namespace qjeng {

namespace {

using common::kTwoPiFifteenDigits;
constexpr double kPhasorFloor = 1e-12; // a smaller part carries no normalisation derivative
constexpr double kStepFloor = 0.1;
constexpr int32_t kAmplitudeFlagged = 1;

// The step ratios of the oscillator search and the relative steps they give.
constexpr std::array<std::pair<double, double>, 4> kRatioSteps = {
    {{1.01, 1e-4}, {1.001, 1e-5}, {1.0001, 1e-6}, {1.00001, 1e-7}}};
constexpr double kFinestStep = 1e-8;
constexpr double kPlainStep = 1e-6;

int32_t Lines() { return std::clamp(jacobLayout().lines, 0, kMaxSpectralLines); }

bool InBand(int32_t row, int32_t column) {
  const JacobLayout &L = jacobLayout();
  return L.layout != kBandedLayout || std::abs(row - column) <= L.m;
}

int32_t MapAt(std::span<const int32_t> map, int32_t n) {
  return n >= 1 && static_cast<size_t>(n) <= map.size() ? map[static_cast<size_t>(n - 1)] : 0;
}

int32_t Base(int32_t k, int32_t d) {
  int32_t base = 0;
  GetDeviceBlock(k, d, base);
  return base;
}

// The column of a tone frequency (unknown f_t / FreqRef) at position c: cleared, then every row.
void ToneFreqColumn(const HbPointArrays &a, std::span<const int32_t> map, const JacColumnOffsets &offsets,
                    DevFreqDerivArrays &dev, int32_t tone, int32_t c, int32_t &status) {
  LinFreqDerivFd(a, status);
  if (status != 0)
    return;
  const JacobLayout &L = jacobLayout();
  if (c < 1 || c > L.N || c > offsets.ld)
    return;
  ClearJacColumn(c, offsets);
  const LinFreqDerivArea &area = linFreqDerivArea();
  const SubnetExtents e = subnetExtents();
  const PortMatrices m{a.Y0, a.YK, e.ports};
  const int32_t H = Lines(), NS = L.NS, N = e.devicePorts;
  const double ref = oscSearchState().FreqRef;
  auto harmonic = [&](int32_t k) {
    return static_cast<double>(hbSpectrum().harmonics[static_cast<size_t>(k)][static_cast<size_t>(tone - 1)]);
  };
  const auto kind = c <= L.NSPEC ? kSpectralBySpectral : kSpectralByDc;
  const auto dcKind = c <= L.NSPEC ? kDcBySpectral : kDcByDc;
  int32_t nd = 0;
  GetNumDev(nd);
  for (int32_t d = 1; d <= nd; ++d) {
    const int32_t P = DeviceEntryCount(d), first = DeviceFirstPort(d);
    for (int32_t l = 1; l <= P; ++l) {
      const int32_t p = first + l - 1;
      if (!IsNlPort(p))
        continue;
      std::array<std::complex<double>, kMaxSpectralLines + 1> T{};
      for (int32_t k = 1; k <= H; ++k) {
        T[static_cast<size_t>(k)] += kTwoPiFifteenDigits * dev.devLine(p, k);
        for (int32_t q = 1; q <= std::min(NS, kMaxNlPorts); ++q)
          T[static_cast<size_t>(k)] += kTwoPiFifteenDigits * m.line(p, q, k) * dev.netLine(q, k) +
                                       harmonic(k) * area.at(p, q, k) * portAux().at(q).line(k);
      }
      if (!IsOn(hbState().spreadSources))
        for (const RfSourceValue &s : rfSourceValues().sources)
          if (s.line >= 1 && s.line <= H && s.port >= 1 && N + s.port <= e.ports)
            T[static_cast<size_t>(s.line)] +=
                harmonic(s.line) * area.at(p, N + s.port, s.line) * SourceSign(s.port) * s.E;
      for (int32_t k = 1; k <= H; ++k) {
        const int32_t base = Base(k, d);
        const int32_t rRe = MapAt(map, base + l), rIm = MapAt(map, base + P + l);
        const std::complex<double> t = T[static_cast<size_t>(k)] * ref;
        if (rRe >= 1 && (kind != kSpectralBySpectral || InBand(rRe, c)))
          jac_add(rRe + offsets.at(c, kind), t.real());
        if (rIm >= 1 && (kind != kSpectralBySpectral || InBand(rIm, c)))
          jac_add(rIm + offsets.at(c, kind), t.imag());
      }
      double v = dev.devDc(p);
      for (int32_t q = 1; q <= std::min(NS, kMaxNlPorts); ++q)
        v += m.dc(p, q) * dev.netDc(q);
      const int32_t row = MapAt(map, L.NSPEC + p);
      if (row >= 1)
        jac_add(row + offsets.at(c, dcKind), kTwoPiFifteenDigits * v * ref);
    }
  }
}

} // namespace

int32_t JacKindOf(int32_t row, int32_t column) {
  const int32_t nspec = jacobLayout().NSPEC;
  if (row <= nspec)
    return column <= nspec ? kSpectralBySpectral : kSpectralByDc;
  return column <= nspec ? kDcBySpectral : kDcByDc;
}

void ClearJacColumn(int32_t c, const JacColumnOffsets &offsets) {
  const JacobLayout &L = jacobLayout();
  if (c < 1 || c > L.N || c > offsets.ld)
    return;
  for (int32_t i = 1; i <= L.N; ++i) {
    const int32_t kind = JacKindOf(i, c);
    if (kind == kSpectralBySpectral && !InBand(i, c))
      continue;
    jac_set(i + offsets.at(c, kind), 0.0);
  }
}

std::complex<double> LinFreqDerivArea::at(int32_t i, int32_t j, int32_t k) const {
  if (i < 1 || j < 1 || k < 1 || i > n || j > n || k > lines)
    return {};
  const size_t at = StackAt(n, i, j, k);
  return at < dL.size() ? dL[at] : std::complex<double>{};
}

LinFreqDerivArea &linFreqDerivArea() {
  static LinFreqDerivArea area;
  return area;
}

double LinFreqRelStep() {
  if (!IsOn(analysisFlags().OSCFLAG))
    return kPlainStep;
  const double r = oscSearchState().stepRatio;
  for (const auto &[ratio, step] : kRatioSteps)
    if (r > ratio)
      return step;
  return kFinestStep;
}

void LinFreqDerivFd(const HbPointArrays &a, int32_t &status) {
  status = 0;
  LinFreqDerivArea &area = linFreqDerivArea();
  const SubnetExtents e = subnetExtents();
  const int32_t H = std::min(e.lines, kMaxSpectralLines);
  area.n = e.ports;
  area.lines = H;
  area.dL.assign(
      static_cast<size_t>(e.ports) * static_cast<size_t>(e.ports) * static_cast<size_t>(std::max(H, 1)), {});
  area.savedYK.assign(a.YK.begin(), a.YK.end());
  area.savedY0.assign(a.Y0.begin(), a.Y0.end());
  HbSpectrum &sp = hbSpectrum();
  const HbSpectrum kept = sp;
  const double step = LinFreqRelStep();
  std::array<double, kMaxSpectralLines + 1> h{};
  for (int32_t k = 1; k <= H; ++k) {
    const size_t at = static_cast<size_t>(k);
    h[at] = std::max(std::abs(sp.LineFreq[at]), kStepFloor) * step;
    sp.LineFreq[at] += h[at];
    sp.LineOmega[at] = kTwoPiFifteenDigits * sp.LineFreq[at];
  }
  InterpolateTablesAtLines(Lines());
  {
    const NoiseFlagOff noiseOff;
    LINCALC(a.Y0, a.YK, a.YKn, status);
  }
  if (status == 0)
    for (int32_t k = 1; k <= H; ++k)
      for (int32_t j = 1; j <= e.ports; ++j)
        for (int32_t i = 1; i <= e.ports; ++i) {
          const size_t at = StackAt(e.ports, i, j, k);
          if (at < a.YK.size() && at < area.dL.size())
            area.dL[at] = (a.YK[at] - area.savedYK[at]) / h[static_cast<size_t>(k)];
        }
  for (int32_t k = 1; k <= H; ++k) {
    const size_t at = static_cast<size_t>(k);
    sp.LineFreq[at] = kept.LineFreq[at];
    sp.LineOmega[at] = kept.LineOmega[at];
  }
  InterpolateTablesAtLines(Lines());
  std::copy(area.savedYK.begin(), area.savedYK.end(), a.YK.begin());
  std::copy(area.savedY0.begin(), area.savedY0.end(), a.Y0.begin());
}

void FreqColumnOsc(const HbPointArrays &a, std::span<const int32_t> EntryPositionMap,
                   const JacColumnOffsets &offsets, DevFreqDerivArrays &dev, int32_t &status) {
  ToneFreqColumn(a, EntryPositionMap, offsets, dev, 1, oscSearchState().OscFreqPos, status);
}

void OscNormRows(std::span<const int32_t> EntryPositionMap, const JacColumnOffsets &offsets,
                 std::span<const double> r0, std::span<const bool> rescaled) {
  const OscSearchState &osc = oscSearchState();
  const JacobLayout &L = jacobLayout();
  const int32_t refLine = osc.OscRefLine, H = Lines();
  if (refLine < 1 || refLine > H)
    return;
  const double m = OscAmplitudeScale();
  int32_t nd = 0;
  GetNumDev(nd);
  auto flagged = [&](int32_t s) {
    return IsNlPort(s) && osc.ampFlag[static_cast<size_t>(s - 1)] == kAmplitudeFlagged;
  };
  auto residual = [&](int32_t row) {
    return row >= 1 && static_cast<size_t>(row) <= r0.size() ? r0[static_cast<size_t>(row - 1)] : 0.0;
  };
  // The oscillator line's rows of every device.
  std::vector<int32_t> rows;
  for (int32_t r = 1; r <= nd; ++r) {
    const int32_t P = DeviceEntryCount(r), base = Base(refLine, r);
    for (int32_t D = 1; D <= P; ++D)
      for (const int32_t row : {MapAt(EntryPositionMap, base + D), MapAt(EntryPositionMap, base + P + D)})
        if (row >= 1)
          rows.push_back(row);
  }
  auto scaleColumn = [&](int32_t column, double a, int32_t kind) {
    if (column < 1 || column > L.N || column > offsets.ld)
      return;
    for (const int32_t row : rows)
      if (kind != kSpectralBySpectral || InBand(row, column))
        jac_scale_shift(row + offsets.at(column, kind), m, -a * residual(row));
  };
  for (int32_t i = 1; i <= nd; ++i) {
    if (static_cast<size_t>(i) >= rescaled.size() || !rescaled[static_cast<size_t>(i)])
      continue;
    const int32_t P = DeviceEntryCount(i), first = DeviceFirstPort(i);
    for (int32_t l = 1; l <= P; ++l) {
      const int32_t s = first + l - 1;
      for (int32_t j = 1; j <= H; ++j) {
        const int32_t base = Base(j, i);
        const std::complex<double> x = IsNlPort(s) ? portState().at(s).line(j) : std::complex<double>{};
        const double v = x.real(), w = x.imag();
        const bool on = j == refLine && flagged(s);
        const double aRe = on && std::abs(v) > kPhasorFloor ? 1.0 / (v + w * w / v) : 0.0;
        const double aIm = on && std::abs(w) > kPhasorFloor ? 1.0 / (w + v * v / w) : 0.0;
        scaleColumn(MapAt(EntryPositionMap, base + l), aRe, kSpectralBySpectral);
        scaleColumn(MapAt(EntryPositionMap, base + P + l), aIm, kSpectralBySpectral);
      }
      scaleColumn(MapAt(EntryPositionMap, L.NSPEC + s), 0.0, kSpectralByDc);
    }
  }
}

void SwitchColumns(const HbPointArrays &a, std::span<const double> X,
                   std::span<const int32_t> EntryPositionMap, const JacColumnOffsets &offsets,
                   DevFreqDerivArrays &dev, int32_t &status) {
  status = 0;
  const SwitchedContinuation &sw = switchedContinuation();
  if (sw.SwitchState <= 0 || !IsNlPort(sw.SwitchState))
    return;
  const JacobLayout &L = jacobLayout();
  const OscSearchState &osc = oscSearchState();
  const bool oscOwn =
      sw.KSWTCH == osc.OscRefLine && sw.SwitchState == osc.OscRefState && IsOn(derivFlags().WantFreqColumn);
  if (sw.KSWTCH > 0 && sw.KSWTCH <= Lines() && !oscOwn && sw.IRSWTCH >= 1 && sw.IMSWTCH >= 1 &&
      sw.IRSWTCH <= L.N && sw.IMSWTCH <= L.N) {
    const std::complex<double> V = portState().at(sw.SwitchState).line(sw.KSWTCH);
    const double phi = V == 0.0 ? 0.0 : std::arg(V), A = std::abs(V);
    auto rotate = [&](int32_t row, int32_t kind) {
      double re = 0.0, im = 0.0;
      jac_get(row + offsets.at(sw.IRSWTCH, kind), re);
      jac_get(row + offsets.at(sw.IMSWTCH, kind), im);
      jac_set(row + offsets.at(sw.IMSWTCH, kind), A * (im * std::cos(phi) - re * std::sin(phi)));
    };
    for (int32_t row = 1; row <= L.NSPEC; ++row)
      if (InBand(row, sw.IMSWTCH) && InBand(row, sw.IRSWTCH))
        rotate(row, kSpectralBySpectral);
    for (int32_t j = 1; j <= L.NS; ++j) {
      const int32_t row = MapAt(EntryPositionMap, L.NSPEC + j);
      if (row >= 1)
        rotate(row, kDcBySpectral);
    }
  }
  if (sw.sweptKind == kSweptFrequency && sw.KSWTCH > 0)
    SwitchFreqColumn(a, EntryPositionMap, offsets, dev, status);
  else if (sw.sweptKind == kSweptSource)
    SwitchAmpColumn(a, X, EntryPositionMap, offsets);
}

void SwitchAmpColumn(const HbPointArrays &a, std::span<const double> X,
                     std::span<const int32_t> EntryPositionMap, const JacColumnOffsets &offsets) {
  const SwitchedContinuation &sw = switchedContinuation();
  const JacobLayout &L = jacobLayout();
  const int32_t c = sw.IRSWTCH;
  if (c < 1 || c > L.N || c > offsets.ld || static_cast<size_t>(c) > X.size())
    return;
  const SubnetExtents e = subnetExtents();
  const PortMatrices m{a.Y0, a.YK, e.ports};
  const bool rf = sw.rfSource != 0;
  int32_t line = 0, column = 0;
  double sign = 1.0, S = 1.0;
  std::complex<double> rot{1.0, 0.0};
  if (rf) {
    if (sw.index < 1 || sw.index > rfSourceValues().count())
      return;
    const RfSourceValue &s = rfSourceValues().sources[static_cast<size_t>(sw.index - 1)];
    line = s.line;
    column = e.devicePorts + s.port;
    sign = SourceSign(s.port);
    rot = s.E == 0.0 ? std::complex<double>(1.0, 0.0) : std::polar(1.0, std::arg(s.E));
    S = SmoothStep(SmoothRamp(X[static_cast<size_t>(c - 1)]));
  } else {
    if (sw.index < 1 || sw.index > kMaxBiasSources)
      return;
    const int32_t port = biasSourceTable().port[static_cast<size_t>(sw.index - 1)];
    column = e.devicePorts + port;
    sign = SourceSign(port);
  }
  const bool spectralColumn = sw.KSWTCH > 0;
  const int32_t kind = spectralColumn ? kSpectralBySpectral : kSpectralByDc;
  int32_t nd = 0;
  GetNumDev(nd);
  for (int32_t d = 1; d <= nd; ++d) {
    const int32_t P = DeviceEntryCount(d), first = DeviceFirstPort(d);
    for (int32_t l = 1; l <= P; ++l)
      for (int32_t j = 1; j <= Lines(); ++j) {
        const int32_t base = Base(j, d);
        const int32_t rRe = MapAt(EntryPositionMap, base + l), rIm = MapAt(EntryPositionMap, base + P + l);
        std::complex<double> Z{};
        if (rf && spectralColumn && j == line)
          Z = sign * S * m.line(first + l - 1, column, line) * rot;
        if (rRe >= 1 && (kind != kSpectralBySpectral || InBand(rRe, c)))
          jac_set(rRe + offsets.at(c, kind), Z.real());
        if (rIm >= 1 && (kind != kSpectralBySpectral || InBand(rIm, c)))
          jac_set(rIm + offsets.at(c, kind), Z.imag());
      }
  }
  const int32_t dcKind = spectralColumn ? kDcBySpectral : kDcByDc;
  for (int32_t j = 1; j <= L.NS; ++j) {
    const int32_t row = MapAt(EntryPositionMap, L.NSPEC + j);
    if (row >= 1)
      jac_set(row + offsets.at(c, dcKind), rf ? 0.0 : sign * m.dc(j, column));
  }
}

void SwitchFreqColumn(const HbPointArrays &a, std::span<const int32_t> EntryPositionMap,
                      const JacColumnOffsets &offsets, DevFreqDerivArrays &dev, int32_t &status) {
  const SwitchedContinuation &sw = switchedContinuation();
  const int32_t tone = sw.index == 1 || sw.index == 2 ? sw.index : 3;
  ToneFreqColumn(a, EntryPositionMap, offsets, dev, tone, sw.IRSWTCH, status);
}

} // namespace qjeng
