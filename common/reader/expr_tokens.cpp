// Breaks a parenthesised field of the current line into number, name and operator tokens. The
// tokens are built in a separate area and moved into the field table only when the whole field
// was read without error and they fit, so a bad or oversized expression never disturbs the table.
#include <algorithm>

#include "common/reader/reader_steps.h"
#include "common/reader/unit_suffixes.h"

namespace common {

namespace rd = reader_detail;

namespace {

constexpr std::string_view kEngineOperators = "+-/*^() ,=<>!";
constexpr std::string_view kKezOperators = "+-/*^() ";

bool isExpLetter(char c) { return c == 'e' || c == 'E' || c == 'd' || c == 'D'; }

// Length of the operator that begins at pos: 2 for "!=", "==", "<=", ">=" and "**", else 1.
int32_t operatorLength(const InputLine &in, int32_t pos, int32_t end) {
  if (pos + 1 > end)
    return 1;
  const char a = in.at(pos);
  const char b = in.at(pos + 1);
  if (a == '*' && b == '*')
    return 2;
  if (b == '=' && IsOpChr(b) && (a == '!' || a == '=' || a == '<' || a == '>'))
    return 2;
  return 1;
}

// Whether the operand begin..pos-1 may take an exponent sign at pos: digits and at most one point,
// then an exponent letter as its last character.
bool takesExponentSign(const InputLine &in, int32_t begin, int32_t pos) {
  if (pos - 1 <= begin || !isExpLetter(in.at(pos - 1)))
    return false;
  int32_t digits = 0;
  int32_t points = 0;
  for (int32_t p = begin; p < pos - 1; ++p) {
    const char c = in.at(p);
    if (DigVal(c) >= 0) {
      ++digits;
    } else if (c != '.' || ++points > 1) {
      return false;
    }
  }
  return digits > 0;
}

// The scanning states of an expression.
enum ScanState {
  kExpectOperand = 1,
  kAfterUnaryMinus,
  kInOperand,
  kAfterOperandBlank,
  kAfterClose,
  kAfterOperator
};

class Tokenizer {
public:
  Tokenizer(const InputLine &in, rd::TokenArea &area) : in_(in), area_(area) {}

  bool run(int32_t begin, int32_t end) {
    end_ = end;
    int32_t pos = begin;
    for (;;) {
      for (; pos <= end; ++pos) {
        if (!step(pos))
          return false;
      }
      if (state_ != kInOperand)
        break;
      // An operand open at the end of the field is ended there.
      const int32_t resume = endOperand(end);
      if (resume < 0)
        return false;
      if (resume == 0)
        return true;
      pos = resume;
      if (!afterOperand(pos))
        return false;
      ++pos;
    }
    return state_ == kAfterOperandBlank || state_ == kAfterClose;
  }

private:
  // One character at pos; pos moves over the second character of a two-character operator.
  bool step(int32_t &pos) {
    const char c = in_.at(pos);
    const bool op = IsOpChr(c);
    switch (state_) {
    case kExpectOperand:
    case kAfterUnaryMinus:
    case kAfterOperator:
      if (c == ' ')
        return true;
      if (c == '(') {
        state_ = kExpectOperand;
        return pushText(pos, pos);
      }
      if (state_ == kExpectOperand && c == '-') {
        Field zero;
        zero.kind = kKindNumberToken;
        zero.begin = zero.end = pos;
        state_ = kAfterUnaryMinus;
        return rd::PushTok(area_, zero) && pushText(pos, pos);
      }
      if (op)
        return false;
      operandBegin_ = pos;
      signPos_ = 0;
      state_ = kInOperand;
      return true;
    case kInOperand: {
      if (!op)
        return true;
      if ((c == '+' || c == '-') && signPos_ == 0 && takesExponentSign(in_, operandBegin_, pos)) {
        signPos_ = pos;
        return true;
      }
      const int32_t resume = endOperand(pos - 1);
      if (resume < 0)
        return false;
      if (resume > 0)
        pos = resume;
      return afterOperand(pos);
    }
    case kAfterOperandBlank:
    case kAfterClose:
      if (c == ' ')
        return true;
      if (c == '(') {
        if (state_ == kAfterClose)
          return false;
        state_ = kExpectOperand;
        return pushText(pos, pos);
      }
      if (c == ')') {
        state_ = kAfterClose;
        return pushText(pos, pos);
      }
      return op && pushOperator(pos);
    }
    return false;
  }

