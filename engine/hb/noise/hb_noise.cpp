// The noise and small-signal mixer pass: the sideband plan, the device conversion matrices, the
// conversion matrix with its gains and transfer rows, and the pass at an analysis point.
#include "engine/hb/noise/hb_noise.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "common/linalg/zlu.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/devices/contract/dev_conv_lines.h"
#include "engine/devices/dev_families.h"
#include "engine/hb/solver/subnet/lincalc.h"
#include "engine/hb/solver/subnet/noise_column.h"
#include "engine/network/port_relation.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

using common::kTwoPiFifteenDigits;
// A pivot this far below the largest entry of its matrix counts as raised.
constexpr double kRelativePivot = 1e-15;
// Bounds the multiples of f1 tried by MixerOffsetOf, so an f2 above 10.5 f1 finds no match.
constexpr int32_t kMaxMixerK = 10;

// The sum of the parts stands in for the modulus: it is at most sqrt(2) times larger, needs no
// square root, and is used only in comparisons.
double Magnitude(NoiseCplx z) { return std::abs(z.real()) + std::abs(z.imag()); }

// Whether factoring raised a pivot: a diagonal of U at the floor, or negligible beside the largest
// entry the matrix had.
bool RaisedPivot(int32_t n, std::span<const NoiseCplx> A, int32_t ld, double largest) {
  // The floor is doubled so that a pivot set exactly to it still fails the strict comparison
  // below. The other bound grows with order and size: n = 10 and a largest entry of 1 give 1e-14.
  const double limit = std::max(2.0 * common::kZLuFloor, kRelativePivot * n * largest);
  // Written as "not greater" so that a NaN pivot counts as raised too.
  for (int32_t k = 1; k <= n; ++k)
    if (!(Magnitude(A[MatAt(ld, k, k)]) > limit))
      return true;
  return false;
}

double Largest(int32_t n, std::span<const NoiseCplx> A, int32_t ld) {
  double m = 0.0;
  for (int32_t c = 1; c <= n; ++c)
    for (int32_t r = 1; r <= n; ++r)
      m = std::max(m, Magnitude(A[MatAt(ld, r, c)]));
  return m;
}

// Factors A (order n, leading dimension ld) and tells whether it is usable.
bool FactorChecked(int32_t n, std::span<NoiseCplx> A, int32_t ld, std::span<int32_t> pivots,
                   std::span<double> scale, int32_t &status) {
  // Taken before factoring, because ZLuFact overwrites A with its factors and the original size is
  // then gone.
  const double largest = Largest(n, A, ld);
  status = 0;
  common::ZLuFact(n, A, ld, pivots, scale, status);
  if (status != 0)
    return false;
  if (RaisedPivot(n, A, ld, largest)) {
    common::MsgRptI(mk::kNoiseConvSingular, common::kSevError, common::kModeDeliver);
    status = -1;
    return false;
  }
  return true;
}

// The series in jw of one spectral coefficient: X + jw Y here, and Full adds (jw)^2 Z = -w^2 Z.
NoiseCplx FirstOrder(const DevConvValues &v, double w) { return v.X + NoiseCplx(0.0, w) * v.Y; }
NoiseCplx Full(const DevConvValues &v, double w) { return FirstOrder(v, w) - w * w * v.Z; }

void NoConversionForm(int32_t family, int32_t &status) {
  const std::string what = "The conversion form of device family " + std::to_string(family);
  common::MsgRptD(mk::kNotAvailable, common::kSevError, common::kModeDeliver, what);
  status = -1;
}

} // namespace

// --- the sideband plan

