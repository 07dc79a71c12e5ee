// Model cards and device libraries.
#include "engine/input/elements/device_library.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

#include "common/files/units.h"
#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "common/reader/line_reader.h"
#include "common/settings/settings.h"
#include "common/text/text.h"
#include "engine/core/blocks/check_room.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/circuit_layout.h"
#include "engine/core/services/circuit_queries.h"
#include "engine/input/elements/device_names.h"
#include "engine/input/elements/element_types.h"
#include "engine/input/elements/named_values.h"
#include "engine/input/elements/nl_circuit_store.h"
#include "engine/input/elements/param_quantity.h"
#include "engine/input/reader.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;
using common::MessageArg;

constexpr int32_t kMarkNumber = 1;
constexpr int32_t kMarkVariable = 3;
constexpr int32_t kMarkKind16 = 15;
constexpr int32_t kMarkExpression = 6;
constexpr int32_t kIoNotFound = 29;
constexpr int32_t kMaxChain = 50000;

const common::FieldTable &Fields() { return common::fieldTable(); }
std::string_view FieldText(int32_t k) { return Fields().text(k); }
// A plain word that starts with a letter.
bool IsName(int32_t k) {
  const int32_t kind = Fields().kind(k);
  const std::string_view t = FieldText(k);
  return kind > 0 && kind < 100 && !t.empty() && std::isalpha(static_cast<unsigned char>(t[0])) != 0;
}
std::string Trim(std::span<const char> text) {
  std::string s(text.begin(), text.end());
  s.erase(s.find_last_not_of(std::string_view(" \0", 2)) + 1);
  return s;
}

struct Card {
  std::string file;
  bool inLibrary = false;
};

// The place of a card's field with the card's lines as written (the split took the parentheses
// out of the line in hand; the columns are the same).
ReaderPlace OriginalEcho(ReaderPlace place) {
  for (size_t j = 0; j < place.echo.size(); ++j) {
    const int32_t line = place.line - static_cast<int32_t>(place.marked) + static_cast<int32_t>(j);
    ReaderPlace written = PlaceOfLine(line);
    if (!written.echo.empty())
      place.echo[j] = std::move(written.echo.front());
  }
  return place;
}

// An error of the card: in a library after the library's name, in the circuit file at the field's
// position with the echo of the line. The caller counts the failure.
void CardError(const Card &c, int32_t field, int32_t key, const std::vector<MessageArg> &args,
               int32_t severity = common::kSevError) {
  if (c.inLibrary) {
    common::msg_report_key_plain(common::kSevError, mk::kLibInFile, c.file);
    common::msg_report_key_list("", severity, key, args);
    return;
  }
  const int32_t f = std::clamp(field, 1, std::max(Fields().count, 1));
  cktState().cursor = f;
  cktState().currentField = f;
  ReportAtPlace(OriginalEcho(PlaceOfField(f)), key, args, severity);
}

// A warning about the card at the field: in a library after the library's name.
void CardTell(const Card &c, int32_t field, int32_t key, const std::vector<MessageArg> &args) {
  if (c.inLibrary) {
    common::msg_report_key_plain(common::kSevWarning, mk::kLibInFile, c.file);
    common::msg_report_key_list("", common::kSevWarning, key, args);
    return;
  }
  ReportAtPlace(OriginalEcho(PlaceOfField(std::clamp(field, 1, std::max(Fields().count, 1)))), key, args,
                common::kSevWarning);
}

// A parameter the harmonic-balance device does not read, said at its field with the one it reads.
void TellUnread(const Card &c, int32_t field, int32_t type, int32_t list, std::string_view name) {
  const std::optional<UnreadParam> u = UnreadInHarmonicBalance(ElementKeyword(type), list, name);
  if (!u)
    return;
  const MessageArg what = MessageArg::Text(FieldText(field));
  const MessageArg keyword = MessageArg::Text(ElementKeyword(type));
  if (u->instead.empty())
    CardTell(c, field, mk::kDevParUnreadNone, {what, keyword});
  else
    CardTell(c, field, mk::kDevParUnread, {what, keyword, MessageArg::Text(u->instead)});
}

