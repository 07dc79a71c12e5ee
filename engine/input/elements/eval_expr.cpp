// The evaluator of compiled equations: postfix code words of the compiled circuit run on a stack
// of doubles, with the frequency as the running variable. Code of any content ends: positions,
// the stack and the nesting of equations are bounded, and refused code gives 0.0 with a message.
#include "engine/input/elements/eval_expr.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/input/block_readers.h"
#include "engine/input/reader.h"

namespace qjeng {

namespace {

constexpr int32_t kStackSize = 50;
// The circuit table names at most 20 equations, so a deeper chain of references is a cycle.
constexpr int32_t kMaxNesting = 20;
constexpr double kExpLimit = 87.5;
constexpr double kSqrtLimit = 1e38;
constexpr double kLogLow = 1e-37;
constexpr double kLogHigh = 1e38;
constexpr double kEqualBand = 1e-6;
constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();
// Values end in single-precision words: a larger magnitude has no value there.
constexpr double kLargestValue = std::numeric_limits<float>::max();

enum class Refusal { kNone, kPosition, kNoEnd, kStackFull, kOperands, kFunction, kNesting, kDomain };

std::string_view ReasonText(Refusal r) {
  switch (r) {
  case Refusal::kPosition:
    return "it names a position outside 1..50,000";
  case Refusal::kNoEnd:
    return "its code has no end";
  case Refusal::kStackFull:
    return "it needs more than 50 stack values";
  case Refusal::kOperands:
    return "an operator lacks its operands";
  case Refusal::kFunction:
    return "a function number lies outside 1..21";
  case Refusal::kNesting:
    return "equations refer to each other in a cycle or nest deeper than 20";
  case Refusal::kDomain: // the evaluator words it with the operands
  case Refusal::kNone:
    break;
  }
  return "";
}

// Binary operators and what they do with a (below) and b (top).
enum class Op { kAdd, kSub, kMul, kDiv, kPow, kGt, kLt, kGe, kLe, kEq, kNe };
struct OpRow {
  std::string_view text;
  Op op;
};
constexpr std::array<std::string_view, 19> kFunctionNames = {
    "sin",   "cos",   "tan", "asin", "acos", "atan", "sinh",  "cosh", "tanh", "asinh",
    "acosh", "atanh", "abs", "exp",  "sqrt", "log",  "log10", "int",  "rem"};

constexpr OpRow kOps[] = {{"+", Op::kAdd}, {"-", Op::kSub},  {"*", Op::kMul}, {"/", Op::kDiv},
                          {"^", Op::kPow}, {"**", Op::kPow}, {">", Op::kGt},  {"<", Op::kLt},
                          {">=", Op::kGe}, {"<=", Op::kLe},  {"==", Op::kEq}, {"!=", Op::kNe}};

double Clamped(double x, double lo, double hi) { return x >= hi ? hi : (x <= lo ? lo : x); }

std::string_view OpText(Op op) {
  for (const OpRow &row : kOps)
    if (row.op == op)
      return row.text;
  return "?";
}

double Apply(Op op, double a, double b) {
  switch (op) {
  case Op::kAdd:
    return a + b;
  case Op::kSub:
    return a - b;
  case Op::kMul:
    return a * b;
  case Op::kDiv:
    return a / b;
  case Op::kPow:
    return std::pow(a, b);
  case Op::kGt:
    return a > b ? 1.0 : 0.0;
  case Op::kLt:
    return a < b ? 1.0 : 0.0;
  case Op::kGe:
    return a >= b ? 1.0 : 0.0;
  case Op::kLe:
    return a <= b ? 1.0 : 0.0;
  case Op::kEq:
    return std::abs(a - b) < kEqualBand ? 1.0 : 0.0;
  case Op::kNe:
    return std::abs(a - b) > kEqualBand ? 1.0 : 0.0;
  }
  return 0.0;
}

double Function1(int32_t n, double x) {
  switch (n) {
  case 1:
    return std::sin(x);
  case 2:
    return std::cos(x);
  case 3:
    return std::tan(x);
  case 4:
    return std::asin(x);
  case 5:
    return std::acos(x);
  case 6:
    return std::atan(x);
  case 7:
    return std::sinh(x);
  case 8:
    return std::cosh(x);
  case 9:
    return std::tanh(x);
  case 10:
    return std::log(x + std::sqrt(x * x + 1.0));
  case 11:
    return x <= 1.0 ? 0.0 : std::log(x + std::sqrt(x * x - 1.0));
  case 12:
    return std::abs(x) >= 1.0 ? 0.0 : 0.5 * std::log((1.0 + x) / (1.0 - x));
  case 13:
    return std::abs(x);
  // Where the old clamps stood for a value that does not exist (the logarithm of 0 or below, an
  // exponential beyond single precision) the result is no value, and the evaluator refuses the
  // equation instead of running on with an invented one; a root of a negative value is refused
  // the same way. Clamps that keep a true value's neighbourhood stay.
  case 14:
    return x < kExpLimit ? std::exp(x) : kNoValue;
  case 15:
    return std::sqrt(x < kSqrtLimit ? x : kSqrtLimit);
  case 16:
    return x > 0.0 ? std::log(Clamped(x, kLogLow, kLogHigh)) : kNoValue;
  case 17:
    return x > 0.0 ? std::log10(Clamped(x, kLogLow, kLogHigh)) : kNoValue;
  case 18:
    return std::floor(x);
  case 19:
    return x - std::floor(x);
  default:
    return 0.0;
  }
}

std::array<char, 4> Bytes(float word) {
  std::array<char, 4> b{};
  std::memcpy(b.data(), &word, sizeof word);
  return b;
}

// The four bytes of a token as one integer: zero bytes read as blanks, letters in lower case, so
// that one comparison does what TokEq does byte by byte.
uint32_t KeyOf(std::array<char, 4> b) {
  uint32_t key = 0;
  for (char c : b) {
    auto u = static_cast<unsigned char>(c == '\0' ? ' ' : c);
    if (u >= 'A' && u <= 'Z')
      u = static_cast<unsigned char>(u - 'A' + 'a');
    key = (key << 8) | u;
  }
  return key;
}
uint32_t KeyOf(std::string_view text) {
  std::array<char, 4> b{' ', ' ', ' ', ' '};
  std::copy_n(text.begin(), std::min<size_t>(text.size(), 4), b.begin());
  return KeyOf(b);
}

enum class Tok { kNumber, kEnd, kComma, kVar, kFunc, kEquation, kRunning, kOperator };
struct TokRow {
  uint32_t key;
  Tok tok;
  Op op;
};

// Every token with its key; "$$$$" matches byte for byte (it has no letters and no blanks).
const std::vector<TokRow> &Tokens() {
  static const std::vector<TokRow> rows = [] {
    std::vector<TokRow> r = {
        {KeyOf(")"), Tok::kEnd, Op::kAdd},         {KeyOf(","), Tok::kComma, Op::kAdd},
        {KeyOf("$"), Tok::kVar, Op::kAdd},         {KeyOf("#"), Tok::kFunc, Op::kAdd},
        {KeyOf("$$$$"), Tok::kEquation, Op::kAdd}, {KeyOf("f"), Tok::kRunning, Op::kAdd}};
    for (const OpRow &o : kOps)
      r.push_back({KeyOf(o.text), Tok::kOperator, o.op});
    return r;
  }();
  return rows;
}

const TokRow *TokenOf(float w) {
  const uint32_t key = KeyOf(Bytes(w));
  for (const TokRow &row : Tokens())
    if (row.key == key)
      return &row;
  return nullptr;
}

class Evaluator {
public:
  Evaluator(double x, std::span<const float> words)
      : x_(static_cast<double>(static_cast<float>(x))),
        size_(static_cast<int32_t>(std::min<size_t>(words.size(), kCompiledCircuitWords))), words_(words) {}

