#include "engine/datamgr/expr/expr_parser.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace qjeng::dm {

namespace {

// Families of value lists: the productions of the first item, of a further item, of the item,
// and of the plain and negated signed value (0: no negative form).
struct ListFamily {
  int32_t family;
  int32_t first, append, item, plain, negated;
};
constexpr ListFamily kLists[] = {
    {kUnitFamilyVolt, 61, 62, 63, 46, 48},  {kUnitFamilyAmpere, 64, 65, 66, 105, 107},
    {kUnitFamilyHertz, 76, 77, 78, 111, 0}, {kUnitFamilyDecibel, 79, 80, 81, 106, 108},
    {kUnitFamilyIndex, 82, 83, 84, 0, 0},   {kUnitFamilyWatt, 85, 86, 87, 109, 0},
    {kUnitFamilySecond, 0, 0, 0, 99, 110},
};

const ListFamily &FamilyOf(int32_t family) {
  for (const ListFamily &f : kLists)
    if (f.family == family)
      return f;
  return kLists[0];
}

// Large-signal port responses: keyword, ports and harmonic indices, and whether the response is
// read at one port (its second port digit is none).
struct PortHarmWord {
  std::string_view word;
  int32_t production;
  bool onePort;
};
constexpr PortHarmWord kPortHarm[] = {
    {"GC", 168, false}, {"PA", 170, false}, {"RL", 172, true},  {"SP", 173, true},  {"EF", 174, true},
    {"CG", 175, false}, {"NS", 183, true},  {"NSL", 184, true}, {"NSU", 185, true}, {"PN", 186, true},
    {"AN", 187, true},  {"ZI", 303, true},  {"YI", 303, true}};

// Port-indexed network responses: keyword, production without and (one more) with clauses.
struct PortWord {
  std::string_view word;
  int32_t production;
  bool onePort;
};
constexpr PortWord kPortWords[] = {
    {"S", 130, false},    {"Y", 132, false},  {"Z", 134, false},  {"GD", 136, false}, {"VSWR", 138, true},
    {"ABCD", 140, false}, {"RHO", 142, true}, {"RTL", 144, true}, {"H", 148, false},  {"G", 150, false}};

struct WordProduction {
  std::string_view word;
  int32_t production;
};
constexpr WordProduction kFunctionWords[] = {
    {"MAG", 197},   {"RE", 198},   {"IM", 199},   {"ANG", 200},   {"CANG", 201},  {"CONJG", 202},
    {"DB", 203},    {"DB10", 204}, {"DB20", 205}, {"DBM", 206},   {"DBW", 207},   {"INT", 208},
    {"NINT", 209},  {"SIN", 210},  {"COS", 211},  {"TAN", 212},   {"ASIN", 213},  {"ACOS", 214},
    {"ATAN", 215},  {"SINH", 216}, {"COSH", 217}, {"TANH", 218},  {"ASINH", 219}, {"ACOSH", 220},
    {"ATANH", 221}, {"SQRT", 222}, {"LOG", 223},  {"LOG10", 224}, {"EXP", 225},   {"SGN", 226},
    {"MIN", 227},   {"MAX", 228},  {"RMS", 229},  {"AVG", 230},   {"MA", 296},    {"RI", 297},
    {"DERIV", 304}};
constexpr WordProduction kSingleWords[] = {{"OSCI", 156},    {"NPLOT", 181}, {"NPKT", 192},
                                           {"PI", 273},      {"DEG", 275},   {"RAD", 276},
                                           {"SPECTRUM", 69}, {"ITER", 72},   {"FREQ", 71}};
constexpr WordProduction kCircleWords[] = {{"KC", 243}, {"GPC", 244}, {"GAC", 245}, {"RC", 246}};
constexpr WordProduction kRhoCircles[] = {{"RHOL", 256}, {"RHOS", 258}, {"MCS", 260}, {"MCL", 262}};

template <typename T, size_t N> const T *FindWord(const T (&table)[N], std::string_view upper) {
  for (const T &e : table)
    if (e.word == upper)
      return &e;
  return nullptr;
}

// Keeps the nesting of the parse functions within the parser's bound.
class DepthGuard {
public:
  DepthGuard(int32_t &depth, bool &over) : depth_(depth) { over = ++depth_ > ExprParser::kMaxDepth; }
  ~DepthGuard() { --depth_; }
  DepthGuard(const DepthGuard &) = delete;
  DepthGuard &operator=(const DepthGuard &) = delete;

private:
  int32_t &depth_;
};

} // namespace

