// The parameter lists of the built-in element types as data (see element_type_lists.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/input/elements/element_types.h"

namespace qjeng {

inline constexpr int32_t kBuiltinListRows = 239; // 234 lists and 5 shared variants
inline constexpr int32_t kFetLeadBShared = 32;   // entries of FET-A that FET-B begins with

struct VariantList {
  std::string_view keyword;
  std::string_view entries;
  bool shared = false; // the list of the type before it
};

// One entry of the lists, split when the library is compiled (lead-ins expanded): the name padded
// with blanks, the kind, and the default's text, empty where the list leaves it out (0).
struct BuiltinEntry {
  std::array<char, 8> name{};
  int32_t kind = 0;
  std::array<char, 12> defaultText{};
  uint8_t defaultLength = 0;
  constexpr std::string_view defaultValue() const { return {defaultText.data(), defaultLength}; }
};
// The entries of list row r: entries [first, first + count) of BuiltinEntries().
struct BuiltinListSpan {
  int32_t first = 0;
  int32_t count = 0;
};
// The lists as split, and per row whether it is the shared list of the type before it. (No texts:
// the rows as written stay with the compiler, so that loading the library need not relocate them.)
struct BuiltinListData {
  std::span<const BuiltinEntry> entries;
  const std::array<BuiltinListSpan, kBuiltinListRows> &spans;
  const std::array<bool, kBuiltinListRows> &shared;
};
const BuiltinListData &BuiltinLists();
// The type table with the built-in types and nothing else, made by the compiler.
const ElementTypeTable &BuiltinTypeTable();
// The engine's type table, as BuiltinTypeTable() until a user-defined model is registered.
ElementTypeTable &ElementTypeStore();
extern const std::string_view kFetLeadA;
extern const std::string_view kFetLeadBTail;

} // namespace qjeng
