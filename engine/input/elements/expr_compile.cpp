// The equation compiler: an expression field of the current line into postfix code words of the
// compiled circuit, by operator precedence with a stack sized from the expression's fields.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "common/numeric/constants.h"
#include "common/reader/line_reader.h"
#include "common/text/text.h"
#include "engine/core/blocks/check_room.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/services/circuit_queries.h"
#include "engine/input/elements/named_values.h"
#include "engine/input/reader.h"

namespace qjeng {

namespace {

// One more than the longest function name, so that a longer word still differs after the cut:
// "log10x" stays six characters and does not pass for "log10".
constexpr int32_t kFunctionChars = 6;
// Bounds the walk along the uses of a pending name, so that a chain that runs in a circle still
// ends.
constexpr int32_t kMaxChainSteps = 50000;
constexpr int32_t kVariableMarkerNoLow = 17;

// The place in this list, counted from 1, is the number written after "#" in the code. Reordering
// the list would change the meaning of compiled equations, and kFnMod and kFnIf must follow it.
constexpr std::array<std::string_view, 21> kFunctions = {
    "sin",   "cos", "tan", "asin", "acos", "atan",  "sinh", "cosh", "tanh", "asinh", "acosh",
    "atanh", "abs", "exp", "sqrt", "log",  "log10", "int",  "rem",  "mod",  "if"};
constexpr int32_t kFnMod = 20;
constexpr int32_t kFnIf = 21;

struct Operator {
  std::string_view text;
  int32_t precedence;
};
// A higher number binds tighter. The comma ranks below the comparisons, so each argument is
// complete before its comma is stacked.
constexpr std::array<Operator, 13> kOperators = {{{"+", 11},
                                                  {"-", 11},
                                                  {"*", 12},
                                                  {"/", 12},
                                                  {"^", 13},
                                                  {"**", 13},
                                                  {",", 1},
                                                  {">", 3},
                                                  {"<", 3},
                                                  {">=", 3},
                                                  {"<=", 3},
                                                  {"==", 2},
                                                  {"!=", 2}}};
// Below every operator, so an open parenthesis stops the unwinding of the stack in run() and
// close().
constexpr int32_t kParenPrecedence = 0;
constexpr int32_t kFunctionPrecedence = 50;

// One entry of the operator stack.
struct Stacked {
  int32_t precedence = 0;
  std::string_view op;  // operator text
  int32_t function = 0; // function number
  int32_t commas = 0;   // commas the function still expects
};

// The character goes through unsigned char because std::tolower is undefined for negative values
// other than EOF.
std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Matches without regard to case and gives 0 for a word that is no function.
int32_t FunctionNumber(std::string_view name) {
  const std::string n = Lower(name.substr(0, kFunctionChars));
  for (size_t i = 0; i < kFunctions.size(); ++i)
    if (n == kFunctions[i])
      return static_cast<int32_t>(i + 1);
  return 0;
}

const Operator *FindOperator(std::string_view text) {
  for (const Operator &o : kOperators)
    if (o.text == text)
      return &o;
  return nullptr;
}

// The circuit-table entry (0-based) of a name, -1 when none.
// A use in an equation counts as a reference to the name.
int32_t FindName(std::string_view name) {
  const int32_t i = CktIndex(name);
  if (i < 1)
    return -1;
  ++circuitTable().refCount[static_cast<size_t>(i - 1)];
  return i - 1;
}

// Operands go straight to the code, while operators, parentheses and functions wait on the stack
// until their right side is complete. The fields (a+b*2) come out as the operand words of a and b,
// then 2, "*", "+" and the closing ")".
class Compiler {
public:
  explicit Compiler(int32_t first) : first_(first) {}

