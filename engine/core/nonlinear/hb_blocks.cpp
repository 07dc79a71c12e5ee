// The harmonic-balance blocks of a run; zeros, and a sweep grid of one point, until the
// harmonic-balance set-up, control and solver fill them.
#include "engine/core/nonlinear/hb_blocks.h"

#include <algorithm>
#include <climits>

#include "engine/core/blocks/optim_blocks.h"

namespace qjeng {

namespace {
HbCtl gHbCtl;
HbDims gHbDims;
std::array<PortName, kMaxHbPorts> gPortNames{};
// The braces apply the member defaults, so each port starts at 50 ohms with state -1 (no source),
// not at zero.
SourcePortTab gHbPorts{};
NlPortWords gNlPortWords;
// Shared by all source numbers that BiasSourceValue cannot map to a port.
double gBiasScratch = 0.0;
HbSpectrum gHbSpectrum;
HbState gHbState;
HbSampOpt gHbSampOpt;
HbSampl gHbSampl;
SwpTab gSwpTab;
PathStore gPathStore;
BiasSourceTable gBiasSources;
RfSourceTable gRfSources;
AnalysisFlags gAnalysisFlags;
HbResid gHbResid;
OscSearchState gOscSearch;
StabilityMeasure gStability;
SwitchedContinuation gSwitch;
DcLimitTable gDcLimits;
HbLinCurrents gLinCurrents;
HbUserElements gUserElements;
} // namespace

HbCtl &hbCtl() { return gHbCtl; }
HbDims &hbDims() { return gHbDims; }

int32_t PlainOptVars() {
  // A positive count from the solve takes precedence; the variable table is consulted only
  // otherwise.
  if (gHbDims.NOptVar > 0)
    return gHbDims.NOptVar;
  const VarTab &t = varTab();
  // The count is held to the table's size so that the iterator range below stays inside kindCode.
  const int32_t n = std::clamp(t.count, 0, static_cast<int32_t>(t.kindCode.size()));
  return static_cast<int32_t>(std::count_if(t.kindCode.begin(), t.kindCode.begin() + n,
                                            [](float code) { return TruncWord(code) == 0; }));
}
std::array<PortName, kMaxHbPorts> &portNames() { return gPortNames; }
SourcePortTab &hbPorts() { return gHbPorts; }
NlPortWords &nlPortWords() { return gNlPortWords; }
HbSpectrum &hbSpectrum() { return gHbSpectrum; }
int32_t HbLineCount() { return std::clamp(gHbSpectrum.lines, 0, kMaxSpectralLines); }
// The caller must form the product in 64 bits before the call; 3000000000 becomes 2147483647 and a
// negative value becomes 0.
int32_t HbWorkSize(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, INT32_MAX)); }
HbState &hbState() { return gHbState; }
HbSampOpt &hbSampOpt() { return gHbSampOpt; }
HbSampl &hbSampl() { return gHbSampl; }
SwpTab &swpTab() { return gSwpTab; }
PathStore &pathStore() { return gPathStore; }
BiasSourceTable &biasSourceTable() { return gBiasSources; }
// The reference leads to the port's own DC value, so sources on one port share it. An unused table
// entry has port 0 and gets the scratch value.
double &BiasSourceValue(int32_t s) {
  // Assigning 0 on each such call discards what an earlier caller wrote through the scratch
  // reference.
  if (s < 0 || s >= kMaxBiasSources)
    return gBiasScratch = 0.0;
  const int32_t p = gBiasSources.port[static_cast<size_t>(s)];
  if (p < 1 || p > kMaxHbPorts)
    return gBiasScratch = 0.0;
  // Ports count from 1, so port 3 is entry 2.
  return gHbPorts[static_cast<size_t>(p - 1)].dc;
}
RfSourceTable &rfSourceTable() { return gRfSources; }
AnalysisFlags &analysisFlags() { return gAnalysisFlags; }
HbResid &hbResid() { return gHbResid; }
OscSearchState &oscSearchState() { return gOscSearch; }
bool OscFrequencyUnknown() {
  const AnalysisFlags &af = analysisFlags();
  // With the probe on and probeFollows off, the frequency is held fixed and the result is false.
  return IsOn(af.OSCFLAG) && (!IsOn(af.OscProbeMode) || IsOn(gOscSearch.probeFollows));
}
StabilityMeasure &stabilityMeasure() { return gStability; }
SwitchedContinuation &switchedContinuation() { return gSwitch; }
DcLimitTable &dcLimitTable() { return gDcLimits; }
HbLinCurrents &hbLinCurrents() { return gLinCurrents; }
NonlinearPortTable &nonlinearPortTable() {
  // Built at the first call and kept until the program ends, so later calls see earlier changes.
  static NonlinearPortTable table;
  return table;
}
HbUserElements &hbUserElements() { return gUserElements; }

} // namespace qjeng