std::vector<std::string_view> ExprFunctionNames() {
  std::vector<std::string_view> names;
  for (const WordProduction &w : kFunctionWords)
    names.push_back(w.word);
  return names;
}

int32_t ExprUnitFamilyOf(int32_t p) {
  if (p >= 28 && p <= 31)
    return kUnitFamilyVolt;
  if (p >= 32 && p <= 38)
    return kUnitFamilyAmpere;
  if (p >= 39 && p <= 45)
    return kUnitFamilyWatt;
  if (p >= 49 && p <= 52)
    return kUnitFamilyHertz;
  if (p >= 53 && p <= 55)
    return kUnitFamilyDecibel;
  if (p >= 100 && p <= 104)
    return kUnitFamilySecond;
  return 0;
}

ExprParser::ExprParser(std::string_view text, ExprValue &work, ExprReduceFn reduce,
                       ExprSyntaxErrorFn onSyntax, ExprLexErrorFn onLex)
    : lexer_(text), length_(static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX))), work_(work),
      reduce_(reduce), onSyntax_(onSyntax), onLex_(onLex) {}

bool ExprParser::Parse() {
  try {
    ParseInput();
  } catch (const Stop &) {
  }
  return done_ && !error_ && !abort_;
}

const ExprValue *ExprParser::RhsValue(int32_t i) const {
  const size_t k = rhsBase_ + static_cast<size_t>(i);
  return i >= 0 && k < symbols_.size() ? symbols_[k].value.get() : nullptr;
}

std::string_view ExprParser::RhsLexeme(int32_t i) const {
  const size_t k = rhsBase_ + static_cast<size_t>(i);
  return i >= 0 && k < symbols_.size() ? std::string_view(symbols_[k].lexeme) : std::string_view();
}

int32_t ExprParser::RhsPosition(int32_t i) const {
  const size_t k = rhsBase_ + static_cast<size_t>(i);
  return i >= 0 && k < symbols_.size() ? symbols_[k].position : 0;
}

const ExprToken &ExprParser::Peek(size_t k) {
  const ExprToken &t = lexer_.Peek(k);
  if (t.error && k == 0) {
    error_ = true;
    if (onLex_ != nullptr)
      onLex_(*this, t.text);
    throw Stop{};
  }
  return t;
}

bool ExprParser::IsWord(size_t k, std::string_view upper) {
  const ExprToken &t = Peek(k);
  return t.kind == ExprTok::kWord && t.upper == upper;
}
bool ExprParser::IsPunct(size_t k, char c) {
  const ExprToken &t = Peek(k);
  return t.kind == ExprTok::kPunct && t.text.size() == 1 && t.text[0] == c;
}
bool ExprParser::IsKind(size_t k, ExprTok kind) { return Peek(k).kind == kind && !Peek(k).error; }
bool ExprParser::IsNumberToken(size_t k) {
  return IsKind(k, ExprTok::kInt) || IsKind(k, ExprTok::kReal) || IsWord(k, "VARY");
}

void ExprParser::Shift() {
  const ExprToken t = Peek(0);
  if (t.kind == ExprTok::kEnd)
    SyntaxError();
  lexer_.Take();
  ExprSymbol s;
  s.lexeme = t.text;
  s.position = t.position;
  symbols_.push_back(std::move(s));
}

void ExprParser::ShiftMerged() {
  const int32_t position = Peek(0).position;
  lexer_.Take();
  Peek(0);
  lexer_.Take();
  ExprSymbol s;
  s.lexeme = ",-";
  s.position = position;
  symbols_.push_back(std::move(s));
}

void ExprParser::ExpectPunct(char c) {
  if (!IsPunct(0, c))
    SyntaxError();
  Shift();
}

void ExprParser::ExpectWord(std::string_view upper) {
  if (!IsWord(0, upper))
    SyntaxError();
  Shift();
}

void ExprParser::SyntaxError() {
  const ExprToken &t = Peek(0);
  error_ = true;
  if (onSyntax_ != nullptr) {
    if (t.kind == ExprTok::kEnd)
      onSyntax_(work_, length_, "eof");
    else
      onSyntax_(work_, t.position, t.text);
  }
  throw Stop{};
}

