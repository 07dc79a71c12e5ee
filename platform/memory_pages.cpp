/*
 * Asks the kernel to back the whole pages of a range before they are written; the result is
 * ignored, since later writes work either way.
 */
#include "platform/memory_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace platform {

namespace {

#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23; // Linux 5.14
#endif

} // namespace

void PrefaultForWriting(void *start, std::size_t bytes) {
  const long page = sysconf(_SC_PAGESIZE);
  if (start == nullptr || page <= 0)
    return;
  const auto size = static_cast<std::uintptr_t>(page);
  // Rounded inwards: with 4096-byte pages, 10000 bytes from address 5000 give 8192 to 12288.
  const auto from = (reinterpret_cast<std::uintptr_t>(start) + size - 1) / size * size;
  const auto to = (reinterpret_cast<std::uintptr_t>(start) + bytes) / size * size;
  if (to > from)
    (void)madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
}

} // namespace platform
