// Harmonic index lists and the indices each analysis type allows.
#include "engine/input/blocks/harmonic_list.h"

#include <algorithm>
#include <cstdlib>

namespace qjeng {

namespace {
constexpr int64_t kIndexMax = 2147483647;
} // namespace

HarmList HrmList(std::string_view text, int32_t first, int32_t last, int32_t t) {
  HarmList r;
  const int32_t end = std::min<int32_t>(last, static_cast<int32_t>(text.size()));
  int32_t p = std::max(first, 1);
  auto at = [&](int32_t col) { return col <= end ? text[static_cast<size_t>(col - 1)] : '\0'; };
  auto blanks = [&] {
    while (p <= end && (at(p) == ' ' || at(p) == '\t'))
      ++p;
  };
  const int32_t terms = t < 20 ? 1 : (t < 30 ? 2 : 3);
  for (int32_t k = 0; k < terms; ++k) {
    blanks();
    int32_t sign = 1;
    if (at(p) == '+' || at(p) == '-') {
      sign = at(p) == '-' ? -1 : 1;
      ++p;
      blanks();
    } else if (k > 0) {
      r.status = p > end ? kHarmNoH : kHarmNoSign;
      r.stop = p;
      return r;
    }
    if (at(p) != 'h' && at(p) != 'H') {
      r.status = kHarmNoH;
      r.stop = p;
      return r;
    }
    ++p;
    blanks();
    int64_t value = 0;
    int32_t digits = 0;
    while (p <= end && at(p) >= '0' && at(p) <= '9') {
      value = value * 10 + (at(p) - '0');
      if (value > kIndexMax) {
        r.status = kHarmBadNumber;
        r.stop = p;
        return r;
      }
      ++p;
      ++digits;
    }
    if (digits == 0) {
      r.status = kHarmBadNumber;
      r.stop = p;
      return r;
    }
    r.h[static_cast<size_t>(k)] = sign * static_cast<int32_t>(value);
  }
  blanks();
  r.stop = p;
  if (p <= end)
    r.status = kHarmTrailing;
  return r;
}

int32_t ChkHrm(int32_t h1, int32_t h2, int32_t h3, int32_t t, int32_t n1, int32_t n2) {
  const int64_t a1 = std::llabs(h1);
  const int64_t a2 = std::llabs(h2);
  const int64_t a3 = std::llabs(h3);
  bool ok = true;
  if (t >= 10 && t <= 19)
    ok = h1 >= 0 && h1 <= n1;
  else if (t == 21 || t == 26)
    ok = a1 + a2 <= n1;
  else if (t == 22 || t == 27)
    ok = a2 <= n2 && std::llabs(static_cast<int64_t>(h1) + h2) <= n1;
  else if (t == 31 || t == 36)
    ok = a1 + a2 + a3 <= n1;
  else if (t == 32 || t == 37)
    ok = a2 + a3 <= n2 && std::llabs(static_cast<int64_t>(h1) + h2 + h3) <= n1;
  return ok ? 0 : -1;
}

} // namespace qjeng
