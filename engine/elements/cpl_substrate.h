// Substrate analyses of the coupled-line variants 5 to 10, which circuit files cannot select (the
// cpl element refuses them): library routines reached by elmdump --cpl-analysis and the tests.
#pragma once

namespace qjeng {

// The asymmetric microstrip pair (cpl variants 5 and 6): Y(1..4, 1..4) of the current element
// through its normal modes, with the numbering of the cpl element.
void CplMsAna();

// The asymmetric pair on a grounded coplanar substrate, kind 6 (cpl variants 7 and 8: w1, w2, s,
// g, then p, or e and f), and the symmetric coupled coplanar waveguide on kind 5 (variants 9 and
// 10: w, s, g, then p, or e and f): strips at gap s between two ground planes at the spacing g,
// static modes by conformal mapping, conductor losses by the incremental-inductance rule.
void CplGCPWAna();
void CplCPWAna();

// The analysis of the current element's cpl variant (5 to 10).
void CplSubstrateAnalysis();

} // namespace qjeng
