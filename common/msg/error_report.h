// Routine-level error reporting: the engine's error words, the message context and the
// reporting wrappers that every computational routine uses.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace common {

// Message severities; tests mask with 63. Error, System and Fatal count as errors.
enum MessageSeverity : int32_t {
  kSevDebug = 1,
  kSevInformation = 2,
  kSevWarning = 4,
  kSevError = 8,
  kSevSystem = 16,
  kSevFatal = 32,
};

// Message modes of the wrappers: whether a routine-name line follows and whether the group is
// delivered at once or kept open for the next message.
enum MessageMode : int32_t {
  kModeDeliver = 10,
  kModeDeliverNamed = 11,
  kModeHoldNamed = 12,
  kModeHold = 13,
};

// Markers for an absent argument of the wrappers.
inline constexpr int32_t kAbsentInt = -951413;
inline constexpr float kAbsentReal = 9.51413e-36f;
inline constexpr double kAbsentDouble = 9.51413e-36;
inline constexpr std::string_view kAbsentText = "*****";

// The engine's error words, shared by the run drivers, the line program and every model.
struct ErrorWords {
  int32_t ErrFlag = 0; // 1 after an error-severity message of the wrappers
  int32_t code = 0;    // key of the error a routine is about to report
  int32_t status = 0;  // failure status (class * 100 + detail), e.g. 1501 for a stop
  int32_t detail = 0;  // its detail; negative suppresses one RptErr report
};
// Inline, on a constant-initialised object: models and drivers read the words many times a point.
extern constinit ErrorWords gErrorWords;
inline ErrorWords &errorWords() { return gErrorWords; }

void SetErrFlag(int32_t value);

// Message context.
void SetRtn(std::string_view name);
void SetRtnCtx(std::string_view name, std::string_view secondName, int32_t word);
void SetRtn8(std::string_view word1, std::string_view word2);
void SetSubNam(std::string_view name);
void ClrRtnCtx();
void SetCtxWord(int32_t value);
// SetRtnCtx(namer(code), kUnknownSubject, -1) with the name made only when something reads the
// context: the element models set it for every element at every point, and a message is rare.
using RoutineNamer = std::string_view (*)(int32_t code);
inline void SetRtnCtxDeferred(RoutineNamer namer, int32_t code);
// The routine name of the context, a deferred one made first.
const std::string &ContextRoutine();

// Wrappers. Absent arguments add nothing to the message's argument list.
void MsgRptI(int32_t key, int32_t severity, int32_t mode, std::string_view text = kAbsentText,
             int32_t i1 = kAbsentInt, int32_t i2 = kAbsentInt, int32_t i3 = kAbsentInt,
             int32_t i4 = kAbsentInt);
void MsgRptR(int32_t key, int32_t severity, int32_t mode, std::string_view text = kAbsentText,
             int32_t i1 = kAbsentInt, float r1 = kAbsentReal, float r2 = kAbsentReal, float r3 = kAbsentReal);
void MsgRptD(int32_t key, int32_t severity, int32_t mode, std::string_view text1 = kAbsentText,
             std::string_view text2 = kAbsentText, int32_t i1 = kAbsentInt, int32_t i2 = kAbsentInt,
             double d1 = kAbsentDouble, double d2 = kAbsentDouble);
void MsgRelease();

// --- message context
struct MessageArgs;
inline constexpr size_t kContextNameLength = 80;
inline constexpr std::string_view kUnknownSubject = " UNKNOWN";

// Routine and subject names that the routine-name line prints, and the current-routine field
// that SetRtn fills and no message prints. Names are kept trimmed; an empty routine name is blank.
struct MessageContext {
  MessageArgs *current = nullptr; // the wrappers' argument list (MsgInit)
  std::string routine;            // SetRtnCtx, SetRtn8; read it through ContextRoutine()
  std::string secondName;         // SetRtnCtx; no message uses it
  int32_t word = 0;               // SetRtnCtx; no message uses it
  RoutineNamer namer = nullptr;   // SetRtnCtxDeferred: the three above are still to be set
  int32_t namerCode = 0;
  std::string subject{kUnknownSubject}; // SetSubNam, FndElmNam
  std::string currentRoutine;           // SetRtn
  int32_t ctxWord = 0;                  // SetCtxWord
};
MessageContext &messageContext();

// Inline: the element models call it for every element of every point.
inline void SetRtnCtxDeferred(RoutineNamer namer, int32_t code) {
  MessageContext &ctx = messageContext();
  ctx.namer = namer;
  ctx.namerCode = code;
}

// Reports the key with the arguments in the list, then the status and detail words (key 10001);
// a negative detail suppresses one report and is made positive.
void RptErr(int32_t severity, int32_t key, MessageArgs *list);
// A linear device kind is not available (key 20561).
void LinearDEV();
// A failed file operation on a unit.
void RptIOErr(int32_t unit, int32_t status);
// A typed message without the printing client and, outside batch runs, with the plot client in
// place of the standard-error client. The client set afterwards equals the set before.
void RptPlotMsg(int32_t severity, int32_t key, MessageArgs *list);

// --- command stack
inline constexpr int32_t kCommandStackDepth = 10;
inline constexpr int32_t kCommandEnd = 1; // what an empty stack pops

struct CommandLevel {
  int32_t code = 0;
  int32_t arg1 = 0;
  int32_t arg2 = 0;
  std::array<char, 16> text1{' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  std::array<char, 16> text2{' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
};

struct CommandStack {
  CommandLevel current;
  std::array<CommandLevel, kCommandStackDepth> levels; // levels 1..10 at 0..9
  int32_t depth = 0;
};
CommandStack &commandStack();

void PutNxt(); // pushes the current level; a full stack refuses with keys 2004/2005
void PopNxt(); // pops into the current level; empty: code 1

// Restores the context, the error words and the command stack to their start state.
void ResetErrorReport();

} // namespace common
