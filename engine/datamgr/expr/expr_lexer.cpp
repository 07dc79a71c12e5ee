// The lexer of response expressions. Compound lexemes (a name in parentheses, a circuit clause, a
// file clause, a data-file option, a polar literal, a port pair) are read whole, so that the
// semantic actions find them in one lexeme.
#include "engine/datamgr/expr/expr_lexer.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace qjeng::dm {

namespace {

// Words that take an argument list. LexWord matches them whole before it looks for a trailing
// index, so "DB10" stays one token. Before a '(' LexCompound pushes the word alone and leaves the
// argument to be read as tokens of its own: "DB10(S21)" gives DB10, (, S, 21, ).
constexpr std::array<std::string_view, 40> kFunctions = {
    "MAG",  "RE",   "IM",    "ANG",   "CANG",    "CONJG", "DB",   "DB10",  "DB20", "DBM",
    "DBW",  "INT",  "NINT",  "SIN",   "COS",     "TAN",   "ASIN", "ACOS",  "ATAN", "SINH",
    "COSH", "TANH", "ASINH", "ACOSH", "ATANH",   "SQRT",  "LOG",  "LOG10", "EXP",  "SGN",
    "MIN",  "MAX",  "RMS",   "AVG",   "MSMOOTH", "MA",    "RI",   "DERIV", "",     ""};

constexpr std::array<std::string_view, 34> kFigures = {
    "YIN",  "UPG", "GT",   "GP",   "GFMN", "GA",   "YOUT", "YMS",  "YML",  "ZMS",  "ZML",  "ZIN",
    "GMAX", "MSG", "ZOUT", "KCLR", "KCSR", "BI",   "GMS",  "GML",  "FMIN", "KCLO", "KCSO", "RNU",
    "RN",   "NT",  "ZOPT", "YOPT", "GOPT", "VGIN", "VGSL", "VGIO", "K",    "GMX"};

// Digits inside such a word belong to it and only trailing ones are split off: "p1ib2" gives
// "p1ib" and 2. These words also take a name in parentheses after blanks, as in "ich (MOD1)".
constexpr std::array<std::string_view, 18> kDigMod = {
    "ICH",  "QCH",  "ICHEYE", "QCHEYE", "CONSTLLTN", "IQ",   "PIB",  "P1IB", "PACP",
    "P1AC", "ACPR", "A1PR",   "P2IB",   "P2AC",      "A2PR", "P3IB", "P3AC", "A3PR"};

constexpr std::array<std::string_view, 7> kNoiseSpec = {"NSCM",  "NSCP", "CNM",  "CNP",
                                                        "NPLIN", "NPWR", "NPSRC"};

// The voltage-probe marker of the response lists, read as a probe term without a name.
constexpr std::string_view kVoltageProbeWord = "VPROBE";

// Words that stand alone (no trailing index is split off them).
constexpr std::array<std::string_view, 33> kWholeWords = {
    "IMPULSE", "STEP", "PULSE",    "INTERSECT", "INTERSECTX", "DATA", "PI",   "E",     "DEG",  "RAD", "VARY",
    "FREQ",    "TIME", "SPECTRUM", "ITER",      "TG",         "OSCI", "NF",   "NPLOT", "NPKT", "FO",  "NC",
    "TRANS",   "REFL", "IZ",       "GAIN",      "TR",         "AT",   "TONE", "V",     "I",    "H",   "J"};

// Words that take an index or ports written straight after them ("S21", "VSWR1", "Tone2").
constexpr std::array<std::string_view, 44> kIndexed = {
    "S",  "Y",  "Z",    "GD", "ABCD", "H",  "G",    "VSWR", "RHO", "RTL", "V",    "I",    "A",    "B",   "PO",
    "PF", "TG", "GC",   "PA", "VG",   "RL", "SP",   "EF",   "CG",  "NF",  "NS",   "NSL",  "NSU",  "PN",  "AN",
    "ZI", "YI", "TONE", "E",  "J",    "P",  "RHOL", "RHOS", "MCS", "MCL", "MAPT", "MAPR", "MAPN", "MAPS"};

// Circle words: a keyword and its side ("KCS" is "KC" and "S").
struct CircleWord {
  std::string_view word;
  size_t split; // 0: one token
};
constexpr std::array<CircleWord, 9> kCircles = {{{"KCS", 2},
                                                 {"KCL", 2},
                                                 {"GPCS", 3},
                                                 {"GPCL", 3},
                                                 {"GACS", 3},
                                                 {"GACL", 3},
                                                 {"RCS", 2},
                                                 {"RCL", 2},
                                                 {"NC", 0}}};

// Words followed by '(' that open an argument list rather than name a node or device.
constexpr std::array<std::string_view, 7> kParenWords = {"IMPULSE",    "STEP", "PULSE", "INTERSECT",
                                                         "INTERSECTX", "VG",   "DATA"};

struct UnitWord {
  std::string_view word;
  int32_t production;
};
// Matched in capitals, so case cannot tell two units apart: "mhz" and "MHz" are both 51. "S" and
// "SEC" share 100. Some words here are also functions or keywords ("DB", "MA", "V"); LexNumber
// takes them as units because they follow a number.
constexpr std::array<UnitWord, 34> kUnits = {{
    {"V", 28},   {"MV", 29},  {"UV", 30},   {"KV", 31},  {"A", 32},  {"MA", 33},  {"UA", 34},
    {"KA", 35},  {"NA", 36},  {"PA", 37},   {"FA", 38},  {"W", 39},  {"MW", 40},  {"UW", 41},
    {"NW", 42},  {"PW", 43},  {"FW", 44},   {"KW", 45},  {"HZ", 49}, {"KHZ", 50}, {"MHZ", 51},
    {"GHZ", 52}, {"DB", 53},  {"DBW", 54},  {"DBM", 55}, {"S", 100}, {"MS", 101}, {"US", 102},
    {"NS", 103}, {"PS", 104}, {"SEC", 100}, {"", 0},     {"", 0},    {"", 0},
}};

// Exact comparison, so the caller passes the word in capitals. The empty word is in no set,
// whatever the table holds.
template <size_t N> bool InArray(std::string_view word, const std::array<std::string_view, N> &set) {
  return !word.empty() && std::find(set.begin(), set.end(), word) != set.end();
}

// The cast matters: the <cctype> functions are undefined for a negative char, which a byte above
// 127 can be.
bool IsAlpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool IsWordChar(char c) { return IsAlpha(c) || IsDigit(c) || c == '_'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
// Characters of a node, device, circuit or file name.
bool IsNameChar(char c) { return IsWordChar(c) || c == '.' || c == '$' || c == ':' || c == '#' || c == '-'; }

std::string Upper(std::string_view s) {
  std::string u(s);
  for (char &c : u)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// False for the empty text, where all_of alone would say true. LexOption and LexCompound rely on
// this to demand at least one digit after a prefix.
bool AllDigits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), IsDigit); }

} // namespace

