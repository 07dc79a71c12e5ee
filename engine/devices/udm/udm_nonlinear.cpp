// Nonlinear user-defined models: the instance a model reads and writes while it runs, the services
// it calls, the harmonic-balance and DC evaluations of one device, the spectra and DC lists, and
// the noise sources and conversion matrices built from a device's spectra.
#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msg/messages.h"
#include "common/msgkeys.h"
#include "common/transform/hb_fft.h"
#include "common/transform/hb_words.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/seams/hb_devices.h"
#include "engine/devices/dc/dc_sweep.h"
#include "engine/devices/udm/udm_registry.h"
#include "engine/devices/udm/udm_sel_dev.h"
#include "engine/devices/udm/udm_services.h"
#include "engine/devices/udm_hb.h"
#include "engine/input/elements/element_loader.h"
#include "engine/input/elements/nl_circuit_store.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;
using Cplx = std::complex<double>;

constexpr std::string_view kSource = "engine/devices/udm/udm_nonlinear.cpp";
// Callers pass their own __LINE__, so a message points at the service that refused and not at the
// shared helper that reported it.
std::string Context(int line) { return common::msg_fmt_context("%s:%d", kSource, line); }

// kRefused and kDone are what a service returns to the model; kFailed and kNoList are statuses
// handed to the engine.
constexpr int kRefused = -1;
constexpr int kDone = 0;
constexpr int32_t kFailed = -1;
constexpr int32_t kNoList = 1;

// The device being evaluated: its port voltages and what the model returns for them.
struct UdmInstance {
  // The vectors are sized from P and n in the initialiser list, so these two must stay declared
  // ahead of them: members are initialised in order of declaration.
  int32_t P = 0;
  int32_t n = 0;
  int32_t device = 0;
  // UdmEvalHB sets both flags from the analysis flags. In a DC evaluation they stay false, so
  // derivatives and noise the model offers there are accepted and dropped.
  bool derivWanted = false;
  bool noiseWanted = false;
  // With P = 2 and n = 4, port 2 starts at index 4 and pair (2, 1) at ((2 - 1) * 2 + 1 - 1) * 4 =
  // 8.
  std::vector<double> V, I, Q, dIdV, dQdV; // port a at (a - 1) n; pair (a, b) at ((a - 1) P + b - 1) n
  // Not owned: it points into gSpecList, whose records are held by unique_ptr and so do not move
  // when the list grows. It is null when no derivatives are wanted.
  UdmSpecRec *spec = nullptr;              // the record this evaluation fills, if any
  // The DC sweep the model declares.
  std::vector<double> list1, list2;
  // Is 1 only during the first model call of UdmEvalDC, in which the model is to declare its
  // sweep, and 0 while the points are computed.
  int32_t dcIvWanted = 0;
  // Voltages at which ports 3 and 4 are held throughout the sweep; they stay 0 unless the model
  // sets them.
  double v3 = 0.0, v4 = 0.0;

  // The vectors start at zero, so a current, charge or derivative that the model never stores
  // counts as zero.
  UdmInstance(int32_t ports, int32_t samples, int32_t d)
      : P(ports), n(samples), device(d), V(Size(1)), I(Size(1)), Q(Size(1)), dIdV(Size(ports)),
        dQdV(Size(ports)) {}
  size_t Size(int32_t factor) const {
    // Widened before multiplying, so the product is not formed in 32 bits.
    return static_cast<size_t>(P) * static_cast<size_t>(factor) * static_cast<size_t>(n);
  }
  // Ports count from 1. The subspan is unchecked, so a number that comes from a model must pass
  // PortOk first.
  std::span<double> port(std::vector<double> &w, int32_t a) {
    return std::span<double>(w).subspan(static_cast<size_t>(a - 1) * static_cast<size_t>(n),
                                        static_cast<size_t>(n));
  }
  std::span<double> pair(std::vector<double> &w, int32_t a, int32_t b) {
    return std::span<double>(w).subspan(static_cast<size_t>((a - 1) * P + b - 1) * static_cast<size_t>(n),
                                        static_cast<size_t>(n));
  }
};

// The services get no handle from the model, so they find the running evaluation here. An
// evaluation opens an InstanceScope, creates the instance, fills V, selects the device and calls
// the model; the scope then releases the instance. Null means that nothing is running. There is
// one slot, so evaluations must not overlap.
std::unique_ptr<UdmInstance> gInstance;

