// Chains of words waiting for a circuit or data item defined later in the file.
#include "engine/input/waiting_refs.h"

#include <string>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/input/reader.h"

namespace qjeng {

namespace {
bool Inside(int32_t pos) { return pos >= 1 && pos <= kCompiledCircuitWords; }
} // namespace

void ReportLookupOutside(std::string_view what, int32_t value) {
  common::msg_report_key_plain(common::kSevError, common::msgkey::kLookupOutside, std::string(what), value);
  cktReader().lastKey = common::msgkey::kLookupOutside;
  cktReader().keys.push_back(common::msgkey::kLookupOutside);
  int32_t &count = cktState().errCount;
  if (count >= 0)
    ++count;
}

bool AppendWaiting(int32_t entry, int32_t word) {
  if (entry < 0 || entry >= kMaxCircuits) {
    ReportLookupOutside("circuit number", entry + 1);
    return false;
  }
  if (!Inside(word)) {
    ReportLookupOutside("position", word);
    return false;
  }
  CompiledCircuit &c = circuit();
  c.at(word) = 0.0f;
  float &head = circuitTable().results[static_cast<size_t>(entry)];
  auto link = static_cast<int32_t>(head);
  if (link == 0) {
    head = static_cast<float>(word);
    return true;
  }
  for (int32_t step = 0; step < kCompiledCircuitWords; ++step) {
    if (!Inside(link)) {
      ReportLookupOutside("position", link);
      return false;
    }
    if (link == word)
      return true; // already on the chain
    const auto next = static_cast<int32_t>(c.at(link));
    if (next == 0) {
      c.at(link) = static_cast<float>(word);
      return true;
    }
    link = next;
  }
  ReportLookupOutside("position", link);
  return false;
}

} // namespace qjeng
