// The evaluation of the user-defined device elements on the sampling plan.
#include "engine/hb/solver/user_devices.h"

#include <algorithm>
#include <array>
#include <complex>
#include <string_view>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/text/text.h"
#include "common/transform/hb_fft.h"
#include "common/transform/hb_words.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/services/array_store.h"
#include "engine/devices/contract/port_waves.h"
#include "engine/devices/usr_dev_slots.h"
#include "engine/hb/solver/hb_setup_sink.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

using Vec10 = std::array<double, kUserDeviceMaxPorts>;

// What the user routines are told they left unset.
constexpr std::string_view kVoltagesText = "device port voltages";
constexpr std::string_view kCurrentsText = "device port currents";
constexpr std::string_view kAuxText = "values to the auxilliary equations";
// This many values are copied into a Vec10, so it must not exceed kUserDeviceMaxPorts.
constexpr int32_t kParameters = 10;

// The per-sample vectors; the outputs keep what the last call left, the first-call flag is
// cleared at the first evaluation of a solve.
struct UserDeviceVectors {
  Vec10 parameters{}, v{}, vDelayed{}, dvdt{};
  Vec10 voltOut{}, voltDeriv{}, currOut{}, currDeriv{};
  std::vector<double> aux;
  int32_t firstCall = 0;
};
// One set serves all elements, and it lives on between evaluations. Two evaluations must therefore
// not run at the same time.
UserDeviceVectors gVectors;
UserDeviceTimers gTimers;

// The element as the set-up reads it.
void ReadElement(int32_t k, UsrDev &dev, int32_t &status) { hbSetupSink().GetUsrDev(k, dev, status); }

double Now() {
  double seconds = 0.0;
  common::ClkElaps(seconds);
  return seconds;
}

// Decides when the first-call flag is cleared and when the routines' outputs are checked for unset
// values; later iterations skip that check.
bool FirstEvaluation() { return hbState().iterationCounter == 0; }

// The message takes 32-bit numbers, so a larger value is clamped: 3,000,000,000 is reported as
// 2,147,483,647.
void Refuse(std::string_view what, int64_t value, int32_t limit) {
  common::MsgRptI(mk::kHbSizeLimit, common::kSevError, common::kModeDeliver, what,
                  static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)), limit);
}

// The element's first port, state and auxiliary value (1-based) and its entries of the extra-state
// list; false when the element has none.
struct ElementPlace {
  int32_t firstPort = 0, firstState = 0, firstAux = 0;
  int32_t ports = 0, aux = 0;
};
// k counts from 1 and must be present in both the device table and the set-up's list. On false,
// place is left as it was.
bool PlaceOf(int32_t k, ElementPlace &place) {
  const NlDevTab &tab = nlDevTab();
  const HbUserElements &user = hbUserElements();
  if (k < 1 || static_cast<size_t>(k) > user.elements.size() ||
      static_cast<size_t>(k) > tab.userDevices.size())
    return false;
  const UserDevEntry &e = tab.userDevices[static_cast<size_t>(k - 1)];
  const UserElementRange &r = user.elements[static_cast<size_t>(k - 1)];
  place = {e.firstPort, e.firstState, e.firstAux, r.ports, r.aux};
  return true;
}

// The range test comes first because the state number indexes a table. A number outside the range
// counts as not delayed, and in the two functions below as not defined.
bool Delayed(int32_t state) { return IsNlPort(state) && portWaveControl().portDelay(state).delayed; }
bool VoltDefined(int32_t p) {
  return IsNlPort(p) && nonlinearPortTable().voltDefined[static_cast<size_t>(p - 1)] != 0;
}
bool CurrDefined(int32_t p) {
  return IsNlPort(p) && nonlinearPortTable().currDefined[static_cast<size_t>(p - 1)] != 0;
}