bool ExprIsFunction(std::string_view upper) { return InArray(upper, kFunctions); }
bool ExprIsFigure(std::string_view upper) { return InArray(upper, kFigures); }
bool ExprIsDigMod(std::string_view upper) { return InArray(upper, kDigMod); }
bool ExprIsNoiseSpec(std::string_view upper) { return InArray(upper, kNoiseSpec); }

int32_t ExprUnitFamily(std::string_view upper) {
  for (const UnitWord &u : kUnits)
    if (!u.word.empty() && u.word == upper)
      return u.production;
  return 0;
}

// Lexes only as far as asked; one LexOne call may queue more than one token. Once stopped_ is set,
// the last token queued is the end or the error, and any k past it gets that token again. Take
// never removes it, so back() has something to return.
const ExprToken &ExprLexer::Peek(size_t k) {
  while (ahead_.size() <= k && !stopped_)
    LexOne();
  return k < ahead_.size() ? ahead_[k] : ahead_.back();
}

// Returns a copy, since the queued token is destroyed by the pop. The end and error tokens stay in
// the queue, so further calls repeat them.
ExprToken ExprLexer::Take() {
  ExprToken t = Peek(0);
  if (!t.error && t.kind != ExprTok::kEnd)
    ahead_.pop_front();
  return t;
}

