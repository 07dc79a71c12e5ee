// The linearised small-signal analysis: the driver, the device admittance and noise, the bipolar
// fold.
#include "engine/hb/solver/subnet/linearised.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <vector>

#include "common/current_element.h"
#include "common/linalg/cplxdet.h"
#include "common/linalg/zlu.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "common/numeric/numeric_hooks.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_arrays.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/core/options/control_options.h"
#include "engine/core/options/run_options.h"
#include "engine/devices/bipolar/bip_model.h"
#include "engine/devices/dev_eval.h"
#include "engine/devices/prst_combine.h"
#include "engine/devices/records/dev_records.h"
#include "engine/devices/temp_scale.h"
#include "engine/elements/fet_model.h"
#include "engine/hb/solver/dev_kept_values.h"
#include "engine/hb/solver/hb_point_sink.h"
#include "engine/hb/solver/hb_report_sink.h"
#include "engine/hb/solver/jacobian/dev_blocks.h"
#include "engine/hb/solver/jacobian/jacobian_array.h"
#include "engine/hb/solver/jacobian/plugin_jacobian.h"
#include "engine/hb/solver/plugin_devices.h"
#include "engine/hb/solver/subnet/lincalc.h"
#include "engine/hb/solver/subnet/noise_column.h"
#include "engine/input/elements/element_loader.h"
#include "engine/input/elements/nl_circuit_store.h"
#include "engine/network/cplx_reduce.h"
#include "engine/network/element_matrix.h"
#include "engine/network/log_magnitude.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

constexpr std::string_view kRoutine = "LinearizedAna";
constexpr double kFloor = 1e-18;    // admittance, resistance and frequency floor
constexpr int32_t kPrintPorts = 5;  // "verbose" above it: the device port matrices
constexpr int32_t kPrintResult = 6; // "verbose" above it: the reduced port matrices
constexpr int32_t kStepCode = -1;   // the step report's code for a small-signal result

// The intrinsic FET model at the current element's frequency with its noise: the 21 values in the
// model's order; nm receives its noise correlation NM(1,1), NM(2,1), NM(1,2), NM(2,2) (normalised
// to 4k).
void FetIntrinsicY(std::span<double, 21> v, std::span<std::complex<double>, 4> nm) {
  std::complex<double> a, b;
  FetIntY(common::currentElement().ElmOmega, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9],
          v[10], v[11], v[12], v[13], v[14], v[15], v[16], v[17], v[18], v[19], v[20], 1, a, b);
  const ElementMatrix &em = elementMatrix();
  nm[0] = em.C(1, 1);
  nm[1] = em.C(2, 1);
  nm[2] = em.C(1, 2);
  nm[3] = em.C(2, 2);
}
// From print level ("iprint") 2 on, the reduced port matrices go to the host as two reports of
// their own, at the first sweep step only.
constexpr int32_t kMatrixPrintLevel = 2;
constexpr std::array<int32_t, 2> kMatrixStepCodes = {41, 42};
constexpr int32_t kUserBlockWords = 3 * kLinOrder * kLinOrder;

// Record words (1-based) the linearised analysis reads.
namespace word_no {
constexpr int32_t kRb = 15, kRefTemp = 33, kArea = 35, kTcKind = 39, kTemp = 40, kTnom = 41;
constexpr int32_t kRbTc = 47, kRb2Tc = 48, kReTc = 49, kRcTc = 50;
constexpr int32_t kR1Tc1 = 52, kR1Tc2 = 53, kR2Tc1 = 56, kR2Tc2 = 57;
constexpr int32_t kCdsExtra = 71, kRb2 = 72, kRc = 73, kRe = 74, kR1 = 73, kR2 = 75;
constexpr int32_t kSeriesC = 101, kSeriesR = 102, kScaleSel = 102, kScale = 114;
} // namespace word_no
constexpr double kQuadraticTc = 1.0;
constexpr double kScaledR1 = 3.0;

LinearisedResult gResult;

bool Refuse(std::string_view name, int32_t value, int32_t limit) {
  common::SetRtn(kRoutine);
  common::MsgRptI(mk::kHbSizeLimit, common::kSevError, common::kModeDeliver, name, value, limit);
  return false;
}

// A failure status of a step: 1501 kept, anything else -1.
int32_t Failed(int32_t status) { return status == common::kStopStatus ? common::kStopStatus : -1; }

double Area(int32_t d) { return DevParamWord(d, word_no::kArea); }

// A quotient that is 0 when the divisor is 0 (a device without area has no scaled resistance).
double PerArea(double value, double area) { return area != 0.0 ? value / area : 0.0; }

// What a bipolar transistor's noise sources are at its operating point (densities in A^2/Hz): the
// base current's noise at the inner base, the collector current's, the base resistance r between
// the outer base (port 1's node) and the inner base with its thermal noise, and the outer part
// Cx of the base-collector capacitance, between the outer base and the collector.
struct BipNoiseTerms {
  double base = 0.0, collector = 0.0, thermal = 0.0;
  double r = 0.0, outerCap = 0.0;
};

