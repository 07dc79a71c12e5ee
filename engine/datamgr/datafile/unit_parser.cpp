// The data/unit parser: the number scan, the unit lexer, the recursive-descent parser whose reduce
// actions are numbered by the productions of the unit grammar, and the error collection.
#include "engine/datamgr/datafile/unit_parser.h"

#include <array>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "common/text/text.h"
#include "engine/datamgr/dm_report.h"

namespace qjeng::dm {

namespace {

// Converts a field such as "2.4GHz" to a double by reading the leading number and multiplying it
// by the factor of the unit behind it. parseDataUnit splits the field, lexUnit cuts the unit into
// tokens, and UnitParser walks them, calling reduce for each production it recognises.
// Temperatures are the exception: they replace the number by an offset formula. Lexer, parser and
// field errors all meet in the shared gUnit, which unitParserSetup clears at the start of a data
// file and reports at its end, so fields with units must be parsed between those two calls.
constexpr const char *kModule = "punitpar";
constexpr int32_t kSeverityError = 8;

// The collection of one data file.
struct UnitParserState {
  bool active = false;
  // Goes on counting after the text has stopped growing.
  int32_t errorCount = 0;
  // Cleared at a start, not at an end, so the text can still be read after it was reported.
  std::string errors;
  // Set by parseDataUnit so that the lexer and parser, which are not given the row, can name it in
  // their errors.
  int32_t row = 0;
};
// There is one state for the whole process, so one data file can be collected at a time; a second
// start is refused.
UnitParserState gUnit;

// --- Lexer. Every token keeps its text and its position in the unit text (from 1).
enum class Tok {
  // Made for the ";" and also for text that runs out without one; the parser tells the two apart
  // by the token's text.
  kEnd,
  // Valid only as the whole unit: "25c" is read, "25c*s" is a syntax error.
  kTemp,
  // Also carries words that no list knows; their factor is 1.
  kWord,
  kLogWord,
  kBase,
  kPrefix,
  // Outside an exponent the only integer accepted is "1".
  kInt,
  kStar,
  kSlash,
  kCaret,
  kOpen,
  kClose,
  // Covers both "+" and "-", and is accepted only directly after "^".
  kSign
};

struct Token {
  Tok kind = Tok::kEnd;
  std::string text;
  int32_t position = 0;
};

// Unit words whose factor production 29 gives by their leading characters.
constexpr std::array<std::string_view, 8> kScaledLeaders{"uin",   "mil", "in",  "cm",
                                                         "angst", "rad", "pct", "%"};
// Words of factor 1 that take a prefix (production 15) or stand alone (production 16).
constexpr std::array<std::string_view, 12> kBaseWords{"hz",   "s",   "sec", "v", "a", "ohm",
                                                      "ohms", "mho", "w",   "h", "f", "m"};
// Logarithmic and angle words: factor 1 (production 30).
constexpr std::array<std::string_view, 4> kLogWords{"db", "dbm", "dbw", "deg"};
// Temperature words: Celsius begins with "c", Fahrenheit with "f" (production 6).
constexpr std::array<std::string_view, 4> kTempWords{"c", "celsius", "f", "fahrenheit"};
// Prefixes that may stand alone or before a base word; "f" (femto) only before a base word.
constexpr std::array<std::string_view, 8> kPrefixes{"meg", "g", "t", "k", "n", "p", "u", "m"};

template <size_t N> bool isIn(const std::array<std::string_view, N> &set, std::string_view word) {
  for (auto w : set)
    if (w == word)
      return true;
  return false;
}

// Compares beginnings, so "inches" and "angstrom" match "in" and "angst".
bool hasScaledLeader(std::string_view word) {
  for (auto w : kScaledLeaders)
    if (word.starts_with(w))
      return true;
  return false;
}

// Unlike kPrefixes this includes "f", so "fs" can be split although a lone "f" is not a prefix.
bool isPrefixLetter(char c) { return std::string_view("gtknpumf").find(c) != std::string_view::npos; }

// Splits a run of letters into its tokens: a whole word first, then a prefix and a base word.
void lexWord(std::string_view run, int32_t position, std::vector<Token> &out) {
  auto push = [&](Tok kind, std::string_view text, int32_t at) {
    out.push_back({kind, std::string(text), at});
  };
  // Must come first: "f" is also a base word, and "77f" would otherwise stay 77 instead of
  // becoming 298.15.
  if (isIn(kTempWords, run))
    return push(Tok::kTemp, run, position);
  if (hasScaledLeader(run))
    return push(Tok::kWord, run, position);
  if (isIn(kLogWords, run))
    return push(Tok::kLogWord, run, position);
  // Without this case the split below would read "m" and "hz", a factor of 1e-3. The base word is
  // placed one further on, since "meg" stands for a single letter of the text.
  if (run == "mhz") { // as in a circuit file: mega, not milli
    push(Tok::kPrefix, "meg", position);
    return push(Tok::kBase, "hz", position + 1);
  }
  // Tested before the base words because "m" is in both lists: alone it is the prefix, so "5m"
  // gives 5e-3.
  if (isIn(kPrefixes, run))
    return push(Tok::kPrefix, run, position);
  if (isIn(kBaseWords, run))
    return push(Tok::kBase, run, position);
  // "meg" has to be tried whole: cutting "megohm" after its first letter would leave "egohm",
  // which is no base word.
  const size_t cut = run.starts_with("meg") ? 3 : (isPrefixLetter(run[0]) ? 1 : 0);
  if (cut > 0 && isIn(kBaseWords, run.substr(cut))) {
    push(Tok::kPrefix, run.substr(0, cut), position);
    return push(Tok::kBase, run.substr(cut), position + static_cast<int32_t>(cut));
  }
  // An unknown word is no error: "5foo" arrives here and keeps the value 5.
  push(Tok::kWord, run, position);
}

// The tokens of the unit text up to its ";", or false after collecting the lexer error.
bool lexUnit(std::string_view text, std::vector<Token> &out) {
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    const auto at = static_cast<int32_t>(i + 1);
    if (c == ' ') {
      ++i;
    } else if (c == ';') {
      out.push_back({Tok::kEnd, ";", at});
      return true;
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '%') {
      size_t j = i + 1;
      // "%" is a token by itself, so letters after it start a new run.
      while (c != '%' && j < text.size() && std::isalpha(static_cast<unsigned char>(text[j])))
        ++j;
      lexWord(text.substr(i, j - i), at, out);
      i = j;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      size_t j = i;
      while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])))
        ++j;
      out.push_back({Tok::kInt, std::string(text.substr(i, j - i)), at});
      i = j;
    } else {
      static constexpr std::string_view kSingles = "*/^()+-";
      static constexpr std::array<Tok, 7> kKinds{Tok::kStar,  Tok::kSlash, Tok::kCaret, Tok::kOpen,
                                                 Tok::kClose, Tok::kSign,  Tok::kSign};
      // The position found here indexes kKinds, so the two tables must keep the same order and
      // length.
      const size_t k = kSingles.find(c);
      if (k == std::string_view::npos) {
        unitErrorList("Encounter invalid token: " + std::string(1, c) + ", stop unit process.", gUnit.row);
        return false;
      }
      out.push_back({kKinds[k], std::string(1, c), at});
      ++i;
    }
  }
  // Reached when the text held no ";". The empty text makes the parser's final check fail, and
  // position 0 stands for no position.
  out.push_back({Tok::kEnd, "", 0});
  return true;
}

