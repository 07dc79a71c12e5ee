// Placeholders and small services of the engine.
#include "engine/core/services/small_services.h"

#include <algorithm>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/circuit_layout.h"
#include "engine/core/seams/input.h"

namespace qjeng {

namespace {

struct DefaultTermination {
  double re = 50.0;
  double im = 0.0;
};
DefaultTermination gDefaultTermination;

constexpr int32_t kBlocks = 8;
constexpr int32_t kKindSought = 12;

} // namespace

int32_t FileHookStub(std::string_view) { return 0; }
int32_t NoOpStub1(int32_t) { return 0; }
int32_t ConsCmdStub() { return 0; }
int32_t ConsCmdStub2() { return 0; }

void GetDefTerm(float &re, float &im) {
  re = static_cast<float>(gDefaultTermination.re);
  im = static_cast<float>(gDefaultTermination.im);
}

void SetDefTerm(double re, double im) { gDefaultTermination = {re, im}; }

void PermC8(int32_t n, std::span<double> values) {
  if (n <= 0 || n % kBlocks != 0 || static_cast<size_t>(n) > values.size())
    return;
  const auto first = values.begin();
  std::rotate(first, first + (n - n / kBlocks), first + n);
}

int32_t FndElm12() {
  ElementWalk &w = elementWalk();
  w.recordKind = -998;
  w.position = 0;
  w.segment = 0;
  // No walk has more records than the array has words.
  for (int32_t i = 0; i < kCompiledCircuitWords; ++i) {
    NxtElm();
    if (w.recordKind == kKindSought)
      return 0;
    if (w.recordKind == kWalkEnd)
      break;
  }
  common::MsgRptI(common::msgkey::kNoKind12Record, common::kSevError, common::kModeDeliver);
  return -1;
}

} // namespace qjeng
