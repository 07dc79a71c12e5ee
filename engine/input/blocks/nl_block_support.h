// What the nonlinear block readers share: their messages by key with the line position before and
// the echo after, the room test and writers of the compiled circuit, and the analysis-type record.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/msg/message_args.h"
#include "engine/core/blocks/circuit_layout.h"

namespace qjeng {

// Reports the key at field k (its column; column 1 for k outside the line) with the line number
// before it and the echo after it, counts the error and records the key; false.
bool FailKey(int32_t key, int32_t k);
// The same with a text argument.
bool FailKeyText(int32_t key, int32_t k, const std::string &text);
// The same with the arguments given.
bool FailKeyArgs(int32_t key, int32_t k, std::span<const common::MessageArg> args);
// The same at a column of the line.
bool FailKeyAt(int32_t key, int32_t column);
// The same with arguments.
bool FailKeyArgsAt(int32_t key, int32_t column, std::span<const common::MessageArg> args);

// Whether n more words fit between the fill pointers (nothing reported).
bool HasRoom(int32_t n);
// A word at the low fill pointer, which moves up.
void PutLow(float w);
// Enters (code, high fill pointer S) into the directory, writes the code at S and moves the high
// fill pointer two words down; false when the directory has no room.
bool EnterHigh(int32_t code, int32_t &start);

// How a nonlinear block's reader opens: the block is passed over outside a nonlinear analysis (and
// outside a probe run, where `probeToo`), its record `code` may stand already (the block given
// twice), else it is read. The cursor stands at the line's first field for the two last.
enum class BlockOpening { Skip, Twice, Read };
BlockOpening OpenNlBlock(int32_t code, bool probeToo);

// The analysis-type record 2001: type code, harmonic limits and tone count; zeros without it.
struct AnalysisType {
  int32_t t = 0;
  int32_t n1 = 0;
  int32_t tones = 0;
  int32_t n2 = 0;
};
AnalysisType ReadAnalysisType();
bool HasAnalysisType();

// The field of the current line that holds the column, 0 when none.
int32_t FieldAtColumn(int32_t column);
// The message key of a harmonic-list status.
int32_t HarmStatusKey(int32_t status);

} // namespace qjeng