// The element keyword of a kind word: SPICE's kinds by their row, an element keyword as written.
std::string KindKeyword(std::string_view word) {
  const CardKindWord *k = FindCardKind(word);
  return k != nullptr ? std::string(k->keyword) : std::string(word);
}

// The name of a card's parameter as the element's list spells it: a SPICE kind's names mapped to
// the element's; empty for a SPICE name without a counterpart.
std::string ListName(const CardKindWord *kind, std::string_view word) {
  if (kind == nullptr)
    return std::string(word);
  const CardName c = SpiceCardName(*kind, word);
  return c.noCounterpart ? std::string() : std::string(c.element);
}
// Whether field k is the LEVEL of a SPICE kind that has one model only (any value: its check
// follows when the card is read).
bool OnlyLevelField(const CardKindWord *kind, int32_t k) {
  return kind != nullptr && OnlySpiceLevel(*kind) != 0 &&
         common::KeyEq(FieldText(k), "level") == common::kTrue;
}

// The parameter list v (absolute variant number) of the type table.
struct ParList {
  int32_t first = 0;
  int32_t count = 0;
  int32_t find(std::string_view name) const {
    const ElementTypeTable &t = elementTypes();
    for (int32_t k = 0; k < count; ++k)
      if (common::KeyEq(Trim(t.ParName[static_cast<size_t>(first + k)]), name) == common::kTrue)
        return k;
    return -1;
  }
  int32_t kind(int32_t k) const {
    const int32_t raw = static_cast<int32_t>(elementTypes().ParKind[static_cast<size_t>(first + k)]);
    const int32_t mapped = MapParKind(raw, circuit().AnalysisKind) % kAnalysisKindStep;
    return mapped == 9 ? 4 : mapped;
  }
  int32_t rawKind(int32_t k) const {
    return static_cast<int32_t>(elementTypes().ParKind[static_cast<size_t>(first + k)]);
  }
  float def(int32_t k) const { return elementTypes().ParDefault[static_cast<size_t>(first + k)]; }
  std::string name(int32_t k) const { return Trim(elementTypes().ParName[static_cast<size_t>(first + k)]); }
};
int32_t ListCount(int32_t type) {
  const auto n = static_cast<int32_t>(elementTypes().VariantNum[static_cast<size_t>(type)]);
  return n < 0 ? -n : (n == 0 ? 0 : 1);
}
ParList ListOf(int32_t type, int32_t list) {
  const ElementTypeTable &t = elementTypes();
  const int32_t v = static_cast<int32_t>(t.FirstVariant[static_cast<size_t>(type)]) + list - 1;
  if (v < 1 || v > t.VariantCount)
    return {};
  return {static_cast<int32_t>(t.VarFirstPar[static_cast<size_t>(v)]),
          static_cast<int32_t>(t.VarParCount[static_cast<size_t>(v)])};
}

bool IsBip(int32_t type) { return common::KeyEq(ElementKeyword(type), "bip") == common::kTrue; }
bool IsLpnpSkipped(std::string_view name) {
  for (std::string_view s : {"ns", "mjs", "vjs", "iss", "cjs"})
    if (common::KeyEq(name, s) == common::kTrue)
      return true;
  return false;
}

// The field after a value starting at k: an expression's tokens count as one value.
int32_t AfterValue(int32_t k, int32_t count) {
  if (k > count)
    return k;
  if (Fields().kind(k) >= 100) {
    while (k <= count && Fields().kind(k) >= 100)
      ++k;
    return k;
  }
  return k + 1;
}

