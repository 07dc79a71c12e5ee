// The conversion spectra of a device read from the derivative spectra by the numbering of the
// derivative arrays.
#include "engine/devices/contract/dev_conv_lines.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/devwave_slots.h"

namespace qjeng {

namespace {

constexpr int32_t kMaxPairPort = 3;

// A derivative without an array of its own reads as zero, so callers need not know which
// combinations are stored.
std::complex<double> At(DerivOutput out, DerivInput in, int32_t h) {
  const int32_t s = DevWaveNumber(out, in);
  return s == kNoDevWave ? std::complex<double>() : devWave().at(s, h);
}

} // namespace

DevConvValues DevConvSpectra(int32_t device, int32_t a, int32_t b, int32_t h, ConvSide side) {
  DevConvValues v;
  if (a < 1 || a > kMaxPairPort || b < 1 || b > kMaxPairPort || h < -kDevWaveHalf || h > kDevWaveHalf)
    return v;
  const DerivOutput first = side == ConvSide::kNetwork ? DerivOutput::kR1 : DerivOutput::kI1;
  // Port a is reached by adding a - 1 to the first enumerator, which relies on the outputs of
  // ports 1 to 3 having consecutive values; the inputs below rely on the same. The range check
  // above keeps the casts within those three.
  const auto out = static_cast<DerivOutput>(static_cast<int32_t>(first) + a - 1);
  const int32_t k = b - 1;
  v.X = At(out, static_cast<DerivInput>(static_cast<int32_t>(DerivInput::kV1) + k), h);
  v.Y = At(out, static_cast<DerivInput>(static_cast<int32_t>(DerivInput::kV1Dot) + k), h);
  v.Z = At(out, static_cast<DerivInput>(static_cast<int32_t>(DerivInput::kV1Dot2) + k), h);
  if (a == 2 && b == 1)
    v.T = At(out, DerivInput::kV1Delayed, h);
  // The delay belongs to the device's first voltage port, so tau is filled in for every accepted
  // pair, even where T stays zero.
  const int32_t p = PortsOfDevice(device).volt[0];
  if (IsNlPort(p) && portWaveControl().portDelay(p).delayed)
    v.tau = portWaveControl().portDelay(p).tau;
  return v;
}

} // namespace qjeng
