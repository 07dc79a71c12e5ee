// The single-tone switch and the YK save copies.
#include "engine/hb/osc/tone_switch.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/transform/hb_fft.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/options/run_options.h"
#include "engine/hb/setup/sampling_plan.h"
#include "engine/hb/setup/tone_lines.h"
#include "engine/hb/solver/error_eval.h"
#include "engine/hb/solver/jacobian/jacobian_layout.h"
#include "engine/hb/solver/jacobian/jacobian_store.h"
#include "engine/hb/solver/solver_words.h"
#include "engine/hb/solver/unknown_vector.h"

namespace qjeng {

namespace {

// The Jacobian layout's two work areas start at these multiples of the unknown count.
constexpr int64_t kMapAreaFactor = 12;
constexpr int64_t kOffsetAreaFactor = 16;
// The seed of the lines no single-tone harmonic fills: line 1, and the ratio from line to line.
constexpr HbCplx kSeedLine{2e-5, 1e-5};
constexpr double kSeedRatio = 0.1;

// The YK copy of one direction; false when the present sizes do not fit the save slots.
bool CopyLinY(std::span<HbCplx> YK, const YkSaveSlots &saved, bool toSaved) {
  const SubnetExtents e = subnetExtents();
  const int32_t n = e.ports, H = e.lines;
  if (n < 0 || H < 0 || n > saved.d || H > saved.lines)
    return false;
  const size_t need = static_cast<size_t>(n) * static_cast<size_t>(n) * static_cast<size_t>(H);
  const size_t needSaved = n == 0 || H == 0 ? 0 : StackAt(saved.d, n, n, H) + 1;
  if (YK.size() < need || saved.values.size() < needSaved)
    return false;
  for (int32_t i = 1; i <= n; ++i)
    for (int32_t j = 1; j <= n; ++j)
      for (int32_t k = 1; k <= H; ++k) {
        HbCplx &y = YK[StackAt(n, i, j, k)];
        HbCplx &s = saved.values[StackAt(saved.d, i, j, k)];
        if (toSaved)
          s = y;
        else
          y = s;
      }
  return true;
}

void PutPlan(const TonePlan &plan) {
  HbState &st = hbState();
  hbCtl().IMD = plan.type;
  hbCtl().tones = std::max(plan.type / kTypeTonesDivisor, 1);
  st.NH = plan.tone1;
  st.NO = plan.tone3;
  st.NB = plan.fourth;
  st.MAXOR = plan.tone2;
  HbSampl &s = hbSampl();
  s.NP1 = plan.fftSizes[0];
  s.NP2 = plan.fftSizes[1];
  s.NP3 = plan.fftSizes[2];
  s.NP = plan.fftSizes[3];
}

// The unknown counts and line-count words of the spectrum as it now stands.
void SetCounts() {
  const int32_t H = hbSpectrum().lines;
  HbDims &d = hbDims();
  d.Hl = H;
  hbEvalState().M3 = std::max(H, 1);
  d.NUnknowns = d.NActive = (2 * H + 1) * d.devicePorts;
}

// The rebuild after the sampling plan: the harmonic index, the linear subnetwork (noise flag
// cleared for the call), the Jacobian layout and the transform plan.
void RebuildAfterSampling(const SwitchArrays &a, int32_t &status) {
  if (IsOn(analysisFlags().LineMajorOrder) && !ProbeOnlyMode())
    HarmIndex();
  {
    const NoiseFlagOff noiseOff;
    LINCALC(a.Y0, a.YK, a.YKn, status);
  }
  if (status != 0)
    return;
  const int64_t N = std::max(hbDims().NUnknowns, 1);
  const int64_t mapLength = N + kExtraJacobEntries;
  const int64_t offsetLength = static_cast<int64_t>(kBlockKinds) * N;
  if (static_cast<int64_t>(a.work.size()) < kOffsetAreaFactor * N + offsetLength ||
      kMapAreaFactor * N + mapLength > kOffsetAreaFactor * N) {
    status = -1;
    return;
  }
  HbJacob(a.YK, a.work.subspan(static_cast<size_t>(kMapAreaFactor * N), static_cast<size_t>(mapLength)),
          JacColumnOffsets{
              a.work.subspan(static_cast<size_t>(kOffsetAreaFactor * N), static_cast<size_t>(offsetLength)),
              static_cast<int32_t>(N)},
          runOptions(), status);
  if (status != 0)
    return;
  // The solver keeps its own entry map and column offsets, built for the spectrum it last solved:
  // its next evaluation builds them again for this one.
  hbEvalState().builtWidth = -1;
  common::HbFftPlan(status);
}

} // namespace

void MoveToneLines(int32_t H1, int32_t H) {
  if (H1 < 0 || H > kPortLines || H1 > H)
    return;
  const int32_t shift = H - H1;
  for (int32_t s = 1; s <= std::min(hbDims().states, kMaxNlPorts); ++s) {
    PortSpectrum &p = portState().at(s);
    std::vector<HbCplx> old(p.lines.begin(), p.lines.begin() + H1);
    for (int32_t k = 1; k <= H1; ++k)
      p.line(shift + k) = old[static_cast<size_t>(k - 1)];
  }
}

namespace {

// Every line from the geometric seed, then each single-tone harmonic k (moved to line H-H1+k) on
// the line of harmonic (k, 0, 0). The moved values are taken first, so that a harmonic whose place
// lies among the moved lines neither overwrites nor is overwritten by another.
void SeedLines(int32_t H1, int32_t H) {
  const int32_t shift = H - H1;
  std::vector<int32_t> target(static_cast<size_t>(H1) + 1);
  for (int32_t k = 1; k <= H1; ++k)
    target[static_cast<size_t>(k)] = HrmIndex(k, 0, 0);
  for (int32_t s = 1; s <= std::min(hbDims().states, kMaxNlPorts); ++s) {
    PortSpectrum &p = portState().at(s);
    const std::vector<HbCplx> moved(p.lines.begin() + shift, p.lines.begin() + H);
    for (int32_t l = 1; l <= H; ++l)
      p.line(l) = std::pow(kSeedRatio, l - 1) * kSeedLine;
    for (int32_t k = 1; k <= H1; ++k) {
      const int32_t L = target[static_cast<size_t>(k)];
      if (L >= 1 && L <= H)
        p.line(L) = moved[static_cast<size_t>(k - 1)];
    }
  }
}

} // namespace

TonePlan CurrentTonePlan() {
  const HbState &st = hbState();
  const HbSampl &s = hbSampl();
  return TonePlan{hbCtl().IMD, st.NH, st.NO, st.NB, st.MAXOR, {s.NP1, s.NP2, s.NP3, s.NP}};
}

bool SaveLinY(std::span<const HbCplx> YK, const YkSaveSlots &saved) {
  // The copy reads YK only; the shared routine takes it writable.
  return CopyLinY(std::span<HbCplx>(const_cast<HbCplx *>(YK.data()), YK.size()), saved, true);
}

bool RestoreLinY(std::span<HbCplx> YK, const YkSaveSlots &saved) { return CopyLinY(YK, saved, false); }

namespace {

// After a plan's spectrum and counts (status 0 where they were made): its transform sizes, samples
// and the arrays built on them; the plan `before` put back where any of it fails.
void SampleAndRebuild(const SwitchArrays &a, const TonePlan &before, int32_t &status) {
  if (status == 0)
    SetFftSizes(status);
  if (status == 0)
    SamplePlan(status);
  if (status == 0)
    RebuildAfterSampling(a, status);
  if (status != 0)
    PutPlan(before);
}

} // namespace

void ToOneTone(const SwitchArrays &a, TonePlan &plan, int32_t &status) {
  status = 0;
  plan = CurrentTonePlan();
  TonePlan one = plan;
  one.type = IsOn(analysisFlags().OSCFLAG) ? kTypeHarmonicsOsc : kTypeHarmonics;
  if (IsDiamondType(plan.type))
    one.tone1 = plan.tone2;
  else if (IsBoxType(plan.type))
    one.tone1 = plan.tone3;
  one.fourth = 0;
  PutPlan(one);
  hbCtl().tones = 1;
  BuildSpectrum(status);
  if (status == 0)
    SetCounts();
  SampleAndRebuild(a, plan, status);
}

namespace {

// The counts of the unknown vector moved from H0 lines to H: each state keeps its DC value and the
// two parts of every line. Left as they are when the counts are not whole states of H0 lines.
void ScaleStateCounts(int32_t H0, int32_t H) {
  HbDims &d = hbDims();
  const int32_t per0 = 2 * H0 + 1;
  if (d.NStateUnknowns <= 0 || d.NStateUnknowns % per0 != 0 || d.NUnknowns != d.NStateUnknowns)
    return;
  d.NStateUnknowns = d.NStateUnknowns / per0 * (2 * H + 1);
  d.NUnknowns = d.NActive = d.NStateUnknowns;
}

} // namespace

void ToHarmonicOrder(const SwitchArrays &a, int32_t order, TonePlan &plan, int32_t &status) {
  status = 0;
  plan = CurrentTonePlan();
  const int32_t H0 = hbSpectrum().lines;
  const HbDims counts = hbDims();
  // The line stride of the linear subnetwork's arrays stays the run's: they were laid out with it.
  const int32_t stride = hbEvalState().M3;
  if (hbCtl().tones != 1 || order < 1) {
    status = -1;
    return;
  }
  TonePlan lower = plan;
  lower.tone1 = lower.tone2 = lower.tone3 = order;
  PutPlan(lower);
  BuildSpectrum(status);
  if (status == 0) {
    SetCounts();
    hbEvalState().M3 = stride;
    // Before the run's first solve the unknown vector has no layout yet: the counts of the new
    // spectrum stand, and the first solve lays the vector out.
    if (counts.NStateUnknowns > 0) {
      hbDims().NStateUnknowns = counts.NStateUnknowns;
      hbDims().NUnknowns = counts.NUnknowns;
      hbDims().NActive = counts.NActive;
      ScaleStateCounts(H0, hbSpectrum().lines);
    }
  }
  SampleAndRebuild(a, plan, status);
}

void RestoreHarmonicOrder(const SwitchArrays &a, const TonePlan &plan, int32_t &status) {
  const int32_t H1 = hbSpectrum().lines;
  const HbDims counts = hbDims();
  const int32_t stride = hbEvalState().M3;
  RestoreTones(a, plan, status);
  hbEvalState().M3 = stride;
  if (status != 0 || counts.NStateUnknowns <= 0)
    return;
  hbDims().NStateUnknowns = counts.NStateUnknowns;
  hbDims().NUnknowns = counts.NUnknowns;
  hbDims().NActive = counts.NActive;
  ScaleStateCounts(H1, hbSpectrum().lines);
}

void RestoreTones(const SwitchArrays &a, const TonePlan &plan, int32_t &status) {
  status = 0;
  const TonePlan entry = CurrentTonePlan();
  const int32_t H1 = hbSpectrum().lines;
  PutPlan(plan);
  BuildSpectrum(status);
  if (status == 0) {
    SetCounts();
    SamplePlan(status);
  }
  if (status == 0)
    RebuildAfterSampling(a, status);
  if (status != 0) {
    PutPlan(entry);
    return;
  }
  const int32_t H = hbSpectrum().lines;
  const int32_t moved = std::clamp(H1, 0, H);
  MoveToneLines(moved, H);
  SeedLines(moved, H);
}

} // namespace qjeng