// One device's record of the DC pre-analysis: its sweep and the currents of its points.
struct UdmDCRec {
  int32_t device = 0;
  std::vector<double> list1, list2;
  // P currents for each point of the sweep, appended in the order of the points, with the second
  // list running fastest.
  std::vector<double> currents;
};

// A null pointer means that no list has been made, which the free functions report. UdmDCRec is
// stored by value, so a pointer to one lasts only until the next record is added.
std::unique_ptr<std::vector<std::unique_ptr<UdmSpecRec>>> gSpecList;
std::unique_ptr<std::vector<UdmDCRec>> gDCList;

// The bench's stand-in, while one is set.
PluginEvalStandIn gPluginStandIn;

// The record joins the spectra list (made when there is none).
UdmSpecRec &KeepSpecRec(std::unique_ptr<UdmSpecRec> rec) {
  if (!gSpecList)
    gSpecList = std::make_unique<std::vector<std::unique_ptr<UdmSpecRec>>>();
  // The newest record goes last, which UdmFindSpecRec relies on when it searches from the back.
  gSpecList->push_back(std::move(rec));
  return *gSpecList->back();
}

// Ends the evaluation: the registry's current model and the instance released. While the model
// runs, the element services it may also call answer the run's values: the circuit's ambient
// temperature and the frequency of the evaluation (the first tone, 0 in the DC pre-analysis); the
// current element's words are put back afterwards.
class InstanceScope {
public:
  // The scope is opened before the instance is made, so its destructor also tidies up when that
  // allocation fails. The words must be saved before anything is overwritten.
  explicit InstanceScope(double frequency) {
    common::CurrentElement &e = common::currentElement();
    temperature_ = e.ElmTemp;
    frequency_ = e.ElmFreq;
    frequencyD_ = e.ElmFreqD;
    omega_ = e.ElmOmega;
    int32_t status = 0;
    // If the ambient temperature cannot be had, the element keeps the temperature it already has.
    const float ambient = GetTAmbient(status);
    if (status == 0)
      e.ElmTemp = ambient;
    common::SetElementFrequency(frequency, common::AngularPrecision::kDouble);
  }
  // Runs on every way out of an evaluation, early returns included. Pointers the model got from
  // GetV are invalid from here on.
  ~InstanceScope() {
    UdmEndCall();
    gInstance.reset();
    common::CurrentElement &e = common::currentElement();
    e.ElmTemp = temperature_;
    e.ElmFreq = frequency_;
    e.ElmFreqD = frequencyD_;
    e.ElmOmega = omega_;
  }
  InstanceScope(const InstanceScope &) = delete;
  InstanceScope &operator=(const InstanceScope &) = delete;

private:
  float temperature_ = 0.0f, frequency_ = 0.0f;
  double frequencyD_ = 0.0, omega_ = 0.0;
};

void NoMemory(int line, int32_t &status) {
  common::msg_report_key(Context(line), common::kSevError, mk::kDmNoMemory);
  status = kFailed;
}

bool PortOk(int32_t a, int32_t P) { return a >= 1 && a <= P; }

// Refuses a port outside 1..P with the key (the port, P).
bool RefusedPort(int line, int32_t key, int32_t a) {
  // Reads P from the instance, so a service must have tested gInstance before calling this.
  if (PortOk(a, gInstance->P))
    return false;
  common::msg_report_key(Context(line), common::kSevError, key, a, gInstance->P);
  return true;
}
bool RefusedNull(int line, int32_t key, const void *values) {
  if (values != nullptr)
    return false;
  common::msg_report_key(Context(line), common::kSevError, key);
  return true;
}

// The model passes no length: it must supply as many values as the target holds, one per sample.
void CopySamples(const double *values, std::span<double> to) { std::copy_n(values, to.size(), to.begin()); }

// The sweep list of count values; false when memory ran out (reported).
bool CopyList(int line, int count, const double *values, std::vector<double> &to) {
  // Running out of memory is turned into a return value here, so that the exception does not
  // travel up through the code of the model that called the service.
  try {
    to.assign(values, values + count);
    return true;
  } catch (const std::bad_alloc &) {
    // NoMemory wants a status to fill; it is dropped because the false result already tells the
    // caller.
    int32_t status = 0;
    NoMemory(line, status);
    return false;
  }
}