// Blanks are the space and the tab. A line break is not skipped and ends in LexOne as an error.
size_t ExprLexer::SkipBlanks(size_t at) const {
  while (at < text_.size() && IsBlank(text_[at]))
    ++at;
  return at;
}

// Takes the half-open range [from, to) and moves at_ to its end. Callers that split a word push
// its parts in order, so that at_ ends behind the last one.
void ExprLexer::Push(ExprTok kind, size_t from, size_t to) {
  ExprToken t;
  t.kind = kind;
  t.text = std::string(text_.substr(from, to - from));
  t.upper = Upper(t.text);
  t.position = static_cast<int32_t>(from) + 1;
  ahead_.push_back(std::move(t));
  at_ = to;
}

// The token has kind kEnd, so a reader must test `error` before `kind`. At least one character is
// reported even when the range is empty. at_ stays where it is, because stopped_ keeps LexOne from
// being called again.
void ExprLexer::PushError(size_t from, size_t to) {
  ExprToken t;
  t.kind = ExprTok::kEnd;
  t.error = true;
  t.text = std::string(text_.substr(from, std::max(to, from + 1) - from));
  t.upper = Upper(t.text);
  t.position = static_cast<int32_t>(from) + 1;
  ahead_.push_back(std::move(t));
  stopped_ = true;
}

// Queues at least one token per call, or sets stopped_, which is what ends the loop in Peek. The
// first character picks the reader; '(' and ';' try their compound form first and fall back to
// plain punctuation.
void ExprLexer::LexOne() {
  at_ = SkipBlanks(at_);
  if (at_ >= text_.size()) {
    ExprToken end;
    // Real tokens count from 1, so 0 marks the end as having no place in the text.
    end.position = 0;
    ahead_.push_back(end);
    stopped_ = true;
    return;
  }
  const char c = text_[at_];
  // A point opens a number only when a digit follows; a lone '.' falls through to the error at the
  // bottom.
  if (IsDigit(c) || (c == '.' && at_ + 1 < text_.size() && IsDigit(text_[at_ + 1]))) {
    if (!LexNumber())
      PushError(at_, at_ + 1);
    return;
  }
  if (IsAlpha(c)) {
    if (!LexWord())
      stopped_ = true;
    return;
  }
  // LexPolar and LexOption push nothing and leave at_ alone when they return false, so the same
  // character can be read again as punctuation.
  if (c == '(' && LexPolar())
    return;
  if (c == ';' && LexOption())
    return;
  if (std::string_view("+-*/^(),;=<>[]").find(c) != std::string_view::npos) {
    Push(ExprTok::kPunct, at_, at_ + 1);
    return;
  }
  PushError(at_, at_ + 1);
}

// A number, and a unit word written straight after it (or after blanks, when the word is a unit
// and nothing of a word or a name follows it).
bool ExprLexer::LexNumber() {
  size_t p = at_;
  bool real = false;
  while (p < text_.size() && IsDigit(text_[p]))
    ++p;
  if (p < text_.size() && text_[p] == '.') {
    real = true;
    ++p;
    while (p < text_.size() && IsDigit(text_[p]))
      ++p;
  }
  // The 'e' belongs to the number only if a digit follows, after a sign or not. In "2.5E-3" p
  // moves past the 3; in "5e" p stays before the 'e', which is then judged as a word written
  // straight after the number.
  if (p < text_.size() && (text_[p] == 'e' || text_[p] == 'E')) {
    size_t q = p + 1;
    if (q < text_.size() && (text_[q] == '+' || text_[q] == '-'))
      ++q;
    if (q < text_.size() && IsDigit(text_[q])) {
      real = true;
      while (q < text_.size() && IsDigit(text_[q]))
        ++q;
      p = q;
    }
  }
  Push(real ? ExprTok::kReal : ExprTok::kInt, at_, p);
  size_t w = SkipBlanks(p);
  if (w < text_.size() && IsAlpha(text_[w])) {
    size_t e = w;
    while (e < text_.size() && IsWordChar(text_[e]))
      ++e;
    const bool unit = ExprUnitFamily(Upper(text_.substr(w, e - w))) != 0;
    // A '(' or '<' right after the word means it is not a unit here: in "2 V(n1)" the V is left
    // for LexOne, which reads "V(n1)" as one lexeme.
    const bool free = e >= text_.size() || (text_[e] != '(' && text_[e] != '<');
    // Without a blank between, an unknown word is an error: "5x" gives the int 5, then the error
    // "x" at 2. After a blank the word is left to LexOne. The result is still true because the
    // error is already queued.
    if (w == p && !unit) {
      PushError(w, e);
      return true;
    }
    if (unit && free)
      Push(ExprTok::kWord, w, e);
  }
  return true;
}

