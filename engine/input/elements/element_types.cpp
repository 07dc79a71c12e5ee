// The element type table: filled from the built-in rows and lists, the analysis mapping of the
// parameter kinds, the keyword lookups and the registration of user-defined models.
#include "engine/input/elements/element_types.h"
#include "engine/core/blocks/circuit_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <tuple>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msg/messages.h"
#include "common/msgkeys.h"
#include "common/text/text.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/seams/devices.h"
#include "engine/input/elements/element_type_lists.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

// Looks up element types by keyword and lets user-defined models append types to the one shared
// table. Registration runs in order: AddElmType makes the type, SetElmParIdx reserves its
// parameter range, then AddStdPars and AddElmPar fill that range through a running index. These
// steps work on the last type in the table, so one model has to be finished before the next
// begins. An error while the range is reserved or AddElmPar fills it goes through DropElmType,
// which takes the unfinished type out again. MapParKind stands apart: it reads no table and only
// translates a kind.
constexpr int32_t kNameChars = 8;
constexpr int32_t kMaxNameInts = 65; // a name is read up to its 0 within this many integers
constexpr int32_t kNameShown = 64;
constexpr int32_t kSubstrateRef = 11;
// The terminal messages are given the limit plus one, that is 6 here and 24 for linear models.
constexpr int32_t kNlTerminalsMax = 5;
constexpr int32_t kLinTerminalsMax = 23;
constexpr int32_t kRequiredKind = 1;
constexpr int32_t kOptionalKind = 2;
constexpr int32_t kRefKindRequired = 5;
constexpr int32_t kNameParKind = 2007;
constexpr int32_t kNameParDefault = 20;
constexpr int32_t kVoltNameInts = kVoltNameSlots * 65;

ElementTypeTable &Table() { return ElementTypeStore(); }

// The result views the caller's array, so that array has to outlive it.
std::string_view Trim(const std::array<char, 8> &k) {
  return common::trimmedRight(std::string_view(k.data(), k.size()));
}

// A name of one integer per character: false when its 0 does not come within the 65 integers.
bool NameText(std::span<const int32_t> chars, std::string &text) {
  // On false the text still holds the characters read so far, which the callers put into their
  // message. An empty span gives false and an empty text.
  text.clear();
  const size_t n = std::min<size_t>(chars.size(), kMaxNameInts);
  for (size_t i = 0; i < n; ++i) {
    if (chars[i] == 0)
      return true;
    // Only the low byte is kept: 321 (0x141) becomes 65, the letter A.
    text.push_back(static_cast<char>(chars[i] & 0xFF));
  }
  return false;
}

// A name without its 0 can come back from NameText with 65 characters; the message shows 64 of
// them.
std::string Shown(const std::string &name) { return name.substr(0, kNameShown); }

void Fail(int32_t &status) { status = -1; }

} // namespace

ElementTypeTable &elementTypes() { return Table(); }

// Copies the constant table over the store in place, so references to the table stay good, while
// codes above 128 handed out by AddElmType no longer name a type.
void ResetElementTypes() {
  Table() = BuiltinTypeTable();
  ResetUserFamilies();
}

int32_t MapParKind(int32_t kind, AnalysisKind analysisKind) {
  const bool linear = analysisKind != kAnalysisNonlinear;
  // The nonlinear branch rounds up to an even kind: 1001 gives 2 * (2 / 2) = 2 and 1003 gives 2 *
  // (4 / 2) = 4. In the next range the roles are swapped, so 2007 becomes 8 in a linear load and 7
  // in a nonlinear one. The integer division does the rounding; 1000, 2000 and 3000 themselves
  // pass unchanged.
  if (kind > 1000 && kind < 2000)
    kind = linear ? kind - 1000 : 2 * ((kind - 999) / 2);
  else if (kind > 2000 && kind < 3000)
    kind = linear ? 2 * ((kind - 1999) / 2) : kind - 2000;
  // This has to follow the range mapping, because that can produce the flags: 2009 becomes 10 or 9
  // first and then 4 in both analyses.
  if (kind == 9 || kind == 10)
    kind = 4;
  return kind;
}

void NBuiltinElm(int32_t &n) { n = Table().BuiltinCount; }