// Each sample replaced by the square root of its magnitude, then its spectrum stored.
void RootSpectrum(double *values, UdmSpecRec::Spectrum &to) {
  const std::span<double> samples(values, static_cast<size_t>(gInstance->n));
  for (double &v : samples)
    v = std::sqrt(std::abs(v));
  UdmSpecOf(samples, to);
}

} // namespace

// --- the services

namespace udm_nl {

int GetNSamplePts() { return gInstance ? gInstance->n : 0; }
int NeedDeriv() { return gInstance && gInstance->derivWanted ? 1 : 0; }
int NeedNoise() { return gInstance && gInstance->noiseWanted ? 1 : 0; }
int NeedDCIV() { return gInstance ? gInstance->dcIvWanted : 0; }

// The pointer leads straight into the instance and holds n samples. Unlike the storing services,
// this one answers a bad port with null and no message.
const double *GetV(int a) {
  if (!gInstance || !PortOk(a, gInstance->P))
    return nullptr;
  return gInstance->port(gInstance->V, a).data();
}

int SetI(int a, const double *values) {
  if (!gInstance)
    return kRefused;
  // The tests stop at the first refusal, so one bad call gives one message, the port's before the
  // null pointer's.
  if (RefusedPort(__LINE__, mk::kUdmIPort, a) || RefusedNull(__LINE__, mk::kUdmINull, values))
    return kRefused;
  // The samples are copied, so the model may reuse or free its buffer once the call returns.
  CopySamples(values, gInstance->port(gInstance->I, a));
  return kDone;
}

int SetQ(int a, const double *values) {
  if (!gInstance)
    return kRefused;
  if (RefusedPort(__LINE__, mk::kUdmQPort, a) || RefusedNull(__LINE__, mk::kUdmQNull, values))
    return kRefused;
  CopySamples(values, gInstance->port(gInstance->Q, a));
  return kDone;
}

int SetdIdV(int a, int b, const double *values) {
  if (!gInstance)
    return kRefused;
  // Answered before the arguments are looked at: a model may store derivatives without asking
  // NeedDeriv, and unwanted ones are neither checked nor read.
  if (!gInstance->derivWanted)
    return kDone;
  if (RefusedPort(__LINE__, mk::kUdmDIdVPort, a) || RefusedPort(__LINE__, mk::kUdmDIdVPort, b) ||
      RefusedNull(__LINE__, mk::kUdmDIdVNull, values))
    return kRefused;
  CopySamples(values, gInstance->pair(gInstance->dIdV, a, b));
  return kDone;
}

int SetdQdV(int a, int b, const double *values) {
  if (!gInstance)
    return kRefused;
  if (!gInstance->derivWanted)
    return kDone;
  if (RefusedPort(__LINE__, mk::kUdmDQdVPort, a) || RefusedPort(__LINE__, mk::kUdmDQdVPort, b) ||
      RefusedNull(__LINE__, mk::kUdmDQdVNull, values))
    return kRefused;
  CopySamples(values, gInstance->pair(gInstance->dQdV, a, b));
  return kDone;
}

int SetNLNmat(int a, int b, double *values) {
  if (!gInstance)
    return kRefused;
  // As with the derivatives, noise that is not wanted is accepted unread, and the model's array
  // stays as it was.
  if (!gInstance->noiseWanted)
    return kDone;
  if (RefusedPort(__LINE__, mk::kUdmNoisePort, a) || RefusedPort(__LINE__, mk::kUdmNoisePort, b) ||
      RefusedNull(__LINE__, mk::kUdmNoiseNull, values))
    return kRefused;
  UdmSpecRec *rec = gInstance->spec;
  if (rec == nullptr)
    return kDone; // no derivatives, so no place for the spectra
  // A one-port device keeps its noise in entry (2, 2).
  if (rec->P == 1)
    a = b = 2;
  RootSpectrum(values, rec->noise[static_cast<size_t>((a - 1) * rec->Pm() + b - 1)]);
  return kDone;
}

int SetKFlicker(int a, double *values) {
  if (!gInstance)
    return kRefused;
  if (!gInstance->noiseWanted)
    return kDone;
  if (RefusedPort(__LINE__, mk::kUdmFlickerPort, a) || RefusedNull(__LINE__, mk::kUdmFlickerNull, values))
    return kRefused;
  UdmSpecRec *rec = gInstance->spec;
  if (rec == nullptr)
    return kDone;
  if (rec->P == 1)
    a = 2;
  // The flicker part has one spectrum per port and no pairs, since UdmNoiseSrc adds it on the
  // diagonal alone.
  RootSpectrum(values, rec->flicker[static_cast<size_t>(a - 1)]);
  return kDone;
}

int SetIV1(int count, const double *values) {
  if (!gInstance)
    return kRefused;
  // The count is tested before the values are read, because CopyList forms values + count from it.
  if (count < 1) {
    common::msg_report_key(Context(__LINE__), common::kSevError, mk::kUdmIv1Count);
    return kRefused;
  }
  if (RefusedNull(__LINE__, mk::kUdmIv1Null, values))
    return kRefused;
  // A second call replaces the earlier list and does not extend it.
  return CopyList(__LINE__, count, values, gInstance->list1) ? kDone : kRefused;
}

int SetIV2(int count, const double *values) {
  if (!gInstance)
    return kRefused;
  // A one-port device has no second voltage to sweep; UdmEvalDC takes the second count as 1 for it
  // and never reads list2.
  if (gInstance->P < 2) {
    common::msg_report_key(Context(__LINE__), common::kSevError, mk::kUdmIv2Ports, gInstance->P);
    return kRefused;
  }
  if (count < 1) {
    common::msg_report_key(Context(__LINE__), common::kSevError, mk::kUdmIv2Count);
    return kRefused;
  }
  if (RefusedNull(__LINE__, mk::kUdmIv2Null, values))
    return kRefused;
  return CopyList(__LINE__, count, values, gInstance->list2) ? kDone : kRefused;
}

int SetIV3(double v) {
  if (!gInstance)
    return kRefused;
  // Ports 3 and 4 are not swept, so each takes a single voltage and no list. A device without the
  // port is refused with its port count in the message.
  if (gInstance->P < 3) {
    common::msg_report_key(Context(__LINE__), common::kSevError, mk::kUdmIv3Ports, gInstance->P);
    return kRefused;
  }
  gInstance->v3 = v;
  return kDone;
}

int SetIV4(double v) {
  if (!gInstance)
    return kRefused;
  if (gInstance->P < 4) {
    common::msg_report_key(Context(__LINE__), common::kSevError, mk::kUdmIv4Ports, gInstance->P);
    return kRefused;
  }
  gInstance->v4 = v;
  return kDone;
}

} // namespace udm_nl

