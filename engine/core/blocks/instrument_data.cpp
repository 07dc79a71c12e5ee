// The measured data of the instrument link and their accessors.
#include "engine/core/blocks/instrument_data.h"

namespace qjeng {

namespace {
VNABuffers gVna;
} // namespace

VNABuffers &vnaBuffers() { return gVna; }

// On a count request f stays unset by this call. With 201 frequencies, i = -1 comes back as 201,
// and i = 201 then reads freqs[200].
void VNAFreq(int32_t &i, float &f) {
  const auto points = static_cast<int32_t>(gVna.freqs.size());
  if (i == -1) {
    i = points;
    return;
  }
  f = i >= 1 && i <= points ? gVna.freqs[static_cast<size_t>(i - 1)] : 0.0f;
}

void VNANPorts(int32_t &n) { n = gVna.ports; }

void VNAPoint(int32_t i, float &a, float &b) {
  const auto at = static_cast<size_t>(i - 1);
  // For i = 0 the cast wraps to a huge index, which i >= 1 rejects.
  const bool inside = i >= 1 && at < gVna.first.size() && at < gVna.second.size();
  a = inside ? gVna.first[at] : 0.0f;
  b = inside ? gVna.second[at] : 0.0f;
}

void VNARefZ(float &z) { z = gVna.refValue; }

} // namespace qjeng
