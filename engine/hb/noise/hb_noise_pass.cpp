// The noise and small-signal mixer pass at one analysis point. The six arrays of the caller are, in
// order: the DC matrix Y0 (n x n real), the line matrices YK (n x n complex per plane, nsb + H planes),
// the linear noise matrices YKn (m x m complex per plane, nsb planes; m = 1 when there is no linear
// noise), the error evaluation's auxiliary array, the devices' noise store and the sideband table.
// Everything the pass switches for its own purposes is put back by one guard on every way out.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "common/fmt/edit_format.h"
#include "common/linalg/cplxdet.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "common/transform/hb_words.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/core/nonlinear/report_views.h"
#include "engine/core/options/control_options.h"
#include "engine/core/options/run_options.h"
#include "engine/core/seams/report.h"
#include "engine/core/services/array_store.h"
#include "engine/core/services/callbacks.h"
#include "engine/devices/contract/dev_conv_lines.h"
#include "engine/devices/dev_eval.h"
#include "engine/devices/port_noise_temp.h"
#include "engine/devices/udm_hb.h"
#include "engine/hb/noise/hb_noise.h"
#include "engine/hb/noise/noise_results.h"
#include "engine/hb/solver/error_eval.h"
#include "engine/hb/solver/hb_setup_sink.h"
#include "engine/hb/solver/plugin_devices.h"
#include "engine/hb/solver/solver_words.h"
#include "engine/hb/solver/subnet/lincalc.h"
#include "engine/hb/solver/subnet/noise_column.h"
#include "engine/network/log_magnitude.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

using common::kTwoPiFifteenDigits;
constexpr int32_t kStopStatus = 1501;
constexpr int32_t kStepMode = -1;
constexpr std::string_view kOscNoise = "Oscillator Noise Analysis";
// Row codes of the step reports: with the re-evaluation, otherwise.
constexpr int32_t kMixerCode = 33;
constexpr int32_t kMixerNoiseCode = 23;
constexpr int32_t kOneToneCode = 27;
constexpr int32_t kFirstNoiseKind = kNoiseTwoTone;
constexpr int32_t kLastNoiseKind = 12;
// The "verbose" level from which the pass names its offset frequency on the report unit.
constexpr int32_t kOffsetTraceLevel = 7;

// The neighbours in force.
void EngineReevaluate(std::span<NoiseCplx> YK, int32_t &status) {
  status = 0;
  HbErr(YK, HbEvalWork{}, runOptions(), status);
}
void EngineSpectrum(int32_t &status) {
  status = 0;
  HbSetupSink &sv = hbSetupSink();
  sv.BuildSpectrum(status);
  if (status == 0 && IsOn(hbSpectrum().SidebandOff))
    sv.LineFreqs();
}
void EngineEvalDevice(int32_t d, std::span<double> store, std::span<double> table, int32_t &status) {
  status = 0;
  EvDev(d, store, table, status);
}
NoisePassOps gOps;

NoisePassOps Ops() {
  NoisePassOps o = gOps;
  if (!o.reevaluate)
    o.reevaluate = &EngineReevaluate;
  if (!o.linCalc)
    o.linCalc = &LINCALC;
  if (!o.buildSpectrum)
    o.buildSpectrum = &EngineSpectrum;
  if (!o.evalDevice)
    o.evalDevice = &EngineEvalDevice;
  if (!o.spectra)
    o.spectra = &DevConvSpectra;
  if (!o.poll)
    o.poll = &PollAbort;
  return o;
}

// Kept from point to point of a run.
struct PassMemory {
  bool firstMark = false;
  bool reuse = false;
  double reference = 0.0;
  std::array<bool, kMaxOutputs> toldNoValue{}; // outputs whose lack of a value was said
};
PassMemory gMemory;

bool OptimisationRun() { return IsOn(analysisFlags().OPTIMFLAG) && !IsOn(analysisFlags().OptByEntry); }

// Whether the active analysis works row kind k.
bool Analysed(int32_t k, bool noise, bool mixer) {
  if (mixer)
    return k == kMixerOutput;
  if (!noise)
    return false;
  if (OptimisationRun())
    return k >= kFirstNoiseKind && k <= kLastNoiseKind;
  return k == kNoiseTwoTone || IsOneToneNoiseKind(k);
}