int32_t FindElmType(std::string_view keyword) {
  const ElementTypeTable &t = Table();
  const std::string_view trimmed = common::trimmedRight(keyword);
  // Stored keywords have at most 8 characters, so a longer one cannot match.
  if (trimmed.empty() || trimmed.size() > kNameChars)
    return 0;
  // TypeCount bounds the scan, so rows blanked by DropElmType are not seen, and registered types
  // are found after the built-in ones.
  for (int32_t i = 1; i <= t.TypeCount; ++i)
    if (common::KeyEq(Trim(t.Keyword[static_cast<size_t>(i)]), trimmed) == common::kTrue)
      return i;
  return 0;
}

// The result views the table's own entry; its characters change when the type is dropped or the
// table is reset.
std::string_view ElementKeyword(int32_t type) {
  const ElementTypeTable &t = Table();
  if (type < 1 || type > t.TypeCount)
    return {};
  return Trim(t.Keyword[static_cast<size_t>(type)]);
}

// All checks come before the first write to the table, which is why a refused model needs no
// DropElmType here.
int32_t AddElmType(std::span<const int32_t> name, int32_t &code, int32_t nonlinear, int32_t substrate,
                   int32_t terminals, int32_t &status) {
  ElementTypeTable &t = Table();
  status = 0;
  code = 0;
  if (t.TypeCount >= kMaxElementTypes) {
    common::msg_report_key_plain(common::kSevError, mk::kCircuitArrayFull);
    Fail(status);
    return code;
  }
  std::string text;
  if (!NameText(name, text) || static_cast<int32_t>(text.size()) > kNameChars) {
    common::msg_report_key_plain(common::kSevError, mk::kUdmKeywordTooLong, Shown(text));
    Fail(status);
    return code;
  }
  // Codes up to BuiltinCount belong to built-in types, so the position of the match picks the
  // message.
  for (int32_t i = 1; i <= t.TypeCount; ++i) {
    if (common::KeyEq(Trim(t.Keyword[static_cast<size_t>(i)]), text) != common::kTrue)
      continue;
    common::msg_report_key_plain(common::kSevError,
                                 i <= t.BuiltinCount ? mk::kUdmKeywordBuiltin : mk::kUdmKeywordTwice, text);
    Fail(status);
    return code;
  }
  const bool nl = nonlinear != 0;
  if (terminals < 1 || terminals > (nl ? kNlTerminalsMax : kLinTerminalsMax)) {
    if (nl)
      common::msg_report_key_plain(common::kSevError, mk::kUdmNlTerminals, text, kNlTerminalsMax + 1);
    else
      common::msg_report_key_plain(common::kSevError, mk::kUdmLinTerminals, text, kLinTerminalsMax + 1);
    Fail(status);
    return code;
  }
  const auto prev = static_cast<size_t>(t.TypeCount);
  // The new type's list follows those of the type before it. VariantNum is negative for
  // alternatives, hence the magnitude: after the built-in types this is 234 + 1 = 235.
  const int32_t firstVariant =
      static_cast<int32_t>(t.FirstVariant[prev]) + std::abs(static_cast<int32_t>(t.VariantNum[prev]));
  if (firstVariant > kMaxVariants) {
    common::msg_report_key_plain(common::kSevError, mk::kCircuitArrayFull);
    Fail(status);
    return code;
  }
  code = t.TypeCount + 1;
  t.TypeCount = code;
  const auto i = static_cast<size_t>(code);
  common::putPadded(text, t.Keyword[i]);
  t.ModelNo[i] = static_cast<float>(code);
  t.OnePortOk[i] = 1.0f;
  t.RefKind[i] = !nl && substrate == 1 ? static_cast<float>(kSubstrateRef) : 0.0f;
  // Half the terminals, rounded down but at least one: 5 gives 2, and 1 gives 1 instead of 0.
  t.MinNodes[i] = static_cast<float>(std::max(1, terminals / 2));
  t.MaxNodes[i] = static_cast<float>(terminals);
  // A user-defined type has exactly one parameter list, so its first variant is also the last one
  // in use and becomes VariantCount below.
  t.VariantNum[i] = 1.0f;
  t.FirstVariant[i] = static_cast<float>(firstVariant);
  t.Available[i] = true;
  t.VariantCount = firstVariant;
  return code;
}