// --- the lists

const UdmSpecRec *UdmFindSpecRec(int32_t d) {
  if (!gSpecList)
    return nullptr;
  // A device evaluated more than once has several records; searching backwards finds the latest.
  // The pointer stays good until the list is replaced or freed.
  for (auto it = gSpecList->rbegin(); it != gSpecList->rend(); ++it)
    if ((*it)->device == d)
      return it->get();
  return nullptr;
}

void SetPluginEvalStandIn(PluginEvalStandIn standIn) { gPluginStandIn = std::move(standIn); }

void UdmKeepSpecRec(UdmSpecRec rec) { KeepSpecRec(std::make_unique<UdmSpecRec>(std::move(rec))); }

// An existing list is replaced along with its records, so pointers from UdmFindSpecRec must not be
// kept across this call. status is written only on failure, so the caller has to zero it
// beforehand.
void UdmNewSpecList(int32_t &status) {
  try {
    gSpecList = std::make_unique<std::vector<std::unique_ptr<UdmSpecRec>>>();
  } catch (const std::bad_alloc &) {
    status = kNoList;
  }
}
void UdmFreeSpecList(int32_t &status) {
  // Freeing a list that does not exist is reported and changes nothing else.
  if (!gSpecList) {
    status = kNoList;
    return;
  }
  gSpecList.reset();
}
// Follows the same rules as the spectra list: the old records go, and status is left alone on
// success.
void UdmNewDCList(int32_t &status) {
  try {
    gDCList = std::make_unique<std::vector<UdmDCRec>>();
  } catch (const std::bad_alloc &) {
    status = kNoList;
  }
}
void UdmFreeDCList(int32_t &status) {
  if (!gDCList) {
    status = kNoList;
    return;
  }
  gDCList.reset();
}

// --- the evaluations

void UdmCallModelNL(int32_t &status) {
  // A refusal left by an earlier (linear) call must not fail this one: the call clears the word.
  UdmCallCurrentModel(status);
  udmRegistry().refusals = 0;
}