// The transistor's port noise at the ports of its admittance Y (np ports) at angular frequency w.
// The sources as Norton currents at the outer ports: the base noise current at port 1 and its
// voltage r i_b across the base resistance, the thermal voltage e there, both of which drive the
// transistor but not Cx, which joins the outer base: i = [i_b; i_c] - (Y - Yx)(:, 1) (e + r i_b).
// Folded (the linearised analysis's average base resistance), Y is the admittance with r taken out
// of port 1, which the parasitic network puts back with r's thermal noise at the ambient
// temperature ta: the noise is then given at Y's ports (Norton currents j with i = A j, A^-1 =
// I + r Y(:, 1) e1^T) less what that network's noise voltage brings, 4k ta r Y(:, 1) Y(:, 1)^H.
LinMatrix BipolarPortNoise(const LinMatrix &Y, int32_t np, double w, const BipNoiseTerms &t, bool folded,
                           double ta) {
  using C = HbCplx;
  const double r = t.r;
  LinMatrix outer = Y;
  if (folded)
    for (int32_t j = 1; j <= np; ++j)
      for (int32_t i = 1; i <= np; ++i)
        At4(outer, i, j) = At4(Y, i, j) - r * At4(Y, i, 1) * At4(Y, 1, j) / (1.0 + r * At4(Y, 1, 1));
  // The column (Y - Yx)(:, 1) of the part behind the outer capacitance.
  std::array<C, kLinOrder> inner{};
  for (int32_t i = 1; i <= np; ++i)
    inner[static_cast<size_t>(i - 1)] = At4(outer, i, 1);
  const C wc(0.0, w * t.outerCap);
  inner[0] -= wc;
  if (np >= 2)
    inner[1] += wc;
  struct Source {
    double density;
    std::array<C, kLinOrder> column{};
  };
  std::array<Source, 3> sources{Source{t.base, {}}, Source{t.collector, {}}, Source{t.thermal, {}}};
  for (int32_t i = 1; i <= np; ++i) {
    const auto k = static_cast<size_t>(i - 1);
    sources[0].column[k] = (i == 1 ? 1.0 : 0.0) - r * inner[k];
    sources[1].column[k] = i == 2 ? 1.0 : 0.0;
    sources[2].column[k] = -inner[k];
  }
  if (folded)
    for (Source &s : sources) {
      const C first = s.column[0];
      for (int32_t i = 1; i <= np; ++i)
        s.column[static_cast<size_t>(i - 1)] += r * At4(Y, i, 1) * first;
    }
  LinMatrix N{};
  for (const Source &s : sources)
    for (int32_t j = 1; j <= np; ++j)
      for (int32_t i = 1; i <= np; ++i)
        At4(N, i, j) += s.density * s.column[static_cast<size_t>(i - 1)] *
                        std::conj(s.column[static_cast<size_t>(j - 1)]);
  if (folded)
    for (int32_t j = 1; j <= np; ++j)
      for (int32_t i = 1; i <= np; ++i)
        At4(N, i, j) -= kFourK * ta * r * At4(Y, i, 1) * std::conj(At4(Y, j, 1));
  return N;
}

// Everything the analysis forces or alters for its duration, put back however it ends.
class SavedWords {
public:
  explicit SavedWords(int32_t circuitPorts)
      : anaDer_(hbCtl().AnaDer), familyAnaDer_(hbSampl().familyAnaDer), fold_(analysisFlags().RbbAverage),
        keep_(analysisFlags().keepFlag), linearised_(analysisFlags().linearisedEval),
        derivMode_(analysisFlags().DeviceDerivMode), largeSignal_(analysisFlags().largeSignal),
        noisePass_(analysisFlags().devNoisePass), lines_(hbSpectrum().lines), circuitPorts_(circuitPorts) {
    for (int32_t k = 1; k <= circuitPorts_; ++k)
      ports_.push_back(hbPorts()[static_cast<size_t>(k - 1)]);
  }
  ~SavedWords() {
    AnalysisFlags &af = analysisFlags();
    if (folded)
      hbPointSink().FoldBipPar(kRestoreBip);
    af.RbbAverage = fold_;
    af.keepFlag = keep_;
    af.linearisedEval = linearised_;
    af.DeviceDerivMode = derivMode_;
    af.largeSignal = largeSignal_;
    af.devNoisePass = noisePass_;
    hbSpectrum().lines = lines_;
    hbCtl().AnaDer = anaDer_;
    hbSampl().familyAnaDer = familyAnaDer_;
    if (portsAltered) {
      for (int32_t k = 1; k <= circuitPorts_; ++k) {
        HbPortTerm &t = hbPorts()[static_cast<size_t>(k - 1)];
        t.flag = ports_[static_cast<size_t>(k - 1)].flag;
        t.value = ports_[static_cast<size_t>(k - 1)].value;
      }
      // Classes frozen under the altered kinds would not fit the restored ones.
      hbState().classFrozen = 0;
    }
  }
  SavedWords(const SavedWords &) = delete;
  SavedWords &operator=(const SavedWords &) = delete;