void ExprParser::Reduce(int32_t production, size_t base) {
  rhsBase_ = base;
  std::unique_ptr<ExprValue> value =
      reduce_(*this, production, static_cast<int32_t>(symbols_.size() - base), work_);
  if (abort_)
    throw Stop{};
  symbols_.resize(base);
  rhsBase_ = symbols_.size();
  if (production == 3) {
    done_ = true;
    return;
  }
  if (!value) {
    abort_ = true;
    throw Stop{};
  }
  ExprSymbol s;
  s.production = production;
  s.value = std::move(value);
  symbols_.push_back(std::move(s));
}

size_t ExprParser::MatchingClose(size_t k) {
  for (size_t j = k + 1;; ++j) {
    const ExprToken &t = lexer_.Peek(j);
    if (t.error || t.kind == ExprTok::kEnd)
      return 0;
    if (t.kind == ExprTok::kPunct && t.text == ">")
      return j;
  }
}

void ExprParser::ParseInput() {
  const size_t base = Mark();
  const size_t body = Mark();
  if (StartsRunVarList()) {
    ParseRunVar();
    Reduce(2, body);
  } else {
    ParseSum();
    Reduce(1, body);
  }
  if (Peek(0).kind != ExprTok::kEnd)
    SyntaxError();
  Reduce(3, base);
}

bool ExprParser::StartsRunVarList() {
  if ((IsWord(0, "FREQ") || IsWord(0, "ITER")) && IsPunct(1, '='))
    return true;
  if (IsWord(0, "TONE") && IsKind(1, ExprTok::kInt) && IsPunct(2, '='))
    return true;
  if ((IsWord(0, "P") || IsWord(0, "J") || IsWord(0, "E")) && IsKind(1, ExprTok::kInt) && IsPunct(2, '<')) {
    const size_t close = MatchingClose(2);
    return close != 0 && IsPunct(close + 1, '=');
  }
  return false;
}

int32_t ExprParser::UnitFamilyAhead() {
  size_t k = 1; // after '='
  if (IsPunct(k, '-'))
    ++k;
  if (!IsNumberToken(k))
    return 0;
  const ExprToken &unit = lexer_.Peek(k + 1);
  if (unit.kind != ExprTok::kWord)
    return 0;
  return ExprUnitFamilyOf(ExprUnitFamily(unit.upper));
}

void ExprParser::ParseRunVar() {
  const size_t base = Mark();
  if (IsWord(0, "FREQ")) {
    Shift();
    if (UnitFamilyAhead() == kUnitFamilyHertz) {
      ParseUnitList(kUnitFamilyHertz);
      Reduce(70, base);
    } else {
      ParseNlist();
      Reduce(74, base);
    }
    return;
  }
  if (IsWord(0, "ITER")) {
    Shift();
    ParseUnitList(kUnitFamilyIndex);
    Reduce(73, base);
    return;
  }
  if (IsWord(0, "TONE")) {
    Shift();
    ParseIndex();
    if (UnitFamilyAhead() == kUnitFamilyHertz) {
      ParseUnitList(kUnitFamilyHertz);
      Reduce(58, base);
    } else {
      ParseNlist();
      Reduce(75, base);
    }
    return;
  }
  // Sources: P (power), J (current), E (voltage).
  const char kind = Peek(0).upper[0];
  Shift();
  ParseIndex();
  ParseHarm();
  const int32_t family = UnitFamilyAhead();
  const int32_t plainList = kind == 'P' ? 283 : kind == 'J' ? 284 : 285;
  if (family == 0) {
    ParseNlist();
    Reduce(plainList, base);
    return;
  }
  const bool fits = (kind == 'P' && (family == kUnitFamilyWatt || family == kUnitFamilyDecibel)) ||
                    (kind == 'J' && family == kUnitFamilyAmpere) ||
                    (kind == 'E' && family == kUnitFamilyVolt);
  if (!fits) {
    Shift(); // the '=' is fine; the value's unit is not
    ParseNumber();
    SyntaxError();
  }
  ParseUnitList(family);
  Reduce(kind == 'P' ? 278 : kind == 'J' ? 280 : 282, base);
}

