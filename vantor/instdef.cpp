// Loading, holding and freeing the instrument definitions, and the fixed tables they use.
#include "vantor/instdef.h"

#include "vantor/command_format.h"
#include "vantor/notice.h"
#include "vantor/tokenizer.h"

#include "platform/ini.h"
#include "platform/repeat_counter.h"

#include <algorithm>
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

// The text after the last ";" of a list, without its blanks.
std::string unendedText(std::string_view list) {
  const std::size_t semi = list.rfind(';');
  std::string_view rest = semi == std::string_view::npos ? list : list.substr(semi + 1);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
    rest.remove_prefix(1);
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t'))
    rest.remove_suffix(1);
  return std::string(rest);
}

std::string joinedFrom(const std::vector<std::string> &items, std::size_t first) {
  std::string text;
  for (std::size_t i = first; i < items.size(); ++i)
    text += (text.empty() ? "" : ", ") + items[i];
  return text;
}

using Note = DefinitionNote;

// Reads the definition file as the loader's rules say and, with a list of notes, notes every line
// whose content it passes over, overrides or cannot pair.
class DefinitionReader {
public:
  DefinitionReader(CLineTokenizer &tokenizer, std::vector<Note> *notes) : tok_(tokenizer), notes_(notes) {}

  // ReadLine's result; a line that lost a "+" or is too long to read is noted.
  int readLine() {
    const int read = tok_.ReadLine();
    if (read == 0 && tok_.DroppedPlusCount() > 0)
      add({.kind = Note::kPlusDropped, .count = tok_.DroppedPlusCount()});
    return read;
  }
  // Notes at the current line; `note.line` and `note.text` are filled in when empty.
  void add(Note note) {
    if (notes_ == nullptr)
      return;
    if (note.line == 0) {
      note.line = tok_.LineNumber();
      note.text = tok_.LineText();
    }
    notes_->push_back(std::move(note));
  }
  void section(int kind);
  // Aliases claimed in this file whose claim the store does not keep as made.
  void noteAdriftAliases();
  // The line in hand is the first read after the last section. When it stands outside any section
  // (`outside`), the "end" that closed that section is noted as what left it there.
  void afterSection(bool outside);

private:
  void command(CInstCommand &record, const std::string &instrument);
  // Fields after the "end" in hand are noted; they are not read.
  void endFields(const std::string &instrument);
  bool aliasPair(const CInstDefEntry &current);
  void store(std::unique_ptr<CInstDefEntry> entry);

  CLineTokenizer &tok_;
  std::vector<Note> *notes_;
  std::string nameText_;                  // the name line of the instrument being read
  std::map<int, std::string> aliasLines_; // the RD_ALIASES lines read, by line
  std::vector<std::string> claimed_;      // the aliases claimed
  // The "end" read last, when it closed an instrument and no line has followed it yet.
  struct Closed {
    int line = 0;
    std::string text;
    std::string instrument;
    int commands = 0;
  };
  std::optional<Closed> closed_;
  Note sectionEnd_{}; // the "end" that closed the last section (line 0 when it did not end so)
};

void DefinitionReader::endFields(const std::string &instrument) {
  std::string extra;
  while (tok_.NextToken() > 0)
    extra += (extra.empty() ? "" : " ") + tok_.FieldText();
  if (!extra.empty())
    add({.kind = Note::kEndWithFields, .instrument = instrument, .detail = extra});
}

void DefinitionReader::afterSection(bool outside) {
  if (outside && sectionEnd_.line != 0)
    add(std::move(sectionEnd_));
  sectionEnd_ = Note{};
}

