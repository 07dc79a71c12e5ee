// Engine-side bridges to the host's callback table: one routine per slot, each skipping a null
// slot, plus the stop poll and the host's message client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/msg/message_list.h"
#include "common/reader/line_reader.h"

namespace qjeng {

// Slot 0: 1 (and the stop flag set) only when the host answers 1.
int32_t PollAbort();
// Slot 1, registered as a message client for the span of an export: forwards the list and sets
// the error flag when a record's severity has a bit of 0x38.
void OnEngineMessages(const MessageList *list);

// For the calls of a Start's session that bring no table of their own (the tuning definitions,
// the End): while it lives, what is reported goes to the table the Start copied, and the answers
// to the questions of its runs come from that table's line reader.
class StartHostMessages {
public:
  StartHostMessages();
  ~StartHostMessages();
  StartHostMessages(const StartHostMessages &) = delete;
  StartHostMessages &operator=(const StartHostMessages &) = delete;
};

void HostFreqPoint(int32_t index, int32_t count);
void HostFrqPt(int32_t index, int32_t count); // only in library mode
int32_t HostMoreIter();
void HostIterUpdate();
// Slot 5; name is one integer per character, ended by 0; cut to 260 characters.
void HostCktSaved(std::span<const int32_t> name);
void HostCktSaved(std::string_view name);
// Announces the rewritten circuit file in the host's circuit-saved slot, the work-file extension
// back at "ORG".
void HostStatusText(std::string_view text);
int32_t HostRunPhase(int32_t phase);
void HostStateVar(int32_t index, double value, int32_t kind);
int32_t HostQueryVal(int32_t i, double d, int32_t k);
void HostObjective(double value, int32_t kind, int32_t count);
void HostResMode(int32_t code);
void HostPair13(double a, double b, int32_t kind);
void HostScalar(double value, int32_t kind);
void HostPair15(double a, double b, int32_t kind);
void HostStep(int32_t step, int32_t count);
// Slot 17: kinds 1 to 4 send a label such as "E1<H1+H0>" and a unit; others send nothing.
void HostSource(int32_t kind, int32_t n, int32_t termCount, std::span<const int32_t> harmonics, double value);
// The label and unit of HostSource; false for a kind that sends nothing.
bool HostSourceLabel(int32_t kind, int32_t n, int32_t termCount, std::span<const int32_t> harmonics,
                     std::string_view &unit, std::span<char, 32> label);
void HostBegin();
void HostEnd();
int32_t HostDCNote(void *p1, void *p2, void *p3, void *p4);
// Slot 21: the host's line, blank-padded into text; false (all blanks) at the end of the host's
// input: a null slot, or the answer QJENG_END_OF_INPUT.
bool HostReadLine(std::span<char> text);
// The host's line slot as the console reader of the engine's dialogues.
common::ConsoleReader HostConsoleReader();
// The most characters of a line the host receives (slot 22).
inline constexpr std::size_t kHostLineMax = 256;
// Slot 22: the host receives 1 when flag is not 0; text cut to kHostLineMax characters.
void HostWriteLine(int32_t flag, std::span<const int32_t> text);
void HostWriteLine(int32_t flag, std::string_view text);
void HostValue23(double value);
void HostValue24(int32_t value);

} // namespace qjeng