  double run(int32_t q, int32_t depth) {
    if (depth > kMaxNesting)
      return refuse(Refusal::kNesting);
    if (!inside(q) || !inside(q + 1))
      return refuse(Refusal::kPosition);
    const int32_t outer = current_;
    current_ = q;
    const double value = code(q, depth);
    current_ = outer;
    return value;
  }

  Refusal refused() const { return refused_; }
  // The equation whose code was refused (a nested one where it failed inside) and why.
  int32_t refusedAt() const { return refusedAt_; }
  const std::string &domain() const { return domain_; }

private:
  double code(int32_t q, int32_t depth) {
    if (word(q) != 0.0f)
      return word(q + 1);
    std::array<double, kStackSize> stack{};
    int32_t sp = 0;
    for (int32_t p = q + 2;; ++p) {
      if (!inside(p))
        return refuse(Refusal::kNoEnd);
      const float w = word(p);
      const TokRow *tok = TokenOf(w);
      const Tok t = tok == nullptr ? Tok::kNumber : tok->tok;
      if (t == Tok::kEnd) {
        // Intermediate values are double precision; the result must fit a single-precision word.
        const double result = sp > 0 ? stack[static_cast<size_t>(sp - 1)] : 0.0;
        return std::abs(result) <= kLargestValue ? result : refuseDomain(Number(result));
      }
      if (t == Tok::kComma)
        continue;
      int32_t k = 0;
      if ((t == Tok::kVar || t == Tok::kFunc || t == Tok::kEquation) && !operandOf(++p, k))
        return 0.0;
      double value = 0.0;
      if (t == Tok::kVar) {
        if (!inside(k))
          return refuse(Refusal::kPosition);
        value = word(k);
      } else if (t == Tok::kEquation) {
        value = run(k, depth + 1);
        if (refused_ != Refusal::kNone)
          return 0.0;
      } else if (t == Tok::kFunc) {
        if (k < 1 || k > 21)
          return refuse(Refusal::kFunction);
        const int32_t need = k == 21 ? 3 : (k == 20 ? 2 : 1);
        if (sp < need)
          return refuse(Refusal::kOperands);
        double *top = &stack[static_cast<size_t>(sp - need)];
        if (k == 21)
          value = top[0] != 0.0 ? top[1] : top[2];
        else if (k == 20)
          value = std::fmod(top[0], top[1]);
        else
          value = Function1(k, top[0]);
        if (!Finite(value)) {
          const std::string name(k <= 19 ? kFunctionNames[static_cast<size_t>(k - 1)] : "mod");
          return refuseDomain(name + "(" + Number(top[0]) + (k == 20 ? ", " + Number(top[1]) : "") + ")");
        }
        sp -= need;
      } else if (t == Tok::kRunning) {
        value = x_;
      } else if (t == Tok::kOperator) {
        if (sp < 2)
          return refuse(Refusal::kOperands);
        const double a = stack[static_cast<size_t>(sp - 2)], b = stack[static_cast<size_t>(sp - 1)];
        value = Apply(tok->op, a, b);
        if (!Finite(value))
          return refuseDomain(Number(a) + " " + std::string(OpText(tok->op)) + " " + Number(b));
        sp -= 2;
      } else {
        value = w;
      }
      if (sp >= kStackSize)
        return refuse(Refusal::kStackFull);
      stack[static_cast<size_t>(sp++)] = value;
    }
  }

