// The option validation of a harmonic-balance run and the solvers' iteration options.
#include "engine/hb/setup/ana_flags.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "common/msg/error_report.h"
#include "common/msg/text_output.h"
#include "common/msgkeys.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/core/options/control_options.h"
#include "engine/core/options/run_options.h"
#include "engine/hb/setup/nl_records.h"
#include "engine/hb/setup/sampling_plan.h"
#include "engine/hb/setup/tone_lines.h"
#include "engine/hb/solver/jacobian/jacobian_array.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

// Turns the run options and the analysis records into the control, state and sampling words that
// the harmonic-balance solvers read. SetAnaFlags works through numbered steps, and each step
// relies on words the earlier ones wrote: flags are checked against the type, orders are loaded
// and checked, the plan may be cut to one tone, and transform sizes, spectrum and unknown count
// follow from what is left. A failing check reports a message, sets a nonzero status and ends the
// sequence. GetIterOpts comes afterwards, since it reads the harmonic order and flags settled
// there.
constexpr int32_t kNyquistTones = 2; // 1191: the tones one of which must be swept

// The three Refuse helpers report and set status to -1 but do not stop the caller, which has to
// return by itself; hence the "return Refuse(...)" form wherever more checks follow.
void Refuse(int32_t key, int32_t &status) {
  common::MsgRptI(key, common::kSevError, common::kModeDeliver);
  status = -1;
}

void RefuseText(int32_t key, std::string_view text, int32_t &status) {
  common::MsgRptI(key, common::kSevError, common::kModeDeliver, text);
  status = -1;
}

void RefuseInt(int32_t key, int32_t value, int32_t &status) {
  common::MsgRptI(key, common::kSevError, common::kModeDeliver, common::kAbsentText, value);
  status = -1;
}

// Drops the fraction toward zero, so range checks made on the result are wider than they look: a
// verbosity of 7.9 counts as 7 and -0.5 as 0, and both pass.
int32_t Truncated(double v) { return static_cast<int32_t>(v); }

void ReportLine(const std::string &text) { common::WriteMessage(common::kDestLog, text); }

std::string FlagText(std::string_view name, int32_t flag) {
  return std::string(name) + " =" + (IsOn(flag) ? " T" : " F");
}

void ListFlags(const AnalysisFlags &af) {
  ReportLine("Control Flags:");
  ReportLine(FlagText("OPTIMFLAG", af.OPTIMFLAG) + "  " + FlagText("OSCFLAG", af.OSCFLAG) + "  " +
             FlagText("OSCDESIGN", af.OSCDESIGN));
  ReportLine(FlagText("NOISEFLAG", af.NOISEFLAG) + "  " + FlagText("SSMIXER", af.SSMIXER) + "  " +
             FlagText("LinSSAna", af.LinSSAna));
  ReportLine(FlagText("Stability", af.Stability) + "  " + FlagText("NyqPlot", af.NyqPlot) + "  " +
             FlagText("DCTRACK", af.DCTRACK));
}

void ListPlan(const HbCtl &c, const HbState &s) {
  const std::array<std::pair<const char *, int32_t>, 6> rows{{{"IMD   =", c.IMD},
                                                              {"NTD   =", c.tones},
                                                              {"NH    =", s.NH},
                                                              {"NO    =", s.NO},
                                                              {"NB    =", s.NB},
                                                              {"MAXOR =", s.MAXOR}}};
  for (const auto &[name, value] : rows)
    ReportLine(std::string(name) + " " + std::to_string(value));
}