void UdmSpecOf(std::span<const double> samples, std::span<std::complex<double>> spectrum) {
  common::TwoSidedSpectrum two{};
  common::WaveToSpec2(samples, two);
  // The line range comes from the size of the target, which must be 2 L + 1. Five entries give L =
  // 2, with line -2 at index 0 and the constant part at index 2; lines beyond the transform's grid
  // become zero.
  const auto L = static_cast<int32_t>(spectrum.size() / 2);
  for (int32_t l = -L; l <= L; ++l)
    spectrum[static_cast<size_t>(l + L)] =
        std::abs(l) <= common::kHbMaxGrid ? two[static_cast<size_t>(l + common::kTwoSidedCentre)] : Cplx();
}

void UdmEvalHB(int32_t device, int32_t P, std::span<const int32_t> portTable, int32_t K, int32_t L,
               const PortSpectrumSet &voltages, PortSpectrumSet &currents, std::span<const double> omega,
               int32_t &status) {
  status = 0;
  if (gPluginStandIn)
    return gPluginStandIn(device, status);
  // At least one sample, so the instance has storage even while the plan's N is 0.
  const int32_t n = std::max(common::spectrumPlan().N, 1);
  // K is held to the size of the line buffers below. omega must reach index K for the currents and
  // index L for the spectra, hence the larger of the two.
  if (device < 1 || device > kUdmPortTableRow || P < 1 || P > kUdmMaxPorts || K < 0 || K > kPortLines ||
      L < 0 || L > kDevWaveHalf || omega.size() <= static_cast<size_t>(std::max(K, L))) {
    status = kFailed;
    return;
  }
  std::array<int32_t, kUdmMaxPorts> h{};
  for (int32_t i = 1; i <= P; ++i) {
    // The table holds one run of kUdmPortTableRow devices per port: device 3 has its second port
    // at kUdmPortTableRow + 2. A place beyond the table reads as 0 and is left to IsNlPort to
    // judge.
    const size_t at = static_cast<size_t>((i - 1) * kUdmPortTableRow + device - 1);
    h[static_cast<size_t>(i - 1)] = at < portTable.size() ? portTable[at] : 0;
    if (!IsNlPort(h[static_cast<size_t>(i - 1)])) {
      status = kFailed;
      return;
    }
  }
  const AnalysisFlags &flags = analysisFlags();
  InstanceScope scope(hbState().toneFreq[0]);
  try {
    gInstance = std::make_unique<UdmInstance>(P, n, device);
    gInstance->derivWanted = IsOn(flags.DeviceDerivMode);
    gInstance->noiseWanted = IsOn(flags.devNoisePass);
    // The record exists only when derivatives are wanted, and it must be in place before the model
    // runs because the noise services write into it directly through spec.
    if (gInstance->derivWanted) {
      auto rec = std::make_unique<UdmSpecRec>();
      rec->device = device;
      rec->P = P;
      rec->L = L;
      // Starts at zero so that pairs and noise entries the model leaves out contribute nothing.
      const UdmSpecRec::Spectrum zero(static_cast<size_t>(2 * L + 1));
      rec->Y.assign(static_cast<size_t>(P * P), zero);
      rec->C.assign(static_cast<size_t>(P * P), zero);
      rec->noise.assign(static_cast<size_t>(rec->Pm() * rec->Pm()), zero);
      rec->flicker.assign(static_cast<size_t>(rec->Pm()), zero);
      gInstance->spec = &KeepSpecRec(std::move(rec));
    }
  } catch (const std::bad_alloc &) {
    NoMemory(__LINE__, status);
    return;
  }
  UdmInstance &u = *gInstance;
  const auto lines = static_cast<size_t>(K);
  // The model works on samples over time, so each port's spectrum, the constant part and K lines,
  // is turned into n samples first.
  for (int32_t i = 1; i <= P; ++i) {
    const PortSpectrum &v = voltages.at(h[static_cast<size_t>(i - 1)]);
    common::SpecToWave(u.port(u.V, i), v.dc, std::span(v.lines).first(lines));
  }
  int32_t st = 0;
  // Selects what UdmCallModelNL will run, so it must come before the call. Non-zero codes from
  // either step reach the caller as kFailed.
  UdmSelDev(device, st);
  if (st != 0) {
    status = kFailed;
    return;
  }
  UdmCallModelNL(st);
  if (st != 0) {
    status = kFailed;
    return;
  }
  // Line k's angular frequency with the sign of k.
  const auto w = [&](int32_t l) {
    // omega[0] is never read, because the constant part has frequency 0 by definition. w(-2) is
    // -omega[2].
    return l < 0 ? -omega[static_cast<size_t>(-l)] : l == 0 ? 0.0 : omega[static_cast<size_t>(l)];
  };
  if (UdmSpecRec *rec = u.spec) {
    for (int32_t a = 1; a <= P; ++a)
      for (int32_t b = 1; b <= P; ++b) {
        // Y receives the conductance plus j w C at each line's own frequency. C is kept as well,
        // since UdmNoiseConv needs it to add the share of the sideband frequency.
        const auto at = static_cast<size_t>((a - 1) * P + b - 1);
        UdmSpecOf(u.pair(u.dIdV, a, b), rec->Y[at]);
        UdmSpecOf(u.pair(u.dQdV, a, b), rec->C[at]);
        for (int32_t l = -L; l <= L && L > 0; ++l)
          rec->Y[at][static_cast<size_t>(l + L)] += Cplx(0.0, w(l)) * rec->C[at][static_cast<size_t>(l + L)];
      }
  }
  std::array<Cplx, kPortLines> iLines{}, qLines{};
  for (int32_t i = 1; i <= P; ++i) {
    double iDc = 0.0, qDc = 0.0;
    common::WaveToSpec(u.port(u.I, i), iDc, std::span(iLines).first(lines));
    common::WaveToSpec(u.port(u.Q, i), qDc, std::span(qLines).first(lines));
    PortSpectrum &out = currents.at(h[static_cast<size_t>(i - 1)]);
    // The currents leave with their sign turned round. A line with current 3, charge 2 and w = 5
    // gives -(3 + 10j); the constant part of the charge drops out because its frequency is 0.
    out.dc = -iDc;
    for (int32_t k = 1; k <= K; ++k)
      out.line(k) =
          -(iLines[static_cast<size_t>(k - 1)] + Cplx(0.0, w(k)) * qLines[static_cast<size_t>(k - 1)]);
  }
}