// The groups of the work array, S samples each, in order.
struct WorkLayout {
  int32_t S = 0;
  int32_t n = 0;
  int32_t naux = 0;
  bool derivatives = false, flagA = false, flagB = false;
  int32_t delayed = 0;
  // These are group numbers, not sample offsets; Group multiplies them by S. Only total is a
  // number of samples.
  int64_t v = 0, dvdt = 0, vDelayed = 0, aux = 0, voltOut = 0, currOut = 0, voltDeriv = 0, currDeriv = 0,
          total = 0;
};
// Example: 2 ports, 1 auxiliary value, derivatives on, one delayed state, only dv set, S = 16. The
// groups start at v 0, dvdt 2, vDelayed 4, aux 5, voltOut 6, currOut 8 and voltDeriv 10, and the
// total is 12 x 16 = 192. An absent group takes no room and shares its number with the next one,
// so test its flag or count before using it.
WorkLayout Layout(const UsrDev &dev, const ElementPlace &place, int32_t S) {
  WorkLayout w;
  w.S = S;
  w.n = dev.nprt;
  w.naux = dev.naux;
  w.derivatives = dev.dsv != 0;
  w.flagA = dev.dv != 0;
  w.flagB = dev.di != 0;
  for (int32_t i = 0; i < w.n; ++i)
    w.delayed += Delayed(place.firstState + i) ? 1 : 0;
  int64_t groups = 0;
  w.v = groups;
  groups += w.n;
  w.dvdt = groups;
  groups += w.derivatives ? w.n : 0;
  w.vDelayed = groups;
  groups += w.delayed;
  w.aux = groups;
  groups += w.naux;
  w.voltOut = groups;
  groups += w.n;
  w.currOut = groups;
  groups += w.n;
  w.voltDeriv = groups;
  groups += w.flagA ? w.n : 0;
  w.currDeriv = groups;
  groups += w.flagB ? w.n : 0;
  w.total = groups * S;
  return w;
}

// Group g (first group number) entry i (0-based) as a span of S samples.
std::span<double> Group(std::span<double> work, const WorkLayout &w, int64_t g, int32_t i) {
  // No bounds are checked here; UdmDevEval compares the total with the work array before the first
  // use. With S = 16, group 8 entry 1 covers samples 144 to 159.
  return work.subspan(static_cast<size_t>((g + i) * w.S), static_cast<size_t>(w.S));
}

// Each refusal reports its own message, so callers only pass the failure on. The place is found
// first because the later checks compare the element's counts with the room the set-up reserved
// for it.
bool ValidCounts(int32_t k, const UsrDev &dev, ElementPlace &place) {
  if (!PlaceOf(k, place)) {
    Refuse("number of user-defined device elements", k,
           static_cast<int32_t>(hbUserElements().elements.size()));
    return false;
  }
  // The per-sample vectors have kUserDeviceMaxPorts entries, so this bound keeps the loops over
  // ports inside them.
  if (dev.nprt < 1 || dev.nprt > kUserDeviceMaxPorts) {
    Refuse("number of user-defined device ports", dev.nprt, kUserDeviceMaxPorts);
    return false;
  }
  if (dev.nprt > place.ports) {
    Refuse("number of user-defined device ports", dev.nprt, place.ports);
    return false;
  }
  if (dev.naux < 0 || dev.naux > place.aux) {
    Refuse("number of auxiliary equations", dev.naux, place.aux);
    return false;
  }
  // Ports and states are numbered consecutively, so both ends of each run are tested. firstAux has
  // to be at least 1 because firstAux - 1 is used as an index.
  if (!IsNlPort(place.firstPort) || !IsNlPort(place.firstPort + dev.nprt - 1) ||
      !IsNlPort(place.firstState) || !IsNlPort(place.firstState + dev.nprt - 1) || place.firstAux < 1) {
    Refuse("first port of a user-defined device", place.firstPort + dev.nprt - 1, kMaxNlPorts);
    return false;
  }
  return true;
}

// The outputs checked after a call on the first evaluation: false after message 1091.
bool OutputsSet(const UserDeviceVectors &x, const UsrDev &dev, int32_t firstPort, bool derivativePass) {
  // With neither flag there is a single pass, and it must set everything. With only dv set, the
  // first pass must give the voltages of ports whose voltage is not defined, while the currents
  // may wait for the derivative pass.
  const bool neither = dev.dv == 0 && dev.di == 0;
  // An exact comparison with the marker, so a routine that returns this very number is reported as
  // having left the output unset.
  const auto unset = [](double v) { return v == kUnsetOutput; };
  for (int32_t i = 0; i < dev.nprt; ++i) {
    const int32_t p = firstPort + i;
    const bool voltRequired = derivativePass ? !VoltDefined(p) : neither || (dev.dv != 0 && !VoltDefined(p));
    const bool currRequired = derivativePass ? !CurrDefined(p) : neither || (dev.di != 0 && !CurrDefined(p));
    std::string_view what;
    if (voltRequired && unset(x.voltOut[static_cast<size_t>(i)]))
      what = kVoltagesText;
    else if (currRequired && unset(x.currOut[static_cast<size_t>(i)]))
      what = kCurrentsText;
    if (!what.empty()) {
      common::MsgRptI(mk::kUsrDevUnset, common::kSevError, common::kModeDeliver, what, dev.umod);
      return false;
    }
  }
  // Auxiliary values are due only from the last pass: the single one when neither flag is set,
  // otherwise the derivative pass.
  if ((neither || derivativePass) && std::any_of(x.aux.begin(), x.aux.end(), unset)) {
    common::MsgRptI(mk::kUsrDevUnset, common::kSevError, common::kModeDeliver, kAuxText, dev.umod);
    return false;
  }
  return true;
}

