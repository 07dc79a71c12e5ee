// Splitting the current line into fields and converting them: numbers with their unit suffixes,
// parenthesised fields into expression tokens. Every write to the field table is bounds-checked;
// fields beyond the table are dropped with one message for the line.
#include <algorithm>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/reader/reader_steps.h"
#include "common/reader/unit_suffixes.h"

namespace common::reader_detail {

namespace {

// Characters of the line that the too-many-fields message shows.
constexpr int32_t kEchoChars = 80;
// Offsets of the kind codes: a parenthesised field is its length + 100, a text between "#" marks
// -(length + 100), a text between "?" marks -(length + 1).
constexpr int32_t kParenKindOffset = 100;
constexpr int32_t kHashKindOffset = 100;

int32_t textKind(int32_t length, FieldMark mark) {
  switch (mark) {
  case FieldMark::Question:
    return -(length + 1);
  case FieldMark::Hash:
    return -(length + kHashKindOffset);
  case FieldMark::None:
    break;
  }
  return length;
}

int32_t numberKind(FieldMark mark) {
  switch (mark) {
  case FieldMark::Question:
    return kKindOptNumber;
  case FieldMark::Hash:
    return kKindStatNumber;
  case FieldMark::None:
    break;
  }
  return kKindNumber;
}

FieldMark markOf(const SplitState &s) {
  if (s.question)
    return FieldMark::Question;
  if (s.hash)
    return FieldMark::Hash;
  return FieldMark::None;
}

// The splitter over one line: opens and closes fields in the table.
class Splitter {
public:
  Splitter(const InputLine &in, FieldTable &table, SplitInfo &info) : in_(in), table_(table), info_(info) {}

  void run() {
    const bool quotes = readerProfile() == ReaderProfile::Engine;
    for (int32_t pos = in_.start; pos <= in_.length && !info_.tooMany; ++pos) {
      const char c = in_.at(pos);
      if (quotes && c == '"') {
        pos = quote(pos);
        continue;
      }
      const SplitState before = state_;
      const bool sep = IsSep(c, info_.count, state_);
      if (!inField_) {
        if (!sep) {
          open(pos);
        } else if (c == '(' && before.depth == 0) {
          open(pos); // an opening parenthesis begins a field that includes it
        }
        continue;
      }
      if (!sep)
        continue;
      if (c == ')') {
        close(pos, before, true);
      } else if (c == '(') {
        // Inside a field the parenthesis ends it and belongs to no field; the text after it is a
        // field of its own up to the closing parenthesis.
        close(pos - 1, before, false);
        if (pos < in_.length)
          open(pos + 1);
      } else {
        close(pos - 1, before, false);
      }
    }
    if (inField_)
      close(in_.length, state_, state_.depth > 0);
  }

private:
  // A double quote at pos: closes an open field before it and delivers the quoted text as one
  // field. Returns the position the scan continues after.
  int32_t quote(int32_t pos) {
    if (inField_)
      close(pos - 1, state_, state_.depth > 0);
    int32_t closing = 0;
    for (int32_t p = pos + 1; p <= in_.length; ++p) {
      if (in_.at(p) == '"') {
        closing = p;
        break;
      }
    }
    if (closing == 0)
      return pos; // no closing quote: the quote is ignored
    if (closing > pos + 1 && open(pos + 1)) {
      Field &f = table_.at(info_.count);
      f.end = closing - 1;
      f.kind = f.end - f.begin + 1;
      info_.quoted[static_cast<size_t>(info_.count - 1)] = true;
      inField_ = false;
    }
    return closing + 1; // the character after the closing quote is skipped
  }

  bool open(int32_t pos) {
    if (info_.count >= kFieldMax) {
      info_.tooMany = true;
      return false;
    }
    ++info_.count;
    const size_t i = static_cast<size_t>(info_.count - 1);
    info_.mark[i] = FieldMark::None;
    info_.quoted[i] = false;
    info_.paren[i] = false;
    Field &f = table_.at(info_.count);
    f = Field{};
    f.begin = pos;
    f.end = pos;
    inField_ = true;
    return true;
  }

