// The blocks a harmonic-balance run reads and writes, put back to their defaults between tests.
#pragma once

#include "engine/core/control_options.h"
#include "engine/core/dev_spectra.h"
#include "engine/core/hb_blocks.h"
#include "engine/core/hb_outputs.h"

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
  hbPorts() = SourcePortTab{};
  outputQuantityTable() = OutputQuantityTable{};
  hbResid() = HbResid{};
  ctrlClearValues();
  ResetDevSpectra();
}

} // namespace qjeng::testing
