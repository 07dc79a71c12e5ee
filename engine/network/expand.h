// Expansion of the special forms of the element matrix back into admittance matrices before
// stamping: the port-reduced form (kinds 50..99) gains one node per exchanged port, the 50-ohm
// scattering form (100 and above) its decoupled new nodes, and the short-circuit form logs its
// terminals in the pivot-pair log instead.
#pragma once

#include <cstdint>

namespace qjeng {

// Dispatch on the kind: below 50 the matrix is used as it is (kind word 0, nothing added);
// otherwise the kind word takes the kind and the expander runs with pair switch 0.
void ReduElm(int32_t kind, int32_t &added);
// Expands the kind 50..99 matrix of nt terminals to nt + added nodes; pairSwitch 0 logs
// (node, ground) per terminal in the short-circuit form, otherwise the terminal's (+, -) pair.
void ReduElmK(int32_t nt, int32_t &added, int32_t pairSwitch);
// The same for the kind 100 and above (50-ohm S and its noise waves).
void ReduElmS(int32_t nt, int32_t &added, int32_t pairSwitch);

} // namespace qjeng
