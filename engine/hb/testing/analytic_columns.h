// Stamps the analytic Jacobian columns of every device the way the gradient driver does: device
// after device, each evaluated alone in derivative mode, then its family's routines in their
// order (the line pairs for k = 1..H, the DC-row pairs, then the DC columns state by state), with
// the spectral, DC-row and DC-column counters running across the devices.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "engine/core/dev_spectra.h"
#include "engine/core/device_blocks.h"
#include "engine/core/hb_blocks.h"
#include "engine/hb/solver/hb_services.h"
#include "engine/hb/solver/jacobian_layout.h"
#include "engine/hb/solver/one_state_derivs.h"
#include "engine/hb/solver/solver_words.h"
#include "engine/hb/solver/three_state_derivs.h"
#include "engine/hb/solver/two_state_derivs.h"

namespace qjeng::testing {

// status 0, a failing device evaluation's status, or -1 for a device whose family has no
// analytic group here.
inline int32_t StampAnalyticColumns(const PortMatrices &m, std::span<const int32_t> map,
                                    const JacColumnOffsets &offsets, bool wantJacobian = true) {
  int32_t nd = 0;
  GetNumDev(nd);
  const int32_t H = jacobLayout().lines;
  int32_t c1 = 0, c2 = 0, dcCounter = jacobLayout().NSPEC;
  StateLineArrays lines;
  StateDcRowValues rows;
  StateDcColValues cols;
  for (int32_t d = 1; d <= nd; ++d) {
    const int32_t P = DeviceEntryCount(d), p = DeviceFirstPort(d);
    SetFlag(analysisFlags().DeviceDerivMode, true);
    int32_t status = 0;
    hbServices().EvDev(d, {}, {}, status);
    SetFlag(analysisFlags().DeviceDerivMode, false);
    if (status != 0)
      return status;
    const double tau = portWaveControl().portDelay(p).delayed ? portWaveControl().portDelay(p).tau : 0.0;
    switch (P) {
    case 1:
      for (int32_t k = 1; k <= H; ++k) {
        OneStateLineDerivs(k, lines);
        if (wantJacobian)
          OneStateLineStamp(m, map, offsets, d, k, c1, p, lines);
      }
      for (int32_t k = 1; k <= H; ++k) {
        OneStateDcRowDerivs(k, rows);
        if (wantJacobian)
          OneStateDcRowStamp(m, map, offsets, d, c2, p, rows);
      }
      OneStateDcColDerivs(p, cols);
      if (wantJacobian)
        OneStateDcColStamp(m, map, offsets, d, dcCounter, p, cols);
      break;
    case 2:
      for (int32_t k = 1; k <= H; ++k) {
        TwoStateLineDerivs(k, tau, lines);
        if (wantJacobian)
          TwoStateLineStamp(m, map, offsets, d, k, c1, p, p + 1, lines);
      }
      for (int32_t k = 1; k <= H; ++k) {
        TwoStateDcRowDerivs(k, tau, rows);
        if (wantJacobian)
          TwoStateDcRowStamp(m, map, offsets, d, c2, p, p + 1, rows);
      }
      TwoStateDcColDerivs1(p, cols);
      if (wantJacobian)
        TwoStateDcColStamp1(m, map, offsets, dcCounter, d, p, p + 1, cols);
      TwoStateDcColDerivs2(p + 1, cols);
      if (wantJacobian)
        TwoStateDcColStamp2(m, map, offsets, dcCounter, d, p, p + 1, cols);
      break;
    case 3:
      for (int32_t k = 1; k <= H; ++k) {
        Dev3LineDeriv(k, tau, lines);
        if (wantJacobian)
          Dev3LineStamp(m, map, offsets, d, k, c1, p, p + 1, p + 2, lines);
      }
      for (int32_t k = 1; k <= H; ++k) {
        Dev3DcRowDeriv(k, tau, rows);
        if (wantJacobian)
          Dev3DcRowStamp(m, map, offsets, d, c2, p, p + 1, p + 2, rows);
      }
      Dev3DcColDeriv1(p, cols);
      if (wantJacobian)
        Dev3DcColStamp1(m, map, offsets, dcCounter, d, p, p + 1, p + 2, cols);
      Dev3DcColDeriv2(p + 1, cols);
      if (wantJacobian)
        Dev3DcColStamp2(m, map, offsets, dcCounter, d, p, p + 1, p + 2, cols);
      Dev3DcColDeriv3(p + 2, cols);
      if (wantJacobian)
        Dev3DcColStamp3(m, map, offsets, dcCounter, d, p, p + 1, p + 2, cols);
      break;
    default:
      return -1;
    }
  }
  return 0;
}

} // namespace qjeng::testing
