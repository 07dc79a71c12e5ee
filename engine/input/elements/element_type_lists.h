// The parameter lists of the built-in element types as data (see element_type_lists.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace qjeng {

inline constexpr int32_t kBuiltinListRows = 239; // 234 lists and 5 shared variants
inline constexpr int32_t kFetLeadBShared = 32;   // entries of FET-A that FET-B begins with

struct VariantList {
  std::string_view keyword;
  std::string_view entries;
  bool shared = false; // the list of the type before it
};
const std::array<VariantList, kBuiltinListRows> &BuiltinLists();
extern const std::string_view kFetLeadA;
extern const std::string_view kFetLeadBTail;

} // namespace qjeng
