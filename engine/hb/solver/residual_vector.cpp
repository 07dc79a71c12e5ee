// HbResVec and the oscillator amplitude scale.
#include "engine/hb/solver/residual_vector.h"

#include <cmath>
#include <complex>

#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/hb/solver/jacobian/jacobian_layout.h"
#include "engine/hb/solver/solver_words.h"

namespace qjeng {

namespace {

constexpr int32_t kScaledPoints = 2; // the amplitude scale holds for the first two points
constexpr int32_t kAmplitudeFlagged = 1;

// Bounds-checked access to R. Entry() looks up a position in the map and then passes it through
// At(), so a short map, a short R or a map value of 0 drops the value instead of writing out of
// range.
class ResidualWriter {
public:
  ResidualWriter(std::span<double> R, std::span<const int32_t> map) : R_(R), map_(map) {}
  // Stores v at R(position), positions 1-based; outside R nothing is written.
  void At(int32_t position, double v) {
    if (position >= 1 && static_cast<size_t>(position) <= R_.size())
      R_[static_cast<size_t>(position - 1)] = v;
  }
  // Stores v for entry n through the map.
  void Entry(int32_t n, double v) {
    if (n >= 1 && static_cast<size_t>(n) <= map_.size())
      At(map_[static_cast<size_t>(n - 1)], v);
  }

private:
  std::span<double> R_;
  std::span<const int32_t> map_;
};

// CK(k, p) - CNLK(k, p); 0 for a port outside the device ports.
std::complex<double> LineMismatch(int32_t k, int32_t p) {
  // An index out of range gives a zero mismatch, so its entry is still counted and later entries
  // keep their positions.
  if (!IsNlPort(p) || k < 1 || k > kMaxSpectralLines)
    return {};
  return hbLinCurrents().CK(k, p) - portCurrent().at(p).line(k);
}

double DcMismatch(int32_t p) { return IsNlPort(p) ? hbLinCurrents().C0(p) - portCurrent().at(p).dc : 0.0; }

int32_t DevicePortCount(int32_t d) {
  // An unknown family counts as zero ports: the device adds no entries and the port numbering does
  // not advance past it.
  const int32_t f = FamilyOfDevice(d);
  return HasFamilyRow(f) && f <= devFamilyTable().count() ? devFamilyTable().row(f).ports : 0;
}

} // namespace

bool OscScaleApplies() {
  const AnalysisFlags &af = analysisFlags();
  return IsOn(af.OSCFLAG) && !IsOn(af.OscProbeMode) && hbState().pointCounter <= kScaledPoints;
}

double OscAmplitudeScale() {
  const OscSearchState &osc = oscSearchState();
  // With no state flagged the product stays 1 and sigma is 1 / ampRef. A reference line out of
  // range makes the product 0 as soon as a state is flagged, which ends at the floor.
  double product = 1.0;
  const int32_t line = osc.OscRefLine;
  for (int32_t s = 1; s <= kMaxHbStates; ++s)
    if (osc.ampFlag[static_cast<size_t>(s - 1)] == kAmplitudeFlagged)
      product *= line >= 1 && line <= kMaxSpectralLines ? std::abs(portState().at(s).line(line)) : 0.0;
  const double sigma = product / osc.ampRef;
  // This test must come first: 0 / 0 gives NaN, every ordering comparison with NaN is false, and
  // the floor below would let it through.
  if (std::isnan(sigma))
    return kOscScaleFloor;
  // The floor keeps the sign, that of a negative zero included: a product of 0 over a reference of
  // -2 gives -1e-30.
  if (std::abs(sigma) < kOscScaleFloor)
    return std::signbit(sigma) ? -kOscScaleFloor : kOscScaleFloor;
  return sigma;
}

// m is both the running entry number and the result, so the blocks below must keep their order:
// device lines, user element lines, then DC values. It also advances for entries that are not
// written, which lets a caller compare it with the size it expects.
void HbResVec(std::span<double> R, std::span<const int32_t> EntryPositionMap, int32_t &m, int32_t &status) {
  m = 0;
  status = 0;
  ResidualWriter out(R, EntryPositionMap);
  const bool scaled = OscScaleApplies();
  const double sigma = scaled ? OscAmplitudeScale() : 1.0;
  const int32_t refLine = oscSearchState().OscRefLine;
  const bool probesOnly = ProbeOnlyMode();
  const int32_t H = hbSpectrum().lines;
  auto scale = [&](int32_t k) { return scaled && k == refLine ? sigma : 1.0; };

  int32_t nd = 0;
  GetNumDev(nd);
  int32_t port = 1;
  for (int32_t d = 1; d <= nd; ++d) {
    const int32_t np = DevicePortCount(d);
    for (int32_t k = 1; k <= H; ++k) {
      // m moves past the whole block first and the entries are addressed back from its end, real
      // parts before imaginary parts. With np = 2 and m = 4, port 1 fills entries 1 and 3, port 2
      // entries 2 and 4.
      m += 2 * np;
      for (int32_t i = 1; i <= np; ++i) {
        const std::complex<double> e = LineMismatch(k, port + i - 1) / scale(k);
        if (probesOnly) {
          out.At(m - 1, e.real());
          out.At(m, e.imag());
          continue;
        }
        out.Entry(m - 2 * np + i, e.real());
        out.Entry(m - np + i, e.imag());
      }
    }
    port += np;
  }
  const int32_t devicePorts = port - 1;

  const HbUserElements &user = hbUserElements();
  int32_t aux = 0;
  // Here the line is the outer loop, unlike in the device block, so the port and auxiliary
  // counters restart on each line. Each value is stored as an adjacent real and imaginary pair.
  for (int32_t k = 1; k <= H; ++k) {
    int32_t p = devicePorts + 1;
    aux = 0;
    for (const UserElementRange &e : user.elements) {
      for (int32_t j = 0; j < e.ports; ++j, ++p) {
        const std::complex<double> v = LineMismatch(k, p) / scale(k);
        out.Entry(++m, v.real());
        out.Entry(++m, v.imag());
      }
      for (int32_t a = 0; a < e.aux; ++a, ++aux) {
        const std::complex<double> v =
            static_cast<size_t>(aux) < user.auxLines.size()
                ? user.auxLines[static_cast<size_t>(aux)][static_cast<size_t>(k - 1)] / scale(k)
                : std::complex<double>{};
        out.Entry(++m, v.real());
        out.Entry(++m, v.imag());
      }
    }
  }

  // DC values skip the map and the oscillator scale; m simply runs on from the last line entry.
  for (int32_t j = 1; j <= devicePorts; ++j)
    out.At(++m, probesOnly ? 0.0 : DcMismatch(j));
  int32_t p = devicePorts + 1;
  aux = 0;
  for (const UserElementRange &e : user.elements) {
    for (int32_t j = 0; j < e.ports; ++j, ++p)
      out.At(++m, DcMismatch(p));
    for (int32_t a = 0; a < e.aux; ++a, ++aux)
      out.At(++m, static_cast<size_t>(aux) < user.auxDc.size() ? user.auxDc[static_cast<size_t>(aux)] : 0.0);
  }
}

} // namespace qjeng
