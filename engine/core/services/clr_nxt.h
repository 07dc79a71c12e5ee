// The reset of the command stack before a run and after a failed one.
#pragma once

#include <cstdint>

namespace qjeng {

// The reset before a run and after a failed one: every level of the command stack cleared, a
// statistical sample or sensitivity step left in the circuit given way to the nominal values, the
// end command made current. The status words stay as they are.
void ClrNxt();

} // namespace qjeng
