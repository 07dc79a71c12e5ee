#include "engine/datamgr/expr/expr_parser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/msg/message_capture.h"
#include "engine/datamgr/expr/expr_front.h"

namespace qjeng::dm {
namespace {

// Records every reduction as "p N" and the lexemes of its tokens (the form exprdump prints).
std::vector<std::string> *gLines = nullptr;

bool Record(ExprParser &parser, int32_t production, ExprValue &work) {
  std::string line = "p " + std::to_string(production);
  for (int32_t i = 0; i < parser.RhsLength(); ++i)
    if (GetRhsValue(parser, i) == nullptr)
      line += " " + std::string(GetRhsLexeme(parser, i));
  gLines->push_back(line);
  return RecordProduction(parser, production, work);
}

class Recording {
public:
  Recording() {
    table_.fill(&Record);
    SetExprActions(&table_);
    gLines = &lines_;
  }
  ~Recording() {
    SetExprActions(nullptr);
    gLines = nullptr;
  }
  Recording(const Recording &) = delete;
  Recording &operator=(const Recording &) = delete;

  // The reductions of one text; false when it does not parse.
  bool Parse(const std::string &text, std::vector<std::string> &out) {
    lines_.clear();
    ExprValue work;
    const bool ok = RunExprParse(text, work);
    out = lines_;
    return ok;
  }
  std::vector<int32_t> Productions(const std::string &text, bool &ok) {
    std::vector<std::string> lines;
    ok = Parse(text, lines);
    std::vector<int32_t> p;
    for (const std::string &l : lines)
      p.push_back(std::atoi(l.c_str() + 2));
    return p;
  }

private:
  ExprActionTable table_{};
  std::vector<std::string> lines_;
};

std::string SourceFile(const std::string &name) {
  const char *root = std::getenv("ORV_SOURCE_DIR");
  return std::string(root != nullptr ? root : ".") + "/engine/datamgr/expr/testdata/" + name;
}

std::vector<std::string> CorpusLines() {
  std::ifstream in(SourceFile("expr_corpus.txt"));
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);)
    if (!l.empty())
      lines.push_back(l);
  return lines;
}

// Every text of the grammar document's corpus parses, and its reductions are those of the
// committed golden file (which the document's review compares with the production table).
TEST(ExprParser, CorpusParsesWithTheGoldenReductions) {
  Recording rec;
  const std::vector<std::string> corpus = CorpusLines();
  ASSERT_GT(corpus.size(), 200u);
  std::ostringstream all;
  std::set<int32_t> seen;
  for (const std::string &text : corpus) {
    std::vector<std::string> lines;
    common::MessageCapture capture;
    EXPECT_TRUE(rec.Parse(text, lines)) << text << "\n" << capture.texts();
    all << "> " << text << "\n";
    for (const std::string &l : lines) {
      all << l << "\n";
      seen.insert(std::atoi(l.c_str() + 2));
    }
  }
  std::ifstream golden(SourceFile("expr_corpus.golden"));
  std::stringstream expected;
  expected << golden.rdbuf();
  EXPECT_EQ(all.str(), expected.str());

  // Every production with a written form is reached by the corpus; none without one.
  for (int32_t p = 1; p < kExprProductionCount; ++p)
    EXPECT_EQ(seen.count(p) == 1, !ExprProductionAt(p).rhs.empty()) << "production " << p;
}

// A random tree of sums, products, powers, signs, parentheses, literals and function calls: the
// text it is written as reduces in the post-order of the tree.
struct Node {
  enum Kind { kAdd, kSub, kMul, kDiv, kPow, kNeg, kParen, kInt, kReal, kFunc } kind;
  std::unique_ptr<Node> a, b;
  int32_t function = 0; // production of a function call
  std::string literal;
};

std::unique_ptr<Node> RandomTree(std::mt19937 &rng, int depth) {
  auto node = std::make_unique<Node>();
  const int pick = depth <= 0 ? static_cast<int>(rng() % 2) + 7 : static_cast<int>(rng() % 10);
  static const int32_t kFunctions[] = {197, 203, 210, 222, 228, 296, 304};
  static const char *kNames[] = {"MAG", "DB", "SIN", "SQRT", "MAX", "MA", "DERIV"};
  switch (pick) {
  case 0:
  case 1:
  case 2:
  case 3:
  case 4:
    node->kind = static_cast<Node::Kind>(pick);
    node->a = RandomTree(rng, depth - 1);
    node->b = RandomTree(rng, depth - 1);
    break;
  case 5:
  case 6:
    node->kind = static_cast<Node::Kind>(pick);
    node->a = RandomTree(rng, depth - 1);
    break;
  case 7:
    node->kind = Node::kInt;
    node->literal = std::to_string(rng() % 100);
    break;
  case 8:
    node->kind = Node::kReal;
    node->literal = std::to_string(rng() % 100) + "." + std::to_string(rng() % 10);
    break;
  default: {
    const size_t f = rng() % 7;
    node->kind = Node::kFunc;
    node->function = kFunctions[f];
    node->literal = kNames[f];
    node->a = RandomTree(rng, depth - 1);
  }
  }
  return node;
}

