// Message context of the element models.
#include "engine/elements/element_context.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "common/msg/error_report.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/input/elements/element_types.h"

namespace qjeng {

namespace {
constexpr size_t kKeywordCells = 8;
constexpr long kFirstPortKind = 201;
constexpr long kLastPortKind = 223;
constexpr long kMarkedBlock = 5000; // a marked circuit's kind carries this on top

// The context takes the keyword's first cells trimmed, so the padding is left out.
std::string_view KeywordCells(int32_t type) { return ElementKeyword(type).substr(0, kKeywordCells); }
} // namespace

int32_t ClrElmCtx(int32_t type) {
  common::SetRtnCtxDeferred(KeywordCells, type);
  return type;
}

void FndElmNam() {
  // The circuits' records follow their start words, so the circuit that holds the element is the
  // port circuit starting last at or before it (and not below the reader's lower bound).
  const CompiledCircuit &c = circuit();
  const CircuitTable &t = circuitTable();
  const long position = c.elementPos - 1;
  long best = -1;
  std::string_view name;
  // Below the reader's lower bound no start qualifies (each circuit start of every point asks).
  const int32_t count = position >= c.readerLowerBound ? std::clamp(t.count, 0, kMaxCircuits) : 0;
  for (int32_t i = 0; i < count; ++i) {
    long kind = std::lround(t.kinds[static_cast<size_t>(i)]);
    if (kind > kMarkedBlock)
      kind -= kMarkedBlock;
    const float start = t.results[static_cast<size_t>(i)];
    if (kind < kFirstPortKind || kind > kLastPortKind || !std::isfinite(start))
      continue;
    const long s = std::lround(start);
    if (s < c.readerLowerBound || s > position || s <= best)
      continue;
    best = s;
    const auto &n = t.names[static_cast<size_t>(i)];
    name = common::trimmedRight(std::string_view(n.data(), n.size()));
  }
  if (best < 0)
    common::messageContext().subject = std::string(common::kUnknownSubject);
  else
    common::SetSubNam(name);
}

} // namespace qjeng
