// The synthesis store and the name cells of the element codes.
#include "engine/synthesis/syn_store.h"

namespace qjeng {

namespace {

// Codes 0, 7 and 8 have blank cells, and the transformer has a name but no unit because its value
// is a ratio.
struct CodeCells {
  std::string_view name;
  std::string_view unit;
};

// Indexed by code 0..14.
constexpr std::array<CodeCells, kCodeLP + 1> kCodeCells = {{
    {"", ""},
    {"os", "Ohms"},
    {"ss", "Ohms"},
    {"op", "Ohms"},
    {"sp", "Ohms"},
    {"ue", "Ohms"},
    {"trf", ""},
    {"", ""},
    {"", ""},
    {"rs", "Ohms"},
    {"rl", "Ohms"},
    {"cs", "pF"},
    {"ls", "nH"},
    {"cp", "pF"},
    {"lp", "nH"},
}};

constexpr int32_t kLumpedIndexOffset = 6; // parasitic index 5..8 -> kind 11..14

} // namespace

// The range is checked before the cast, as a negative code would turn into a huge index.
std::string_view ElementName(int32_t code) {
  return code >= 0 && code <= kCodeLP ? kCodeCells[static_cast<size_t>(code)].name : std::string_view{};
}

std::string_view ElementUnit(int32_t code) {
  return code >= 0 && code <= kCodeLP ? kCodeCells[static_cast<size_t>(code)].unit : std::string_view{};
}

// Indexes 1 to 4 are already the kinds; 5 becomes 11 and 8 becomes 14. The range is not checked
// here.
int32_t ParasiticKindOfIndex(int32_t index) { return index <= 4 ? index : index + kLumpedIndexOffset; }

std::string_view ParasiticKeyword(int32_t kind) {
  if (kind >= kCodeOS && kind <= kCodeSP)
    return kParasiticKeywords[static_cast<size_t>(kind - 1)];
  // The way back: kind 11 gives 11 - 6 - 1 = 4, the place of "cs".
  if (kind >= kCodeCS && kind <= kCodeLP)
    return kParasiticKeywords[static_cast<size_t>(kind - kLumpedIndexOffset - 1)];
  return {};
}

SynNet &synNet() {
  // Built on the first call; every caller shares this one object.
  static SynNet store;
  return store;
}

std::string_view LineWord(int32_t code) {
  if (code == kCodeSS || code == kCodeSP)
    return "sst";
  if (code == kCodeUE || code == kCodeDUE)
    return "kez";
  // Any code not caught above ends here, so ask only for line elements.
  return "ost";
}

std::string_view LinePosition(int32_t code) {
  return code == kCodeOP || code == kCodeSP || code == kCodeDOP ? "pa" : "se";
}

} // namespace qjeng