// "(" magnitude "<" blanks angle ")": the angle follows a blank.
bool ExprLexer::LexPolar() {
  size_t p = SkipBlanks(at_ + 1);
  // Returns the offset behind a signed number, or 0 when no digit or point is found. 0 cannot be a
  // real result, since the '(' lies before any number.
  auto number = [&](size_t q) {
    if (q < text_.size() && (text_[q] == '-' || text_[q] == '+'))
      ++q;
    const size_t start = q;
    while (q < text_.size() && (IsDigit(text_[q]) || text_[q] == '.'))
      ++q;
    if (q == start)
      return size_t{0};
    if (q < text_.size() && (text_[q] == 'e' || text_[q] == 'E')) {
      size_t r = q + 1;
      if (r < text_.size() && (text_[r] == '+' || text_[r] == '-'))
        ++r;
      if (r < text_.size() && IsDigit(text_[r])) {
        while (r < text_.size() && IsDigit(text_[r]))
          ++r;
        q = r;
      }
    }
    return q;
  };
  size_t q = number(p);
  if (q == 0)
    return false;
  q = SkipBlanks(q);
  // The blank after '<' separates a polar literal from other uses of '<': "(2 < 90)" is one token,
  // while "(2 <90)" becomes (, 2, <, 90, ).
  if (q >= text_.size() || text_[q] != '<' || q + 1 >= text_.size() || !IsBlank(text_[q + 1]))
    return false;
  q = SkipBlanks(q + 1);
  q = number(q);
  if (q == 0)
    return false;
  q = SkipBlanks(q);
  if (q >= text_.size() || text_[q] != ')')
    return false;
  Push(ExprTok::kPolar, at_, q + 1);
  return true;
}

// ";" word "=" value, for any word but a circuit clause or a termination: a data-file option.
bool ExprLexer::LexOption() {
  size_t w = SkipBlanks(at_ + 1);
  size_t e = w;
  while (e < text_.size() && IsWordChar(text_[e]))
    ++e;
  if (e == w || !IsAlpha(text_[w]))
    return false;
  const std::string word = Upper(text_.substr(w, e - w));
  // These keep their ';' as a token of its own: ";z1=50" is read as ;, z, 1, =, 50. A Z or Y
  // without digits does not count as a termination.
  if (word == "CKT" || ((word[0] == 'Z' || word[0] == 'Y') && AllDigits(std::string_view(word).substr(1))))
    return false;
  size_t q = SkipBlanks(e);
  if (q >= text_.size() || text_[q] != '=')
    return false;
  q = SkipBlanks(q + 1);
  // Quotes let the value hold a ';', a blank or a ')': in ";sepchar=';'" the lexeme ends behind
  // the second quote. With no closing quote the rest of the text is the error, and true tells
  // LexOne not to read the ';' again.
  if (q < text_.size() && text_[q] == '\'') {
    const size_t close = text_.find('\'', q + 1);
    if (close == std::string_view::npos) {
      PushError(at_, text_.size());
      return true;
    }
    q = close + 1;
  } else {
    while (q < text_.size() && !IsBlank(text_[q]) && text_[q] != ';' && text_[q] != ')')
      ++q;
  }
  Push(ExprTok::kOption, at_, q);
  return true;
}