  void close(int32_t end, const SplitState &marks, bool paren) {
    inField_ = false;
    Field &f = table_.at(info_.count);
    f.end = std::max(end, f.begin - 1);
    const int32_t length = f.end - f.begin + 1;
    const size_t i = static_cast<size_t>(info_.count - 1);
    if (length <= 0) {
      // Nothing before a closing quote or parenthesis: no field after all.
      --info_.count;
      return;
    }
    if (paren) {
      f.kind = length + kParenKindOffset;
      info_.paren[i] = true;
      info_.mark[i] = FieldMark::None;
      return;
    }
    info_.mark[i] = markOf(marks);
    f.kind = textKind(length, info_.mark[i]);
  }

  const InputLine &in_;
  FieldTable &table_;
  SplitInfo &info_;
  SplitState state_;
  bool inField_ = false;
};

} // namespace

bool IsSep(char c, int32_t fieldNo, SplitState &s) {
  switch (c) {
  case ' ':
  case '\t':
  case ',':
  case '=':
    return s.depth == 0;
  case ':':
    return s.depth == 0 && fieldNo == 1;
  case '?':
    if (s.depth != 0 || s.hash)
      return false;
    s.question = !s.question;
    return true;
  case '#':
    if (s.depth != 0 || s.question)
      return false;
    s.hash = !s.hash;
    return true;
  case '(':
    if (s.question || s.hash)
      return false;
    return ++s.depth == 1;
  case ')':
    if (s.question || s.hash || s.depth <= 0)
      return false;
    return --s.depth == 0;
  default:
    return false;
  }
}

void SplitFld(SplitInfo &info) {
  info.count = 0;
  info.tooMany = false;
  info.mark.fill(FieldMark::None);
  info.quoted.fill(false);
  info.paren.fill(false);
  Splitter(inputLine(), fieldTable(), info).run();
}

void ReportTooManyFields() {
  const InputLine &in = inputLine();
  MsgRptI(msgkey::kTooManyFields, kSevError, kModeDeliver, in.slice(1, std::min(in.length, kEchoChars)));
}

int32_t ConvertFields(const SplitInfo &info) {
  FieldTable &table = fieldTable();
  const InputLine &in = inputLine();
  int32_t count = info.count;
  int32_t shift = 0; // entries added before the field in hand (tokens, suffix fields)
  bool tooMany = info.tooMany;
  for (int32_t j = 1; j <= info.count; ++j) {
    const size_t i = static_cast<size_t>(j - 1);
    const int32_t k = j + shift;
    Field &f = table.at(k);
    if (info.quoted[i])
      continue;
    if (f.kind > kParenKindOffset) {
      const int32_t before = count;
      TokExpr(f.begin, f.end, k, count);
      shift += count - before;
      continue;
    }
    const NumResult r = RdNum(in.text(), f.begin, f.end);
    if (r.status == kNumNone)
      continue;
    f.kind = numberKind(info.mark[i]);
    f.value = r.value;
    if (r.status != kNumSpecial) {
      f.factor = r.factor;
      f.unit = r.unit;
      continue;
    }
    // A number with a suffix of its own meaning: the number, then the suffix as the next field.
    Field suffix;
    suffix.begin = r.suffixPos;
    suffix.end = f.end;
    suffix.kind = textKind(suffix.end - suffix.begin + 1, info.mark[i]);
    f.end = r.suffixPos - 1;
    if (count < kFieldMax) {
      for (int32_t m = count; m > k; --m)
        table.at(m + 1) = table.at(m);
      table.at(k + 1) = suffix;
      ++count;
      ++shift;
    } else {
      tooMany = true;
    }
    // A sigma spread takes the scale of the value before it.
    constexpr std::array<char, 4> kSigma{'s', 'i', 'g', ' '};
    if (r.unit == kSigma && k > 1 && table.at(k - 1).factor != 0.0f) {
      const Field &prev = table.at(k - 1);
      f.factor = prev.factor;
      f.unit = prev.unit;
      f.value = prev.unit[0] == '/' ? f.value / prev.factor : f.value * prev.factor;
    }
  }
  if (tooMany)
    ReportTooManyFields();
  return count;
}

} // namespace common::reader_detail