// Whether every parameter named on the card from field 4 on is in the list, and the list holds the
// kind's mark; failedAt receives the field of the name that failed (0 for the mark).
bool ListHolds(int32_t type, int32_t list, int32_t count, const CardKindWord *kind, int32_t &failedAt) {
  const ParList pl = ListOf(type, list);
  failedAt = 0;
  if (kind != nullptr && pl.find(kind->mark) < 0)
    return false;
  int32_t k = 4;
  while (k <= count) {
    const std::string_view word = FieldText(k);
    if ((IsBip(type) && list == 1 && IsLpnpSkipped(word)) || OnlyLevelField(kind, k)) {
      k = AfterValue(k + 1, count);
      continue;
    }
    const int32_t i = pl.find(ListName(kind, word));
    if (i < 0) {
      failedAt = k;
      return false;
    }
    const int32_t parKind = pl.kind(i);
    k = parKind == 3 || parKind == 4 ? k + 1 : AfterValue(k + 1, count);
  }
  return true;
}

// The starting list of the model's first device (1 without one or in a linear load).
int32_t StartList(int32_t row) {
  if (!NonlinearLoad())
    return 1;
  const int32_t rec = CircuitIntWord(nlckt_device_pos_by_key(row));
  const int32_t type = CircuitIntWord(rec);
  if (type < 1 || type > elementTypes().TypeCount)
    return 1;
  const auto nodes = static_cast<int32_t>(elementTypes().MaxNodes[static_cast<size_t>(type)]);
  const int32_t at = rec + 2 * nodes + 1;
  const int32_t v =
      std::abs(CircuitIntWord(at) == kModelMarker ? CircuitIntWord(at + 1) : CircuitIntWord(at));
  return v >= 1 ? v : 1;
}

int32_t AddName(std::string_view name, int32_t kind) {
  CircuitTable &t = circuitTable();
  if (t.count >= kMaxCircuits)
    return -1;
  const auto i = static_cast<size_t>(t.count++);
  common::putPadded(name, t.names[i]);
  t.kinds[i] = static_cast<float>(kind);
  t.results[i] = 0.0f;
  return static_cast<int32_t>(i) + 1;
}

struct Entry {
  bool given = false;
  int32_t field = 0; // the parameter's field on the card
  float marker = kMarkNumber;
  float value = 0.0f;
  int32_t noiseRow = 0; // a pending noise-data name to chain this entry to
};

bool Fail(int32_t &status) {
  status = -1;
  return false;
}

// A MOSFET card's parameters of other levels than the card's (its lvl as a number, else 1).
void TellOtherLevels(const Card &c, const ParList &pl, const std::vector<Entry> &entries) {
  const int32_t at = pl.find("lvl");
  if (at < 0)
    return;
  const Entry &lvl = entries[static_cast<size_t>(at)];
  if (lvl.given && lvl.marker != kMarkNumber)
    return;
  const auto level = static_cast<int32_t>(std::lround(lvl.given ? lvl.value : pl.def(at)));
  if (level < 1 || level > 3)
    return;
  for (int32_t i = 0; i < pl.count; ++i) {
    const Entry &e = entries[static_cast<size_t>(i)];
    if (e.given && !MosfetLevelUses(level, pl.name(i)))
      CardTell(c, e.field, mk::kDevParOtherLevel,
               {MessageArg::Text(FieldText(e.field)), MessageArg::Int(level),
                MessageArg::Text(MosfetLevelsOf(pl.name(i)))});
  }
}