  bool folded = false;
  bool portsAltered = false;

private:
  int32_t anaDer_;
  std::vector<int32_t> familyAnaDer_;
  int32_t fold_, keep_, linearised_, derivMode_, largeSignal_, noisePass_, lines_;
  int32_t circuitPorts_;
  std::vector<HbPortTerm> ports_;
};

void SetNoisePass(int32_t d) {
  SetFlag(analysisFlags().devNoisePass,
          NoiseKindOf(d) != NoiseKind::kNone && IsOn(analysisFlags().NOISEFLAG));
}

// The first port of device d (its delay is the transconductance delay).
int32_t FirstPort(int32_t d) { return PortsOfDevice(d).volt[0]; }

// The extents the arrays must have, checked before anything is written.
bool ArraysFit(const LinearisedArrays &a, int32_t devices, int32_t n, int32_t m) {
  const auto nn = static_cast<size_t>(n) * static_cast<size_t>(n);
  const auto lines = static_cast<size_t>(std::max(hbSpectrum().lines, 1));
  if (a.YK.size() < nn * lines)
    return Refuse("entry count of YK", static_cast<int32_t>(std::min<size_t>(a.YK.size(), INT32_MAX)),
                  static_cast<int32_t>(nn * lines));
  if (IsOn(analysisFlags().NOISEFLAG) && (m != n || a.YKn.size() < nn * lines))
    return Refuse("order of the noise correlation", m, n);
  const auto per = [devices](std::span<double> w) {
    return w.size() / static_cast<size_t>(std::max(devices, 1));
  };
  if (devices > 0 && per(a.work1) < static_cast<size_t>(kLinBlockWords))
    return Refuse("words per device of the linear blocks", static_cast<int32_t>(per(a.work1)),
                  kLinBlockWords);
  if (devices > 0 && IsOn(analysisFlags().NOISEFLAG) &&
      per(a.work2) < static_cast<size_t>(kNoiseColumnLength))
    return Refuse("words per device of the noise columns", static_cast<int32_t>(per(a.work2)),
                  kNoiseColumnLength);
  const LinYKArrays &lin = linYKArrays();
  if (devices > 0 && (lin.order < kLinOrder || lin.YK.size() < static_cast<size_t>(kLinOrder * kLinOrder) *
                                                                   static_cast<size_t>(devices)))
    return Refuse("devices of the linearised admittance arrays", devices,
                  static_cast<int32_t>(lin.YK.size() / (kLinOrder * kLinOrder)));
  return true;
}

// Rows and then columns k and l of the order-n matrix exchanged.
void SwapPorts(std::span<HbCplx> A, int32_t n, int32_t k, int32_t l) {
  for (int32_t j = 1; j <= n; ++j)
    std::swap(A[MatAt(n, k, j)], A[MatAt(n, l, j)]);
  for (int32_t i = 1; i <= n; ++i)
    std::swap(A[MatAt(n, i, k)], A[MatAt(n, i, l)]);
}

// The devices' blocks, loaded one by one into the element matrix at the line-1 frequency, taken
// through their parasitic networks and stored back.
void ThroughParasitics(int32_t devices) {
  common::SetElementFrequency(hbSpectrum().LineFreq[1], common::AngularPrecision::kDouble);
  ElementMatrix &em = elementMatrix();
  for (int32_t d = 1; d <= devices; ++d) {
    const int32_t np = DevLinPorts(d);
    const bool noise = NoiseKindOf(d) != NoiseKind::kNone && IsOn(analysisFlags().NOISEFLAG);
    em = ElementMatrix{};
    for (int32_t j = 1; j <= np; ++j)
      for (int32_t i = 1; i <= np; ++i) {
        lin_yk_get(em.Y(i, j), i, j, d);
        if (noise)
          lin_ykn_get(em.C(i, j), i, j, d);
      }
    em.kind = 0;
    em.nTerm = np;
    AddPrsti(d);
    for (int32_t j = 1; j <= np; ++j)
      for (int32_t i = 1; i <= np; ++i) {
        lin_yk_set(em.Y(i, j), i, j, d);
        lin_ykn_set(em.C(i, j), i, j, d);
      }
  }
}

// The device loop (steps of linearisation, admittance, noise); status as LinearizedAna's.
void LineariseDevices(const LinearisedArrays &a, int32_t devices, int32_t &status) {
  const double f1 = hbSpectrum().LineFreq[1];
  LinMatrix P{}, Q{};
  for (int32_t d = 1; d <= devices; ++d) {
    const std::span<double> column = DeviceColumn(a.work1, d).first(kLinBlockWords);
    SetNoisePass(d);
    if (FamilyOfDevice(d) >= kFirstUserFamily)
      UdmEvalHB(d, status);
    else
      EvDev(d, a.evalA, a.evalB, status);
    if (status != 0) {
      status = Failed(status);
      return;
    }
    DevLinBlock(d, column);
    DevLinAdmit(d, f1, column, P, Q, 1, status);
    if (status != 0) {
      status = Failed(status);
      return;
    }
    SetNoisePass(d);
    if (IsOn(analysisFlags().devNoisePass))
      DevLinNoise(d, DeviceColumn(a.work2, d).first(kNoiseColumnLength), P, Q);
    if (std::trunc(runOptions().verbose) > kPrintPorts)
      hbReportSink().PrtPortY("", d);
  }
}