void ExprParser::ParseNlist() {
  const size_t base = Mark();
  ExpectPunct('=');
  if (IsPunct(0, '-')) {
    Shift();
    ParseNumber();
    Reduce(25, base);
  } else {
    ParseNumber();
    Reduce(24, base);
  }
  while (IsPunct(0, ',')) {
    if (IsPunct(1, '-')) {
      ShiftMerged();
      ParseNumber();
      Reduce(27, base);
    } else {
      const size_t item = Mark();
      Shift();
      ParseNumber();
      Reduce(23, item);
      Reduce(26, base);
    }
  }
}

void ExprParser::ParseUnitList(int32_t family) {
  const ListFamily &f = FamilyOf(family);
  const size_t base = Mark();
  bool first = true;
  do {
    const size_t item = Mark();
    if (first)
      ExpectPunct('=');
    else
      Shift(); // ','
    if (family == kUnitFamilyIndex)
      ParseIndex();
    else
      ParseSignedUnit(family);
    Reduce(f.item, item);
    Reduce(first ? f.first : f.append, base);
    first = false;
  } while (IsPunct(0, ',') && (IsNumberToken(1) || IsPunct(1, '-')));
}

void ExprParser::ParseSignedUnit(int32_t family) {
  const ListFamily &f = FamilyOf(family);
  const size_t base = Mark();
  if (IsPunct(0, '-') && f.negated != 0) {
    Shift();
    ParseUnitValue(family);
    Reduce(f.negated, base);
    return;
  }
  ParseUnitValue(family);
  Reduce(f.plain, base);
}

void ExprParser::ParseUnitValue(int32_t family) {
  const size_t base = Mark();
  ParseNumber();
  const ExprToken &unit = Peek(0);
  const int32_t production = unit.kind == ExprTok::kWord ? ExprUnitFamily(unit.upper) : 0;
  if (production == 0 || ExprUnitFamilyOf(production) != family)
    SyntaxError();
  Shift();
  Reduce(production, base);
}

void ExprParser::ParseSum() {
  const size_t base = Mark();
  ParseProduct();
  Reduce(4, base);
  while (IsPunct(0, '+') || IsPunct(0, '-')) {
    const bool plus = IsPunct(0, '+');
    Shift();
    ParseProduct();
    Reduce(plus ? 5 : 7, base);
  }
}

void ExprParser::ParseProduct() {
  const size_t base = Mark();
  ParseFactor();
  Reduce(47, base);
  while (IsPunct(0, '*') || IsPunct(0, '/')) {
    const bool times = IsPunct(0, '*');
    Shift();
    ParseFactor();
    Reduce(times ? 9 : 10, base);
  }
}

void ExprParser::ParseFactor() {
  bool over = false;
  DepthGuard guard(depth_, over);
  if (over)
    SyntaxError();
  const size_t base = Mark();
  if (IsPunct(0, '-')) {
    Shift();
    ParseFactor();
    Reduce(8, base);
    return;
  }
  ParsePrimary();
  if (IsPunct(0, '^')) {
    Shift();
    ParseFactor();
    Reduce(11, base);
  } else {
    Reduce(59, base);
  }
}

void ExprParser::ParseNumber() {
  const size_t base = Mark();
  if (IsKind(0, ExprTok::kInt)) {
    Shift();
    Reduce(20, base);
  } else if (IsKind(0, ExprTok::kReal) || IsWord(0, "VARY")) {
    Shift();
    Reduce(22, base);
  } else {
    SyntaxError();
  }
}

void ExprParser::ParseIndex() {
  const size_t base = Mark();
  if (!IsKind(0, ExprTok::kInt))
    SyntaxError();
  Shift();
  Reduce(95, base);
}

void ExprParser::ParsePorts(bool onePort) {
  const size_t base = Mark();
  // A response read at one port takes the port alone as well (RL1<H1>, as the NOUT block and the
  // response lists write it): one digit is the port; two digits stay a pair whose first is the port.
  if (onePort && IsKind(0, ExprTok::kInt) && Peek().text.size() == 1) {
    Shift();
    Reduce(95, base);
    return;
  }
  if (IsKind(0, ExprTok::kPair)) {
    Shift();
    Reduce(98, base);
    return;
  }
  if (!IsKind(0, ExprTok::kInt))
    SyntaxError();
  Shift();
  Reduce(96, base);
  Reduce(97, base);
}