void DefinitionReader::command(CInstCommand &record, const std::string &instrument) {
  record.text = nextFieldText(tok_);
  for (int n = 0; n < kMaxPlaceholders && tok_.NextToken() > 0; ++n) {
    const int slot = PlaceholderSlotByName(tok_.FieldText());
    if (slot < 1) {
      add({.kind = Note::kUnknownPlaceholder,
           .instrument = instrument,
           .detail = tok_.FieldText(),
           .count = record.slotCount});
      record.slotCount = 0;
      continue;
    }
    record.slots[static_cast<std::size_t>(record.slotCount++)] = slot;
  }
  std::string extra;
  while (tok_.NextToken() > 0)
    extra += (extra.empty() ? "" : " ") + tok_.FieldText();
  if (!extra.empty())
    add({.kind = Note::kExtraField, .instrument = instrument, .detail = extra});
  // The text is a format for the placeholders' values: one that cannot take them is refused each
  // time the command is sent, so it is named here, where it is written.
  if (record.text == kNoCommandText)
    return;
  std::vector<CommandArg> args;
  for (int k = 0; k < record.slotCount; ++k)
    args.push_back({.type = PlaceholderTypeBySlot(record.slots[static_cast<std::size_t>(k)]),
                    .integer = 1,
                    .real = 1.0,
                    .character = 'A'});
  std::string why;
  if (!FormatCommandText(record.text, args, why))
    add({.kind = Note::kBadTemplate, .instrument = instrument, .detail = why});
}

// Pairs the alias list of an RD_ALIASES line with the identification texts of its partner
// line. Without a partner line nothing is stored: an alias with an empty identification text
// would accept whatever device answers at its address.
bool DefinitionReader::aliasPair(const CInstDefEntry &current) {
  const std::string aliasList = nextFieldText(tok_);
  const Note aliasLine{.line = tok_.LineNumber(), .text = tok_.LineText(), .instrument = current.name};
  aliasLines_[aliasLine.line] = aliasLine.text;
  const auto atAliasLine = [&](Note note) {
    note.line = aliasLine.line;
    note.text = aliasLine.text;
    note.instrument = current.name;
    add(std::move(note));
  };
  if (readLine() != 0) {
    atAliasLine({.kind = Note::kNoPartner});
    return false;
  }
  const std::string partnerKeyword = nextFieldText(tok_);
  if (!platform::equalNoCase(partnerKeyword, "RD_INST_ID"))
    add({.kind = Note::kPartnerNotInstId,
         .instrument = current.name,
         .detail = partnerKeyword,
         .otherLine = aliasLine.line});
  const std::string idList = nextFieldText(tok_);
  const std::vector<std::string> aliases = endedItems(aliasList);
  const std::vector<std::string> ids = endedItems(idList);
  if (const std::string rest = unendedText(aliasList); !rest.empty())
    atAliasLine({.kind = Note::kUnendedItem, .detail = rest});
  if (aliases.size() > ids.size())
    atAliasLine({.kind = Note::kAliasWithoutId,
                 .detail = joinedFrom(aliases, ids.size()),
                 .otherLine = tok_.LineNumber()});
  if (const std::string rest = unendedText(idList); !rest.empty())
    add({.kind = Note::kUnendedItem, .instrument = current.name, .detail = rest});
  if (ids.size() > aliases.size())
    add({.kind = Note::kIdWithoutAlias,
         .instrument = current.name,
         .detail = joinedFrom(ids, aliases.size()),
         .otherLine = aliasLine.line});
  AliasMap &map = instrumentStore().aliases;
  for (std::size_t i = 0; i < aliases.size() && i < ids.size(); ++i) {
    auto pair = std::make_unique<CInstAliasPair>(
        CInstAliasPair{current.name, ids[i], aliasLine.line, current.line, 0});
    std::unique_ptr<CInstAliasPair> &slot = map[aliases[i]];
    if (slot != nullptr) {
      atAliasLine({.kind = Note::kAliasAgain,
                   .detail = aliases[i],
                   .otherLine = slot->line,
                   .otherInstrument = slot->definitionName});
      pair->earlierLine = slot->earlierLine != 0 ? slot->earlierLine : slot->line;
    }
    slot = std::move(pair);
    if (notes_ != nullptr)
      claimed_.push_back(aliases[i]);
  }
  return true;
}

void DefinitionReader::store(std::unique_ptr<CInstDefEntry> entry) {
  std::unique_ptr<CInstDefEntry> &slot = instrumentStore().instruments[entry->name];
  if (slot != nullptr)
    add({.kind = Note::kInstrumentAgain,
         .line = entry->line,
         .text = nameText_,
         .instrument = entry->name,
         .otherLine = slot->line,
         .count = static_cast<int>(slot->commands.size())});
  slot = std::move(entry);
}