// The devices added to YK(., ., 1) (and their noise to YKn(., ., 1)) at their running port offset.
void AddDevices(const LinearisedArrays &a, int32_t devices, int32_t n) {
  int32_t offset = 0;
  for (int32_t d = 1; d <= devices; ++d) {
    SetNoisePass(d);
    const int32_t np = DevLinPorts(d);
    for (int32_t j = 1; j <= np; ++j)
      for (int32_t i = 1; i <= np; ++i) {
        HbCplx y;
        lin_yk_get(y, i, j, d);
        a.YK[MatAt(n, offset + i, offset + j)] += y;
        if (IsOn(analysisFlags().devNoisePass)) {
          lin_ykn_get(y, i, j, d);
          a.YKn[MatAt(n, offset + i, offset + j)] += y;
        }
      }
    offset += np;
  }
  analysisFlags().devNoisePass = 0;
}

// The Nyquist determinant of the device-port block, compressed about the first point's reference
// when "logscale" is on; a reference that is 0 or not finite leaves the determinant as it is.
void NyquistDeterminant(const LinearisedArrays &a, int32_t N, int32_t n, int32_t &status) {
  HbReportSink &report = hbReportSink();
  std::vector<double> scale(static_cast<size_t>(std::max(N, 1)));
  std::vector<int32_t> pivots(static_cast<size_t>(std::max(N, 1)));
  HbCplx D;
  common::CplxDet(a.YK, N, n, scale, pivots, D);
  if (runOptions().logscale != 0.0) {
    if (hbState().pointCounter < 2) {
      std::vector<HbCplx> matrix(static_cast<size_t>(n) * static_cast<size_t>(n)), work(matrix.size());
      std::vector<int32_t> piv(static_cast<size_t>(n));
      report.LinDevY(1, matrix, n, a.work1, piv, work, gResult.reference, status);
      if (status != 0) {
        status = Failed(status);
        return;
      }
    }
    if (std::isfinite(gResult.reference) && gResult.reference > 0.0)
      LogMagC(gResult.reference, D);
  }
  gResult.determinant = D;
  // The step control of the stability sweep follows this value's phase from point to point; the
  // output table's stability quantities carry it to the reports.
  hbState().nyquistValue = D;
  // The step report below is this point's: its measure takes this point's phase change, which the
  // step control adds to the running sum only once it has accepted the point.
  stabilityMeasure().measure = hbPointSink().NyquistMeasure(D);
  OutputQuantityTable &out = outputQuantityTable();
  if (out.count >= kDetImSlot) {
    out.value(kDetReSlot) = D.real();
    out.value(kDetImSlot) = D.imag();
  }
  int32_t code = kStepCode;
  report.PutStepRes(code);
}

// The reduced port matrices handed to the host: one report below print level 2; otherwise the
// two reports of the first sweep step, and none at later steps.
void ReportPortMatrices() {
  HbReportSink &report = hbReportSink();
  if (hbState().printLevel < kMatrixPrintLevel) {
    int32_t code = kStepCode;
    report.PutStepRes(code);
    return;
  }
  if (hbState().sweepStep >= 1)
    return;
  for (int32_t code : kMatrixStepCodes)
    report.PutStepRes(code);
}

} // namespace

LinearisedResult &linearisedResult() { return gResult; }

int32_t DevLinPorts(int32_t d) {
  const int32_t f = FamilyOfDevice(d);
  return HasFamilyRow(f) ? std::clamp(devFamilyTable().row(f).unknowns, 0, kLinOrder) : 0;
}

LinearisedPortMatrices linearisedPortMatrices(const HbArrays &arrays) {
  const SubnetExtents e = subnetExtents();
  return {arrays.r5, arrays.r6, std::max(e.ports, 1), std::max(e.noiseOrder, 1)};
}

void lin_yk_run(const HbArrays &arrays, int32_t &status) {
  status = 0;
  LinearizedAna({arrays.r4, arrays.r5, arrays.r6, arrays.r7, arrays.r8, devWork().averaged, devWork().values},
                status);
}