void UdmDCRestart(int32_t unit, int32_t &status) {
  status = 0;
  WriteDeviceStateBlock(unit, status);
}

void UdmEvalDC(int32_t unit, int32_t device, int32_t family, int32_t P, int32_t &status) {
  (void)family;
  status = 0;
  if (P < 1 || P > kUdmMaxPorts) {
    status = kFailed;
    return;
  }
  InstanceScope scope(0.0);
  try {
    gInstance = std::make_unique<UdmInstance>(P, 1, device);
  } catch (const std::bad_alloc &) {
    NoMemory(__LINE__, status);
    return;
  }
  UdmInstance &u = *gInstance;
  int32_t st = 0;
  UdmSelDev(device, st);
  if (st != 0) {
    status = kFailed;
    return;
  }
  // This first call is made with zero voltages and serves to obtain the sweep; its currents are
  // not used. The flag goes back to 0 afterwards so that the model can tell the points from the
  // declaration.
  u.dcIvWanted = 1;
  UdmCallModelNL(st);
  u.dcIvWanted = 0;
  if (st != 0) {
    status = kFailed;
    return;
  }
  // The number of swept voltages in a row, 1 or 2, however many ports the device has.
  const int32_t E = P == 1 ? 1 : 2;
  const auto count1 = static_cast<int64_t>(u.list1.size());
  const auto count2 = P == 1 ? int64_t{1} : static_cast<int64_t>(u.list2.size());
  // Kept in 64 bits, since two long lists can multiply past 32. Lists of 5 and 4 values give 20
  // rows; a one-port device with 5 values gives 5.
  const int64_t rows = count1 * count2;
  UdmDCRec *dc = nullptr;
  try {
    if (!gDCList)
      gDCList = std::make_unique<std::vector<UdmDCRec>>();
    // The record joins with empty currents, and they stay empty when a restart below writes the
    // stored state and skips the sweep.
    gDCList->push_back(UdmDCRec{device, u.list1, u.list2, {}});
    dc = &gDCList->back();
  } catch (const std::bad_alloc &) {
    NoMemory(__LINE__, status);
    return;
  }
  if (nlckt_select_device_state(device) == 1) {
    UdmDCRestart(unit, status);
    return;
  }
  // The whole block is obtained before the model runs on the first point; a sweep too large for
  // it is refused as a lack of memory.
  const std::array<int32_t, 2> levels{1, 2};
  const std::array<int32_t, 2> counts{static_cast<int32_t>(std::min<int64_t>(count1, INT32_MAX)),
                                      static_cast<int32_t>(std::min<int64_t>(count2, INT32_MAX))};
  // Bounds rows * E and not just rows, because row * E is later computed in 32 bits: with E = 2
  // the limit is 1073741823 rows.
  bool obtained = rows <= INT32_MAX / E;
  if (obtained) {
    nlckt_state_setup(static_cast<int32_t>(rows), E, levels, counts);
    // The setup is judged by reading the layout back; the -1 cannot match a row count, so a layout
    // that was never filled in counts as a failure.
    int32_t haveRows = -1, haveEntries = 0;
    std::array<int32_t, 2> a{}, b{};
    nlckt_state_layout(haveRows, haveEntries, a, b);
    obtained = haveRows == rows && haveEntries == E;
    try {
      // Reserved in full here, inside the try, so that the inserts in the loop need no further
      // memory and cannot throw there.
      dc->currents.reserve(static_cast<size_t>(rows) * static_cast<size_t>(P));
    } catch (const std::bad_alloc &) {
      obtained = false;
    }
  }
  if (!obtained) {
    NoMemory(__LINE__, status);
    return;
  }
  // The record of sizes goes out ahead of the points. A one-port device writes a single count,
  // since first(E) cuts the second one off.
  hbDeviceSeam().writeIntegerRecord(unit, static_cast<int32_t>(rows), E,
                                    std::span<const int32_t>(counts).first(static_cast<size_t>(E)), st);
  if (st != 0) {
    status = kFailed;
    return;
  }
  int32_t row = 0;
  // The second list runs fastest: with 4 values in it, i1 = 1 and i2 = 2 is row 6.
  for (int64_t i1 = 0; i1 < count1; ++i1)
    for (int64_t i2 = 0; i2 < count2; ++i2) {
      u.V[0] = u.list1[static_cast<size_t>(i1)];
      if (P >= 2)
        u.V[1] = u.list2[static_cast<size_t>(i2)];
      if (P >= 3)
        u.V[2] = u.v3;
      if (P >= 4)
        u.V[3] = u.v4;
      // Without this, a port the model leaves unset would keep its current from the previous
      // point.
      std::fill(u.I.begin(), u.I.end(), 0.0);
      UdmCallModelNL(st);
      if (st != 0) {
        status = kFailed;
        return;
      }
      nlckt_state_put(row * E, u.V, u.I);
      dc->currents.insert(dc->currents.end(), u.I.begin(), u.I.end());
      // E voltages and P currents per point: the fixed voltages of ports 3 and 4 are not among the
      // swept ones. The currents keep the model's sign here, unlike in UdmEvalHB.
      hbDeviceSeam().writeRealRecord(unit, u.V, E, u.I, P, st);
      if (st != 0) {
        status = kFailed;
        return;
      }
      ++row;
    }
}