// Reads the value at field k of a parameter that measures q (named in messages as `subject`) into
// e; next the field after it.
bool ReadValue(const Card &c, common::Quantity q, std::string_view subject, int32_t k, int32_t count,
               Entry &e, int32_t &next, int32_t &status) {
  if (k > count) {
    CardError(c, count, mk::kNoptNoValue, {});
    return Fail(status);
  }
  const int32_t kind = Fields().kind(k);
  next = k + 1;
  if (kind == common::kKindNumber) {
    if (const std::optional<ReaderMessage> m = UnitMiss(k, q, subject)) {
      CardError(c, k, m->key, m->args);
      return Fail(status);
    }
    e.value = Fields().value(k);
    e.marker = kMarkNumber;
    return true;
  }
  if (kind >= 100) {
    int32_t st = 0;
    int32_t position = 0;
    cktState().cursor = k;
    CompileExpr(st, position);
    if (st != 0) {
      CardError(c, k, mk::kCardExprFailed, {});
      return Fail(status);
    }
    e.marker = kMarkExpression;
    e.value = static_cast<float>(position);
    next = AfterValue(k, count);
    return true;
  }
  if (IsName(k)) {
    const int32_t row = CktIndex(FieldText(k));
    const int32_t rowKind =
        row >= 1 ? static_cast<int32_t>(circuitTable().kinds[static_cast<size_t>(row - 1)]) : -1;
    if (rowKind != kCktValue && rowKind != kCktVariable) {
      CardError(c, k, mk::kRdCode22, {});
      return Fail(status);
    }
    e.marker = rowKind == kCktVariable ? kMarkKind16 : kMarkVariable;
    e.value = circuitTable().results[static_cast<size_t>(row - 1)];
    KeepNamedUse(row - 1, k, q, subject);
    return true;
  }
  // A number with SPICE's scale letter ("1E-16K", "1P") is told what to write.
  if (const std::optional<ReaderMessage> m = ScaleLetter(FieldText(k), q)) {
    CardError(c, k, m->key, m->args);
    return Fail(status);
  }
  CardError(c, k, kind == common::kKindOptNumber ? mk::kCardMarkedField : mk::kCardBadField, {});
  return Fail(status);
}

// The "nois" value: a noise-data name, added when not yet known.
bool ReadNoise(const Card &c, int32_t k, int32_t count, Entry &e, int32_t &status) {
  if (k > count || !IsName(k)) {
    CardError(c, std::min(k, count), mk::kCardNoisName, {});
    return Fail(status);
  }
  int32_t row = CktIndex(FieldText(k));
  if (row < 1) {
    row = AddName(FieldText(k), kCktNoiseData);
    if (row < 1) {
      CardError(c, k, mk::kTooManyCircuits, {MessageArg::Int(kMaxCircuits)});
      return Fail(status);
    }
  }
  e.marker = kMarkNumber;
  if (static_cast<int32_t>(circuitTable().kinds[static_cast<size_t>(row - 1)]) == kCktNoiseData)
    e.noiseRow = row;
  else
    e.value = circuitTable().results[static_cast<size_t>(row - 1)];
  return true;
}

} // namespace

bool AllModelsFound() {
  const CircuitTable &t = circuitTable();
  for (int32_t i = 0; i < t.count; ++i) {
    const auto kind = static_cast<int32_t>(t.kinds[static_cast<size_t>(i)]);
    if (kind <= kCktModelBase || kind >= kCktModelBase + 1000)
      continue;
    const auto pos = static_cast<int32_t>(t.results[static_cast<size_t>(i)]);
    if (!InCompiledCircuit(pos) || CircuitIntWord(pos) != kind - kCktModelBase)
      return false;
  }
  return true;
}

