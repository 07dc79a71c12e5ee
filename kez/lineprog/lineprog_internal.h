// Pieces of the line program shared between its own files: the split command line, the
// keyword stages, the output routing, the entry state and the console input seam.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/reader/dialogue_answer.h"
#include "kez/lineprog/console_questions.h"
#include "kez/lineprog/design.h"
#include "kez/lineprog/line_program.h"

namespace kez::detail {

// One field of a split line. kind 0 is a number, > 0 a word of that many characters,
// < 0 another token.
struct Field {
  int kind = 0;
  std::string text;
  float value = 0; // numbers: already scaled by the suffix's factor
  Word4 unit{' ', ' ', ' ', ' '};
  float factor = 0; // the suffix's factor, 0 when none
  int column = 0;   // where the field begins in the line, from 1
};

inline constexpr int kMaxFields = 500;
inline constexpr int kMaxKeywordField = 50;

// The line last split, shared by the keyword stages like the reader's field table.
struct SplitLine {
  std::string line;
  std::vector<Field> fields;
  int count() const { return static_cast<int>(fields.size()); }
  // Field i, 1-based.
  const Field &at(int i) const { return fields[static_cast<std::size_t>(i - 1)]; }
};
SplitLine &splitLine();

// Splits a command line into splitLine(): "=", "," blanks and tabs separate fields; a number
// may carry a unit suffix; "*" or ";" at the start makes a comment line. Returns the count.
int RdLine(std::string_view line);

// Case-blind comparison of blank-trimmed texts; a ";" starts a comment in either.
bool KeyEq(std::string_view a, std::string_view b);
// Whether the line begins with the word as a word of its own (case-blind): NOBATCHEND is no NOBATCH.
bool StartsWithWord(std::string_view line, std::string_view word);
// First four characters of a word, lower-cased, blank-trimmed.
std::string Key4(std::string_view word);
// Abbreviation match: a (trimmed, at least one character) is a leading part of b.
bool MatchNC(std::string_view a, std::string_view b);

// Consumed marks of the keyword stages (true = not yet used).
using ConsumedMarks = std::array<bool, kMaxFields + 1>;

// Why a keyword stage refused its line, and at which fields (1-based), so that the refusal can
// name the field at fault.
struct LineFault {
  enum Kind {
    kNone,
    kWhole,         // the line as a whole (no field to name, or already reported)
    kNotNumber,     // the value of `keyword` at `field` is no number
    kMissing,       // `keyword` has no value
    kBelow,         // the value at `field` is below `floor`
    kNotAbove,      // the value at `field` is not above `floor`
    kUnknownWord,   // the word at `field` is no keyword
    kTooManyValues, // `keyword` has more values than it takes
    kStepNotAbove,  // the sweep step at `field` is not above 0
    kStopNotAbove,  // the sweep stop at `field` is not above its start
    kTwice,         // `keyword` stands a second time on the line
  };
  Kind kind = kNone;
  int keyword = 0;
  int field = 0;
  float floor = 0;