void DefinitionReader::section(int kind) {
  const int limit = KindSectionLimit(kind);
  closed_.reset();
  std::unique_ptr<CInstDefEntry> current;
  int lineCount = 0;
  for (;;) {
    if (const int read = readLine(); read != 0) {
      if (read == -3)
        add({.kind = Note::kLineTooLong, .instrument = current != nullptr ? current->name : std::string()});
      else if (current != nullptr)
        add({.kind = Note::kNoEnd, .line = current->line, .text = nameText_, .instrument = current->name});
      return;
    }
    const std::string first = nextFieldText(tok_);
    if (current == nullptr) {
      if (platform::equalNoCase(first, "end")) {
        endFields(std::string());
        sectionEnd_ = {.kind = Note::kSectionEndBeforeName,
                       .line = tok_.LineNumber(),
                       .text = tok_.LineText(),
                       .detail = KindName(kind)};
        return;
      }
      if (KindByName(first) > 0)
        add({.kind = Note::kKindAsName, .instrument = first, .detail = KindName(kind)});
      if (CommandIdByKeyword(first) > 0) {
        if (closed_)
          add({.kind = Note::kEndBeforeCommand,
               .line = closed_->line,
               .text = closed_->text,
               .instrument = closed_->instrument,
               .detail = first,
               .otherLine = tok_.LineNumber(),
               .count = closed_->commands});
        else
          add({.kind = Note::kKeywordAsName, .instrument = first});
      }
      closed_.reset();
      current = std::make_unique<CInstDefEntry>();
      current->kind = kind;
      current->name = first;
      current->line = tok_.LineNumber();
      nameText_ = tok_.LineText();
      lineCount = 1;
      continue;
    }
    const int id = CommandIdByKeyword(first);
    if (id == RD_ALIASES) {
      if (!aliasPair(*current)) {
        add({.kind = Note::kNoEnd, .line = current->line, .text = nameText_, .instrument = current->name});
        return;
      }
    } else if (id > 0) {
      auto record = std::make_unique<CInstCommand>();
      record->id = id;
      record->line = tok_.LineNumber();
      command(*record, current->name);
      if (lineCount > limit) {
        add({.kind = Note::kTooManyCommands, .instrument = current->name});
        return;
      }
      ++lineCount;
      std::unique_ptr<CInstCommand> &slot = current->commands[id];
      if (slot != nullptr)
        add({.kind = Note::kCommandAgain,
             .instrument = current->name,
             .detail = slot->text,
             .otherLine = slot->line});
      slot = std::move(record);
    } else if (platform::equalNoCase(first, "end")) {
      endFields(current->name);
      closed_ = Closed{tok_.LineNumber(), tok_.LineText(), current->name,
                       static_cast<int>(current->commands.size())};
      store(std::move(current));
    } else {
      add({.kind = Note::kUnknownKeyword, .instrument = current->name});
      return;
    }
  }
}

