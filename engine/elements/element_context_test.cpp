// The message context of the element models, and the walk to the next record of kind 12 that the
// linear responses use.
#include "engine/elements/element_context.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msg/message_files.h"
#include "common/msgkeys.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/input/elements/element_types.h"
#include "engine/linear/responses/response_lists.h"

namespace {

using namespace qjeng;

TEST(ElementContext, WalkAndMessageContext) {
  common::MessageCapture capture;
  EXPECT_EQ(FndElm12(), -1) << "no record of kind 12";
  const std::string text = common::errmsg_text(common::msgkey::kNoKind12Record);
  ASSERT_EQ(capture.records().size(), 1u);
  EXPECT_TRUE(capture.records()[0].text.starts_with(text.substr(0, text.find('%'))));

  EXPECT_EQ(ClrElmCtx(1), 1);
  EXPECT_EQ(common::ContextRoutine(), std::string(ElementKeyword(1)));

  CircuitTable &t = circuitTable();
  t = CircuitTable{};
  const std::pair<const char *, std::pair<float, float>> rows[] = {
      {"FIRST", {202, 100}}, {"VAL", {1, 150}}, {"SECOND", {5201, 300}}, {"THIRD", {203, 900}}};
  for (const auto &[name, kindStart] : rows) {
    common::putPadded(name, t.names[static_cast<size_t>(t.count)]);
    t.kinds[static_cast<size_t>(t.count)] = kindStart.first;
    t.results[static_cast<size_t>(t.count)] = kindStart.second;
    ++t.count;
  }
  circuit().readerLowerBound = 51;
  const std::pair<int32_t, const char *> cases[] = {
      {120, "FIRST"}, {40, " UNKNOWN"}, {400, "SECOND"}, {0, " UNKNOWN"}, {60, " UNKNOWN"}};
  for (const auto &[position, subject] : cases) {
    circuit().elementPos = position;
    FndElmNam();
    EXPECT_EQ(common::messageContext().subject, subject) << position;
  }
  t = CircuitTable{};
  circuit().elementPos = 0;
}

} // namespace
