// Parsing model-parameter lines into records.
#include "vantor/reviz/param_parse.h"

#include "platform/ini.h"
#include "platform/repeat_counter.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <new>

namespace reviz {

using platform::equalNoCase;
using vantor::CLineTokenizer;
using vantor::kFieldNumber;
using vantor::kFieldRange;
using vantor::kFieldWord;

const ParamTypeEntry ParamTypeTable[21] = {
    {0, "eRealParameter", "real", "RealParameterData"},
    {1, "eIntegerParameter", "integer", "IntegerParameterData"},
    {2, "eComplexParameter", "complex", "ComplexParameterData"},
    {3, "eKeywordParameter", "keylist", "KeywordParameterData"},
    {4, "eModelParameter", "model", "ModelParameterData"},
    {5, "eFilenameParameter", "filename", "FilenameParameterData"},
    {6, "eSubstrateParameter", "substrate", "SubstrateParameterData"},
    {7, "eMetalParameter", "metal", "MetalParameterData"},
    {8, "eBooleanParameter", "boolean", "BooleanParameterData"},
    {9, "eMatrixParameter", "matrix", "MatrixParameterData"},
    {10, "eRealSpecialParameter", "realsp", "RealParameterData"},
    {11, "eHarmonicNumParameter", "hnum", "IntegerParameterData"},
    {12, "eResistorParameter", "resistor", "IntegerParameterData"},
    {13, "eInductorParameter", "inductor", "IntegerParameterData"},
    {14, "eSourceParameter", "source", "IntegerParameterData"},
    {15, "eNoiseParameter", "srcnoise", "SourceNoiseParameterData"},
    {16, "eDeviceNoiseParameter", "devnoise", "DeviceNoiseParameterData"},
    {17, "eNPortDataParameter", "nportdata", "NPortParameterData"},
    {18, "eTunerParameter", "tuner", "TunerParameterData"},
    {19, "eModulateParameter", "modulate", "ModulateParameterData"},
    {20, "eInvalidTypeParameter", "invalid", "XXXXXX"},
};

const ParamNameEntry ParamUnitTable[22] = {
    {0, "eResistance", "resistance"},
    {1, "eCapacitance", "capacitance"},
    {2, "eInductance", "inductance"},
    {3, "eLength", "length"},
    {4, "eVoltage", "voltage"},
    {5, "eCurrent", "current"},
    {6, "ePower", "power"},
    {7, "eConductance", "conductance"},
    {8, "eTime", "time"},
    {9, "eAngle", "angle"},
    {10, "eTemperature", "temperature"},
    {11, "eFrequency", "frequency"},
    {12, "eDistance", "distance"},
    {13, "eNone", "none"},
    {14, "eRatio", "ratio"},
    {15, "eAnyUnit", "anyunit"},
    {16, "eDB", "db"},
    {17, "eDBM", "dbm"},
    {18, "eArea", "area"},
    {19, "eVolume", "volume"},
    {15, "eAnyUnit", "anyunit"},
    {20, "eInvalidUnit", "invalidunit"},
};

const ParamNameEntry ParamClassTable[3] = {
    {0, "eLinear", "linear"}, {1, "eNonlinear", "nonlinear"}, {2, "eParasitic", "parasitic"}};

const char *const ReservedKeywords[5] = {"dev", "lot", "low", "upp", "corr"};

namespace {

constexpr const char *kInvalid = "invalid";
const char *const kVisibilityWords[] = {"ON", "OFF", "VALUE"};

template <class Entry, std::size_t N, class Field>
const char *nameOf(const Entry (&table)[N], int code, Field field) {
  for (const Entry &e : table)
    if (e.code == code)
      return e.*field;
  return kInvalid;
}

template <class Entry, std::size_t N> int codeOf(const Entry (&table)[N], std::string_view keyword) {
  for (const Entry &e : table)
    if (equalNoCase(keyword, e.keyword))
      return e.code;
  return -1;
}

int visibilityOf(std::string_view word) {
  for (int i = 0; i < 3; ++i)
    if (equalNoCase(word, kVisibilityWords[i]))
      return i;
  return -1;
}

std::string lower(std::string s) {
  for (char &c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool validKeyword(std::string_view keyword) {
  if (keyword.empty())
    return false;
  for (char c : keyword)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

// The parser's messages on their stream. A definition file of many bad lines would bury the
// screen: past the repeat limit the messages of one kind are only counted, and the summary says
// how many of each were not shown, as the engine's programs do.
class MessageSink {
public:
  explicit MessageSink(std::ostream &out) : out_(out) {}

  // A message of a kind (its fixed text), complete with the line it concerns; the summary names a
  // kind by the text of its first message held back.
  void say(std::string_view kind, std::string_view sample, const std::string &text) {
    if (!counter_.HoldBack(static_cast<int64_t>(std::hash<std::string_view>{}(kind)), sample))
      out_ << text;
  }
  // A message that ends the parsing: always shown.
  void last(const std::string &text) { out_ << text; }
  void summarise() {
    for (const platform::RepeatCounter::HeldBack &h : counter_.Take())
      out_ << "Not shown: " << h.count << " more of the message '" << h.sample << "'\n";
  }

private:
  std::ostream &out_;
  platform::RepeatCounter counter_;
};

// Whether a range admits no value at all.
bool emptyRange(const vantor::RangeSpec &r) {
  if (r.lowerInfinity > 0 || r.upperInfinity < 0)
    return true;
  if (r.lowerInfinity < 0 || r.upperInfinity > 0)
    return false;
  const double lo = r.lower.value, hi = r.upper.value;
  return lo > hi || (lo == hi && (r.lowerOpen != 0 || r.upperOpen != 0));
}

// Whether a value lies within a range that is not empty.
bool withinRange(double v, const vantor::RangeSpec &r) {
  const bool aboveLower = r.lowerInfinity < 0 || (r.lowerOpen != 0 ? v > r.lower.value : v >= r.lower.value);
  const bool belowUpper = r.upperInfinity > 0 || (r.upperOpen != 0 ? v < r.upper.value : v <= r.upper.value);
  return aboveLower && belowUpper;
}

// Whether the tables can hold a default as the integer they write for it.
bool fitsInteger(double v) {
  return v > static_cast<double>(std::numeric_limits<int>::min()) - 1 &&
         v < static_cast<double>(std::numeric_limits<int>::max()) + 1;
}

// The keywords of the parameters read so far, each with the line that gave it.
using KnownKeywords = std::map<std::string, int, std::less<>>;

// The text of a message: its kind's text (the old severity words "Error! " and "Warning! " left to
// the front, a trailing ":" dropped when no detail follows) and the detail.
std::string MessageText(std::string_view message, std::string_view detail) {
  for (std::string_view mark : {"Error! ", "Warning! "})
    if (message.starts_with(mark))
      message.remove_prefix(mark.size());
  std::string text(message);
  while (!text.empty() && text.back() == '\n')
    text.pop_back();
  if (detail.empty()) {
    while (!text.empty() && (text.back() == ' ' || text.back() == ':'))
      text.pop_back();
  } else {
    text.append(detail);
  }
  return text;
}

// A message about the line in hand as the engine's readers give one: "FILE:LINE: Error: " before
// the text, the line's echo (tabs as blanks, so that the caret lines up) and a caret under the
// column. Without a line of a file the front is "Error: " alone.
std::string Placed(const CLineTokenizer &tok, const std::string &text, int column) {
  std::string front;
  if (tok.LineNumber() > 0 && !tok.FileName().empty())
    front = tok.FileName() + ":" + std::to_string(tok.LineNumber()) + ": ";
  front += "Error: ";
  std::string echo = tok.LineText();
  std::replace(echo.begin(), echo.end(), '\t', ' ');
  const auto caret = static_cast<std::size_t>(std::clamp(column, 1, static_cast<int>(echo.size()) + 1) - 1);
  return front + text + '\n' + front + echo + '\n' + front + std::string(caret, ' ') + "^\n";
}

// One line's parse: its messages and error count.
class LineParser {
public:
  LineParser(ParamRecord &record, CLineTokenizer &tok, MessageSink &out, ParseStop &stop,
             const KnownKeywords &known)
      : r_(record), tok_(tok), out_(out), stop_(stop), known_(known) {}

  int run(int flag);

private:
  // A message of a kind about the line, counted as an error; `detail` follows the kind's text and
  // the caret stands under the column (the current field's by default).
  void report(std::string_view message, std::string_view detail = {}, int column = 0) {
    const std::string text = MessageText(message, detail);
    out_.say(message, text, Placed(tok_, text, column > 0 ? column : tok_.FieldColumn()));
    ++errors_;
  }
  // Reads the next field; false (after the message) when the line has ended.
  bool next(const char *missingMessage) {
    if (tok_.NextToken() > 0)
      return true;
    report(missingMessage);
    return false;
  }
  // The field's code in a table; a word the table lacks, or its invalid entry, is reported with
  // `message` and gives `fallback`.
  template <class Entry, std::size_t N>
  int tableCode(const Entry (&table)[N], int invalid, int fallback, std::string_view message) {
    const int code = codeOf(table, tok_.FieldText());
    if (code >= 0 && code != invalid)
      return code;
    report(message, tok_.FieldText());
    return fallback;
  }
  bool keywords(int flag);
  bool defaultValue();
  bool range();
  void strayRange();
  bool keyList();
  bool usageAndDescription();
  void checkDefault();

  ParamRecord &r_;
  CLineTokenizer &tok_;
  MessageSink &out_;
  ParseStop &stop_;
  const KnownKeywords &known_;
  int errors_ = 0;
  bool numericDefault_ = false; // a number was read as the default
  std::string defaultText_;     // the default as written
  int defaultColumn_ = 0;       // and where it stands
  int rangeColumn_ = 0;
  bool wordDefault_ = false; // a keylist's default was a word
};

bool LineParser::keywords(int flag) {
  const char *missing = flag != 0 ? "Expecting a parameter type:\n" : "Expecting a parameter keyword:\n";
  if (!next(missing))
    return false;
  if (tok_.FieldKind() != kFieldWord)
    report(missing);
  const std::string field = tok_.FieldText();
  if (field == kNoKeyword) {
    r_.keywordCount = 1;
    return true;
  }
  std::size_t start = 0;
  while (start <= field.size()) {
    std::size_t slash = field.find('/', start);
    if (slash == std::string::npos)
      slash = field.size();
    const std::string written = field.substr(start, slash - start);
    start = slash + 1;
    const int column = tok_.FieldColumn() + static_cast<int>(start - written.size() - 1);
    if (r_.keywordCount == kMaxKeywords) {
      out_.last(Placed(tok_, "The number of multi-keywords exceeded the limit: 6", column));
      stop_.stopped = true;
      return false;
    }
    for (const char *reserved : ReservedKeywords)
      if (written == reserved) {
        out_.last(Placed(tok_, written + " is a reserve keyword, please use another keyword", column));
        stop_.stopped = true;
        return false;
      }
    std::string keyword = lower(written);
    if (keyword.size() >= kMaxKeywordLength) {
      report("Exceeded maximum kwd length:\n", {}, column);
      keyword.resize(kMaxKeywordLength - 1);
    } else if (!validKeyword(keyword)) {
      report("Invalid character in keyword: ", keyword, column);
    } else if (const auto earlier = known_.find(keyword); earlier != known_.end()) {
      // Two parameters of one keyword: the tables would hold both, and a lookup find one.
      report("The keyword is given to the parameter of line " + std::to_string(earlier->second) +
                 " already: ",
             keyword, column);
    }
    r_.keywords[static_cast<std::size_t>(r_.keywordCount++)] = keyword;
  }
  return true;
}

bool LineParser::defaultValue() {
  if (!next("Expecting default value:\n"))
    return false;
  defaultColumn_ = tok_.FieldColumn();
  if (r_.type == kKeylist) {
    wordDefault_ = tok_.FieldKind() == kFieldWord;
    if (!wordDefault_)
      report("Warning! Expecting a string default:\n");
    r_.stringDefault = TextValue(lower(tok_.FieldText()));
    return true;
  }
  if (TakesStringDefault(r_.type)) {
    // The default is optional: a visibility word here belongs to the next field.
    if (tok_.FieldKind() == kFieldWord && visibilityOf(tok_.FieldText()) >= 0)
      tok_.SeekTokenRelative(-1);
    else
      r_.stringDefault = TextValue(lower(tok_.FieldText()));
    return true;
  }
  if (tok_.FieldKind() != kFieldNumber) {
    report("Error! Expecting a numeric valued default:\n");
  } else {
    r_.defaultValue = tok_.Number().value;
    numericDefault_ = true;
    defaultText_ = tok_.FieldText();
  }
  return true;
}

bool LineParser::range() {
  // A realsp parameter needs its range as the others do; its message names it.
  const char *missing = r_.type == kRealSpecial
                            ? "Require range spec for REALSP parameters:\n"
                            : "Require range spec for REAL,INTEGER and METAL parameters:\n";
  if (tok_.NextToken() < 0) {
    report(missing);
    return false;
  }
  if (tok_.FieldKind() == kFieldRange) {
    r_.range = tok_.Range();
    rangeColumn_ = tok_.FieldColumn();
    return true;
  }
  report(missing);
  tok_.SeekTokenRelative(-1);
  return true;
}

// A range where a type without one has its next field: refused at its own field, and the field
// after it read as the next one, so that neither the range nor a later field is taken for what
// it is not.
void LineParser::strayRange() {
  const int kind = tok_.NextToken();
  if (kind == kFieldRange)
    report("Parameters of this type take no range: ", TypeKeyword(r_.type));
  else if (kind > 0)
    tok_.SeekTokenRelative(-1);
}

bool LineParser::keyList() {
  if (!next("Expecting quoted string list for KEYLIST:\n"))
    return false;
  if (tok_.FieldKind() != kFieldWord) {
    report("Expecting quoted string list for KEYLIST:\n");
    return true;
  }
  CLineTokenizer words;
  if (words.SetLineText(tok_.FieldText()) == 0)
    while (words.NextToken() > 0)
      if (r_.keyList.Append(TextValue(lower(words.FieldText()))) != 0) {
        out_.last("Insufficient memory! - Put in purchase order for more bytes.\n");
        stop_.stopped = true;
        return false;
      }
  if (r_.keyList.Count() == 0)
    report("No string values in KEYLIST string list:\n");
  return true;
}

bool LineParser::usageAndDescription() {
  if (!next("Expecting quoted description or usage type of parameter:\n"))
    return false;
  const int usage = codeOf(ParamClassTable, tok_.FieldText());
  if (usage >= 0) {
    r_.usageClass = usage;
    if (!next("Expecting quoted description of parameter:\n"))
      return false;
  }
  r_.description = TextValue(std::string_view(tok_.FieldText()));
  return true;
}

// A definition that contradicts itself would give tables whose default the model refuses, or
// no value it accepts: an empty range, a default outside its range, a boolean default other than
// 0 or 1, an integer default the tables cannot hold.
void LineParser::checkDefault() {
  const bool ranged = TakesRange(r_.type) && r_.range.valid != 0;
  if (ranged && emptyRange(r_.range)) {
    report("The range holds no value:\n", {}, rangeColumn_);
    return;
  }
  if (!numericDefault_)
    return;
  const double v = r_.defaultValue;
  if (ranged && !withinRange(v, r_.range))
    report("The default value lies outside the range:\n", {}, defaultColumn_);
  else if (r_.type == kBoolean && v != 0 && v != 1)
    report("A boolean default must be 0 or 1:\n", {}, defaultColumn_);
  else if (TakesIntegerDefault(r_.type) && !fitsInteger(v))
    report("The default value is too large for an integer:\n", {}, defaultColumn_);
  else if (TakesIntegerDefault(r_.type) && v != std::trunc(v))
    // The tables write the integer part: 2.5 would become 2 without a word.
    report("An integer default must be a whole number: ", defaultText_, defaultColumn_);
}

int LineParser::run(int flag) {
  if (!keywords(flag))
    return errors_;
  if (!next("Expecting a parameter type:\n"))
    return errors_;
  r_.type = tableCode(ParamTypeTable, kInvalidType, kReal, "Invalid parameter type: ");
  // The tables have no initialiser for these types: the writer could only leave them out.
  if (r_.type == kComplex || r_.type == kMatrix)
    report("Parameters of this type cannot be written to the tables: ", tok_.FieldText());
  if (!next("Expecting a unit type:\n"))
    return errors_;
  r_.unit = tableCode(ParamUnitTable, kInvalidUnit, kInvalidUnit, "Invalid parameter unit: ");
  if (!next("Expecting REQUIRED or OPTIONAL keyword:\n"))
    return errors_;
  if (equalNoCase(tok_.FieldText(), "REQUIRED"))
    r_.optional = 0;
  else if (equalNoCase(tok_.FieldText(), "OPTIONAL"))
    r_.optional = 1;
  else
    report("Expecting REQUIRED or OPTIONAL keyword:\n");
  if (!defaultValue())
    return errors_;
  if (!next("Expecting visibility ON, OFF, or VALUE:\n"))
    return errors_;
  const int visibility = visibilityOf(tok_.FieldText());
  if (visibility < 0)
    report("Expecting visibility ON, OFF, or VALUE:\n");
  else
    r_.visibility = visibility;
  if (TakesRange(r_.type) && !range())
    return errors_;
  if (!TakesRange(r_.type))
    strayRange();
  checkDefault();
  if (r_.type == kKeylist && !keyList())
    return errors_;
  // The default of a keylist is written as the position of its key.
  if (r_.type == kKeylist && wordDefault_ && r_.keyList.Count() > 0 && KeyPosition(r_) < 0)
    report("The default is none of the KEYLIST keys: ", r_.stringDefault.Text(), defaultColumn_);
  if (!usageAndDescription())
    return errors_;
  if (tok_.NextToken() > 0)
    report("Extra field ignored: ", tok_.FieldText());
  return errors_;
}

} // namespace

const char *TypeEnumName(int type) { return nameOf(ParamTypeTable, type, &ParamTypeEntry::enumName); }
const char *TypeKeyword(int type) { return nameOf(ParamTypeTable, type, &ParamTypeEntry::keyword); }
const char *TypeDataStruct(int type) { return nameOf(ParamTypeTable, type, &ParamTypeEntry::dataStruct); }
const char *UnitEnumName(int unit) { return nameOf(ParamUnitTable, unit, &ParamNameEntry::enumName); }
const char *UnitKeyword(int unit) { return nameOf(ParamUnitTable, unit, &ParamNameEntry::keyword); }
const char *ClassEnumName(int usage) { return nameOf(ParamClassTable, usage, &ParamNameEntry::enumName); }
const char *ClassKeyword(int usage) { return nameOf(ParamClassTable, usage, &ParamNameEntry::keyword); }

bool TakesRange(int type) {
  return type == kReal || type == kRealSpecial || type == kInteger || type == kMetal;
}

bool TakesStringDefault(int type) {
  return type == kModel || type == kFilename || type == kSubstrate ||
         (type >= kSourceNoise && type <= kModulate);
}

int KeyPosition(const ParamRecord &record) {
  for (std::size_t k = 0; k < record.keyList.Count(); ++k)
    if (record.keyList[k].EqualsNoCase(record.stringDefault.Text()))
      return static_cast<int>(k);
  return -1;
}

bool TakesIntegerDefault(int type) {
  return type == kInteger || type == kBoolean || (type >= kHarmonicNum && type <= kSource);
}

int CountLeadingUnnamed(const ParamList &list) {
  int n = 0;
  for (const ParamRecord &r : list.records) {
    if (!r.keywords[0].empty())
      break;
    ++n;
  }
  return n;
}

namespace {

int parseLine(ParamRecord &record, CLineTokenizer &tokenizer, int flag, MessageSink &messages,
              ParseStop &stop, const KnownKeywords &known) {
  tokenizer.RewindTokens();
  return LineParser(record, tokenizer, messages, stop, known).run(flag);
}

// Why the parameter lines stopped before "end", at the line where they stopped: the file's last
// line, or the line too long to read.
std::string EndText(const CLineTokenizer &tok, int read) {
  const int line = read == -3 ? tok.LineNumber() : std::max({tok.LineNumber(), tok.LinesRead(), 1});
  const std::string front = tok.FileName().empty()
                                ? std::string("Error: ")
                                : tok.FileName() + ":" + std::to_string(line) + ": Error: ";
  if (read == -3)
    return front + "The line is longer than " + std::to_string(CLineTokenizer::kMaxLineLength) +
           " characters; the parameters end here\n";
  return front + "Unexpected EOF while parsing parameters: no line \"end\" closes them\n";
}

int parseLines(CLineTokenizer &tokenizer, int flag, ParamList &list, MessageSink &messages, ParseStop &stop) {
  int errors = 0;
  KnownKeywords known;
  for (;;) {
    if (const int read = tokenizer.ReadLine(); read != 0) {
      messages.last(EndText(tokenizer, read));
      return errors + 1;
    }
    if (tokenizer.NextToken() > 0 && equalNoCase(tokenizer.FieldText(), "end"))
      return errors;
    ParamRecord record;
    errors += parseLine(record, tokenizer, flag, messages, stop, known);
    if (stop.stopped)
      return errors;
    for (int k = 0; k < record.keywordCount; ++k)
      if (!record.keywords[static_cast<std::size_t>(k)].empty())
        known.emplace(record.keywords[static_cast<std::size_t>(k)], tokenizer.LineNumber());
    try {
      list.records.push_back(std::move(record));
    } catch (const std::bad_alloc &) {
      messages.last("Insufficient memory! - Put in purchase order for more bytes.\n");
      stop.stopped = true;
      return errors;
    }
    const ParamRecord &added = list.records.back();
    list.totalKeywords += added.keywords[0].empty() ? 0 : added.keywordCount;
  }
}

} // namespace

int ParseParameterLine(ParamRecord &record, CLineTokenizer &tokenizer, int flag, std::ostream &messages,
                       ParseStop &stop) {
  MessageSink sink(messages);
  const int errors = parseLine(record, tokenizer, flag, sink, stop, KnownKeywords{});
  sink.summarise();
  return errors;
}

int ParseParameters(CLineTokenizer &tokenizer, int flag, ParamList &list, std::ostream &messages,
                    ParseStop &stop) {
  MessageSink sink(messages);
  tokenizer.KeepPlusSigns(true);
  const int errors = parseLines(tokenizer, flag, list, sink, stop);
  sink.summarise();
  return errors;
}

} // namespace reviz
