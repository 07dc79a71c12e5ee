// Memory a store is about to fill, backed by the system in one call: a page first written costs a
// fault of its own, which on a virtual machine can take longer than filling the page. Where the
// system cannot do it ahead (an older kernel), the pages come one fault at a time as before.
#pragma once

#include <cstddef>

namespace platform {

// Backs the whole pages inside [start, start + bytes) with memory now, as writing them would; their
// contents stay as they are.
void PrefaultForWriting(void *start, std::size_t bytes);

} // namespace platform
