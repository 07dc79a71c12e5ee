// The equation compiler: code words, precedence, functions, names by kind and the statuses.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "common/numeric/constants.h"
#include "common/reader/line_reader.h"
#include "engine/input/block_readers.h"
#include "engine/input/elements/named_values.h"
#include "engine/input/testing/load_fixture.h"

namespace qjeng {
namespace {

using Word = std::variant<float, std::string>;
using Lines = std::vector<std::string>;
const Lines kTail = {"blk", "res 1 2 r=1", "c: 1por 1", "end", "freq", "step 1ghz 2ghz 1ghz", "end"};

Lines With(Lines a, const Lines &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The code of the equation named `name`, from the word after its two lead words to ")".
std::vector<Word> Code(std::string_view name) {
  const int32_t e = testing::Entry(name);
  std::vector<Word> out;
  if (e < 0)
    return out;
  const auto p = static_cast<int32_t>(circuitTable().results[static_cast<size_t>(e)]);
  static const char *kCodes[] = {"$$$$", "$", "f", "#", "+",  "-",  "*",  "/",  "^",
                                 "**",   ",", ">", "<", ">=", "<=", "==", "!=", ")"};
  for (int32_t q = p + 2; q < p + 100; ++q) {
    const float w = circuit().at(q);
    std::string code;
    for (const char *c : kCodes)
      if (IsCodeWord(w, c))
        code = c;
    if (code.empty()) {
      out.emplace_back(w);
      continue;
    }
    out.emplace_back(code);
    if (code == ")")
      break;
  }
  return out;
}

TEST(ExprCompile, PrecedenceAndNames) {
  const auto r = testing::LoadLines(With({"x: 3", "y: (2*x+1)"}, kTail));
  ASSERT_TRUE(r.ok) << r.texts;
  const auto px = static_cast<float>(circuitTable().results[static_cast<size_t>(testing::Entry("x"))]);
  const auto py = static_cast<int32_t>(circuitTable().results[static_cast<size_t>(testing::Entry("y"))]);
  EXPECT_EQ(circuit().at(py), 0.0f);
  EXPECT_EQ(circuit().at(py + 1), 0.0f) << "the reserved word is written";
  const std::vector<Word> want = {2.0f, "$", px, "*", 1.0f, "+", ")"};
  EXPECT_EQ(Code("y"), want);
}

TEST(ExprCompile, FunctionsAndTheRunningVariable) {
  const auto r = testing::LoadLines(With({"z: if(f>1e9,1,0)", "w: (2*pi*f*1.5e-12)"}, kTail));
  ASSERT_TRUE(r.ok) << r.texts;
  const std::vector<Word> want = {"f", 1e9f, ">", 1.0f, ",", 0.0f, ",", "#", 21.0f, ")"};
  EXPECT_EQ(Code("z"), want);
  const std::vector<Word> w = {2.0f, common::kPiSingle, "*", "f", "*", 1.5e-12f, "*", ")"};
  EXPECT_EQ(Code("w"), w);
}

TEST(ExprCompile, UseBeforeDefinition) {
  const auto r = testing::LoadLines(With({"a: (y*2)", "y: 5"}, kTail));
  ASSERT_TRUE(r.ok) << r.texts;
  const auto py = static_cast<float>(circuitTable().results[static_cast<size_t>(testing::Entry("y"))]);
  const std::vector<Word> want = {"$", py, 2.0f, "*", ")"};
  EXPECT_EQ(Code("a"), want);
}

TEST(ExprCompile, EquationsAndVariablesAsOperands) {
  const auto r = testing::LoadLines(With({"v: ?2?", "e: (v+1)", "g: (e*2)"}, kTail));
  ASSERT_TRUE(r.ok) << r.texts;
  const auto pv = static_cast<float>(circuitTable().results[static_cast<size_t>(testing::Entry("v"))]);
  const auto pe = static_cast<float>(circuitTable().results[static_cast<size_t>(testing::Entry("e"))]);
  EXPECT_EQ(Code("e"), (std::vector<Word>{"$", pv + 2, 1.0f, "+", ")"})) << "the nominal of the range";
  EXPECT_EQ(Code("g"), (std::vector<Word>{"$$$$", pe, 2.0f, "*", ")"}));
}

// Sets the fields of the current line from tokens: numbers and text tokens of an expression.
void SetTokens(const std::vector<std::string> &tokens) {
  std::string line;
  common::FieldTable &ft = common::fieldTable();
  ft.count = 0;
  for (const std::string &t : tokens) {
    if (!line.empty())
      line += ' ';
    common::Field f;
    f.begin = static_cast<int32_t>(line.size()) + 1;
    line += t;
    f.end = static_cast<int32_t>(line.size());
    char *end = nullptr;
    const float v = std::strtof(t.c_str(), &end);
    const bool number = end != t.c_str() && *end == '\0';
    f.kind = number ? common::kKindNumberToken : common::kKindNumberToken + static_cast<int32_t>(t.size());
    f.value = number ? v : 0.0f;
    ft.at(++ft.count) = f;
  }
  common::inputLine().setText(line);
}

TEST(ExprCompile, Statuses) {
  testing::LoadLines(With({"a: 1"}, kTail));
  struct Case {
    std::vector<std::string> tokens;
    int32_t status;
  };
  const Case cases[] = {
      {{"(", "mod", "(", "a", ")", ")"}, 6},
      {{"(", "sin", "a", ")"}, 5},
      {{"(", "sin", "(", "a", ",", "a", ")", ")"}, 6},
      {{"(", "zz", ")"}, 1},
      {{"(", "c", ")"}, 2},
      {{"(", "a", "a", ")"}, 4},
      {{"(", "a", "+", ")"}, 2},
      {{"(", "(", "a", ")"}, 2},
      {{"(", "mod", "(", "a", ",", "2", ")", ")"}, 0},
  };
  for (const Case &c : cases) {
    SetTokens(c.tokens);
    cktState().cursor = 1;
    const int32_t low = circuit().upFill;
    int32_t status = -1;
    int32_t position = 0;
    CompileExpr(status, position);
    EXPECT_EQ(status, c.status) << c.tokens[1];
    if (status != 0) {
      EXPECT_EQ(circuit().upFill, low) << "nothing stays of a failed expression";
    }
  }
}

TEST(ExprCompile, FailedDefinitionStopsReading) {
  const auto r = testing::LoadLines(With({"e: (zz+1)", "b: 2"}, kTail));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(circuitTable().kinds[static_cast<size_t>(testing::Entry("e"))], 0.0f);
}

// The compiled code evaluated at 2 GHz gives what the arithmetic gives.
TEST(ExprCompile, EvaluatesToTheArithmetic) {
  const auto r =
      testing::LoadLines(With({"x: 3", "y: (2*x+1)", "z: if(f>1e9,1,0)", "w: (2*pi*f*1.5e-12)"}, kTail));
  ASSERT_TRUE(r.ok) << r.texts;
  auto value = [](std::string_view name) {
    const auto p = static_cast<int32_t>(circuitTable().results[static_cast<size_t>(testing::Entry(name))]);
    double v = 0.0;
    EvalExpr(2e9, circuit().words, p, v);
    return v;
  };
  EXPECT_DOUBLE_EQ(value("y"), 7.0);
  EXPECT_DOUBLE_EQ(value("z"), 1.0);
  EXPECT_NEAR(value("w"), 2.0 * common::kPi * 2e9 * 1.5e-12, 1e-6 * 0.018849556);
}

} // namespace
} // namespace qjeng
