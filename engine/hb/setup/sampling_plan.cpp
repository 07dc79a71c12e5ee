// The sampling plan: residual and Jacobian transform lengths, the Jacobian orders and the
// mixing-row count, and the "Sampling Rates" listing.
#include "engine/hb/setup/sampling_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "common/interp/spline.h"
#include "common/msg/error_report.h"
#include "common/msg/text_output.h"
#include "common/msgkeys.h"
#include "common/transform/hb_words.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/options/control_options.h"
#include "engine/core/options/run_options.h"
#include "engine/hb/setup/tone_lines.h"
#include "engine/hb/solver/solver_words.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

constexpr int32_t kDefaultExponent = 2;
constexpr int32_t kRetryLimit = 10; // Newton retries from which the Jacobian sampling doubles twice
constexpr int32_t kRetryExtra = 2;  // the extra exponent they add
constexpr int64_t kMaxLength = std::numeric_limits<int64_t>::max() / 4;

// 2^e: 0 for a negative exponent, saturated for a large one (refused later as above 16000).
int64_t P(int64_t e) {
  if (e < 0)
    return 0;
  return e >= 60 ? kMaxLength : int64_t{1} << e;
}

int64_t Mul(int64_t a, int64_t b) {
  if (a == 0 || b == 0)
    return 0;
  return a > kMaxLength / b ? kMaxLength : a * b;
}

int32_t Narrow(int64_t v) {
  return static_cast<int32_t>(std::min<int64_t>(v, std::numeric_limits<int32_t>::max()));
}

bool TooMany(int64_t n, int32_t &status) {
  if (n <= kMaxSampleCount)
    return false;
  common::MsgRptD(mk::kHbTooManySamples, common::kSevError, common::kModeDeliver, common::kAbsentText,
                  common::kAbsentText, common::kAbsentInt, common::kAbsentInt, static_cast<double>(n),
                  static_cast<double>(kMaxSampleCount));
  status = -1;
  return true;
}

// A length rounded up by the transform's rule; false (reported) when it is above the limit first.
bool Rounded(int64_t n, int32_t step, int32_t &out, int32_t &status) {
  if (TooMany(n, status))
    return false;
  out = static_cast<int32_t>(n);
  common::FftLen(out, step);
  return true;
}

int32_t Exponent(size_t tone) {
  int32_t &w = hbSampOpt().exponent[tone];
  if (w == HbSampOpt::kNotSet)
    w = kDefaultExponent;
  return w;
}

int32_t Trunc(double v) { return std::isfinite(v) && std::fabs(v) < 2.0e9 ? static_cast<int32_t>(v) : 0; }

// An integer option given in the run (not the marker), or the fallback.
int32_t OptionOr(double v, int32_t fallback) { return v == NotSetMarker ? fallback : Trunc(v); }

void ReportLine(const std::string &text) { common::WriteMessage(common::kDestLog, text); }

void Listing(const HbSampl &s, int32_t tones) {
  if (Trunc(runOptions().verbose) < kSampleVerbosity)
    return;
  char buf[96];
  ReportLine(" Sampling Rates");
  std::snprintf(buf, sizeof buf, "   NP: %8d   NPJ: %8d", s.NP, s.NPJ);
  ReportLine(buf);
  if (tones >= 2) {
    std::snprintf(buf, sizeof buf, "   NP1:%8d   NPJ1:%8d", s.NP1, s.NPJ1);
    ReportLine(buf);
    std::snprintf(buf, sizeof buf, "   NP2:%8d   NPJ2:%8d", s.NP2, s.NPJ2);
    ReportLine(buf);
  }
  if (tones >= 3) {
    std::snprintf(buf, sizeof buf, "   NP3:%8d   NPJ3:%8d", s.NP3, s.NPJ3);
    ReportLine(buf);
  }
  ReportLine(" ----------------");
}

// The transforms' view of the Jacobian plan and its grid rows.
void PublishGrid(const HbSampl &s, int32_t tones) {
  common::SpectrumPlan &plan = common::spectrumPlan();
  const HbSpectrum &sp = hbSpectrum();
  plan.N = s.NPJ;
  plan.N1 = tones <= 1 ? s.NPJ : s.NPJ1;
  plan.N2 = tones <= 1 ? 1 : s.NPJ2;
  plan.N3 = tones <= 2 ? 1 : s.NPJ3;
  plan.G = std::clamp(sp.MixRowCount, 0, kMaxMixRows);
  plan.mix = {};
  for (int32_t j = 1; j <= plan.G; ++j) {
    const auto u = static_cast<size_t>(j);
    if (tones <= 1)
      plan.mix[u] = {j, 0, 0};
    else if (j <= sp.lines && j <= kMaxSpectralLines)
      plan.mix[u] = sp.harmonics[u];
    else
      plan.mix[u] = {sp.MixK1[u], sp.MixK2[u], sp.MixK3[u]};
  }
  plan.runFlags = IsOn(hbCtl().AnaDer) ? (plan.runFlags | common::kRunFlagAnaDer)
                                       : (plan.runFlags & ~common::kRunFlagAnaDer);
}

} // namespace

