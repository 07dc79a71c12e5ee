// SPICE's names of the model-card kinds and the element parameters a harmonic-balance device
// leaves unread.
#include "engine/input/elements/device_names.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>

#include "common/text/text.h"
#include "engine/input/elements/element_types.h"

namespace qjeng {

namespace {

// Case-blind match for parameter and kind words. Element keywords in this file are compared with
// plain == instead, so callers must pass a keyword spelled exactly as the tables have it, in lower
// case.
bool Same(std::string_view a, std::string_view b) { return common::KeyEq(a, b) == common::kTrue; }
bool OneOf(std::string_view word, std::span<const std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return Same(w, word); });
}

// The SPICE kinds: "d" cards take the junction diode's lists (the ones with cj0), "nmf" the Statz
// FET's (the ones with the doping-tail parameter b).
constexpr std::array<CardKindWord, 9> kKinds{{{"d", "diod", "cj0", false},
                                              {"npn", "bip", "npn", true},
                                              {"pnp", "bip", "pnp", true},
                                              {"lpnp", "bip", "lpnp", true},
                                              {"nmos", "fet", "nmos", true},
                                              {"pmos", "fet", "pmos", true},
                                              {"njf", "jfet", "njf", true},
                                              {"pjf", "jfet", "pjf", true},
                                              {"nmf", "fet", "b", false}}};

// The family of names a kind speaks: one per row group of kKinds.
enum class Family { kDiode, kBipolar, kMos, kJfet, kMesfet };
// Three kinds share the keyword "fet", so the keyword alone cannot settle the family: the mark "b"
// singles out nmf, and whatever is left counts as MOS. A new row in kKinds with another keyword
// would therefore land in kMos unless a test for it is added here.
Family FamilyOf(const CardKindWord &k) {
  if (k.keyword == "diod")
    return Family::kDiode;
  if (k.keyword == "bip")
    return Family::kBipolar;
  if (k.keyword == "jfet")
    return Family::kJfet;
  return k.mark == "b" ? Family::kMesfet : Family::kMos;
}

// The family is part of the key because one SPICE name can mean different element parameters: "pb"
// becomes vj on a diode card but vbi on an nmf card.
struct Alias {
  Family family;
  std::string_view spice, element;
};
// SPICE's name -> the element parameter of the same meaning, where the two names differ.
constexpr Alias kAliases[] = {
    {Family::kDiode, "cjo", "cj0"},     {Family::kDiode, "cj", "cj0"},
    {Family::kDiode, "pb", "vj"},       {Family::kDiode, "mj", "m"},
    {Family::kDiode, "js", "is"},       {Family::kBipolar, "re", "re1"},
    {Family::kBipolar, "rc", "rc2"},    {Family::kBipolar, "fc", "fcc"},
    {Family::kBipolar, "pe", "vje"},    {Family::kBipolar, "me", "mje"},
    {Family::kBipolar, "pc", "vjc"},    {Family::kBipolar, "mc", "mjc"},
    {Family::kBipolar, "ps", "vjs"},    {Family::kBipolar, "ms", "mjs"},
    {Family::kBipolar, "ccs", "cjs"},   {Family::kBipolar, "csub", "cjs"},
    {Family::kBipolar, "ik", "ikf"},    {Family::kMos, "level", "lvl"},
    {Family::kMos, "vto", "vt0"},       {Family::kMos, "gamma", "gama"},
    {Family::kMos, "lambda", "lamb"},   {Family::kMos, "cgso", "cgs0"},
    {Family::kMos, "cgdo", "cgd0"},     {Family::kMos, "cgbo", "cgb0"},
    {Family::kMos, "uo", "u0"},         {Family::kMos, "ucrit", "ucrt"},
    {Family::kMos, "delta", "delt"},    {Family::kMos, "theta", "thet"},
    {Family::kMos, "kappa", "kapa"},    {Family::kJfet, "vto", "vt0"},
    {Family::kJfet, "lambda", "lamb"},  {Family::kJfet, "betatce", "btce"},
    {Family::kJfet, "vtotc", "vtot"},   {Family::kMesfet, "vto", "vt0"},
    {Family::kMesfet, "alpha", "alfa"}, {Family::kMesfet, "lambda", "lamb"},
    {Family::kMesfet, "cgs", "cgs0"},   {Family::kMesfet, "cgd", "cgd0"},
    {Family::kMesfet, "pb", "vbi"},
};

