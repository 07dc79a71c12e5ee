// The recursive-descent parser of response expressions. Every parse routine reduces its
// production after its children, left to right: the post-order an LR parse gives, so the work
// value changes exactly as the semantic actions expect. The symbols of the production being
// reduced stay on the symbol stack while its reduce callback runs (GetRhsValue, GetRhsLexeme).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/datamgr/expr/expr_lexer.h"
#include "engine/datamgr/expr/expr_value.h"

namespace qjeng::dm {

class ExprParser;

// Runs the action of a production and answers the value of the reduced symbol (null for the
// whole expression, production 3, and after an error).
using ExprReduceFn = std::unique_ptr<ExprValue> (*)(ExprParser &parser, int32_t production, int32_t rhsLength,
                                                    ExprValue &work);
// A syntax error at a token (its position from 1 and its text); at the end of the text, "eof" with
// the text's length as the position (0 for an empty text).
using ExprSyntaxErrorFn = void (*)(ExprValue &work, int32_t position, std::string_view lexeme);
// A text the language does not know.
using ExprLexErrorFn = void (*)(ExprParser &parser, std::string_view lexeme);

struct ExprSymbol {
  int32_t production = 0; // 0 for a token
  std::string lexeme;     // a token's text
  int32_t position = 0;
  std::unique_ptr<ExprValue> value; // a reduced symbol's value
};

class ExprParser {
public:
  ExprParser(std::string_view text, ExprValue &work, ExprReduceFn reduce, ExprSyntaxErrorFn onSyntax,
             ExprLexErrorFn onLex);
  // Parses the whole text; true when it was reduced to the whole expression without an error or
  // an abort.
  bool Parse();

  // The production being reduced: its right-hand side symbol i (from 0).
  int32_t RhsLength() const { return static_cast<int32_t>(symbols_.size() - rhsBase_); }
  const ExprValue *RhsValue(int32_t i) const;
  std::string_view RhsLexeme(int32_t i) const;
  int32_t RhsPosition(int32_t i) const;

  // Set by an action that found an error: the parse stops after the action.
  void SetAbort() { abort_ = true; }
  bool Aborted() const { return abort_; }
  bool ErrorFlag() const { return error_; }
  ExprValue &Work() { return work_; }

  // Deepest nesting of parentheses, unary signs and powers that the parser follows.
  static constexpr int32_t kMaxDepth = 200;

private:
  struct Stop {};

  const ExprToken &Peek(size_t k = 0);
  bool IsWord(size_t k, std::string_view upper);
  bool IsPunct(size_t k, char c);
  bool IsKind(size_t k, ExprTok kind);
  bool IsNumberToken(size_t k);
  void Shift();
  void ShiftMerged(); // ',' and '-' as the one symbol ",-"
  void ExpectPunct(char c);
  void ExpectWord(std::string_view upper);
  [[noreturn]] void SyntaxError();
  size_t Mark() const { return symbols_.size(); }
  void Reduce(int32_t production, size_t base);
  size_t MatchingClose(size_t k); // the place of the '>' that closes the '<' at k; 0 when none

  void ParseInput();
  bool StartsRunVarList();
  void ParseRunVar();
  void ParseSum();
  void ParseProduct();
  void ParseFactor();
  void ParsePrimary();
  void ParseNumber();
  void ParseIndex();
  void ParsePorts(bool onePort = false);
  void ParseHarm();
  void ParseHterm();
  void ParseHsum();
  void ParseHunary();
  void ParseHatom();
  void ParsePspec();
  void ParseVspec();
  void ParseVspecNamed();
  void ParseOpts();
  void ParseTerms();
  void ParseTerm();
  void ParseCircle();
  void ParseLevel();
  void ParseMapping();
  void ParseTransform(int32_t kind);
  void ParseNlist();
  // A list of values with one unit: '=' first, then ',' before every further value.
  void ParseUnitList(int32_t family);
  void ParseSignedUnit(int32_t family);
  void ParseUnitValue(int32_t family);
  int32_t UnitFamilyAhead(); // the unit family of the first value after '=' (0 none)
  void ParseOptsIf();

  ExprLexer lexer_;
  int32_t length_; // of the text
  ExprValue &work_;
  ExprReduceFn reduce_;
  ExprSyntaxErrorFn onSyntax_;
  ExprLexErrorFn onLex_;
  std::vector<ExprSymbol> symbols_;
  size_t rhsBase_ = 0;
  int32_t depth_ = 0;
  bool abort_ = false;
  bool error_ = false;
  bool done_ = false;
};

// Unit families of value lists, by the production of their plain unit.
inline constexpr int32_t kUnitFamilyVolt = 28;
inline constexpr int32_t kUnitFamilyAmpere = 32;
inline constexpr int32_t kUnitFamilyWatt = 39;
inline constexpr int32_t kUnitFamilyHertz = 49;
inline constexpr int32_t kUnitFamilyDecibel = 53;
inline constexpr int32_t kUnitFamilySecond = 100;
inline constexpr int32_t kUnitFamilyIndex = 95; // a list of integers without unit
// The family of a unit production (28 to 55, 100 to 104); 0 for any other.
int32_t ExprUnitFamilyOf(int32_t unitProduction);
// The names of the functions of the expressions ("MAG", "DB", ...), for the nearest one to a
// misspelt name.
std::vector<std::string_view> ExprFunctionNames();

} // namespace qjeng::dm
