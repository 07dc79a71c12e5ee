// The linear user-defined models: the registered model of the current element's type evaluated
// into the element matrix.
#pragma once

#include <cstdint>

namespace qjeng {

// Evaluates the registered linear user-defined model of the current element's type into the
// element matrix. errorWord is first set to 0; a failure leaves its message key there.
void UdmLinElem(int32_t &errorWord);

} // namespace qjeng