// One pass over the samples with the routine `entry`; false after a reported failure.
bool SamplePass(UsrDevEntry entry, const UsrDev &dev, const ElementPlace &place, const WorkLayout &w,
                std::span<double> work, bool derivativePass) {
  UserDeviceVectors &x = gVectors;
  const bool first = FirstEvaluation();
  int32_t delayedAt = 0;
  std::array<int32_t, kUserDeviceMaxPorts> delayedGroup{};
  // Delayed states are numbered in port order. UdmDevEval fills their groups in the same order, so
  // both loops must change together, or a port would read another port's delayed voltage.
  for (int32_t i = 0; i < w.n; ++i)
    delayedGroup[static_cast<size_t>(i)] = Delayed(place.firstState + i) ? delayedAt++ : -1;
  for (int32_t s = 0; s < w.S; ++s) {
    const auto sample = [&](int64_t g, int32_t i) -> double & {
      return Group(work, w, g, i)[static_cast<size_t>(s)];
    };
    for (int32_t i = 0; i < w.n; ++i) {
      const size_t at = static_cast<size_t>(i);
      x.v[at] = sample(w.v, i);
      x.dvdt[at] = w.derivatives ? sample(w.dvdt, i) : 0.0;
      // A port without a delay is given its present voltage as the delayed one, so the routine can
      // read vDelayed for every port.
      x.vDelayed[at] = delayedGroup[at] >= 0 ? sample(w.vDelayed, delayedGroup[at]) : x.v[at];
    }
    // The derivative pass starts each sample from what the first pass stored for it. An output
    // still carrying the unset marker comes back with it, so the check after the call finds values
    // that neither routine set.
    if (derivativePass) {
      for (int32_t i = 0; i < w.n; ++i) {
        const size_t at = static_cast<size_t>(i);
        x.voltOut[at] = sample(w.voltOut, i);
        x.currOut[at] = sample(w.currOut, i);
        x.voltDeriv[at] = w.flagA ? sample(w.voltDeriv, i) : 0.0;
        x.currDeriv[at] = w.flagB ? sample(w.currDeriv, i) : 0.0;
      }
      for (int32_t a = 0; a < w.naux; ++a)
        x.aux[static_cast<size_t>(a)] = sample(w.aux, a);
    }
    // Marked anew before each sample, so a value from the previous sample cannot hide a missing
    // output. The derivative pass is left out because this would wipe the values just loaded.
    if (first && !derivativePass) {
      x.voltOut.fill(kUnsetOutput);
      x.currOut.fill(kUnsetOutput);
      std::fill(x.aux.begin(), x.aux.end(), kUnsetOutput);
      x.voltDeriv.fill(0.0);
      x.currDeriv.fill(0.0);
    }
    int32_t sampleIndex = s + 1, errorFlag = 0;
    // The routine gets a copy, so a change it makes to its parameters does not reach the next
    // sample.
    Vec10 parameters = x.parameters;
    entry(parameters, x.v, x.vDelayed, x.dvdt, x.voltOut, x.voltDeriv, x.currOut, x.currDeriv, x.aux,
          x.firstCall, sampleIndex, errorFlag);
    if (errorFlag != 0) {
      common::MsgRptI(mk::kUsrDevFailed, common::kSevError, common::kModeDeliver, common::kAbsentText,
                      dev.umod);
      return false;
    }
    if (first && !OutputsSet(x, dev, place.firstPort, derivativePass))
      return false;
    // The derivative pass writes over the first pass's results in the same groups, so afterwards
    // the work array holds the final outputs.
    for (int32_t i = 0; i < w.n; ++i) {
      sample(w.voltOut, i) = x.voltOut[static_cast<size_t>(i)];
      sample(w.currOut, i) = x.currOut[static_cast<size_t>(i)];
    }
    for (int32_t a = 0; a < w.naux; ++a)
      sample(w.aux, a) = x.aux[static_cast<size_t>(a)];
  }
  return true;
}