void LinearizedAna(const LinearisedArrays &a, int32_t &status) {
  status = 0;
  AnalysisFlags &af = analysisFlags();
  HbState &hs = hbState();
  const int32_t devices = std::max(nlDevTab().count, 0);
  const int32_t N = hbDims().devicePorts;
  const int32_t S = hbDims().externalPorts;
  const int32_t n = N + S;
  const int32_t Nc = std::clamp(S - nlckt_bias_count(), 0, S);
  if (devices > kMaxDevRecords) {
    Refuse("number of devices", devices, kMaxDevRecords);
    status = -1;
    return;
  }
  if (N < 0 || N > kMaxDevicePorts || S < 0 || S > kMaxExternalPorts || n < 1) {
    Refuse("number of ports", n, kMaxSubnetPorts);
    status = -1;
    return;
  }

  // Step 1: the switches forced for the analysis.
  if (hs.iterationCounter == 0)
    hs.iterationCounter = 1;
  SavedWords saved(Nc);
  SetFlag(hbCtl().AnaDer, true);
  std::vector<int32_t> &familyWords = hbSampl().familyAnaDer;
  bool user = false;
  for (int32_t d = 1; d <= devices; ++d) {
    const int32_t f = FamilyOfDevice(d);
    user = user || f >= kFirstUserFamily;
    if (!HasFamilyRow(f))
      continue;
    if (familyWords.size() < static_cast<size_t>(f))
      familyWords.resize(static_cast<size_t>(f), 0);
    SetFlag(familyWords[static_cast<size_t>(f - 1)], true);
  }
  hbSpectrum().lines = std::clamp(hs.NH, 1, kMaxSpectralLines);
  SetFlag(af.RbbAverage, IsOn(af.LinSSAna) && !IsOn(af.Stability));
  SetFlag(af.keepFlag, true);
  SetFlag(af.linearisedEval, true);
  SetFlag(af.DeviceDerivMode, true);
  SetFlag(af.largeSignal, false);
  if (!ArraysFit(a, devices, n, hbDims().noisePorts)) {
    status = -1;
    return;
  }

  // Steps 2 to 4: every device linearised about the solved state.
  if (user)
    UdmNewSpecList();
  LineariseDevices(a, devices, status);
  if (user)
    UdmFreeSpecList();
  af.devNoisePass = 0;
  if (status != 0)
    return;
  if (IsOn(af.RbbAverage)) {
    hbPointSink().FoldBipPar(kFoldBip);
    saved.folded = true;
  }

  // Step 5: the linear subnetwork at the small-signal frequency.
  const bool nyquist = IsOn(af.NyqPlot);
  if (!nyquist) {
    hs.classFrozen = 0;
    hs.dcMatrix = 0;
    saved.portsAltered = true;
    for (int32_t k = 1; k <= Nc; ++k) {
      HbPortTerm &t = hbPorts()[static_cast<size_t>(k - 1)];
      if (t.flag == kCurrentSourcePort)
        t.flag = kVoltageSourcePort;
      t.value = 0.0;
    }
  } else {
    hs.dcMatrix = 0;
  }
  LINCALC(a.Y0, a.YK, a.YKn, status);
  SetFlag(hs.dcMatrix, true);
  hs.classFrozen = 0;
  if (status != 0) {
    status = Failed(status);
    return;
  }

  // Steps 6 and 7: the devices added; the host asked.
  AddDevices(a, devices, n);
  if (common::StopRequested()) {
    status = common::kStopStatus;
    return;
  }

  if (nyquist) {
    NyquistDeterminant(a, N, n, status);
    return;
  }

  // Step 8: the circuit ports to the front, the devices and bias ports eliminated.
  const bool noise = IsOn(af.NOISEFLAG);
  for (int32_t k = 1; k <= Nc; ++k) {
    SwapPorts(a.YK, n, k, N + k);
    if (noise)
      SwapPorts(a.YKn, n, k, N + k);
  }
  int32_t order = N + Nc;
  CplxReduce(a.YK, noise ? a.YKn : a.YK, n, order, Nc, noise ? 1 : 0);
  if (std::trunc(runOptions().verbose) > kPrintResult) {
    hbReportSink().PrCMat("Linearized YK:", 1, a.YK, n, Nc, Nc);
    if (noise)
      hbReportSink().PrCMat("Linearized YKn:", 1, a.YKn, n, Nc, Nc);
  }
  ReportPortMatrices();
  if (nlckt_circuit_count() > 1)
    ThroughParasitics(devices);
}