// --- Reduce actions, by production number of the unit grammar.
struct Value {
  double v = 1.0;
  std::string text; // the token's text where the action needs it
};

constexpr double kCelsiusOffset = 273.15;

// The leaders must match kScaledLeaders; one listed there but not here would quietly get factor 1.
// No leader begins with another, so the order of the rows does not matter.
double wordFactor(std::string_view w) {
  struct Row {
    std::string_view leader;
    double factor;
  };
  static constexpr std::array<Row, 8> kRows{{{"uin", 2.54e-8},
                                             {"mil", 2.54e-5},
                                             {"in", 0.0254},
                                             {"cm", 0.01},
                                             {"angst", 1e-10},
                                             {"rad", common::kDegPerRadSixDigits},
                                             {"pct", 0.01},
                                             {"%", 0.01}}};
  for (const auto &r : kRows)
    if (w.starts_with(r.leader))
      return r.factor;
  return 1.0;
}

double prefixFactor(std::string_view p) {
  switch (p.empty() ? ' ' : p[0]) {
  case 'g':
    return 1e9;
  case 't':
    return 1e12;
  case 'k':
    return 1e3;
  case 'n':
    return 1e-9;
  case 'p':
    return 1e-12;
  case 'u':
    return 1e-6;
  case 'f':
    return 1e-15;
  default:
    // "m" and "meg" share their first letter, so the whole text decides between 1e-3 and 1e6.
    return p == "meg" ? 1e6 : 1e-3;
  }
}