bool BuildSidebandTable(int32_t H, std::span<double> table) {
  if (H < 0 || H > kMaxNoiseLines)
    return false;
  const int32_t nsb = 2 * H + 1;
  if (table.size() < static_cast<size_t>(nsb) * static_cast<size_t>(nsb))
    return false;
  // Entry (i, k) is the harmonic of i less that of k, so the diagonal is 0 and swapping the
  // indices flips the sign.
  for (int32_t k = 1; k <= nsb; ++k)
    for (int32_t i = 1; i <= nsb; ++i)
      table[MatAt(nsb, i, k)] = SidebandHarmonic(i) - SidebandHarmonic(k);
  return true;
}

// The sideband on which frequency f falls, or 0 for unusable input. The ratio test also keeps the
// cast to int32_t in range. The result is not compared with the sidebands in force, so it can
// exceed 2H + 1.
int32_t SidebandIndex(double f, double f1) {
  if (!(f >= 0.0) || !(f1 > 0.0) || !std::isfinite(f) || !std::isfinite(f1) || f / f1 > kMaxNoiseSidebands)
    return 0;
  const auto n = static_cast<int32_t>(std::trunc(f / f1));
  const double r = f - n * f1;
  // With f1 = 1, f = 2.3 leaves r = 0.3 and gives sideband 5; f = 2.7 leaves r = 0.7, is nearer
  // the next harmonic, and gives 6. A tie at half of f1 stays with the lower one.
  return r <= 0.5 * f1 ? 2 * n + 1 : 2 * n + 2;
}

MixerOffset MixerOffsetOf(double f1, double f2) {
  MixerOffset m;
  for (int32_t k = 0; k <= kMaxMixerK; ++k) {
    const double x = k * f1 - f2;
    // The first k within half of f1 wins, so a tie goes to the lower k. With f1 = 10, f2 = 9 gives
    // x = 1 and {1, 1, -1, true}, while f2 = 11 gives x = -1 and {-1, -1, 1, true}.
    if (std::abs(x) <= 0.5 * f1) {
      m = {x, x < 0.0 ? -k : k, x < 0.0 ? 1 : -1, true};
      return m;
    }
  }
  // No multiple came close enough: the default-constructed value is returned.
  return m;
}

// --- device conversion

int32_t ConversionPorts(int32_t family) {
  // An unknown family gives 0 just as one without a conversion form does; FormDeviceMatrices
  // refuses both.
  const DevFamilySpec *row = DeviceFamily(family);
  return row != nullptr ? row->noise.conversionPorts : 0;
}

FamilyNoiseForm NoiseFormOf(int32_t family) {
  const DevFamilySpec *row = DeviceFamily(family);
  return row != nullptr ? row->noise.form : FamilyNoiseForm::kNone;
}

// Fills w.left from the network side and w.right from the device side, of order P * nsb with the P
// ports of a sideband adjacent. AddDeviceConversion then combines them. w.q is the leading
// dimension and must be at least P * nsb.
void FormDeviceMatrices(int32_t device, int32_t family, std::span<const double> omega,
                        const SidebandHarmonicTable &E, ConvSpectraFn spectra, ConversionWork &w,
                        int32_t &status) {
  status = 0;
  const int32_t P = ConversionPorts(family);
  if (P == 0) {
    NoConversionForm(family, status);
    return;
  }
  const int32_t n = P * w.nsb;
  // Cleared first, since harmonics outside the spectra are skipped below and must read as 0 rather
  // than as the previous device's values.
  for (int32_t c = 1; c <= n; ++c)
    for (int32_t r = 1; r <= n; ++r)
      w.left[MatAt(w.q, r, c)] = w.right[MatAt(w.q, r, c)] = 0.0;
  for (int32_t k = 1; k <= w.nsb; ++k) {
    // The frequency belongs to the column sideband k, the one being differentiated, and not to the
    // row sideband i.
    const double om = omega[static_cast<size_t>(k - 1)];
    for (int32_t i = 1; i <= w.nsb; ++i) {
      const int32_t h = E.E(k, i);
      if (h == SidebandHarmonicTable::kOutside)
        continue;
      for (int32_t a = 1; a <= P; ++a)
        for (int32_t b = 1; b <= P; ++b) {
          const DevConvValues net = spectra(device, a, b, h, ConvSide::kNetwork);
          const DevConvValues dev = spectra(device, a, b, h, ConvSide::kDevice);
          NoiseCplx l = FirstOrder(net, om);
          // The second-order term enters only for devices of two or more ports; row 3 of a
          // three-port is set back to first order below.
          NoiseCplx r = P == 1 ? FirstOrder(dev, om) : Full(dev, om);
          // On the network side, row 2 couples to its own column alone.
          if (P >= 2 && a == 2 && b != 2)
            l = 0.0;
          if (P == 3 && a == 3) {
            l = net.X;
            r = FirstOrder(dev, om);
          }
          // The delayed term of port 2 driven by port 1: T turned by the phase -om * tau at the
          // column's frequency. It is added last, on top of the polynomial part.
          if (P >= 2 && a == 2 && b == 1)
            r += std::polar(1.0, -om * dev.tau) * dev.T;
          w.left[MatAt(w.q, P * (i - 1) + a, P * (k - 1) + b)] = l;
          w.right[MatAt(w.q, P * (i - 1) + a, P * (k - 1) + b)] = r;
        }
    }
  }
}