void SetFftSizes(int32_t &status) {
  status = 0;
  HbSampl &s = hbSampl();
  const HbState &st = hbState();
  const AnalysisFlags &f = analysisFlags();
  const int32_t tones = hbCtl().tones;
  const int32_t type = hbCtl().IMD;
  const int32_t xsamp = Exponent(0);
  int64_t np = 0;
  if (tones <= 1) {
    int32_t n = 0;
    if (!Rounded(std::max<int64_t>(P(xsamp), 2 * static_cast<int64_t>(st.NH) + 2), 2, n, status)) {
      s.NP = kMaxSampleCount + 1;
      return;
    }
    s.NP1 = n;
    s.NP2 = s.NP3 = 1;
    np = n;
  } else {
    const int64_t ysamp = Exponent(1);
    const int64_t zsamp = tones >= 3 ? Exponent(2) : 0;
    const bool im = IsDiamondType(type);
    const int64_t l =
        im ? 2 * static_cast<int64_t>(st.MAXOR) + 2 : 2 * (static_cast<int64_t>(st.NO) + st.NB) + 2;
    const int64_t m = im ? 2 * static_cast<int64_t>(st.MAXOR) + 1 : 2 * static_cast<int64_t>(st.NB) + 1;
    int32_t n1 = 0, n2 = 0, n3 = 1;
    if (!Rounded(std::max(P(xsamp), l), 2, n1, status) || !Rounded(std::max(P(ysamp), m), 1, n2, status) ||
        (tones >= 3 && !Rounded(std::max(P(zsamp), m), 1, n3, status))) {
      s.NP = kMaxSampleCount + 1;
      return;
    }
    s.NP1 = n1;
    s.NP2 = n2;
    s.NP3 = n3;
    np = Mul(Mul(n2, n1), n3);
  }
  if (!IsOn(f.OSCDESIGN) && xsamp == kDefaultExponent) {
    if (IsOn(f.Stability) || IsOn(f.NOISEFLAG) || IsOn(f.OSCFLAG)) {
      if (np <= 32)
        np *= 4;
      else if (np <= 128)
        np *= 2;
    } else if (tones <= 1 && np <= 32) {
      np *= 2;
    }
  }
  s.NP = Narrow(np);
  common::SpectrumPlan &plan = common::spectrumPlan();
  plan.N = s.NP;
  plan.N1 = tones <= 1 ? s.NP : s.NP1;
  plan.N2 = tones <= 1 ? 1 : s.NP2;
  plan.N3 = tones <= 2 ? 1 : s.NP3;
  TooMany(np, status);
}

void SamplePlan(int32_t &status) {
  status = 0;
  HbSampl &s = hbSampl();
  HbSpectrum &sp = hbSpectrum();
  const HbState &st = hbState();
  const int32_t type = hbCtl().IMD;
  s.ReducedH = sp.lines;
  s.SampleExtra = 0;
  const int64_t M = st.MAXOR, NO = st.NO, NB = st.NB;
  int64_t rows = -1;
  if (type == kTypeDiamond || type == kTypeDiamondOsc)
    rows = 2 * M * (2 * M + 1);
  else if (type == kTypeDiamond3 || type == kTypeDiamond3Osc)
    rows = (2 * M) * (2 * M + 1) * (4 * M + 1) / 3 + 2 * M;
  else if (type == kTypeBox || type == kTypeBoxOsc)
    rows = 2 * NO * (4 * NB + 1) + 2 * NB;
  else if (type == kTypeBox3 || type == kTypeBox3Osc)
    rows = 2 * NB * (2 * NB + 1) * (4 * NO + 1) + 2 * NO;
  if (rows >= 0)
    sp.MixRowCount = static_cast<int32_t>(std::clamp<int64_t>(rows, 0, kMaxMixRows));
  SamplePlanRed(status);
}