  bool failed() const { return kind != kNone; }
  // The first fault of a line is the one named.
  void fail(Kind k, int keywordField, int valueField = 0, float least = 0) {
    if (failed())
      return;
    kind = k;
    keyword = keywordField;
    field = valueField;
    floor = least;
  }
};

struct EntryState;
// Applies a keyword line to the design whole, or refuses it; its P and E go to the entry words.
void KeyLine(int n, EntryState &es);
void UnitWords(int n, DesignHeader &header, bool &changed, LineFault &fault, ConsumedMarks &marks);
void LineKeys(int n, DesignHeader &header, ParamBlock &params, FreqWords &freq, bool &changed,
              LineFault &fault, ConsumedMarks &marks);
void MetSubKeys(int n, bool &changed, LineFault &fault, ConsumedMarks &marks);
// Whether a word is a keyword that takes values: a dimension, an electrical quantity, a substrate
// or metal keyword.
bool IsValueKeyword(std::string_view word);
bool IsSubstrateKeyword(std::string_view word);
// The keywords of the substrate and the metals, lower case.
std::span<const std::string_view> SubstrateKeywords();
// The value keyword nearest to a word that is none, upper case, for "did you mean ...?"; empty when
// none is near enough to be a likely typing mistake.
std::string NearestKeyword(std::string_view word);
// Whether the line last split is a sweep as the page writes it: one sweep keyword (F, W, W/, D,
// S, WC, G) and three numbers, start, stop and step. "W=0.3 G=0.2" has four fields too but is
// two keyword pairs.
bool IsSweepLine(int n);
// Refuses a keyword line: message 255 with the line, then what the fault names; from a deck, at the
// line's place with the line echoed and a caret under the field at fault.
void ReportRefusedLine(std::string_view line, const LineFault &fault);
// Counts a command line refused whole (RefusedCommandLines).
void NoteRefusedLine();
// The value keywords of the refused line in hand (and the keyword `meant` by a word that is none),
// kept until the design is reset: a calculation that misses a value one of them gives stops
// without a message of its own, since the refusal has named the line that gave it.
void KeepRefusedKeywords(int n, std::string_view meant);
void ClearRefusedKeywords();
// Whether a value a calculation asks for, by its keyword (several joined by ", ", as "ze, zo"), was
// given on a refused line.
bool GivenOnRefusedLine(std::string_view names);

// Structure drawings, written to the log only. Kinds beyond the 12 media.
enum DrawingKind : int {
  kDrawCplMs = 13,
  kDrawCplSl,
  kDrawCplSs,
  kDrawBcl,
  kDrawOcl,
  kDrawAcpl,
};
void WriteDrawing(int kind);
// The text of a drawing, as written to the log.
std::string DrawingText(int kind);

// Where a text goes.
enum Destination : int { kToScreen = 1, kToLog = 2, kToScreenAndLog = 3 };
// Output: destination kToScreen, kToLog or kToScreenAndLog. Trailing blanks removed; a text ending with
// the prompt marker keeps the cursor on the line. In batch mode only the log is written.
void WriteMessage(int destination, std::string_view text);
// Makes the message layer's screen output reach the line callback (whole texts; batch mode
// sends everything to the log).
void InstallScreenSink();
// Writes one raw line to the log (no leading blank); used for the log's header and footer.
void LogRaw(std::string_view text);
bool LogIsOpen();
// Hands what the log's buffer holds to the file (after each command and before an error).
void FlushLog();
void CloseLog();
// Opens the log at a full path (O_NOFOLLOW, 0600); false when refused.
bool OpenLogFile(const std::string &path, bool append);

// Message reporting of the line program: goes to the message layer and is remembered in a
// short list that tests and the front ends can read.
void Report(int32_t key, int32_t severity, int32_t mode, std::string_view text = {},
            std::optional<int32_t> i1 = {}, std::optional<int32_t> i2 = {});
// The same for a message of several texts, in the order the message names them (mode 10).
void ReportTexts(int32_t key, int32_t severity, std::initializer_list<std::string_view> texts);
// The same for a judgement of a model's range: inside a check calculation (QuietCalculation) the
// message is held, and ReplayHeldRangeNotes reports the ones held since the check began, so that
// a synthesis can say that the line it found lies outside its model's range.
void ReportRangeTexts(int32_t key, int32_t severity, std::initializer_list<std::string_view> texts);
void ReplayHeldRangeNotes();
// A synthesis begins: ReplayHeldRangeNotes leaves out what its own search has said since.
void BeginRangeNotes();
// True, with the warning that says how long a command line may be, when line is longer.
bool LineTooLong(std::string_view line);
// The messages about the command line in hand: where it comes from a deck (SetCommandSource), they
// begin with its position ("Line N of the deck NAME: ", completed by the next message) and are
// held until EndLineMessages, which echoes the line with a caret under the column (from 1; 0: no
// echo) and delivers them together. Severity: that of the messages, which the position takes.
void BeginLineMessages(int32_t severity);
// The deck and line that SetCommandSource set last.
struct DeckPlace {
  std::string deck;
  int64_t line = 0;
};
DeckPlace CommandSource();
void EndLineMessages(int32_t severity, std::string_view line, int column);
// leadText, when given, is the first text argument (before text).
void ReportR(int32_t key, int32_t severity, int32_t mode, std::string_view text, std::optional<float> r1,
             std::string_view leadText = {});

// While one lives, the line program writes no text, sends no result, posts no message below the
// abort severities and asks the console nothing: a calculation run only to check another.
class QuietCalculation {
public:
  QuietCalculation();
  ~QuietCalculation();
  QuietCalculation(const QuietCalculation &) = delete;
  QuietCalculation &operator=(const QuietCalculation &) = delete;

private:
  bool libMode_;
};

// Hands one result to the result callback.
void SendResult(std::string_view key, float value, std::string_view unit, int32_t flag);
// Keys of the messages the line program reported lately, oldest first (at most 64).
std::vector<int32_t> RecentMessageKeys();
void ClearRecentMessageKeys();

// The answer to a console question (shown as `shown`, the question's text where empty), through
// the console reader, into `line`; at the end of the input the question's quit answer. False
// where it has none.
bool ReadConsoleLine(const common::Question &question, std::string_view shown, std::string &line);
// Whether the program runs as a library (no console prompts).
bool IsLibMode();
void SetLibMode(bool on);

// The effective permittivity of a stripline, the permittivity of its dielectric: the design's ER,
// which the line was computed with wherever the ER was typed (alone on its line, where the entry
// also notes it as `typed`, or among other keywords).
float StriplineEeff(float typed);

// A number as "%g" writes it, whatever the locale.
std::string ShortNumber(float value);
// Says that a synthesis found no line for its targets (an error): "Z0 = 75 ohms" or the pair's.
void ReportSynthesisMissed(std::string_view target);
// How many such errors the line program has given: a caller that says them after a search can see
// whether the search said its own.
int64_t SynthesisMissesReported();
void ReportPairMissed(float ze, float zo);
// A pair's impedances as the messages write them: "ZE = 75 and ZO = 40 ohms".
std::string PairText(float ze, float zo);
// Says that a synthesis found no line for its target, and the nearest figure its search reached
// with the dimension that gave it (an error): "Z0 = 300 ohms", "Z0 = 251.3 ohms", "W = 0.012 mm".
void ReportSynthesisNearest(std::string_view target, std::string_view nearest, std::string_view where);

// Even- and odd-mode impedances of a pair of impedance z0 coupled by couplingDb decibels. False,
// with nothing set, when the coupling is not above 0 dB: the even mode would be infinite there.
bool CouplingImpedances(double z0, double couplingDb, float &ze, float &zo);
// The same for a synthesis about to start: reports the coupling outside its range (an error).
bool SynthesisCoupling(double z0, double couplingDb, float &ze, float &zo);

// Fixed-point text "Fw.d": w characters, right-aligned, asterisks when too wide.
std::string Fmt(double value, int width, int decimals);
// Text left-justified in w characters (cut to w).
std::string Pad(std::string_view text, int width);

// State kept across LinCmd calls.
struct EntryState {
  std::array<bool, 7> unitGiven{};
  std::array<Word4, 7> unitWords{};
  bool ratioUnit = false;
  Word4 ratioUnitWord{};
  Word4 loneUnitWord{};
  float e = 0; // degrees
  float p = 0; // metres
  float pFactor = 0.001f;
  // P as typed without a suffix (in the design's length unit), and whether the unit P is reported
  // in is the design's (after such a P, or after E): both resolved when the calculation starts,
  // so that a unit line anywhere in the deck, however written, counts for P as for W and H.
  float pTyped = 0;
  bool pTypedInDesignUnit = false;
  bool pFactorFromDesign = false;
  float zeIn = 0, zoIn = 0;
  float z0In = -1, kIn = -1;
  float erIn = 0;
  bool wGiven = false, z0Given = false, zezoGiven = false;
};
EntryState &entryState();

// Clears the per-run state after a calculation or at "RES".
void ClearPerRun(bool reset);
// Console command-state words to their start values.
void ConStart();

// Reopens the session log in append mode after a batch file closed it.
void ReopenLogIfClosed();
void MarkLogClosedByBatch();
// The design reset of "RES" and DesInit: console words, defaults, zero frequency words.
void ResetDesign();

// The metal table as the line program sees it: code 1..23 of a word ("au"), 0 when none.
int MetalCodeOf(std::string_view word);
std::string_view MetalWordOf(int code);
// Resistivity of a layer (thickness in angstrom, raised where the model does); false when
// the model reported an error.
bool LayerResistivity(float &thicknessA, int code, float &resistivity);

// Length-unit word of a lone unit line ("M", "MIL", ...) and its factor.
std::optional<float> LoneUnitFactor(std::string_view word);
// Notes the length-unit word of a line of words only ("IN", "IN GHZ", "GHZ MIL") as the lone unit
// word, as the design takes it.
void NoteUnitLine(EntryState &es, int n);
// P in metres and the unit P is reported in, from the design's length unit where they follow it.
void ResolveLengths(EntryState &es);

// The value keywords of a command or batch line (ER, K, Z0, ZO, ZE, P, E) into the entry words;
// false when the line is finished here.
bool TakeValueKey(EntryState &es, const std::string &key, const Field &val);
// The effective permittivity of the length relations: the single line's, else the mean of the
// even and odd modes (averaged then true); -1 when neither is known.
double LengthEeff(bool &averaged);
// The physical or electrical length line of a completed run, to a screen/log destination.
void WriteLengthText(int destination, bool physical, bool averaged, double value);

// c in m/s for the length relations.
inline constexpr double kLightSpeed = 2.997925e8;

} // namespace kez::detail
