// The model-parameter definition language: parameter records, the fixed tables of types, units,
// usage classes and reserved keywords, and the parser of parameter lines.
#pragma once

#include "vantor/reviz/text_value.h"
#include "vantor/tokenizer.h"

#include <array>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace reviz {

inline constexpr int kMaxKeywords = 6;
// Keywords must be shorter than this.
inline constexpr std::size_t kMaxKeywordLength = 16;
// The keyword text that marks a parameter without a keyword.
inline constexpr std::string_view kNoKeyword = "_pst_";

// Type codes.
enum ParamType : int {
  kReal = 0,
  kInteger = 1,
  kComplex = 2,
  kKeylist = 3,
  kModel = 4,
  kFilename = 5,
  kSubstrate = 6,
  kMetal = 7,
  kBoolean = 8,
  kMatrix = 9,
  kRealSpecial = 10,
  kHarmonicNum = 11,
  kResistor = 12,
  kInductor = 13,
  kSource = 14,
  kSourceNoise = 15,
  kDeviceNoise = 16,
  kNPortData = 17,
  kTuner = 18,
  kModulate = 19,
  kInvalidType = 20,
};
inline constexpr int kUnitNone = 13;
inline constexpr int kInvalidUnit = 20;

struct ParamTypeEntry {
  int code;
  const char *enumName;
  const char *keyword;
  const char *dataStruct;
};
extern const ParamTypeEntry ParamTypeTable[21];

struct ParamNameEntry {
  int code;
  const char *enumName;
  const char *keyword;
};
extern const ParamNameEntry ParamUnitTable[22];
extern const ParamNameEntry ParamClassTable[3];
extern const char *const ReservedKeywords[5];

// The names of a code; "invalid" for a code outside the table.
const char *TypeEnumName(int type);
const char *TypeKeyword(int type);
const char *TypeDataStruct(int type);
const char *UnitEnumName(int unit);
const char *UnitKeyword(int unit);
const char *ClassEnumName(int usage);
const char *ClassKeyword(int usage);

// The kinds of default a type takes.
bool TakesRange(int type);          // real, realsp, integer, metal
bool TakesStringDefault(int type);  // model, filename, ... modulate
bool TakesIntegerDefault(int type); // integer, boolean, hnum, resistor, inductor, source

struct ParamRecord {
  int keywordCount = 0;
  std::array<std::string, kMaxKeywords> keywords; // lower case; keywords[0] empty for "_pst_"
  int type = kReal;
  int unit = kUnitNone;
  int optional = 1;
  double defaultValue = 0.0;
  int visibility = 1; // 0 ON, 1 OFF, 2 VALUE
  vantor::RangeSpec range;
  TextValue description;
  int usageClass = 0;
  TextValue stringDefault;
  TextList keyList;
};

struct ParamList {
  std::vector<ParamRecord> records;
  std::size_t cursor = 0;
  int totalKeywords = 0;

  std::size_t Count() const { return records.size(); }
  const ParamRecord *Next() { return cursor < records.size() ? &records[cursor++] : nullptr; }
};

// The position of a keylist's default among its keys (case-blind), -1 when it is none of them.
int KeyPosition(const ParamRecord &record);

// The number of records, from the first, whose main keyword is empty.
int CountLeadingUnnamed(const ParamList &list);

// Why parsing stopped before "end": a reserved keyword, a seventh keyword, or no memory. The
// caller writes nothing then.
struct ParseStop {
  bool stopped = false;
};

// Parses the fields of the tokenizer's current line into record; returns its error count.
// Messages, each followed by the line, go to messages. flag selects the wording for a missing
// first field. A definition that contradicts itself (an empty range, a default outside its range,
// a boolean default other than 0 or 1, an integer default no integer holds) is an error too.
int ParseParameterLine(ParamRecord &record, vantor::CLineTokenizer &tokenizer, int flag,
                       std::ostream &messages, ParseStop &stop);
// Reads parameter lines up to a line whose first field is "end"; returns the error count. The
// tokenizer keeps a "+" inside a line from here on (a description such as "V+ supply" is stored as
// written); a "+" before a line's text still continues the line before. Past
// platform::kRepeatLimit messages of one kind the rest are counted, and a line at the end says how
// many of each were not shown.
int ParseParameters(vantor::CLineTokenizer &tokenizer, int flag, ParamList &list, std::ostream &messages,
                    ParseStop &stop);

} // namespace reviz