  // Returns 0 on success, 1 for an unknown name, 2 for a malformed expression, lack of room or an
  // unusable name, 4 where an operator was expected, 5 for a function without its parenthesis and
  // 6 for a wrong number of commas.
  int32_t run(int32_t &position) {
    const common::FieldTable &ft = common::fieldTable();
    // The expression takes its first field whatever the kind, then the unbroken run of expression
    // tokens behind it.
    int32_t last = first_;
    while (last + 1 <= ft.count && ft.kind(last + 1) >= common::kKindNumberToken)
      ++last;
    CompiledCircuit &c = circuit();
    const int32_t tokens = last - first_ + 1;
    // Two words at most per token, the two lead words and the closing word.
    if (ChkRoom(2 * tokens + 3) != 0)
      return 2;
    position = c.upFill;
    pos_ = position;
    put(0.0f);
    put(0.0f);
    stack_.reserve(static_cast<size_t>(tokens));
    // True while an operand must come next. Operators are refused in that state, so there is no
    // unary sign and no empty pair of parentheses.
    bool operand = true;
    for (int32_t k = first_; k <= last; ++k) {
      // After a refusal the cursor is left on the token that caused it.
      cktState().cursor = k;
      const std::string_view text = ft.text(k);
      const bool number = ft.kind(k) == common::kKindNumberToken;
      if (operand) {
        if (number) {
          put(ft.value(k));
          operand = false;
        } else if (text == "(") {
          stack_.push_back({kParenPrecedence, "(", 0, 0});
        } else if (const int32_t fn = FunctionNumber(text); fn > 0 && text.size() > 1) {
          // The line reader keeps a function name that opens a field as a word of its own and
          // its "(" with it: the parenthesis is implied.
          const bool implied =
              ft.kind(k) < common::kKindNumberToken && k + 1 <= last && ft.text(k + 1) != "(";
          if (!implied && (k + 1 > last || ft.text(k + 1) != "("))
            return 5;
          // The function lies directly under its parenthesis; close() and currentFunction() find
          // it by that position.
          stack_.push_back({kFunctionPrecedence, {}, fn, fn == kFnIf ? 2 : (fn == kFnMod ? 1 : 0)});
          if (implied)
            stack_.push_back({kParenPrecedence, "(", 0, 0});
        } else if (common::KeyEq(text, "pi") == common::kTrue) {
          put(common::kPiSingle);
          operand = false;
        } else if (common::KeyEq(text, "f") == common::kTrue) {
          putCode("f");
          operand = false;
        } else if (FindOperator(text) != nullptr || text == ")") {
          return 2;
        } else if (const int32_t s = name(text); s != 0) {
          return s;
        } else {
          operand = false;
        }
        continue;
      }
      if (text == ")") {
        if (const int32_t s = close(); s != 0)
          return s;
        // An empty stack means the outermost parenthesis has closed. It has to be the last token:
        // (a)+1 ends with status 2.
        if (stack_.empty()) {
          putCode(")");
          c.upFill = pos_;
          cktState().cursor = k + 1;
          return k == last ? 0 : 2;
        }
        continue;
      }
      const Operator *op = FindOperator(text);
      if (op == nullptr)
        return 4;
      // Equal precedence is written out first, which makes every operator group from the left:
      // 8-3-2 becomes 8 3 - 2 -, and 2^3^2 is (2^3)^2. Parentheses stop the loop.
      while (!stack_.empty() && stack_.back().precedence >= 1 && stack_.back().function == 0 &&
             stack_.back().precedence >= op->precedence) {
        putCode(stack_.back().op);
        stack_.pop_back();
      }
      // The comma is stacked and written like an operator, so mod(7,3) gives 7 3 , # 20. The
      // function pointer is used up before the push below, which may move the stack.
      if (op->text == ",") {
        Stacked *fn = currentFunction();
        if (fn == nullptr || fn->commas <= 0)
          return 6;
        --fn->commas;
      }
      stack_.push_back({op->precedence, op->text, 0, 0});
      operand = true;
    }
    // Tokens ran out with no closing outer parenthesis, as in "(a+b" or a bare "2+3".
    return 2;
  }

private:
  // Does no room check of its own; run() has reserved the words beforehand.
  void put(float w) {
    circuit().at(pos_) = w;
    ++pos_;
  }
  void putCode(std::string_view text) { put(CodeWord(text)); }

  // The function whose parentheses hold the operator in hand.
  Stacked *currentFunction() {
    for (size_t i = stack_.size(); i-- > 0;) {
      if (stack_[i].precedence == kParenPrecedence)
        return i > 0 && stack_[i - 1].function != 0 ? &stack_[i - 1] : nullptr;
    }
    return nullptr;
  }