// The waveform into the spectrum's DC value and lines.
void ToSpectrum(std::span<const double> wave, PortSpectrum &to) {
  // The plan may have more lines than the spectrum can store. Clearing the target first leaves the
  // lines above H at zero instead of at values from an earlier evaluation.
  const int32_t H = std::clamp(common::spectrumPlan().H, 0, kPortLines);
  to = PortSpectrum{};
  common::WaveToSpec(wave, to.dc, std::span(to.lines).first(static_cast<size_t>(H)));
}

} // namespace

UserDeviceTimers &userDeviceTimers() { return gTimers; }

// The size is in doubles, or -1 after a reported refusal. It uses the same Layout as the
// evaluation, so the two agree as long as S is the same.
int64_t UserDeviceWorkSize(int32_t k, const UsrDev &dev, int32_t S) {
  ElementPlace place;
  if (!ValidCounts(k, dev, place))
    return -1;
  return Layout(dev, place, std::max(S, 1)).total;
}

// The unnamed argument is the length the caller allocated; the size of the span is what gets
// checked. Status is 0 on success and -1 on failure.
void UdmDevEval(int32_t k, std::span<double> work, int32_t, int32_t &status) {
  status = 0;
  const double start = Now();
  if (FirstEvaluation())
    gVectors.firstCall = 0;
  UsrDev dev;
  int32_t st = 0;
  ReadElement(k, dev, st);
  if (st != 0) {
    status = -1;
    return;
  }
  ElementPlace place;
  if (!ValidCounts(k, dev, place)) {
    status = -1;
    return;
  }
  const UsrDevPair slot = UsrDevSlot(dev.umod);
  // Both routines must exist, even for an element with neither derivative flag, whose second
  // routine is not called.
  if (slot.setup == nullptr || slot.eval == nullptr) {
    common::MsgRptI(mk::kUsrDevNumber, common::kSevError, common::kModeDeliver, common::kAbsentText, dev.umod,
                    kUsrDevSlots);
    status = -1;
    return;
  }
  const int32_t S = std::max(common::spectrumPlan().N, 1);
  const WorkLayout w = Layout(dev, place, S);
  // Must come before the first Group call, since taking a span outside the array is undefined.
  if (w.total > static_cast<int64_t>(work.size())) {
    Refuse("length of the user-defined device work array", w.total,
           static_cast<int32_t>(std::min<size_t>(work.size(), INT32_MAX)));
    status = -1;
    return;
  }
  UserDeviceVectors &x = gVectors;
  std::copy_n(dev.t.begin(), kParameters, x.parameters.begin());
  // Only newly added entries get the marker; existing ones keep their values from the last call.
  x.aux.resize(static_cast<size_t>(w.naux), kUnsetOutput);

  int32_t delayedAt = 0;
  for (int32_t i = 0; i < w.n; ++i) {
    const int32_t s = place.firstState + i;
    GetPortV(s, Group(work, w, w.v, i));
    if (w.derivatives)
      GetPortdVdt(s, Group(work, w, w.dvdt, i));
    if (Delayed(s))
      GetPortVDly(s, Group(work, w, w.vDelayed, delayedAt++));
  }
  if (!SamplePass(slot.setup, dev, place, w, work, false)) {
    status = -1;
    return;
  }
  const double sampled = Now();
  // The sample-loop time also covers reading the element and filling the port waveforms. The
  // derivative pass below is in neither timer.
  gTimers.sampleLoop += sampled - start;
  const auto port = [&](int32_t i) { return place.firstPort + i; };
  for (int32_t i = 0; i < w.n; ++i) {
    // A result goes to the spectra now only if no derivative pass will replace it. With only dv
    // set, voltages are final here and currents follow after the second pass; with only di set it
    // is the other way round. Ports whose quantity is already defined keep their spectrum.
    if (!w.flagB && !VoltDefined(port(i)))
      ToSpectrum(Group(work, w, w.voltOut, i), portAux().at(port(i)));
    if (!w.flagA && !CurrDefined(port(i)))
      ToSpectrum(Group(work, w, w.currOut, i), portCurrent().at(port(i)));
  }
  gTimers.transforms += Now() - sampled;

  if (w.flagA || w.flagB) {
    const int32_t H = std::clamp(common::spectrumPlan().H, 0, kPortLines);
    for (int32_t i = 0; i < w.n; ++i) {
      // Only the lines are handed on, because a DC value has no time derivative.
      const auto lines = [&](const PortSpectrum &x) {
        return std::span<const std::complex<double>>(x.lines).first(static_cast<size_t>(H));
      };
      if (w.flagA && !VoltDefined(port(i)))
        GetDevTdV(Group(work, w, w.voltDeriv, i), lines(portAux().at(port(i))));
      if (w.flagB && !CurrDefined(port(i)))
        GetDevTdV(Group(work, w, w.currDeriv, i), lines(portCurrent().at(port(i))));
    }
    if (!SamplePass(slot.eval, dev, place, w, work, true)) {
      status = -1;
      return;
    }
    // The quantities held back above are transformed now: currents when dv is set, voltages when
    // di is set.
    for (int32_t i = 0; i < w.n; ++i) {
      if (w.flagA && !CurrDefined(port(i)))
        ToSpectrum(Group(work, w, w.currOut, i), portCurrent().at(port(i)));
      if (w.flagB && !VoltDefined(port(i)))
        ToSpectrum(Group(work, w, w.voltOut, i), portAux().at(port(i)));
    }
  }

  HbUserElements &user = hbUserElements();
  // With firstAux = 3 and two auxiliary values, slots 2 and 3 are used and the lists need 4
  // entries. They only grow, so values stored by other elements are kept.
  const size_t lastAux = static_cast<size_t>(place.firstAux - 1 + w.naux);
  if (user.auxDc.size() < lastAux)
    user.auxDc.resize(lastAux, 0.0);
  if (user.auxLines.size() < lastAux)
    user.auxLines.resize(lastAux);
  for (int32_t a = 0; a < w.naux; ++a) {
    PortSpectrum spectrum;
    ToSpectrum(Group(work, w, w.aux, a), spectrum);
    const size_t at = static_cast<size_t>(place.firstAux - 1 + a);
    user.auxDc[at] = spectrum.dc;
    // Copies the full line capacity whatever the plan's H is; ToSpectrum has zeroed the lines
    // above H, so none are stale.
    std::copy_n(spectrum.lines.begin(), kMaxSpectralLines, user.auxLines[at].begin());
  }
  // Stored currents have the opposite sign to what the routine returned. The change has to come
  // last, because the derivative step above differentiates these same spectra with the routine's
  // sign. Each current changed here was written afresh in this evaluation, so the sign does not
  // alternate from call to call.
  for (int32_t i = 0; i < w.n; ++i) {
    if (CurrDefined(port(i)))
      continue;
    PortSpectrum &c = portCurrent().at(port(i));
    c.dc = -c.dc;
    for (std::complex<double> &l : c.lines)
      l = -l;
  }
}

