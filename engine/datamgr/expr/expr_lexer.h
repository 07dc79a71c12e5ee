// The lexer of response expressions: hands out the tokens of one text on demand. A token's
// position is the 1-based offset of its first character. Words keep their written text; `upper`
// is the same text in capitals, which is how the parser compares words (the language does not
// heed case).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "engine/datamgr/expr/expr_grammar.h"

namespace qjeng::dm {

struct ExprToken {
  ExprTok kind = ExprTok::kEnd;
  std::string text;  // as written
  std::string upper; // text in capitals
  int32_t position = 0;
  bool error = false; // a text the language does not know; `text` holds it
};

class ExprLexer {
public:
  explicit ExprLexer(std::string_view text) : text_(text) {}
  // The token k places ahead (0: the next one). At the end: kEnd tokens; after an error, the error
  // token and then nothing more.
  const ExprToken &Peek(size_t k = 0);
  ExprToken Take();

private:
  void LexOne();
  void Push(ExprTok kind, size_t from, size_t to);
  void PushError(size_t from, size_t to);
  bool LexNumber();
  bool LexWord();
  bool LexCompound(size_t from, size_t wordEnd, std::string_view upper);
  bool LexPolar();
  bool LexOption();
  size_t SkipBlanks(size_t at) const;

  std::string_view text_;
  size_t at_ = 0;
  bool stopped_ = false;
  std::deque<ExprToken> ahead_;
};

// Word classes of the language, by the word in capitals.
bool ExprIsFunction(std::string_view upper);    // a function taking '(' sum ')' (197 to 232, 296, 297, 304)
bool ExprIsFigure(std::string_view upper);      // a two-port figure of merit word
bool ExprIsDigMod(std::string_view upper);      // a digital-modulation word
bool ExprIsNoiseSpec(std::string_view upper);   // a noise-spectrum word
int32_t ExprUnitFamily(std::string_view upper); // 0 none, else the production of the unit

} // namespace qjeng::dm
