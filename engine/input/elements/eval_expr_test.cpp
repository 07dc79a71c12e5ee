#include "engine/input/elements/eval_expr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/input/block_readers.h"
#include "engine/input/elements/named_values.h"

namespace qjeng {
namespace {

// A small compiled-circuit image: code words placed from position q on.
class Image {
public:
  Image() : words_(kCompiledCircuitWords, 0.0f) {}
  int32_t at() const { return next_; }
  Image &code(std::string_view token) { return put(CodeWord(token)); }
  Image &num(float v) { return put(v); }
  Image &put(float w) {
    words_[static_cast<size_t>(next_ - 1)] = w;
    ++next_;
    return *this;
  }
  // Starts an equation at the next position: marker 0 and the constant word.
  int32_t begin() {
    const int32_t q = next_;
    put(0.0f).put(0.0f);
    return q;
  }
  void set(int32_t pos, float w) { words_[static_cast<size_t>(pos - 1)] = w; }
  // Back to a fresh image: only the words written so far need clearing.
  void clear() {
    std::fill(words_.begin(), words_.begin() + (next_ - 1), 0.0f);
    next_ = 51;
  }
  double eval(int32_t q, double x = 0.0) const {
    double v = -123.0;
    EvalExpr(x, words_, q, v);
    return v;
  }
  std::vector<float> &words() { return words_; }

private:
  std::vector<float> words_;
  int32_t next_ = 51;
};

double Fn(int32_t number, const std::vector<float> &args) {
  Image im;
  const int32_t q = im.begin();
  for (float a : args)
    im.num(a);
  im.code("#").num(static_cast<float>(number)).code(")");
  return im.eval(q);
}

double Bin(std::string_view op, float a, float b) {
  Image im;
  const int32_t q = im.begin();
  im.num(a).num(b).code(op).code(")");
  return im.eval(q);
}

TEST(EvalExpr, EdgeCasesOfTheTable) {
  {
    Image im;
    const int32_t q = im.begin();
    im.code(")");
    EXPECT_EQ(im.eval(q), 0.0);
  }
  {
    Image im;
    const int32_t q = im.at();
    im.num(1.0f).num(7.5f).code("$"); // a constant: no code read, not even the bad "$" after it
    EXPECT_EQ(im.eval(q), 7.5);
  }
  EXPECT_NEAR(Fn(14, {87.0f}), std::exp(87.0), std::exp(87.0) * 1e-12);
  {
    Image im; // 1e40 only arises as an intermediate value
    const int32_t q = im.begin();
    im.num(1e20f).num(1e20f).code("*").code("#").num(15.0f).code(")");
    EXPECT_NEAR(im.eval(q), 1e19, 1e7);
  }
  EXPECT_NEAR(Fn(16, {1e-40f}), -85.196, 1e-3) << "a tiny argument keeps its clamp";
  EXPECT_NEAR(Fn(17, {1e-40f}), -37.0, 1e-12);
  EXPECT_EQ(Fn(11, {0.5f}), 0.0);
  EXPECT_EQ(Fn(12, {1.0f}), 0.0);
  EXPECT_EQ(Fn(18, {-1.5f}), -2.0);
  EXPECT_EQ(Fn(19, {-1.5f}), 0.5);
  EXPECT_EQ(Fn(20, {-7.0f, 3.0f}), -1.0);
  EXPECT_EQ(Fn(21, {0.0f, 2.0f, 3.0f}), 3.0);
  EXPECT_EQ(Fn(21, {-1.0f, 2.0f, 3.0f}), 2.0);
  EXPECT_EQ(Bin("==", 1.0f, 1.0000005f), 1.0);
  // 0 against 1/1000000: exactly 1e-6 apart in double arithmetic, neither equal nor unequal.
  {
    Image im;
    const int32_t q = im.begin();
    im.num(0.0f).num(1.0f).num(1000000.0f).code("/").code("==").code(")");
    EXPECT_EQ(im.eval(q), 0.0);
    Image ne;
    const int32_t r = ne.begin();
    ne.num(0.0f).num(1.0f).num(1000000.0f).code("/").code("!=").code(")");
    EXPECT_EQ(ne.eval(r), 0.0);
  }
  EXPECT_EQ(Bin(">=", 2.0f, 2.0f), 1.0);
  EXPECT_EQ(Bin("<", 2.0f, 2.0f), 0.0);
  EXPECT_EQ(Bin("**", 2.0f, 10.0f), 1024.0);
  EXPECT_EQ(Bin("^", 9.0f, 0.5f), 3.0);
}

TEST(EvalExpr, VariablesRunningVariableAndNestedEquations) {
  Image im;
  im.set(40, 2.5f);
  const int32_t inner = im.begin();
  im.code("f").num(2.0f).code("*").code(")");
  const int32_t outer = im.begin();
  im.code("$$$$").num(static_cast<float>(inner)).code("$").num(40.0f).code("+").code(")");
  EXPECT_DOUBLE_EQ(im.eval(inner, 3.0), 6.0);
  EXPECT_DOUBLE_EQ(im.eval(outer, 3.0), 8.5);
  // The running variable is taken in single precision.
  EXPECT_EQ(im.eval(inner, 0.1), 2.0 * static_cast<double>(0.1f));
}

TEST(EvalExpr, RefusedCodeGivesZeroTheFlagAndAMessage) {
  std::vector<std::function<int32_t(Image &)>> builds = {
      // two equations that refer to each other
      [](Image &im) {
        const int32_t a = im.begin();
        im.code("$$$$");
        const int32_t link = im.at();
        im.num(0.0f).code(")");
        const int32_t b = im.begin();
        im.code("$$$$").num(static_cast<float>(a)).code(")");
        im.set(link, static_cast<float>(b));
        return a;
      },
      // 51 pushes
      [](Image &im) {
        const int32_t q = im.begin();
        for (int i = 0; i < 51; ++i)
          im.num(1.0f);
        im.code(")");
        return q;
      },
      // function 22
      [](Image &im) {
        const int32_t q = im.begin();
        im.num(1.0f).code("#").num(22.0f).code(")");
        return q;
      },
      // a variable outside the array
      [](Image &im) {
        const int32_t q = im.begin();
        im.code("$").num(60000.0f).code(")");
        return q;
      },
      // an operator without operands
      [](Image &im) {
        const int32_t q = im.begin();
        im.code("+").code(")");
        return q;
      },
      // a start outside the array
      [](Image &) { return 50000; },
  };
  for (size_t i = 0; i < builds.size(); ++i) {
    Image im;
    const int32_t q = builds[i](im);
    common::MessageCapture capture;
    common::errorWords().ErrFlag = 0;
    EXPECT_EQ(im.eval(q), 0.0) << i;
    EXPECT_EQ(common::errorWords().ErrFlag, 1) << i;
    EXPECT_TRUE(capture.contains("cannot be evaluated")) << i << capture.texts();
    common::errorWords().ErrFlag = 0;
  }
}

TEST(EvalExpr, DomainErrorsAreRefusedWithTheOperands) {
  struct Case {
    std::function<double()> eval;
    const char *said;
  };
  const Case cases[] = {
      {[] { return Fn(16, {0.0f}); }, "log(0)"},
      {[] { return Fn(17, {-5.0f}); }, "log10(-5)"},
      {[] { return Fn(15, {-1.0f}); }, "sqrt(-1)"},
      {[] { return Fn(14, {1000.0f}); }, "exp(1000)"},
      {[] { return Fn(4, {2.0f}); }, "asin(2)"},
      {[] {
         return Fn(20, {1.0f, 0.0f});
       },
       "mod(1, 0)"},
      {[] { return Bin("/", 1.0f, 0.0f); }, "1 / 0"},
      {[] { return Bin("^", 1e30f, 2.0f); }, "1e+60"},
      {[] { return Bin("^", 1e30f, 20.0f); }, "1e+30 ^ 20"},
  };
  for (const Case &c : cases) {
    common::MessageCapture capture;
    common::errorWords().ErrFlag = 0;
    EXPECT_EQ(c.eval(), 0.0) << c.said;
    EXPECT_EQ(common::errorWords().ErrFlag, 1) << c.said;
    common::msg_flush();
    EXPECT_TRUE(capture.contains(std::string(c.said) + " has no finite")) << c.said << "\n"
                                                                          << capture.texts();
  }
  common::errorWords().ErrFlag = 0;
}

TEST(EvalExpr, CodeWithoutEndReadsNoWordOutsideTheArray) {
  // Every word a number: the evaluation runs to the end of the array and stops there.
  std::vector<float> words(kCompiledCircuitWords, 1.0f);
  words[49998] = 0.0f; // marker at 49999, constant word at 50000, code would follow
  common::MessageCapture capture;
  double v = -1.0;
  EvalExpr(0.0, words, 49999, v);
  EXPECT_EQ(v, 0.0);
  std::mt19937 gen(7);
  std::uniform_int_distribution<uint32_t> bits;
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<float> junk(300);
    for (float &w : junk) {
      const uint32_t b = bits(gen);
      std::memcpy(&w, &b, sizeof w);
    }
    junk[0] = 0.0f;
    EvalExpr(1.0, junk, 1, v); // any result; it must end without reading past the span
  }
  common::errorWords().ErrFlag = 0;
}

TEST(TokEq, LettersBlankAndZeroPadding) {
  EXPECT_EQ(TokEq(CodeWord("$"), "$"), 1);
  EXPECT_EQ(TokEq(CodeWord("$$$$"), "$"), 0);
  EXPECT_EQ(TokEq(CodeWord("F"), "f"), 1);
  char zeroPadded[4] = {'f', 0, 0, 0};
  float w = 0.0f;
  std::memcpy(&w, zeroPadded, 4);
  EXPECT_EQ(TokEq(w, "f"), 1);
  EXPECT_EQ(TokEq(w, ""), 0);
  EXPECT_TRUE(IsExprMark(CodeWord("$$$$")));
  EXPECT_FALSE(IsExprMark(CodeWord("$")));
}

// The equation language's functions, numbered by their place in this list (1 sin ... 21 if), each
// by its definition: the C library's function of that name; int(x) the largest integer not above
// x, rem(x) = x - int(x), mod(a, b) the remainder of a by b with the sign of a, if(c, a, b) = a
// where c is not 0. At the edges the language's own rules: acosh below 1 and atanh outside (-1, 1)
// give 0, sqrt takes at most 1e38 and the logarithms [1e-37, 1e38]; exp from 87.5 on and the
// logarithms of 0 and below have no value (NaN here).
struct LanguageFunction {
  std::string_view name;
  int arity;
  double (*value)(const std::vector<double> &x);
};
const LanguageFunction kLanguageFunctions[] = {
    {"sin", 1, [](const std::vector<double> &x) { return std::sin(x[0]); }},
    {"cos", 1, [](const std::vector<double> &x) { return std::cos(x[0]); }},
    {"tan", 1, [](const std::vector<double> &x) { return std::tan(x[0]); }},
    {"asin", 1, [](const std::vector<double> &x) { return std::asin(x[0]); }},
    {"acos", 1, [](const std::vector<double> &x) { return std::acos(x[0]); }},
    {"atan", 1, [](const std::vector<double> &x) { return std::atan(x[0]); }},
    {"sinh", 1, [](const std::vector<double> &x) { return std::sinh(x[0]); }},
    {"cosh", 1, [](const std::vector<double> &x) { return std::cosh(x[0]); }},
    {"tanh", 1, [](const std::vector<double> &x) { return std::tanh(x[0]); }},
    {"asinh", 1, [](const std::vector<double> &x) { return std::asinh(x[0]); }},
    {"acosh", 1, [](const std::vector<double> &x) { return x[0] < 1.0 ? 0.0 : std::acosh(x[0]); }},
    {"atanh", 1, [](const std::vector<double> &x) { return std::fabs(x[0]) < 1.0 ? std::atanh(x[0]) : 0.0; }},
    {"abs", 1, [](const std::vector<double> &x) { return std::fabs(x[0]); }},
    {"exp", 1, [](const std::vector<double> &x) { return x[0] < 87.5 ? std::exp(x[0]) : std::nan(""); }},
    {"sqrt", 1, [](const std::vector<double> &x) { return std::sqrt(std::min(x[0], 1e38)); }},
    {"log", 1,
     [](const std::vector<double> &x) {
       return x[0] > 0 ? std::log(std::clamp(x[0], 1e-37, 1e38)) : std::nan("");
     }},
    {"log10", 1,
     [](const std::vector<double> &x) {
       return x[0] > 0 ? std::log10(std::clamp(x[0], 1e-37, 1e38)) : std::nan("");
     }},
    {"int", 1, [](const std::vector<double> &x) { return std::floor(x[0]); }},
    {"rem", 1, [](const std::vector<double> &x) { return x[0] - std::floor(x[0]); }},
    {"mod", 2, [](const std::vector<double> &x) { return std::fmod(x[0], x[1]); }},
    {"if", 3, [](const std::vector<double> &x) { return x[0] != 0.0 ? x[1] : x[2]; }},
};
constexpr int kLanguageFunctionCount = static_cast<int>(std::size(kLanguageFunctions));

// Every function number against published values (the constants of standard tables, and the
// inverse hyperbolic functions at 3/4, 5/4 and 1/2, where they are ln 2, ln 2 and ln 3 / 2).
TEST(EvalExpr, FunctionNumbersGivePublishedValues) {
  struct Row {
    int number;
    std::string_view name;
    std::vector<float> args;
    double value;
  };
  const double kLn2 = 0.69314718055994531;
  const Row rows[] = {
      {1, "sin", {0.5f}, 0.479425538604203},
      {2, "cos", {0.5f}, 0.87758256189037272},
      {3, "tan", {0.5f}, 0.54630248984379051},
      {4, "asin", {0.5f}, common::kPi / 6.0},
      {5, "acos", {0.5f}, common::kPi / 3.0},
      {6, "atan", {1.0f}, common::kPi / 4.0},
      {7, "sinh", {1.0f}, 1.1752011936438015},
      {8, "cosh", {1.0f}, 1.5430806348152438},
      {9, "tanh", {1.0f}, 0.76159415595576489},
      {10, "asinh", {0.75f}, kLn2},
      {11, "acosh", {1.25f}, kLn2},
      {12, "atanh", {0.5f}, 0.54930614433405485},
      {13, "abs", {-2.5f}, 2.5},
      {14, "exp", {1.0f}, 2.7182818284590452},
      {15, "sqrt", {2.0f}, 1.414213562373095},
      {16, "log", {10.0f}, 2.3025850929940457},
      {17, "log10", {1000.0f}, 3.0},
      {18, "int", {2.75f}, 2.0},
      {18, "int", {-1.5f}, -2.0},
      {19, "rem", {2.75f}, 0.75},
      {19, "rem", {-1.5f}, 0.5},
      {20, "mod", {7.0f, 3.0f}, 1.0},
      {20, "mod", {-7.0f, 3.0f}, -1.0},
      {20, "mod", {7.0f, -3.0f}, 1.0},
      {20, "mod", {5.5f, 2.0f}, 1.5},
      {21, "if", {0.0f, 2.0f, 3.0f}, 3.0},
      {21, "if", {-0.5f, 2.0f, 3.0f}, 2.0},
  };
  for (const Row &r : rows) {
    ASSERT_LE(r.number, kLanguageFunctionCount);
    ASSERT_EQ(kLanguageFunctions[r.number - 1].name, r.name);
    EXPECT_NEAR(Fn(r.number, r.args), r.value, 4e-16 * std::fabs(r.value)) << r.name;
  }
}

// --- random programs against a plain evaluation of the same tree
struct Node {
  int kind = 0; // 0 number, 1 binary, 2 function
  float value = 0.0f;
  std::string op;
  int fn = 0;
  std::vector<Node> kids;
};

Node Random(std::mt19937 &g, int depth) {
  std::uniform_int_distribution<int> pick(0, depth > 3 ? 0 : 2);
  std::uniform_real_distribution<float> val(0.1f, 2.0f);
  Node n;
  n.kind = pick(g);
  if (n.kind == 0) {
    n.value = val(g);
  } else if (n.kind == 1) {
    static const char *ops[] = {"+", "-", "*", "/", "^", ">", "<", ">=", "<=", "==", "!="};
    n.op = ops[std::uniform_int_distribution<int>(0, 10)(g)];
    n.kids = {Random(g, depth + 1), Random(g, depth + 1)};
  } else {
    n.fn = std::uniform_int_distribution<int>(1, kLanguageFunctionCount)(g);
    for (int i = 0; i < kLanguageFunctions[n.fn - 1].arity; ++i)
      n.kids.push_back(Random(g, depth + 1));
  }
  return n;
}

double PlainValue(const Node &n);

// The evaluator refuses a value that is not finite in single precision, wherever it arises: so
// does the plain evaluation (NaN for "refused"), every operand included.
double Plain(const Node &n) {
  for (const Node &k : n.kids)
    if (std::isnan(Plain(k)))
      return std::nan("");
  const double v = PlainValue(n);
  return std::isfinite(v) ? v : std::nan("");
}

double PlainValue(const Node &n) {
  if (n.kind == 0)
    return n.value;
  if (n.kind == 1) {
    const double a = Plain(n.kids[0]);
    const double b = Plain(n.kids[1]);
    if (n.op == "+")
      return a + b;
    if (n.op == "-")
      return a - b;
    if (n.op == "*")
      return a * b;
    if (n.op == "/")
      return a / b;
    if (n.op == "^")
      return std::pow(a, b);
    if (n.op == ">")
      return a > b;
    if (n.op == "<")
      return a < b;
    if (n.op == ">=")
      return a >= b;
    if (n.op == "<=")
      return a <= b;
    if (n.op == "==")
      return std::fabs(a - b) < 1e-6;
    return std::fabs(a - b) > 1e-6;
  }
  std::vector<double> args;
  for (const Node &k : n.kids)
    args.push_back(Plain(k));
  return kLanguageFunctions[n.fn - 1].value(args);
}

void Emit(const Node &n, Image &im) {
  if (n.kind == 0) {
    im.num(n.value);
    return;
  }
  for (const Node &k : n.kids)
    Emit(k, im);
  if (n.kind == 1)
    im.code(n.op);
  else
    im.code("#").num(static_cast<float>(n.fn));
}

TEST(EvalExpr, RandomProgramsAgreeWithAPlainEvaluation) {
  std::mt19937 g(12345);
  int compared = 0;
  Image im;
  for (int trial = 0; trial < 2000; ++trial) {
    const Node tree = Random(g, 0);
    im.clear();
    const int32_t q = im.begin();
    Emit(tree, im);
    im.code(")");
    double want = Plain(tree);
    if (std::fabs(want) > std::numeric_limits<float>::max())
      want = std::nan(""); // intermediate values are double, the result must fit a single
    common::errorWords().ErrFlag = 0;
    const double got = im.eval(q);
    if (std::isnan(want)) {
      EXPECT_EQ(got, 0.0) << trial;
      EXPECT_EQ(common::errorWords().ErrFlag, 1) << trial << ": a value without a number is refused";
      continue;
    }
    EXPECT_NEAR(got, want, std::fabs(want) * 1e-12 + 1e-300) << trial;
    EXPECT_EQ(common::errorWords().ErrFlag, 0) << trial;
    ++compared;
  }
  EXPECT_GT(compared, 1000);
  common::errorWords().ErrFlag = 0;
}

} // namespace
} // namespace qjeng