// Contexts of the grammar, loosest first.
enum Ctx { kSumCtx, kProductCtx, kFactorCtx, kPrimaryCtx };

bool Fits(const Node &n, Ctx ctx) {
  switch (n.kind) {
  case Node::kAdd:
  case Node::kSub:
    return ctx == kSumCtx;
  case Node::kMul:
  case Node::kDiv:
    return ctx <= kProductCtx;
  case Node::kNeg:
  case Node::kPow:
    return ctx <= kFactorCtx;
  default:
    return true;
  }
}

// Wraps every node that does not fit where it stands in parentheses.
void Fit(std::unique_ptr<Node> &n, Ctx ctx) {
  Ctx left = kSumCtx, right = kSumCtx;
  switch (n->kind) {
  case Node::kAdd:
  case Node::kSub:
    left = kSumCtx;
    right = kProductCtx;
    break;
  case Node::kMul:
  case Node::kDiv:
    left = kProductCtx;
    right = kFactorCtx;
    break;
  case Node::kPow:
    left = kPrimaryCtx;
    right = kFactorCtx;
    break;
  case Node::kNeg:
    left = kFactorCtx;
    break;
  default:
    break;
  }
  if (n->a)
    Fit(n->a, left);
  if (n->b)
    Fit(n->b, right);
  if (!Fits(*n, ctx)) {
    auto p = std::make_unique<Node>();
    p->kind = Node::kParen;
    p->a = std::move(n);
    n = std::move(p);
  }
}

std::string Text(const Node &n) {
  switch (n.kind) {
  case Node::kAdd:
    return Text(*n.a) + " + " + Text(*n.b);
  case Node::kSub:
    return Text(*n.a) + " - " + Text(*n.b);
  case Node::kMul:
    return Text(*n.a) + " * " + Text(*n.b);
  case Node::kDiv:
    return Text(*n.a) + " / " + Text(*n.b);
  case Node::kPow:
    return Text(*n.a) + "^" + Text(*n.b);
  case Node::kNeg:
    return "-" + Text(*n.a);
  case Node::kParen:
    return "(" + Text(*n.a) + ")";
  case Node::kFunc:
    return n.literal + "(" + Text(*n.a) + ")";
  default:
    return n.literal;
  }
}

void PostOrder(const Node &n, Ctx ctx, std::vector<int32_t> &out);

void Primary(const Node &n, std::vector<int32_t> &out) {
  switch (n.kind) {
  case Node::kInt:
    out.insert(out.end(), {20, 12});
    break;
  case Node::kReal:
    out.insert(out.end(), {22, 12});
    break;
  case Node::kParen:
    PostOrder(*n.a, kSumCtx, out);
    out.push_back(6);
    break;
  case Node::kFunc:
    PostOrder(*n.a, kSumCtx, out);
    out.push_back(n.function);
    break;
  default:
    FAIL() << "not a primary";
  }
}

// The reductions of n standing in a context (sum, product, factor), as the grammar makes them.
void PostOrder(const Node &n, Ctx ctx, std::vector<int32_t> &out) {
  if (ctx == kSumCtx) {
    if (n.kind == Node::kAdd || n.kind == Node::kSub) {
      PostOrder(*n.a, kSumCtx, out);
      PostOrder(*n.b, kProductCtx, out);
      out.push_back(n.kind == Node::kAdd ? 5 : 7);
    } else {
      PostOrder(n, kProductCtx, out);
      out.push_back(4);
    }
    return;
  }
  if (ctx == kProductCtx) {
    if (n.kind == Node::kMul || n.kind == Node::kDiv) {
      PostOrder(*n.a, kProductCtx, out);
      PostOrder(*n.b, kFactorCtx, out);
      out.push_back(n.kind == Node::kMul ? 9 : 10);
    } else {
      PostOrder(n, kFactorCtx, out);
      out.push_back(47);
    }
    return;
  }
  if (n.kind == Node::kNeg) {
    PostOrder(*n.a, kFactorCtx, out);
    out.push_back(8);
  } else if (n.kind == Node::kPow) {
    Primary(*n.a, out);
    PostOrder(*n.b, kFactorCtx, out);
    out.push_back(11);
  } else {
    Primary(n, out);
    out.push_back(59);
  }
}