NoiseCplx Raised(NoiseCplx z) { return std::abs(z) < kNoiseTiny ? NoiseCplx(kNoiseTiny, 0.0) : z; }

void Short(std::string_view name, size_t have, size_t need, int32_t &status) {
  common::MsgRptD(mk::kNoiseWorkShort, common::kSevError, common::kModeDeliver, name, common::kAbsentText,
                  static_cast<int32_t>(std::min<size_t>(have, INT32_MAX)),
                  static_cast<int32_t>(std::min<size_t>(need, INT32_MAX)));
  status = -1;
}

// What the pass changes, put back when it ends, whichever way.
class PassGuard {
public:
  PassGuard(std::span<NoiseCplx> YK, int32_t n, int32_t H, int32_t S, const NoisePassOps &ops)
      : YK_(YK), n_(n), H_(H), S_(S), ops_(ops), anaDer_(hbCtl().AnaDer),
        sidebandOff_(hbSpectrum().SidebandOff), largeSignal_(analysisFlags().largeSignal) {
    for (int32_t k = 0; k < S_; ++k)
      ports_[static_cast<size_t>(k)] = hbPorts()[static_cast<size_t>(k)];
    // The ports' terminations take the noise temperatures of their roles in the small-signal solves.
    SetFlag(analysisFlags().largeSignal, false);
  }
  PassGuard(const PassGuard &) = delete;
  PassGuard &operator=(const PassGuard &) = delete;
  ~PassGuard() {
    if (sidebandPlan_) {
      hbSpectrum().SidebandOff = sidebandOff_;
      int32_t status = 0;
      ops_.buildSpectrum(status);
    }
    if (swapped_)
      SwapPlanes(YK_, n_, H_);
    hbSpectrum().lines = H_;
    hbCtl().AnaDer = anaDer_;
    analysisFlags().largeSignal = largeSignal_;
    SetFlag(hbState().dcMatrix, true);
    hbState().classFrozen = 0;
    for (int32_t k = 0; k < S_; ++k)
      if (ports_[static_cast<size_t>(k)].flag == kCurrentSourcePort)
        hbPorts()[static_cast<size_t>(k)] = ports_[static_cast<size_t>(k)];
  }
  // The sideband plan is in force until the large-signal plan is rebuilt.
  void sidebandPlan(bool on) { sidebandPlan_ = on; }
  void swapped(bool on) { swapped_ = on; }
  // Exchanges YK planes j and nsb + j for j = 1..H.
  static void SwapPlanes(std::span<NoiseCplx> YK, int32_t n, int32_t H) {
    const int32_t nsb = 2 * H + 1;
    for (int32_t j = 1; j <= H; ++j)
      std::swap_ranges(YK.begin() + static_cast<ptrdiff_t>(StackAt(n, 1, 1, j)),
                       YK.begin() + static_cast<ptrdiff_t>(StackAt(n, 1, 1, j + 1)),
                       YK.begin() + static_cast<ptrdiff_t>(StackAt(n, 1, 1, nsb + j)));
  }

private:
  std::span<NoiseCplx> YK_;
  int32_t n_, H_, S_;
  const NoisePassOps &ops_;
  int32_t anaDer_, sidebandOff_, largeSignal_;
  std::array<HbPortTerm, kMaxExternalPorts> ports_{};
  bool sidebandPlan_ = false;
  bool swapped_ = false;
};

// The sizes of one pass.
struct PassSizes {
  int32_t H = 0, nsb = 0, N = 0, S = 0, n = 0, m = 1, M = 0, q = 0, devices = 0;
  bool noise = false; // YKn is read (and written by the subnetwork) only under the noise analysis
};