void DefinitionReader::noteAdriftAliases() {
  const InstrumentStore &store = instrumentStore();
  for (const std::string &alias : claimed_) {
    const auto pair = store.aliases.find(alias);
    if (pair == store.aliases.end() || pair->second->earlierLine != 0)
      continue; // a claim given again is noted where it was given
    const CInstAliasPair &p = *pair->second;
    const auto entry = store.instruments.find(p.definitionName);
    const int storedLine = entry == store.instruments.end() ? 0 : entry->second->line;
    if (storedLine == p.definitionLine)
      continue;
    add({.kind = Note::kAliasAdrift,
         .line = p.line,
         .text = aliasLines_[p.line],
         .instrument = p.definitionName,
         .detail = alias,
         .otherLine = storedLine,
         .definitionLine = p.definitionLine});
  }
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

namespace {

std::string quotedText(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string lineRef(int line) { return "line " + std::to_string(line); }

// The list of a table's names, for a message that says what a field may be.
std::string kindNames() {
  std::string names;
  for (const InstKind *k = InstKindTable; k->kind > 0; ++k)
    names += std::string(names.empty() ? "" : ", ") + k->name;
  return names;
}

std::string placeholderNames() {
  std::vector<std::string_view> seen;
  std::string names;
  for (const Placeholder *p = PlaceholderTable; p->slot > 0; ++p)
    if (std::find(seen.begin(), seen.end(), p->name) == seen.end()) {
      seen.emplace_back(p->name);
      names += std::string(names.empty() ? "" : ", ") + p->name;
    }
  return names;
}

// "The aliases a, b have" or "The alias a has".
std::string itemsHave(const char *one, const char *many, const std::string &items) {
  const bool several = items.find(", ") != std::string::npos;
  return std::string("The ") + (several ? many : one) + " " + items + (several ? " have" : " has");
}

} // namespace

std::string DefinitionNoteText(const DefinitionNote &n) {
  const std::string keyword = n.text.substr(0, n.text.find_first_of("\t="));
  const std::string dropped = n.instrument.empty() ? std::string() : " and " + n.instrument + " is dropped";
  switch (n.kind) {
  case DefinitionNote::kOutsideSection:
    return "This line stands outside any section; a section begins at a line that names a kind (" +
           kindNames() + ")";
  case DefinitionNote::kUnknownKeyword:
    return keyword + " is no command keyword: the section ends here" + dropped;
  case DefinitionNote::kTooManyCommands:
    return n.instrument +
           " has more command lines than its kind takes: the section ends here and it is dropped";
  case DefinitionNote::kLineTooLong:
    return "This line is longer than " + std::to_string(CLineTokenizer::kMaxLineLength) +
           " characters and is not read: the section ends here" + dropped;
  case DefinitionNote::kStoppedLoading:
    return "The first section defines no " + std::string(kRequiredAnalyzerName) +
           ": loading stops, and this line and the rest of the file are not read";
  case DefinitionNote::kKindAsName:
    return n.instrument + " names a kind but is read as an instrument of the " + n.detail +
           " section: that section has no second \"end\"";
  case DefinitionNote::kInstrumentAgain:
    return n.instrument + " is defined again: this definition replaces the one of " + lineRef(n.otherLine) +
           ", whose " + std::to_string(n.count) + (n.count == 1 ? " command is" : " commands are") + " lost";
  case DefinitionNote::kNoEnd:
    return n.instrument + " has no line \"end\" before the end of the file and is dropped";
  case DefinitionNote::kCommandAgain:
    return keyword + " is given again for " + n.instrument + ": this line replaces " + lineRef(n.otherLine) +
           ", whose text " + quotedText(n.detail) + " is lost";
  case DefinitionNote::kUnknownPlaceholder:
    return n.detail + " is no placeholder (" + placeholderNames() + "): it is not taken" +
           (n.count > 0 ? ", nor the placeholders before it on this line" : std::string());
  case DefinitionNote::kExtraField:
    return "A command line takes at most " + std::to_string(kMaxPlaceholders) +
           " placeholders: the fields after them are ignored: " + n.detail;
  case DefinitionNote::kPlusDropped:
    return "This line loses its \"+\" " + std::string(n.count == 1 ? "character" : "characters") +
           " (\"+\" never reaches a field) and is read as shown";
  case DefinitionNote::kPartnerNotInstId:
    return "This line is taken as the identification list of the RD_ALIASES line " +
           std::to_string(n.otherLine) + ", though it begins with " +
           (n.detail.empty() ? std::string("no field") : n.detail) + " and not RD_INST_ID: " +
           (platform::equalNoCase(n.detail, "end") ? "it does not close the instrument"
                                                   : "it is read as no command");
  case DefinitionNote::kNoPartner:
    return "RD_ALIASES ends the file: its aliases have no identification list and are not stored";
  case DefinitionNote::kAliasWithoutId:
    return itemsHave("alias", "aliases", n.detail) + " no identification text on " + lineRef(n.otherLine) +
           ": not stored";
  case DefinitionNote::kIdWithoutAlias:
    return itemsHave("identification text", "identification texts", n.detail) + " no alias on " +
           lineRef(n.otherLine) + ": ignored";
  case DefinitionNote::kUnendedItem:
    return "Text after the last \";\" is no item of the list and is ignored: " + n.detail;
  case DefinitionNote::kAliasAgain:
    return "The alias " + n.detail + " is given again (" + lineRef(n.otherLine) + " gives it to " +
           n.otherInstrument + "): the instrument link refuses to register under it";
  case DefinitionNote::kEndBeforeCommand:
    return "This \"end\" closes " + n.instrument + " after " + std::to_string(n.count) +
           (n.count == 1 ? " command" : " commands") + ": the command keyword " + n.detail + " of " +
           lineRef(n.otherLine) + " is read as the name of a new instrument, which takes the lines after it";
  case DefinitionNote::kKeywordAsName:
    return n.instrument + " is a command keyword, where the name of an instrument belongs: it is read as one";
  case DefinitionNote::kSectionEndBeforeName:
    return "This \"end\" closes the " + n.detail +
           " section, and the line after it names no kind: it stands outside any section";
  case DefinitionNote::kEndWithFields:
    return "\"end\" takes no field: the rest of the line is not read: " + n.detail;
  case DefinitionNote::kBadTemplate:
    return "The text of " + keyword + " cannot be sent (" + n.detail + "): " + n.instrument +
           " refuses the command each time it is used";
  case DefinitionNote::kAliasAdrift:
    if (n.otherLine == 0)
      return "The alias " + n.detail + " names " + n.instrument +
             ", which is dropped: it resolves to nothing";
    return "The alias " + n.detail + " belongs to the definition of " + n.instrument + " at " +
           lineRef(n.definitionLine) + ", which is replaced: it resolves to the one of " +
           lineRef(n.otherLine);
  }
  return {};
}

void ReadKindSection(CLineTokenizer &tokenizer, int kind, std::vector<DefinitionNote> *notes) {
  DefinitionReader(tokenizer, notes).section(kind);
}

int LoadInstrumentDefinitions(const char *path, std::vector<DefinitionNote> *notes) {
  CLineTokenizer tokenizer;
  if (tokenizer.Open(path) == 0)
    return 0;
  DefinitionReader reader(tokenizer, notes);
  const InstrumentMap &instruments = instrumentStore().instruments;
  int result = 0;
  for (int read = 0; (read = reader.readLine()) != -1;) {
    if (read == -3) {
      reader.add({.kind = DefinitionNote::kLineTooLong});
      continue;
    }
    const int kind = KindByName(nextFieldText(tokenizer));
    if (kind < 1) {
      reader.afterSection(true);
      reader.add({.kind = DefinitionNote::kOutsideSection});
      continue;
    }
    reader.afterSection(false);
    reader.section(kind);
    if (instruments.find(std::string(kRequiredAnalyzerName)) == instruments.end()) {
      if (reader.readLine() == 0) {
        reader.afterSection(KindByName(nextFieldText(tokenizer)) < 1);
        reader.add({.kind = DefinitionNote::kStoppedLoading});
      }
      result = -1;
      break;
    }
  }
  reader.noteAdriftAliases();
  if (notes != nullptr)
    std::stable_sort(notes->begin(), notes->end(),
                     [](const DefinitionNote &a, const DefinitionNote &b) { return a.line < b.line; });
  return result;
}

int LoadInstrumentDefinitionsWithNotices(const char *path) {
  std::vector<DefinitionNote> notes;
  const int result = LoadInstrumentDefinitions(path, &notes);
  platform::RepeatCounter repeats;
  for (const DefinitionNote &note : notes) {
    const std::string text = DefinitionNoteText(note);
    if (!repeats.HoldBack(note.kind, text))
      VantorNotice(std::string(path) + ":" + std::to_string(note.line) + ": " + text);
  }
  for (const platform::RepeatCounter::HeldBack &held : repeats.Take())
    VantorNotice("Not shown: " + std::to_string(held.count) + " more of the message '" + held.sample + "'");
  return result;
}

void FreeInstrumentDefinitions() {
  InstrumentStore &store = instrumentStore();
  store.instruments.clear();
  store.aliases.clear();
}

const CInstAliasPair *FindAliasPair(std::string_view alias) {
  const AliasMap &aliases = instrumentStore().aliases;
  const auto pair = aliases.find(std::string(alias));
  return pair == aliases.end() ? nullptr : pair->second.get();
}

std::optional<ResolvedAlias> ResolveAlias(std::string_view alias) {
  const CInstAliasPair *pair = FindAliasPair(alias);
  if (pair == nullptr || pair->definitionName.empty() || pair->earlierLine != 0)
    return std::nullopt;
  const InstrumentMap &instruments = instrumentStore().instruments;
  const auto entry = instruments.find(pair->definitionName);
  if (entry == instruments.end())
    return std::nullopt;
  return ResolvedAlias{entry->second.get(), pair->idText};
}

} // namespace vantor
