// Routine-level reporting: the engine's error words, the message context, the wrappers that
// assemble a keyed message from typed arguments with an optional routine-name line, the file and
// plot-message reporters, and the command stack of the command loop.
#include "common/msg/error_report.h"

#include <algorithm>
#include <cstdio>

#include "common/files/file_block.h"
#include "common/msg/message_args.h"
#include "common/msg/messages.h"
#include "common/msg/text_output.h"
#include "common/msgkeys.h"

namespace common {

namespace {

constexpr int32_t kSevInfo = kSevInformation;

std::string_view leftTrimmed(std::string_view name) {
  size_t first = 0; // a plain loop: find_first_not_of searches its one-blank set at every character
  while (first < name.size() && name[first] == ' ')
    ++first;
  if (first == name.size())
    return {};
  std::string_view rest = name.substr(first, kContextNameLength);
  while (!rest.empty() && rest.back() == ' ')
    rest.remove_suffix(1);
  return rest;
}

std::string_view trimmedRight(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
    text.remove_suffix(1);
  return text;
}

// Puts text into s. Every element of every sweep point sets its context, mostly to a text of the
// same length as before (the keywords), which is then copied over the old one in place.
void putText(std::string &s, std::string_view text) {
  if (s.size() != text.size()) {
    s.assign(text);
    return;
  }
  if (s.compare(text) != 0)
    std::char_traits<char>::move(s.data(), text.data(), text.size()); // text may lie inside s
}

bool absentText(std::string_view text) {
  return trimmedRight(text.substr(0, kContextNameLength)) == kAbsentText;
}

MessageArgs *wrapperList() {
  if (messageContext().current == nullptr)
    MsgInit();
  return messageContext().current;
}

void addInt(MessageArgs *list, int32_t value) {
  if (value != kAbsentInt)
    msglist_add_int(list, value);
}

void addText(MessageArgs *list, std::string_view text) {
  if (!absentText(text))
    msglist_add_text(list, text);
}

// The line naming the routine and the circuit being worked on. A blank routine name takes the
// routine form only for MsgRptR, as the two wrappers always did.
void routineNameLine(bool blankRoutineTakesRoutineForm) {
  const MessageContext &ctx = messageContext();
  if (ctx.subject == kUnknownSubject)
    return;
  MessageArgs *list = wrapperList();
  const std::string &routine = ContextRoutine();
  const bool routineForm = routine.empty() ? blankRoutineTakesRoutineForm : routine.front() != '1';
  // A blank subject names nothing to work on: the line names the routine alone, or is left out.
  if (trimmedRight(ctx.subject).empty()) {
    if (routineForm && !trimmedRight(routine).empty()) {
      msglist_add_text(list, routine);
      msg_report_key_args(kSevInfo, msgkey::kRoutineOnlyLine, list);
    }
    return;
  }
  if (routineForm) {
    msglist_add_text(list, routine);
    msglist_add_text(list, ctx.subject);
    msg_report_key_args(kSevInfo, msgkey::kRoutineLine, list);
  } else {
    msglist_add_text(list, ctx.subject);
    msg_report_key_args(kSevInfo, msgkey::kSubjectLine, list);
  }
}

// Report, routine-name line and delivery shared by MsgRptI and MsgRptR.
void reportWithMode(int32_t key, int32_t severity, int32_t mode, bool blankRoutineTakesRoutineForm) {
  // The flag is raised before posting: a System or Fatal message unwinds from inside the post.
  if (msg_is_error(severity))
    errorWords().ErrFlag = 1;
  msg_set_defer(1);
  msg_report_key_args(severity, key, wrapperList());
  if (mode == kModeDeliverNamed || mode == kModeHoldNamed)
    routineNameLine(blankRoutineTakesRoutineForm);
  if (mode == kModeDeliver || mode == kModeDeliverNamed)
    msg_set_defer(0);
}

std::string threeCharacters(int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%3d", value);
  std::string result(text);
  if (result.size() > 3)
    result = "***";
  return result;
}

// Restores the client set that RptPlotMsg changed, also when the report unwinds.
class PlotClientSwap {
public:
  explicit PlotClientSwap(bool batch) : batch_(batch) {
    if (!batch_) {
      hadStderr_ = msg_has_client(msg_stderr_client);
      if (hadStderr_)
        msg_remove_client(msg_stderr_client);
      msg_add_client(msg_draw_client);
    }
    hadPrint_ = msg_has_client(msg_print_client);
    if (hadPrint_)
      msg_remove_client(msg_print_client);
  }
  ~PlotClientSwap() {
    if (!batch_) {
      msg_remove_client(msg_draw_client);
      if (hadStderr_)
        msg_add_client(msg_stderr_client);
    }
    if (hadPrint_)
      msg_add_client(msg_print_client);
  }
  PlotClientSwap(const PlotClientSwap &) = delete;
  PlotClientSwap &operator=(const PlotClientSwap &) = delete;

private:
  bool batch_;
  bool hadStderr_ = false;
  bool hadPrint_ = false;
};

int32_t ioStatusKey(int32_t status) {
  if (status < 0)
    return msgkey::kIoEndOfFile;
  switch (status) {
  case 20:
    return msgkey::kIoStatus20;
  case 23:
    return msgkey::kIoStatus23;
  case 28:
    return msgkey::kIoStatus28;
  case 29:
    return msgkey::kIoStatus29;
  case 30:
    return msgkey::kIoStatus30;
  case 34:
    return msgkey::kIoStatus34;
  case 38:
    return msgkey::kIoStatus38;
  case 39:
    return msgkey::kIoStatus39;
  default:
    return 0;
  }
}

bool batchRun() { return (fileBlk().batchFlag & 1) != 0; }

} // namespace

constinit ErrorWords gErrorWords;

#if !defined(__clang__)
namespace {
// Set up before any code runs (and torn down after every object made at run time): every element
// of every point sets the context, and a function's static would test its guard at each access.
constinit MessageContext gMessageContext;
} // namespace

MessageContext &messageContext() { return gMessageContext; }
#else
// clang cannot make the library's strings at compile time: the context is made at first use, so
// no other object's set-up can find it unmade.
MessageContext &messageContext() {
  static MessageContext context;
  return context;
}
#endif

CommandStack &commandStack() {
  static CommandStack stack;
  return stack;
}

void SetErrFlag(int32_t value) { errorWords().ErrFlag = value; }

void SetRtn(std::string_view name) { messageContext().currentRoutine.assign(leftTrimmed(name)); }

void SetRtnCtx(std::string_view name, std::string_view secondName, int32_t word) {
  MessageContext &ctx = messageContext();
  ctx.namer = nullptr;
  putText(ctx.routine, leftTrimmed(name));
  putText(ctx.secondName, trimmedRight(secondName.substr(0, kContextNameLength)));
  ctx.word = word;
}

const std::string &ContextRoutine() {
  MessageContext &ctx = messageContext();
  if (ctx.namer != nullptr) {
    const RoutineNamer namer = ctx.namer;
    SetRtnCtx(namer(ctx.namerCode), kUnknownSubject, -1);
  }
  return ctx.routine;
}

void SetRtn8(std::string_view word1, std::string_view word2) {
  // Two four-character words (an element keyword) replace the first eight characters.
  std::string keyword(word1.substr(0, 4));
  keyword.resize(4, ' ');
  keyword.append(word2.substr(0, 4));
  keyword.resize(8, ' ');
  ContextRoutine(); // a deferred name is the one to overwrite
  std::string &routine = messageContext().routine;
  std::string padded = routine;
  padded.resize(std::max<size_t>(padded.size(), 8), ' ');
  padded.replace(0, 8, keyword);
  routine = std::string(trimmedRight(padded));
}

void SetSubNam(std::string_view name) { messageContext().subject.assign(leftTrimmed(name)); }

void ClrRtnCtx() {
  MessageContext &ctx = messageContext();
  ctx.namer = nullptr;
  ctx.routine.clear();
  ctx.subject = std::string(kUnknownSubject);
}

void SetCtxWord(int32_t value) { messageContext().ctxWord = value; }

void MsgRptI(int32_t key, int32_t severity, int32_t mode, std::string_view text, int32_t i1, int32_t i2,
             int32_t i3, int32_t i4) {
  MessageArgs *list = wrapperList();
  for (int32_t v : {i1, i2, i3, i4})
    addInt(list, v);
  addText(list, text);
  reportWithMode(key, severity, mode, false);
}

void MsgRptR(int32_t key, int32_t severity, int32_t mode, std::string_view text, int32_t i1, float r1,
             float r2, float r3) {
  MessageArgs *list = wrapperList();
  addInt(list, i1);
  addText(list, text);
  for (float r : {r1, r2, r3}) {
    if (r != kAbsentReal)
      msglist_add_real(list, r);
  }
  reportWithMode(key, severity, mode, true);
}

void MsgRptD(int32_t key, int32_t severity, int32_t mode, std::string_view text1, std::string_view text2,
             int32_t i1, int32_t i2, double d1, double d2) {
  MessageArgs *list = wrapperList();
  addInt(list, i1);
  addInt(list, i2);
  addText(list, text1);
  addText(list, text2);
  for (double d : {d1, d2}) {
    if (d != kAbsentDouble)
      msglist_add_double(list, d);
  }
  msg_set_defer(1);
  msg_report_key_args(severity, key, list);
  if (mode != kModeHold)
    msg_set_defer(0);
}

void MsgRelease() { msg_set_defer(0); }

void RptErr(int32_t severity, int32_t key, MessageArgs *list) {
  ErrorWords &words = errorWords();
  fileBlk().errorReported = 1;
  if (words.detail < 0) {
    words.detail = -words.detail;
    return;
  }
  if (list == nullptr)
    list = wrapperList();
  msg_set_defer(1);
  msg_report_key_args(severity, key, list);
  msglist_add_int(list, words.status);
  msglist_add_int(list, words.detail);
  msg_report_key_args(kSevInfo, msgkey::kErrStatus, list);
  msg_set_defer(0);
}

void LinearDEV() {
  errorWords().code = msgkey::kLinearDevice;
  errorWords().ErrFlag = 1;
  SetRtn("LinearDEV");
  MsgRptI(msgkey::kLinearDevice, kSevError, kModeDeliverNamed);
}

void RptIOErr(int32_t unit, int32_t status) {
  const std::string unitText = threeCharacters(unit);
  const std::string statusText = threeCharacters(status);
  if (const int32_t key = ioStatusKey(status); key != 0)
    RptPlotMsg(kSevError, key, wrapperList());
  fileBlk().errorReported = 1;
  if (!batchRun())
    return;
  MessageArgs *list = wrapperList();
  msglist_add_text(list, fileBlk().workName);
  msglist_add_text(list, unitText);
  msglist_add_text(list, statusText);
  msg_report_key_args(kSevError, msgkey::kIoWorkFile, list);
}

void RptPlotMsg(int32_t severity, int32_t key, MessageArgs *list) {
  PlotClientSwap swap(batchRun());
  fileBlk().errorReported = 1;
  msg_report_key_args(severity, key, list != nullptr ? list : wrapperList());
}

void PutNxt() {
  CommandStack &stack = commandStack();
  if (stack.depth < kCommandStackDepth) {
    stack.levels[static_cast<size_t>(stack.depth)] = stack.current;
    ++stack.depth;
    return;
  }
  errorWords().ErrFlag = 1;
  SetRtn("PutNxt");
  MsgRptI(msgkey::kCmdStackFull, kSevError, kModeHold);
  for (int32_t level = 1; level <= kCommandStackDepth; ++level) {
    const CommandLevel &l = stack.levels[static_cast<size_t>(level - 1)];
    MsgRptI(msgkey::kCmdStackLevel, kSevError, kModeHold, kAbsentText, level, l.code, l.arg1, l.arg2);
  }
}

void PopNxt() {
  CommandStack &stack = commandStack();
  if (stack.depth == 0) {
    stack.current = CommandLevel{};
    stack.current.code = kCommandEnd;
    return;
  }
  CommandLevel &top = stack.levels[static_cast<size_t>(stack.depth - 1)];
  stack.current = top;
  top = CommandLevel{};
  --stack.depth;
}

void ResetErrorReport() {
  msglist_clear(messageContext().current);
  errorWords() = ErrorWords{};
  messageContext() = MessageContext{};
  commandStack() = CommandStack{};
}

} // namespace common