void ParseModelCard(std::string_view file, int32_t count, int32_t &allFound, int32_t &found,
                    int32_t inLibrary, int32_t &status) {
  status = 0;
  found = 0;
  const Card c{std::string(file), inLibrary != 0};
  if (count < 3) {
    CardError(c, 1, mk::kCardFields, {MessageArg::Text(".model")});
    status = -1;
    return;
  }
  if (!IsName(2) || FieldText(2).size() > kModelNameMax) {
    CardError(c, 2, mk::kCardName, {});
    status = -1;
    return;
  }
  const std::string model(FieldText(2));
  const int32_t row = CktIndex(model);
  if (row < 1)
    return;
  const int32_t start = StartList(row);
  // The parentheses go and the line is split again: the parameters follow from field 4 on.
  common::InputLine &in = common::inputLine();
  std::string text(in.text());
  const size_t open = text.find('(');
  if (open == std::string::npos) {
    CardError(c, count, mk::kCardParen, {MessageArg::Text("("), MessageArg::Text("beginning")});
    status = -1;
    return;
  }
  const size_t close = text.rfind(')');
  if (close == std::string::npos || close < open) {
    CardError(c, count, mk::kCardParen, {MessageArg::Text(")"), MessageArg::Text("end")});
    status = -1;
    return;
  }
  text[open] = ' ';
  text[close] = ' ';
  in.setText(text);
  count = common::kRdResplit;
  common::RdLine(in.lastUnit, count);
  // The kind word, read after the split so that "npn(is=..." names its kind too.
  const std::string kindWord(FieldText(3));
  const CardKindWord *cardKind = FindCardKind(kindWord);
  if (const std::string_view instead = KindWithoutModel(kindWord); !instead.empty()) {
    CardError(c, 3, mk::kCardKindNoModel, {MessageArg::Text(kindWord), MessageArg::Text(instead)});
    status = -1;
    return;
  }
  const int32_t type = FindElmType(KindKeyword(kindWord));
  if (type < 1) {
    CardError(c, 3, mk::kCardKind, {MessageArg::Text(kindWord)});
    status = -1;
    return;
  }
  const auto rowKind = static_cast<int32_t>(circuitTable().kinds[static_cast<size_t>(row - 1)]);
  if (type != rowKind - kCktModelBase) {
    CardError(c, 2, mk::kCardKindDiffers, {MessageArg::Text(model)});
    status = -1;
    return;
  }
  // SPICE's names that the element's models have nothing of, and a level other than the kind's.
  for (int32_t k = 4; cardKind != nullptr && k <= count; k = AfterValue(k + 1, count)) {
    if (OnlyLevelField(cardKind, k)) {
      const int32_t only = OnlySpiceLevel(*cardKind);
      if (k + 1 > count || Fields().kind(k + 1) != common::kKindNumber ||
          Fields().value(k + 1) != static_cast<float>(only)) {
        CardError(c, k, mk::kCardOnlyLevel,
                  {MessageArg::Text(kindWord), MessageArg::Int(only), MessageArg::Int(only)});
        status = -1;
        return;
      }
    } else if (SpiceCardName(*cardKind, FieldText(k)).noCounterpart) {
      CardError(c, k, mk::kCardNoCounterpart, {MessageArg::Text(FieldText(k)), MessageArg::Text(kindWord)});
      status = -1;
      return;
    }
  }
  // The lists in turn from the starting one, wrapping round.
  const int32_t lists = ListCount(type);
  int32_t list = 0;
  int32_t failedAt = 0;
  for (int32_t n = 0; n < lists && list == 0; ++n) {
    const int32_t l = (start - 1 + n) % lists + 1;
    int32_t at = 0;
    if (ListHolds(type, l, count, cardKind, at))
      list = l;
    failedAt = std::max(failedAt, at);
  }
  if (list == 0) {
    const int32_t at = failedAt > 0 ? failedAt : 3;
    CardError(c, at, mk::kCardParam, {MessageArg::Text(FieldText(at))});
    status = -1;
    return;
  }
  const ParList pl = ListOf(type, list);
  const std::optional<int32_t> dlvl = WrittenSelector(4, count, "dlvl");
  const bool nonlinear = NonlinearLoad();
  std::vector<Entry> entries(static_cast<size_t>(pl.count));
  std::vector<CktReader::CardField> places;
  int32_t k = 4;
  while (k <= count) {
    if (OnlyLevelField(cardKind, k)) {
      k = AfterValue(k + 1, count);
      continue;
    }
    if (IsBip(type) && list == 1) {
      if (common::KeyEq(FieldText(k), "lpnp") == common::kTrue) {
        CardError(c, k, mk::kCardLpnp, {MessageArg::Text("LPNP")});
        status = -1;
        return;
      }
      // The substrate junction of list 2 has no place in list 1: said, and passed over.
      if (IsLpnpSkipped(FieldText(k))) {
        CardTell(c, k, mk::kCardSubstrate, {MessageArg::Text(FieldText(k))});
        k = AfterValue(k + 1, count);
        continue;
      }
    }
    const std::string name = ListName(cardKind, FieldText(k));
    const int32_t i = pl.find(name);
    if (i < 0) {
      CardError(c, k, mk::kCardParam, {MessageArg::Text(FieldText(k))});
      status = -1;
      return;
    }
    Entry &e = entries[static_cast<size_t>(i)];
    if (e.given) {
      CardError(c, k, mk::kCardTwice, {MessageArg::Text(pl.name(i)), MessageArg::Text(model)},
                common::kSevWarning);
      status = -1;
      return;
    }
    e.given = true;
    e.field = k;
    if (nonlinear)
      TellUnread(c, k, type, list, pl.name(i));
    if (!c.inLibrary)
      places.push_back({row, pl.name(i), OriginalEcho(PlaceOfField(k))});
    const int32_t kind = pl.kind(i);
    int32_t next = k + 1;
    switch (kind) {
    case 1:
    case 2:
      if (!ReadValue(c, ParamQuantity(ElementKeyword(type), list, pl.name(i), dlvl),
                     std::string(FieldText(k)) + " of card " + model, k + 1, count, e, next, status))
        return;
      break;
    case 3:
    case 4:
      e.value = pl.def(i);
      break;
    case 5:
    case 6:
      CardError(c, k, mk::kCardRefused, {MessageArg::Text("Labels are")});
      status = -1;
      return;
    case 7:
    case 8:
      if (common::KeyEq(pl.name(i), "nois") != common::kTrue) {
        CardError(c, k, mk::kCardRefused, {MessageArg::Text("NAME")});
        status = -1;
        return;
      }
      if (!ReadNoise(c, k + 1, count, e, status))
        return;
      next = k + 2;
      break;
    case kModelMarker:
      CardError(c, k, mk::kCardRefused, {MessageArg::Text("MOD")});
      status = -1;
      return;
    default:
      CardError(c, k, mk::kCircuitLineEcho, {MessageArg::Text("Internal Error: ProcMod")});
      common::msg_report_key_plain(common::kSevError, mk::kStepAbandoned);
      status = -1;
      return;
    }
    k = next;
  }
  if (nonlinear && IsMosfetList(list) && common::KeyEq(ElementKeyword(type), "fet") == common::kTrue)
    TellOtherLevels(c, pl, entries);
  const bool linear = !nonlinear;
  for (int32_t i = 0; i < pl.count; ++i) {
    Entry &e = entries[static_cast<size_t>(i)];
    const int32_t raw = pl.rawKind(i);
    const int32_t kind = pl.kind(i);
    if (e.given && common::KeyEq(pl.name(i), "nois") != common::kTrue &&
        (kind == 7 || kind == kModelMarker)) {
      CardError(c, 4, mk::kCardRefused, {MessageArg::Text(kind == 7 ? "NAME" : "MOD")});
      status = -1;
      return;
    }
    const bool required =
        (raw / kAnalysisKindStep == 1 && linear) || (raw / kAnalysisKindStep == 2 && !linear);
    if (required && raw % kAnalysisKindStep == 1 && !e.given) {
      CardError(c, 4, mk::kCardRequired,
                {MessageArg::Text(linear ? "linear" : "nonlinear"), MessageArg::Text(model)});
      status = -1;
      return;
    }
    if (cardKind != nullptr && cardKind->polarity &&
        common::KeyEq(pl.name(i), cardKind->mark) == common::kTrue) {
      e.given = true;
      e.marker = kMarkNumber;
      e.value = pl.def(i);
    }
    if (!e.given) {
      e.marker = kMarkNumber;
      e.value = kind == 3 || kind == 4 ? 1.0f : pl.def(i);
      if (common::KeyEq(pl.name(i), "nois") == common::kTrue)
        e.value = -1.0f;
    }
  }
  // Storage: 3 + 2n words from the low end.
  const int32_t words = 2 * pl.count + 3;
  if (ChkRoom(words) != 0) {
    CardError(c, 1, mk::kCardArrayFull, {MessageArg::Text("model parsing")});
    status = -1;
    return;
  }
  CompiledCircuit &cc = circuit();
  const int32_t rec = cc.upFill;
  cc.at(rec) = static_cast<float>(type);
  cc.at(rec + 1) = static_cast<float>(list);
  cc.at(rec + 2) = static_cast<float>(row);
  CircuitTable &t = circuitTable();
  for (int32_t i = 0; i < pl.count; ++i) {
    Entry &e = entries[static_cast<size_t>(i)];
    const int32_t at = rec + 3 + 2 * i;
    if (e.noiseRow > 0) {
      // Chained through the name's position word until the noise data are defined.
      auto &head = t.results[static_cast<size_t>(e.noiseRow - 1)];
      e.value = head;
      head = static_cast<float>(at + 1);
    }
    cc.at(at) = e.marker;
    cc.at(at + 1) = e.value;
  }
  cc.upFill += words;
  t.results[static_cast<size_t>(row - 1)] = static_cast<float>(rec);
  std::vector<CktReader::CardField> &kept = cktReader().cardFields;
  std::erase_if(kept, [row](const CktReader::CardField &f) { return f.row == row; });
  kept.insert(kept.end(), places.begin(), places.end());
  found = -1;
  allFound = AllModelsFound() ? -1 : 0;
}