// The order of the tests decides the meaning: "j" with a number, clauses with '=', names in
// parentheses, whole words, circle words, and last a keyword with its index. What fits none is an
// error. False is returned only after the error has been queued.
bool ExprLexer::LexWord() {
  const size_t from = at_;
  size_t e = at_;
  while (e < text_.size() && IsWordChar(text_[e]))
    ++e;
  // "j" and a number: an imaginary part ("j5", "j0.5", "j1e-3") or a current source ("J2<H1>").
  if ((text_[from] == 'j' || text_[from] == 'J') && from + 1 < text_.size() &&
      (IsDigit(text_[from + 1]) || text_[from + 1] == '.')) {
    // Push leaves at_ on the digits, so LexNumber reads the rest with its exponent. The word scan
    // above would have stopped at the '-' of "j1e-3".
    Push(ExprTok::kWord, from, from + 1);
    return LexNumber();
  }
  const std::string upper = Upper(text_.substr(from, e - from));
  const size_t after = SkipBlanks(e);

  // Clauses with '=': the circuit and the data file.
  if ((upper == "CKT" || upper == "FILE") && after < text_.size() && text_[after] == '=') {
    size_t v = SkipBlanks(after + 1);
    if (upper == "FILE" && v < text_.size() && text_[v] == '"') {
      const size_t close = text_.find('"', v + 1);
      if (close == std::string_view::npos) {
        PushError(from, text_.size());
        return false;
      }
      Push(ExprTok::kFile, from, close + 1);
      return true;
    }
    // An unquoted file name runs to a blank, ';' or ')'. A circuit name also stops at '-', though
    // other names may hold one, so that in "S21;ckt=A-S11" the minus remains an operator.
    size_t end = v;
    if (upper == "FILE")
      while (end < text_.size() && !IsBlank(text_[end]) && text_[end] != ';' && text_[end] != ')')
        ++end;
    else
      while (end < text_.size() && IsNameChar(text_[end]) && text_[end] != '-')
        ++end;
    if (end == v) {
      PushError(from, end);
      return false;
    }
    Push(upper == "CKT" ? ExprTok::kCkt : ExprTok::kFile, from, end);
    return true;
  }

  // The ports of a reflection or mismatch circle come before its '(' ("RHOL21(0.5)").
  size_t digits = e;
  // For "RHOL21(0.5)" this leaves the stem "RHOL". Without the exception LexCompound would take
  // "0.5" for a name, as digits and points are name characters, and swallow the whole text as one
  // kNamed lexeme.
  while (digits > from && IsDigit(text_[digits - 1]))
    --digits;
  const std::string_view stem = std::string_view(upper).substr(0, digits - from);
  const bool portsBeforeParen = stem == "RHOL" || stem == "RHOS" || stem == "MCS" || stem == "MCL";

  // A name in parentheses written straight after the word (a digital-modulation word may have
  // blanks before it).
  if ((e < text_.size() && text_[e] == '(' && !portsBeforeParen) ||
      (ExprIsDigMod(upper) && after < text_.size() && text_[after] == '(' && after > e))
    return LexCompound(from, e, upper);

  // The voltage-probe word alone: a probe term that names no node yet, so that the probe request
  // answers for the missing path itself.
  if (upper == kVoltageProbeWord) {
    Push(ExprTok::kProbe, from, e);
    return true;
  }
  // Whole words come before the index split below; otherwise "LOG10" would lose its 10.
  if (InArray(upper, kFunctions) || InArray(upper, kFigures) || InArray(upper, kDigMod) ||
      InArray(upper, kNoiseSpec) || InArray(upper, kWholeWords) || InArray(upper, kIndexed)) {
    Push(ExprTok::kWord, from, e);
    return true;
  }
  for (const CircleWord &c : kCircles) {
    if (c.word != upper)
      continue;
    if (c.split == 0) {
      Push(ExprTok::kWord, from, e);
    } else {
      // "KCS" at 1 gives "KC" at 1 and "S" at 3, both with their written case.
      Push(ExprTok::kWord, from, from + c.split);
      Push(ExprTok::kWord, from + c.split, e);
    }
    return true;
  }
  // A keyword with its index: "S21", "VSWR1", "Tone2", "S9,10" (a port pair).
  size_t d = e;
  while (d > from && IsDigit(text_[d - 1]))
    --d;
  const std::string_view head = std::string_view(upper).substr(0, d - from);
  if (d > from && d < e && (InArray(head, kIndexed) || InArray(head, kDigMod) || InArray(head, kNoiseSpec))) {
    Push(ExprTok::kWord, from, d);

    size_t p = e;
    // The comma joins a pair only when a digit follows at once: "S9,10" gives S and the pair
    // "9,10", while in "S21,S12" the comma is punctuation.
    if (p + 1 < text_.size() && text_[p] == ',' && IsDigit(text_[p + 1])) {
      ++p;
      while (p < text_.size() && IsDigit(text_[p]))
        ++p;
      // A letter or underscore behind the pair spoils it: "S9,10x" gives the word S, already
      // queued, then the error "9,10x".
      if (p < text_.size() && IsWordChar(text_[p])) {
        PushError(d, p + 1);
        return false;
      }
      Push(ExprTok::kPair, d, p);
      return true;
    }
    Push(ExprTok::kInt, d, e);
    return true;
  }
  PushError(from, e);
  return false;
}

