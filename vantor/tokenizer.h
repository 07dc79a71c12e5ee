// The line tokenizer shared by the instrument-definition loader and the model-parameter
// compiler: logical lines of a text file split into fields, with numbers carrying unit
// suffixes and bracketed ranges recognised as such.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace vantor {

// Unit code of a number written without a suffix.
inline constexpr int kNoUnitCode = 25;

struct UnitValue {
  double value = 0.0; // already multiplied by the suffix factor
  double scale = 1.0;
  int unitCode = kNoUnitCode;
};

struct RangeSpec {
  int valid = 0;
  int tilde = 0;
  int lowerOpen = 0;
  int lowerInfinity = 0; // -1 for "-INF", 1 for "INF", 0 for a value
  UnitValue lower;
  int upperOpen = 0;
  int upperInfinity = 0;
  UnitValue upper;
};

struct SuffixFactor {
  const char *suffix;
  int unitCode;
  double factor;
};

// The suffixes in the order they are tried (case-blind, first match wins).
extern const SuffixFactor SuffixFactorTable[];
extern const std::size_t kSuffixCount;

// True when text is a number with an optional unit suffix; fills out then.
bool ParseUnitValue(std::string_view text, UnitValue &out);
// True when text is a bracketed range; fills out (with valid = 1) then.
bool ParseRangeSpec(std::string_view text, RangeSpec &out);

// Field kinds that NextToken reports.
inline constexpr int kFieldWord = 1;
inline constexpr int kFieldNumber = 2;
inline constexpr int kFieldRange = 3;

class CLineTokenizer {
public:
  CLineTokenizer() = default;
  ~CLineTokenizer();
  CLineTokenizer(const CLineTokenizer &) = delete;
  CLineTokenizer &operator=(const CLineTokenizer &) = delete;

  // 1 when the file is open for reading, else 0. Only regular files are read.
  int Open(const char *path);
  void Close();

  // 0 when a logical line was read, -1 at the end of the file, -3 when the line cannot grow.
  int ReadLine();
  // Takes text up to its first ";" as the current line; -1 when that is empty.
  int SetLineText(std::string_view text);

  void RewindTokens();
  // -1 without a line, -2 when the line has no further field, else the field's kind.
  int NextToken();
  // Moves to the field of that index (1 for the first field); the result is NextToken's.
  int SeekToken(int index);
  int SeekTokenRelative(int count);

  const std::string &FieldText() const { return fieldText_; }
  int FieldKind() const { return fieldKind_; }
  int FieldIndex() const { return fieldIndex_; }
  const UnitValue &Number() const { return number_; }
  const RangeSpec &Range() const { return range_; }
  const std::string &LineText() const { return lineText_; }
  const std::string &FileName() const { return fileName_; }
  // The file's line (from 1) where the current logical line begins; 0 for a line not read from
  // the file.
  int LineNumber() const { return lineNumber_; }
  // The number of line ends read from the file so far.
  int LinesRead() const { return linesRead_; }
  // How many "+" characters the current logical line lost (the "+" that marks a continuation line
  // is no loss and is not counted).
  int DroppedPlusCount() const { return droppedPlus_; }
  // The column (from 1) of the current field in LineText(); one past its end when the line has no
  // further field.
  int FieldColumn() const { return static_cast<int>(fieldStart_) + 1; }

  void SetDelimiters(std::string_view delimiters) { delimiters_ = delimiters; }
  // Whether a "+" inside a line stays in its text (the "+" that marks a continuation line is
  // dropped either way). By default every "+" is dropped, as the instrument definitions are read.
  void KeepPlusSigns(bool keep) { keepPlus_ = keep; }

  // The longest logical line accepted; a longer one gives -3.
  static constexpr std::size_t kMaxLineLength = 1u << 20;

private:
  void resetState();
  int getByte();
  void ungetByte(int c);

  std::FILE *file_ = nullptr;
  std::string fileName_;
  int linesRead_ = 0;  // line ends read from the file
  int lineNumber_ = 0; // of the logical line in hand
  int droppedPlus_ = 0;
  std::size_t fieldStart_ = 0;
  bool atEnd_ = false;
  std::string line_;
  std::string lineText_;
  bool lineValid_ = false;
  std::string delimiters_ = "\t=";
  bool keepPlus_ = false;
  std::size_t scanPos_ = 0;
  int fieldIndex_ = 0;
  std::string fieldText_;
  int fieldKind_ = 0;
  UnitValue number_;
  RangeSpec range_;
};

} // namespace vantor