// Replaces w.right by right * left^-1 and adds it to w.conv. w.left is destroyed by the factoring,
// while w.right keeps the device's matrix, in the layout NoiseSources::AddDevice reads as Yd,
// until the next device is formed.
void AddDeviceConversion(int32_t P, int32_t offset, ConversionWork &w, int32_t &status) {
  status = 0;
  const int32_t n = P * w.nsb;
  if (offset < 0 || offset + P > w.N) {
    common::MsgRptD(mk::kNoiseWorkShort, common::kSevError, common::kModeDeliver, "device ports",
                    common::kAbsentText, w.N, offset + P);
    status = -1;
    return;
  }
  if (!FactorChecked(n, w.left, w.q, w.pivots, w.scale, status))
    return;
  // Solves for a row from the right: x * left = r is the same as left^H * x^H = r^H. Hence the
  // conjugation before and after the solve, whose mode 2 takes the conjugate transpose.
  for (int32_t r = 1; r <= n; ++r) {
    for (int32_t c = 1; c <= n; ++c)
      w.scratch[static_cast<size_t>(c - 1)] = std::conj(w.right[MatAt(w.q, r, c)]);
    common::ZLuSolve(n, w.left, w.q, w.pivots, w.scratch, 2);
    for (int32_t c = 1; c <= n; ++c)
      w.right[MatAt(w.q, r, c)] = std::conj(w.scratch[static_cast<size_t>(c - 1)]);
  }
  // Spreads the device's P ports per sideband over the circuit's N. With N = 4, P = 2 and offset =
  // 1, port 1 of sideband 2 moves from row 3 to row 6. Adding lets devices and the linear network
  // share entries.
  const int32_t M = w.M();
  for (int32_t s = 1; s <= w.nsb; ++s)
    for (int32_t t = 1; t <= w.nsb; ++t)
      for (int32_t a = 1; a <= P; ++a)
        for (int32_t b = 1; b <= P; ++b)
          w.conv[MatAt(M, offset + (s - 1) * w.N + a, offset + (t - 1) * w.N + b)] +=
              w.right[MatAt(w.q, (s - 1) * P + a, (t - 1) * P + b)];
}

void DevConvMatrices(int32_t device, int32_t family, int32_t offset, double fn, double f1,
                     const SidebandHarmonicTable &E, ConvSpectraFn spectra, ConversionWork &w,
                     int32_t &status) {
  // The array has a fixed length, so w.nsb must not exceed kMaxNoiseSidebands. If forming fails,
  // w.conv is left untouched.
  std::array<double, kMaxNoiseSidebands> omega{};
  for (int32_t j = 1; j <= w.nsb; ++j)
    omega[static_cast<size_t>(j - 1)] = kTwoPiFifteenDigits * SidebandFreq(j, fn, f1);
  FormDeviceMatrices(device, family, std::span<const double>(omega.data(), static_cast<size_t>(w.nsb)), E,
                     spectra, w, status);
  if (status == 0)
    AddDeviceConversion(ConversionPorts(family), offset, w, status);
}

