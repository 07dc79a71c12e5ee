/*
 * Feeds short texts to ExprLexer and compares what comes out. Tokens drains a lexer into one
 * string of class, text and position per token, so a table of texts and expected strings covers
 * the lexeme classes and the errors. Separate tests check that an error stays the next token and
 * that unit words map to their production numbers.
 */
#include "engine/datamgr/expr/expr_lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qjeng::dm {
namespace {

// "class:text@position" per token, up to the end or the error ("!text@position").
std::string Tokens(const std::string &text) {
  // The lexer keeps a view, not a copy, so `text` must outlive it.
  ExprLexer lexer(text);
  std::string out;
  // The bound ends the loop even if the lexer stopped advancing and repeated a token.
  for (int i = 0; i < 50; ++i) {
    const ExprToken t = lexer.Take();
    // Tested before the kind, because an error token also has kind kEnd.
    if (t.error) {
      out += "!" + t.text + "@" + std::to_string(t.position);
      break;
    }
    if (t.kind == ExprTok::kEnd)
      break;
    // Indexed by the value of ExprTok, so the order must follow that enum; a class added in the
    // middle shifts the names behind it.
    static const char *kNames[] = {"end",   "int",     "real",   "word",  "pair",    "polar", "ckt",
                                   "file",  "option",  "vi",     "probe", "devterm", "sv",    "op",
                                   "npdev", "termref", "digmod", "named", "punct"};
    out +=
        std::string(kNames[static_cast<int>(t.kind)]) + ":" + t.text + "@" + std::to_string(t.position) + " ";
  }
  return out;
}

TEST(ExprLexer, LexemesAndPositions) {
  struct Case {
    const char *text;
    const char *tokens;
  };
  // Each token leaves a blank behind it and an error does not, hence the blank at the end of the
  // strings without an error.
  const std::vector<Case> cases = {
      {"S21", "word:S@1 int:21@2 "},
      {"S9,10", "word:S@1 pair:9,10@2 "},
      {"S21,S12", "word:S@1 int:21@2 punct:,@4 word:S@5 int:12@6 "},
      {"DB10(S21)", "word:DB10@1 punct:(@5 word:S@6 int:21@7 punct:)@9 "},
      {"1GHz, 2 mhz", "int:1@1 word:GHz@2 punct:,@5 int:2@7 word:mhz@9 "},
      {"1e9 .5 2.5E-3", "real:1e9@1 real:.5@5 real:2.5E-3@8 "},
      {"(2 < 90)", "polar:(2 < 90)@1 "},
      {"(2 <90)", "punct:(@1 int:2@2 punct:<@4 int:90@5 punct:)@7 "},
      {"ckt = TOP.S1", "ckt:ckt = TOP.S1@1 "},
      {"DATA file=\"a b.dat\";colnum=2;sepchar=';'",
       "word:DATA@1 file:file=\"a b.dat\"@6 option:;colnum=2@20 option:;sepchar=';'@29 "},
      {"S21;z1=50", "word:S@1 int:21@2 punct:;@4 word:z@5 int:1@6 punct:=@7 int:50@8 "},
      {"V(x) I( VB1 ) Vp(x) Ip(x)", "vi:V(x)@1 vi:I( VB1 )@6 probe:Vp(x)@15 probe:Ip(x)@21 "},
      {"Vgs(Q1) Ic(Q1) Vp1(X) POds(Q1)",
       "devterm:Vgs(Q1)@1 devterm:Ic(Q1)@9 devterm:Vp1(X)@16 devterm:POds(Q1)@23 "},
      {"SV1(Q1) NPDEV2(Q1) OP(D1) TERM(R)",
       "sv:SV1(Q1)@1 npdev:NPDEV2(Q1)@9 op:OP(D1)@20 termref:TERM(R)@27 "},
      {"ich (MOD1) gs(Q1)", "digmod:ich (MOD1)@1 named:gs(Q1)@12 "},
      {"KCS GPCL(1)", "word:KC@1 word:S@3 word:GPC@5 word:L@8 punct:(@9 int:1@10 punct:)@11 "},
      {"p1ib2 Tone1 MAPS21[", "word:p1ib@1 int:2@5 word:Tone@7 int:1@11 word:MAPS@13 int:21@17 punct:[@19 "},
      {"5MA", "int:5@1 word:MA@2 "},
      {"S21 @", "word:S@1 int:21@2 !@@5"},
      {"S21\x01", "word:S@1 int:21@2 !\x01@4"},
      {"foo+1", "!foo@1"},
      {"5x", "int:5@1 !x@2"},
      {"V(x", "!V(x@1"},
      {"DATA file=\"open", "word:DATA@1 !file=\"open@6"},
      {"", ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
}

// After an error the lexer gives the error again, and nothing past it.
TEST(ExprLexer, ErrorStaysTheNextToken) {
  ExprLexer lexer("S21 @ S12");
  // These two calls remove "S" and 21, which leaves the '@' at the front.
  lexer.Take();
  lexer.Take();
  EXPECT_TRUE(lexer.Peek(0).error);
  // Nothing is queued past the error, so looking further ahead gives the same token.
  EXPECT_TRUE(lexer.Peek(3).error);
  EXPECT_TRUE(lexer.Take().error);
  EXPECT_EQ(lexer.Take().text, "@");
}

TEST(ExprLexer, UnitWordsAndFamilies) {
  EXPECT_EQ(ExprUnitFamily("MHZ"), 51);
  EXPECT_EQ(ExprUnitFamily("MA"), 33);
  EXPECT_EQ(ExprUnitFamily("DBM"), 55);
  // Shares its number with "S".
  EXPECT_EQ(ExprUnitFamily("SEC"), 100);
  EXPECT_EQ(ExprUnitFamily("OHM"), 0);
}

} // namespace
} // namespace qjeng::dm
