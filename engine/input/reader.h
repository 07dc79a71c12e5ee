// The circuit-file reader: the per-load state of its passes, the line service of the block readers,
// the error reporter with position and echo, and the block directory of the compiled circuit.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/reader/unit_suffixes.h"
#include "engine/core/blocks/circuit_layout.h"

namespace qjeng {

inline constexpr int32_t kMaxBlocks = 100;         // block keyword lines of one file
inline constexpr int32_t kMaxCircuitNodes = 1115;  // distinct nodes of one circuit
inline constexpr int32_t kMaxInstances = 25;       // subcircuit instances of one block
inline constexpr int32_t kCircuitNameMax = 64;     // characters of a circuit name
inline constexpr int32_t kMaxPorts = 23;           // ports of an n-port definition
inline constexpr int32_t kPendingRecordWords = 14; // words of an instance waiting for its circuit
inline constexpr int32_t kPendingNodeFields = 5;   // node fields such a record has room for
inline constexpr int32_t kRecordRoomWords = 30;    // first room check of a circuit line
// Node numbers are kept as single-precision words, which hold every whole number up to 2^24
// exactly: a larger node number would silently merge with its neighbours.
inline constexpr double kMaxNodeNumber = 16777216.0;
// Reader error of a node field above kMaxNodeNumber (reported with the field as written).
inline constexpr int32_t kRdErrNodeRange = 2062;
// Reader error of a field that holds a whole number (a node, an order, a count) written with a
// fraction (reported with the field as written).
inline constexpr int32_t kRdErrNotWhole = 2063;
// Reader error of the input ending inside a block, before its "end" line.
inline constexpr int32_t kRdErrNoEnd = 6;
// Reader error of a harmonic-balance tone of its own at 0 Hz.
inline constexpr int32_t kRdErrZeroTone = 2070;

// Block keywords; the kind is the keyword's position in this list.
enum BlockKind : int32_t {
  kBlkLad = 1,
  kBlkCircuit = 2,
  kBlkNoi = 3,
  kBlkOpt = 4,
  kBlkOut = 5,
  kBlkStat = 6,
  kBlkFreq = 7,
  kBlkData = 8,
  kBlkExct = 9,
  kBlkNblk = 10,
  kBlkSpec = 11,
  kBlkDist = 12,
  kBlkNexc = 13,
  kBlkNout = 14,
  kBlkNvar = 15,
  kBlkNopt = 16,
  kBlkCtrl = 17,
};
inline constexpr std::array<std::string_view, 17> kBlockKeywords = {
    "lad",  "blk",  "noi",  "opt",  "out",  "stat", "freq", "data", "exct",
    "nblk", "spec", "dist", "nexc", "nout", "nvar", "nopt", "ctrl"};
// The kind of a block keyword (case-blind), 0 for any other text.
int32_t BlockKindOf(std::string_view word);

// One block keyword line of the first pass: its kind (lad and noi entered as circuit blocks) and
// the number of its line in the line buffer.
struct BlockEntry {
  int32_t kind = 0;
  int32_t line = 0;
};

// Where a field stood, kept for a message about it after its line is gone (a name used before it is
// defined, a block keyword): the number of the file's line that holds it, the echo of its logical
// line (one text per physical line), which of them holds the field and the field's column in it.
struct ReaderPlace {
  int32_t line = 0; // 0: no place
  std::vector<std::string> echo;
  size_t marked = 0;
  int32_t column = 1;
};

// Per-load state of the reader, reset at the start of every read.
struct CktReader {
  std::array<BlockEntry, kMaxBlocks> blocks{};
  int32_t blockCount = 0;
  bool freqSeen = false;
  int32_t blockLine = 0; // lines read since the current block's keyword line
  BlockEntry openBlock;  // the block being read: a missing "end" is reported at its keyword line
  int32_t blockKind = 0; // keyword kind of the circuit block being read (2 an ordinary block)
  int32_t blockTop = 0;  // high-end word of the current circuit block's header
  std::array<int32_t, kMaxCircuitNodes> nodes{}; // node list of the current circuit
  int32_t nodeCount = 0;
  int32_t instanceCount = 0;
  int32_t nportDefsRead = 0;
  int32_t portLine = 0; // the line of the last port line read
  int32_t circuitBlocksRead = 0;
  bool markLines = true;          // the first pass enters its lines into the line mark map
  int32_t lastKey = 0;            // key of the last reader error reported (0 for none)
  int32_t lastCode = 0;           // its reader error code
  std::vector<int32_t> keys;      // every key the reader reported in this load, in order
  bool endReported = false;       // a block without "end" was named at the keyword after it
  std::vector<std::string> calls; // readers called, in order, for the tools
  // Each compiled equation's code position and the circuit-file line it was read from, so that an
  // equation that cannot be evaluated during a run is named by its line.
  std::vector<std::pair<int32_t, int32_t>> equationLines;
  // The circuit-table entries that element lines named before their definition, with the place
  // of the name on the naming element's line (the last record of an entry counts), so that a
  // name never defined is reported at the element that used it.
  std::vector<std::pair<int32_t, ReaderPlace>> namedAt;
  // The names of the circuits whose port line was refused, as the line wrote them.
  std::vector<std::string> refusedCircuits;
  // The parameters that model cards of the circuit file gave, each with the place of its name on
  // the card, so that a device check that refuses a value points at the card that gave it.
  struct CardField {
    int32_t row = 0;  // the model name's circuit-table row
    std::string name; // the parameter as the element's list spells it
    ReaderPlace place;
  };
  std::vector<CardField> cardFields;
  // The element names and instance labels of the circuit block being read, with their lines: a
  // name is one element's or instance's in its circuit.
  // The place of each NEXC source's level field, by the source's number in the block's record, so
  // that the set-up of a run names a refused level at its line.
  std::vector<std::pair<int32_t, ReaderPlace>> sourceAt;
  // The frequency band of each goal group that names one (an "f" line of OPT, STAT or SPEC; a tone
  // condition of a NOPT goal, by the goal's number), with the place of its keyword, so that an
  // optimisation names a band that holds no analysed frequency at its line.
  struct GoalBand {
    int32_t blockKind = 0; // kBlkOpt, kBlkStat, kBlkSpec, or 0 for NOPT
    int32_t goal = 0;      // NOPT: the goal's number (its line's place in the block, from 1)
    int32_t tone = 1;      // NOPT: the tone the band is of
    float lower = 0.0f, upper = 0.0f;
    ReaderPlace place; // its echo is the line as written
  };
  std::vector<GoalBand> goalBands;
  // The HARM or INTM item of the FREQ block at its first order, so that a run whose spectrum
  // cannot hold the plan names the item at its line.
  ReaderPlace spectrumOrders;
  // The named values written with a unit suffix (a range's fields each) and the goal tables'
  // values so written, and the fields that take a named value or goal table by name with the
  // quantity they measure: after the whole file is read, a value of another quantity is refused at
  // its use, naming the line that defines it.
  struct NamedSuffix {
    int32_t entry = 0;   // the circuit-table entry (0-based)
    std::string written; // the field as written ("1.5mm")
    common::Quantity quantity = common::Quantity::kNumber;
    int32_t line = 0;   // the line that defines the value
    int32_t value = -1; // a goal table's: the value's place in its point (from 0); -1 a named value
  };
  std::vector<NamedSuffix> namedSuffixes;
  struct NamedUse {
    int32_t entry = 0;
    common::Quantity quantity = common::Quantity::kAny;
    std::string subject; // "c of cap"
    ReaderPlace place;   // the name on the line that uses it
    // A goal's: what the values of a point of its table measure in turn (repeated when shorter).
    std::vector<common::Quantity> values;
    // A complex goal's: what the parts of its values measure, the angles of its table aside.
    common::Quantity parts = common::Quantity::kAny;
  };
  std::vector<NamedUse> namedUses;
  // The goal tables' layouts as read: circuit-table entry and stored kind.
  std::vector<std::pair<int32_t, int32_t>> goalTableLayouts;
  int32_t namesOfBlock = 0; // the keyword line of the block they belong to
  std::vector<std::pair<std::string, int32_t>> blockNames;
};
// The line of the circuit block being read that already uses `name` for an element or instance
// (0 when none does); the name is kept for the current line otherwise.
int32_t NameUsedInBlock(std::string_view name);
CktReader &cktReader();
void ResetCktReader();

// --- lines
// The next logical line of the unit for the block readers: 0 fields for an empty line, -1 at the
// end of the input, else the field count; comment lines are passed over. Keeps the line mark map
// in step and sets the field cursor to the first field.
void NxtCktLn(int32_t unit, int32_t &count);
// The next line of a block body that holds fields (its field count); blank lines are passed over.
// At the end of the input the reading stops with the end-of-file error (code 6) and 0 is returned.
int32_t NxtBlockLine();
// Marks every physical line of the logical line in hand in the line mark map.
void MarkLine(int32_t value);
// The number an editor shows for physical line k (1-based) of the logical line in hand.
int32_t PhysLineNumber(int32_t k);
// Whether a ":" follows field k on the current line (blanks between are allowed).
bool ColonAfter(int32_t k);
// Whether a "," stands between field k and the next field.
bool CommaAfter(int32_t k);
// Whether field k is the word (case-blind).
bool FieldIs(int32_t k, std::string_view word);
// Whether field k is a plain or an expression field rather than a word.
bool IsWordField(int32_t k);
// The whole number written as the value of the word `name` among fields from..to ("dlvl=3");
// nothing when the word is not there or its value is not a plain number.
std::optional<int32_t> WrittenSelector(int32_t from, int32_t to, std::string_view name);
// The number of field k as written, in double precision: the field table keeps single precision,
// in which 16777217 reads as 16777216 and 2.00000001 as 2.
double WrittenValue(int32_t k);
// Whether number field k is a whole number as written.
bool IsWholeField(int32_t k);
// The interpolation resets the line reader: a look-ahead line of the circuit text is read again.
void KeepCircuitPosition();

// --- errors
// The message of a reader error code: key and arguments, as the reporter issues it.
struct ReaderMessage {
  int32_t key = 0;
  std::vector<common::MessageArg> args;
};
ReaderMessage ReaderErrorMessage(int32_t code);
// The codes the reader raises: those of the rows of its code table, each with a key of its own.
// Any other code is said by kRdUnlistedCode.
std::vector<int32_t> ReaderErrorCodes();
// Reports the code with the position of the field at the cursor and an echo of the line; code 0
// echoes only. The error flag is the caller's.
void CktRdErr(int32_t code);
// Points the cursor at field k, reports the code and raises the error flag: counted (the reading
// goes on) or stopping.
enum class ErrAction { kCount, kStop };
void ReadErr(int32_t code, int32_t field, ErrAction action);
// Position line of the column (hold mode on) and the echo with its marker (hold mode off). At the
// end of the file the position is the keyword line of the block being read.
void ErrLinePos(int32_t column);
void ErrLineEcho(int32_t column);
// A message of its own key with the position and echo of field k; stops the reading, or with
// kCount counts the error and lets it go on.
void ReportAtField(int32_t field, int32_t key, std::span<const common::MessageArg> args,
                   ErrAction action = ErrAction::kStop);
// The same as a warning: the reading goes on as it was.
void WarnAtField(int32_t field, int32_t key, std::span<const common::MessageArg> args);
// The names of the circuit table (circuits, named values, DATA items), for the corrections of
// ReadErrNear.
std::vector<std::string> CircuitNames();
// Reports the code at field k, unless the field's word is a likely typing mistake for one of the
// known words: then nearKey names the word and the nearest known one ("did you mean ...?").
void ReadErrNear(int32_t code, int32_t field, std::span<const std::string_view> known, int32_t nearKey,
                 ErrAction action);
// A message of its own key about line `line` of the data file `file` (as the user named it): the
// position, the message, the echo of the line's text and a marker under the column (1-based). The
// error is not counted.
void ReportAtFileLine(std::string_view file, int32_t line, std::string_view text, int32_t column, int32_t key,
                      std::span<const common::MessageArg> args);

// --- units of numbers (unit_checks.cpp)
// The message for number field k whose suffix a value of quantity q does not take (the suffix, its
// quantity, what `subject` takes); nothing when the suffix fits. `subject` names the value ("c of
// cap", "a FREQ frequency").
std::optional<ReaderMessage> UnitMiss(int32_t k, common::Quantity q, std::string_view subject);
// The message for a word written as a number with a letter that is no suffix of ours ("1.5p",
// "1E-16K": SPICE's scale letters), with what to write for a value of quantity q; nothing when the
// word does not read so.
std::optional<ReaderMessage> ScaleLetter(std::string_view word, common::Quantity q);
// The message for a word written as a number with a suffix that is none of ours ("1e3ohms",
// "27c"), with the suffix of quantity q meant; nothing when the word does not read so.
std::optional<ReaderMessage> UnknownSuffix(std::string_view word, common::Quantity q);
// ScaleLetter, else UnknownSuffix: what a word where a number of quantity q is due was meant as.
std::optional<ReaderMessage> WordForNumber(std::string_view word, common::Quantity q);
// Reports UnitMiss at field k; false after a report.
bool CheckFieldUnit(int32_t k, common::Quantity q, std::string_view subject, ErrAction action);
// The warning for a temperature written without a suffix below 200 K at number field k, which a
// Celsius habit likely wrote: `written` is how the value reads ("temp=27"), `lead` what to write
// before 300.15 or 27cel ("temp=").
void WarnCelsiusHabit(int32_t k, std::string_view written, std::string_view lead);
// Keeps the unit suffix of number field k of the named value of circuit-table entry `entry`, for
// the check of its uses.
void KeepNamedSuffix(int32_t entry, int32_t k);
// Keeps the unit suffix of number field k of a line of the goal table of entry `entry`, value
// `value` of its point (from 0), for the check of the goals that use the table.
void KeepGoalTableSuffix(int32_t entry, int32_t k, int32_t value);
// Keeps a use of the named value of entry `entry` by field k, which measures q (kAny: not checked).
void KeepNamedUse(int32_t entry, int32_t k, common::Quantity q, std::string_view subject);
// Keeps a use of the goal table of entry `entry` by the goal named at field k, whose points' values
// measure `values` in turn.
void KeepGoalTableUse(int32_t entry, int32_t k, std::vector<common::Quantity> values, std::string_view goal);
// Keeps a use of the goal table of entry `entry` by the complex goal named at field k, the parts
// of whose values measure `parts`: which of a point's values are angles instead, the layout the
// table is given for the first goal that names it says (KeepGoalTableLayout).
void KeepComplexGoalTableUse(int32_t entry, int32_t k, common::Quantity parts, std::string_view goal);
// Keeps the layout of the goal table of entry `entry`: its stored kind, whose size gives the values
// of a point (|kind| - 10) and whose sign and size which of them are angles.
void KeepGoalTableLayout(int32_t entry, int32_t kind);
// The uses of named values whose suffix is of another quantity than the use measures, each
// reported at the use with the line that defines the value; the count of them.
int32_t CheckNamedUses();

// The place of field k of the line in hand; at the end of the input, the keyword line of the
// block being read.
ReaderPlace PlaceOfField(int32_t field);
// The place of line `line` of the circuit text at the first place where `word` stands in it
// (case-blind), or at its first field (the line buffer's current line is kept).
ReaderPlace PlaceOfLine(int32_t line, std::string_view word = {});
// The line of the circuit text that stored the element record at `position` (the first of its
// physical lines); 0 when none did.
int32_t LineOfRecord(int32_t position);
// The place, at `word`, of the element line whose record the element walk stands at; no place when
// the walk stands at no record of the current element's type (a model called outside the walk).
ReaderPlace PlaceOfWalkedElement(std::string_view word);
// The place of the line that defines the name ("NAME:" at its head, case-blind), at the name: a
// circuit, value or data item; no place when no line does (the line buffer's current line is kept).
ReaderPlace PlaceOfDefinition(std::string_view name);
// A message of its own key at a kept place: the position line, the message, the echo and its
// marker; the error is not counted. Without a place, the message alone.
void ReportAtPlace(const ReaderPlace &place, int32_t key, std::span<const common::MessageArg> args,
                   int32_t severity = common::kSevError);
// The same joined to the messages the caller holds: nothing is delivered here.
void ReportAtPlaceHeld(const ReaderPlace &place, int32_t key, std::span<const common::MessageArg> args,
                       int32_t severity = common::kSevError);
// The place of the first field of the lines from `line` on that the reader marked with the same
// word (the physical lines of one element line) which names a parameter: a word equal to `name`
// (case-blind) that no "=" comes before; no place when none does.
ReaderPlace PlaceOfParameter(int32_t line, std::string_view name);
// The place of the last line of the circuit text that holds more than blanks, at its first field:
// where a block the file lacks would go (no place for a file of blank lines).
ReaderPlace PlaceOfLastLine();
// The place of the keyword line of the first block of the kind in the file last read (0 line when
// it has none), for messages of a run about what that block lacks.
ReaderPlace PlaceOfBlock(int32_t kind);

// --- block directory
// Chains a new segment when the current one is full; -1 (nothing changed but the stop flag) when
// the array has no room for it.
int32_t ChainDirIfFull();
// Reserves the next directory slot, chaining a new segment when the current one is full; -1 (and
// nothing changed but the stop flag) when the array has no room for it.
int32_t NewDirEnt();
// Enters the pair (code, start); -1 when no room.
int32_t AddDirEntry(int32_t code, int32_t start);
// Position of the code word of the first pair with the code, 0 when none.
int32_t FindBlk(int32_t code);

} // namespace qjeng
