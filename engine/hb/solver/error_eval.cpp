// HbLinCurrents and HbNewtonTol.
#include "engine/hb/solver/error_eval.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/dev_spectra.h"
#include "engine/core/hb_outputs.h"
#include "engine/hb/solver/solver_words.h"

namespace qjeng {

namespace {

HbEvalState gEvalState;

constexpr double kFloorOneTone = 1e-8;
constexpr double kFloorTwoTones = 1e-10;
constexpr double kFloorThreeTones = 1e-12;
constexpr double kOptimScale = 1e-5;
constexpr double kAnalysisScale = 0.01;
constexpr double kImaxScale = 1e-10;

// The sign a source adds with: + at a voltage-source port, - otherwise.
double SourceSign(int32_t externalPort) {
  if (externalPort < 1 || externalPort > kMaxHbPorts)
    return -1.0;
  return hbPorts()[static_cast<size_t>(externalPort - 1)].flag == kVoltageSourcePort ? 1.0 : -1.0;
}

bool SubnetPort(int32_t i, int32_t n) { return i >= 1 && i <= n && i <= kMaxLinPorts; }

} // namespace

HbEvalState &hbEvalState() { return gEvalState; }

void HbLinCurrents(std::span<const double> Y0, std::span<const HbCplx> YK, int32_t &status) {
  status = 0;
  const SubnetExtents e = subnetExtents();
  const int32_t N = std::min(e.devicePorts, kMaxNlPorts);
  const int32_t n = std::min(e.ports, kMaxLinPorts);
  const int32_t H = std::min(e.lines, kMaxSpectralLines);
  const bool probesOnly = ProbeOnlyMode();
  const AnalysisFlags &af = analysisFlags();
  const bool oscProbe = IsOn(af.OSCFLAG) && IsOn(af.OscProbeMode);
  struct HbLinCurrents &c = hbLinCurrents();
  HbEvalState &ev = hbEvalState();
  const size_t y0Size = static_cast<size_t>(e.ports) * static_cast<size_t>(e.ports);
  auto y0 = [&](int32_t i, int32_t j) {
    const size_t at = MatAt(e.ports, i, j);
    return at < Y0.size() && at < y0Size ? Y0[at] : 0.0;
  };
  auto yk = [&](int32_t i, int32_t j, int32_t k) {
    const size_t at = StackAt(e.ports, i, j, k);
    return at < YK.size() ? YK[at] : HbCplx{};
  };
  const BiasSourceTable &bias = biasSourceTable();
  const int32_t biasCount = std::clamp(bias.count, 0, kMaxBiasSources);

  if (!probesOnly)
    for (int32_t i = 1; i <= n; ++i) {
      double sum = 0.0;
      for (int32_t j = 1; j <= N; ++j)
        sum += y0(i, j) * portAux().at(j).dc;
      for (int32_t s = 0; s < biasCount; ++s) {
        const int32_t p = bias.port[static_cast<size_t>(s)];
        if (SubnetPort(N + p, n) && p >= 1)
          sum += SourceSign(p) * y0(i, N + p) * bias.value[static_cast<size_t>(s)];
      }
      c.C0(i) = sum;
    }

  if (!oscProbe) {
    DcSupplyTable &supplies = dcSupplyTable();
    supplies.PDCT = 0.0;
    for (int32_t b = 1; b <= biasCount && SubnetPort(N + b, n); ++b) {
      DcSupply &s = supplies.at(b);
      const double I = c.C0(N + b);
      if (s.flag == 0) {
        s.PDC = std::abs(s.voltage * I);
        supplies.PDCT += s.PDC;
      } else {
        s.PDC = std::abs(I) < kSupplyCurrentCap ? s.resistance * I * I
                                                : s.resistance * kSupplyCurrentCap * kSupplyCurrentCap;
      }
    }
  }

  ev.IMAX = 0.0;
  ev.IMIN = std::numeric_limits<double>::max();
  if (!probesOnly)
    for (int32_t j = 1; j <= N; ++j) {
      ev.IMAX = std::max(ev.IMAX, std::abs(c.C0(j)));
      ev.IMIN = std::min(ev.IMIN, std::abs(c.C0(j)));
    }

  for (int32_t k = 1; k <= H; ++k)
    for (int32_t i = 1; i <= n; ++i) {
      HbCplx sum{};
      for (int32_t j = 1; j <= N; ++j)
        sum += yk(i, j, k) * portAux().at(j).line(k);
      c.CK(k, i) = sum;
    }
  const RfSourceValues &rf = rfSourceValues();
  for (const RfSourceValue &s : rf.sources) {
    const int32_t k = s.line;
    if (k < 1 || k > H || !SubnetPort(N + s.port, n) || s.port < 1)
      continue;
    for (int32_t i = 1; i <= n; ++i)
      c.CK(k, i) += SourceSign(s.port) * yk(i, N + s.port, k) * s.E;
  }
  if (probesOnly && H >= 1 && hbSpectrum().LineFreq[1] == 0.0)
    for (int32_t s = 0; s < biasCount; ++s) {
      const int32_t p = bias.port[static_cast<size_t>(s)];
      if (p >= 1 && SubnetPort(N + p, n))
        for (int32_t i = 1; i <= n; ++i)
          c.CK(1, i) += SourceSign(p) * yk(i, N + p, 1) * bias.value[static_cast<size_t>(s)];
    }

  const OscSearchState &osc = oscSearchState();
  if (oscProbe && H >= 1 && osc.OscRefLine >= 1 && osc.OscRefLine <= H && SubnetPort(osc.OscRefState, n) &&
      IsNlPort(osc.OscRefState)) {
    ev.probeI = ev.probeG * (ev.probeV - portAux().at(osc.OscRefState).line(osc.OscRefLine));
    c.CK(osc.OscRefLine, osc.OscRefState) -= ev.probeI;
  }

  if (probesOnly && H >= 1 && n >= 1)
    ev.IMAX = ev.IMIN = std::abs(c.CK(1, 1));
  const int32_t distinct = std::min(LineGroupCount(), H);
  for (int32_t j = 1; j <= N; ++j)
    for (int32_t k = 1; k <= distinct; ++k) {
      ev.IMAX = std::max(ev.IMAX, std::abs(c.CK(k, j)));
      ev.IMIN = std::min(ev.IMIN, std::abs(c.CK(k, j)));
    }
  if (ev.IMIN == std::numeric_limits<double>::max())
    ev.IMIN = 0.0;
  HbNewtonTol();
}

void HbNewtonTol() {
  HbEvalState &ev = hbEvalState();
  const int32_t tones = hbCtl().tones;
  const double floor = tones <= 1 ? kFloorOneTone : tones == 2 ? kFloorTwoTones : kFloorThreeTones;
  const double T = ctrlGetValue(kOptHbTol);
  if (T <= floor) {
    ev.newtonTol = T;
    return;
  }
  const AnalysisFlags &af = analysisFlags();
  const double a = (IsOn(af.OPTIMFLAG) || IsOn(af.OSCFLAG) ? kOptimScale : kAnalysisScale) * ev.IMIN;
  double c = std::max(a, kImaxScale * ev.IMAX);
  if (ev.relaxCount > 0) {
    ev.relaxCount = std::min(ev.relaxCount, kMaxRelaxation);
    c *= std::pow(10.0, ev.relaxCount);
  }
  ev.newtonTol = std::max(floor, std::min(T, c));
}

} // namespace qjeng
