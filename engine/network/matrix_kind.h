// The kind code that travels with every port matrix, and the failure convention of the
// network-parameter conversions.
//
// A conversion that fails sets ErrFlag to 1, except ATOZ_MCV (407) and DYTOA_MCV (408). Callers
// therefore test ErrFlag != 0, never == 1.
#pragma once

#include <cstdint>
#include <string_view>

namespace qjeng {

enum MatrixKind : int32_t {
  kKindNone = 0,  // no form; conversions leave the matrix unchanged (as 7..49)
  kKindChain = 1, // (1,1) A, (1,2) B, (2,1) C, (2,2) D
  kKindY = 2,
  kKindS = 3, // power waves, one complex reference per port
  kKindZ = 4,
  kKindH = 5,
  kKindG = 6,
  kKindPortReduced = 50, // 50..99: k = kind - 49 exchanged ports
  kKindS50 = 100,        // 100 and above: S at 50 ohms at every port
};

// Flags of the two chain conversions that do not fail with 1.
inline constexpr int32_t kFlagChainToZ = 407;
inline constexpr int32_t kFlagYToChain = 408;

inline constexpr int32_t kPortReducedLast = 99;

inline bool isPortReduced(int32_t kind) { return kind >= kKindPortReduced && kind <= kPortReducedLast; }
inline bool isS50(int32_t kind) { return kind >= kKindS50; }
// Exchanged ports of a port-reduced kind.
inline int32_t exchangedPorts(int32_t kind) { return kind - (kKindPortReduced - 1); }
// Kinds that name a form: 1..6, the port-reduced range and the 50-ohm S range (sign ignored).
inline bool namesForm(int32_t kind) {
  const int32_t k = kind < 0 ? -kind : kind;
  return (k >= kKindChain && k <= kKindG) || k >= kKindPortReduced;
}

int32_t &errFlagWord();

// The family's failure: ErrFlag := flag, the engine error code := key, the routine name
// registered, and the key reported with severity 8, mode 11, no text and no integers.
void ConvFail(int32_t key, std::string_view routine, int32_t flag = 1);

// Runs a step that reports through ErrFlag and tells whether it failed; a step that succeeds
// leaves the flag as it found it.
template <class Step> bool failedIn(Step step) {
  int32_t &flag = errFlagWord();
  const int32_t saved = flag;
  flag = 0;
  step();
  if (flag != 0)
    return true;
  flag = saved;
  return false;
}

} // namespace qjeng
