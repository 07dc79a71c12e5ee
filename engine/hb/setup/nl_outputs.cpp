// The output, goal and sweep tables of a nonlinear run.
#include "engine/hb/setup/nl_outputs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/core/options/run_options.h"
#include "engine/hb/setup/nl_records.h"
#include "engine/hb/setup/tone_lines.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

void Refuse(int32_t key, int32_t i1, int32_t &status, int32_t i2 = common::kAbsentInt) {
  common::MsgRptI(key, common::kSevError, common::kModeDeliver, common::kAbsentText, i1, i2);
  status = -1;
}

// The line of k; in an oscillator analysis of two or more tones a difference product stored with
// the opposite signs is found by negating k in place.
int32_t FindLine(LineIndices &k) {
  int32_t line = HrmIndex(k[0], k[1], k[2]);
  const LineIndices flipped{-k[0], -k[1], -k[2]};
  if (line >= 0 && line <= kMaxSpectralLines &&
      hbSpectrum().harmonics[static_cast<size_t>(line)] == flipped && flipped != k) {
    k = flipped; // the lookup already found the product stored with the opposite signs
    return line;
  }
  if (line < 0 && IsOn(analysisFlags().OSCFLAG) && hbCtl().tones >= 2 && k[0] + k[1] + k[2] == 0) {
    line = HrmIndex(flipped[0], flipped[1], flipped[2]);
    if (line >= 0)
      k = flipped;
  }
  return line;
}

// Whether a source drives port at a line that coincides with `line`.
bool HasSource(int32_t port, int32_t line) {
  const RfSourceValues &rf = rfSourceValues();
  const HbSpectrum &sp = hbSpectrum();
  const auto distinct = [&](int32_t l) {
    return l >= 0 && l <= kMaxSpectralLines ? sp.LineMap[static_cast<size_t>(l)] : -1;
  };
  const int32_t target = distinct(line);
  for (const RfSourceValue &e : rf.sources)
    if (e.port == port && target >= 0 && distinct(e.line) == target)
      return true;
  return false;
}

std::string IndexText(const OutputQuantity &q) {
  const LineIndices &k = hbSpectrum().harmonics[static_cast<size_t>(std::clamp(q.h1, 0, kMaxSpectralLines))];
  char buf[40];
  std::snprintf(buf, sizeof buf, "%5d%5d%5d", k[0], k[1], k[2]);
  std::string text(buf);
  text.resize(16, ' ');
  return text;
}

// What computes a row of this kind, for a run that leaves it out.
std::string_view ComputedBy(int32_t kind) {
  if (kind == kNoiseTwoTone)
    return "the noise analysis of a two-tone plan (kind 6)";
  if (IsOneToneNoiseKind(kind))
    return "the noise analysis of a one-tone plan (kind 6)";
  if (kind == kMixerOutput)
    return "the small-signal mixer analysis (kind 1 with S2), or the noise analysis (kind 6) beside an nf "
           "row "
           "of the same ports and lines";
  return "harmonic balance without the noise, mixer and linearised analyses (kind 5)";
}

// Row i of NOUT, which this run does not compute, is told once.
void LeftOut(int32_t i, int32_t kind) {
  common::MsgRptD(mk::kNoutRowNotComputed, common::kSevWarning, common::kModeDeliver, OutputKeyword(kind),
                  ComputedBy(kind), i);
}

// Whether NOUT holds an nf row whose conversion-gain follower is the conversion gain row r.
bool FollowerOfNoiseRow(const NlResponse &r, int32_t entries) {
  for (int32_t j = 1; j <= entries; ++j) {
    NlResponse n;
    int32_t status = 0;
    GetNOut(j, n, status);
    if (status == 0 && n.kind == kNoiseTwoTone && n.port == r.port && n.port2 == r.port2 && n.k == r.k &&
        n.kb == r.kb)
      return true;
  }
  return false;
}

} // namespace

bool HasSecondLine(int32_t kind) {
  return kind == kGain || kind == kAddedEfficiency || kind == kNoiseTwoTone || kind == kMixerOutput ||
         (kind >= 20 && kind <= 23);
}

void AddOutQty(int32_t kind, int32_t port, const LineIndices &k, int32_t port2, const LineIndices &kb,
               int32_t unit, int32_t &status) {
  status = 0;
  OutputQuantityTable &t = outputQuantityTable();
  if (port != 0 && kind >= kModulationFirst && kind <= kModulationLast) {
    const auto end = t.modPorts.begin() + t.modPortCount;
    if (std::find(t.modPorts.begin(), end, port) == end && t.modPortCount < kMaxOutputs)
      t.modPorts[static_cast<size_t>(t.modPortCount++)] = port;
  }
  int32_t &count = t.count;
  if (count >= kMaxOutputs)
    return Refuse(mk::kHbTooManyOutputs, kMaxOutputs, status);
  ++count;
  OutputQuantity &q = t.at(count);
  q = OutputQuantity{kind, port, HrmIndex(k[0], k[1], k[2]), 0, 0, unit};
  if (HasSecondLine(kind)) {
    q.p2 = port2;
    q.h2 = HrmIndex(kb[0], kb[1], kb[2]);
  }
}

