// The calculator-table entries of the microstrip, stripline, offset-stripline, coaxial-cable
// and twin-lead calculators.
#include "kez/lineprog/line_calculators.h"

namespace kez {

std::vector<CalculatorEntry> LineCalculatorEntries() {
  return {
      {kMs, kAnalysis, MsAna},      {kMs, kSynthesis, MsSyn},   {kSl, kAnalysis, SlAna},
      {kSl, kSynthesis, SlSyn},     {kOsl, kAnalysis, SlAna},   {kOsl, kSynthesis, SlSyn},
      {kCab, kAnalysis, CabAna},    {kCab, kSynthesis, CabSyn}, {kTwin, kAnalysis, TwinAna},
      {kTwin, kSynthesis, TwinSyn},
  };
}

void InstallLineCalculators() {
  for (CalculatorEntry &e : LineCalculatorEntries())
    SetCalculator(e.medium, e.mode, std::move(e.calc));
}

} // namespace kez