void DevLinAdmit(int32_t d, double f, std::span<const double> column, LinMatrix &P, LinMatrix &Q,
                 int32_t store, int32_t &status) {
  status = 0;
  P.fill({});
  Q.fill({});
  const int32_t fam = FamilyOfDevice(d);
  const int32_t np = DevLinPorts(d);
  if (!HasFamilyRow(fam) || np < 1) {
    Refuse("family of the device", fam, kMaxFamilies);
    status = -1;
    return;
  }
  const double w = common::kTwoPiFifteenDigits * f;
  const HbCplx s(0.0, w);
  const double w2 = w * w;
  const DevPortGroup group = devFamilyTable().row(fam).group;
  if (group == DevPortGroup::kUser) {
    if (column.size() < static_cast<size_t>(kUserBlockWords)) {
      Refuse("words of the device's block", static_cast<int32_t>(column.size()), kUserBlockWords);
      status = -1;
      return;
    }
    LinMatrix Y1{}, Yd{};
    UdmLinAdmit(column, np, s, Y1, Yd, status);
    if (status != 0)
      return;
    // The bridge's matrices run by rows.
    for (int32_t i = 1; i <= np; ++i)
      for (int32_t j = 1; j <= np; ++j) {
        At4(P, i, j) = At4(Y1, j, i);
        At4(Q, i, j) = At4(Yd, j, i);
      }
  } else {
    if (column.size() < static_cast<size_t>(kLinBlockWords)) {
      Refuse("words of the device's block", static_cast<int32_t>(column.size()), kLinBlockWords);
      status = -1;
      return;
    }
    const auto S = [&](int32_t k) { return column[static_cast<size_t>(k - 1)]; };
    const auto lin = [&](int32_t g, int32_t c) { return S(g) + s * S(c); };
    const auto lin2 = [&](int32_t g, int32_t c, int32_t m) { return S(g) + s * S(c) - w2 * S(m); };
    const PortDelay delay = IsNlPort(FirstPort(d)) ? portWaveControl().portDelay(FirstPort(d)) : PortDelay{};
    const HbCplx E = delay.delayed ? std::polar(1.0, -w * delay.tau) : HbCplx(1.0);
    switch (group) {
    case DevPortGroup::kOnePort:
      At4(P, 1, 1) = lin(1, 4);
      At4(Q, 1, 1) = lin(31, 34);
      break;
    case DevPortGroup::kTwoPort:
    case DevPortGroup::kThreePort:
      At4(P, 1, 1) = lin(1, 4);
      At4(P, 1, 2) = lin(2, 5);
      At4(P, 2, 2) = lin(12, 15);
      At4(Q, 1, 1) = lin2(31, 34, 37);
      At4(Q, 1, 2) = lin2(32, 35, 38);
      At4(Q, 2, 1) = S(50) * E + lin2(41, 44, 47);
      At4(Q, 2, 2) = lin2(42, 45, 48);
      if (group == DevPortGroup::kThreePort) {
        At4(P, 1, 3) = lin(3, 6);
        At4(P, 3, 1) = S(21);
        At4(P, 3, 2) = S(22);
        At4(P, 3, 3) = S(23);
        At4(Q, 1, 3) = lin2(33, 36, 39);
        At4(Q, 2, 3) = lin2(43, 46, 49);
        At4(Q, 3, 1) = lin(51, 54);
        At4(Q, 3, 2) = lin(52, 55);
        At4(Q, 3, 3) = lin(53, 56);
      }
      break;
    case DevPortGroup::kHbtThermal:
      // Ten slots per output: V1, V2 and their first and second derivatives, then the thermal
      // state at the third place; the thermal port's network side is its state.
      for (int32_t i = 1; i <= 3; ++i) {
        const int32_t p = 10 * (i - 1), q = 30 + p;
        for (int32_t j = 1; j <= 2; ++j) {
          if (i <= 2)
            At4(P, i, j) = lin2(p + j, p + j + 3, p + j + 6);
          At4(Q, i, j) = lin2(q + j, q + j + 3, q + j + 6);
        }
        if (i <= 2)
          At4(P, i, 3) = S(p + 3);
        At4(Q, i, 3) = S(q + 3);
      }
      At4(P, 3, 3) = 1.0;
      break;
    case DevPortGroup::kUser:
      break;
    }
    // The device evaluation turns every harmonic of the collector current by the excess phase, but
    // its DC derivatives, which the block holds, carry none: the small-signal collector current is
    // turned here by the same response at the analysis frequency.
    if (IsBipolarFamily(fam) && !IsThermalFamily(fam)) {
      const double td = BipExcessDelay(DevParamWord(d, kBipTf + 1), DevParamWord(d, kBipPtf + 1));
      if (td != 0.0)
        for (int32_t j = 1; j <= np; ++j)
          At4(Q, 2, j) *= ExcessPhase(w, td);
    }
  }

  // Yd = Q P^-1: row r of Yd solves P^T y = Q(r, .)^T, i.e. P^H conj(y) = conj(Q(r, .)).
  std::array<int32_t, kLinOrder> pivots{};
  std::array<double, kLinOrder> scale{};
  common::ZLuFact(np, P, kLinOrder, pivots, scale, status);
  std::array<HbCplx, kLinOrder> row{};
  for (int32_t r = 1; r <= np; ++r) {
    for (int32_t j = 1; j <= np; ++j)
      row[static_cast<size_t>(j - 1)] = std::conj(At4(Q, r, j));
    common::ZLuSolve(np, P, kLinOrder, pivots, row, 2);
    for (int32_t j = 1; j <= np; ++j)
      At4(Q, r, j) = std::conj(row[static_cast<size_t>(j - 1)]);
  }
  if (IsOn(analysisFlags().RbbAverage) && IsBipolarFamily(fam))
    FoldBipY(d, Q);
  if (store == 1)
    for (int32_t j = 1; j <= np; ++j)
      for (int32_t i = 1; i <= np; ++i)
        lin_yk_set(At4(Q, i, j), i, j, d);
}

void DevLinAdmit(double frequency, int32_t device, std::span<const double> deviceData,
                 std::span<std::complex<double>> block, int32_t &size, int32_t &status) {
  size = 0;
  const auto per = deviceData.size() / static_cast<size_t>(std::max(nlDevTab().count, 1));
  if (device < 1 || device > nlDevTab().count) {
    Refuse("device", device, nlDevTab().count);
    status = -1;
    return;
  }
  LinMatrix P{}, Q{};
  DevLinAdmit(device, frequency, deviceData.subspan(per * static_cast<size_t>(device - 1), per), P, Q, 0,
              status);
  if (status != 0)
    return;
  const int32_t np = DevLinPorts(device);
  if (block.size() < static_cast<size_t>(np * np)) {
    Refuse("entries of the device block", static_cast<int32_t>(block.size()), np * np);
    status = -1;
    return;
  }
  size = np;
  for (int32_t j = 1; j <= np; ++j)
    for (int32_t i = 1; i <= np; ++i)
      block[static_cast<size_t>(i - 1 + np * (j - 1))] = At4(Q, i, j);
}

