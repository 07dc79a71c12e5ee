// The element type table filled from the built-in rows, and the keyword lookups.
#include "engine/input/element_types.h"

#include <algorithm>
#include <cstdlib>

#include "common/text/text.h"

namespace qjeng {

namespace {

// Types that use the variant of the type before them.
constexpr std::array<std::string_view, 5> kSharedVariant = {"prl", "prc", "plc", "prx", "ap2"};

// Type codes are the row positions in BuiltinTypes() counted from 1, so reordering the rows
// renumbers the types; slot 0 belongs to no type.
void Fill(ElementTypeTable &t) {
  t = ElementTypeTable{};
  for (auto &k : t.Keyword)
    k.fill(' ');
  for (auto &p : t.ParName)
    p.fill(' ');
  // Variants are numbered through all types: rows with counts 3, a shared one, then -2 get first
  // variants 1, 1 and 4, and VariantCount ends at 5.
  int32_t nextVariant = 1;
  int32_t type = 0;
  for (const BuiltinType &b : BuiltinTypes()) {
    ++type;
    const auto i = static_cast<size_t>(type);
    common::putPadded(b.keyword, t.Keyword[i]);
    t.ModelNo[i] = static_cast<float>(type);
    t.OnePortOk[i] = 1.0f;
    t.RefKind[i] = static_cast<float>(b.refKind);
    t.MinNodes[i] = static_cast<float>(b.minNodes);
    t.MaxNodes[i] = static_cast<float>(b.maxNodes);
    t.VariantNum[i] = static_cast<float>(b.variantNum);
    t.Available[i] = b.available;
    const bool shared =
        std::find(kSharedVariant.begin(), kSharedVariant.end(), b.keyword) != kSharedVariant.end();
    if (shared) {
      // Copies the preceding slot, so a shared row must directly follow its owner or another row
      // sharing with it.
      t.FirstVariant[i] = t.FirstVariant[i - 1];
    } else {
      t.FirstVariant[i] = static_cast<float>(nextVariant);
      nextVariant += std::abs(b.variantNum);
    }
  }
  t.TypeCount = type;
  t.BuiltinCount = type;
  t.VariantCount = nextVariant - 1;
}

ElementTypeTable &Table() {
  static ElementTypeTable table = [] {
    ElementTypeTable t;
    Fill(t);
    return t;
  }();
  return table;
}

} // namespace

ElementTypeTable &elementTypes() { return Table(); }

// Refills the same object in place: references from elementTypes() stay valid, but changes made to
// the table are lost.
void ResetElementTypes() { Fill(Table()); }

int32_t FindElmType(std::string_view keyword) {
  const ElementTypeTable &t = Table();
  const std::string_view trimmed = common::trimmedRight(keyword);
  // Longer words are refused before any comparison; 0 means no type.
  if (trimmed.empty() || trimmed.size() > 8)
    return 0;
  for (int32_t i = 1; i <= t.TypeCount; ++i) {
    const auto &k = t.Keyword[static_cast<size_t>(i)];
    // The lowest matching type code wins.
    if (common::KeyEq(std::string_view(k.data(), k.size()), trimmed) == common::kTrue)
      return i;
  }
  return 0;
}

// The view points into the table, so a reset rewrites the text behind it.
std::string_view ElementKeyword(int32_t type) {
  const ElementTypeTable &t = Table();
  if (type < 1 || type > t.TypeCount)
    return {};
  const auto &k = t.Keyword[static_cast<size_t>(type)];
  return common::trimmedRight(std::string_view(k.data(), k.size()));
}

} // namespace qjeng