  // Writes out the operators back to the matching parenthesis, then the function below it, if
  // there is one. Commas still expected mean too few arguments.
  int32_t close() {
    while (!stack_.empty() && stack_.back().precedence != kParenPrecedence) {
      if (stack_.back().function != 0)
        return 2;
      putCode(stack_.back().op);
      stack_.pop_back();
    }
    if (stack_.empty())
      return 2;
    stack_.pop_back();
    if (!stack_.empty() && stack_.back().function != 0) {
      if (stack_.back().commas != 0)
        return 6;
      putCode("#");
      put(static_cast<float>(stack_.back().function));
      stack_.pop_back();
    }
    return 0;
  }

  // A name operand by its circuit-table kind.
  int32_t name(std::string_view text) {
    const int32_t e = FindName(text);
    if (e < 0)
      return 1;
    CircuitTable &t = circuitTable();
    CompiledCircuit &c = circuit();
    const auto i = static_cast<size_t>(e);
    const auto kind = static_cast<int32_t>(t.kinds[i]);
    const auto value = static_cast<int32_t>(t.results[i]);
    switch (kind) {
    case kCktValue:
      putCode("$");
      put(static_cast<float>(value));
      return 0;
    case kCktVariable: {
      const bool inRange = value >= 1 && value <= kCompiledCircuitWords;
      // The word at the variable's position decides where its value lies: with 17 at position 40
      // the code refers to 41, otherwise to 42.
      const int32_t marker = inRange ? static_cast<int32_t>(c.at(value)) : 0;
      putCode("$");
      put(static_cast<float>(value + (marker == kVariableMarkerNoLow ? 1 : 2)));
      return 0;
    }
    case kCktEquation:
      putCode("$$$$");
      put(static_cast<float>(value));
      return 0;
    // The uses of a name still pending form a chain through the code: the table holds the first
    // use, each use holds the position of the next, and 0 ends it. With uses at 60 and 75, a third
    // at 90 turns the 0 at 75 into 90.
    case kCktPending: {
      putCode("$");
      const int32_t use = pos_;
      put(0.0f);
      if (value == 0) {
        t.results[i] = static_cast<float>(use);
        return 0;
      }
      int32_t link = value;
      for (int32_t step = 0; step < kMaxChainSteps && link >= 1 && link <= kCompiledCircuitWords; ++step) {
        const auto next = static_cast<int32_t>(c.at(link));
        if (next == 0) {
          c.at(link) = static_cast<float>(use);
          return 0;
        }
        link = next;
      }
      return 2;
    }
    default:
      return 2;
    }
  }

  int32_t first_;
  int32_t pos_ = 0;
  std::vector<Stacked> stack_;
};

} // namespace

bool StartsExpression(int32_t k) {
  // A function name alone is not enough, since it may be an ordinary word; an expression token
  // must follow it.
  const common::FieldTable &ft = common::fieldTable();
  const int32_t kind = ft.kind(k);
  if (kind >= common::kKindNumberToken)
    return true;
  return kind > 0 && FunctionNumber(ft.text(k)) > 0 && k + 1 <= ft.count &&
         ft.kind(k + 1) >= common::kKindNumberToken;
}

float CodeWord(std::string_view text) { return common::C4ToReal(common::padded(text, 4)); }

bool IsCodeWord(float word, std::string_view text) {
  const std::array<char, 4> chars = common::Num2C4(word);
  return common::KeyEq(std::string_view(chars.data(), chars.size()), text) == common::kTrue;
}

// Starts at the field under the cursor and on success leaves the cursor behind the last token. The
// position is set first so that it also holds when run() returns before setting it.
void CompileExpr(int32_t &status, int32_t &position) {
  position = circuit().upFill;
  const int32_t first = cktState().cursor;
  status = Compiler(first).run(position);
  if (status != 0)
    circuit().upFill = position; // nothing of a failed expression stays
  else
    cktReader().equationLines.emplace_back(position, PhysLineNumber(1));
}

} // namespace qjeng