// word "(" name ")" read whole; the word decides the lexeme's class.
bool ExprLexer::LexCompound(size_t from, size_t wordEnd, std::string_view upper) {
  const bool digMod = ExprIsDigMod(upper);
  // The parenthesis opens an argument list, so the word goes out alone and at_ stops before the
  // '('.
  if (!digMod && (InArray(upper, kFunctions) || InArray(upper, kParenWords))) {
    Push(ExprTok::kWord, from, wordEnd);
    return true;
  }
  for (const CircleWord &c : kCircles)
    if (c.word == upper) {
      if (c.split == 0) {
        Push(ExprTok::kWord, from, wordEnd);
      } else {
        Push(ExprTok::kWord, from, from + c.split);
        Push(ExprTok::kWord, from + c.split, wordEnd);
      }
      return true;
    }
  // The caller has made sure that a '(' follows the word with at most blanks between, so the
  // search finds it.
  const size_t open = text_.find('(', wordEnd);
  size_t q = SkipBlanks(open + 1);
  const size_t nameFrom = q;
  while (q < text_.size() && IsNameChar(text_[q]))
    ++q;
  const size_t nameTo = q;
  q = SkipBlanks(q);
  // An empty name, a character no name can hold or a missing ')' is an error, reported from the
  // word up to the offending character or the end of the text.
  if (nameTo == nameFrom || q >= text_.size() || text_[q] != ')') {
    PushError(from, q < text_.size() ? q + 1 : text_.size());
    return false;
  }
  const size_t end = q + 1;
  auto digitsAfter = [&](size_t n) { return upper.size() > n && AllDigits(upper.substr(n)); };
  ExprTok kind = ExprTok::kNamed;
  if (digMod)
    kind = ExprTok::kDigModName;
  else if (upper == "V" || upper == "I")
    kind = ExprTok::kViName;
  else if (upper == "VP" || upper == "IP")
    kind = ExprTok::kProbe;
  else if (upper == "OP")
    kind = ExprTok::kOpTerm;
  else if (upper == "TERM")
    kind = ExprTok::kTermRef;
  else if (upper.starts_with("SV") && digitsAfter(2))
    kind = ExprTok::kSvTerm;
  else if (upper.starts_with("NPDEV") && digitsAfter(5))
    kind = ExprTok::kNpDev;
  else if ((upper[0] == 'I' && upper.size() == 2) || (upper[0] == 'V' && upper.size() == 3) ||
           ((upper.starts_with("PO") || upper.starts_with("PF")) && upper.size() == 4))
    kind = ExprTok::kDevTerm;
  Push(kind, from, end);
  return true;
}

} // namespace qjeng::dm