void ExprParser::ParseHarm() {
  const size_t base = Mark();
  ExpectPunct('<');
  ParseHterm();
  ExpectPunct('>');
  Reduce(90, base);
}

void ExprParser::ParseHterm() {
  const size_t base = Mark();
  ParseHsum();
  while (IsPunct(0, ',')) {
    Shift();
    ParseHsum();
    Reduce(89, base);
  }
}

void ExprParser::ParseHsum() {
  const size_t base = Mark();
  ParseHunary();
  while (IsPunct(0, '+') || IsPunct(0, '-')) {
    const bool plus = IsPunct(0, '+');
    Shift();
    ParseHatom();
    Reduce(plus ? 92 : 93, base);
  }
}

void ExprParser::ParseHunary() {
  bool over = false;
  DepthGuard guard(depth_, over);
  if (over)
    SyntaxError();
  const size_t base = Mark();
  if (IsPunct(0, '-') || IsPunct(0, '+')) {
    const bool minus = IsPunct(0, '-');
    Shift();
    ParseHunary();
    Reduce(minus ? 91 : 94, base);
    return;
  }
  ParseHatom();
}

void ExprParser::ParseHatom() {
  const size_t base = Mark();
  ExpectWord("H");
  ParseIndex();
  Reduce(88, base);
}

void ExprParser::ParsePspec() {
  const size_t base = Mark();
  if (IsPunct(0, '<')) {
    ParseHarm();
    Reduce(112, base);
  } else {
    ParseIndex();
    if (IsPunct(0, '<')) {
      ParseHarm();
      Reduce(116, base);
    } else {
      Reduce(115, base);
    }
  }
  while (IsPunct(0, '<')) {
    ParseHarm();
    Reduce(118, base);
  }
}

void ExprParser::ParseVspecNamed() {
  const size_t base = Mark();
  if (!IsKind(0, ExprTok::kNamed))
    SyntaxError();
  Shift();
  Reduce(56, base);
  Reduce(117, base);
  while (IsPunct(0, '<')) {
    ParseHarm();
    Reduce(113, base);
  }
}

void ExprParser::ParseVspec() {
  const size_t base = Mark();
  if (IsKind(0, ExprTok::kNamed)) {
    ParseVspecNamed();
    return;
  }
  if (IsPunct(0, '<')) {
    const size_t close = MatchingClose(0);
    if (close != 0 && IsKind(close + 1, ExprTok::kNamed)) {
      ParseHarm();
      ParseVspecNamed();
      Reduce(114, base);
      return;
    }
  }
  ParsePspec();
  Reduce(242, base);
}

void ExprParser::ParseOptsIf() {
  if (IsPunct(0, ';'))
    ParseOpts();
}

void ExprParser::ParseOpts() {
  const size_t base = Mark();
  bool first = true;
  while (IsPunct(0, ';')) {
    const size_t opt = Mark();
    Shift();
    if (IsKind(0, ExprTok::kCkt)) {
      const size_t clause = Mark();
      Shift();
      Reduce(15, clause);
      Reduce(126, opt);
    } else {
      ParseTerms();
      Reduce(127, opt);
    }
    Reduce(first ? 128 : 129, base);
    first = false;
  }
}

void ExprParser::ParseTerms() {
  const size_t base = Mark();
  ParseTerm();
  Reduce(123, base);
  for (;;) {
    const bool termAhead1 = (IsWord(1, "Z") || IsWord(1, "Y")) && IsKind(2, ExprTok::kInt) && IsPunct(3, '=');
    const bool termAhead0 = (IsWord(0, "Z") || IsWord(0, "Y")) && IsKind(1, ExprTok::kInt) && IsPunct(2, '=');
    if (IsPunct(0, ',') && termAhead1) {
      Shift();
      ParseTerm();
      Reduce(124, base);
    } else if (termAhead0) {
      ParseTerm();
      Reduce(125, base);
    } else {
      return;
    }
  }
}