void PortFold(LinMatrix &Y, int32_t np, int32_t p, double r) {
  if (!std::isfinite(r) || std::abs(r) < kFloor || p < 1 || p > np)
    return;
  const LinMatrix C = Y;
  const HbCplx den = 1.0 - r * At4(C, p, p);
  if (std::abs(den) < kFloor)
    return;
  for (int32_t j = 1; j <= np; ++j)
    for (int32_t i = 1; i <= np; ++i)
      At4(Y, i, j) = At4(C, i, j) + r * At4(C, i, p) * At4(C, p, j) / den;
}

void FoldBipY(int32_t d, LinMatrix &Y) {
  const int32_t fam = FamilyOfDevice(d);
  const int32_t np = DevLinPorts(d);
  if (IsBipolarFamily(fam) && !IsThermalFamily(fam)) {
    PortFold(Y, np, 1, PerArea(DevBaseRes(d), Area(d)));
    return;
  }
  if (!IsThermalFamily(fam) || np < 3)
    return;
  const auto W = [&](int32_t k) { return DevParamWord(d, k); };
  const int32_t thermal = PortsOfDevice(d).volt[2];
  const double dT = (IsNlPort(thermal) ? portState().at(thermal).dc : 0.0) - W(word_no::kRefTemp);
  const auto R = [&](int32_t e, int32_t t) { return TempLin(W(e), W(t), dT); };
  const double A = Area(d);
  using namespace word_no;
  PortFold(Y, np, 1, PerArea(R(kRb, kRbTc) + R(kRb2, kRb2Tc), A));
  PortFold(Y, np, 2, PerArea(R(kRc, kRcTc), A));
  const double r3 = PerArea(R(kRe, kReTc), A);
  if (!std::isfinite(r3) || std::abs(r3) < kFloor)
    return;
  const LinMatrix C = Y;
  const auto c = [&](int32_t i, int32_t j) { return At4(C, i, j); };
  const HbCplx sum = c(1, 1) + c(1, 2) + c(2, 1) + c(2, 2);
  const HbCplx den = 1.0 - r3 * sum;
  if (std::abs(den) < kFloor)
    return;
  const HbCplx det = c(1, 1) * c(2, 2) - c(1, 2) * c(2, 1);
  const HbCplx q1 = sum / den, q2 = det / den, p = 1.0 + r3 * q1;
  const auto y = [&](int32_t i, int32_t j) -> HbCplx & { return At4(Y, i, j); };
  y(1, 1) = p * c(1, 1) - r3 * q2;
  y(1, 2) = p * c(1, 2) + r3 * q2;
  y(2, 1) = p * c(2, 1) + r3 * q2;
  y(2, 2) = p * c(2, 2) - r3 * q2;
  y(1, 3) = c(1, 3) + r3 * (y(1, 1) + y(1, 2)) * (c(1, 3) + c(2, 3));
  y(2, 3) = c(2, 3) + r3 * (y(2, 1) + y(2, 2)) * (c(1, 3) + c(2, 3));
  y(3, 1) = c(3, 1) + r3 * (y(1, 1) + y(2, 1)) * (c(3, 1) + c(3, 2));
  y(3, 2) = c(3, 2) + r3 * (y(1, 2) + y(2, 2)) * (c(3, 1) + c(3, 2));
  y(3, 3) = c(3, 3) + r3 * (y(3, 1) + y(3, 2)) * (y(1, 3) + y(2, 3)) / p;
}