void ChkOutDef(int32_t kind, int32_t number, int32_t port, LineIndices &k, int32_t port2, LineIndices &kb,
               int32_t unit, int32_t &status) {
  status = 0;
  const int32_t ports = hbDims().externalPorts;
  const bool lin = IsOn(analysisFlags().LinSSAna);
  const bool twoTone = kind == kNoiseTwoTone || kind == kMixerOutput;
  const auto toneTwoIndex = [](int32_t k2) { return k2 == 1 || k2 == -1; };
  if (port < 1 || port > ports)
    return Refuse(mk::kHbOutPort, number, status, ports);
  if (!lin && !IsOn(hbCtl().modulationOutput)) {
    if (twoTone ? !toneTwoIndex(k[1]) : FindLine(k) < 0)
      return Refuse(mk::kHbOutLine, number, status);
  }
  if (kind == kGain || kind == kAddedEfficiency || twoTone) {
    if (port2 < 1 || port2 > ports)
      return Refuse(mk::kHbOutPort2, number, status, port2);
    if (!lin) {
      if (twoTone && !toneTwoIndex(kb[1]))
        return Refuse(mk::kHbOutLine, number, status);
      if (!twoTone && FindLine(kb) < 0)
        return Refuse(mk::kHbOutLine2, number, status);
    }
  }
  if (kind == kAddedEfficiency && unit == kUnitDecibel)
    Refuse(mk::kHbOutEffDb, number, status);
}

void ChkGainSrc(int32_t &status) {
  status = 0;
  const OutputQuantityTable &t = outputQuantityTable();
  bool reported = false;
  for (int32_t n = 2; n <= t.count; ++n) {
    const OutputQuantity &q = t.outputs[static_cast<size_t>(n - 1)];
    const char *name = nullptr;
    int32_t port = q.p2, line = q.h2;
    if (q.code == kReflection) {
      name = "Return Loss (RL)";
      port = q.p1;
      line = q.h1;
    } else if (q.code == kGain) {
      name = "Transducer Gain (TG)";
    } else if (q.code == kAddedEfficiency) {
      name = "Power-Added Efficiency (PA)";
    }
    if (name == nullptr || HasSource(port, line))
      continue;
    OutputQuantity shown = q;
    shown.h1 = line;
    common::MsgRptD(mk::kHbGainNoSource, common::kSevError, common::kModeHold, name, IndexText(shown), port);
    reported = true;
    status = -1;
  }
  if (reported)
    common::MsgRelease();
}

void AddGoal(int32_t quantity, int32_t type, const std::array<double, 2> &values, double weight,
             int32_t &status) {
  status = 0;
  HbGoalTab &g = hbGoalTab();
  if (g.count >= kMaxGoalTerms)
    return Refuse(mk::kHbTooManyGoals, kMaxGoalTerms, status);
  ++g.count;
  g.at(g.count) = GoalTerm{quantity, type, values[0], values[1], weight};
}

void AddExcitation(int32_t tone, int32_t count, int32_t sweepKind, double start, double stop,
                   int32_t position, int32_t &status) {
  status = 0;
  if (count <= 1)
    return;
  SwpTab &sw = swpTab();
  if (sw.count >= kMaxToneSweeps)
    return Refuse(mk::kHbTooManySweeps, kMaxToneSweeps, status);
  SwpEntry &e = sw.entries[static_cast<size_t>(sw.count++)];
  const int32_t spacing = sweepKind == 1 ? kSpacingRatio : sweepKind == 2 ? kSpacingLinear : 0;
  e = SwpEntry{kToneEntry, sweepKind, 0, tone, 1, position, count, 0, spacing, start, stop, 0};
  ++sw.toneCount;
}

void AddSrcSweep(int32_t target, int32_t subkind, int32_t spacingCode, double start, double stop,
                 int32_t points, int32_t form, int32_t position, int32_t &status) {
  SwpTab &sw = swpTab();
  if (sw.count >= kMaxSweepEntries)
    return Refuse(mk::kHbTooManySweeps, kMaxSweepEntries, status);
  SwpEntry &e = sw.entries[static_cast<size_t>(sw.count++)];
  const int32_t spacing = spacingCode == 2 ? kSpacingLinear : spacingCode == 3 ? kSpacingRatio : 0;
  e = SwpEntry{kSourceEntry, subkind, form, target, 1, position, points, 0, spacing, start, stop, 0};
  ++sw.sourceCount;
}