TEST(ExprParser, RandomTreesReduceInPostOrder) {
  Recording rec;
  std::mt19937 rng(20261213);
  for (int i = 0; i < 400; ++i) {
    std::unique_ptr<Node> tree = RandomTree(rng, 1 + i % 6);
    Fit(tree, kSumCtx);
    std::vector<int32_t> expected;
    PostOrder(*tree, kSumCtx, expected);
    expected.insert(expected.end(), {1, 3});
    const std::string text = Text(*tree);
    bool ok = false;
    EXPECT_EQ(rec.Productions(text, ok), expected) << text;
    EXPECT_TRUE(ok) << text;
  }
}

// The right-hand side of a production is visible to its action, numbered from 0.
TEST(ExprParser, ActionsSeeTheirRightHandSide) {
  Recording rec;
  std::vector<std::string> lines;
  ASSERT_TRUE(rec.Parse("S9,10;ckt=AMP", lines));
  const std::vector<std::string> expected = {"p 98 9,10", "p 15 ckt=AMP", "p 126 ;", "p 128", "p 131 S",
                                             "p 59",      "p 47",         "p 4",     "p 1",   "p 3"};
  EXPECT_EQ(lines, expected);
  ASSERT_TRUE(rec.Parse("MCS21(0.5,2)", lines));
  EXPECT_EQ(lines[0], "p 96 21");
  EXPECT_EQ(lines[4], "p 23 ,"); // the ratio item: rhs(4) of production 260
  EXPECT_EQ(lines[5], "p 260 MCS ( )");
}

// The two marker words of the response lists stand alone: "DATA" is the data-file term without
// its file clause, "VProbe" the voltage-probe term without a node; neighbouring words stay errors.
TEST(ExprParser, ListMarkersAloneAreTermsOfTheirProductions) {
  Recording rec;
  struct Case {
    const char *text;
    std::vector<std::string> head; // the first reductions
  };
  const Case cases[] = {
      {"DATA", {"p 300 DATA", "p 302"}},
      {"data;colnum=2", {"p 300 data", "p 301 ;colnum=2", "p 302"}},
      {"DATA file=a.dat", {"p 300 DATA file=a.dat", "p 302"}},
      {"VProbe", {"p 298 VProbe"}},
      {"vprobe", {"p 298 vprobe"}},
      {"VProbe<H1>", {"p 95 1", "p 88 H", "p 90 < >", "p 299 VProbe"}},
  };
  for (const Case &c : cases) {
    std::vector<std::string> lines;
    common::MessageCapture capture;
    ASSERT_TRUE(rec.Parse(c.text, lines)) << c.text << "\n" << capture.texts();
    ASSERT_GE(lines.size(), c.head.size()) << c.text;
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + c.head.size()), c.head) << c.text;
  }
  for (const char *bad : {"VProbes", "DATAS", "DATA DATA", "VProbe(x)"}) {
    std::vector<std::string> lines;
    common::MessageCapture capture;
    EXPECT_FALSE(rec.Parse(bad, lines)) << bad;
  }
}

// Deep nesting and long texts end in a report, never a crash.
TEST(ExprParser, DeepAndLongTextsStayBounded) {
  Recording rec;
  common::MessageCapture capture;
  std::vector<std::string> lines;
  const std::string deep = std::string(5000, '(') + "1" + std::string(5000, ')');
  EXPECT_FALSE(rec.Parse(deep, lines));
  EXPECT_TRUE(capture.contains("Syntax error in the expression at position")) << capture.texts();
  std::string nested = "1";
  for (int i = 0; i < 40; ++i)
    nested = "(" + nested + ")";
  EXPECT_TRUE(rec.Parse(nested, lines));
  std::string longSum = "S21";
  for (int i = 0; i < 20000; ++i)
    longSum += "+S21";
  EXPECT_TRUE(rec.Parse(longSum, lines));
  EXPECT_EQ(lines.size(), 20001u * 6 + 2);
}

} // namespace
} // namespace qjeng::dm