std::string FindLibrary(std::string_view name, std::string &tried) {
  tried = std::string(name);
  if (common::UnitFileExists(name))
    return tried;
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos)
    return {};
  std::array<char, kLibNameMax> env{};
  common::GetEnvSet("WXENV", env);
  std::string dir = Trim(env);
  dir.erase(0, dir.find_first_not_of(' '));
  tried = dir + "/devlib/" + std::string(name);
  return common::UnitFileExists(tried) ? tried : std::string();
}

namespace {

// Pending noise-data names: rows still waiting for their noise data.
bool NoisePending() {
  const CircuitTable &t = circuitTable();
  for (int32_t i = 0; i < t.count; ++i)
    if (static_cast<int32_t>(t.kinds[static_cast<size_t>(i)]) == kCktNoiseData)
      return true;
  return false;
}

void CloseLibs() {
  if (common::UnitIsOpen(kLibNestedUnit))
    common::UnitClose(kLibNestedUnit);
  if (common::UnitIsOpen(kLibUnit))
    common::UnitClose(kLibUnit);
}

// The library of field 2 ("nom.lib" with fewer than 2 fields) opened on the unit; false after a
// message, or with skipped set for an encrypted library.
bool OpenLibrary(int32_t count, int32_t unit, const Card &where, std::string &path, bool &skipped) {
  skipped = false;
  std::string name = "nom.lib";
  if (count >= 2) {
    if (Fields().kind(2) <= 0 || Fields().kind(2) >= 100) {
      CardError(where, 2, mk::kLibNoName, {});
      return false;
    }
    name = std::string(FieldText(2));
    if (static_cast<int32_t>(name.size()) > kLibNameMax) {
      CardError(where, 2, mk::kLibNameLong, {});
      return false;
    }
  }
  std::string tried;
  path = FindLibrary(name, tried);
  if (path.empty()) {
    CardError(where, 2, mk::kLibNotFound, {MessageArg::Text(tried)});
    return false;
  }
  int32_t encrypted = 0;
  int32_t probe = 0;
  common::lib_probe_file(path, encrypted, probe);
  if (probe == 0 && encrypted != 0) {
    common::msg_report_key_plain(common::kSevWarning, mk::kLibEncrypted, path);
    skipped = true;
    return true;
  }
  const int32_t io = common::UnitOpen(unit, path, "old");
  if (io != 0) {
    if (io == kIoNotFound)
      CardError(where, 2, mk::kLibNotFound, {MessageArg::Text(path)});
    else
      CardError(where, 2, mk::kLibIo, {MessageArg::Int(io), MessageArg::Text(path)});
    return false;
  }
  return true;
}

enum class LibEnd { kEndOfFile, kDone, kFailed };

LibEnd ReadLibrary(int32_t unit, const std::string &path, int32_t &allFound, int32_t pass) {
  const Card here{path, true};
  for (int32_t lines = 0; lines < kMaxChain * 20; ++lines) {
    int32_t count = 0;
    common::RdLine(unit, count);
    if (count < 0)
      return LibEnd::kEndOfFile;
    if (count < 2 && count >= 0 && Fields().count == 0)
      continue;
    const std::string_view first = FieldText(1);
    if (common::KeyEq(first, ".model") == common::kTrue && pass == 1) {
      int32_t found = 0;
      int32_t status = 0;
      ParseModelCard(path, count, allFound, found, 1, status);
      if (status != 0)
        return LibEnd::kFailed;
      if (allFound != 0 && !NoisePending())
        return LibEnd::kDone;
    } else if (common::KeyEq(first, ".noise") == common::kTrue && pass == 0) {
      if (!NoisePending())
        return LibEnd::kDone;
    } else if (common::KeyEq(first, ".lib") == common::kTrue) {
      if (unit == kLibNestedUnit) {
        CardError(here, 1, mk::kLibNested, {});
        return LibEnd::kFailed;
      }
      std::string inner;
      bool skipped = false;
      if (!OpenLibrary(count, kLibNestedUnit, here, inner, skipped))
        return LibEnd::kFailed;
      if (skipped)
        continue;
      const LibEnd e = ReadLibrary(kLibNestedUnit, inner, allFound, pass);
      common::UnitClose(kLibNestedUnit);
      if (e != LibEnd::kEndOfFile)
        return e;
    }
  }
  return LibEnd::kEndOfFile;
}

} // namespace