// Steps 1 to 4: the per-run words.
void ResetRunWords(int32_t &status) {
  HbCtl &c = hbCtl();
  HbState &s = hbState();
  HbSampl &sm = hbSampl();
  AnalysisFlags &af = analysisFlags();
  SwpTab &sw = swpTab();
  // LoadOrders later refuses a Nyquist plot when toneCount is 0; clearing it here keeps a count
  // from an earlier run from satisfying that check.
  sw.count = sw.toneCount = sw.sourceCount = 0;
  status = 0;
  hbSpectrum().PointCount = 1;
  s.secondPointWord = 1;
  rfSourceTable() = RfSourceTable{};
  outputQuantityTable().count = 0;
  SetFlag(c.linearisedWord, true);
  SetFlag(c.newtonWord2, true);
  SetFlag(c.linearisedWord2, true);
  hbDims().NewtonRetries = 0;
  SetFlag(c.resultsEachPoint, true);
  SetFlag(c.reportEachPoint, true);
  c.pointState = c.runWord = c.sweepBookkeeping = 0;
  c.oscWord = 0;
  sm.solveCount = 0;
  af.dcAnnotation = 0;
  c.newtonWord3 = 0;
  c.modulationOutput = 0;
  // Step 2.
  sm.passCount = 1;
  // Derived afresh on each run: the plot needs the stability flag together with either the
  // linearised or the mixer analysis.
  SetFlag(af.NyqPlot, (IsOn(af.LinSSAna) || IsOn(af.SSMIXER)) && IsOn(af.Stability));
  c.foldedParams = 0;
  af.devNoisePass = af.keepFlag = 0;
  sm.multiToneNoise = 0;
  // Step 3: the per-port words hold HbSampl::kPortWords ports; a larger circuit is refused before
  // any is written.
  if (!IsOn(af.SSMIXER) && !IsOn(af.NOISEFLAG)) {
    af.keepFlag = af.OSCFLAG;
  } else {
    SetFlag(hbSpectrum().SidebandOff, true);
    const int32_t ports = hbDims().devicePorts + hbDims().externalPorts;
    // A count equal to kPortWords is still accepted, as the fill below then ends exactly at the
    // end of the array. On refusal the words of step 4 are not reset.
    if (ports < 0 || ports > HbSampl::kPortWords) {
      common::MsgRptI(mk::kElabAllPorts, common::kSevError, common::kModeDeliver, common::kAbsentText,
                      HbSampl::kPortWords);
      status = -1;
      return;
    }
    std::fill_n(sm.portWord.begin(), ports, 0);
    af.keepFlag = IsOn(af.LinSSAna) ? 0 : -1;
  }
  // Step 4.
  c.dcAnnotWord = c.gradientWord = c.errorEvalWord = 0;
}

// Step 8: the analysis flags against the type.
void CheckFlagsAgainstType(int32_t type, int32_t &status) {
  AnalysisFlags &af = analysisFlags();
  const bool oscType = type == kTypeHarmonicsOsc || type == kTypeDiamondOsc || type == kTypeBoxOsc;
  // Order matters only for which message is given. Noise and mixer ask for different types here,
  // so an oscillator run with both flags on is refused whatever its type.
  if (IsOn(af.OSCFLAG)) {
    if (!oscType)
      return Refuse(mk::kHbOscWrongType, status);
    if (IsOn(af.LinSSAna))
      return Refuse(mk::kHbOscLinearised, status);
    if (IsOn(af.NOISEFLAG) && type != kTypeHarmonicsOsc)
      return Refuse(mk::kHbOscNoiseType, status);
    if (IsOn(af.SSMIXER) && type != kTypeBoxOsc)
      return Refuse(mk::kHbMixerType, status);
    return;
  }
  if (oscType)
    return Refuse(mk::kHbOscTypeNoOsc, status);
  // A linearised run leaves here, so the mixer and noise rules below do not restrict its type.
  // LoadOrders later replaces its plan with a single tone.
  if (IsOn(af.LinSSAna)) {
    if (IsOn(af.OPTIMFLAG))
      Refuse(mk::kHbLinearisedOptim, status);
    return;
  }
  if (IsOn(af.SSMIXER)) {
    // With both flags on, noise wins and the mixer flag is cleared in the shared block for the
    // rest of the run, yet the type must still be kTypeBox.
    if (IsOn(af.NOISEFLAG))
      af.SSMIXER = 0;
    if (type != kTypeBox)
      Refuse(mk::kHbMixerType, status);
  } else if (IsOn(af.NOISEFLAG) && type == kTypeDiamond) {
    Refuse(mk::kHbNoiseImd, status);
  }
}

