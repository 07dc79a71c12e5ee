// The room check of the compiled circuit array: a reader asks before it stores n words, and a
// full array stops the circuit-file reader with one message instead of overwriting its tables.
#include "engine/core/blocks/check_room.h"

#include <algorithm>

#include "common/msg/error_report.h"
#include "common/msg/text_output.h"
#include "common/msgkeys.h"
#include "common/reader/line_reader.h"
#include "engine/core/blocks/circuit_blocks.h"

namespace qjeng {

namespace {
// Characters of the input line echoed with the message.
constexpr int32_t kEchoChars = 80;
} // namespace

int32_t ChkRoom(int32_t n) {
  const CompiledCircuit &c = circuit();
  // Widened so that no count can wrap the comparison.
  if (static_cast<int64_t>(c.upFill) + n < static_cast<int64_t>(c.downFill))
    return 0;
  const common::InputLine &in = common::inputLine();
  common::WriteMessage(common::kDestBoth, in.slice(1, std::min(in.length, kEchoChars)));
  common::MsgRptI(common::msgkey::kCircuitArrayFull, common::kSevError, common::kModeDeliver);
  cktState().errCount = -1;
  return 1;
}

} // namespace qjeng