  // The operator character at pos right after an operand.
  bool afterOperand(int32_t &pos) {
    const char c = in_.at(pos);
    if (c == ' ') {
      state_ = kAfterOperandBlank;
      return true;
    }
    if (c == '(') {
      state_ = kExpectOperand;
      return pushText(pos, pos);
    }
    if (c == ')') {
      state_ = kAfterClose;
      return pushText(pos, pos);
    }
    return pushOperator(pos);
  }

  bool pushText(int32_t b, int32_t e) {
    Field t;
    t.kind = kKindNumberToken + (e - b + 1);
    t.begin = b;
    t.end = e;
    return rd::PushTok(area_, t);
  }

  // Pushes the one- or two-character operator at pos and moves pos to its last character.
  bool pushOperator(int32_t &pos) {
    const char c = in_.at(pos);
    const int32_t len = operatorLength(in_, pos, end_);
    if (!pushText(pos, pos + len - 1))
      return false;
    pos += len - 1;
    state_ = c == ',' ? kExpectOperand : kAfterOperator;
    return true;
  }

  // Ends the operand at e: a number token or a name token. Returns -1 on an error, 0 when done,
  // or the position of an exponent sign at which the scan resumes because the operand with the
  // sign was no number (it is then read without the sign).
  int32_t endOperand(int32_t e) {
    int32_t resume = 0;
    NumResult n = RdNum(in_.text(), operandBegin_, e);
    if (n.status == kNumNone && signPos_ != 0) {
      e = signPos_ - 1;
      n = RdNum(in_.text(), operandBegin_, e);
      resume = signPos_;
    }
    Field t;
    t.begin = operandBegin_;
    t.end = e;
    switch (n.status) {
    case kNumNone:
      t.kind = kKindNumberToken + (e - operandBegin_ + 1);
      break;
    case kNumPlain:
    case kNumScaled:
      t.kind = kKindNumberToken;
      t.value = n.value;
      t.factor = n.factor;
      t.unit = n.unit;
      break;
    default:
      return -1; // a special suffix has no place in an expression
    }
    state_ = kAfterOperandBlank; // no operand open any more
    if (!rd::PushTok(area_, t))
      return -1;
    return resume;
  }

  const InputLine &in_;
  rd::TokenArea &area_;
  int32_t end_ = 0;
  ScanState state_ = kExpectOperand;
  int32_t operandBegin_ = 0;
  int32_t signPos_ = 0;
};

} // namespace

namespace reader_detail {

bool PushTok(TokenArea &area, const Field &token) {
  if (area.count >= kFieldMax)
    return false;
  area.tokens[static_cast<size_t>(area.count)] = token;
  ++area.count;
  return true;
}

} // namespace reader_detail

bool IsOpChr(char c) {
  const std::string_view ops = readerProfile() == ReaderProfile::Kez ? kKezOperators : kEngineOperators;
  return ops.find(c) != std::string_view::npos;
}

bool TokExpr(int32_t begin, int32_t end, int32_t index, int32_t &count) {
  FieldTable &table = fieldTable();
  if (index < 1 || index > count || count > kFieldMax)
    return false;
  Field &field = table.at(index);
  rd::TokenArea &area = rd::tokenArea();
  area.count = 0;
  Tokenizer tokenizer(inputLine(), area);
  const bool ok = tokenizer.run(begin, end) && area.count > 0 && count - 1 + area.count <= kFieldMax;
  if (!ok) {
    field.kind = end - begin + 1;
    field.value = 0.0f;
    field.factor = 0.0f;
    field.unit = {' ', ' ', ' ', ' '};
    return false;
  }
  // Later fields move up to make room, last first, then the tokens take the field's place.
  const int32_t shift = area.count - 1;
  for (int32_t k = count; k > index; --k)
    table.at(k + shift) = table.at(k);
  std::copy_n(area.tokens.begin(), area.count, table.entries.begin() + (index - 1));
  count += shift;
  return true;
}

} // namespace common
