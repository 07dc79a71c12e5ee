// What the two edge-coupled forms share: the impedances synthesis needs (Z0 and K, or the mode
// impedances Zo and Ze, as the radio buttons choose) and the fields their result keys fill.
#pragma once

#include <QString>

#include <vector>

namespace kez {

class CKezFormView;

std::vector<int> CoupledSynthesisFields(const CKezFormView &view);
// The field of a result key ("Z0", "ZE", "ZO", "W", "S", "K", "E", "P"), 0 for none.
int CoupledResultTarget(const QString &key);

} // namespace kez
