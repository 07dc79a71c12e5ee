// What a parameter name does for a device element. A model card of a SPICE kind (d, npn, pnp,
// lpnp, nmos, pmos, njf, pjf, nmf) speaks SPICE's names: each maps to the element's parameter of
// the same meaning, and a SPICE name the element has no counterpart for is refused. An element
// parameter that a harmonic-balance device does not read (a value of the element's linear model,
// a package switch) is told, with the parameter that does the same for the device.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qjeng {

// A kind word of a model card that is no element keyword: its element keyword, the parameter that
// the card's list must hold (the polarity flag, or a parameter only the kind's lists have), and
// whether that parameter is the polarity flag the kind sets.
struct CardKindWord {
  std::string_view word;
  std::string_view keyword;
  std::string_view mark;
  bool polarity = false;
};
// The row of a kind word (case-blind); null for an element keyword or an unknown word.
const CardKindWord *FindCardKind(std::string_view word);
// A kind word that names a device this engine has no model of, with the kind to write instead
// (pmf: the Statz FET is n-channel only); empty when the word is no such kind.
std::string_view KindWithoutModel(std::string_view word);

// A name on a card of a SPICE kind: the element parameter of the same meaning (the name itself
// when SPICE and the element agree), or none with `noCounterpart` set when the element's models
// have nothing of that meaning.
struct CardName {
  std::string_view element;
  bool noCounterpart = false;
};
CardName SpiceCardName(const CardKindWord &kind, std::string_view name);
// The level a SPICE card of the kind may name without a parameter of its own (nmf, d: 1, the
// only model of the kind here); 0 when LEVEL maps to a parameter or is refused.
int32_t OnlySpiceLevel(const CardKindWord &kind);

// The element parameter that SPICE's name means for the element keyword (its first kind word
// that has one): "cjo" of diod is "cj0". Empty when the name is no SPICE alias of that keyword.
std::string_view SpiceAliasOf(std::string_view keyword, std::string_view name);
// Whether the name is a SPICE parameter of one of the keyword's kinds with no counterpart here.
bool SpiceNameWithoutCounterpart(std::string_view keyword, std::string_view name);

// Whether parameter `name` of list `list` (1-based) of the element keyword does nothing for the
// harmonic-balance device; `instead` then names the parameter of the device that does the same
// (empty when none does).
struct UnreadParam {
  std::string_view instead;
};
std::optional<UnreadParam> UnreadInHarmonicBalance(std::string_view keyword, int32_t list,
                                                   std::string_view name);

// The MOSFET levels that use a parameter which not every level uses (the levels as text: "2",
// "3", "2 and 3"); empty for a parameter of every level.
std::string_view MosfetLevelsOf(std::string_view name);
// Whether the MOSFET of level `level` (1, 2 or 3) uses the parameter.
bool MosfetLevelUses(int32_t level, std::string_view name);
// The lists of `fet` that are MOSFETs (NMOS, PMOS).
bool IsMosfetList(int32_t list);

} // namespace qjeng
