// The built-in element types (rows in element_type_rows.h).
#include "engine/input/elements/element_type_rows.h"

namespace qjeng {

const std::array<BuiltinType, kBuiltinTypes> &BuiltinTypes() { return kBuiltinTypeRows; }

} // namespace qjeng