// --- noise

void UdmNoiseSrc(int32_t device, std::span<const int32_t> R, int32_t S, int32_t L, std::span<const double> f,
                 std::span<std::complex<double>> out) {
  if (device < 1 || S < 1)
    return;
  // Each device owns a block of 4 S by 4 S entries in out: with S = 2, device 3 starts at 2 * 64 =
  // 128.
  const int64_t base = static_cast<int64_t>(device - 1) * 16 * S * S;
  if (static_cast<int64_t>(out.size()) < base)
    return;
  UdmNoiseSrc(UdmFindSpecRec(device), R, S, L, f, out.subspan(static_cast<size_t>(base)));
}

void UdmNoiseSrc(const UdmSpecRec *rec, std::span<const int32_t> R, int32_t S, int32_t L,
                 std::span<const double> f, std::span<std::complex<double>> out) {
  // Without a record or enough room the call returns with out untouched, so the caller must have
  // given it a meaningful content beforehand.
  if (rec == nullptr || S < 1 || R.size() < static_cast<size_t>(S) * static_cast<size_t>(S) ||
      f.size() < static_cast<size_t>(S))
    return;
  const int64_t ld = 4 * static_cast<int64_t>(S);
  if (static_cast<int64_t>(out.size()) < ld * ld)
    return;
  const int32_t Pm = rec->Pm();
  const int32_t lines = std::min(std::max(L, 0), rec->L);
  // R gives the spectral line that links two sidebands, stored with the first index running
  // fastest. Lines beyond what both the caller and the record cover count as zero.
  const auto at = [&](const UdmSpecRec::Spectrum &s, int32_t x, int32_t y) {
    const int32_t l = R[static_cast<size_t>(x + S * y)];
    return std::abs(l) <= lines ? rec->line(s, l) : Cplx();
  };
  for (int32_t a = 0; a < Pm; ++a)
    for (int32_t b = 0; b < Pm; ++b) {
      const UdmSpecRec::Spectrum &N = rec->noise[static_cast<size_t>(a * Pm + b)];
      for (int32_t c = 0; c < S; ++c)
        for (int32_t d = 0; d < S; ++d) {
          Cplx sum;
          for (int32_t k = 0; k < S; ++k) {
            // Summing over the middle sideband k multiplies the root spectra as matrices, which
            // undoes the root taken in RootSpectrum.
            sum += at(N, k, c) * at(N, d, k);
            // Flicker noise has no finite value at zero frequency: that sideband adds nothing.
            if (a == b && f[static_cast<size_t>(k)] != 0.0) {
              const UdmSpecRec::Spectrum &F = rec->flicker[static_cast<size_t>(a)];
              sum += at(F, k, c) * at(F, d, k) / std::abs(f[static_cast<size_t>(k)]);
            }
          }
          // Ports run fastest within a sideband, while the column stride stays 4 S even for fewer
          // ports. With Pm = 2 and S = 2, a = 0, c = 1, b = 1 and d = 0 land at 2 + 8 * 1 = 10.
          out[static_cast<size_t>((Pm * c + a) + ld * (Pm * d + b))] = sum;
        }
    }
}

