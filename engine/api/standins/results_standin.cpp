// The results side until it lands: no harmonic vectors, no probe data and, unless a test switches
// it on, no instrument link.
#include <algorithm>
#include <utility>
#include <vector>

#include "engine/api/seams/hbctl.h"
#include "engine/api/seams/results.h"
#include "engine/api/standins/not_available.h"
#include "engine/api/standins/results_standin.h"

namespace qjeng {

namespace {
VNABuffers gVna;
bool gLinkOn = false;
std::vector<int32_t> gHarmonics;
int32_t gLinkPorts = 0;
} // namespace

VNABuffers &vnaBuffers() { return gVna; }

void SetInstrumentLinkStandin(bool on, int32_t ports) {
  gLinkOn = on;
  gLinkPorts = ports;
}

void SetHarmonicVectorStandin(std::vector<int32_t> harmonics) { gHarmonics = std::move(harmonics); }

void GetSourceHarmNo(std::span<int32_t> harmonics, int32_t) {
  // Without results every source reads as DC of each tone.
  const size_t tones = static_cast<size_t>(std::clamp(hbCtl().tones, 1, 3));
  std::vector<int32_t> v = gHarmonics.empty() ? std::vector<int32_t>(tones, 0) : gHarmonics;
  std::copy_n(v.begin(), std::min(v.size(), harmonics.size()), harmonics.begin());
}

int32_t LoadVNAFunctions() {
  if (gLinkOn)
    gVna.ports = gLinkPorts;
  return gLinkOn ? 1 : 0;
}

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
  const bool inside = i >= 1 && at < gVna.first.size() && at < gVna.second.size();
  a = inside ? gVna.first[at] : 0.0f;
  b = inside ? gVna.second[at] : 0.0f;
}

void VNARefZ(float &z) { z = gVna.refValue; }

int32_t GetVNANumPoints() { return gVna.freqs.empty() ? -1 : static_cast<int32_t>(gVna.freqs.size()); }
void ReadVNAData() {}
int32_t vpIsOn() { return 0; }
int32_t vpClose() { return 0; }
int32_t vpCircuitList(const char *, void *) { return 0; }
int32_t vpOpenForRun() {
  ReportNotAvailable("Node-voltage probes");
  return 0;
}
void clearResultsLoaded() {}

} // namespace qjeng
