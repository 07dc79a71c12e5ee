// Loading, holding and freeing the instrument definitions, and the fixed tables they use.
#include "vantor/instdef.h"

#include "vantor/tokenizer.h"

#include "platform/ini.h"

#include <vector>

namespace vantor {

const InstKind InstKindTable[] = {
    {1, "NWA"}, {2, "POWER_SUPPLY"}, {3, "MULTIMETER"}, {4, "POWER_METER"}, {-1, ""},
};

const InstCmd InstCmdTable[] = {
    {1, RD_START_FREQ, "RD_START_FREQ", 1},
    {1, RD_STOP_FREQ, "RD_STOP_FREQ", 1},
    {1, RD_NOP, "RD_NOP", 1},
    {1, RD_AVG, "RD_AVG", 0},
    {1, RD_CHAN, "RD_CHAN", 0},
    {1, RD_POWER_S1, "RD_POWER_S1", 0},
    {1, RD_POWER_S2, "RD_POWER_S2", 0},
    {1, RD_REFV, "RD_REFV", 0},
    {1, RD_ATTEN1, "RD_ATTEN1", 0},
    {1, RD_ATTEN2, "RD_ATTEN2", 0},
    {1, RD_ERROR, "RD_ERROR", 0},
    {1, RD_STATUS, "RD_STATUS", 0},
    {1, RD_PHASE, "RD_PHASE", 0},
    {1, RD_ELEC_DELAY, "RD_ELEC_DELAY", 0},
    {1, RD_SCALE, "RD_SCALE", 0},
    {1, RD_SMOOTHING, "RD_SMOOTHING", 0},
    {1, RD_S11_CALSET, "RD_S11_CALSET", 0},
    {1, RD_S22_CALSET, "RD_S22_CALSET", 0},
    {1, RD_CALSET_TYPE, "RD_CALSET_TYPE", 0},
    {1, NUM_CALSET, "NUM_CALSET", 0},
    {1, RD_S11_SPAR, "RD_S11_SPAR", 1},
    {1, RD_S12_SPAR, "RD_S12_SPAR", 1},
    {1, RD_S21_SPAR, "RD_S21_SPAR", 1},
    {1, RD_S22_SPAR, "RD_S22_SPAR", 1},
    {1, RD_CALSET, "RD_CALSET", 0},
    {1, RD_LOG_MAG, "RD_LOG_MAG", 0},
    {1, RD_SMITH_CHART, "RD_SMITH_CHART", 0},
    {1, RD_DELAY, "RD_DELAY", 0},
    {1, RD_ID, "RD_ID", 1},
    {1, RD_FORMAT, "RD_FORMAT", 0},
    {1, SET_RESET, "SET_RESET", 0},
    {1, SET_START_FREQ, "SET_START_FREQ", 0},
    {1, SET_STOP_FREQ, "SET_STOP_FREQ", 0},
    {1, SET_NOP, "SET_NOP", 0},
    {1, SET_CHAN, "SET_CHAN", 0},
    {1, SET_SENSE, "SET_SENSE", 0},
    {1, SET_SENSE1, "SET_SENSE1", 0},
    {1, SET_SENSE2, "SET_SENSE2", 0},
    {1, SET_SENSE3, "SET_SENSE3", 0},
    {1, SET_SENSE4, "SET_SENSE4", 0},
    {1, SET_FREQ_FLAG, "SET_FREQ_FLAG", 1},
    {1, RD_SPAR_STREAM, "RD_SPAR_STREAM", 1},
    {1, SET_SWEEP, "SET_SWEEP", 0},
    {1, SET_WAIT, "SET_WAIT", 0},
    {1, RD_ALIASES, "RD_ALIASES", 1},
    {1, RD_INST_ID, "RD_INST_ID", 1},
    {1, SET_FORMAT, "SET_FORMAT", 0},
    {2, SET_V, "SET_V", 1},
    {2, SET_I, "SET_I", 1},
    {2, SET_OVER_V, "SET_OVER_V", 1},
    {2, SET_OVER_I, "SET_OVER_I", 1},
    {2, GET_STATUS, "GET_STATUS", 1},
    {2, GET_ERROR, "GET_ERROR", 1},
    {2, GET_V, "GET_V", 1},
    {2, GET_I, "GET_I", 1},
    {2, RD_ID, "RD_ID", 1},
    {2, RD_ALIASES, "RD_ALIASES", 1},
    {2, RD_INST_ID, "RD_INST_ID", 1},
    {3, RD_V, "RD_V", 1},
    {3, RD_I, "RD_I", 1},
    {3, RD_ID, "RD_ID", 1},
    {3, RD_ALIASES, "RD_ALIASES", 1},
    {3, RD_INST_ID, "RD_INST_ID", 1},
    {3, RD_V, "RD_V", 1},
    {3, RD_I, "RD_I", 1},
    {4, RD_ID, "RD_ID", 1},
    {4, RD_ALIASES, "RD_ALIASES", 1},
    {4, RD_INST_ID, "RD_INST_ID", 1},
    {4, RD_POWER, "RD_POWER", 1},
    {4, RD_DBM, "RD_DBM", 1},
    {4, SET_CH, "SET_CH", 1},
    {1, -1, "", 0},
    {2, -1, "", 0},
    {3, -1, "", 0},
    {4, -1, "", 0},
};

const Placeholder PlaceholderTable[] = {
    {1, "CALSET", kSlotInteger}, {3, "F", kSlotReal}, {2, "CH", kSlotInteger}, {2, "P", kSlotInteger},
    {2, "CH", kSlotInteger},     {3, "V", kSlotReal}, {3, "I", kSlotReal},     {3, "OPC", kSlotReal},
    {4, "CHA", kSlotText},       {-1, "", 0},
};

namespace {

// The slot values live with the slot's first table entry; one value per slot id 1..4.
struct SlotValues {
  int integer[5] = {};
  double real[5] = {};
  std::string text[5];
};

SlotValues &slotValues() {
  static SlotValues values;
  return values;
}

bool slotIs(int slot, int type) { return PlaceholderTypeBySlot(slot) == type; }

// The ";"-ended items of a list; text after the last ";" is not an item.
std::vector<std::string> endedItems(std::string_view list) {
  std::vector<std::string> items;
  std::size_t start = 0;
  for (std::size_t semi = list.find(';'); semi != std::string_view::npos; semi = list.find(';', start)) {
    items.emplace_back(list.substr(start, semi - start));
    start = semi + 1;
  }
  return items;
}

// The text of the next field, or an empty text when the line has none.
std::string nextFieldText(CLineTokenizer &tokenizer) {
  return tokenizer.NextToken() > 0 ? tokenizer.FieldText() : std::string();
}

void readCommandRecord(CLineTokenizer &tokenizer, CInstCommand &record) {
  record.text = nextFieldText(tokenizer);
  for (int n = 0; n < kMaxPlaceholders && tokenizer.NextToken() > 0; ++n) {
    const int slot = PlaceholderSlotByName(tokenizer.FieldText());
    if (slot < 1) {
      record.slotCount = 0;
      continue;
    }
    record.slots[record.slotCount++] = slot;
  }
}

// Pairs the alias list of an RD_ALIASES line with the identification texts of its partner
// line. Without a partner line nothing is stored: an alias with an empty identification text
// would accept whatever device answers at its address.
bool readAliasPair(CLineTokenizer &tokenizer, const std::string &instrument) {
  const std::string aliasList = nextFieldText(tokenizer);
  if (tokenizer.ReadLine() != 0)
    return false;
  tokenizer.NextToken();
  const std::string idList = nextFieldText(tokenizer);
  const std::vector<std::string> aliases = endedItems(aliasList);
  const std::vector<std::string> ids = endedItems(idList);
  AliasMap &map = instrumentStore().aliases;
  for (std::size_t i = 0; i < aliases.size() && i < ids.size(); ++i)
    map[aliases[i]] = std::make_unique<CInstAliasPair>(CInstAliasPair{instrument, ids[i]});
  return true;
}

} // namespace

InstrumentStore &instrumentStore() {
  static InstrumentStore store;
  return store;
}

int KindByName(std::string_view name) {
  for (const InstKind *k = InstKindTable; k->kind > 0; ++k)
    if (platform::equalNoCase(name, k->name))
      return k->kind;
  return -1;
}

const char *KindName(int kind) {
  for (const InstKind *k = InstKindTable; k->kind > 0; ++k)
    if (k->kind == kind)
      return k->name;
  return nullptr;
}

int CommandIdByKeyword(std::string_view keyword) {
  for (const InstCmd *c = InstCmdTable; c->id >= 1; ++c)
    if (platform::equalNoCase(keyword, c->keyword))
      return c->id;
  return -1;
}

const char *CommandKeyword(int id) {
  for (const InstCmd *c = InstCmdTable; c->id >= 1; ++c)
    if (c->id == id)
      return c->keyword;
  return nullptr;
}

int KindSectionLimit(int kind) {
  int count = 0;
  for (const InstCmd *c = InstCmdTable; c->id >= 1; ++c)
    if (c->kind == kind)
      ++count;
  return count > 0 ? count : -1;
}

int PlaceholderSlotByName(std::string_view name) {
  for (const Placeholder *p = PlaceholderTable; p->slot > 0; ++p)
    if (platform::equalNoCase(name, p->name))
      return p->slot;
  return -1;
}

int PlaceholderTypeBySlot(int slot) {
  for (const Placeholder *p = PlaceholderTable; p->slot > 0; ++p)
    if (p->slot == slot)
      return p->type;
  return -1;
}

int SetSlotInteger(int slot, int value) {
  if (!slotIs(slot, kSlotInteger))
    return -1;
  slotValues().integer[slot] = value;
  return 0;
}

int SetSlotReal(int slot, double value) {
  if (!slotIs(slot, kSlotReal))
    return -1;
  slotValues().real[slot] = value;
  return 0;
}

int SetSlotText(int slot, std::string_view value) {
  if (!slotIs(slot, kSlotText))
    return -1;
  slotValues().text[slot] = std::string(value);
  return 0;
}

int GetSlotInteger(int slot, int &value) {
  if (!slotIs(slot, kSlotInteger))
    return -1;
  value = slotValues().integer[slot];
  return 0;
}

int GetSlotReal(int slot, double &value) {
  if (!slotIs(slot, kSlotReal))
    return -1;
  value = slotValues().real[slot];
  return 0;
}

int GetSlotText(int slot, std::string &value) {
  if (!slotIs(slot, kSlotText))
    return -1;
  value = slotValues().text[slot];
  return 0;
}

void ReadKindSection(CLineTokenizer &tokenizer, int kind) {
  const int limit = KindSectionLimit(kind);
  std::unique_ptr<CInstDefEntry> current;
  int lineCount = 0;
  while (tokenizer.ReadLine() == 0) {
    const std::string first = nextFieldText(tokenizer);
    if (current == nullptr) {
      if (platform::equalNoCase(first, "end"))
        return;
      current = std::make_unique<CInstDefEntry>();
      current->kind = kind;
      current->name = first;
      lineCount = 1;
      continue;
    }
    const int id = CommandIdByKeyword(first);
    if (id == RD_ALIASES) {
      if (!readAliasPair(tokenizer, current->name))
        return;
    } else if (id > 0) {
      auto record = std::make_unique<CInstCommand>();
      record->id = id;
      readCommandRecord(tokenizer, *record);
      if (lineCount > limit)
        return;
      ++lineCount;
      current->commands[id] = std::move(record);
    } else if (platform::equalNoCase(first, "end")) {
      std::string name = current->name;
      instrumentStore().instruments[name] = std::move(current);
    } else {
      return;
    }
  }
}

int LoadInstrumentDefinitions(const char *path) {
  CLineTokenizer tokenizer;
  if (tokenizer.Open(path) == 0)
    return 0;
  const InstrumentMap &instruments = instrumentStore().instruments;
  while (tokenizer.ReadLine() == 0) {
    const int kind = KindByName(nextFieldText(tokenizer));
    if (kind < 1)
      continue;
    ReadKindSection(tokenizer, kind);
    if (instruments.find(std::string(kRequiredAnalyzerName)) == instruments.end())
      return -1;
  }
  return 0;
}

void FreeInstrumentDefinitions() {
  InstrumentStore &store = instrumentStore();
  store.instruments.clear();
  store.aliases.clear();
}

std::optional<ResolvedAlias> ResolveAlias(std::string_view alias) {
  const InstrumentStore &store = instrumentStore();
  const auto pair = store.aliases.find(std::string(alias));
  if (pair == store.aliases.end() || pair->second->definitionName.empty())
    return std::nullopt;
  const auto entry = store.instruments.find(pair->second->definitionName);
  if (entry == store.instruments.end())
    return std::nullopt;
  return ResolvedAlias{entry->second.get(), pair->second->idText};
}

} // namespace vantor