// Step 11 outside linear-sweep mode: the orders and the tone checks.
void LoadOrders(int32_t &status) {
  HbCtl &c = hbCtl();
  HbState &s = hbState();
  const AnalysisFlags &af = analysisFlags();
  std::array<int32_t, 3> kinds{};
  GetToneKinds(kinds, 3, status);
  if (status != 0)
    return;
  hbSpectrum().DevTone = kinds;
  GetAnaOrders(s.NH, s.NO, s.NB, s.MAXOR);
  const bool noise = IsOn(af.NOISEFLAG) && !IsOn(af.LinSSAna);
  if (noise) {
    // Single-tone noise is given one sideband and the harmonic order as its mixer order, NH = 7
    // giving NO = 7, so that it passes the two-tone checks further down, which test NO and NB.
    if (c.tones <= 1) {
      s.NB = 1;
      s.NO = s.NH;
    } else if (s.NB != 1) {
      return Refuse(mk::kHbNoiseSidebands, status);
    }
  }
  if (IsOn(af.SSMIXER) && s.NB != 1)
    return Refuse(mk::kHbMixerSidebands, status);
  // Overwrites the plan read from the records with the fundamental alone. It runs after the
  // sideband checks, which therefore still see the orders as read. If both conditions below hold,
  // the linearised one comes last and decides the type.
  const auto singleTone = [&](int32_t type) {
    c.IMD = type;
    c.tones = 1;
    s.NH = 1;
    s.NO = s.NB = s.MAXOR = 0;
  };
  if (IsOn(af.OSCDESIGN))
    singleTone(kTypeHarmonicsOsc);
  if (IsOn(af.LinSSAna))
    singleTone(kTypeHarmonics);
  // Without noise, one tone is checked by NH alone: a positive order has its tone checked, 0
  // passes with no tone check, and a negative one is refused. Single-tone noise takes the other
  // branch.
  if (c.tones == 1 && !noise) {
    if (s.NH > 0)
      ChkTones(1, status);
    else if (s.NH < 0)
      RefuseText(mk::kDevParNonNegative, "The number of harmonics ", status);
  } else {
    ChkTones(2, status);
    if (status != 0)
      return;
    // The diamond types are bounded by MAXOR, the remaining ones by NO and NB. The message carries
    // the smallest order allowed, not the value that was found.
    if (c.IMD == kTypeDiamond || c.IMD == kTypeDiamondOsc) {
      if (s.MAXOR < kMinImdOrder)
        RefuseInt(mk::kHbImdOrder, kMinImdOrder, status);
    } else if (s.NO < 1) {
      RefuseText(mk::kDevParPositive, "The harmonic order for mixer analysis", status);
    } else if (s.NB < 1) {
      RefuseText(mk::kDevParPositive, "The number of sidebands for mixer analysis", status);
    }
  }
  if (status != 0)
    return;
  if (IsOn(af.NyqPlot) && swpTab().toneCount == 0)
    RefuseInt(mk::kHbNyquistNoSweep, kNyquistTones, status);
}

} // namespace

// DC has one real value and each line a real and an imaginary part: 2 states with H = 5 give 22
// unknowns, and with H = 0 they give 2.
int32_t UnknownCount(int32_t states, int32_t H) { return states * (H > 0 ? 2 * H + 1 : 1); }