// Every array the pass writes is checked before the first write.
bool ArraysFit(const HbNoiseTemps &t, std::span<const std::span<double>, 6> caller, const PassSizes &z,
               int32_t &status) {
  const auto sq = [](int32_t k) { return static_cast<size_t>(k) * static_cast<size_t>(k); };
  const size_t planes = static_cast<size_t>(z.nsb + z.H);
  const std::array<std::pair<std::string_view, std::pair<size_t, size_t>>, 13> checks{{
      {"Y0", {caller[0].size(), sq(z.n)}},
      {"YK", {caller[1].size() / 2, sq(z.n) * planes}},
      {"YKn", {caller[2].size() / 2, z.noise ? sq(z.m) * static_cast<size_t>(z.nsb) : 0}},
      {"sideband table", {caller[5].size(), sq(z.nsb)}},
      {"left matrix", {t.pp1.size(), sq(z.q)}},
      {"right matrix", {t.pp2.size(), sq(z.q)}},
      {"conversion matrix", {t.nn.size(), sq(z.M)}},
      {"right-hand side",
       {std::min({t.n1.size(), t.n2.size(), t.n4.size(), t.n5.size()}), static_cast<size_t>(z.M)}},
      {"scratch", {t.n3.size(), static_cast<size_t>(std::max(z.M, z.q))}},
      {"input column", {std::min(t.q1.size(), t.q2.size()), static_cast<size_t>(z.N)}},
      {"row scale", {t.nd.size(), static_cast<size_t>(std::max(z.M, z.q))}},
      {"pivots", {t.ni.size(), static_cast<size_t>(std::max(z.M, z.q))}},
      {"noise store", {caller[4].size() / 2, sq(z.q) * static_cast<size_t>(z.devices)}},
  }};
  for (const auto &[name, sizes] : checks)
    if (sizes.first < sizes.second) {
      if (name == "noise store")
        common::MsgRptD(mk::kNoiseStoreShort, common::kSevError, common::kModeDeliver,
                        std::to_string(z.devices));
      else
        Short(name, sizes.first, sizes.second, status);
      status = -1;
      return false;
    }
  return true;
}

// The device loop at the sidebands of fn (zeroOffset: of zero offset), adding each device into the
// conversion matrix and, with sources given, its noise.
// Whether the P device ports after `offset` all take their currents as their states.
bool CurrentPorts(int32_t offset, int32_t P) {
  const NonlinearPortTable &t = nonlinearPortTable();
  if (P < 1 || offset < 0 || offset + P > kNonlinearPorts)
    return false;
  for (int32_t a = 1; a <= P; ++a)
    if (t.currState[static_cast<size_t>(offset + a - 1)] < 1)
      return false;
  return true;
}

void DeviceLoop(const NoisePassOps &ops, std::span<const std::span<double>, 6> caller, const PassSizes &z,
                double fn, double f1, bool zeroOffset, bool noise, ConversionWork &w, NoiseSources *sources,
                int32_t &status) {
  const SidebandHarmonicTable E(caller[5], z.nsb);
  DevNoiseCorrStore store = DevNoiseCorrStore::OverDoubles(caller[4], z.nsb);
  SetFlag(analysisFlags().DeviceDerivMode, true);
  std::vector<int32_t> table(static_cast<size_t>(z.nsb) * static_cast<size_t>(z.nsb));
  std::array<double, kMaxNoiseSidebands> freqs{}, omega{};
  for (int32_t j = 1; j <= z.nsb; ++j) {
    freqs[static_cast<size_t>(j - 1)] = SidebandFreq(j, zeroOffset ? 0.0 : fn, f1);
    omega[static_cast<size_t>(j - 1)] = kTwoPiFifteenDigits * freqs[static_cast<size_t>(j - 1)];
    for (int32_t i = 1; i <= z.nsb; ++i)
      table[MatAt(z.nsb, i, j)] = E.E(i, j);
  }
  const bool user = std::any_of(nlDevTab().family.begin(), nlDevTab().family.end(),
                                [](int32_t f) { return f > kBuiltinFamilies; });
  if (user)
    UdmNewSpecList();
  int32_t offset = 0;
  for (int32_t d = 1; d <= z.devices && status == 0; ++d) {
    if (ops.poll() == 1) {
      status = kStopStatus;
      break;
    }
    const int32_t family = FamilyOfDevice(d);
    SetFlag(analysisFlags().devNoisePass, noise);
    if (family > kBuiltinFamilies) {
      const int32_t P = HasFamilyRow(family) ? devFamilyTable().row(family).ports : 0;
      UdmEvalHB(d, status);
      if (status != 0)
        break;
      // The record from the spectra list, the noise into the device's own block of the store.
      const int32_t L = common::spectrumPlan().G;
      const UdmSpecRec *rec = UdmFindSpecRec(d);
      if (noise && store.holds(d))
        UdmNoiseSrc(rec, table, z.nsb, L, std::span<const double>(freqs.data(), static_cast<size_t>(z.nsb)),
                    store.block(d));
      UdmNoiseConv(rec, std::span<const double>(omega.data(), static_cast<size_t>(z.nsb)), w.left, w.right,
                   table, z.nsb, L, status);
      if (status == 0)
        AddDeviceConversion(P, offset, w, status);
      if (status == 0 && sources && store.holds(d))
        sources->AddDevice(store, d, P, PluginNoiseRows(P), offset, w.right, w.q, kFourK);
      offset += P;
      continue;
    }
    ops.evalDevice(d, caller[4], caller[5], status);
    if (status != 0)
      break;
    const int32_t P = ConversionPorts(family);
    if (CurrentPorts(offset, P)) {
      // A current probe: a short whose state is the current through it, as in the large-signal
      // solve; the conversion of its near-zero voltage would be singular.
      for (int32_t a = 1; a <= P; ++a)
        ShortedPortConversion(offset + a, w);
    } else if (zeroOffset) {
      DevConvMatricesZeroOffset(d, family, offset, f1, E, ops.spectra, w, status);
    } else {
      DevConvMatrices(d, family, offset, fn, f1, E, ops.spectra, w, status);
    }
    if (status == 0 && sources && store.holds(d))
      sources->AddDevice(store, d, P, BuiltinNoiseRows(NoiseFormOf(family)), offset, w.right, w.q, 1.0);
    offset += P;
  }
  if (user)
    UdmFreeSpecList();
  SetFlag(analysisFlags().devNoisePass, false);
}

