// The complex primitives, the plug-in device's derivative waveforms, the transform response of a
// device and the preconditioner columns of plug-in devices. Every temporary belongs to one call.
#include "engine/hb/solver/jacobian/complex_blocks.h"

#include <algorithm>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/transform/fft.h"
#include "common/transform/hb_fft.h"
#include "common/transform/hb_words.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/devices/udm_hb.h"
#include "engine/hb/solver/jacobian/plugin_jacobian.h"

namespace qjeng {

namespace mk = common::msgkey;

namespace {

constexpr Cplx kJ{0.0, 1.0};
// The scales of the transform pair: the inverse of a half spectrum and the forward transform
// together multiply a line by 2 T, and the DC bin, which enters the waveform once where a line
// enters it twice, by 4 T.
constexpr double kLineScale = 0.5;
constexpr double kDcScale = 0.25;

// Reports a size violation and sets status to -1. The value is clamped because the message takes
// 32 bits while callers compute lengths in 64. It does not unwind, so the caller has to return
// right after it.
int32_t Fail(std::string_view what, int64_t value, int32_t limit, int32_t &status) {
  common::MsgRptI(mk::kHbSizeLimit, common::kSevError, common::kModeDeliver, what,
                  static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)), limit);
  status = -1;
  return status;
}

// The row of port number t within a preconditioner column (0-based), -1 when it is not listed.
int32_t RowOf(std::span<const int32_t> allPorts, int32_t t) {
  // The first match wins, so a port number listed twice in allPorts would collect both
  // contributions in one row. The port list is expected to hold distinct numbers.
  const auto at = std::find(allPorts.begin(), allPorts.end(), t);
  return at == allPorts.end() ? -1 : static_cast<int32_t>(at - allPorts.begin());
}

} // namespace