void DevLinNoise(int32_t d, std::span<const double> noise, LinMatrix &N, const LinMatrix &Y) {
  N.fill({});
  const int32_t np = DevLinPorts(d);
  const int32_t fam = FamilyOfDevice(d);
  const int32_t level = std::max(static_cast<int32_t>(NoiseKindOf(d)), 1);
  const auto nq = [&](int32_t k) {
    return k >= 1 && static_cast<size_t>(k) <= noise.size() ? noise[static_cast<size_t>(k - 1)] : 0.0;
  };
  const double twoPi = common::kTwoPiFifteenDigits;
  const double f1 = hbSpectrum().LineFreq[1];
  const double w1 = std::abs(twoPi * f1);
  const double fL = w1 < kFloor ? kFloor / twoPi : w1 / twoPi;
  double phi = nq(1) * nq(3) / std::pow(fL, nq(2));
  if (!std::isfinite(phi))
    phi = 0.0;
  const auto n = [&](int32_t i, int32_t j) -> HbCplx & { return At4(N, i, j); };

  if (IsDiodeFamily(fam)) {
    if (level == 1) {
      n(1, 1) = phi;
    } else {
      const double S = kTwoQ * std::abs(nq(4)) + phi;
      const HbCplx Yc = std::abs(At4(Y, 1, 1)) < kFloor ? HbCplx(kFloor) : At4(Y, 1, 1);
      const HbCplx Z = 1.0 / Yc;
      // |Yc|^2 turns the port's voltage noise into short-circuit current noise.
      n(1, 1) = std::norm(Yc) * (std::norm(Z - nq(5)) * S + nq(1) * nq(5));
    }
  } else if (IsBipolarFamily(fam)) {
    BipNoiseTerms t;
    t.base = level == 1 ? phi : kTwoQ * std::abs(nq(kNqBipBase)) + phi;
    t.collector = level > 1 ? kTwoQ * std::abs(nq(kNqBipCollector)) : 0.0;
    // The fold's base resistance where the analysis folded it (as FoldBipY does), else the
    // operating point's.
    const double rf = PerArea(DevBaseRes(d), Area(d));
    const bool folded = IsOn(analysisFlags().RbbAverage) && std::isfinite(rf) && std::abs(rf) >= kFloor;
    t.r = folded ? rf : nq(kNqBipBaseRes);
    t.thermal = nq(1) * t.r;
    t.outerCap = nq(kNqBipOuterCap);
    int32_t ignored = 0;
    N = BipolarPortNoise(Y, np, twoPi * f1, t, folded, folded ? GetTAmbient(ignored) : 0.0);
  } else if (IsFetFamily(fam) && IsThreePortFamily(fam)) {
    if (np >= 2)
      n(2, 2) = level == 1 ? phi : 2.0 / 3.0 * nq(1) * std::abs(nq(4)) + phi;
  } else if (IsFetFamily(fam) && !IsThreePortFamily(fam) && np >= 2) {
    const auto W = [&](int32_t k) { return DevParamWord(d, k); };
    using namespace word_no;
    const double dT = W(kTemp) - W(kTnom);
    common::SetElementFrequency(f1, common::AngularPrecision::kDouble);
    const double w = twoPi * f1;
    const double area = W(kArea);
    double Cx = W(kCdsExtra) * area, Gx = nq(15);
    double R1 = 0.0, R2 = 0.0;
    if (fam == kFamilyTom3Fet) {
      const double C = W(kSeriesC), R = W(kSeriesR);
      const double D = 1.0 + (w * C * R) * (w * C * R);
      Cx += C / D;
      Gx += w * w * C * C * R / D;
      R1 = W(kR1) * (1.0 + W(kR1Tc1) * dT);
      R2 = PerArea(W(kR2) * (1.0 + W(kR2Tc1) * dT), area);
    } else if (W(kTcKind) == kQuadraticTc) {
      R1 = PerArea(W(kR1) * TempPoly(dT, W(kR1Tc1), W(kR1Tc2)), area);
      R2 = PerArea(W(kR2) * TempPoly(dT, W(kR2Tc1), W(kR2Tc2)), area);
    } else {
      R1 = PerArea(TempLin(W(kR1), W(kR1Tc1), dT), area);
      R2 = PerArea(TempLin(W(kR2), W(kR2Tc1), dT), area);
    }
    if (fam == kFamilyMatFet && W(kScaleSel) == kScaledR1)
      R1 *= area * area * W(kScale) * W(kScale);
    double theta = 0.0;
    if (DevFlickerMode() == 1) {
      int32_t ignored = 0;
      const double Ta = GetTAmbient(ignored);
      theta = std::pow(nq(3) / (Ta * common::kBoltzmannDevice / nq(1) + nq(9) * nq(4)), 1.0 / nq(2));
      if (!std::isfinite(theta))
        theta = 0.0;
      phi = 0.0;
    }
    double a = 0.0, b = 0.0, c1 = 0.0, c2 = 0.0;
    if (level == 2) {
      b = 2.0 / 3.0;
    } else if (level >= 3) {
      a = nq(5) * (std::abs(nq(9)) < kFloor ? kFloor : nq(9));
      const double s = std::sqrt(std::abs(nq(4) * a));
      b = nq(4) + a - 2.0 * nq(6) * s;
      const double r = std::max(std::sqrt(std::abs(a * b)), kFloor);
      c1 = (s * nq(6) - a) / r;
      c2 = -s * nq(7) / r;
    }
    std::array<double, 21> values{nq(9), 1e17, nq(10), nq(8), nq(11), nq(12), nq(13), nq(14),         0.0,
                                  0.0,   Cx,   Gx,     a,     b,      c1,     c2,     nq(1) / kFourK, theta,
                                  nq(2), R1,   R2};
    std::array<HbCplx, 4> nm{};
    FetIntrinsicY(values, nm);
    n(1, 1) = kFourK * nm[0];
    n(1, 2) = kFourK * nm[2];
    n(2, 1) = std::conj(n(1, 2));
    n(2, 2) = kFourK * nm[3] + phi;
  }
  for (int32_t j = 1; j <= np; ++j)
    for (int32_t i = 1; i <= np; ++i)
      lin_ykn_set(n(i, j) / kFourK, i, j, d);
}

} // namespace qjeng