  bool inside(int32_t p) const { return p >= 1 && p <= size_; }
  float word(int32_t p) const { return words_[static_cast<size_t>(p - 1)]; }

  // The operand word at p truncated to an integer.
  bool operandOf(int32_t p, int32_t &k) {
    if (!inside(p)) {
      refuse(Refusal::kNoEnd);
      return false;
    }
    const float v = word(p);
    if (!(std::abs(v) < 2.0e9f)) {
      refuse(Refusal::kPosition);
      return false;
    }
    k = static_cast<int32_t>(v);
    return true;
  }

  double refuse(Refusal r) {
    if (refused_ == Refusal::kNone) {
      refused_ = r;
      refusedAt_ = current_;
    }
    return 0.0;
  }

  double refuseDomain(const std::string &what) {
    if (refused_ == Refusal::kNone)
      domain_ = what + " has no finite single-precision value";
    return refuse(Refusal::kDomain);
  }

  static bool Finite(double v) { return std::isfinite(v); }
  static std::string Number(double v) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%g", v);
    return text.data();
  }

  double x_;
  int32_t size_;
  std::span<const float> words_;
  Refusal refused_ = Refusal::kNone;
  int32_t current_ = 0;
  int32_t refusedAt_ = 0;
  std::string domain_;
};

} // namespace

int32_t TokEq(float word, std::string_view text) {
  if (text.empty())
    return 0;
  const std::array<char, 4> b = Bytes(word);
  for (size_t i = 0; i < b.size(); ++i) {
    const char c = b[i];
    if (i >= text.size()) {
      if (c != ' ' && c != '\0')
        return 0;
    } else if (std::tolower(static_cast<unsigned char>(c)) !=
               std::tolower(static_cast<unsigned char>(text[i]))) {
      return 0;
    }
  }
  return 1;
}

bool IsExprMark(float word) {
  const std::array<char, 4> b = Bytes(word);
  return b[0] == '$' && b[1] == '$' && b[2] == '$' && b[3] == '$';
}

void EvalExpr(double x, std::span<const float> words, int32_t position, double &value) {
  Evaluator e(x, words);
  value = e.run(position, 0);
  if (e.refused() == Refusal::kNone)
    return;
  value = 0.0;
  common::SetErrFlag(1);
  const std::string reason =
      e.refused() == Refusal::kDomain ? e.domain() : std::string(ReasonText(e.refused()));
  // The equation is named by its circuit-file line where the reader recorded one.
  for (const auto &[at, line] : cktReader().equationLines)
    if (at == e.refusedAt() && line > 0) {
      const common::MessageArg args[] = {common::MessageArg::Int(line), common::MessageArg::Text(reason)};
      ReportAtPlace(PlaceOfLine(line), common::msgkey::kEquationDomain, args);
      return;
    }
  common::msg_report_key_plain(common::kSevError, common::msgkey::kEquationRefused, position, reason);
}

} // namespace qjeng
