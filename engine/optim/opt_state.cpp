// The checked layout of the statistics store: every index the reader left in elements 41 to 48 is
// tried against the store and every position against the compiled circuit before the sampler
// writes anything, so a damaged store ends in a message instead of a write elsewhere.
#include "engine/optim/opt_state.h"

#include <string>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

constexpr int32_t kMaxRecords = kStatElements / kStatRecordWords;

bool StoreRangeOk(int32_t first, int32_t count) {
  if (count == 0)
    return true;
  const int32_t bad = StatOpt::holds(first) ? first + count - 1 : first;
  if (StatOpt::holds(first) && StatOpt::holds(bad))
    return true;
  common::msg_report_key_plain(common::kSevError, mk::kLookupOutside, std::string("statistics element"), bad);
  return false;
}

bool PositionOk(int32_t position) {
  if (InCompiledCircuit(position))
    return true;
  common::msg_report_key_plain(common::kSevError, mk::kPositionOutside, position);
  return false;
}

bool CountOk(int32_t count, int32_t limit) {
  if (count >= 0 && count <= limit)
    return true;
  common::msg_report_key_plain(common::kSevError, mk::kLookupOutside, std::string("statistics count"), count);
  return false;
}

} // namespace

int32_t FurtherPosition(const StatLayout &layout, int32_t f) {
  return statOpt().count(layout.furtherList + f);
}

bool ReadStatLayout(StatLayout &layout) {
  StatOpt &so = statOpt();
  StatLayout l;
  l.records = so.count(41);
  l.further = so.count(42);
  l.firstRecord = so.count(45);
  l.furtherList = so.count(46);
  l.nominalArea = so.count(47);
  l.sampleArea = so.count(48);
  if (!CountOk(l.records, kMaxRecords) || !CountOk(l.further, kStatElements))
    return false;
  if (!StoreRangeOk(l.firstRecord, kStatRecordWords * l.records) || !StoreRangeOk(l.furtherList, l.further))
    return false;
  for (int32_t t = 1; t <= l.records; ++t) {
    const int32_t p = so.record(l.recordAt(t)).position();
    if (p <= 0)
      continue;
    if (!PositionOk(p))
      return false;
    ++l.placed;
  }
  for (int32_t f = 0; f < l.further; ++f)
    if (!PositionOk(FurtherPosition(l, f)))
      return false;
  const int32_t values = l.placed + l.further;
  if (!StoreRangeOk(l.nominalArea, values) || !StoreRangeOk(l.sampleArea, values))
    return false;
  layout = l;
  return true;
}

} // namespace qjeng
