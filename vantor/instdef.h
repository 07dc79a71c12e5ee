// The instrument-definition file: fixed tables of instrument kinds, command keywords and
// placeholder slots, and the store of instruments and aliases loaded from the file.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

class CLineTokenizer;

// The name that the first kind section of every definition file must define.
inline constexpr std::string_view kRequiredAnalyzerName = "HP8510B";
// The command text that marks a command the instrument does not have.
inline constexpr std::string_view kNoCommandText = "NONE";

struct InstKind {
  int kind;
  const char *name;
};
extern const InstKind InstKindTable[];

struct InstCmd {
  int kind;
  int id;
  const char *keyword;
  int required;
};
extern const InstCmd InstCmdTable[];

// Command ids the instrument classes use.
enum InstCommandId : int {
  RD_ID = 1,
  RD_ALIASES = 2,
  RD_INST_ID = 3,
  RD_START_FREQ = 100,
  RD_STOP_FREQ = 101,
  RD_NOP = 102,
  RD_AVG = 103,
  RD_CHAN = 104,
  RD_POWER_S1 = 105,
  RD_POWER_S2 = 106,
  RD_REFV = 108,
  RD_ATTEN1 = 109,
  RD_ERROR = 110,
  RD_STATUS = 112,
  RD_PHASE = 113,
  RD_ELEC_DELAY = 114,
  RD_SCALE = 115,
  RD_SMOOTHING = 116,
  RD_ATTEN2 = 117,
  RD_S11_CALSET = 120,
  RD_CALSET_TYPE = 121,
  NUM_CALSET = 122,
  RD_S11_SPAR = 123,
  RD_S12_SPAR = 124,
  RD_S21_SPAR = 125,
  RD_S22_SPAR = 126,
  RD_CALSET = 127,
  RD_S22_CALSET = 128,
  RD_LOG_MAG = 129,
  RD_SMITH_CHART = 130,
  RD_DELAY = 131,
  RD_FORMAT = 132,
  SET_RESET = 133,
  SET_START_FREQ = 134,
  SET_STOP_FREQ = 135,
  SET_NOP = 136,
  SET_CHAN = 137,
  SET_SENSE1 = 138,
  SET_SENSE2 = 139,
  SET_SENSE3 = 140,
  SET_SENSE4 = 141,
  SET_FREQ_FLAG = 142,
  RD_SPAR_STREAM = 143,
  SET_SWEEP = 144,
  SET_FORMAT = 145,
  SET_SENSE = 146,
  SET_WAIT = 147,
  SET_V = 200,
  SET_I = 201,
  SET_OVER_V = 202,
  SET_OVER_I = 203,
  GET_STATUS = 204,
  GET_ERROR = 205,
  GET_V = 206,
  GET_I = 207,
  RD_V = 300,
  RD_I = 301,
  RD_POWER = 400,
  RD_DBM = 410,
  SET_CH = 420,
};

// Placeholder value types.
inline constexpr int kSlotInteger = 1;
inline constexpr int kSlotReal = 2;
inline constexpr int kSlotText = 3;

struct Placeholder {
  int slot;
  const char *name;
  int type;
};
extern const Placeholder PlaceholderTable[];

inline constexpr int kMaxPlaceholders = 3;

struct CInstCommand {
  int id = 0;
  std::string text;
  std::array<int, kMaxPlaceholders> slots{};
  int slotCount = 0;
  int line = 0; // in the file, from 1
};

struct CInstDefEntry {
  int kind = 0;
  std::string name;
  std::map<int, std::unique_ptr<CInstCommand>> commands;
  int line = 0; // of its name
};

struct CInstAliasPair {
  std::string definitionName;
  std::string idText;
  int line = 0;           // of the RD_ALIASES line that gave it
  int definitionLine = 0; // the name line of the instrument definition that gave it
  int earlierLine = 0;    // when the alias was given more than once: the line of its first claim
};

using InstrumentMap = std::map<std::string, std::unique_ptr<CInstDefEntry>>;
using AliasMap = std::map<std::string, std::unique_ptr<CInstAliasPair>>;

// The loaded definitions (one store per process, filled and freed by its owner's routines).
struct InstrumentStore {
  InstrumentMap instruments;
  AliasMap aliases;
};
InstrumentStore &instrumentStore();

