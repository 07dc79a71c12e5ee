// The response-expression language: its productions, numbered 1 to 304 as the semantic actions
// know them, and the lexeme classes of its tokens. docs/expressions.md ("Response
// expressions") is the reader's copy of both.
#pragma once

#include <cstdint>
#include <string_view>

namespace qjeng::dm {

inline constexpr int32_t kExprProductionCount = 305; // numbers 0 (none) to 304

struct ExprProduction {
  int32_t number;
  std::string_view lhs;
  std::string_view rhs; // empty: the number has no written form
};

// The production of that number; an empty one (number 0) outside 1 to 304.
const ExprProduction &ExprProductionAt(int32_t number);

// Lexeme classes.
enum class ExprTok : int32_t {
  kEnd,
  kInt,        // digits
  kReal,       // digits with a point or an exponent
  kWord,       // a word of the language (keyword, function, unit after a number, option word)
  kPair,       // a port pair written with a comma: "9,10"
  kPolar,      // "(2 < 90)"
  kCkt,        // "ckt=AMP.SUB"
  kFile,       // "file=name.dat", "file=\"a name.dat\""
  kOption,     // ";colnum=2", ";sepchar=';'"
  kViName,     // "V(n1)", "I(VB1)"
  kProbe,      // "Vp(X1)", "Ip(X1)", and "VProbe" alone (no name)
  kDevTerm,    // "Vgs(Q1)", "Ic(Q1)", "POds(Q1)", "PFgs(Q1)"
  kSvTerm,     // "SV1(Q1)"
  kOpTerm,     // "OP(D1)"
  kNpDev,      // "NPDEV1(Q1)"
  kTermRef,    // "TERM(REF1)"
  kDigModName, // "ich (MOD1)"
  kNamed,      // "gs(Q1)": any other name with a name in parentheses
  kPunct,      // one of + - * / ^ ( ) , ; = < > [ ] @
};

} // namespace qjeng::dm
