// Queries over the circuit table and the C-text form of its circuit lists.
#include "engine/core/services/circuit_queries.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/reader/line_reader.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/nonlinear/device_blocks.h"

namespace qjeng {

namespace {

// Answers questions about the circuit table by scanning it afresh on each call, with no index
// kept. Single-name queries go through one 0-based search and turn its result into a 1-based
// number or their own "none" value. List queries filter by kind into one blank-separated text,
// which can then be cut to fit a C buffer. The lookup for an input field is the one query here
// that changes the table, as it counts references.
constexpr int32_t kFirstPortKind = 201;
constexpr int32_t kLastPortKind = 223;
constexpr int32_t kOnePortKind = 201;
constexpr int32_t kTerminationKind = 8;
constexpr int32_t kPortKindBase = 200;
// Kinds of a text field too long to name a circuit.
constexpr int32_t kLongTextKindLow = 65;
constexpr int32_t kLongTextKindHigh = 99;

std::string_view NameOf(const CircuitTable &t, int32_t i) {
  const auto &n = t.names[static_cast<size_t>(i)];
  return common::trimmedRight(std::string_view(n.data(), n.size()));
}

int32_t KindOf(const CircuitTable &t, int32_t i) {
  // Rounds to the nearest integer, so a stored 200.9 counts as 201 where truncation would give
  // 200.
  return static_cast<int32_t>(std::lround(t.kinds[static_cast<size_t>(i)]));
}

// Keeps loops inside the table arrays: a negative count reads as an empty table, one too large
// stops at kMaxCircuits.
int32_t Count(const CircuitTable &t) { return std::clamp(t.count, 0, kMaxCircuits); }

// 0-based index of the first circuit with the name, -1 when none.
int32_t Find(std::string_view name) {
  const CircuitTable &t = circuitTable();
  for (int32_t i = 0; i < Count(t); ++i)
    if (common::KeyEq(NameOf(t, i), name) != 0)
      return i;
  return -1;
}

bool IsPortKind(int32_t kind) { return kind >= kFirstPortKind && kind <= kLastPortKind; }

template <class Select> CircuitList ListOf(Select select) {
  const CircuitTable &t = circuitTable();
  CircuitList list;
  for (int32_t i = 0; i < Count(t); ++i) {
    if (!select(KindOf(t, i)))
      continue;
    const std::string_view name = common::trimmedRight(NameOf(t, i));
    const size_t first = name.find_first_not_of(' ');
    if (!list.text.empty())
      list.text += ' ';
    if (first != std::string_view::npos)
      list.text += name.substr(first);
    ++list.count;
  }
  return list;
}

} // namespace

int32_t FndCkt(int32_t textField, int32_t kindField) {
  const common::FieldTable &ft = common::fieldTable();
  // The kind is tested before the search, so a field that is too long never adds a reference.
  const int32_t kind = ft.kind(kindField);
  if (kind >= kLongTextKindLow && kind <= kLongTextKindHigh)
    return -1;
  const int32_t i = Find(ft.text(textField));
  if (i < 0)
    return 0;
  // Each successful call counts once more, even for the same circuit.
  ++circuitTable().refCount[static_cast<size_t>(i)];
  return i + 1;
}

int32_t CktIndex(std::string_view name) {
  const int32_t i = Find(name);
  return i < 0 ? -1 : i + 1;
}

int32_t PortCktIndex(std::string_view name) {
  const int32_t i = Find(name);
  // Only the first circuit with the name is judged; a port circuit further down under the same
  // name is not considered.
  return i >= 0 && IsPortKind(KindOf(circuitTable(), i)) ? i + 1 : -1;
}

int32_t CktPortCount(std::string_view name) {
  const int32_t i = Find(name);
  if (i < 0)
    return -1;
  const int32_t kind = KindOf(circuitTable(), i);
  // Kind 203 gives 203 - 200 = 3 ports.
  return IsPortKind(kind) ? kind - kPortKindBase : -1;
}

int32_t IsRefTermCkt(std::string_view name) {
  const int32_t i = Find(name);
  if (i < 0)
    return -1;
  const int32_t kind = KindOf(circuitTable(), i);
  return kind == kOnePortKind || kind == kTerminationKind ? 1 : -1;
}

CircuitList PortCktList() { return ListOf(IsPortKind); }
CircuitList OnePortList() {
  return ListOf([](int32_t k) { return k == kOnePortKind; });
}
CircuitList Kind8List() {
  return ListOf([](int32_t k) { return k == kTerminationKind; });
}

int32_t GetOutFlg() { return circuit().outBlockFlag; }

int32_t GetDevFam(int32_t j) {
  const NlDevTab &d = nlDevTab();
  if (j < 0 || j >= d.count || static_cast<size_t>(j) >= d.family.size())
    return 0;
  return d.family[static_cast<size_t>(j)];
}

void ListToCText(const CircuitList &list, std::span<char> out, int32_t &count, size_t reserve) {
  count = 0;
  if (out.empty())
    return;
  // Room for the text itself: the NUL and what the caller appends stay free.
  const size_t room = out.size() > reserve + 1 ? out.size() - 1 - reserve : 0;
  size_t used = 0;
  size_t pos = 0;
  const std::string_view text = list.text;
  while (pos < text.size() && count < list.count) {
    size_t end = text.find(' ', pos);
    if (end == std::string_view::npos)
      end = text.size();
    // The separating blank is charged together with its name. With room 7, "AB CDE FG" takes 2,
    // then 4 more; "FG" would need 3 and reach 9, so the text ends as "AB CDE" with count 2.
    const size_t need = (used == 0 ? 0 : 1) + (end - pos);
    if (used + need > room)
      break;
    if (used != 0)
      out[used++] = ' ';
    std::memcpy(out.data() + used, text.data() + pos, end - pos);
    used += end - pos;
    ++count;
    pos = end + 1;
  }
  // used never exceeds room, which is at most out.size() - 1, so the NUL always fits.
  out[used] = '\0';
}

} // namespace qjeng
