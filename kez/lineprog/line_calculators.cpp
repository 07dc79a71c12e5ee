// The calculator-table entries of the microstrip, stripline, offset-stripline, coaxial-cable
// and twin-lead calculators.
#include "kez/lineprog/line_calculators.h"
#include "kez/lineprog/enclosed_calc.h"

namespace kez {

// Gathers the calculators of this module and those of EnclosedLineCalculatorEntries into one list,
// which InstallLineCalculators writes into the calculator table by medium and mode. Stripline and
// offset stripline share SlAna and SlSyn, so a change to either function affects both media.
std::vector<CalculatorEntry> LineCalculatorEntries() {
  std::vector<CalculatorEntry> entries{
      {kMs, kAnalysis, MsAna},      {kMs, kSynthesis, MsSyn},   {kSl, kAnalysis, SlAna},
      {kSl, kSynthesis, SlSyn},     {kOsl, kAnalysis, SlAna},   {kOsl, kSynthesis, SlSyn},
      {kCab, kAnalysis, CabAna},    {kCab, kSynthesis, CabSyn}, {kTwin, kAnalysis, TwinAna},
      {kTwin, kSynthesis, TwinSyn},
  };
  for (CalculatorEntry &e : EnclosedLineCalculatorEntries())
    entries.push_back(std::move(e));
  return entries;
}

void InstallLineCalculators() {
  for (CalculatorEntry &e : LineCalculatorEntries())
    SetCalculator(e.medium, e.mode, std::move(e.calc));
}

} // namespace kez