// SPICE parameters of each kind that the element's models have nothing of: a card that gives one
// is refused rather than read without effect.
constexpr std::string_view kDiodeNone[] = {
    "jsw",   "trs",   "trs1", "trs2",   "tbv",    "tbv1",   "tbv2",   "ns",     "ttt1",   "ttt2", "tm1",
    "tm2",   "cjp",   "cjsw", "php",    "mjsw",   "ikf",    "ik",     "ikr",    "nbv",    "pj",   "tlev",
    "tlevc", "cta",   "ctp",  "tpb",    "tphp",   "jtun",   "jtunsw", "ntun",   "xtitun", "keg",  "fcs",
    "tcv",   "cond",  "isr",  "nr",     "lm",     "lp",     "wm",     "wp",     "xom",    "xoi",  "xm",
    "xp",    "level", "rs2",  "bv_max", "id_max", "pd_max", "te_max", "fv_max", "rth0",   "cth0"};
// Membership holds for this family only: "gamma" is refused on a bipolar card, while the MOS
// aliases map it to gama.
constexpr std::string_view kBipolarNone[] = {
    "ibe",    "ibc",    "subs",   "rco",    "vo",    "gamma", "qco",  "quasimod", "vg",      "cn",
    "d",      "tlev",   "tlevc",  "tbf1",   "tbf2",  "tbr1",  "tbr2", "tikf1",    "tikf2",   "tikr1",
    "tikr2",  "tirb1",  "tirb2",  "tnc1",   "tnc2",  "tne1",  "tne2", "tnf1",     "tnf2",    "tnr1",
    "tnr2",   "tvaf1",  "tvaf2",  "tvar1",  "tvar2", "ctc",   "cte",  "cts",      "tvjc",    "tvje",
    "tvjs",   "titf1",  "titf2",  "ttf1",   "ttf2",  "ttr1",  "ttr2", "tmje1",    "tmje2",   "tmjc1",
    "tmjc2",  "tmjs1",  "tmjs2",  "tns1",   "tns2",  "nkf",   "tis1", "tis2",     "tise1",   "tise2",
    "tisc1",  "tisc2",  "tiss1",  "tiss2",  "level", "c2",    "c4",   "vbe_max",  "vbc_max", "vce_max",
    "pd_max", "ic_max", "ib_max", "te_max", "rth0"};
// "level" is left out on purpose of the lookup: for MOS it is an alias of lvl, so the card's level
// reaches the element.
constexpr std::string_view kMosNone[] = {"xl",     "xw",  "delvto", "xd",   "alpha", "input_delta", "nlev",
                                         "gdsnoi", "acm", "hdif",   "lmlt", "wmlt",  "del",         "ldif"};
// "b" is refused here although it is the mark of the nmf row; a JFET card with b=0.9 is turned
// down at that field.
constexpr std::string_view kJfetNone[] = {"b",      "gd", "gs",  "tcv", "bex",   "xti", "eg", "nlev",
                                          "gdsnoi", "n",  "isr", "nr",  "alpha", "vk",  "m",  "level"};
// The Statz FET's capacitances have no forward-bias coefficient: SPICE's fc has nothing to set.
constexpr std::string_view kMesfetNone[] = {"fc", "gd", "gs", "depl_cap", "vcrit", "level"};

// The spans view constant tables, so they stay valid for the whole run.
std::span<const std::string_view> NoneOf(Family f) {
  switch (f) {
  case Family::kDiode:
    return kDiodeNone;
  case Family::kBipolar:
    return kBipolarNone;
  case Family::kMos:
    return kMosNone;
  case Family::kJfet:
    return kJfetNone;
  case Family::kMesfet:
    return kMesfetNone;
  }
  // Reached only by a value outside the enumeration; the empty span then refuses no name.
  return {};
}

