// The blocks a harmonic-balance run reads and writes, put back to their defaults between tests: the
// run's words, sizes and spectrum, its sources, ports and outputs, the port spectra and residuals,
// the nonlinear device table and the control values.
#pragma once

#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/core/options/control_options.h"

namespace qjeng::testing {

inline void ResetRunBlocks() {
  hbState() = HbState{};
  hbCtl() = HbCtl{};
  hbDims() = HbDims{};
  hbSpectrum() = HbSpectrum{};
  hbSampl() = HbSampl{};
  analysisFlags() = AnalysisFlags{};
  swpTab() = SwpTab{};
  pathStore() = PathStore{};
  biasSourceTable() = BiasSourceTable{};
  rfSourceTable() = RfSourceTable{};
  rfSourceValues() = RfSourceValues{};
  dcSupplyTable() = DcSupplyTable{};
  hbPorts() = SourcePortTab{};
  outputQuantityTable() = OutputQuantityTable{};
  hbGoalTab() = HbGoalTab{};
  lineGroups() = LineGroups{};
  hbResid() = HbResid{};
  hbLinCurrents() = {};
  hbUserElements() = HbUserElements{};
  portCurrent() = PortSpectrumSet{};
  portState() = PortSpectrumSet{};
  portAux() = PortSpectrumSet{};
  oscSearchState() = OscSearchState{};
  stabilityMeasure() = StabilityMeasure{};
  nlDevTab() = NlDevTab{};
  dcLimitTable() = DcLimitTable{};
  ctrlClearValues();
  ResetDevSpectra();
}

} // namespace qjeng::testing
