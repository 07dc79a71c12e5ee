// Tests of the circuit-table queries, the circuit lists and the query exports.
#include "engine/api/circuit_queries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/reader/line_reader.h"
#include "common/text/text.h"
#include "engine/api/seams/input.h"

namespace {

using namespace qjeng;

// Fills the global circuit table and the shared input line by hand, then checks what FndCkt
// answers for a field of the split line. SplitLine must run before each new look-up, because
// FndCkt reads the fields of the last split.
void SetCircuits(const std::vector<std::pair<std::string, float>> &rows) {
  CircuitTable &t = circuitTable();
  t = CircuitTable{};
  for (const auto &[name, kind] : rows) {
    common::putPadded(name, t.names[static_cast<size_t>(t.count)]);
    t.kinds[static_cast<size_t>(t.count)] = kind;
    ++t.count;
  }
}

void SplitLine(const std::string &text) {
  common::inputLine().setText(text);
  int32_t count = common::kRdResplit;
  common::RdLine(common::kLineBufferUnit, count);
}

TEST(CircuitQueries, FindsTheCircuitNamedOnTheInputLine) {
  SetCircuits({{"FILT", 202}, {"AMP", 202}, {"LOAD", 201}});
  SplitLine("amp ; c");
  // Letter case is ignored and positions count from 1, so "amp" finds AMP in the second row. Each
  // hit adds one to refCount at index 1, the same row counted from 0.
  EXPECT_EQ(FndCkt(1, 1), 2);
  EXPECT_EQ(circuitTable().refCount[1], 1);
  EXPECT_EQ(FndCkt(1, 1), 2);
  EXPECT_EQ(circuitTable().refCount[1], 2);
  EXPECT_EQ(circuitTable().refCount[0], 0);

  SplitLine("NONE");
  EXPECT_EQ(FndCkt(1, 1), 0);

  // A text field of 65 to 99 characters is never a circuit name.
  SplitLine(std::string(70, 'A'));
  EXPECT_EQ(common::fieldTable().kind(1), 70);
  EXPECT_EQ(FndCkt(1, 1), -1);
  SplitLine(std::string(64, 'A'));
  EXPECT_EQ(FndCkt(1, 1), 0);
}

} // namespace
