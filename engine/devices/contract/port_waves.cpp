// The input waveforms from the solver's port states.
#include "engine/devices/contract/port_waves.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/transform/hb_fft.h"
#include "common/transform/hb_words.h"
#include "engine/core/nonlinear/dev_lines.h"

namespace qjeng {

namespace {

using Cplx = std::complex<double>;
using Lines = std::array<Cplx, kPortLines>;

// The limit keeps the line count within the scratch array whatever the plan holds.
int32_t PlanLines() { return std::clamp(common::spectrumPlan().H, 0, kPortLines); }
// A plan without samples counts as one, so an empty span never fits.
bool Fits(std::span<double> w) {
  return w.size() >= static_cast<size_t>(std::max(common::spectrumPlan().N, 1));
}
bool Usable(int32_t p, std::span<double> w) { return IsNlPort(p) && Fits(w); }

// Line k of the state times factor(k), DC dc, into w.
template <typename Factor>
void Transformed(const PortSpectrum &x, double dc, std::span<double> w, Factor factor) {
  // Working in a local array keeps the port state unchanged, so calls may come in any order and be
  // repeated.
  Lines scratch{};
  const int32_t H = PlanLines();
  for (int32_t k = 1; k <= H; ++k)
    scratch[static_cast<size_t>(k - 1)] = x.line(k) * factor(k);
  common::SpecToWave(w, dc, std::span<const Cplx>(scratch.data(), static_cast<size_t>(H)));
}

// Holds no data of its own: each call reads the plan, the wave control and the port state afresh,
// and the routines differ only in their line factor, DC value and guard.
class StateWaves final : public PortWaveSource {
public:
  void GetPortV(int32_t p, std::span<double> w) override {
    // The port number is checked first, so the wave order is looked up only for a valid port.
    if (!Usable(p, w) || portWaveControl().PortWaveOrder(p) < 0)
      return;
    const PortSpectrum &x = portState().at(p);
    Transformed(x, x.dc, w, [](int32_t) { return Cplx(1.0, 0.0); });
  }
  void GetPortdVdt(int32_t p, std::span<double> w) override {
    if (!Usable(p, w) || portWaveControl().PortWaveOrder(p) < 1)
      return;
    // The DC value is passed as 0 because a constant has no derivative.
    Transformed(portState().at(p), 0.0, w, [](int32_t k) { return Cplx(0.0, LineAngularFrequency(k)); });
  }
  void GetPortd2Vdt2(int32_t p, std::span<double> w) override {
    if (!Usable(p, w) || portWaveControl().PortWaveOrder(p) < 2)
      return;
    Transformed(portState().at(p), 0.0, w, [](int32_t k) {
      const double omega = LineAngularFrequency(k);
      return Cplx(-omega * omega, 0.0);
    });
  }
  void GetPortVDly(int32_t p, std::span<double> w) override {
    if (!Usable(p, w) || !portWaveControl().portDelay(p).delayed)
      return;
    const double tau = portWaveControl().portDelay(p).tau;
    const PortSpectrum &x = portState().at(p);
    Transformed(x, x.dc, w, [tau](int32_t k) { return std::polar(1.0, -LineAngularFrequency(k) * tau); });
  }
  void GetDevTdV(std::span<double> w, std::span<const Cplx> X) override {
    // A spectrum shorter than the plan's line count leaves w untouched; entries beyond that count
    // are ignored.
    if (!Fits(w) || X.size() < static_cast<size_t>(PlanLines()))
      return;
    PortSpectrum x;
    std::copy_n(X.begin(), PlanLines(), x.lines.begin());
    Transformed(x, 0.0, w, [](int32_t k) { return Cplx(0.0, LineAngularFrequency(k)); });
  }
};

StateWaves gStateWaves;
PortWaveSource *gSource = &gStateWaves;

} // namespace

// The source is not owned: the caller must keep it alive until another source or nullptr replaces
// it.
void SetPortWaveSource(PortWaveSource *source) { gSource = source ? source : &gStateWaves; }
PortWaveSource &portWaveSource() { return *gSource; }

void GetPortV(int32_t p, std::span<double> w) { gSource->GetPortV(p, w); }
void GetPortdVdt(int32_t p, std::span<double> w) { gSource->GetPortdVdt(p, w); }
void GetPortd2Vdt2(int32_t p, std::span<double> w) { gSource->GetPortd2Vdt2(p, w); }
void GetPortVDly(int32_t p, std::span<double> w) { gSource->GetPortVDly(p, w); }
void GetDevTdV(std::span<double> w, std::span<const std::complex<double>> X) { gSource->GetDevTdV(w, X); }

} // namespace qjeng