// The element parameters a harmonic-balance device does not read, by keyword and lists; `instead`
// names the device's parameter of the same meaning (used only when the list holds it).
constexpr int32_t kJsDiode[] = {1};
// Kept apart from list 1 because the replacement differs: "cj" points to ct0 in list 1 and to cj0
// in lists 2 and 3.
constexpr int32_t kJunctionDiodes[] = {2, 3};
// List 3, which the line reader picks for five or more nodes, is refused there after storing, so
// it needs no rows.
constexpr int32_t kBipolarDevices[] = {1, 2};
// The GaAs FETs' lists that make devices (the others are linear elements only).
constexpr int32_t kGaasDevices[] = {1, 2, 6, 7, 8, 9, 10, 11, 12, 13, 18};
// One row covers one parameter name in a set of lists. A name whose replacement depends on the
// list gets several rows, and their list sets must not overlap, since the first matching row
// decides.
struct Unread {
  std::string_view keyword;
  std::span<const int32_t> lists; // empty: every list of the keyword
  std::string_view name, instead;
};
// The fet rows all use kGaasDevices, which holds neither 14 nor 15, so a MOSFET list never matches
// here; its unused parameters are judged by level through MosfetLevelUses.
constexpr Unread kUnread[] = {
    {"diod", kJsDiode, "cj", "ct0"},
    {"diod", kJunctionDiodes, "cj", "cj0"},
    {"diod", {}, "rj", ""},
    {"diod", kJsDiode, "rs", "r0"},
    {"diod", {}, "chip", ""},
    {"diod", kJunctionDiodes, "beam", ""},
    {"diod", {}, "pack", ""},
    {"bip", kBipolarDevices, "a", ""},
    {"bip", kBipolarDevices, "f", ""},
    {"bip", kBipolarDevices, "t", ""},
    {"bip", kBipolarDevices, "ci", ""},
    {"bip", kBipolarDevices, "rc", "rc2"},
    {"bip", kBipolarDevices, "re", "re1"},
    {"bip", kBipolarDevices, "ce", ""},
    {"bip", kBipolarDevices, "rb1", "rb"},
    {"bip", kBipolarDevices, "co", ""},
    {"bip", kBipolarDevices, "ro", ""},
    {"bip", kBipolarDevices, "rc1", "rc2"},
    {"bip", kBipolarDevices, "nfac", ""},
    {"bip", kBipolarDevices, "fc", "fcc"},
    {"bip", kBipolarDevices, "rce", ""},
    {"fet", kGaasDevices, "g", ""},
    {"fet", kGaasDevices, "f", ""},
    {"fet", kGaasDevices, "cgs", "cgs0"},
    {"fet", kGaasDevices, "cdg", "cgd0"},
    {"fet", kGaasDevices, "cdc", ""},
    {"fet", kGaasDevices, "ggs", ""},
    {"fet", kGaasDevices, "ri", ""},
    {"fet", kGaasDevices, "gds", ""},
    {"fet", kGaasDevices, "nfac", ""},
    {"fet", kGaasDevices, "fc", ""},
    {"fet", kGaasDevices, "nrg", ""},
    {"fet", kGaasDevices, "rncg", ""},
    {"fet", kGaasDevices, "incg", ""},
    {"fet", kGaasDevices, "fmin", ""},
    {"fet", kGaasDevices, "mgo", ""},
    {"fet", kGaasDevices, "pgo", ""},
    {"fet", kGaasDevices, "rn", ""},
    {"fet", kGaasDevices, "fn", ""},
    {"fet", kGaasDevices, "zo", ""},
    {"fet", kGaasDevices, "tds", ""},
    {"fet", kGaasDevices, "null", ""},
    {"fet", kGaasDevices, "gdg", ""},
    {"jfet", {}, "g", ""},
    {"jfet", {}, "f", ""},
};

// Whether list `list` of the keyword holds the parameter.
bool ListHolds(std::string_view keyword, int32_t list, std::string_view name) {
  // An unknown keyword gives a type below 1, which must be turned away before it is used as a
  // table index.
  const int32_t type = FindElmType(keyword);
  if (type < 1)
    return false;
  const ElementTypeTable &t = elementTypes();
  const auto ti = static_cast<size_t>(type);
  const auto lists = static_cast<int32_t>(t.VariantNum[ti]);
  // The stored number of lists can be negative, so its sign is dropped, and 0 counts as one list.
  // With -3 stored, lists 1 to 3 pass and 4 is rejected before it could index another type's
  // lists.
  if (list < 1 || list > std::max(1, std::abs(lists)))
    return false;
  // List numbers are 1-based within the type: if the type's first list sits at index 40, list 3 is
  // at 42.
  const auto v = static_cast<size_t>(static_cast<int32_t>(t.FirstVariant[ti]) + list - 1);
  const auto first = static_cast<int32_t>(t.VarFirstPar[v]);
  const auto n = static_cast<int32_t>(t.VarParCount[v]);
  for (int32_t p = first; p < first + n; ++p) {
    // Names sit in fixed-width arrays, so the padding is trimmed before the comparison.
    const auto &par = t.ParName[static_cast<size_t>(p)];
    if (Same(common::trimmedRight(std::string_view(par.data(), par.size())), name))
      return true;
  }
  return false;
}

} // namespace

// The result points into the constant table: the caller does not own it, and it stays valid for
// the whole run.
const CardKindWord *FindCardKind(std::string_view word) {
  for (const CardKindWord &k : kKinds)
    if (Same(k.word, word))
      return &k;
  return nullptr;
}

