// What the two edge-coupled forms share: the impedances synthesis needs (Z0 and K, or the mode
// impedances Zo and Ze, as the radio buttons choose).
#pragma once

#include <vector>

namespace kez {

class CKezFormView;

std::vector<int> CoupledSynthesisFields(const CKezFormView &view);

} // namespace kez