void ExprParser::ParseTerm() {
  const size_t base = Mark();
  const bool impedance = IsWord(0, "Z");
  if (!impedance && !IsWord(0, "Y"))
    SyntaxError();
  Shift();
  ParseIndex();
  ExpectPunct('=');
  if (!impedance) {
    ParsePrimary();
    Reduce(122, base);
  } else if (IsKind(0, ExprTok::kTermRef)) {
    const size_t ref = Mark();
    Shift();
    Reduce(286, ref);
    Reduce(121, base);
  } else if (IsNumberToken(0)) {
    ParseNumber();
    Reduce(119, base);
  } else {
    ParsePrimary();
    Reduce(120, base);
  }
}

void ExprParser::ParseLevel() {
  const size_t base = Mark();
  const bool gain = IsWord(0, "GAIN");
  if (gain || IsWord(0, "NF")) {
    Shift();
    if (IsPunct(0, '=') && (IsNumberToken(1) || IsPunct(1, '-')) && UnitFamilyAhead() != kUnitFamilyDecibel) {
      Shift();
      if (IsPunct(0, '-')) {
        Shift();
        ParseNumber();
        Reduce(gain ? 237 : 255, base);
      } else {
        ParseNumber();
        Reduce(gain ? 236 : 254, base);
      }
    } else {
      ParseUnitList(kUnitFamilyDecibel);
      Reduce(gain ? 238 : 253, base);
    }
    return;
  }
  ParseNumber();
  Reduce(241, base);
}

void ExprParser::ParseCircle() {
  const size_t base = Mark();
  const size_t circ = Mark();
  if (IsWord(0, "NC")) {
    Shift();
    Reduce(249, circ);
  } else {
    const WordProduction *w = FindWord(kCircleWords, Peek(0).upper);
    Shift();
    Reduce(w->production, circ);
    const bool source = IsWord(0, "S");
    if (!source && !IsWord(0, "L"))
      SyntaxError();
    Shift();
    Reduce(source ? 247 : 248, circ);
  }
  while (IsWord(0, "AT")) {
    Shift();
    ParsePrimary();
    Reduce(252, circ);
  }
  if (IsPunct(0, '(')) {
    Shift();
    ParseLevel();
    ExpectPunct(')');
    if (IsPunct(0, ';')) {
      ParseOpts();
      Reduce(293, base);
    } else {
      Reduce(251, base);
    }
  } else if (IsPunct(0, ';')) {
    ParseOpts();
    Reduce(294, base);
  } else {
    Reduce(250, base);
  }
}

void ExprParser::ParseMapping() {
  const size_t base = Mark();
  Shift(); // the mapping word
  ParsePorts();
  if (!IsPunct(0, '[')) {
    Reduce(267, base);
    return;
  }
  Shift();
  Reduce(269, base);
  for (;;) {
    if (IsPunct(0, ']')) {
      Shift();
      Reduce(268, base);
      return;
    }
    if (IsKind(0, ExprTok::kCkt)) {
      const size_t clause = Mark();
      Shift();
      Reduce(15, clause);
      Reduce(270, base);
    } else if (IsWord(0, "TRANS") || IsWord(0, "REFL")) {
      Shift();
      Reduce(271, base);
    } else if ((IsWord(0, "Y") || IsWord(0, "IZ") || IsWord(0, "Z")) && IsPunct(1, '=')) {
      const size_t point = Mark();
      const int32_t production = IsWord(0, "Y") ? 264 : IsWord(0, "IZ") ? 265 : 266;
      Shift();
      Shift();
      ParsePrimary();
      Reduce(production, point);
      Reduce(272, base);
    } else {
      SyntaxError();
    }
  }
}

void ExprParser::ParseTransform(int32_t kind) {
  const size_t base = Mark();
  Shift();
  ExpectPunct('(');
  ParseSum();
  if (IsPunct(0, ',')) {
    Shift();
    ExpectWord("TR");
    ExpectPunct('=');
    const bool seconds = IsPunct(0, '-') || UnitFamilyAhead() == kUnitFamilySecond || [&] {
      const ExprToken &u = lexer_.Peek(1);
      return IsNumberToken(0) && u.kind == ExprTok::kWord &&
             ExprUnitFamilyOf(ExprUnitFamily(u.upper)) == kUnitFamilySecond;
    }();
    if (seconds)
      ParseSignedUnit(kUnitFamilySecond);
    else
      ParseNumber();
    ExpectPunct(')');
    Reduce((seconds ? 159 : 162) + kind, base);
    return;
  }
  ExpectPunct(')');
  Reduce(165 + kind, base);
}