// The order of the steps is part of the contract. The flags must be settled before the orders are
// judged by them, and the orders must be final before transform sizes and spectrum are built.
void SetAnaFlags(int32_t &status) {
  ResetRunWords(status);
  if (status != 0)
    return;
  HbCtl &c = hbCtl();
  HbState &s = hbState();
  AnalysisFlags &af = analysisFlags();

  // Step 5: verbosity.
  c.verbosity = Truncated(runOptions().verbose);
  if (c.verbosity < 0 || c.verbosity > kMaxVerbosity) {
    common::MsgRptR(mk::kHbOptionRange, common::kSevError, common::kModeDeliver, "VERBOSE",
                    common::kAbsentInt, 0.0F, static_cast<float>(kMaxVerbosity));
    status = -1;
    return;
  }
  // Shows the flags after the reset has derived NyqPlot but before step 8, which may still clear
  // SSMIXER.
  if (c.verbosity >= kFlagsVerbosity)
    ListFlags(af);

  // Steps 6 and 7: the type.
  const bool linearSweep = false; // no nonlinear point runs inside the linear sweep in this system
  c.IMD = linearSweep ? kTypeHarmonics : static_cast<int32_t>(GetAnaType());
  if (c.IMD == kTypeModulation)
    return RefuseText(mk::kNotAvailable, "Digital Signal Modulation", status);
  if (c.IMD >= kTypeDiamond3)
    return RefuseText(mk::kNotAvailable, "Three Tone Analysis", status);
  if (c.IMD != kTypeHarmonics && c.IMD != kTypeHarmonicsOsc && c.IMD != kTypeDiamond && c.IMD != kTypeBox &&
      c.IMD != kTypeDiamondOsc && c.IMD != kTypeBoxOsc) {
    common::MsgRptI(mk::kHbUnknownType, common::kSevError, common::kModeHold);
    common::MsgRptI(mk::kStepAbandoned, common::kSevError, common::kModeDeliver);
    status = -1;
    return;
  }

  // Step 8.
  CheckFlagsAgainstType(c.IMD, status);
  if (status != 0)
    return;

  // Step 9. The large-signal word stands until the linearised and noise passes clear it around
  // their small-signal solves (the port terminations then take their noise roles).
  SetFlag(af.largeSignal, true);
  c.tones = c.IMD / 10;
  // Set while tones still holds the count of the requested type. Step 13 cuts tones to 1, and
  // after that this word is what records that the noise run began with several tones.
  if (IsOn(af.NOISEFLAG) && !IsOn(af.LinSSAna))
    SetFlag(hbSampl().multiToneNoise, c.tones > 1);

  // Step 10: outputs and stopping.
  s.RNorm = runOptions().rnorm;
  // An rnorm of 0 gives an inverse of 0 rather than a division by zero.
  s.RNormInv = s.RNorm != 0.0 ? 1.0 / s.RNorm : 0.0;
  s.printLevel = Truncated(runOptions().iprint);
  // Any print level asks for the report of a point's start in every kind of analysis; the
  // oscillator search narrows it to level 2 while it searches.
  SetFlag(s.printState, s.printLevel >= 1);
  const double istop = runOptions().istop;
  c.istop = static_cast<int32_t>(istop);
  // An option left unset skips the range check. A set one has to truncate to 0 or 1, so 1.9 is
  // accepted and 2 is refused.
  if (istop != NotSetMarker && (c.istop < 0 || c.istop > 1))
    return RefuseText(mk::kHbIStopRange, "ISTOP", status);
  SetFlag(swpTab().restart, Truncated(runOptions().hreset) != 0);

  // Step 11: orders.
  LoadOrders(status);
  if (status != 0)
    return;

  // Step 12: tone frequencies.
  std::array<double, 3> f{};
  GetToneFreq(f, status);
  if (status != 0)
    return;
  // Tone 1 is used as it was read; tones 2 and 3 are converted in place. The frequencies stay in
  // the local array until both conversions succeed, so a failure leaves toneFreq untouched.
  for (int32_t t : {2, 3}) {
    DevToAbs(t, f[static_cast<size_t>(t - 1)], status);
    if (status != 0)
      return;
  }
  s.toneFreq = f;

  // Step 13: the small-signal runs of two tones keep a single-tone plan of the first.
  if ((IsOn(af.NOISEFLAG) || IsOn(af.SSMIXER)) && c.tones >= 2) {
    // NH has to take NO before NO is cleared below. A plan with NH = 3, NO = 4 and NB = 1 becomes
    // one tone with 4 harmonics. Linearised runs already have one tone from LoadOrders and skip
    // this step.
    s.NH = s.NO;
    c.IMD = IsOn(af.OSCFLAG) ? kTypeHarmonicsOsc : kTypeHarmonics;
    c.tones = 1;
    s.NO = s.NB = s.MAXOR = 0;
  }

  // Step 14: device work arrays.
  const int32_t perDevice = IsOn(af.LinSSAna) ? kDevWorkLinearised : 1;
  // Kept apart from status so that any allocation failure is reported and returned as -1, like the
  // other refusals here.
  int32_t allocStatus = 0;
  devwork_alloc(kDevWorkFixed, perDevice, nlDevTab().count, allocStatus);
  if (allocStatus != 0) {
    Refuse(mk::kWorkStorage, status);
    return;
  }

  // Step 15: transform lengths.
  HbSampOpt &so = hbSampOpt();
  so.exponent = {Truncated(runOptions().xsamp), Truncated(runOptions().ysamp), Truncated(runOptions().zsamp)};
  SetFftSizes(status);
  if (status != 0)
    return;

  // Step 16.
  if (c.verbosity >= kPlanVerbosity)
    ListPlan(c, s);

  // Step 17.
  BuildSpectrum(status);
  if (status != 0)
    return;

  // Step 18.
  hbSampl().UnknownCount = UnknownCount(hbDims().states, hbSpectrum().lines);
}