// Reserves a contiguous range directly behind the parameters of the type before. With only
// built-in types ahead, a nonlinear model with 10 parameters gets start 2873 and 12 entries, and
// ParamCount becomes 2884. A negative count is taken as 0.
void SetElmParIdx(int32_t nonlinear, int32_t count, int32_t &first, int32_t &status) {
  ElementTypeTable &t = Table();
  status = 0;
  first = 0;
  const auto type = static_cast<size_t>(t.TypeCount);
  const auto v = static_cast<size_t>(t.FirstVariant[type]);
  // The last variant of the previous type: its first one plus the number of its lists, less one.
  const auto w = static_cast<size_t>(t.FirstVariant[type - 1] + std::abs(t.VariantNum[type - 1]) - 1);
  // The two extra entries are room for NAME and MOD, which AddStdPars writes.
  const int32_t n = std::max(0, count) + (nonlinear != 0 ? 2 : 0);
  const int32_t start = static_cast<int32_t>(t.VarFirstPar[w] + t.VarParCount[w]);
  if (start + n - 1 > kMaxParams || v > static_cast<size_t>(kMaxVariants)) {
    common::msg_report_key_plain(common::kSevError, mk::kCircuitArrayFull);
    int32_t next = 0;
    // Mode 1, because this variant's range is not recorded yet: modes 2 and 3 would derive
    // ParamCount from a VarFirstPar that is still 0 and set it to -1.
    DropElmType(next, 1);
    Fail(status);
    return;
  }
  t.VarParCount[v] = static_cast<float>(n);
  t.VarFirstPar[v] = static_cast<float>(start);
  first = start;
  t.ParamCount = start + n - 1;
}

void AddStdPars(int32_t &next) {
  ElementTypeTable &t = Table();
  for (const auto &[name, kind, def] :
       {std::tuple{"NAME", kNameParKind, kNameParDefault}, std::tuple{"MOD", kModelMarker, 0}}) {
    // SetElmParIdx leaves the index at 0 when it fails; with that index nothing is written.
    if (next < 1 || next > kMaxParams)
      return;
    const auto i = static_cast<size_t>(next++);
    common::putPadded(name, t.ParName[i]);
    t.ParKind[i] = static_cast<float>(kind);
    t.ParDefault[i] = static_cast<float>(def);
  }
}

// Stores one entry at the running index and moves the index on. On an error the whole type is
// dropped, not just this parameter, so the caller has to stop adding to it.
void AddElmPar(int32_t position, std::span<const int32_t> model, int32_t &next, std::span<const int32_t> name,
               int32_t optional, double defaultValue, int32_t &status) {
  ElementTypeTable &t = Table();
  status = 0;
  std::string modelName;
  NameText(model, modelName);
  const auto type = static_cast<size_t>(t.TypeCount);
  const auto v = static_cast<size_t>(t.FirstVariant[type]);
  const int32_t first = static_cast<int32_t>(t.VarFirstPar[v]);
  const int32_t last = first + static_cast<int32_t>(t.VarParCount[v]) - 1;
  // The index must stay within the range reserved by SetElmParIdx; beyond it the entry would land
  // outside this type's list.
  if (next < first || next > last || next > kMaxParams) {
    common::msg_report_key_plain(common::kSevError, mk::kCircuitArrayFull);
    DropElmType(next, 3);
    Fail(status);
    return;
  }
  const auto i = static_cast<size_t>(next);
  // The unnamed entry takes up a place in the list like the others, but its name argument is not
  // read and the name checks are skipped.
  if (position < 0) {
    common::putPadded("NULL", t.ParName[i]);
    t.ParKind[i] = static_cast<float>(kRefKindRequired);
    t.ParDefault[i] = 0.0f;
    ++next;
    return;
  }
  std::string text;
  if (!NameText(name, text) || static_cast<int32_t>(text.size()) > kNameChars) {
    common::msg_report_key_plain(common::kSevError, mk::kUdmParNameTooLong, Shown(text));
    DropElmType(next, 3);
    Fail(status);
    return;
  }
  // Only a warning: the entry is still stored, unless AddStdPars has already put the same name
  // into this range, in which case the scan below refuses it.
  if (common::KeyEq(text, "NAME") == common::kTrue || common::KeyEq(text, "MOD") == common::kTrue)
    common::msg_report_key_plain(common::kSevWarning, mk::kUdmParReserved, text, Shown(modelName));
  // Compares only with entries already written for this type, so different types may use the same
  // parameter name.
  for (int32_t j = first; j < next; ++j) {
    if (common::KeyEq(Trim(t.ParName[static_cast<size_t>(j)]), text) == common::kTrue) {
      common::msg_report_key_plain(common::kSevError, mk::kUdmParTwice, text, Shown(modelName));
      DropElmType(next, 3);
      Fail(status);
      return;
    }
  }
  common::putPadded(text, t.ParName[i]);
  t.ParKind[i] = static_cast<float>(optional != 0 ? kOptionalKind : kRequiredKind);
  t.ParDefault[i] = static_cast<float>(defaultValue);
  ++next;
}