std::string_view KindWithoutModel(std::string_view word) { return Same(word, "pmf") ? "nmf" : ""; }

// Aliases are tried first, then the refused names; anything else passes through unchanged. On a
// diode card "cjo" gives cj0, "isr" gives noCounterpart and "is" stays "is". An unknown word such
// as "zork" also passes, so the caller still has to look the result up in the element's list. A
// passed-through name views the caller's text and must not outlive it.
CardName SpiceCardName(const CardKindWord &kind, std::string_view name) {
  const Family f = FamilyOf(kind);
  // Because the alias wins, "re" on a bipolar card always means re1, and the element's own re
  // cannot be set from such a card.
  for (const Alias &a : kAliases)
    if (a.family == f && Same(a.spice, name))
      return {a.element, false};
  if (OneOf(name, NoneOf(f)))
    return {{}, true};
  return {name, false};
}

// "level" is also in the refused names of these two families, so a caller has to consult this
// before SpiceCardName; otherwise an nmf card with level=1 would be turned down.
int32_t OnlySpiceLevel(const CardKindWord &kind) {
  const Family f = FamilyOf(kind);
  return f == Family::kDiode || f == Family::kMesfet ? 1 : 0;
}

// Kinds are tried in table order, and one that refuses the name or keeps its spelling is passed
// over. For fet, "alpha" is refused by nmos and pmos, then nmf yields alfa. The result always
// views the constant alias table, never the caller's text.
std::string_view SpiceAliasOf(std::string_view keyword, std::string_view name) {
  for (const CardKindWord &k : kKinds) {
    if (k.keyword != keyword)
      continue;
    const CardName c = SpiceCardName(k, name);
    if (!c.noCounterpart && !Same(c.element, name))
      return c.element;
  }
  return {};
}

// One refusing kind is enough, even if another maps the name: "alpha" of fet answers true here
// although SpiceAliasOf gives alfa. Code that uses both must choose which answer goes first.
bool SpiceNameWithoutCounterpart(std::string_view keyword, std::string_view name) {
  for (const CardKindWord &k : kKinds)
    if (k.keyword == keyword && SpiceCardName(k, name).noCounterpart)
      return true;
  return false;
}

// No value means the device reads the parameter; a value with an empty `instead` means it is
// unread and nothing replaces it. Callers must keep the two apart.
std::optional<UnreadParam> UnreadInHarmonicBalance(std::string_view keyword, int32_t list,
                                                   std::string_view name) {
  for (const Unread &u : kUnread) {
    if (u.keyword != keyword || !Same(u.name, name))
      continue;
    // Skips to later rows rather than giving up: "cj" of diod in list 2 fails the first row, made
    // for list 1, and matches the second.
    if (!u.lists.empty() && std::find(u.lists.begin(), u.lists.end(), list) == u.lists.end())
      continue;
    // The replacement is offered only if this very list holds it, so that a message never suggests
    // a parameter the line could not take.
    return UnreadParam{!u.instead.empty() && ListHolds(keyword, list, u.instead) ? u.instead : ""};
  }
  return std::nullopt;
}

namespace {

// The parameters of some MOSFET levels only: mobility degradation of level 2, the short-channel
// terms of level 3, the narrow-width term of levels 2 and 3.
struct MosfetLevels {
  // `levels` serves both as message text and as data: MosfetLevelUses searches it for the level's
  // digit, so it may contain no other digits.
  std::string_view name, levels;
};
constexpr MosfetLevels kMosfetLevels[] = {{"ucrt", "2"}, {"uexp", "2"}, {"utra", "2"},
                                          {"eta", "3"},  {"kapa", "3"}, {"delt", "2 and 3"}};
// These numbers must agree with the order of the fet lists in the element type table.
constexpr int32_t kNmosList = 14;
constexpr int32_t kPmosList = 15;

} // namespace

std::string_view MosfetLevelsOf(std::string_view name) {
  for (const MosfetLevels &m : kMosfetLevels)
    if (Same(m.name, name))
      return m.levels;
  return {};
}

// A name absent from the table counts as used at every level, unknown names included.
bool MosfetLevelUses(int32_t level, std::string_view name) {
  const std::string_view levels = MosfetLevelsOf(name);
  // The level becomes one character, so only single digits work: 3 turns into '3' and is found in
  // "2 and 3", while 1 is not. TellUnread checks for 1 to 3 before it calls.
  return levels.empty() || levels.find(static_cast<char>('0' + level)) != std::string_view::npos;
}

bool IsMosfetList(int32_t list) { return list == kNmosList || list == kPmosList; }

} // namespace qjeng
