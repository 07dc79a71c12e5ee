// Substrate analyses of the coupled-line variants 5 to 10, which circuit files cannot select (the
// cpl element refuses them): library routines reached by elmdump --cpl-analysis and the tests.
#pragma once

namespace qjeng {

// The asymmetric microstrip pair (cpl variants 5 and 6): Y(1..4, 1..4) of the current element
// through its normal modes, with the numbering of the cpl element.
void CplMsAna();

// The analysis of the current element's cpl variant (5 to 10).
void CplSubstrateAnalysis();

} // namespace qjeng
