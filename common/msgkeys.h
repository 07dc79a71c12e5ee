// Message keys of the system. Every key used in code is named here and has a text in messages/.
// Keys 2010080-2010999 are our own additions; a new key takes the next free number.
#pragma once

#include <cstdint>

namespace common::msgkey {

// --- run-time frame and messages
inline constexpr int32_t kNotAvailable = 1230;  // "%s is not available"

// --- numerical library

// --- line physics

// --- line program

// --- desktop program

// --- engine

} // namespace common::msgkey