// |det| of the conversion matrix at zero offset, from Y0 and the kept large-signal planes.
double ZeroOffsetDeterminant(const NoisePassOps &ops, std::span<const std::span<double>, 6> caller,
                             const PassSizes &z, double f1, ConversionWork &w, int32_t &status) {
  const std::span<const NoiseCplx> YK = ComplexView(caller[1]);
  std::fill_n(w.conv.begin(), static_cast<size_t>(z.M) * static_cast<size_t>(z.M), NoiseCplx());
  const auto block = [&](int32_t j, int32_t r, int32_t c) -> NoiseCplx & {
    return w.conv[MatAt(z.M, (j - 1) * z.N + r, (j - 1) * z.N + c)];
  };
  for (int32_t c = 1; c <= z.N; ++c)
    for (int32_t r = 1; r <= z.N; ++r) {
      block(1, r, c) = caller[0][MatAt(z.n, r, c)];
      for (int32_t k = 1; k <= z.H; ++k) {
        const NoiseCplx y = YK[StackAt(z.n, r, c, z.nsb + k)];
        block(2 * k, r, c) = std::conj(y);
        block(2 * k + 1, r, c) = y;
      }
    }
  DeviceLoop(ops, caller, z, 0.0, f1, true, false, w, nullptr, status);
  if (status != 0)
    return 0.0;
  NoiseCplx det;
  common::CplxDet(w.conv, z.M, z.M, w.scale, w.pivots, det);
  return std::abs(det);
}

void Warn(int32_t row, double f) {
  common::MsgRptD(mk::kNoiseSidebandOutside, common::kSevWarning, common::kModeDeliver, common::kAbsentText,
                  common::kAbsentText, row, common::kAbsentInt, f);
}

double PortTemperature(int32_t port) {
  float T = static_cast<float>(kStandardNoiseTemp);
  PortNoiseTemp(port, T);
  return T;
}

} // namespace

void NoiseOutputsOfUnsolvedPoint(bool tell, std::string_view circuit) {
  if (OptimisationRun())
    return;
  OutputQuantityTable &out = outputQuantityTable();
  const HbState &st = hbState();
  const double f1 = st.toneFreq[0], f2 = st.toneFreq[1];
  for (int32_t i = 2; i <= std::min(out.count, kMaxOutputs); ++i) {
    const OutputQuantity &q = out.at(i);
    if (!IsNoisePassKind(q.code))
      continue;
    out.value(i) = kUndefinedValue;
    if (!tell)
      continue;
    // The output's frequency: a conversion's output line, or the one-tone rows' offset.
    const std::array<int32_t, 4> &def = out.OutFreqDef[static_cast<size_t>(i - 1)];
    const double f = IsOneToneNoiseKind(q.code) ? std::abs(f2 - f1) : std::abs(def[0] * f1 + def[1] * f2);
    common::MsgRptD(mk::kNoiseNotConverged, common::kSevWarning, common::kModeDeliver, OutputKeyword(q.code),
                    circuit, i, st.pointCounter, f);
  }
}