void SamplePlanRed(int32_t &status) {
  status = 0;
  if (IsOn(circuit().NlGridFlag))
    return;
  HbSampl &s = hbSampl();
  HbSpectrum &sp = hbSpectrum();
  const HbState &st = hbState();
  const AnalysisFlags &f = analysisFlags();
  const int32_t tones = hbCtl().tones;
  const int32_t type = hbCtl().IMD;
  const int32_t H = sp.lines;
  if (H > 1 && (H <= 4 || s.ReducedH > H / 3))
    s.ReducedH = H;
  if (hbCtl().newtonChoice != 0 && H > 1 && s.ReducedH >= 0) {
    SetFlag(s.UseReduced, s.ReducedH <= H / 3);
    s.ReducedMode = IsOn(s.UseReduced) ? 2 : 0;
  } else {
    s.UseReduced = s.ReducedMode = 0;
  }
  const bool reduced = IsOn(s.UseReduced);
  const int64_t Hr = s.ReducedH;
  const bool plain = !IsOn(f.OPTIMFLAG) && !IsOn(f.OSCFLAG) && !IsOn(f.OSCDESIGN) && !IsOn(f.Stability);

  int64_t npj1 = s.NP1, npj2 = s.NP2, npj3 = s.NP3, npj = s.NP;
  // The Jacobian length of a tone: v rounded when it exceeds the residual length, else the latter.
  auto length = [&](int64_t v, int64_t residual, int32_t step, int64_t &out) {
    if (v <= residual) {
      out = residual;
      return true;
    }
    int32_t n = 0;
    if (!Rounded(v, step, n, status))
      return false;
    out = n;
    return true;
  };
  if (IsOn(hbCtl().AnaDer)) {
    if (tones <= 1) {
      const int64_t NH = st.NH;
      s.NHJ = OptionOr(runOptions().nhj, H > 0 ? Narrow(reduced ? std::min(2 * NH, Hr) : 2 * NH) : H);
      sp.MixRowCount = std::clamp(s.NHJ, 0, kMaxMixRows);
      const int64_t v = reduced ? 2 * std::min(2 * NH, 12 * Hr) : 2 * static_cast<int64_t>(s.NHJ);
      if (!length(v, s.NP, 2, npj))
        return;
      npj1 = npj;
    } else {
      const bool im = IsDiamondType(type);
      const bool full = st.SpecReduce == kFullSpectrum;
      const int64_t X = full ? st.MAXOR : st.MAXOR - 1;
      const int64_t Y = full ? st.NB : st.NB - 1;
      int64_t v1 = 0, v2 = 0;
      if (im) {
        s.MAXORJ = OptionOr(runOptions().maxorj, Narrow(reduced ? std::min(2 * X, Hr) : 2 * X));
        v1 = v2 = reduced ? 2 * std::min(2 * X, 4 * Hr) : 2 * static_cast<int64_t>(s.MAXORJ);
      } else {
        const int64_t NO = st.NO;
        s.NOJ = OptionOr(runOptions().noj, Narrow(reduced ? std::min(2 * NO, Hr) : 2 * NO));
        s.NBJ = OptionOr(runOptions().nbj, reduced ? 0 : Narrow(2 * Y));
        v1 = reduced ? 2 * (std::min(2 * NO, 3 * Hr) + std::min(2 * Y, 2 * Hr))
                     : 2 * (static_cast<int64_t>(s.NOJ) + s.NBJ);
        v2 = reduced ? 2 * std::min(2 * Y, 2 * Hr) : 2 * static_cast<int64_t>(s.NBJ);
      }
      if (!length(v1, s.NP1, 2, npj1) || !length(v2, s.NP2, 1, npj2) ||
          (tones >= 3 && !length(v2, s.NP3, 1, npj3)))
        return;
      npj = Mul(Mul(npj1, npj2), tones >= 3 ? npj3 : 1);
    }
  }
  int64_t a = OptionOr(runOptions().addxsamp, 0), b = OptionOr(runOptions().addysamp, 0),
          c = OptionOr(runOptions().addzsamp, 0);
  const int32_t retries = hbDims().NewtonRetries;
  if (retries >= kRetryLimit || (retries > 0 && IsOn(f.Stability) && st.sweepStep <= 1))
    a += kRetryExtra;
  if (plain)
    a = std::max<int64_t>(a, s.SampleExtra);
  s.SampleExtra = Narrow(std::max<int64_t>(s.SampleExtra, a));
  if (tones <= 1) {
    if (a > 0)
      npj = Mul(npj, P(a));
    npj1 = npj;
  } else {
    if (a > 0)
      npj1 = Mul(npj1, P(a));
    if (b > 0)
      npj2 = Mul(npj2, P(b));
    if (c > 0 && tones >= 3)
      npj3 = Mul(npj3, P(c));
    npj = Mul(Mul(npj1, npj2), tones >= 3 ? npj3 : 1);
  }
  s.NPJ1 = Narrow(npj1);
  s.NPJ2 = Narrow(npj2);
  s.NPJ3 = Narrow(npj3);
  s.NPJ = Narrow(npj);
  if (TooMany(npj, status))
    return;
  if (tones <= 1 && H == 0)
    s.NP = s.NPJ = s.NPJ1 = 1;
  PublishGrid(s, tones);
  Listing(s, tones);
}

} // namespace qjeng