void DevConvMatricesZeroOffset(int32_t device, int32_t family, int32_t offset, double f1,
                               const SidebandHarmonicTable &E, ConvSpectraFn spectra, ConversionWork &w,
                               int32_t &status) {
  DevConvMatrices(device, family, offset, 0.0, f1, E, spectra, w, status);
}

// Makes the port's current the unknown in place of its voltage, by putting a unit column in each
// sideband. Call it after the linear blocks and devices are in, as they would overwrite or add to
// that column, and before FactorConversion. A port out of range is ignored.
void ShortedPortConversion(int32_t port, ConversionWork &w) {
  if (port < 1 || port > w.N)
    return;
  // Resizing keeps marks made earlier, so several ports can be shorted. LoadLinearBlocks does not
  // clear them.
  w.currentPort.resize(static_cast<size_t>(w.N), false);
  w.currentPort[static_cast<size_t>(port - 1)] = true;
  const int32_t M = w.M();
  for (int32_t s = 1; s <= w.nsb; ++s) {
    const int32_t c = (s - 1) * w.N + port;
    for (int32_t r = 1; r <= M; ++r)
      w.conv[MatAt(M, r, c)] = r == c ? 1.0 : 0.0;
  }
}

// --- the conversion matrix

void LoadLinearBlocks(std::span<const NoiseCplx> YK, int32_t n, ConversionWork &w) {
  // Comes first in building the matrix, since it wipes w.conv. The linear network does not mix
  // frequencies, so it fills only the diagonal blocks; coupling between sidebands comes from the
  // devices.
  const int32_t M = w.M();
  std::fill_n(w.conv.begin(), static_cast<size_t>(M) * static_cast<size_t>(M), NoiseCplx());
  for (int32_t j = 1; j <= w.nsb; ++j)
    for (int32_t c = 1; c <= w.N; ++c)
      for (int32_t r = 1; r <= w.N; ++r)
        w.conv[MatAt(M, (j - 1) * w.N + r, (j - 1) * w.N + c)] = YK[StackAt(n, r, c, j)];
}

// Factors w.conv in place. The pivots are shared with AddDeviceConversion, so adding a device
// afterwards would spoil the solves in TransferRow.
void FactorConversion(ConversionWork &w, int32_t &status) {
  FactorChecked(w.M(), w.conv, w.M(), w.pivots, w.scale, status);
}

void TransferRow(const ConversionWork &w, std::span<const NoiseCplx> YK, int32_t n, int32_t o, int32_t j,
                 std::span<NoiseCplx> b) {
  // Computes b = y * conv^-1, where y is row o of YK placed in sideband j, by the same conjugated
  // solve as for the device rows. It needs a successful FactorConversion and room for M entries in
  // b.
  const int32_t M = w.M();
  std::fill_n(b.begin(), static_cast<size_t>(M), NoiseCplx());
  // A shorted port has no voltage to drive the output, so its entry stays 0.
  for (int32_t p = 1; p <= w.N; ++p)
    if (!w.CurrentPort(p))
      b[static_cast<size_t>((j - 1) * w.N + p - 1)] = std::conj(YK[StackAt(n, o, p, j)]);
  common::ZLuSolve(M, w.conv, M, w.pivots, b, 2);
  for (int32_t k = 0; k < M; ++k)
    b[static_cast<size_t>(k)] = std::conj(b[static_cast<size_t>(k)]);
}