// Copies the options without range checks, and the status it returns is always 0.
void GetIterOpts(int32_t &status) {
  status = 0;
  HbCtl &c = hbCtl();
  HbState &s = hbState();
  const AnalysisFlags &af = analysisFlags();
  SetFlag(c.AnaDer, Truncated(runOptions().anader) != 0);
  s.q = runOptions().q;
  // With newttype 0 the order follows NH as SetAnaFlags left it, including the value step 13 moved
  // there; otherwise the diag option gives it.
  s.DiagOrder = Truncated(runOptions().newttype) == 0 ? s.NH : Truncated(runOptions().diag);
  s.maxIter = Truncated(runOptions().maxiter);
  s.pth = runOptions().pth;
  s.itqmin = Truncated(runOptions().itqmin);
  s.cfnewt = runOptions().cfnewt;
  s.qnmax = runOptions().qnmax;
  s.printStep = Truncated(runOptions().printstep);
  c.istart = Truncated(runOptions().istart);
  s.nitc = Truncated(runOptions().nitc);
  s.nith = Truncated(runOptions().nith);
  const DevFamilyTable &ft = devFamilyTable();
  std::vector<int32_t> &ad = hbSampl().familyAnaDer;
  // Resized and zeroed first, so families the loop does not reach, because it stops at the first
  // one without a row, keep 0.
  ad.assign(static_cast<size_t>(ft.count()), 0);
  for (int32_t f = 1; f <= ft.count() && HasFamilyRow(f); ++f) {
    const int32_t option = ft.row(f).adOption;
    // Family rows count from 1 and this vector from 0. An option number of 0 or less means no
    // lookup is made and the flag stays off.
    SetFlag(ad[static_cast<size_t>(f - 1)], option > 0 && Truncated(ctrlGetValue(option)) != 0);
  }
  // Oscillator and stability runs use choice 1 whatever the newton option says.
  c.newtonChoice = (IsOn(af.OSCFLAG) || IsOn(af.Stability)) ? 1 : Truncated(runOptions().newton);
}

} // namespace qjeng