// The production of each prefix letter (19 to 24).
int32_t prefixProduction(std::string_view p) {
  if (p == "meg")
    return 20;
  // The numbers follow the grammar only; reduce treats 19 to 24 alike and takes the factor from
  // the text.
  switch (p[0]) {
  case 'g':
  case 't':
    return 19;
  case 'k':
    return 21;
  case 'n':
  case 'p':
  case 'u':
    return 22;
  case 'f':
    return 24;
  default:
    return 23;
  }
}

// The value of production `p` from its children; productions 4 and 6 change the number itself.
double reduce(int32_t p, const std::vector<Value> &c, double &number) {
  switch (p) {
  case 4:
    // Runs once, when the whole unit has been reduced to one factor.
    number *= c[0].v;
    return number;
  case 6:
    // A temperature needs an offset, which no factor can express, so the number is rewritten here:
    // 77F gives (77 - 32) * 5 / 9 + 273.15 = 298.15.
    number =
        c[0].text.starts_with('c') ? number + kCelsiusOffset : (number - 32.0) * 5.0 / 9.0 + kCelsiusOffset;
    return number;
  case 7:
  case 15:
  case 17:
  case 18:
    // For production 15 the prefix alone is the value, because base words have factor 1.
    return c[0].v;
  case 8:
    // Operator tokens take a place among the children, so in "/" term the term is child 1, and in
    // ONE "/" term it is child 2.
    return 1.0 / c[1].v;
  case 9:
    return c[1].v;
  case 10:
    return 1.0 / c[2].v;
  case 11:
    return c[0].v * c[2].v;
  case 12:
    return c[0].v / c[2].v;
  case 13: {
    // The text includes the sign, so "-1" is read as -1. Zero and negative exponents give factor
    // 1, which is why "2k^-1" stays 2; large ones are held at 308.
    const long n = std::strtol(c[2].text.c_str(), nullptr, 10);
    return n <= 0 ? 1.0 : std::pow(c[0].v, static_cast<double>(std::min(n, 308L)));
  }
  case 14:
  case 16:
  case 30:
    return 1.0;
  case 19:
  case 20:
  case 21:
  case 22:
  case 23:
  case 24:
    return prefixFactor(c[0].text);
  case 29:
    return wordFactor(c[0].text);
  default:
    return 0.0;
  }
}

// --- Parser: recursive descent over the token list; a syntax error is collected once.
class UnitParser {
public:
  // Needs at least one token, which lexUnit provides with its end token. The number is held by
  // reference and the shown text as a view, so both must outlive the parser.
  UnitParser(std::vector<Token> tokens, std::string_view shown, double &number)
      : tokens_(std::move(tokens)), shown_(shown), number_(number) {}

  bool parse() {
    // 1  line -> unit ";"
    if (peek().kind == Tok::kTemp) {
      Value t = leaf(take());
      reduce(6, {t}, number_);
    } else {
      Value e;
      if (!expr(e))
        return false;
      reduce(4, {e}, number_);
    }
    // Catches leftovers, such as a second word without an operator. The number may already be
    // scaled by now, but parseDataUnit discards it on failure.
    if (peek().kind != Tok::kEnd || peek().text != ";")
      return syntaxError();
    return true;
  }

private:
  // Clamped to the last token, so looking ahead at the end keeps seeing the end token.
  const Token &peek(size_t ahead = 0) const { return tokens_[std::min(at_ + ahead, tokens_.size() - 1)]; }
  const Token &take() { return tokens_[std::min(at_++, tokens_.size() - 1)]; }
  static Value leaf(const Token &t) { return {1.0, t.text}; }
  Value make(int32_t p, const std::vector<Value> &c) { return {reduce(p, c, number_), {}}; }

