// The plug-in device's part of the device derivative step, over the solver's block helpers: the
// step hands the grid, a 64-bit slot position and the harmonic-balance vector with the device's
// offsets; the helpers take a line, a 32-bit position and port spectra. Kept in a file of its own
// so that a test double of the step's blocks can stand in for exactly these two.
#include <algorithm>
#include <climits>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/transform/hb_words.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/seams/hb_devices.h"
#include "engine/hb/solver/jacobian/complex_blocks.h"
#include "engine/hb/solver/jacobian/dev_blocks.h"

namespace qjeng {

namespace {

// The device block holds the time-averaged coefficients: line 0 of the derivative spectra.
constexpr int32_t kAveragedLine = 0;

void Refuse(std::string_view what, int64_t value, int64_t limit, int32_t &status) {
  const auto word = [](int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  };
  common::MsgRptI(common::msgkey::kHbSizeLimit, common::kSevError, common::kModeDeliver, what, word(value),
                  word(limit));
  status = -1;
}

// A slot position the helpers can carry: within 0..INT32_MAX after the device's words are added.
bool PositionFits(int64_t position, int64_t words, int32_t &status) {
  if (position < 0 || words < 0 || position > INT32_MAX - words) {
    Refuse("position of the device waveforms", position, INT32_MAX - std::max<int64_t>(words, 0), status);
    return false;
  }
  return true;
}

} // namespace

void InitDevBlockStep(int32_t device, int32_t nc, int32_t M, int64_t &position, int32_t nh,
                      std::span<double> waveforms, std::span<double> column, int32_t &status) {
  status = 0;
  const int32_t G = common::spectrumPlan().G;
  if (M != G) {
    Refuse("grid size of the device block", M, G, status);
    return;
  }
  if (nc < 1 || nc > kDevBlockMaxPorts) {
    Refuse("number of device ports", nc, kDevBlockMaxPorts, status);
    return;
  }
  if (!PositionFits(position, 2 * int64_t{nc} * nc * std::max(nh, 0) + 1, status))
    return;
  auto at = static_cast<int32_t>(position);
  InitDevBlock(device, nc, kAveragedLine, at, nh, waveforms, column, status);
  if (status == 0)
    position = at;
}

void BuildConvMatrixStep(int32_t device, std::span<const double> x, const ConvGrid &grid, int64_t acOffset,
                         int64_t dcOffset, int64_t &position, std::span<const double> waveforms,
                         std::span<double> aux, std::span<double> y, int32_t &status) {
  status = 0;
  const int32_t f = FamilyOfDevice(device);
  if (!HasFamilyRow(f)) {
    Refuse("device family", f, kMaxFamilies, status);
    return;
  }
  const int32_t n = devFamilyTable().row(f).unknowns;
  const int32_t H = grid.H;
  if (n < 1 || n > kDevBlockMaxPorts) {
    Refuse("number of device ports", n, kDevBlockMaxPorts, status);
    return;
  }
  if (H < 0 || H > kPortLines || grid.bins.size() < static_cast<size_t>(H) + 1 ||
      grid.omega.size() < static_cast<size_t>(H) + 1) {
    Refuse("number of device lines", H, kPortLines, status);
    return;
  }
  // The device's values: Re V1..Vn, Im V1..Vn per line from acOffset, V1..Vn at DC from dcOffset.
  const int64_t acEnd = acOffset + 2 * int64_t{n} * H;
  const int64_t dcEnd = dcOffset + n;
  const auto shortest = static_cast<int64_t>(std::min({x.size(), aux.size(), y.size()}));
  if (acOffset < 0 || dcOffset < 0 || std::max(acEnd, dcEnd) > shortest) {
    Refuse("length of the harmonic-balance vector", std::max(acEnd, dcEnd), shortest, status);
    return;
  }
  if (!PositionFits(position, 2 * int64_t{n} * n * (int64_t{grid.N} + 1) + 1, status))
    return;
  const auto ix = [](int64_t i) { return static_cast<size_t>(i); };
  const auto re = [&](int32_t l, int32_t k) { return acOffset + int64_t{l - 1} * 2 * n + (k - 1); };

  std::vector<PortSpectrum> V(static_cast<size_t>(n)), filtered(V.size()), response(V.size());
  std::vector<int32_t> states(V.size());
  const DevPorts ports = PortsOfDevice(device);
  for (int32_t k = 1; k <= n; ++k) {
    PortSpectrum &v = V[static_cast<size_t>(k - 1)];
    v.dc = x[ix(dcOffset + k - 1)];
    for (int32_t l = 1; l <= H; ++l)
      v.line(l) = {x[ix(re(l, k))], x[ix(re(l, k) + n)]};
    states[static_cast<size_t>(k - 1)] = ports.volt[static_cast<size_t>(k - 1)];
  }
  // The grid's tables start at line 0; the helper's at line 1.
  const ConvMatrixInput in{V,
                           states,
                           H,
                           grid.bins.subspan(1, static_cast<size_t>(H)),
                           grid.omega.subspan(1, static_cast<size_t>(H)),
                           grid.N,
                           waveforms};
  auto at = static_cast<int32_t>(position);
  BuildConvMatrix(in, at, filtered, response, status);
  if (status != 0)
    return;
  position = at;
  // The filtered voltage is the device's auxiliary value, the response its current.
  for (int32_t k = 1; k <= n; ++k) {
    const PortSpectrum &a = filtered[static_cast<size_t>(k - 1)];
    const PortSpectrum &i = response[static_cast<size_t>(k - 1)];
    aux[ix(dcOffset + k - 1)] += a.dc;
    y[ix(dcOffset + k - 1)] += i.dc;
    for (int32_t l = 1; l <= H; ++l) {
      aux[ix(re(l, k))] += a.line(l).real();
      aux[ix(re(l, k) + n)] += a.line(l).imag();
      y[ix(re(l, k))] += i.line(l).real();
      y[ix(re(l, k) + n)] += i.line(l).imag();
    }
  }
}

} // namespace qjeng