void TellNoiseOutputsWithoutValue(std::string_view circuit) {
  if (OptimisationRun())
    return;
  const OutputQuantityTable &out = outputQuantityTable();
  const NoiseResults &res = noiseResults();
  for (int32_t i = 2; i <= std::min(out.count, kMaxOutputs); ++i) {
    const NoiseRowResult &row = res.rows[static_cast<size_t>(i - 1)];
    bool &told = gMemory.toldNoValue[static_cast<size_t>(i - 1)];
    if (!row.analysed || row.noValue == NoiseRowNoValue::kNone || told)
      continue;
    told = true;
    const bool carrier = row.noValue == NoiseRowNoValue::kNoCarrier;
    common::MsgRptD(carrier ? mk::kNoiseNoCarrier : mk::kNoiseNoTransmission, common::kSevWarning,
                    common::kModeDeliver, OutputKeyword(row.kind), circuit, i, hbState().pointCounter,
                    carrier ? row.words.offset : row.words.outFreq);
  }
}

void SetNoisePassOps(const NoisePassOps &ops) { gOps = ops; }
void ResetNoisePass() { gMemory = PassMemory{}; }
NoiseResults &noiseResults() {
  static NoiseResults r;
  return r;
}

void HbNoise(const HbNoiseTemps &temps, std::span<const std::span<double>, 6> caller, int32_t &status) {
  status = 0;
  const NoisePassOps ops = Ops();
  HbSpectrum &sp = hbSpectrum();
  if (sp.solverStatus == 0)
    sp.solverStatus = 1;
  const HbState &st = hbState();
  const AnalysisFlags &fl = analysisFlags();
  OutputQuantityTable &out = outputQuantityTable();
  const bool noise = IsOn(fl.NOISEFLAG);
  const bool mixer = IsOn(fl.SSMIXER);
  const bool detMode = analysisKind7() && (IsOn(fl.LinSSAna) || mixer);
  // The set-up keeps a one-tone plan of the first tone for the small-signal runs of two tones; the
  // multi-tone word says whether the run had two.
  const bool mixerNoise = noise && IsOn(hbSampl().multiToneNoise);
  const bool first = sp.PointCount <= 1;
  if (first) {
    gMemory.firstMark = true;
    gMemory.toldNoValue = {};
  }

  bool anyRow = false;
  for (int32_t i = 2; i <= std::min(out.count, kMaxOutputs); ++i)
    anyRow = anyRow || Analysed(out.at(i).code, noise, mixer);
  if (!anyRow && !detMode && !first)
    return;

  PassSizes z;
  z.H = sp.lines;
  z.nsb = 2 * z.H + 1;
  z.N = hbDims().devicePorts;
  z.S = hbDims().externalPorts;
  z.n = z.N + z.S;
  z.m = std::max(hbDims().noisePorts, 1);
  z.M = z.N * z.nsb;
  z.q = kNoiseRowsPerSideband * z.nsb;
  z.devices = nlDevTab().count;
  z.noise = noise;
  if (z.H < 1 || z.H > kMaxNoiseLines || z.N < 1 || z.N > kMaxDevicePorts || z.S < 0 ||
      z.S > kMaxExternalPorts) {
    Short("device ports", static_cast<size_t>(std::max(z.N, 0)), 1, status);
    return;
  }
  const double f1 = st.toneFreq[0];
  const double f2 = st.toneFreq[1];
  if (!detMode && !SecondToneCovered(z.H, f1, f2)) {
    common::MsgRptD(mk::kNoiseToneRange, common::kSevError, common::kModeDeliver, common::kAbsentText,
                    common::kAbsentText, common::kAbsentInt, common::kAbsentInt, f1, f2);
    status = -1;
    return;
  }
  if (!ArraysFit(temps, caller, z, status))
    return;

  const std::span<NoiseCplx> YK = ComplexView(caller[1]);
  const std::span<const NoiseCplx> YKn = ComplexView(caller[2]);
  PassGuard guard(YK, z.n, z.H, z.S, ops);
  SetFlag(hbCtl().AnaDer, true);
  hbState().dcMatrix = 0;
  hbState().classFrozen = 0;
  for (int32_t k = 0; k < z.S; ++k) {
    HbPortTerm &p = hbPorts()[static_cast<size_t>(k)];
    if (p.flag == kCurrentSourcePort) {
      p.flag = kVoltageSourcePort;
      p.value = 1.0 / Raised(p.value);
    }
  }
  if (first) {
    BuildSidebandTable(z.H, caller[5]);
    const SwpTab &sw = swpTab();
    gMemory.reuse = sw.sourceCount > 0 && sw.toneCount == 0 && !IsOn(fl.OSCFLAG);
  }

  NoiseResults &res = noiseResults();
  double x = f2 - f1;
  if (!detMode && (mixer || mixerNoise)) {
    const MixerOffset mo = MixerOffsetOf(f1, f2);
    x = mo.x;
    out.OutFreqDef[0][0] = mo.k1;
    out.OutFreqDef[0][1] = mo.k2;
  } else if (!detMode) {
    res.words.outFreq = x;
  }
  double fn = std::abs(x);
  res.words.offset = fn;
  if (OptimisationRun()) {
    int32_t mode = kStepMode;
    reportSeam().reportStepResults(mode);
  }
  if (Verbosity() >= kOffsetTraceLevel)
    ReportLine(" NOISE ANALYSIS:  FIF =" + common::fmtE(fn, 16, 8, 1));

  if (gMemory.firstMark) {
    ops.reevaluate(YK, status);
    if (status != 0)
      return;
  }
  if (noise && IsOn(fl.OSCFLAG)) {
    common::MsgRptD(mk::kNotAvailable, common::kSevError, common::kModeDeliver, kOscNoise);
    status = -1;
    return;
  }
  if (ops.poll() == 1) {
    status = kStopStatus;
    return;
  }
  fn = std::max(fn, kMinOffsetFreq);

  sp.SideFreq[0] = fn;
  sp.SidebandOff = 0;
  guard.sidebandPlan(true);
  ops.buildSpectrum(status);
  if (status != 0)
    return;
  std::array<bool, kMaxNoiseSidebands> negative{};
  for (int32_t j = 1; j <= z.nsb; ++j)
    negative[static_cast<size_t>(j - 1)] = SidebandFreq(j, fn, f1) < 0.0;
  const auto conjugateNegative = [&] {
    for (int32_t j = 1; j <= z.nsb; ++j)
      if (negative[static_cast<size_t>(j - 1)])
        std::transform(YK.begin() + static_cast<ptrdiff_t>(StackAt(z.n, 1, 1, j)),
                       YK.begin() + static_cast<ptrdiff_t>(StackAt(z.n, 1, 1, j + 1)),
                       YK.begin() + static_cast<ptrdiff_t>(StackAt(z.n, 1, 1, j)),
                       [](NoiseCplx v) { return std::conj(v); });
  };
  if (first || !gMemory.reuse) {
    if (first && (gMemory.reuse || detMode))
      std::copy(YK.begin() + static_cast<ptrdiff_t>(StackAt(z.n, 1, 1, 1)),
                YK.begin() + static_cast<ptrdiff_t>(StackAt(z.n, 1, 1, z.H + 1)),
                YK.begin() + static_cast<ptrdiff_t>(StackAt(z.n, 1, 1, z.nsb + 1)));
    guard.swapped(first && gMemory.reuse);
    ops.linCalc(caller[0], YK, ComplexView(caller[2]), status);
    if (status != 0)
      return;
    conjugateNegative();
  } else {
    PassGuard::SwapPlanes(YK, z.n, z.H);
    guard.swapped(true);
  }

  ConversionWork w{z.N, z.nsb, z.q, temps.nn, temps.pp1, temps.pp2, temps.n3, temps.ni, temps.nd};
  LoadLinearBlocks(YK, z.n, w);
  SetFlag(sp.SidebandOff, true);
  ops.buildSpectrum(status);
  if (status != 0)
    return;
  guard.sidebandPlan(false);
  if (!anyRow && !detMode)
    return;

  const bool linearNoise = noise && z.m >= z.n;
  NoiseSources sources(z.N, z.nsb);
  // The linear subnetwork's noise enters with the output port of each row: the devices' own
  // sources first, the row's linear part on a copy of them.
  const auto rowSources = [&](int32_t o) {
    NoiseSources withLinear = sources;
    if (linearNoise)
      withLinear.AddLinear(YKn, z.m, o, std::span<const bool>(negative.data(), static_cast<size_t>(z.nsb)));
    return withLinear;
  };
  DeviceLoop(ops, caller, z, fn, f1, false, noise, w, noise ? &sources : nullptr, status);
  if (status != 0)
    return;

  if (detMode) {
    NoiseCplx D;
    common::CplxDet(w.conv, z.M, z.M, w.scale, w.pivots, D);
    if (runOptions().logscale != 0.0) {
      if (first) {
        gMemory.reference = ZeroOffsetDeterminant(ops, caller, z, f1, w, status);
        if (status != 0)
          return;
      }
      if (gMemory.reference > 0.0 && std::isfinite(gMemory.reference))
        LogMagC(gMemory.reference, D);
      else
        common::MsgRptI(mk::kNoiseZeroReference, common::kSevWarning, common::kModeDeliver);
    }
    res.determinant = D;
    out.value(kDetReSlot) = D.real();
    out.value(kDetImSlot) = D.imag();
    int32_t mode = kStepMode;
    reportSeam().reportStepResults(mode);
    return;
  }

  FactorConversion(w, status);
  if (status != 0)
    return;
  res.words = NoiseResultWords{};
  res.words.offset = fn;
  for (auto &r : res.rows)
    r = NoiseRowResult{};
  const bool optimising = OptimisationRun();
  const std::span<NoiseCplx> rhs = temps.n1, tauRow = temps.n2;
  const int32_t rowCode = mixer ? kMixerCode : mixerNoise ? kMixerNoiseCode : kOneToneCode;
  const int32_t last = std::min(out.count, kMaxOutputs);
  // An output the loop below gives no value keeps none: the tables print it as undefined.
  if (!optimising)
    for (int32_t i = 2; i <= last; ++i)
      if (IsNoisePassKind(out.at(i).code))
        out.value(i) = kUndefinedValue;
  bool analysedAny = false;
  for (int32_t i = 1; i <= last; ++i) {
    if (i == 1 && out.count > 1)
      continue;
    OutputQuantity &row = out.at(i);
    // Row 1 alone, or no row analysed: the step is still reported once, at the last row.
    const auto skip = [&] {
      if (!analysedAny && i == last && !optimising) {
        int32_t code = rowCode;
        reportSeam().reportStepResults(code);
      }
    };
    if (i == 1 || !Analysed(row.code, noise, mixer)) {
      skip();
      continue;
    }
    NoiseResultWords words;
    words.offset = fn;
    NoiseRowNoValue noValue = NoiseRowNoValue::kNone;
    if (!mixer && !mixerNoise) {
      words.outFreq = f2 - f1;
      const int32_t h = row.h1;
      const int32_t o = z.N + row.p1;
      if (h < 1 || h > z.H || row.p1 < 1 || o > z.n) {
        Warn(i, h * f1 + fn);
        skip();
        continue;
      }
      TransferRow(w, YK, z.n, o, 2 * h + 1, rhs);
      TransferRow(w, YK, z.n, o, 2 * h, tauRow);
      if (noise) {
        // The carrier's noise is what reaches the load at port o: the load's own noise is left out,
        // as the noise figures leave it out.
        NoiseSources all = rowSources(o);
        if (linearNoise)
          all.RemoveTermination(YK, z.n, o, hbPorts()[static_cast<size_t>(row.p1 - 1)].value,
                                PortTemperature(row.p1));
        const std::vector<NoiseCplx> U = all.OutputRow(rhs, 2 * h + 1);
        const std::vector<NoiseCplx> L = all.OutputRow(tauRow, 2 * h);
        const SidebandNoise sn = NoiseCombine(U, L, all.C(), all.size());
        const CarrierNoise cn = CarrierNoiseOf(sn, hbLinCurrents().CK(h, o));
        words.upper = sn.upper;
        words.lower = sn.lower;
        if (IsUndefinedValue(cn.rf))
          noValue = NoiseRowNoValue::kNoCarrier;
        words.rfDb = NoiseDb(cn.rf);
        words.phDb = NoiseDb(cn.ph);
        words.amDb = NoiseDb(cn.am);
        // The row is printed and handed on in dBc/Hz, as its unit says, without a conversion.
        if (!optimising)
          out.value(i) = row.code == kPhaseNoise       ? words.phDb
                         : row.code == kAmplitudeNoise ? words.amDb
                                                       : words.rfDb;
      }
    } else {
      std::array<int32_t, 4> &def = out.OutFreqDef[static_cast<size_t>(i - 1)];
      double fo = def[0] * f1 + def[1] * f2;
      if (fo < 0.0) {
        fo = -fo;
        def[0] = -def[0];
        def[1] = -def[1];
      }
      const double fi = def[2] * f1 + def[3] * f2;
      words.outFreq = fo;
      words.inFreq = fi;
      const int32_t io = SidebandIndex(fo, f1);
      const int32_t ii = SidebandIndex(fi, f1);
      const int32_t o = z.N + row.p1;
      const int32_t p = z.N + row.p2;
      if (io < 1 || io > z.nsb || ii < 1 || ii > z.nsb || row.p1 < 1 || row.p2 < 1 || o > z.n || p > z.n) {
        Warn(i, io < 1 || io > z.nsb ? fo : fi);
        skip();
        continue;
      }
      // A transfer within the rounding of its terms is 0: the conversion gain is 0, and no noise
      // figure refers the output's noise to an input that reaches nothing of it.
      const Transfer t = ConversionTransfer(w, YK, z.n, o, p, io, ii, rhs);
      const NoiseCplx zin = Raised(hbPorts()[static_cast<size_t>(row.p2 - 1)].value);
      const NoiseCplx zout = Raised(hbPorts()[static_cast<size_t>(row.p1 - 1)].value);
      const bool none = t.none(zin, zout);
      const NoiseCplx Z = none ? NoiseCplx() : t.value;
      const double G = ConversionGain(Z, zin, zout);
      words.gainDb = NoiseDb(G);
      double F = kUndefinedValue;
      if (mixerNoise && none) {
        noValue = NoiseRowNoValue::kNoTransmission;
        words.nfDb = kUndefinedValue;
      } else if (mixerNoise) {
        const NoiseSources all = rowSources(o);
        const std::vector<NoiseCplx> tau = all.OutputRow(rhs, io);
        const double Nio = NoiseForm(tau, all.C(), tau, all.size()).real();
        const double Nin = kFourK * kStandardNoiseTemp * zin.real() * std::norm(Z);
        F = NoiseFactor(Nio, Nin, PortTemperature(row.p2));
        words.nfDb = NoiseDb(F);
      }
      if (optimising) {
        // The optimiser's goals take the gain's logarithm: a gain of 0 is held at the floor.
        if (row.code == kMixerOutput)
          out.value(i) = std::max(G, kNoiseTiny);
      } else if (mixer) {
        out.value(i) = G;
      } else {
        out.value(i) = F;
        if (i < kMaxOutputs)
          out.value(i + 1) = G;
      }
    }
    res.words = words;
    res.rows[static_cast<size_t>(i - 1)] = {true, row.code, words, noValue};
    analysedAny = true;
    if (!optimising) {
      int32_t code = rowCode;
      reportSeam().reportStepResults(code);
    }
  }
}