Cplx CplxMake(double re, double im) { return {re, im}; }
Cplx CplxAdd(Cplx a, Cplx b) { return {a.real() + b.real(), a.imag() + b.imag()}; }
// An exact comparison without tolerance: 0.0 and -0.0 count as equal, and a NaN part differs from
// everything. FormNewtonRows uses it as its zero test, so a NaN entry is not skipped there but
// reaches the column.
bool CplxNe(Cplx a, Cplx b) { return a.real() != b.real() || a.imag() != b.imag(); }
Cplx CplxMul(Cplx a, Cplx b) {
  // Written out by parts; for example (1 + 2j)(3 + 4j) gives 3 - 8 = -5 and 4 + 6 = 10.
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// States count from 1. An index outside the table yields width 0 without an error, so the DC
// excitation or DC column built from it becomes zero.
double DcRange(int32_t s) {
  if (s < 1 || s > kMaxHbStates)
    return 0.0;
  const DcLimit &box = dcLimitTable().at(s);
  return box.hi - box.lo;
}

// Walks the conductance spectra and then the capacitance spectra once, taking two things from
// each: the full spectrum turned into a waveform for `samples`, and the single line k for `out`.
// All checks come before the first write, and position moves only on success.
void InitDevBlock(int32_t d, int32_t N, int32_t k, int32_t &position, int32_t S, std::span<double> samples,
                  std::span<double> out, int32_t &status) {
  status = 0;
  const UdmSpecRec *rec = PluginRecord(d, N, status);
  if (rec == nullptr)
    return;
  const int32_t G = common::spectrumPlan().G;
  const int32_t Nc = common::conversionPlan().Nc;
  const int64_t entries = int64_t{N} * N;
  // k is a line index from 0 (DC) to G, and it is checked here because rec->line is later read at
  // k as well as over the whole grid.
  if (k < 0 || k > G || G > common::kHbMaxGrid) {
    Fail("line of the device block", k, G, status);
    return;
  }
  if (static_cast<int64_t>(out.size()) < 3 * entries) {
    Fail("length of the device block", static_cast<int64_t>(out.size()), static_cast<int32_t>(3 * entries),
         status);
    return;
  }
  // The sum is formed in 64 bits so that a large S cannot wrap. With N = 2, S = 17 and position 0,
  // the two groups need 2 * 4 * 17 = 136 samples.
  if (S < 1 || position < 0 ||
      static_cast<int64_t>(position) + 2 * entries * S > static_cast<int64_t>(samples.size())) {
    Fail("length of the device waveforms", static_cast<int64_t>(position) + 2 * entries * S,
         static_cast<int32_t>(std::min<size_t>(samples.size(), INT32_MAX)), status);
    return;
  }
  std::fill_n(out.begin(), entries, 0.0);
  for (int32_t i = 0; i < N; ++i)
    out[static_cast<size_t>(i * N + i)] = 1.0;
  std::vector<Cplx> lines(static_cast<size_t>(G) + 1);
  // One buffer serves every entry, which is why it is cleared before each transform; the lower
  // bound of 1 keeps it at three values or more when Nc is 0.
  std::vector<double> wave(static_cast<size_t>(std::max(Nc, 1)) + 2);
  int64_t at = position;
  for (int32_t group = 0; group < 2; ++group) {
    const std::vector<UdmSpecRec::Spectrum> &spectra = group == 0 ? rec->Y : rec->C;
    for (int64_t e = 0; e < entries; ++e, at += S) {
      const UdmSpecRec::Spectrum &s = spectra[static_cast<size_t>(e)];
      for (int32_t j = 0; j <= G; ++j)
        lines[static_cast<size_t>(j)] = rec->line(s, j);
      std::fill(wave.begin(), wave.end(), 0.0);
      common::SpecToTime(lines, wave);
      // The shorter length decides: a waveform longer than S is cut, and if S is longer, the rest
      // of the entry's slot keeps what it held before.
      std::copy_n(wave.begin(), std::min<size_t>(wave.size(), static_cast<size_t>(S)),
                  samples.begin() + static_cast<ptrdiff_t>(at));
      // The identity fills group 0 of `out`, so the spectra start one group later. With N = 2,
      // entry 1 of the conductances goes to 4 + 1 = 5 and entry 1 of the capacitances to 8 + 1 =
      // 9.
      out[static_cast<size_t>((group + 1) * entries + e)] = rec->line(s, k).real();
    }
  }
  position += static_cast<int32_t>(2 * entries * S + 1);
}

// Works in the time domain, where the convolution of spectra becomes a product per sample. Each
// port voltage and its time derivative are transformed to samples, multiplied by the device
// waveforms and summed per receiving port; one forward transform per sum then gives the lines
// back.
void BuildConvMatrix(const ConvMatrixInput &in, int32_t &position, std::span<PortSpectrum> filtered,
                     std::span<PortSpectrum> response, int32_t &status) {
  status = 0;
  const int32_t n = static_cast<int32_t>(in.V.size());
  const int32_t T = in.T;
  // Each waveform occupies T + 1 slots although only samples 0 to T - 1 are read, so InitDevBlock
  // output fits this layout when its S is T + 1.
  const int64_t stride = int64_t{T} + 1;
  if (n < 1 || n > kDevBlockMaxPorts) {
    Fail("number of device ports", n, kDevBlockMaxPorts, status);
    return;
  }
  if (in.H < 0 || in.H > kPortLines || in.bins.size() < static_cast<size_t>(in.H) ||
      in.omega.size() < static_cast<size_t>(in.H) || in.states.size() < static_cast<size_t>(n) ||
      filtered.size() < static_cast<size_t>(n) || response.size() < static_cast<size_t>(n)) {
    Fail("number of device lines", in.H, kPortLines, status);
    return;
  }
  if (T < 2 || T > common::kRFftMaxLength) {
    Fail("transform length", T, common::kRFftMaxLength, status);
    return;
  }
  // A real sequence of T samples has bins 0 to T/2 only, and the buffers hold just those. For T =
  // 8 they have 10 doubles, which is 5 complex bins, 0 to 4; a larger bin would write past the
  // end.
  for (int32_t k = 0; k < in.H; ++k)
    if (std::abs(in.bins[static_cast<size_t>(k)]) > T / 2) {
      Fail("transform bin", in.bins[static_cast<size_t>(k)], T / 2, status);
      return;
    }
  const int64_t need = static_cast<int64_t>(position) + 2 * int64_t{n} * n * stride;
  if (position < 0 || need > static_cast<int64_t>(in.waves.size())) {
    Fail("length of the device waveforms", need,
         static_cast<int32_t>(std::min<size_t>(in.waves.size(), INT32_MAX)), status);
    return;
  }
  // The transform keeps its length between calls, so it is set up again only when the last length
  // differs. The buffer passed along is a placeholder of the right size.
  if (common::rFftState().N != T) {
    std::vector<double> none(static_cast<size_t>(T) + 2);
    common::RFft(-T, none, status);
    if (status != 0)
      return;
  }
  const auto wave = [&](int32_t group, int32_t i, int32_t j, int32_t t) {
    // With n = 2 and T = 16, the capacitance entry (1, 2) at sample 3 lies at (4 + 0 + 1) * 17 + 3
    // = 88 from position.
    const int64_t e = (int64_t{group} * n * n + int64_t{i - 1} * n + (j - 1)) * stride + t;
    return in.waves[static_cast<size_t>(position + e)];
  };
  const size_t len = static_cast<size_t>(T) + 2;
  // These sums live across the loop over j, since each port's response collects a contribution
  // from every exciting port.
  std::vector<std::vector<double>> first(static_cast<size_t>(n), std::vector<double>(len, 0.0));
  std::vector<std::vector<double>> second(static_cast<size_t>(n), std::vector<double>(len, 0.0));
  std::vector<double> excitation(len), derivative(len);
  for (int32_t j = 1; j <= n; ++j) {
    const PortSpectrum &v = in.V[static_cast<size_t>(j - 1)];
    // Needed on each pass: the inverse transform overwrote both buffers with samples, and bins
    // without a listed line must be zero. Bin 0 of the derivative is not set with the DC value,
    // because a constant has no time derivative.
    std::fill(excitation.begin(), excitation.end(), 0.0);
    std::fill(derivative.begin(), derivative.end(), 0.0);
    std::span<common::FftCplx> e = common::AsComplex(excitation), dv = common::AsComplex(derivative);
    e[0] = 2.0 * DcRange(in.states[static_cast<size_t>(j - 1)]) * v.dc;
    for (int32_t k = 1; k <= in.H; ++k) {
      const int32_t b = in.bins[static_cast<size_t>(k - 1)];
      const Cplx x = v.line(k), dx = kJ * in.omega[static_cast<size_t>(k - 1)] * x;
      // A line with a negative bin is stored at the mirrored positive bin as its conjugate, which
      // describes the same real waveform. For example 1 + 2j at bin -3 becomes 1 - 2j at bin 3.
      // Values are assigned, not added, so lines need distinct |b|.
      e[static_cast<size_t>(std::abs(b))] = b >= 0 ? x : std::conj(x);
      dv[static_cast<size_t>(std::abs(b))] = b >= 0 ? dx : std::conj(dx);
    }
    common::RFft(0, excitation, status);
    if (status == 0)
      common::RFft(0, derivative, status);
    if (status != 0)
      return;
    for (int32_t i = 1; i <= n; ++i) {
      std::vector<double> &f = first[static_cast<size_t>(i - 1)];
      std::vector<double> &r = second[static_cast<size_t>(i - 1)];
      for (int32_t t = 0; t < T; ++t) {
        const size_t at = static_cast<size_t>(t);
        // Only the port's own excitation enters here. Its round trip through the transform yields
        // the filtered voltage on the same scale as the response.
        if (i == j)
          f[at] += excitation[at];
        r[at] += wave(0, i, j, t) * excitation[at] + wave(1, i, j, t) * derivative[at];
      }
    }
  }
  // For T = 8 the factors are 0.03125 for DC and 0.0625 for a line.
  const double dcScale = kDcScale / T, lineScale = kLineScale / T;
  for (int32_t i = 1; i <= n; ++i)
    for (const bool isFirst : {true, false}) {
      std::vector<double> &acc = (isFirst ? first : second)[static_cast<size_t>(i - 1)];
      common::RFft(1, acc, status);
      if (status != 0)
        return;
      const std::span<common::FftCplx> s = common::AsComplex(acc);
      PortSpectrum &to = (isFirst ? filtered : response)[static_cast<size_t>(i - 1)];
      // Resetting first leaves the lines above H at zero instead of values from an earlier call.
      to = PortSpectrum{};
      to.dc = s[0].real() * dcScale;
      for (int32_t k = 1; k <= in.H; ++k) {
        const int32_t b = in.bins[static_cast<size_t>(k - 1)];
        const Cplx x = s[static_cast<size_t>(std::abs(b))] * lineScale;
        // Undoes the conjugation made when the excitation was loaded, so the result has the phase
        // of the line's own signed frequency.
        to.line(k) = b >= 0 ? x : std::conj(x);
      }
    }
  position += static_cast<int32_t>(2 * int64_t{n} * n * stride + 1);
}

// Each column is one column of a matrix product: block entries are summed over the device ports i,
// weighted by Y with the network on. Columns run by port and then by part, so port 2's imaginary
// part is the fourth. Position advances with each column, letting consecutive calls append.
void FormNewtonRows(const BlockPair &blocks, int32_t n, const PrecondRows &rows, bool network,
                    std::span<double> out, int32_t &position, int32_t &status) {
  status = 0;
  const int32_t NS = rows.NS;
  if (n < 1 || n > kDevBlockMaxPorts || rows.devicePorts.size() < static_cast<size_t>(n) ||
      blocks.re.size() < static_cast<size_t>(n * n) || blocks.im.size() < static_cast<size_t>(n * n)) {
    Fail("number of device ports", n, kDevBlockMaxPorts, status);
    return;
  }
  // There are 2 n columns of 2 NS entries; n = 2 and NS = 3 need 24 values.
  if (position < 0 ||
      static_cast<int64_t>(position) + 2 * int64_t{n} * 2 * NS > static_cast<int64_t>(out.size())) {
    Fail("length of the preconditioner columns", static_cast<int64_t>(position) + 4 * int64_t{n} * NS,
         static_cast<int32_t>(std::min<size_t>(out.size(), INT32_MAX)), status);
    return;
  }
  const auto y = [&](int32_t t, int32_t p) {
    // Port numbers count from 1, and a pair outside the matrix couples with zero rather than
    // failing.
    if (t < 1 || p < 1 || t > rows.np || p > rows.np)
      return Cplx{};
    const size_t at = static_cast<size_t>((p - 1) * rows.np + (t - 1));
    return at < rows.Y.size() ? rows.Y[at] : Cplx{};
  };
  for (int32_t j = 1; j <= n; ++j)
    for (const std::span<const Cplx> block : {blocks.re, blocks.im}) {
      const std::span<double> column =
          out.subspan(static_cast<size_t>(position), static_cast<size_t>(2 * NS));
      std::fill(column.begin(), column.end(), 0.0);
      for (int32_t i = 1; i <= n; ++i) {
        const Cplx entry = block[static_cast<size_t>((i - 1) * n + (j - 1))];
        if (!CplxNe(entry, Cplx{}))
          continue;
        const int32_t pi = rows.devicePorts[static_cast<size_t>(i - 1)];
        const auto add = [&](int32_t t, Cplx v) {
          // A port without a row is dropped silently. The bound by NS also keeps a real part out
          // of the imaginary half of the column.
          const int32_t r = RowOf(rows.allPorts, t);
          if (r < 0 || r >= NS)
            return;
          column[static_cast<size_t>(r)] += v.real();
          column[static_cast<size_t>(r + NS)] += v.imag();
        };
        // With Y(t, pi) = 2j and an entry of 3, the product 6j adds 0 to row r and 6 to row r +
        // NS.
        if (network)
          for (const int32_t t : rows.allPorts)
            add(t, CplxMul(y(t, pi), entry));
        else
          add(pi, entry);
      }
      position += 2 * NS;
    }
}

// The device current is linear in the phasor, so the derivative by its imaginary part is j times
// the one by its real part. The two calls write 8 n NS values in total; if the second fails,
// position already stands behind the first set.
void FormNewtonBlock(const DevBlockView &block, double omegaK, const PrecondRows &rows, std::span<double> out,
                     int32_t &position, int32_t &status) {
  const int32_t n = block.n;
  if (n < 1 || n > kDevBlockMaxPorts) {
    Fail("number of device ports", n, kDevBlockMaxPorts, status);
    return;
  }
  std::vector<Cplx> P(static_cast<size_t>(n * n)), jP(P.size()), Q(P.size()), jQ(P.size());
  for (int32_t i = 1; i <= n; ++i)
    for (int32_t j = 1; j <= n; ++j) {
      // The blocks built here are row-major while the view reads column-major: for n = 2, entry
      // (1, 2) is index 1 here and index 2 within its group there.
      const size_t at = static_cast<size_t>((i - 1) * n + (j - 1));
      P[at] = CplxMake(block.G1(i, j), 0.0);
      jP[at] = CplxMul(kJ, P[at]);
      // For G2 = 0.5, C = 0.25 and omegaK = 2, Q is 0.5 + 0.5j and j Q is -0.5 + 0.5j.
      Q[at] = CplxAdd(CplxMake(block.G2(i, j), 0.0),
                      CplxMul(CplxMake(0.0, omegaK), CplxMake(block.C(i, j), 0.0)));
      jQ[at] = CplxMul(kJ, Q[at]);
    }
  FormNewtonRows({P, jP}, n, rows, true, out, position, status);
  if (status == 0)
    FormNewtonRows({Q, jQ}, n, rows, false, out, position, status);
}

// The DC unknown is real, so a port has one column of NS entries without an imaginary half. Unlike
// FormNewtonBlock, the network part and the device's own part are summed into the same column.
void ScaleDevMatrix(const DevBlockView &block, std::span<const int32_t> devicePorts,
                    std::span<const int32_t> deviceStates, std::span<const int32_t> allPorts,
                    std::span<const double> Y0, int32_t q, int32_t NS, std::span<double> out,
                    int32_t &position, int32_t &status) {
  status = 0;
  const int32_t n = block.n;
  if (n < 1 || n > kDevBlockMaxPorts || devicePorts.size() < static_cast<size_t>(n) ||
      deviceStates.size() < static_cast<size_t>(n)) {
    Fail("number of device ports", n, kDevBlockMaxPorts, status);
    return;
  }
  if (position < 0 || static_cast<int64_t>(position) + int64_t{n} * NS > static_cast<int64_t>(out.size())) {
    Fail("length of the preconditioner columns", static_cast<int64_t>(position) + int64_t{n} * NS,
         static_cast<int32_t>(std::min<size_t>(out.size(), INT32_MAX)), status);
    return;
  }
  const auto y0 = [&](int32_t t, int32_t p) {
    if (t < 1 || p < 1 || t > q || p > q)
      return 0.0;
    const size_t at = static_cast<size_t>((p - 1) * q + (t - 1));
    return at < Y0.size() ? Y0[at] : 0.0;
  };
  for (int32_t j = 1; j <= n; ++j) {
    // The chain rule for the scaled unknown: a step in u moves the voltage by the range. With a
    // range of 2, G1 = 0.5 and G2 = 0.25 become R = 1 and I = 0.5.
    const double range = DcRange(deviceStates[static_cast<size_t>(j - 1)]);
    const std::span<double> column = out.subspan(static_cast<size_t>(position), static_cast<size_t>(NS));
    std::fill(column.begin(), column.end(), 0.0);
    for (int32_t i = 1; i <= n; ++i) {
      const double R = range * block.G1(i, j), I = range * block.G2(i, j);
      const int32_t pi = devicePorts[static_cast<size_t>(i - 1)];
      if (R != 0.0)
        for (const int32_t t : allPorts)
          if (const int32_t r = RowOf(allPorts, t); r >= 0 && r < NS)
            column[static_cast<size_t>(r)] += R * y0(t, pi);
      // Added once per device port, outside the loop over all ports, because the device
      // conductance acts only on its own row, on top of any network share already there.
      if (const int32_t r = RowOf(allPorts, pi); r >= 0 && r < NS)
        column[static_cast<size_t>(r)] += I;
    }
    position += NS;
  }
}

} // namespace qjeng
