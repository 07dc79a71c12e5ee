// Placeholders and small services of the engine.
#include "engine/core/services/small_services.h"

#include <algorithm>

#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/circuit_layout.h"

namespace qjeng {

namespace {

struct DefaultTermination {
  double re = 50.0;
  double im = 0.0;
};
DefaultTermination gDefaultTermination;

constexpr int32_t kBlocks = 8;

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
  // The size test also keeps first + n inside the span.
  if (n <= 0 || n % kBlocks != 0 || static_cast<size_t>(n) > values.size())
    return;
  const auto first = values.begin();
  // The element at n - n/8 becomes the first: with n = 16 the split is at 14, so values 14 and 15
  // come to the front and 0 to 13 follow. Values past n stay where they are.
  std::rotate(first, first + (n - n / kBlocks), first + n);
}

} // namespace qjeng
