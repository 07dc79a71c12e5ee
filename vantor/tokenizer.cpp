// Logical lines, fields and the number and range forms of the line tokenizer.
#include "vantor/tokenizer.h"

#include "platform/ini.h"
#include "platform/safe_file.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sys/stat.h>

namespace vantor {

const SuffixFactor SuffixFactorTable[] = {
    {"dBm", 0, 1},
    {"dBw", 1, 1},
    {"dB", 12, 1},
    {"Deg", 2, 1},
    {"Rad", 3, 1},
    {"%", 4, 0.01},
    {"Pct", 4, 0.01},
    {"Kel", 5, 1},
    {"Cel", 6, 1},
    {"Fah", 7, 1},
    {"In", 21, 0.0254},
    {"mil", 22, 2.54e-5},
    {"Hz", 13, 1},
    {"KHz", 13, 1e3},
    {"MHz", 13, 1e6},
    {"GHz", 13, 1e9},
    {"THz", 13, 1e12},
    {"Oh", 14, 1},
    {"KOh", 14, 1e3},
    {"MOh", 14, 1e6},
    {"GOh", 14, 1e9},
    {"TOh", 14, 1e12},
    {"F", 15, 1},
    {"mF", 15, 1e-3},
    {"uF", 15, 1e-6},
    {"nF", 15, 1e-9},
    {"pF", 15, 1e-12},
    {"fF", 15, 1e-15},
    {"aF", 15, 1e-18},
    {"H", 16, 1},
    {"mH", 16, 1e-3},
    {"uH", 16, 1e-6},
    {"nH", 16, 1e-9},
    {"pH", 16, 1e-12},
    {"fH", 16, 1e-15},
    {"aH", 16, 1e-18},
    {"m", 17, 1},
    {"cm", 17, 0.01},
    {"mm", 17, 1e-3},
    {"um", 17, 1e-6},
    {"nm", 17, 1e-9},
    {"pm", 17, 1e-12},
    {"fm", 17, 1e-15},
    {"am", 17, 1e-18},
    {"V", 18, 1},
    {"mV", 18, 1e-3},
    {"uV", 18, 1e-6},
    {"nV", 18, 1e-9},
    {"pV", 18, 1e-12},
    {"fV", 18, 1e-15},
    {"aV", 18, 1e-18},
    {"A", 19, 1},
    {"mA", 19, 1e-3},
    {"uA", 19, 1e-6},
    {"nA", 19, 1e-9},
    {"pA", 19, 1e-12},
    {"fA", 19, 1e-15},
    {"aA", 19, 1e-18},
    {"S", 20, 1},
    {"mS", 20, 1e-3},
    {"uS", 20, 1e-6},
    {"nS", 20, 1e-9},
    {"pS", 20, 1e-12},
    {"fS", 20, 1e-15},
    {"aS", 20, 1e-18},
    {"/Oh", 8, 1},
    {"/KOh", 8, 1e-3},
    {"/MOh", 8, 1e-6},
    {"/GOh", 8, 1e-9},
    {"/m", 9, 1},
    {"/cm", 9, 100},
    {"/mm", 9, 1e3},
    {"/um", 9, 1e6},
    {"/nm", 9, 1e9},
    {"/pm", 9, 1e12},
    {"/fm", 9, 1e15},
    {"/am", 9, 1e18},
    {"/In", 23, 39.37007874},
    {"/mil", 24, 39370.07874},
    {"/V", 10, 1},
    {"/mV", 10, 1e3},
    {"/uV", 10, 1e6},
    {"/nV", 10, 1e9},
    {"/pV", 10, 1e12},
    {"/fV", 10, 1e15},
    {"/aV", 10, 1e18},
    {"/A", 11, 1},
    {"/mA", 11, 1e3},
    {"/uA", 11, 1e6},
    {"/nA", 11, 1e9},
    {"/pA", 11, 1e12},
    {"/fA", 11, 1e15},
    {"/aA", 11, 1e18},
    {"", kNoUnitCode, 1},
};
const std::size_t kSuffixCount = sizeof(SuffixFactorTable) / sizeof(SuffixFactorTable[0]) - 1;

namespace {

// Bound texts of a range longer than this are not read as bounds.
constexpr std::size_t kMaxBoundText = 80;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The position of the first character at or after i that is not a blank.
std::size_t pastBlanks(std::string_view text, std::size_t i) {
  while (i < text.size() && isBlank(text[i]))
    ++i;
  return i;
}

const SuffixFactor *findSuffix(std::string_view text) {
  for (std::size_t i = 0; i < kSuffixCount; ++i)
    if (platform::equalNoCase(text, SuffixFactorTable[i].suffix))
      return &SuffixFactorTable[i];
  return nullptr;
}

// A bound of a range: a number or an infinity; false when it is neither.
bool parseBound(std::string_view text, UnitValue &value, int &infinity) {
  if (text.size() > kMaxBoundText)
    return false;
  infinity = 0;
  if (platform::equalNoCase(text, "INF")) {
    infinity = 1;
    return true;
  }
  if (platform::equalNoCase(text, "-INF")) {
    infinity = -1;
    return true;
  }
  return ParseUnitValue(text, value);
}

// The bound of a range that starts at i and runs to the first of `ends` (or the end of the
// text); i moves to where it ended.
bool readBound(std::string_view text, std::size_t &i, const char *ends, UnitValue &value, int &infinity) {
  std::size_t end = text.find_first_of(ends, i);
  if (end == std::string_view::npos)
    end = text.size();
  if (!parseBound(text.substr(i, end - i), value, infinity))
    return false;
  i = end;
  return true;
}

} // namespace

bool ParseUnitValue(std::string_view text, UnitValue &out) {
  if (text.empty())
    return false;
  const char first = text[0];
  if (!isDigit(first) && first != '+' && first != '-' && first != '.')
    return false;
  const std::size_t stop = text.find_first_of(" \t\n");
  std::string s(text.substr(0, stop));
  for (char &c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  std::string number; // the numeric part in strtod form
  std::size_t i = 0;
  if (s[0] == '+' || s[0] == '-')
    number += s[i++];
  bool dot = false;
  int digits = 0;
  for (; i < s.size(); ++i) {
    if (isDigit(s[i])) {
      ++digits;
    } else if (s[i] == '.' && !dot) {
      dot = true;
    } else {
      break;
    }
    number += s[i];
  }
  if (digits == 0)
    return false;
  if (i < s.size() && (s[i] == 'e' || (s[i] == 'd' && (i + 1 >= s.size() || s[i + 1] != 'b')))) {
    number += 'e';
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
      number += s[i++];
    int expDigits = 0;
    for (; i < s.size() && isDigit(s[i]); ++i, ++expDigits)
      number += s[i];
    if (expDigits == 0)
      return false;
  }
  double factor = 1.0;
  int code = kNoUnitCode;
  if (i < s.size()) {
    const SuffixFactor *suffix = findSuffix(std::string_view(s).substr(i));
    if (suffix == nullptr)
      return false;
    factor = suffix->factor;
    code = suffix->unitCode;
  }
  const double value = std::strtod(number.c_str(), nullptr);
  if (!std::isfinite(value) || !std::isfinite(value * factor))
    return false;
  out.value = value * factor;
  out.scale = factor;
  out.unitCode = code;
  return true;
}

bool ParseRangeSpec(std::string_view text, RangeSpec &out) {
  RangeSpec r;
  std::size_t i = 0;
  if (i < text.size() && text[i] == '~') {
    r.tilde = 1;
    ++i;
  }
  if (i >= text.size() || (text[i] != '(' && text[i] != '['))
    return false;
  r.lowerOpen = text[i] == '(' ? 1 : 0;
  i = pastBlanks(text, i + 1);
  if (!readBound(text, i, " \t,", r.lower, r.lowerInfinity))
    return false;
  while (i < text.size() && (isBlank(text[i]) || text[i] == ','))
    ++i;
  if (i >= text.size())
    return false;
  if (!readBound(text, i, " \t)]", r.upper, r.upperInfinity))
    return false;
  i = pastBlanks(text, i);
  if (i < text.size()) {
    if (text[i] == ')')
      r.upperOpen = 1;
    else if (text[i] != ']')
      return false;
  }
  r.valid = 1;
  out = r;
  return true;
}

CLineTokenizer::~CLineTokenizer() { Close(); }

void CLineTokenizer::resetState() {
  fileName_.clear();
  linesRead_ = 0;
  lineNumber_ = 0;
  droppedPlus_ = 0;
  atEnd_ = false;
  line_.clear();
  lineText_.clear();
  lineValid_ = false;
  RewindTokens();
}

int CLineTokenizer::Open(const char *path) {
  Close();
  if (path == nullptr || *path == '\0')
    return 0;
  file_ = platform::OpenRegularFile(path);
  if (file_ == nullptr)
    return 0;
  fileName_ = path;
  return 1;
}

void CLineTokenizer::Close() {
  if (file_ != nullptr)
    std::fclose(file_);
  file_ = nullptr;
  resetState();
}

int CLineTokenizer::getByte() {
  const int c = std::getc(file_);
  if (c == EOF) {
    atEnd_ = true;
    return EOF;
  }
  if (c == '\r') {
    // A CR before an LF belongs to the line end of files written on other systems.
    const int next = std::getc(file_);
    if (next == '\n') {
      ++linesRead_;
      return '\n';
    }
    if (next != EOF)
      std::ungetc(next, file_);
  }
  if (c == '\n')
    ++linesRead_;
  return c;
}

void CLineTokenizer::ungetByte(int c) {
  if (c == EOF)
    return;
  std::ungetc(c, file_);
  if (c == '\n')
    --linesRead_;
}

int CLineTokenizer::ReadLine() {
  if (file_ == nullptr || atEnd_)
    return -1;
  lineValid_ = false;
  line_.clear();
  droppedPlus_ = 0;
  int c = getByte();
  auto skipToLineEnd = [&] {
    while (c != EOF && c != '\n')
      c = getByte();
  };
  while (c == ' ' || c == '\t')
    c = getByte();
  for (; c != EOF; c = getByte()) {
    if (line_.empty() && (c == '*' || c == '!')) {
      skipToLineEnd();
      if (c == EOF)
        break;
      continue;
    }
    if (c == '\n') {
      if (line_.empty())
        continue;
      int next = getByte();
      while (next == ' ')
        next = getByte();
      if (next == '+')
        continue;
      ungetByte(next);
      break;
    }
    if (c == '+' && !keepPlus_) {
      ++droppedPlus_;
      continue;
    }
    // Where "+" is kept, one before any text of the line is still the mark of a continuation.
    if (c == '+' && line_.find_first_not_of(" \t") == std::string::npos)
      continue;
    if (line_.size() >= kMaxLineLength) {
      // Skip the rest of this physical line so that the next read starts cleanly.
      skipToLineEnd();
      line_.clear();
      lineText_.clear();
      RewindTokens();
      return -3;
    }
    if (line_.empty())
      lineNumber_ = linesRead_ + 1;
    line_ += static_cast<char>(c);
  }
  if (line_.empty())
    return -1;
  lineText_ = line_;
  lineValid_ = true;
  RewindTokens();
  return 0;
}

int CLineTokenizer::SetLineText(std::string_view text) {
  lineValid_ = false;
  lineNumber_ = 0;
  droppedPlus_ = 0;
  const std::size_t i = pastBlanks(text, 0);
  const std::size_t end = text.find(';', i);
  line_ = std::string(text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
  lineText_ = line_;
  RewindTokens();
  if (line_.empty())
    return -1;
  lineValid_ = true;
  return 0;
}

void CLineTokenizer::RewindTokens() {
  scanPos_ = 0;
  fieldStart_ = 0;
  fieldIndex_ = 0;
  fieldText_.clear();
  fieldKind_ = 0;
  number_ = UnitValue{};
  range_ = RangeSpec{};
}

int CLineTokenizer::NextToken() {
  if (!lineValid_)
    return -1;
  const std::size_t len = line_.size();
  std::size_t pos = scanPos_;
  while (pos < len && delimiters_.find(line_[pos]) != std::string::npos)
    ++pos;
  if (pos >= len) {
    scanPos_ = len;
    fieldStart_ = len;
    return -2;
  }
  fieldStart_ = pos;
  fieldKind_ = 0;
  number_ = UnitValue{};
  range_ = RangeSpec{};
  const char first = line_[pos];
  if (first == '"') {
    const std::size_t close = line_.find('"', pos + 1);
    const std::size_t end = close == std::string::npos ? len : close;
    fieldText_ = line_.substr(pos + 1, end - pos - 1);
    scanPos_ = end < len ? end + 1 : len;
    fieldKind_ = kFieldWord;
  } else {
    std::size_t end;
    if (first == '~' || first == '(' || first == '[') {
      const std::size_t close = line_.find_first_of(")]", pos);
      end = close == std::string::npos ? len : close + 1;
    } else {
      const std::size_t d = line_.find_first_of(delimiters_, pos);
      end = d == std::string::npos ? len : d;
    }
    fieldText_ = line_.substr(pos, end - pos);
    scanPos_ = end < len ? end + 1 : len;
    if (ParseUnitValue(fieldText_, number_))
      fieldKind_ = kFieldNumber;
    else if (ParseRangeSpec(fieldText_, range_))
      fieldKind_ = kFieldRange;
    else
      fieldKind_ = kFieldWord;
  }
  ++fieldIndex_;
  return fieldKind_;
}

int CLineTokenizer::SeekToken(int index) {
  if (!lineValid_)
    return -1;
  if (index <= fieldIndex_)
    RewindTokens();
  int kind = fieldIndex_ > 0 ? fieldKind_ : -2;
  while (fieldIndex_ < index) {
    kind = NextToken();
    if (kind < 0)
      return kind;
  }
  return kind;
}

int CLineTokenizer::SeekTokenRelative(int count) { return SeekToken(fieldIndex_ + count); }

} // namespace vantor
