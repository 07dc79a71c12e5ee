// The C-text bridges of the circuit-table queries. A null pointer gets nothing written and the
// answer "none".
#include "engine/core/services/circuit_bridges.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/services/circuit_queries.h"

namespace qjeng {

namespace {

// Hands answers of the circuit-table queries to callers that use plain C text. Name lookups turn a
// null name into -1, the same answer as for an unknown name, and otherwise pass straight through.
// The two list exports share one helper, which writes only when both pointers are given and relies
// on the caller's buffer really having the full list size.
void ListOut(const CircuitList &list, int32_t *count, char *out) {
  if (count == nullptr || out == nullptr)
    return;
  ListToCText(list, std::span<char>(out, kCircuitListBytes), *count);
}

} // namespace

int32_t cGetCktIndex(const char *name) { return name == nullptr ? -1 : CktIndex(name); }
int32_t cGetPortCktIndex(const char *name) { return name == nullptr ? -1 : PortCktIndex(name); }
int32_t cIsRefTermCkt(const char *name) { return name == nullptr ? -1 : IsRefTermCkt(name); }

void cGetPortCktName(char *name) {
  if (name == nullptr)
    return;
  const CircuitTable &t = circuitTable();
  std::string_view last;
  // The scan does not stop at a match, so a later port circuit replaces an earlier one.
  for (int32_t i = 0; i < std::clamp(t.count, 0, kMaxCircuits); ++i) {
    const long kind = std::lround(t.kinds[static_cast<size_t>(i)]);
    if (kind >= 201 && kind <= 223) {
      const auto &n = t.names[static_cast<size_t>(i)];
      last = common::trimmedRight(std::string_view(n.data(), n.size()));
    }
  }
  // Cuts to 259 characters, leaving byte 260 for the NUL.
  const size_t len = std::min(last.size(), static_cast<size_t>(kCircuitNameBytes - 1));
  std::copy_n(last.begin(), len, name);
  name[len] = '\0';
}

void cGetOneportList(int32_t *count, char *list) { ListOut(OnePortList(), count, list); }
void cGetKind8List(int32_t *count, char *list) { ListOut(Kind8List(), count, list); }

} // namespace qjeng