bool Transfer::none(NoiseCplx zin, NoiseCplx zout) const {
  // Two ways to be nothing: the terms cancelled down to rounding of their summed magnitudes, or
  // the square root of the gain is negligible beside 1.
  const double wave = std::sqrt(ConversionGain(value, zin, zout));
  return WithinRounding(std::abs(value), scale, kRelationTolDouble) ||
         WithinRounding(wave, std::max(1.0, wave), kRelationTolDouble);
}

Transfer ConversionTransfer(const ConversionWork &w, std::span<const NoiseCplx> YK, int32_t n, int32_t o,
                            int32_t p, int32_t io, int32_t ii, std::span<NoiseCplx> rhs) {
  // On return rhs still holds the transfer row of output sideband io, which OutputRow can take as
  // its b.
  TransferRow(w, YK, n, o, io, rhs);
  Transfer t;
  for (int32_t j = 1; j <= w.N; ++j) {
    const NoiseCplx term = rhs[static_cast<size_t>((ii - 1) * w.N + j - 1)] * YK[StackAt(n, j, p, ii)];
    t.value -= term;
    // Summed magnitudes record how much cancelled: a direct term of 1 less a term of 1 leaves
    // value 0 with scale 2, which none() reads as no transfer.
    t.scale += std::abs(term);
  }
  // The direct path through the linear network exists only when input and output share a sideband.
  if (io == ii) {
    t.value += YK[StackAt(n, o, p, ii)];
    t.scale += std::abs(YK[StackAt(n, o, p, ii)]);
  }
  return t;
}

double ConversionGain(NoiseCplx Z, NoiseCplx zin, NoiseCplx zout) {
  // std::norm is the squared modulus. For example, |Z| = 0.01 between two terminations of 50 gives
  // 4 * 1e-4 * 50 * 50 = 1.
  return 4.0 * std::norm(Z) * zin.real() * zout.real();
}

// --- the noise sources

NoiseSources::NoiseSources(int32_t N, int32_t nsb)
    : N_(N), nsb_(nsb), size_(N * nsb + nsb), C_(static_cast<size_t>(size_) * static_cast<size_t>(size_)) {}

void NoiseSources::AddLinear(std::span<const NoiseCplx> YKn, int32_t m, int32_t o,
                             std::span<const bool> negative) {
  // Each sideband has N port rows, and its output row follows all of them at M + j. With N = 4 and
  // 5 sidebands, port 3 of sideband 2 is row 7 and that sideband's output is row 22.
  const int32_t M = N_ * nsb_;
  for (int32_t j = 1; j <= nsb_; ++j) {
    const auto index = [&](int32_t k) { return k <= N_ ? (j - 1) * N_ + k : M + j; };
    const auto port = [&](int32_t k) { return k <= N_ ? k : o; };
    const bool conj = negative[static_cast<size_t>(j - 1)];
    for (int32_t c = 1; c <= N_ + 1; ++c)
      for (int32_t r = 1; r <= N_ + 1; ++r) {
        // Only 4k is applied here, so YKn must already carry the temperature. Entries join rows of
        // the same sideband alone, as linear noise is uncorrelated between sidebands.
        const NoiseCplx v = kFourK * YKn[StackAt(m, port(r), port(c), j)];
        at(index(r), index(c)) += conj ? std::conj(v) : v;
      }
  }
}

void NoiseSources::RemoveTermination(std::span<const NoiseCplx> YK, int32_t n, int32_t o, NoiseCplx zt,
                                     double T) {
  // The termination is one noise voltage of density 4kT Re(zt) acting through column o of YK. Its
  // share is therefore the outer product y * y^H, subtracted so that it is not counted with the
  // network's own noise.
  const double density = kFourK * T * zt.real();
  const int32_t M = N_ * nsb_;
  for (int32_t j = 1; j <= nsb_; ++j) {
    // YK of a sideband of negative frequency is held conjugated, as the noise it drives.
    const auto index = [&](int32_t k) { return k <= N_ ? (j - 1) * N_ + k : M + j; };
    const auto y = [&](int32_t k) { return YK[StackAt(n, k <= N_ ? k : o, o, j)]; };
    for (int32_t c = 1; c <= N_ + 1; ++c)
      for (int32_t r = 1; r <= N_ + 1; ++r)
        at(index(r), index(c)) -= density * y(r) * std::conj(y(c));
  }
}