// A line whose content the loader passes over, overrides or cannot pair (the loader itself keeps
// its reading and says nothing; the checking tool and the library name each one, with what was
// lost).
struct DefinitionNote {
  enum Kind {
    kOutsideSection,     // a line outside any kind section
    kUnknownKeyword,     // no command keyword: the section ends and the instrument is dropped
    kTooManyCommands,    // more command lines than the kind takes: the same
    kLineTooLong,        // a line the tokenizer cannot take: the section ends
    kStoppedLoading,     // the first section defines no analyser: the rest of the file is not read
    kKindAsName,         // a kind name read as an instrument name (detail: the section's kind)
    kInstrumentAgain,    // a name defined again replaces the definition of otherLine (count: its commands)
    kNoEnd,              // an instrument without "end" before the end of the file is dropped
    kCommandAgain,       // a keyword given again replaces the line otherLine (detail: the text lost)
    kUnknownPlaceholder, // detail: the name; count: placeholders dropped before it
    kExtraField,         // fields past the third placeholder (detail: the fields)
    kPlusDropped,        // "+" characters the line lost (count)
    kPartnerNotInstId, // the partner of RD_ALIASES line otherLine is no RD_INST_ID line (detail: its keyword)
    kNoPartner,        // RD_ALIASES at the end of the file: its aliases are not stored
    kAliasWithoutId,   // aliases without an identification text on line otherLine (detail)
    kIdWithoutAlias,   // identification texts without an alias on line otherLine (detail)
    kUnendedItem,      // text after the last ";" of a list (detail)
    kAliasAgain,       // alias detail given again; otherLine gave it to otherInstrument
    kAliasAdrift,      // alias detail of the definition at definitionLine, which is not the one
                       // stored (otherLine, 0 when none is)
    kEndBeforeCommand, // an "end" that closes the instrument before a command line (detail: its keyword
                       // on otherLine, read as a name; count: the commands the instrument keeps)
    kKeywordAsName,    // a command keyword where an instrument's name belongs, read as one
    kSectionEndBeforeName, // an "end" that closes the section (detail) before a line that names no kind
    kEndWithFields,        // fields after "end" (detail), which are not read
    kBadTemplate,          // a command text that cannot be sent with its placeholders (detail: why)
  } kind = kOutsideSection;
  int line = 0;             // in the file, from 1
  std::string text{};       // the logical line as read
  std::string instrument{}; // the instrument concerned (not for kOutsideSection)
  std::string detail{};
  int otherLine = 0;
  int definitionLine = 0;
  int count = 0;
  std::string otherInstrument{};
};

// Why a line was noted and what was lost, as one sentence.
std::string DefinitionNoteText(const DefinitionNote &note);

// 0 when the whole file was read (also when it could not be opened or is empty), -1 when
// loading stopped because the first kind section did not define the required analyser. With
// `notes`, the lines passed over, overridden or not paired are noted there, in line order.
int LoadInstrumentDefinitions(const char *path, std::vector<DefinitionNote> *notes = nullptr);
// The same, giving each note as a notice "FILE:LINE: TEXT" (of many of one kind the first ten,
// then how many more).
int LoadInstrumentDefinitionsWithNotices(const char *path);
// Reads one kind section; the tokenizer stands on its kind line.
void ReadKindSection(CLineTokenizer &tokenizer, int kind, std::vector<DefinitionNote> *notes = nullptr);
void FreeInstrumentDefinitions();

// The pair stored for an alias, or nullptr.
const CInstAliasPair *FindAliasPair(std::string_view alias);

struct ResolvedAlias {
  const CInstDefEntry *entry;
  std::string idText;
};
// Nothing also for an alias given more than once: which claim is meant cannot be told.
std::optional<ResolvedAlias> ResolveAlias(std::string_view alias);

// Table lookups (-1 or nothing when not found).
int KindByName(std::string_view name);
const char *KindName(int kind);
int CommandIdByKeyword(std::string_view keyword);
const char *CommandKeyword(int id);
int KindSectionLimit(int kind);
int PlaceholderSlotByName(std::string_view name);
int PlaceholderTypeBySlot(int slot);

// The process-wide placeholder values; each returns -1 for a slot that is not of that type.
int SetSlotInteger(int slot, int value);
int SetSlotReal(int slot, double value);
int SetSlotText(int slot, std::string_view value);
int GetSlotInteger(int slot, int &value);
int GetSlotReal(int slot, double &value);
int GetSlotText(int slot, std::string &value);

} // namespace vantor
