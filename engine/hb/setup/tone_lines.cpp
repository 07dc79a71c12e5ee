// The spectrum plan: the one-tone harmonic and sideband sets, the two-tone diamond and box with
// their ordering and merging, the refresh at later points, the tone changes, the line lookup, the
// tone-record check and the previous solution.
#include "engine/hb/setup/tone_lines.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "common/interp/data_interp.h"
#include "common/msg/error_report.h"
#include "common/msg/text_output.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "common/transform/hb_words.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/core/options/control_options.h"
#include "engine/core/options/run_options.h"
#include "engine/core/services/array_store.h"
#include "engine/hb/setup/nl_outputs.h"
#include "engine/hb/setup/nl_records.h"
#include "engine/hb/setup/prev_solution.h"
#include "engine/hb/solver/eval_stage.h"
#include "engine/hb/solver/solver_words.h"
#include "engine/input/blocks/freq_block.h"
#include "engine/input/nlstore/circuit_setup.h"
#include "engine/input/reader.h"

namespace qjeng {

bool SidebandRun() {
  const AnalysisFlags &f = analysisFlags();
  return IsOn(f.SSMIXER) || (IsOn(f.NOISEFLAG) && !IsOn(f.LinSSAna));
}

namespace {

namespace mk = common::msgkey;

constexpr double kToneTolerance = 1e-6; // FreqTol relative to the smallest tone spacing
constexpr double kMinSpacing = 1.0;     // hertz: the smallest spacing FreqTol is taken of
constexpr double kGHz = 1e-9;
constexpr int32_t kListingVerbosity = 7;
constexpr int32_t kListingPoints = 2;
constexpr std::string_view kThreeTones = "Three Tone Analysis";

int32_t Trunc(double v) { return std::isfinite(v) && std::fabs(v) < 2.0e9 ? static_cast<int32_t>(v) : 0; }

// The plan of orders as the FREQ block writes it.
std::string PlanText(int32_t type, int32_t first, int32_t second) {
  if (IsDiamondType(type))
    return "INTM " + std::to_string(first);
  if (IsBoxType(type))
    return "HARM " + std::to_string(first) + " " + std::to_string(second);
  return "HARM " + std::to_string(first);
}

// The least first order of a plan of the type, as the FREQ block takes it.
int32_t LeastOrder(int32_t type) { return IsDiamondType(type) ? 2 : (IsBoxType(type) ? 1 : 0); }

// A plan (type, first and second order) whose spectrum needs more than `limit` lines: said at the
// HARM or INTM item of the FREQ block with the largest plan of its kind that fits, the first order
// lowered (and where even its least does not fit, the second); `lines(first, second)` counts the
// lines of a plan. Without that item (a plan a host set), the count alone: `estimate` lines.
template <class Lines>
void TooManyLines(int64_t estimate, int32_t limit, int32_t type, int32_t first, int32_t second, Lines lines,
                  int32_t &status) {
  status = -1;
  const ReaderPlace &place = cktReader().spectrumOrders;
  if (place.line <= 0) {
    const auto shown = static_cast<int32_t>(std::min<int64_t>(estimate, INT32_MAX));
    common::MsgRptI(mk::kHbTooManyLines, common::kSevError, common::kModeDeliver, common::kAbsentText, shown,
                    limit);
    return;
  }
  int32_t a = first, b = second;
  while (a > LeastOrder(type) && lines(a, b) > limit)
    --a;
  while (IsBoxType(type) && b > 1 && lines(a, b) > limit)
    --b;
  const auto count = [](int64_t n) { return common::MessageArg::Int(std::min<int64_t>(n, INT32_MAX)); };
  const common::MessageArg args[] = {common::MessageArg::Text(PlanText(type, first, second)),
                                     count(lines(first, second)), common::MessageArg::Int(limit),
                                     common::MessageArg::Text(PlanText(type, a, b)), count(lines(a, b))};
  ReportAtPlace(place, mk::kHbPlanTooLarge, args);
}

// The same for a one-tone plan of `nh` harmonics whose line count is `lines(nh)`.
template <class Lines> void TooManyHarmonics(int32_t nh, int32_t limit, Lines lines, int32_t &status) {
  TooManyLines(
      lines(nh), limit, kTypeHarmonics, nh, 0, [&](int32_t n, int32_t) { return lines(n); }, status);
}

int32_t Order(const LineIndices &k) { return std::abs(k[0]) + std::abs(k[1]) + std::abs(k[2]); }

void ReportLine(const std::string &text) { common::WriteMessage(common::kDestLog, text); }

std::string Indices(const LineIndices &k, int32_t tones) {
  char buf[48];
  if (tones >= 3)
    std::snprintf(buf, sizeof buf, "%4d%4d%4d", k[0], k[1], k[2]);
  else if (tones == 2)
    std::snprintf(buf, sizeof buf, "%4d%4d", k[0], k[1]);
  else
    std::snprintf(buf, sizeof buf, "%4d", k[0]);
  return buf;
}

// The gathering of the first point's two-tone lines: appends while room is left; an overflow cuts
// the set silently while the file is read and is reported otherwise.
struct LineGather {
  HbSpectrum &sp;
  int32_t H = 0;
  bool full = false;
  bool append(int32_t k1, int32_t k2, double f) {
    if (H + 1 > kMaxSpectralLines) {
      full = true;
      return false;
    }
    ++H;
    sp.harmonics[static_cast<size_t>(H)] = {k1, k2, 0};
    sp.LineFreq[static_cast<size_t>(H)] = f;
    return true;
  }
};

// The estimate of the line count a multi-tone set would need (message 1063).
int64_t EstimatedLines(int32_t type, const HbState &st, int64_t z) {
  const int64_t M = st.MAXOR, NO = st.NO, NB = st.NB, R = st.SpecReduce;
  if (IsDiamondType(type)) {
    if (R == kFullSpectrum)
      return (M + 1) * M + z;
    return (M - 1) * M + z + (M % 2 != 0 ? 2 : 0);
  }
  if (R >= NO)
    return (2 * NB + 1) * NO + NB + z;
  return (2 * NB + 1) * R + NB + 3 * (NO - R) + z;
}

// The reduction order of a multi-tone set: the one asked (kFullSpectrum for none), and the full set
// where the plan is too small for a reduction to leave anything out.
int32_t Reduction(int32_t asked, int32_t type, int32_t maxOrder, int32_t sidebands) {
  if ((maxOrder <= 2 && IsDiamondType(type)) || (sidebands <= 1 && IsBoxType(type)))
    return kFullSpectrum;
  return asked;
}

// The two-tone products of the plan in the order the first point gathers them: visit(k1, k2, f,
// kept) for each of a frequency of at least 0, kept false where the reduced set leaves it out;
// the walk ends when visit returns false.
template <class Visit> void WalkTwoTone(const HbState &st, int32_t type, Visit visit) {
  const double f1 = st.toneFreq[0], f2 = st.toneFreq[1];
  if (IsDiamondType(type)) {
    const int32_t M = st.MAXOR;
    for (int32_t i = -M; i <= M; ++i) {
      const int32_t span = M - std::abs(i);
      for (int32_t j = -span; j <= span; ++j) {
        const double f = i * f1 + j * f2;
        if ((i == 0 && j == 0) || f < 0.0)
          continue;
        const bool kept = st.SpecReduce == kFullSpectrum || std::abs(i) + std::abs(j) != M || i + j == 1;
        if (!visit(i, j, f, kept))
          return;
      }
    }
  } else if (IsBoxType(type)) {
    for (int32_t i = -st.NO; i <= st.NO; ++i) {
      for (int32_t j = -st.NB; j <= st.NB; ++j) {
        const double f = i * f1 + j * (f2 - f1);
        if ((i == 0 && j == 0) || f < 0.0)
          continue;
        const bool kept = std::abs(j) < 2 || st.SpecReduce == kFullSpectrum || std::abs(i) <= st.SpecReduce;
        if (!visit(i - j, j, f, kept))
          return;
      }
    }
  }
}

// The lines of the two-tone plan of the orders: the products the walk keeps.
int64_t TwoToneLines(const HbState &st, int32_t type, int32_t first, int32_t second, int32_t asked) {
  HbState plan = st;
  plan.MAXOR = plan.NO = first;
  plan.NB = second;
  plan.SpecReduce = Reduction(asked, type, first, second);
  int64_t n = 0;
  WalkTwoTone(plan, type, [&n](int32_t, int32_t, double, bool kept) {
    n += kept ? 1 : 0;
    return true;
  });
  return n;
}

// The two-tone lines of the first point; false after a reported overflow.
bool GatherTwoTone(HbSpectrum &sp, const HbState &st, int32_t type, int32_t asked, int32_t &status) {
  LineGather g{sp};
  int64_t z = 0;
  WalkTwoTone(st, type, [&](int32_t k1, int32_t k2, double f, bool kept) {
    if (f < sp.FreqTol)
      ++z;
    return !kept || g.append(k1, k2, f);
  });
  sp.lines = g.H;
  if (g.full && sp.ReportCount >= 0) {
    const int32_t first = IsDiamondType(type) ? st.MAXOR : st.NO;
    TooManyLines(
        EstimatedLines(type, st, z), kMaxSpectralLines, type, first, st.NB,
        [&](int32_t a, int32_t b) { return TwoToneLines(st, type, a, b, asked); }, status);
    return false;
  }
  return true;
}

// Later points: the lines keep their places; a product that turns negative flips its indices.
void RefreshTwoTone(HbSpectrum &sp, const HbState &st, int32_t tones) {
  bool reported = false;
  for (int32_t i = 0; i <= sp.lines; ++i) {
    LineIndices &k = sp.harmonics[static_cast<size_t>(i)];
    double &freq = sp.LineFreq[static_cast<size_t>(i)];
    double f = k[0] * st.toneFreq[0] + k[1] * st.toneFreq[1] + k[2] * st.toneFreq[2];
    if (f < 0.0) {
      if (!reported) {
        ReportLine(
            "THE FOLLOWING FREQUENCIES BECOME NEGATIVE AT THIS STEP. THE SIGN OF THEIR INDEXES IS CHANGED.");
        ReportLine("PREVIOUS INDEXES AND FREQUENCY (GHZ)     NEW INDEXES AND FREQUENCY (GHZ)");
        reported = true;
      }
      const LineIndices old = k;
      const double oldFreq = freq;
      f = -f;
      k = {-k[0], -k[1], -k[2]};
      char buf[160];
      std::snprintf(buf, sizeof buf, "%s %14.6f      %s %14.6f", Indices(old, tones).c_str(), oldFreq * kGHz,
                    Indices(k, tones).c_str(), f * kGHz);
      ReportLine(buf);
    }
    freq = f;
  }
}

// First point: lines 1..H in ascending frequency, coincident lines lowest order first.
void SortLines(HbSpectrum &sp) {
  for (int32_t a = 1; a < sp.lines; ++a) {
    int32_t cand = a;
    for (int32_t b = a + 1; b <= sp.lines; ++b) {
      const double fb = sp.LineFreq[static_cast<size_t>(b)], fc = sp.LineFreq[static_cast<size_t>(cand)];
      if (std::fabs(fb - fc) >= sp.FreqTol) {
        if (fb <= fc)
          cand = b;
      } else if (Order(sp.harmonics[static_cast<size_t>(b)]) <
                 Order(sp.harmonics[static_cast<size_t>(cand)])) {
        cand = b;
      }
    }
    std::swap(sp.harmonics[static_cast<size_t>(a)], sp.harmonics[static_cast<size_t>(cand)]);
    std::swap(sp.LineFreq[static_cast<size_t>(a)], sp.LineFreq[static_cast<size_t>(cand)]);
  }
}

// Later points: SortOrder by the current frequencies (a later equal entry wins).
void SortOrderByFrequency(HbSpectrum &sp) {
  auto freq = [&](int32_t pos) {
    return sp.LineFreq[static_cast<size_t>(sp.SortOrder[static_cast<size_t>(pos)])];
  };
  for (int32_t a = 0; a < sp.lines; ++a) {
    int32_t cand = a;
    for (int32_t b = a + 1; b <= sp.lines; ++b)
      if (freq(b) <= freq(cand))
        cand = b;
    std::swap(sp.SortOrder[static_cast<size_t>(a)], sp.SortOrder[static_cast<size_t>(cand)]);
  }
}

bool AnyToneSwept(int32_t tones) {
  for (int32_t c = 1; c <= tones; ++c) {
    double first = 0.0, last = 0.0;
    int32_t count = 0, kind = 0, position = 0;
    GetToneSwp(c, first, last, count, kind, position);
    if (count > 1)
      return true;
  }
  return false;
}

// Coincident lines move behind the distinct ones, mapped onto the line they coincide with.
bool MergeLines(HbSpectrum &sp, int32_t tones, int32_t &status) {
  const int32_t H = sp.lines;
  const bool swept = AnyToneSwept(tones);
  int32_t H2 = 0;
  for (int32_t n = 0; n < H; ++n) {
    const int32_t c = H2 + 1;
    const double f = sp.LineFreq[static_cast<size_t>(c)];
    int32_t d = -1;
    for (int32_t i = 0; i <= H2 && d < 0; ++i)
      if (std::fabs(sp.LineFreq[static_cast<size_t>(i)] - f) < sp.FreqTol)
        d = i;
    if (d < 0) {
      ++H2;
      sp.LineMap[static_cast<size_t>(H2)] = H2;
      continue;
    }
    if (swept) {
      common::MsgRptI(mk::kHbCoincidentSwept, common::kSevError, common::kModeDeliver);
      status = -1;
      return false;
    }
    const LineIndices k = sp.harmonics[static_cast<size_t>(c)];
    for (int32_t i = c; i < H; ++i) {
      const auto u = static_cast<size_t>(i);
      sp.harmonics[u] = sp.harmonics[u + 1];
      sp.LineFreq[u] = sp.LineFreq[u + 1];
      sp.LineMap[u] = sp.LineMap[u + 1];
    }
    sp.harmonics[static_cast<size_t>(H)] = k;
    sp.LineFreq[static_cast<size_t>(H)] = f;
    sp.LineMap[static_cast<size_t>(H)] = d;
  }
  sp.DistinctCount = H2;
  return true;
}

// Line numbers kept by the sources re-resolved through their previous harmonic indices.
void ReResolveLines(HbSpectrum &sp) {
  for (RfSourceValue &entry : rfSourceValues().sources) {
    int32_t &line = entry.line;
    if (line < 0 || line > kMaxSpectralLines)
      continue;
    const LineIndices &k = sp.saved[static_cast<size_t>(line)];
    line = HrmIndex(k[0], k[1], hbCtl().tones >= 3 ? k[2] : 0);
  }
}

// Tabulated data are interpolated onto the new line frequencies.
void ReinterpolateData(const HbSpectrum &sp) {
  int32_t records = 0;
  tdata_count(records);
  if (records <= 0)
    return;
  const int32_t base = circuit().freqListPos;
  for (int32_t i = 0; i <= sp.lines; ++i)
    SetParVal(sp.LineFreq[static_cast<size_t>(i)], base + i);
  int32_t key = 0;
  // A record keeps its data kind and port count (an S table, a noise table): they decide how many
  // columns it has and which of them are angles.
  for (int32_t k = 1; k <= records; ++k) {
    int32_t kind = 0, n = 0, st = 0;
    tdata_get_dims(k, kind, n, st);
    if (st != 0)
      continue;
    common::DataInterp(-1, k, kind, n, 0, key);
  }
}

void Listing(const HbSpectrum &sp, int32_t tones) {
  if (Trunc(runOptions().verbose) < kListingVerbosity || IsOn(analysisFlags().dcAnnotation) ||
      sp.ReportCount <= 0 || hbState().NLGCOUNT > kListingPoints)
    return;
  ReportLine(" Spectral lines:  line  indices  frequency (Hz)");
  for (int32_t i = 1; i <= sp.lines; ++i) {
    char buf[120];
    std::snprintf(buf, sizeof buf, " %4d %s %18.9e", i,
                  Indices(sp.harmonics[static_cast<size_t>(i)], tones).c_str(),
                  sp.LineFreq[static_cast<size_t>(i)]);
    ReportLine(buf);
  }
}

// The transforms' view of the plan.
void PublishPlan(const HbSpectrum &sp, int32_t tones) {
  common::SpectrumPlan &plan = common::spectrumPlan();
  plan.T = tones;
  plan.H = sp.lines;
  plan.harmonic = {};
  for (int32_t j = 0; j <= sp.lines; ++j)
    plan.harmonic[static_cast<size_t>(j)] = sp.harmonics[static_cast<size_t>(j)][0];
}

} // namespace

void BuildSpectrum(int32_t &status) {
  status = 0;
  HbSpectrum &sp = hbSpectrum();
  HbState &st = hbState();
  const HbCtl &ctl = hbCtl();
  const AnalysisFlags &flags = analysisFlags();
  const int32_t type = ctl.IMD;
  const int32_t tones = ctl.tones;
  const double f1 = st.toneFreq[0];

  // Reduction order of the multi-tone set.
  int32_t asked = sp.ReportCount < 0 ? kFullSpectrum : Trunc(runOptions().spectrum);
  if (asked < 0)
    asked = type == kTypeBox3 || type == kTypeBox3Osc ? 2 : kFullSpectrum;
  st.SpecReduce = tones >= 2 ? Reduction(asked, type, st.MAXOR, st.NB) : asked;

  if (tones >= 2) {
    double m = std::min(IsOn(sp.DevTone[1]) ? std::fabs(st.toneFreq[1] - f1) : st.toneFreq[1], f1);
    if (tones >= 3)
      m = std::min(IsOn(sp.DevTone[2]) ? std::fabs(st.toneFreq[2] - f1) : st.toneFreq[2], m);
    sp.FreqTol = kToneTolerance * std::max(m, kMinSpacing);
  }

  const bool first = sp.PointCount <= 1;
  if (tones >= 3) {
    common::MsgRptI(mk::kNotAvailable, common::kSevError, common::kModeDeliver, kThreeTones);
    status = -1;
    return;
  }
  if (tones <= 1) {
    if (!IsOn(sp.SidebandOff) && SidebandRun()) {
      const int32_t H = 2 * st.NH + 1;
      // The sideband arrays hold fc and 2 NH sidebands: no more than 21 lines fit them.
      if (st.NH < 0 || H > kMaxSidebands) {
        TooManyHarmonics(
            st.NH, kMaxSidebands, [](int32_t n) { return 2 * n + 1; }, status);
        return;
      }
      const double fc = sp.SideFreq[0];
      sp.SideFreq[1] = fc;
      sp.SideOmega[1] = common::kTwoPiFifteenDigits * fc;
      for (int32_t k = 1; k <= st.NH; ++k) {
        const auto lo = static_cast<size_t>(2 * k), hi = lo + 1;
        sp.SideFreq[lo] = fc - k * f1;
        sp.SideFreq[hi] = fc + k * f1;
        sp.SideOmega[lo] = common::kTwoPiFifteenDigits * sp.SideFreq[lo];
        sp.SideOmega[hi] = common::kTwoPiFifteenDigits * sp.SideFreq[hi];
      }
      for (int32_t i = 1; i <= H; ++i) {
        sp.harmonics[static_cast<size_t>(i)] = {i, 0, 0};
        sp.LineFreq[static_cast<size_t>(i)] = std::fabs(sp.SideFreq[static_cast<size_t>(i)]);
      }
      sp.lines = H;
    } else {
      const int32_t H = st.NH;
      const auto harmonics = [](int32_t n) { return n; };
      if (H > kMaxSidebandNH && sp.ReportCount >= 0 && SidebandRun()) {
        TooManyHarmonics(H, kMaxSidebandNH, harmonics, status);
        return;
      }
      if (H > kMaxSpectralLines || H < 0) {
        TooManyHarmonics(H, kMaxSpectralLines, harmonics, status);
        return;
      }
      for (int32_t i = 0; i <= H; ++i) {
        sp.harmonics[static_cast<size_t>(i)] = {i, 0, 0};
        sp.LineFreq[static_cast<size_t>(i)] = i * f1;
      }
      sp.lines = H;
    }
  } else if (!first) {
    RefreshTwoTone(sp, st, tones);
  } else {
    sp.harmonics[0] = {0, 0, 0};
    sp.LineFreq[0] = 0.0;
    sp.lines = 0;
    if (!GatherTwoTone(sp, st, type, asked, status))
      return;
  }

  if (first) {
    for (int32_t i = 0; i <= sp.lines; ++i) {
      sp.SortOrder[static_cast<size_t>(i)] = i;
      sp.LineMap[static_cast<size_t>(i)] = i;
    }
  }
  if (tones >= 2) {
    if (first)
      SortLines(sp);
    else
      SortOrderByFrequency(sp);
  }
  if (first && sp.ReportCount >= 0) {
    if (tones <= 1)
      sp.DistinctCount = sp.lines;
    else if (!MergeLines(sp, tones, status))
      return;
  } else if (first) {
    sp.DistinctCount = sp.lines;
  }
  for (int32_t i = 0; i <= sp.lines; ++i)
    sp.LineOmega[static_cast<size_t>(i)] = common::kTwoPiFifteenDigits * sp.LineFreq[static_cast<size_t>(i)];

  if (tones >= 2 && IsOn(flags.OSCFLAG) && sp.ReportCount >= 0) {
    if (!IsOn(flags.freqSearch))
      ReResolveLines(sp);
    SaveLineIdx();
  }
  ReinterpolateData(sp);
  if (sp.ReportCount > 0) {
    sp.ReportCount = SidebandRun() ? std::min(3 * st.NH + 1, kMaxSpectralLines) : sp.lines;
    if (IsOn(flags.LinSSAna))
      sp.lines = sp.DistinctCount = 0;
  }
  PublishPlan(sp, tones);
  Listing(sp, tones);
}

void LineFreqs() {
  HbSpectrum &sp = hbSpectrum();
  const auto &f = hbState().toneFreq;
  const int32_t tones = hbCtl().tones;
  const int32_t last = std::min(sp.MixRowCount, kMaxMixRows);
  for (int32_t i = std::max(sp.lines + 1, 0); i <= last; ++i) {
    const auto u = static_cast<size_t>(i);
    double g = sp.MixK1[u] * f[0];
    if (tones >= 2)
      g += sp.MixK2[u] * f[1];
    if (tones >= 3)
      g += sp.MixK3[u] * f[2];
    sp.LineOmega[u] = common::kTwoPiFifteenDigits * g;
  }
}

void DevToAbs(int32_t c, double &freq, int32_t &status) {
  status = 0;
  if (c < 1 || c > 3 || !IsOn(hbSpectrum().DevTone[static_cast<size_t>(c - 1)]))
    return;
  freq += hbState().toneFreq[0];
  if (freq < 0.0) {
    common::MsgRptI(mk::kToneNegative, common::kSevError, common::kModeDeliver, common::kAbsentText, c);
    status = -1;
  }
}

void AbsToDev(int32_t c, double &freq) {
  if (c >= 1 && c <= 3 && IsOn(hbSpectrum().DevTone[static_cast<size_t>(c - 1)]))
    freq -= hbState().toneFreq[0];
}

void SetFund(double f1, double f2, double f3, int32_t &status) {
  status = 0;
  auto &f = hbState().toneFreq;
  const std::array<double, 2> given{f2, f3};
  for (int32_t c = 2; c <= 3; ++c)
    AbsToDev(c, f[static_cast<size_t>(c - 1)]);
  f[0] = f1;
  for (int32_t c = 2; c <= 3; ++c) {
    double &fc = f[static_cast<size_t>(c - 1)];
    if (given[static_cast<size_t>(c - 2)] != 0.0) {
      fc = given[static_cast<size_t>(c - 2)];
      continue;
    }
    DevToAbs(c, fc, status);
    if (status != 0)
      return;
  }
  BuildSpectrum(status);
  if (status != 0)
    return;
  LineFreqs();
}

void SetFund(double f1, double f2, double f3) {
  int32_t status = 0;
  SetFund(f1, f2, f3, status);
}

int32_t HrmIndex(int32_t k1, int32_t k2, int32_t k3) {
  const HbSpectrum &sp = hbSpectrum();
  const int32_t tones = hbCtl().tones;
  const int32_t H = std::clamp(sp.lines, 0, kMaxSpectralLines);
  auto find = [&](int32_t a, int32_t b, int32_t c) {
    for (int32_t i = 0; i <= H; ++i) {
      const LineIndices &k = sp.harmonics[static_cast<size_t>(i)];
      if (k[0] == a && (tones < 2 || k[1] == b) && (tones < 3 || k[2] == c))
        return i;
    }
    return -1;
  };
  const int32_t line = find(k1, k2, k3);
  if (line >= 0 || tones < 2 || !IsOn(analysisFlags().OSCFLAG) || k1 + k2 + k3 != 0)
    return line;
  return find(-k1, -k2, -k3);
}

void SaveLineIdx() {
  HbSpectrum &sp = hbSpectrum();
  if (!IsOn(analysisFlags().OSCFLAG) || hbCtl().tones < 2)
    return;
  for (int32_t i = 0; i <= std::clamp(sp.lines, 0, kMaxSpectralLines); ++i) {
    const auto u = static_cast<size_t>(i);
    sp.saved[u] = sp.harmonics[u];
    if (hbCtl().tones < 3)
      sp.saved[u][2] = 0;
  }
}

void ChkTones(int32_t ntones, int32_t &status) {
  status = 0;
  const bool osc = IsOn(analysisFlags().OSCFLAG);
  const int32_t n = std::clamp(ntones, 0, 3);
  struct Tone {
    double first = 0.0, last = 0.0;
    int32_t count = 0, kind = 0, position = 0;
  };
  std::array<Tone, 3> t{};
  for (int32_t c = 1; c <= n; ++c) {
    Tone &x = t[static_cast<size_t>(c - 1)];
    GetToneSwp(c, x.first, x.last, x.count, x.kind, x.position);
  }
  const int32_t firstChecked = osc ? (n >= 3 ? 2 : n + 1) : 1;
  int32_t swept = 0;
  for (int32_t c = firstChecked; c <= n; ++c) {
    const int32_t count = t[static_cast<size_t>(c - 1)].count;
    if (count < 1 || (count > 1 && swept > 1 && count != swept)) {
      common::MsgRptI(mk::kToneCounts, common::kSevError, common::kModeDeliver);
      status = -1;
      return;
    }
    if (count > 1)
      swept = count;
  }
  for (int32_t c = 1; c <= n; ++c) {
    const Tone &x = t[static_cast<size_t>(c - 1)];
    if (x.count > kMaxToneValues) {
      common::MsgRptI(mk::kToneListLong, common::kSevError, common::kModeDeliver, common::kAbsentText, c,
                      kMaxToneValues);
      status = -1;
      return;
    }
    int32_t st = 0;
    if (x.count >= 1)
      ChkNonNegTab(x.position + 1, x.count, st);
    if (st != 0) {
      common::MsgRptI(mk::kToneNegative, common::kSevError, common::kModeDeliver, common::kAbsentText, c);
      status = -1;
      return;
    }
    if (osc && c == 1) {
      auto &range = hbSpectrum().OscRange;
      range[0] = x.first;
      range[1] = x.count >= 2 ? GetCktVal(x.position, 2) : x.first;
      continue;
    }
    AddExcitation(c, x.count, x.kind, x.first, x.last, x.position, st);
    if (st != 0) {
      status = -1;
      return;
    }
  }
}

void ApplyPrevSol(int32_t &status) {
  status = 0;
  HbCtl &ctl = hbCtl();
  SetFlag(ctl.PrevSolOn, false);
  if (Trunc(runOptions().prevsol) == 0)
    return;
  PrevSolStore store;
  ReadVarFile(store, status);
  if (status != 0) {
    if (status != kStatusStopped)
      status = -1;
    return;
  }
  const AnalysisFlags &flags = analysisFlags();
  if (IsOn(flags.OSCFLAG)) {
    if (store.frequencies > 0) {
      SetFund(store.frequency, 0.0, 0.0, status);
      if (status != 0)
        return;
    } else {
      SetFlag(ctl.PrevSolOn, false);
    }
  }
  if (store.groups.empty())
    return;
  SetFlag(ctl.PrevSolOn, true);
  const HbSpectrum &sp = hbSpectrum();
  const int32_t H = sp.lines;
  const int32_t states = std::min(hbDims().states, kMaxNlPorts);
  bool mismatch = false;
  for (const auto &group : store.groups) {
    for (const PrevSolEntry &e : group) {
      const LineIndices &k = e.k;
      const bool dcIndices = k[0] == 0 && k[1] == 0 && k[2] == 0;
      const int32_t line = HrmIndex(k[0], k[1], k[2]);
      const bool dcLike = dcIndices || (line > 0 && sp.LineMap[static_cast<size_t>(line)] == 0);
      if (SidebandRun() && ((H == 0 && !dcLike) || (H > 0 && (k[1] != 0 || k[2] != 0))))
        continue;
      if (IsOn(flags.LinSSAna) && !dcLike)
        continue;
      // A state number below 1 is as foreign to the plan as one above the state count.
      if (line < 0 || e.state < 1 || e.state > states) {
        mismatch = true;
        continue;
      }
      PortSpectrum &s = portState().at(e.state);
      if (dcIndices)
        s.dc = e.first;
      else if (line >= 1)
        s.line(line) = std::polar(e.first, e.second * common::kRadPerDegSeventeenDigits);
    }
  }
  if (mismatch)
    common::MsgRptI(mk::kPrevSolMismatch, common::kSevWarning, common::kModeDeliver);
}

void ClrHbCount(int32_t &status) {
  status = 0;
  hbDims().NewtonRetries = 0;
  hbSampl().solveCount = 0;
  hbSampl().passCount = 0;
  // The calculations and runs of the controller count from the run's first set-up: a run that
  // starts with the last run's counts takes its first point for a later one. The error
  // evaluation starts unrelaxed, with no coupling width of the last run's.
  hbState().pointCounter = 0;
  hbState().runCounter = 0;
  ClearEvalWords();
}

int32_t DigitVal(char c) { return c >= '1' && c <= '9' ? c - '0' : 0; }

void SetSpectrum(const SpectrumRequest &request, int32_t &count, std::span<double> lines, int32_t &error) {
  error = 0;
  HbCtl &ctl = hbCtl();
  HbState &st = hbState();
  HbSpectrum &sp = hbSpectrum();
  ctl.tones = request.tones;
  ctl.IMD = request.typeCode;
  st.NH = st.MAXOR = st.NO = request.harmonics1;
  st.NB = request.harmonics2;

  // The value of tone c (0-based): the list's last element when the list runs downward (the
  // compiled record holds it first), else its first; 0 for an empty list.
  std::array<size_t, 3> start{};
  for (size_t c = 1; c < 3; ++c)
    start[c] = start[c - 1] + static_cast<size_t>(std::max(request.counts[c - 1], 0));
  auto element = [&](size_t c, int32_t index) {
    const int32_t n = request.counts[c];
    if (n < 1 || index < 1 || index > n || start[c] + static_cast<size_t>(index) > request.toneLists.size())
      return 0.0;
    return request.toneLists[start[c] + static_cast<size_t>(index - 1)];
  };
  auto selected = [&](size_t c) { return element(c, request.direction[c] == 2 ? request.counts[c] : 1); };

  if (request.swept == 1)
    st.toneFreq[0] = std::sqrt(element(0, 1) * (request.counts[0] >= 2 ? element(0, 2) : element(0, 1)));
  else
    st.toneFreq[0] = selected(0);
  for (size_t c = 0; c < 3; ++c)
    sp.DevTone[c] = request.deviation[c] != 0 ? -1 : 0;
  for (int32_t c = 2; c <= ctl.tones && c <= 3; ++c) {
    const auto u = static_cast<size_t>(c - 1);
    double f = request.signs[u] * selected(u);
    int32_t status = 0;
    DevToAbs(c, f, status);
    if (status != 0) {
      error = -1;
      return;
    }
    st.toneFreq[u] = f;
  }
  SetFlag(sp.SidebandOff, true);
  sp.PointCount = 1;
  sp.ReportCount = -1;
  int32_t status = 0;
  BuildSpectrum(status);
  if (status != 0) {
    error = status;
    return;
  }
  const int32_t H = sp.lines;
  const auto room = static_cast<int32_t>(lines.size());
  count = std::min(H + 1, room);
  for (int32_t i = 0; i < count; ++i)
    lines[static_cast<size_t>(i)] = sp.LineFreq[static_cast<size_t>(i)];
  if (IsOn(sp.DevTone[1]) && ctl.tones == 1) {
    sp.ReportCount = std::min(3 * st.NH + 1, kMaxSpectralLines);
    count = std::min(sp.ReportCount + 1, room);
    for (int32_t i = H + 1; i < count; ++i)
      lines[static_cast<size_t>(i)] = 0.0;
  } else {
    sp.ReportCount = H;
  }
}

} // namespace qjeng