void NoiseSources::AddDevice(DevNoiseCorrStore &store, int32_t d, int32_t P, const NoiseRowLayout &layout,
                             int32_t offset, std::span<const NoiseCplx> Yd, int32_t ld, double scale) {
  // The Norton current at port a of sideband s: its parallel noise current less what its series
  // noise voltages drive through the device, i(s, a) = n_i(s, a) - sum Yd((s, a), (t, b)) n_v(t, b).
  const int32_t Pm = layout.perSideband;
  // T maps the device's noise rows to its port currents, and the block added is T * C * T^H. Port
  // currents of different sidebands stay correlated through it.
  const int32_t outputs = P * nsb_, rows = Pm * nsb_;
  std::vector<NoiseCplx> T(static_cast<size_t>(outputs) * static_cast<size_t>(rows));
  for (int32_t t = 1; t <= nsb_; ++t)
    for (int32_t r = 1; r <= Pm; ++r) {
      // A noise row at a port beyond the conversion form keeps a zero column in T and adds
      // nothing.
      const int32_t b = layout.port(r);
      if (b > P)
        continue;
      const int32_t x = Pm * (t - 1) + r;
      if (!layout.series(r)) {
        T[MatAt(outputs, P * (t - 1) + b, x)] = 1.0;
        continue;
      }
      // A series voltage in sideband t drives currents in all sidebands, because Yd converts
      // between them.
      for (int32_t s = 1; s <= nsb_; ++s)
        for (int32_t a = 1; a <= P; ++a)
          T[MatAt(outputs, P * (s - 1) + a, x)] = -Yd[MatAt(ld, P * (s - 1) + a, P * (t - 1) + b)];
    }
  std::vector<NoiseCplx> TC(T.size());
  for (int32_t c = 1; c <= rows; ++c)
    for (int32_t x = 1; x <= rows; ++x) {
      const NoiseCplx v = scale * store.at(d, x, c);
      // Skipping zeros saves the inner loop for noise rows that carry no source.
      if (v == NoiseCplx())
        continue;
      for (int32_t o = 1; o <= outputs; ++o)
        TC[MatAt(outputs, o, c)] += T[MatAt(outputs, o, x)] * v;
    }
  // Circuit rows run over the ports only: device noise reaches the output rows through the
  // transfer row, not directly.
  const auto port = [&](int32_t o) { return (o - 1) / P * N_ + offset + (o - 1) % P + 1; };
  for (int32_t u = 1; u <= outputs; ++u)
    for (int32_t o = 1; o <= outputs; ++o) {
      NoiseCplx v = 0.0;
      for (int32_t c = 1; c <= rows; ++c)
        v += TC[MatAt(outputs, o, c)] * std::conj(T[MatAt(outputs, u, c)]);
      at(port(o), port(u)) += v;
    }
}

// Weights of the sources in the output current of sideband j: minus the transfer row b for the
// ports, and 1 for the output's own source. b must come from TransferRow for the same j. The noise
// density is then row * C * row^H.
std::vector<NoiseCplx> NoiseSources::OutputRow(std::span<const NoiseCplx> b, int32_t j) const {
  std::vector<NoiseCplx> row(static_cast<size_t>(size_));
  const int32_t M = N_ * nsb_;
  for (int32_t k = 0; k < M; ++k)
    row[static_cast<size_t>(k)] = -b[static_cast<size_t>(k)];
  row[static_cast<size_t>(M + j - 1)] = 1.0;
  return row;
}

} // namespace qjeng