void hb_noise_with_temps(std::span<const std::span<double>, 6> caller, int32_t n, int32_t p, int32_t q,
                         int32_t &status) {
  using Complex = std::complex<double>;
  std::array<std::vector<Complex>, 2> pp;
  std::vector<Complex> nn;
  std::array<std::vector<Complex>, 5> nv;
  std::array<std::vector<Complex>, 2> qv;
  std::vector<double> nd;
  std::vector<int32_t> ni;
  // The vectors also serve the factorisation of a device's p x p matrices: max(n, p) long.
  const int32_t v = std::max(n, p);
  bool ok = AllocateArray(nn, ArrayElements({n, n})) && AllocateArray(nd, ArrayElements({v})) &&
            AllocateArray(ni, ArrayElements({v}));
  for (auto &m : pp)
    ok = ok && AllocateArray(m, ArrayElements({p, p}));
  for (auto &m : nv)
    ok = ok && AllocateArray(m, ArrayElements({v}));
  for (auto &m : qv)
    ok = ok && AllocateArray(m, ArrayElements({q}));
  if (!ok) {
    status = kStoreAllocFailed;
    return;
  }
  status = 0;
  const HbNoiseTemps temps{pp[0], pp[1], nn, nv[0], nv[1], nv[2], nv[3], nv[4], qv[0], qv[1], nd, ni};
  HbNoise(temps, caller, status);
}

} // namespace qjeng