void UserDeviceEval(int32_t k, int32_t &status) {
  status = 0;
  UsrDev dev;
  int32_t st = 0;
  ReadElement(k, dev, st);
  if (st != 0) {
    status = -1;
    return;
  }
  // S must be chosen as in UdmDevEval, which reads the element again and checks its own total
  // against the array allocated from this size.
  const int64_t size = UserDeviceWorkSize(k, dev, std::max(common::spectrumPlan().N, 1));
  if (size < 0) {
    status = -1;
    return;
  }
  // The length is passed on as a 32-bit number, so a larger one is treated like a failed
  // allocation instead of being cut short.
  if (size > INT32_MAX) {
    common::MsgRptI(mk::kWorkStorage, common::kSevError, common::kModeDeliver);
    status = kStoreAllocFailed;
    return;
  }
  udm_eval_with_temps(k, static_cast<int32_t>(size), status);
  // The helper returns this status without a message, so the report is made here.
  if (status == kStoreAllocFailed)
    common::MsgRptI(mk::kWorkStorage, common::kSevError, common::kModeDeliver);
}

void udm_eval_with_temps(int32_t device, int32_t n, int32_t &status) {
  std::vector<double> t;
  // The array is local and is released on every return, so no samples carry over from one
  // evaluation to the next.
  if (!AllocateArray(t, ArrayElements({std::max(n, 1)}))) {
    status = kStoreAllocFailed;
    return;
  }
  status = 0;
  UdmDevEval(device, t, n, status);
}

} // namespace qjeng