void OrderSources(int32_t &status) {
  status = 0;
  const AnalysisFlags &af = analysisFlags();
  const bool smallSignal = IsOn(af.LinSSAna) || IsOn(af.NOISEFLAG) || IsOn(af.SSMIXER);
  const std::array<int32_t, 2> passes = smallSignal ? std::array<int32_t, 2>{kToneEntry, kSourceEntry}
                                                    : std::array<int32_t, 2>{kSourceEntry, kToneEntry};
  SwpTab &sw = swpTab();
  int32_t d = 0;
  for (int32_t kind : passes) {
    bool first = true;
    for (int32_t i = 0; i < sw.count && i < kMaxSweepEntries; ++i) {
      SwpEntry &e = sw.entries[static_cast<size_t>(i)];
      if (e.kind != kind)
        continue;
      if (first) {
        ++d;
        first = false;
      }
      e.dimension = d;
    }
  }
  sw.dimensions = d;
}

void SetNlOutputs(int32_t &status) {
  status = 0;
  HbGoalTab &g = hbGoalTab();
  OutputQuantityTable &t = outputQuantityTable();
  g.count = 1;
  g.at(1) = GoalTerm{1, kGoalEqual, runOptions().hbtol, 0.0, 1.0};
  t.count = 1;
  t.modPortCount = 0;
  hbResid().ErrNormDiv = std::sqrt(static_cast<double>((hbSpectrum().lines + 1) * hbDims().states));

  const AnalysisFlags &af = analysisFlags();
  if (IsOn(af.OSCDESIGN) || IsOn(af.NyqPlot)) {
    const bool design = IsOn(af.OSCDESIGN);
    t.count = 3;
    t.at(2) = OutputQuantity{design ? kOscDesign1 : kNyquist1, 0, 1, 0, 0, 1};
    t.at(3) = OutputQuantity{design ? kOscDesign2 : kNyquist2, 0, 1, 0, 0, 1};
    return;
  }
  int32_t entries = 0;
  GetNumNOut(entries);
  if (!IsOn(af.OPTIMFLAG) && !IsOn(af.OptByEntry) && entries > 0) {
    const bool noise = IsOn(af.NOISEFLAG);
    const bool multiTone = noise && IsOn(hbSampl().multiToneNoise);
    for (int32_t i = 1; i <= entries; ++i) {
      NlResponse r;
      GetNOut(i, r, status);
      if (status != 0)
        return;
      const int32_t kind = r.kind;
      // The phase and amplitude noise rows keep their kinds: each prints its own part of the
      // carrier's noise under its own title.
      const bool oneTone = IsOneToneNoiseKind(kind);
      if (kind == kNoiseOutput) {
        const int32_t line = HrmIndex(r.k[0], r.k[1], r.k[2]);
        bool seen = false;
        for (int32_t n = 1; n <= t.count; ++n)
          seen = seen || (t.at(n).code == kNoiseOutput && t.at(n).p1 == r.port && t.at(n).h1 == line);
        if (seen)
          continue;
      }
      if (kind >= 26 && kind <= kModulationLast && !IsOn(hbCtl().modulationOutput))
        continue;
      if (IsOn(af.LinSSAna)) {
        LeftOut(i, kind);
        continue;
      }
      // A noise row of the other plan cannot be produced: the mixer's noise figure needs two tones,
      // the one-tone row's sidebands a one-tone plan whose second tone is the offset (FDEV).
      if (noise && ((oneTone && multiTone) || (kind == kNoiseTwoTone && !multiTone))) {
        Refuse(oneTone ? mk::kNoiseRowTwoTones : mk::kNoiseRowOneTone, i, status);
        return;
      }
      // A row this run does not compute is told, save a conversion gain that an nf row's follower
      // gives.
      if (multiTone != (kind == kNoiseTwoTone)) {
        if (!(multiTone && kind == kMixerOutput && FollowerOfNoiseRow(r, entries)))
          LeftOut(i, kind);
        continue;
      }
      if ((oneTone && !noise) || IsOn(af.SSMIXER) != (kind == kMixerOutput)) {
        LeftOut(i, kind);
        continue;
      }
      ChkOutDef(kind, i, r.port, r.k, r.port2, r.kb, r.unit, status);
      if (status == 0)
        AddOutQty(kind, r.port, r.k, r.port2, r.kb, r.unit, status);
      if (status != 0)
        return;
      const int32_t n = t.count;
      const std::array<int32_t, 4> freq{r.k[0], r.k[1], r.kb[0], r.kb[1]};
      if (kind == kNoiseTwoTone || kind == kMixerOutput)
        t.OutFreqDef[static_cast<size_t>(n - 1)] = freq;
      if (kind == kNoiseTwoTone) {
        AddOutQty(kMixerOutput, r.port, r.k, r.port2, r.kb, r.unit, status);
        if (status != 0)
          return;
        t.OutFreqDef[static_cast<size_t>(n)] = freq;
      }
      // A one-tone noise row stands alone: the noise pass keeps its figures (sideband noise, phase
      // and amplitude parts) in its result words and reports, not in the output values, so the
      // seven output slots that would follow it would hold nothing, and with output 1 they would
      // not fit the table of six.
    }
  }
  ChkGainSrc(status);
}

} // namespace qjeng
