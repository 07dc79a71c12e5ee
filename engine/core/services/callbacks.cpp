// The bridges between the engine and the host's callback table. Every bridge reads the copy of
// the table held in the export state, so the host's own table may be gone after the export.
#include "engine/core/services/callbacks.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/files/file_block.h"
#include "common/msg/messages.h"
#include "common/reader/line_reader.h"
#include "common/text/text.h"
#include "engine/core/services/api_state.h"

namespace qjeng {

namespace {

EngineCallbacks &cb() { return apiState().callbacks; }

// Bridge-side buffers, reused by every call.
struct BridgeBuffers {
  // Room for 260 characters and the closing 0.
  std::array<char, 261> saved{}; // slot 5
  std::array<char, 257> line{};  // slot 22
  // The closing 0 has its place inside these 256 bytes, so an answer has at most 255 characters.
  std::array<char, 256> input{}; // slot 21
};
BridgeBuffers &bridgeBuffers() {
  // One set serves the whole process, so the text a host receives through slot 5 or 22 is
  // overwritten by the next call for that slot; a host that needs it longer must copy it.
  static BridgeBuffers buffers;
  return buffers;
}

// The mask covers severities 8, 16 and 32. It is a bit test: 72 is 64 + 8 and counts as an error,
// 4 does not.
constexpr int32_t kErrorSeverityBits = 0x38;
constexpr size_t kSavedNameMax = 260;

// Low bytes of an integer-per-character text up to its first 0, at most max characters.
size_t CopyLowBytes(std::span<const int32_t> from, std::span<char> to, size_t max) {
  size_t n = 0;
  // Stopping one place before the end of the buffer leaves room for the closing 0, so the buffer
  // must hold at least one character.
  while (n < from.size() && n < max && n + 1 < to.size() && from[n] != 0) {
    to[n] = static_cast<char>(from[n] & 0xFF);
    ++n;
  }
  to[n] = '\0';
  return n;
}

size_t CopyText(std::string_view from, std::span<char> to, size_t max) {
  // The destination must not be empty, or size() - 1 would wrap round to a huge number.
  size_t n = std::min({from.size(), max, to.size() - 1});
  // The host reads a C string, so the copy ends at the first 0 inside the text: "ab", 0, "cd"
  // gives n = 2.
  n = std::min(n, from.find('\0') == std::string_view::npos ? n : from.find('\0'));
  std::memcpy(to.data(), from.data(), n);
  to[n] = '\0';
  return n;
}

} // namespace

int32_t PollAbort() {
  if (cb().pollAbort == nullptr)
    return 0;
  // Only an exact 1 stops the run; other nonzero answers count as "go on".
  if (cb().pollAbort() != 1)
    return 0;
  // The flag is set here but not cleared, so a later answer of 0 does not take back an earlier
  // stop.
  apiState().stopFlag = 1;
  return 1;
}

void OnEngineMessages(const MessageList *list) {
  // The host is called before the scan and also gets a null list. The cast is needed because the
  // slot takes a pointer to a non-const list.
  if (cb().messages != nullptr)
    cb().messages(const_cast<MessageList *>(list));
  if (list == nullptr)
    return;
  // The scan does not depend on the host having a message slot, so the error flag is right without
  // one too. It is only ever set here; clearing it is up to the caller.
  for (int32_t i = 0; i < list->count; ++i) {
    const MessageRecord *r = list->records[i];
    if (r != nullptr && (r->severity & kErrorSeverityBits) != 0)
      apiState().errorFlag = 1;
  }
}

StartHostMessages::StartHostMessages() {
  common::msg_add_client(OnEngineMessages);
  // A question of the session's runs (the display prompt after a tuning analysis) is answered by
  // the host that holds the session, as in the exports that bring their own table.
  common::SetConsoleReader(HostConsoleReader());
}

StartHostMessages::~StartHostMessages() {
  // What is still held must be delivered while the client is registered; removed first, the host
  // would miss it. An exception must not leave a destructor, as that would end the program.
  try {
    common::msg_flush();
    common::FlushHeldMsgs();
  } catch (...) {
    // A System message during the delivery has been delivered already.
  }
  common::msg_remove_client(OnEngineMessages);
  // The reader is set to an empty one, whatever was in place before the constructor ran.
  common::SetConsoleReader({});
}

void HostFreqPoint(int32_t index, int32_t count) {
  if (cb().freqPoint != nullptr)
    cb().freqPoint(index, count);
}

void HostFrqPt(int32_t index, int32_t count) {
  if (common::IsLibMode() != 0)
    HostFreqPoint(index, count);
}

// A missing slot answers 0, which the caller cannot tell from a host that answers 0.
int32_t HostMoreIter() { return cb().moreIter != nullptr ? cb().moreIter() : 0; }

void HostIterUpdate() {
  if (cb().iterUpdate != nullptr)
    cb().iterUpdate();
}

void HostCktSaved(std::span<const int32_t> name) {
  CopyLowBytes(name, bridgeBuffers().saved, kSavedNameMax);
  if (cb().cktSaved != nullptr)
    cb().cktSaved(bridgeBuffers().saved.data());
}

void HostCktSaved(std::string_view name) {
  CopyText(name, bridgeBuffers().saved, kSavedNameMax);
  if (cb().cktSaved != nullptr)
    cb().cktSaved(bridgeBuffers().saved.data());
}

int32_t HostRunPhase(int32_t phase) { return cb().runPhase != nullptr ? cb().runPhase(phase) : 0; }

void HostStateVar(int32_t index, double value, int32_t kind) {
  if (cb().stateVar != nullptr)
    cb().stateVar(index, value, kind);
}

int32_t HostQueryVal(int32_t i, double d, int32_t k) {
  return cb().queryVal != nullptr ? cb().queryVal(i, d, k) : 0;
}

void HostObjective(double value, int32_t kind, int32_t count) {
  if (cb().objective != nullptr)
    cb().objective(value, kind, count);
}

void HostResMode(int32_t code) {
  if (cb().resMode != nullptr)
    cb().resMode(code);
}

void HostPair13(double a, double b, int32_t kind) {
  if (cb().pair13 != nullptr)
    cb().pair13(a, b, kind);
}

void HostScalar(double value, int32_t kind) {
  if (cb().scalar != nullptr)
    cb().scalar(value, kind);
}

void HostPair15(double a, double b, int32_t kind) {
  if (cb().pair15 != nullptr)
    cb().pair15(a, b, kind);
}

void HostStep(int32_t step, int32_t count) {
  if (cb().step != nullptr)
    cb().step(step, count);
}

// The label is built in three steps: letter and number, the harmonic terms, the closing ">". The
// unit is a view of a string literal and so stays valid after the return; for an unknown kind
// neither output is touched.
bool HostSourceLabel(int32_t kind, int32_t n, int32_t termCount, std::span<const int32_t> harmonics,
                     std::string_view &unit, std::span<char, 32> label) {
  char prefix = 'E';
  switch (kind) {
  case 1:
    prefix = 'E';
    unit = "V";
    break;
  case 2:
    prefix = 'P';
    unit = "W";
    break;
  case 3:
    // Kinds 2 and 3 share the letter P, so only the unit tells them apart.
    prefix = 'P';
    unit = "dBm";
    break;
  case 4:
    prefix = 'J';
    unit = "A";
    break;
  default:
    return false;
  }
  // The label holds 31 characters; a term that does not fit whole is left out, and the
  // closing ">" is always kept.
  constexpr size_t kRoom = 31 - 1;
  char term[24];
  int len = std::snprintf(label.data(), label.size(), "%c%ld<", prefix, static_cast<long>(n));
  // snprintf returns the length it wanted to write, or a negative number on failure, so the value
  // is brought into 0 to 30 before it is used as a position.
  size_t used = std::min(static_cast<size_t>(std::max(len, 0)), kRoom);
  // A negative count gives no terms, and one larger than the span is cut to what the span holds.
  const size_t terms = std::min(static_cast<size_t>(std::max(termCount, 0)), harmonics.size());
  for (size_t i = 0; i < terms; ++i) {
    const long h = harmonics[i];
    int t = 0;
    // A negative harmonic brings its own minus sign, and a plus is set only between terms: 1, -1,
    // 2 become "H1-H1+H2".
    if (h < 0)
      t = std::snprintf(term, sizeof term, "-H%ld", -h);
    else
      t = std::snprintf(term, sizeof term, i == 0 ? "H%ld" : "+H%ld", h);
    // The first term that does not fit ends the list, so a shorter one after it is left out as
    // well.
    if (t <= 0 || used + static_cast<size_t>(t) > kRoom)
      break;
    std::memcpy(label.data() + used, term, static_cast<size_t>(t));
    used += static_cast<size_t>(t);
  }
  // used is at most 30 here, which puts the ">" at 30 and the closing 0 at 31, the last place of
  // the label.
  label[used++] = '>';
  label[used] = '\0';
  return true;
}

void HostSource(int32_t kind, int32_t n, int32_t termCount, std::span<const int32_t> harmonics,
                double value) {
  std::array<char, 32> label{};
  std::string_view unit;
  if (!HostSourceLabel(kind, n, termCount, harmonics, unit, label))
    return;
  if (cb().source == nullptr)
    return;
  // The view's text is copied into an array of zeros so that the host gets a closed C string. The
  // longest unit, "dBm", just fits with its 0; a longer one needs a larger array.
  const std::array<char, 4> unitText = [&] {
    std::array<char, 4> u{};
    std::memcpy(u.data(), unit.data(), unit.size());
    return u;
  }();
  cb().source(label.data(), value, unitText.data());
}

void HostBegin() {
  if (cb().begin != nullptr)
    cb().begin();
}

void HostEnd() {
  if (cb().end != nullptr)
    cb().end();
}

int32_t HostDCNote(void *p1, void *p2, void *p3, void *p4) {
  return cb().dcNote != nullptr ? cb().dcNote(p1, p2, p3, p4) : 0;
}

bool HostReadLine(std::span<char> text) {
  // Blanking comes first, so both false returns leave blanks and a short answer is padded without
  // further work.
  std::fill(text.begin(), text.end(), ' ');
  if (cb().readLine == nullptr)
    return false;
  // A host that returns without writing thus gives an empty answer, which counts as a line and not
  // as the end of input.
  bridgeBuffers().input[0] = '\0';
  cb().readLine(bridgeBuffers().input.data(), static_cast<int>(bridgeBuffers().input.size()));
  // The host may fill all 256 bytes; the last byte always ends the answer.
  bridgeBuffers().input.back() = '\0';
  const std::string_view answer(bridgeBuffers().input.data());
  if (answer == QJENG_END_OF_INPUT)
    return false;
  std::copy_n(answer.begin(), std::min(answer.size(), text.size()), text.begin());
  return true;
}

common::ConsoleReader HostConsoleReader() {
  return [](std::string &line) {
    // An answer has at most 255 characters, so this buffer does not cut it.
    std::array<char, kHostLineMax> text{};
    const bool answered = HostReadLine(text);
    // The padding is trimmed off again, and with it any blanks the host itself put at the end of
    // its line.
    line = std::string(common::trimmedRight(std::string_view(text.data(), text.size())));
    return answered;
  };
}

void HostWriteLine(int32_t flag, std::span<const int32_t> text) {
  // The cut at 256 characters matches the buffer of 257 with its closing 0.
  CopyLowBytes(text, bridgeBuffers().line, kHostLineMax);
  if (cb().writeLine != nullptr)
    cb().writeLine(flag != 0 ? 1 : 0, bridgeBuffers().line.data());
}

void HostWriteLine(int32_t flag, std::string_view text) {
  CopyText(text, bridgeBuffers().line, kHostLineMax);
  if (cb().writeLine != nullptr)
    cb().writeLine(flag != 0 ? 1 : 0, bridgeBuffers().line.data());
}

void HostValue23(double value) {
  if (cb().value23 != nullptr)
    cb().value23(value);
}

void HostValue24(int32_t value) {
  if (cb().value24 != nullptr)
    cb().value24(value);
}

void HostStatusText(std::string_view text) {
  // The extension is set before the host is called, so it is already in place while the slot runs.
  common::SetWrkExt("ORG");
  HostCktSaved(common::trimmedRight(text));
}

} // namespace qjeng
