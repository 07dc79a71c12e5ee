#include "platform/memory_pages.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <numeric>
#include <vector>

namespace platform {
namespace {

long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Whatever the range (unaligned ends, less than a page, empty, no memory at all), what the pages
// hold stays as it was.
TEST(MemoryPages, PrefaultingKeepsTheContents) {
  std::vector<uint8_t> data(3 * 4096 + 100);
  std::iota(data.begin(), data.end(), uint8_t{7});
  const std::vector<uint8_t> before = data;
  PrefaultForWriting(data.data() + 13, data.size() - 29);
  PrefaultForWriting(data.data() + 1, 10);
  PrefaultForWriting(data.data(), 0);
  PrefaultForWriting(nullptr, 4096);
  EXPECT_EQ(data, before);
}

// Fresh pages prefaulted take no fault of their own when they are written afterwards.
TEST(MemoryPages, PrefaultedPagesAreWrittenWithoutFaults) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE)), pages = 64;
  void *area = mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(area, MAP_FAILED);
  auto *bytes = static_cast<volatile char *>(area);
  if (madvise(area, page, 23 /* MADV_POPULATE_WRITE */) != 0) {
    munmap(area, pages * page);
    GTEST_SKIP() << "the kernel cannot back pages ahead (errno " << errno << ")";
  }
  PrefaultForWriting(area, pages * page);
  const long before = MinorFaults();
  for (size_t i = 0; i < pages; ++i)
    bytes[i * page] = 1;
  const long faults = MinorFaults() - before;
  munmap(area, pages * page);
  EXPECT_LT(faults, 8) << "of " << pages << " pages";
}

} // namespace
} // namespace platform