  // Callers return false straight away without trying to recover, which keeps it to one error per
  // field. At the end of the unit it shows "eof" and position 0.
  bool syntaxError() {
    const Token &t = peek();
    const bool none = t.kind == Tok::kEnd;
    unitErrorList("Syntax error of unit string: \"" + std::string(shown_) + "\" at position " +
                      std::to_string(none ? 0 : t.position) + ": " + (none ? std::string("eof") : t.text) +
                      ".",
                  gUnit.row);
    return false;
  }

  bool isOne(const Token &t) const { return t.kind == Tok::kInt && t.text == "1"; }

  bool expr(Value &out) {
    if (peek().kind == Tok::kSlash) { // 8  expr -> "/" term
      Value slash = leaf(take()), t;
      if (!term(t))
        return false;
      out = make(8, {slash, t});
    } else if (isOne(peek()) && peek(1).kind == Tok::kSlash) { // 10  expr -> ONE "/" term
      Value one = leaf(take()), slash = leaf(take()), t;
      if (!term(t))
        return false;
      out = make(10, {one, slash, t});
    } else { // 7  expr -> term
      Value t;
      if (!term(t))
        return false;
      out = make(7, {t});
    }
    // Folds from the left: "2ghz/mhz/khz" is 2 * ((1e9 / 1e6) / 1e3) = 2.
    while (peek().kind == Tok::kStar || peek().kind == Tok::kSlash) { // 11 and 12
      const int32_t p = peek().kind == Tok::kStar ? 11 : 12;
      Value op = leaf(take()), t;
      if (!term(t))
        return false;
      out = make(p, {out, op, t});
    }
    return true;
  }

  bool term(Value &out) {
    Value p;
    if (!primary(p))
      return false;
    if (peek().kind != Tok::kCaret) { // 18  term -> primary
      out = make(18, {p});
      return true;
    }
    Value caret = leaf(take()); // 13  term -> primary "^" INT
    std::string digits;
    // The sign is joined to the digits as text, because production 13 reads both with one strtol.
    if (peek().kind == Tok::kSign)
      digits = take().text;
    if (peek().kind != Tok::kInt)
      return syntaxError();
    digits += take().text;
    // At most one exponent is taken per primary: in "k^2^2" the second "^" is left over and ends
    // as a syntax error.
    out = make(13, {p, caret, {1.0, digits}});
    return true;
  }

  bool primary(Value &out) {
    const Token &t = peek();
    switch (t.kind) {
    case Tok::kOpen: { // 9  primary -> "(" expr ")"
      Value open = leaf(take()), e;
      if (!expr(e))
        return false;
      if (peek().kind != Tok::kClose)
        return syntaxError();
      out = make(9, {open, e, leaf(take())});
      return true;
    }
    case Tok::kInt:
      // The field's number was taken off before the unit, so a further integer such as the 3 in
      // "2*3ghz" is refused.
      if (!isOne(t))
        return syntaxError();
      out = make(14, {leaf(take())}); // 14  primary -> ONE
      return true;
    case Tok::kPrefix: {
      Value pre = leaf(take());
      Value prefix = make(prefixProduction(pre.text), {pre}); // 19 .. 24
      if (peek().kind == Tok::kBase)
        out = make(15, {prefix, leaf(take())}); // 15  primary -> prefix BASE
      else
        out = make(17, {prefix}); // 17  primary -> prefix
      return true;
    }
    case Tok::kBase:
      out = make(16, {leaf(take())});
      return true; // 16  primary -> BASE
    case Tok::kWord:
      out = make(29, {leaf(take())});
      return true; // 29  primary -> WORD
    case Tok::kLogWord:
      out = make(30, {leaf(take())});
      return true; // 30  primary -> LOGWORD
    // Operators, a closing bracket, the end and a temperature word inside a larger unit end up
    // here.
    default:
      return syntaxError();
    }
  }

  std::vector<Token> tokens_;
  size_t at_ = 0;
  std::string_view shown_;
  double &number_;
};