void ExprParser::ParsePrimary() {
  bool over = false;
  DepthGuard guard(depth_, over);
  if (over)
    SyntaxError();
  const size_t base = Mark();
  const ExprToken &t = Peek(0);
  const std::string upper = t.upper;
  switch (t.kind) {
  case ExprTok::kPunct:
    if (IsPunct(0, '(')) {
      Shift();
      ParseSum();
      ExpectPunct(')');
      Reduce(6, base);
      return;
    }
    SyntaxError();
  case ExprTok::kPolar:
    Shift();
    Reduce(14, base);
    Reduce(19, base);
    return;
  case ExprTok::kInt:
  case ExprTok::kReal:
    ParseNumber();
    Reduce(12, base);
    return;
  case ExprTok::kDigModName:
    Shift();
    Reduce(147, base);
    return;
  case ExprTok::kViName:
  case ExprTok::kDevTerm:
  case ExprTok::kSvTerm:
  case ExprTok::kOpTerm:
  case ExprTok::kProbe: {
    const int32_t plain = t.kind == ExprTok::kViName    ? 188
                          : t.kind == ExprTok::kDevTerm ? 287
                          : t.kind == ExprTok::kSvTerm  ? 289
                          : t.kind == ExprTok::kOpTerm  ? 291
                                                        : 298;
    Shift();
    if (IsPunct(0, '<')) {
      ParseHarm();
      Reduce(plain + 1, base);
    } else {
      Reduce(plain, base);
    }
    return;
  }
  case ExprTok::kNpDev:
    Shift();
    ParseHarm();
    Reduce(190, base);
    return;
  case ExprTok::kWord:
    break;
  default:
    SyntaxError();
  }

  if (upper == "VARY") {
    ParseNumber();
    Reduce(12, base);
    return;
  }
  // An imaginary literal, unless "J" starts a current source ("J2<H1>").
  if (upper == "J" && !(IsKind(1, ExprTok::kInt) && IsPunct(2, '<')) &&
      (IsKind(1, ExprTok::kInt) || IsKind(1, ExprTok::kReal) || IsWord(1, "VARY"))) {
    const bool integer = IsKind(1, ExprTok::kInt);
    Shift();
    Shift();
    Reduce(integer ? 16 : 18, base);
    Reduce(13, base);
    Reduce(19, base);
    return;
  }
  if (upper == "E" && !IsKind(1, ExprTok::kInt)) {
    Shift();
    Reduce(274, base);
    return;
  }
  if (upper == "P" || upper == "J" || upper == "E") {
    Shift();
    ParseIndex();
    ParseHarm();
    Reduce(upper == "P" ? 277 : upper == "J" ? 279 : 281, base);
    Reduce(60, base);
    return;
  }
  if (const WordProduction *w = FindWord(kSingleWords, upper)) {
    Shift();
    if (w->production == 69 || w->production == 71 || w->production == 72) {
      Reduce(w->production, base);
      Reduce(60, base);
    } else {
      Reduce(w->production, base);
    }
    return;
  }
  if (upper == "TONE") {
    Shift();
    ParseIndex();
    Reduce(57, base);
    Reduce(60, base);
    return;
  }
  if (upper == "TIME") {
    Shift();
    if (IsPunct(0, '=')) {
      Shift();
      const size_t integer = Mark();
      if (!IsKind(0, ExprTok::kInt))
        SyntaxError();
      Shift();
      Reduce(21, integer);
      Reduce(67, base);
    } else {
      Reduce(68, base);
    }
    Reduce(60, base);
    return;
  }
  if (const PortWord *w = FindWord(kPortWords, upper)) {
    Shift();
    if (w->onePort)
      ParseIndex();
    else
      ParsePorts();
    const bool opts = IsPunct(0, ';');
    ParseOptsIf();
    Reduce(w->production + (opts ? 1 : 0), base);
    return;
  }
  if (ExprIsDigMod(upper)) {
    Shift();
    ParseIndex();
    Reduce(146, base);
    return;
  }
  if (upper == "TG" || upper == "NF") {
    const bool tg = upper == "TG";
    Shift();
    if (IsKind(0, ExprTok::kInt) || IsKind(0, ExprTok::kPair)) {
      ParsePorts();
      ParseHarm();
      Reduce(tg ? 169 : 182, base);
    } else if (IsPunct(0, ';')) {
      ParseOpts();
      Reduce(tg ? 155 : 158, base);
    } else {
      Reduce(tg ? 154 : 157, base);
    }
    return;
  }
  if (ExprIsFigure(upper)) {
    Shift();
    const bool opts = IsPunct(0, ';');
    ParseOptsIf();
    Reduce(opts ? 153 : 152, base);
    return;
  }
  if (upper == "IMPULSE" || upper == "STEP" || upper == "PULSE") {
    ParseTransform(upper == "IMPULSE" ? 0 : upper == "STEP" ? 1 : 2);
    return;
  }
  if (const PortHarmWord *w = FindWord(kPortHarm, upper)) {
    Shift();
    ParsePorts(w->onePort);
    ParseHarm();
    Reduce(w->production, base);
    return;
  }
  if (upper == "VG") {
    Shift();
    ExpectPunct('(');
    ParsePorts();
    ParseHarm();
    ExpectPunct(')');
    Reduce(171, base);
    return;
  }
  if (upper == "FO") {
    Shift();
    ParseHarm();
    Reduce(176, base);
    return;
  }
  if (upper == "PO" || upper == "PF") {
    Shift();
    ParsePspec();
    Reduce(upper == "PO" ? 177 : 178, base);
    return;
  }
  if (upper == "V" || upper == "I") {
    Shift();
    ParseVspec();
    Reduce(upper == "V" ? 179 : 180, base);
    return;
  }
  if (ExprIsNoiseSpec(upper)) {
    Shift();
    ParseIndex();
    ParseHarm();
    Reduce(191, base);
    return;
  }
  if (upper == "A" || upper == "B") {
    const bool a = upper == "A";
    Shift();
    if (IsKind(0, ExprTok::kPair) || (IsKind(0, ExprTok::kInt) && IsPunct(1, '<'))) {
      ParsePorts(true);
      ParseHarm();
      Reduce(a ? 194 : 196, base);
    } else {
      ParseIndex();
      Reduce(a ? 193 : 195, base);
    }
    return;
  }
  if (const WordProduction *w = FindWord(kFunctionWords, upper)) {
    Shift();
    ExpectPunct('(');
    ParseSum();
    ExpectPunct(')');
    Reduce(w->production, base);
    return;
  }
  if (upper == "MSMOOTH") {
    Shift();
    ExpectPunct('(');
    ParseSum();
    ExpectPunct(')');
    if (IsPunct(0, '[')) {
      Shift();
      ParseNumber();
      ExpectPunct(']');
      Reduce(232, base);
    } else {
      Reduce(231, base);
    }
    return;
  }
  if (upper == "NC" || FindWord(kCircleWords, upper) != nullptr) {
    ParseCircle();
    return;
  }
  if (const WordProduction *w = FindWord(kRhoCircles, upper)) {
    Shift();
    ParsePorts();
    ExpectPunct('(');
    ParseNumber();
    if (w->production >= 260) {
      const size_t item = Mark();
      ExpectPunct(',');
      ParseNumber();
      Reduce(23, item);
    }
    ExpectPunct(')');
    const bool opts = IsPunct(0, ';');
    ParseOptsIf();
    Reduce(w->production + (opts ? 1 : 0), base);
    return;
  }
  if (upper == "MAPT" || upper == "MAPR" || upper == "MAPN" || upper == "MAPS") {
    ParseMapping();
    return;
  }
  if (upper == "INTERSECT" || upper == "INTERSECTX") {
    Shift();
    ExpectPunct('(');
    ParseSum();
    ExpectPunct(',');
    ParseSum();
    ExpectPunct(',');
    ParseSum();
    ExpectPunct(')');
    Reduce(295, base);
    return;
  }
  if (upper == "DATA") {
    // The data-file term; written without its file clause it names no file, and the data-file
    // reader answers for that.
    Shift();
    if (IsKind(0, ExprTok::kFile))
      Shift();
    Reduce(300, base);
    while (IsKind(0, ExprTok::kOption)) {
      Shift();
      Reduce(301, base);
    }
    Reduce(302, base);
    return;
  }
  SyntaxError();
}

} // namespace qjeng::dm
