// The scratch record store: the port-circuit blocks of every point of a linear sweep, held in a
// 256 KB memory block of fixed-length records that spills into a private temporary file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace qjeng {

inline constexpr int64_t kScratchBlockBytes = 262144;
inline constexpr int32_t kScratchRecordBytes = 112;

struct FileCloser {
  void operator()(std::FILE *f) const { std::fclose(f); }
};

// Memory from calloc, whose large blocks the system hands out already zero: elements made with no
// value are left as they come, so a fresh block costs no writes and no page is touched before its
// records are (a short run uses a few of the 64).
template <class T> struct ZeroedAllocator {
  static_assert(std::is_arithmetic_v<T>, "all-zero bytes must be the value 0");
  using value_type = T;
  ZeroedAllocator() = default;
  template <class U> explicit ZeroedAllocator(const ZeroedAllocator<U> &) {}
  T *allocate(std::size_t n) {
    void *p = std::calloc(n, sizeof(T));
    if (p == nullptr)
      throw std::bad_alloc();
    return static_cast<T *>(p);
  }
  void deallocate(T *p, std::size_t) { std::free(p); }
  template <class U> void construct(U *) {}
  template <class U, class... Args> void construct(U *p, Args &&...args) {
    ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
  }
  bool operator==(const ZeroedAllocator &) const = default;
};

struct ScratchStore {
  std::vector<float, ZeroedAllocator<float>> block; // kScratchBlockBytes / 4 words once allocated
  std::unique_ptr<std::FILE, FileCloser> overflow;  // unnamed, removed when closed
  int32_t recordLength = kScratchRecordBytes;       // bytes
  int32_t nextRecord = 1;
  int32_t recsPerPoint = 0;
  // Points of the current sweep stored so far, from its first: a run that stopped or failed holds
  // fewer than its frequency list, and its later records are an earlier run's.
  int32_t points = 0;
};
ScratchStore &scratchStore();

// Allocates the block on first use and drops the overflow file and the points held.
void ScrInit();
// Transfers count words at record (records of w words). ScrPut: 0, or 1 the overflow file cannot
// be created, 2 positioning failed, 3 the write fell short. ScrGet: 0, or 1 when the bytes lie in
// the overflow file and it is missing, cannot be positioned or reads short.
int32_t ScrPut(int32_t w, int32_t record, int32_t count, std::span<const float> source);
int32_t ScrGet(int32_t w, int32_t record, int32_t count, std::span<float> destination);
// Blocks of all port circuits of the current sweep point, at the next record; sweepPoints, where
// known, is the length of the sweep, so that its first point makes room for all.
void ScrPutPt(int32_t sweepPoints = 0);
// Blocks of sweep point k (from 1) back into the compiled circuit.
void ScrGetPt(int32_t k);
// Records of an n-port block, and its word count 3n^2 + 1.
int32_t ScrRecsPerBlk(int32_t n, int32_t recordLength, int32_t &words);

} // namespace qjeng