// The number before the unit, or false when no number can be read from it.
bool convertNumber(std::string_view digits, double &out) {
  // strtod needs a terminated string, which a view does not promise.
  const std::string text(digits);
  char *end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // Leftover characters are accepted as long as something was read: "1e" gives 1.
  if (end == text.c_str() || !std::isfinite(v))
    return false;
  out = v;
  return true;
}

} // namespace

int32_t unitParserSetup(int32_t mode) {
  if (mode == kUnitParserStart) {
    if (gUnit.active) {
      DmReport(kModule, __LINE__, kSeverityError, common::msgkey::kUnitActive);
      return 1;
    }
    gUnit.active = true;
    gUnit.errorCount = 0;
    gUnit.errors.clear();
    return 0;
  }
  if (mode == kUnitParserEnd) {
    if (!gUnit.active) {
      DmReport(kModule, __LINE__, kSeverityError, common::msgkey::kUnitNotActive);
      return 1;
    }
    gUnit.active = false;
    // The collected text goes out as one message. The answer is 0 even then, so errors have to be
    // seen from the count or from the fields' own answers.
    if (gUnit.errorCount > 0)
      DmReport(kModule, __LINE__, kSeverityError, common::msgkey::kDmText, gUnit.errors);
    return 0;
  }
  DmReport(kModule, __LINE__, kSeverityError, common::msgkey::kUnitMode, mode);
  return 1;
}

void unitErrorList(std::string_view message, int32_t row) {
  if (gUnit.errorCount == 0)
    gUnit.errors = "Error(s) in process data/unit in data file, invalid unit skipped:\n";
  // Compared before the increment: errors 1 to 4 are written in full, the fifth adds the "More
  // errors" line and later ones are only counted.
  if (gUnit.errorCount < kUnitErrorsShown)
    gUnit.errors += "  Error in line " + std::to_string(row) + ":\n    " + std::string(message) + "\n";
  else if (gUnit.errorCount == kUnitErrorsShown)
    gUnit.errors += "\tMore errors ...\n";
  ++gUnit.errorCount;
}

const std::string &unitErrorText() { return gUnit.errors; }
int32_t unitErrorCount() { return gUnit.errorCount; }

int32_t parseDataUnit(double &out, std::string_view text, int32_t row) {
  gUnit.row = row;
  if (text.size() > kUnitFieldMax) {
    unitErrorList("data/unit string is too long, take 0 as extracted value.", row);
    out = 0.0;
    return 1;
  }
  // The infinities are taken before the split, which would leave "-" or nothing to convert. They
  // are stored as the largest finite double.
  if (common::equalNoCase(text, "-inf")) {
    out = -DBL_MAX;
    return 0;
  }
  if (common::equalNoCase(text, "inf")) {
    out = DBL_MAX;
    return 0;
  }
  // "e" belongs to the number, so "2.5e-3ghz" splits before the "g". Without any unit the split is
  // npos and the whole text is the number.
  const size_t split = text.find_first_not_of("0123456789+-.Ee");
  double number = 0.0;
  if (!convertNumber(text.substr(0, split), number)) {
    unitErrorList("data/unit string \"" + std::string(text) + "\" does not begin with a number.", row);
    out = 0.0;
    return 1;
  }
  // Stored ahead of the unit, so a bad unit leaves the plain number in out.
  out = number;
  if (split == std::string_view::npos)
    return 0;
  // Reported at once, since there is no open collection to put it in.
  if (!gUnit.active) {
    DmReport(kModule, __LINE__, kSeverityError, common::msgkey::kUnitOutside, std::string(text));
    return 1;
  }
  std::string unit(text.substr(split));
  // Makes units case-blind, so a capital "M" alone also means 1e-3; 1e6 has to be written "meg" or
  // "MHz".
  for (char &c : unit)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Copied before the ";" is added, so messages show the unit without the end mark.
  const std::string shown = unit;
  unit += ';';
  std::vector<Token> tokens;
  if (!lexUnit(unit, tokens))
    return 1;
  UnitParser parser(std::move(tokens), shown, number);
  if (!parser.parse())
    return 1;
  out = number;
  return 0;
}

} // namespace qjeng::dm