// Undoes the last registration only, so types leave in the reverse order of their adding. Mode 1
// clears the type's row, mode 2 also its variant's range, and mode 3 also the parameter entries
// from the start of the range up to and including next. The index itself is not changed.
void DropElmType(int32_t &next, int32_t mode) {
  ElementTypeTable &t = Table();
  const int32_t type = t.TypeCount;
  if (type <= t.BuiltinCount)
    return; // built-in types are never dropped
  const auto ti = static_cast<size_t>(type);
  // Read before the row is cleared below, since the variant is reachable only through it.
  const auto v = static_cast<size_t>(t.FirstVariant[ti]);
  if (mode == 3 && v <= static_cast<size_t>(kMaxVariants)) {
    const int32_t from = static_cast<int32_t>(t.VarFirstPar[v]);
    for (int32_t j = std::max(from, 1); j <= std::min(next, kMaxParams); ++j) {
      t.ParName[static_cast<size_t>(j)].fill(' ');
      t.ParKind[static_cast<size_t>(j)] = 0.0f;
      t.ParDefault[static_cast<size_t>(j)] = 0.0f;
    }
  }
  if ((mode == 2 || mode == 3) && v <= static_cast<size_t>(kMaxVariants)) {
    const int32_t s = static_cast<int32_t>(t.VarFirstPar[v]);
    t.VarParCount[v] = 0.0f;
    t.VarFirstPar[v] = 0.0f;
    // The parameters end again just before the dropped range: a start of 2873 gives 2872.
    t.ParamCount = s - 1;
  }
  t.Keyword[ti].fill(' ');
  t.ModelNo[ti] = t.OnePortOk[ti] = t.RefKind[ti] = t.MinNodes[ti] = t.MaxNodes[ti] = 0.0f;
  t.VariantNum[ti] = t.FirstVariant[ti] = 0.0f;
  t.Available[ti] = false;
  t.TypeCount = type - 1;
  const auto last = static_cast<size_t>(t.TypeCount);
  // Recomputed from the type that is now last; back at the built-in types this is 1 + 234 - 1 =
  // 234.
  t.VariantCount = static_cast<int32_t>(std::abs(t.VariantNum[last]) + t.FirstVariant[last]) - 1;
}

// Short names are padded with blanks, so GS gives "VGS ". Names that differ only after the third
// character get the same slot: GATE1 and GATE2 both give VGAT.
std::array<char, 4> UdmVoltName(std::span<const int32_t> name) {
  std::array<char, 4> slot = {'V', ' ', ' ', ' '};
  for (size_t j = 0; j < 3 && j < name.size() && name[j] != 0; ++j)
    slot[j + 1] = static_cast<char>(name[j] & 0xFF);
  return slot;
}

void SetUdmFamVolts(int32_t i) {
  // Models count from 1, so model 1 takes the first user family itself.
  const int32_t family = kFirstUserFamily - 1 + i;
  // All slots are blanked first, so that a model with fewer voltages does not keep names left by
  // an earlier one.
  const std::array<char, 4> blank = {' ', ' ', ' ', ' '};
  for (int32_t k = 1; k <= kVoltNameSlots; ++k)
    SetDevFamVoltName(family, k, blank);
  const int32_t count = std::min(devicesSeam().userModelVoltageCount(i), kVoltNameSlots);
  std::array<int32_t, kVoltNameInts> names{};
  devicesSeam().userModelVoltageNames(i, names);
  // The names lie one behind the other, each ended by its 0, not at a fixed distance. For G S 0 D
  // S 0 the first slot is read at 0 and the second at 3.
  size_t at = 0;
  for (int32_t k = 1; k <= count && at < names.size(); ++k) {
    const std::span<const int32_t> rest(names.data() + at, names.size() - at);
    SetDevFamVoltName(family, k, UdmVoltName(rest));
    // Walks to the 0 itself, because UdmVoltName looks at no more than three characters of a
    // longer name.
    while (at < names.size() && names[at] != 0)
      ++at;
    ++at;
  }
}

} // namespace qjeng