void LoadDevLibs(int32_t &count, int32_t &allFound, int32_t pass, int32_t &status) {
  status = 0;
  if (allFound != 0 && !NoisePending())
    return;
  const Card circuitFile{"", false};
  std::string path;
  bool skipped = false;
  KeepCircuitPosition();
  if (!OpenLibrary(count, kLibUnit, circuitFile, path, skipped)) {
    CloseLibs();
    status = -1;
    return;
  }
  if (skipped)
    return;
  const LibEnd e = ReadLibrary(kLibUnit, path, allFound, pass);
  CloseLibs();
  if (e == LibEnd::kFailed)
    status = -1;
  // The reader goes back to the circuit text.
  int32_t reset = 0;
  common::RdLine(common::kRdResetUnit, reset);
  count = 0;
}

// The DATA block's lines: 0 on success.
int32_t ParseModelCard(std::string_view workFile, int32_t count) {
  int32_t allFound = 0;
  int32_t found = 0;
  int32_t status = 0;
  ParseModelCard(workFile, count, allFound, found, 0, status);
  return status == 0 ? 0 : 1;
}
int32_t LoadDevLibs(int32_t mode) {
  int32_t count = Fields().count;
  int32_t allFound = AllModelsFound() ? -1 : 0;
  int32_t status = 0;
  LoadDevLibs(count, allFound, mode, status);
  return status == 0 ? 0 : 1;
}

} // namespace qjeng
