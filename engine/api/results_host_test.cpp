// A host that links the real library names the results of a nonlinear run and asks for responses
// over them through the expression export, seeing only the texts its message client receives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/api/testing/host_messages.h"
#include "qjeng.h"

namespace {

using hosttest::all;
using hosttest::said;
using hosttest::texts;

extern "C" void Collect(const MessageList *list) { hosttest::CollectTexts(list); }

// The writer's one-tone results (one circuit port): a power at port 9 over the frequency is refused
// by the query checks with their messages, and the host sees the refusal as 0.
TEST(ResultsHost, ResponseAtAPortTheResultsLackIsRefused) {
  ASSERT_EQ(qjDataExtractFilename(QJENG_RESULTS_FIXTURE), 0);
  texts().clear();
  ASSERT_EQ(QJ7ParseExpression("freq", nullptr, nullptr, 0, 0, 1, 0, Collect), 1) << all();
  // The host's trace set: the refusal leaves no trace in it.
  TraceSet traces{};
  const int answer = QJ7ParseExpression("PO9<H1>", &traces, nullptr, 1, 0, 0, 0, Collect);
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(traces.traceCount, 0);
  FreeTraceVectors(&traces);
  // Both faults are reported before the refusal: the power's port lies beyond the results' ports,
  // and the frequency axis needs a sweep of tone 1, which a one-tone point does not have.
  EXPECT_TRUE(said("Port 9 is not a port of the results")) << all();
  EXPECT_TRUE(said("Tone 1 was not swept")) << all();
}

} // namespace
