// The room check of the compiled circuit array, used by every reader that stores into it.
#pragma once

#include <cstdint>

namespace qjeng {

// 0 when n more words fit between the upward and the downward fill pointers of the compiled
// circuit; else 1, after echoing the current input line (at most 80 characters) to screen and log,
// reporting key 2010059 and setting the reader's status word to -1 so that the reader stops.
int32_t ChkRoom(int32_t n);

} // namespace qjeng