void UdmNoiseConv(int32_t device, std::span<const double> f, std::span<std::complex<double>> unit,
                  std::span<std::complex<double>> conv, std::span<const int32_t> R, int32_t S, int32_t L,
                  int32_t &status) {
  // A device that has no record passes null on and comes back as kFailed, whereas UdmNoiseSrc
  // stays silent in that case.
  UdmNoiseConv(UdmFindSpecRec(device), f, unit, conv, R, S, L, status);
}

void UdmNoiseConv(const UdmSpecRec *rec, std::span<const double> f, std::span<std::complex<double>> unit,
                  std::span<std::complex<double>> conv, std::span<const int32_t> R, int32_t S, int32_t L,
                  int32_t &status) {
  status = 0;
  const int64_t ld = 4 * static_cast<int64_t>(S);
  if (rec == nullptr || S < 1 || R.size() < static_cast<size_t>(S) * static_cast<size_t>(S) ||
      f.size() < static_cast<size_t>(S) || static_cast<int64_t>(unit.size()) < ld * ld ||
      static_cast<int64_t>(conv.size()) < ld * ld) {
    status = kFailed;
    return;
  }
  const int32_t P = rec->P;
  const int32_t lines = std::min(std::max(L, 0), rec->L);
  for (int32_t i = 0; i < P; ++i)
    for (int32_t j = 0; j < P; ++j) {
      const auto at = static_cast<size_t>(i * P + j);
      for (int32_t m = 0; m < S; ++m)
        for (int32_t n = 0; n < S; ++n) {
          // The source sideband m picks the column and the resulting sideband n the row, so conv
          // is filled as the transpose of the order in which R is read.
          const int32_t l = R[static_cast<size_t>(m + S * n)];
          const bool inside = std::abs(l) <= lines;
          const Cplx y = inside ? rec->line(rec->Y[at], l) : Cplx();
          const Cplx c = inside ? rec->line(rec->C[at], l) : Cplx();
          const auto k = static_cast<size_t>((P * n + i) + ld * (P * m + j));
          // Y already holds j w C for the line itself; this adds the share of the sideband
          // frequency f[m], so the two together cover the sum of both frequencies.
          conv[k] = y + Cplx(0.0, f[static_cast<size_t>(m)]) * c;
          // The identity entry is set where the ports agree and the line is 0, that is, where a
          // sideband is linked to itself.
          unit[k] = i == j && l == 0 ? 1.0 : 0.0;
        }
    }
}

void CplxNeg(std::complex<double> &result, std::complex<double> z) { result = -z; }

void CplxDiv(std::complex<double> &result, double a, double b, double c, double d) {
  const double m = c * c + d * d;
  result = {(a * c + b * d) / m, (b * c - a * d) / m};
}

} // namespace qjeng
