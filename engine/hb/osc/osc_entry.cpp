// The run controller's entries to the oscillator search and the single-tone switch: the run
// arrays handed to the point solve, the linear subnetwork in their Y0 and YK, and the save copies,
// the Jacobian work and the kept plan held here for the run.
#include "engine/hb/osc/osc_entry.h"

#include <algorithm>
#include <span>
#include <vector>

#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/hb_arrays.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/hb/osc/osc_search.h"
#include "engine/hb/solver/error_eval.h"
#include "engine/hb/solver/jacobian/jacobian_store.h"

namespace qjeng {

namespace {

// The largest unknown count of a spectrum: every line of every device port.
constexpr size_t kMaxUnknowns = static_cast<size_t>(2 * kMaxSpectralLines + 1) * kMaxDevicePorts;
// The spectrum switch's Jacobian work: the map from word 12 N, the offsets from word 16 N.
constexpr size_t kSwitchWork = 16 * kMaxUnknowns + static_cast<size_t>(kBlockKinds) * kMaxUnknowns;
constexpr size_t kMaxSubnet = static_cast<size_t>(kMaxSubnetPorts) * kMaxSubnetPorts;

struct EntryStore {
  std::vector<HbCplx> slots;
  std::vector<double> dcSave;
  std::vector<HbCplx> specSave;
  std::vector<int32_t> work; // kSwitchWork words from the first switch on; every run loads the library
  std::vector<HbCplx> noise;
  // Scratch of the switch called without the run's arrays (the mixer's LO pre-solve).
  std::vector<double> y0;
  std::vector<HbCplx> yk;
  OscCallerWords words;
  TonePlan plan;
};
EntryStore gEntry;

// The switch's work, made at its first use rather than when the library is loaded.
std::span<int32_t> SwitchWork(EntryStore &e) {
  if (e.work.empty())
    e.work.resize(kSwitchWork);
  return e.work;
}

SwitchArrays ScratchSwitch() {
  EntryStore &e = gEntry;
  e.y0.resize(kMaxSubnet);
  e.yk.resize(kMaxSubnet * kMaxSpectralLines);
  e.noise.resize(kMaxSubnet * kMaxSpectralLines);
  return SwitchArrays{e.y0, e.yk, e.noise, SwitchWork(e)};
}

} // namespace

void OscSearch(const HbArrays &arrays, std::span<double>, std::span<double>, int32_t &status) {
  EntryStore &e = gEntry;
  const HbEvalState &ev = hbEvalState();
  const int32_t d = std::max(ev.M2, 1), lines = std::max(ev.M3, 1);
  e.slots.assign(2 * static_cast<size_t>(d) * static_cast<size_t>(d) * static_cast<size_t>(lines), HbCplx{});
  e.dcSave.assign(2 * static_cast<size_t>(kMaxHbStates), 0.0);
  e.specSave.assign(2 * static_cast<size_t>(kPortLines) * static_cast<size_t>(kMaxHbStates), HbCplx{});
  OscArrays a;
  a.solver = arrays;
  // The point solve's Y0, YK and noise YK are run arrays 4, 5 and 6: the save copies and the
  // spectrum switch work on the same ones.
  a.sw = SwitchArrays{arrays.r4, arrays.r5, arrays.r6, SwitchWork(e)};
  a.slots = YkSaveSlots{e.slots, d, lines};
  a.dcSave = e.dcSave;
  a.specSave = e.specSave;
  a.specLines = kPortLines;
  e.words.sweepCount = swpTab().runCount;
  OscSearch(a, e.words, hbState().restart, status);
}

void ToOneTone(int32_t &status) { ToOneTone(ScratchSwitch(), gEntry.plan, status); }
void RestoreTones(int32_t &status) { RestoreTones(ScratchSwitch(), gEntry.plan, status); }

} // namespace qjeng
