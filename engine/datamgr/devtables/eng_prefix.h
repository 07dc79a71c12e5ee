// Engineering prefixes for values shown to the host (the DC annotation's "12.3 mV").
#pragma once

#include <cstdint>
#include <string_view>

namespace qjeng::dm {

// When the unit kind takes a prefix and the decimal exponent e of the value (log10 |v| truncated
// toward zero; 0 for 0) lies within -17..13, divides the value by 10^(3b), b = floor(e / 3), and
// gives the prefix of b ("k", "M", "G", "T", "m", "u", "n", "p", "f", "a"); otherwise the value
// stays and the prefix is empty.
std::string_view engPrefix(int32_t unitKind, double &value);

} // namespace qjeng::dm
