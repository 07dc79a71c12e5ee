// Output definitions of the nonlinear blocks, parsed on the columns of the current line.
#include "engine/input/blocks/out_def.h"

#include <string_view>
#include <vector>

#include "common/msgkeys.h"
#include "common/reader/line_reader.h"
#include "common/text/text.h"
#include "engine/input/blocks/harmonic_list.h"

namespace qjeng {

namespace {

struct KindRow {
  std::string_view word;
  int32_t i;
};
// Longest keywords first.
constexpr KindRow kKinds[] = {{"pacp", 14}, {"acpr", 15}, {"a1pr", 16}, {"p1ac", 17}, {"p1ib", 18},
                              {"a2pr", 19}, {"p2ac", 20}, {"p2ib", 21}, {"a3pr", 22}, {"p3ac", 23},
                              {"p3ib", 24}, {"pib", 13},  {"tg", 1},    {"pa", 2},    {"po", 3},
                              {"sp", 4},    {"rl", 5},    {"ef", 6},    {"fo", 7},    {"nf", 8},
                              {"ns", 9},    {"cg", 10},   {"pn", 11},   {"an", 12}};
constexpr int32_t kFo = 7;
constexpr int32_t kFirstWithoutList = 13;

bool TwoPortKind(int32_t i) { return i == 1 || i == 2 || i == 8 || i == 10; }

class Parser {
public:
  Parser(int32_t ports, const AnalysisType &type) : in_(common::inputLine()), ports_(ports), type_(type) {}

  OutDef run(int32_t &field) {
    const common::FieldTable &ft = common::fieldTable();
    col_ = ft.begin(field);
    const std::string_view text = ft.text(field);
    int32_t i = 0;
    for (const KindRow &row : kKinds) {
      if (text.size() >= row.word.size() &&
          common::KeyEq(text.substr(0, row.word.size()), row.word) == common::kTrue) {
        i = row.i;
        d_.word = row.word;
        col_ += static_cast<int32_t>(row.word.size());
        break;
      }
    }
    if (i == 0)
      return done(field, kOutDefKeyword, col_);
    d_.kind = 2 * i - 1;
    d_.twoPort = TwoPortKind(i);
    if (i >= kFirstWithoutList)
      return withoutList(field);
    if (i == kFo) {
      d_.ports[0] = 1;
    } else if (const int32_t s = ports(); s != kOutDefOk) {
      return done(field, s, col_);
    }
    blanks();
    if (at(col_) != '<')
      return done(field, kOutDefDelimiter, col_);
    const int32_t open = col_;
    int32_t close = open + 1;
    const char stop = d_.twoPort ? ',' : '>';
    const char wrong = d_.twoPort ? '>' : ',';
    while (close <= in_.length && at(close) != stop) {
      if (at(close) == wrong)
        return done(field, d_.twoPort ? kOutDefEarlyClose : kOutDefComma, close);
      ++close;
    }
    if (close > in_.length)
      return done(field, kOutDefDelimiter, close);
    if (const int32_t s = list(open + 1, close - 1, 0); s != kOutDefOk)
      return done(field, s, close);
    if (d_.twoPort) {
      const int32_t second = close;
      close = second + 1;
      while (close <= in_.length && at(close) != '>') {
        if (at(close) == ',')
          return done(field, kOutDefComma, close);
        ++close;
      }
      if (close > in_.length)
        return done(field, kOutDefDelimiter, close);
      if (const int32_t s = list(second + 1, close - 1, 3); s != kOutDefOk)
        return done(field, s, close);
    }
    const OutDef r = done(field, kOutDefOk, close);
    if (field >= 1 && common::fieldTable().end(field) != close) {
      OutDef bad = r;
      bad.status = kOutDefFieldEnd;
      return bad;
    }
    return r;
  }

private:
  char at(int32_t c) const { return c >= 1 && c <= in_.length ? in_.at(c) : '\0'; }
  void blanks() {
    while (at(col_) == ' ' || at(col_) == '\t')
      ++col_;
  }
  // Digits from col_ (at most 9 taken as a number); -1 when there are none.
  int32_t number() {
    int64_t v = 0;
    int32_t n = 0;
    while (at(col_) >= '0' && at(col_) <= '9') {
      v = v * 10 + (at(col_) - '0');
      if (v > 1000000000)
        v = 1000000000;
      ++col_;
      ++n;
    }
    return n == 0 ? -1 : static_cast<int32_t>(v);
  }
  bool inRange(int32_t p) const { return p >= 1 && p <= ports_; }

  OutDef done(int32_t &field, int32_t status, int32_t column) {
    d_.status = status;
    const int32_t f = FieldAtColumn(column);
    if (f > 0)
      field = f;
    return d_;
  }

  OutDef withoutList(int32_t &field) {
    blanks();
    if (col_ > in_.length)
      return done(field, kOutDefNothing, col_);
    const int32_t p = number();
    if (p < 0 || !inRange(p))
      return done(field, kOutDefPort, col_);
    d_.ports[0] = p;
    done(field, kOutDefOk, col_ - 1);
    const common::FieldTable &ft = common::fieldTable();
    if (ft.end(field) != col_ - 1)
      return done(field, kOutDefKeyword, col_);
    const int32_t next = field + 1;
    if (next <= ft.count && ft.kind(next) != common::kKindNumber &&
        common::KeyEq(ft.text(next), "db") != common::kTrue)
      d_.status = kOutDefKeyword;
    return d_;
  }

  // The ports before the list; the status.
  int32_t ports() {
    blanks();
    if (col_ > in_.length)
      return kOutDefNothing;
    int32_t c = col_;
    while (c <= in_.length && at(c) != '<' && at(c) != ',')
      ++c;
    if (c > in_.length)
      return kOutDefDelimiter;
    d_.portForm = true; // until the numbers are read
    if (at(c) == '<') {
      std::string_view digits = in_.slice(col_, c - 1);
      while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t'))
        digits.remove_suffix(1);
      for (char ch : digits)
        if (ch < '0' || ch > '9')
          return kOutDefPort;
      if (d_.twoPort) {
        if (digits.size() != 2)
          return kOutDefPort;
        d_.ports = {digits[0] - '0', digits[1] - '0'};
      } else {
        if (digits.empty() || digits.size() > 9)
          return kOutDefPort;
        int32_t p = 0;
        for (char ch : digits)
          p = p * 10 + (ch - '0');
        d_.ports[0] = p;
      }
      col_ = c;
    } else {
      if (!d_.twoPort)
        return kOutDefPort;
      const int32_t p1 = number();
      blanks();
      if (p1 < 0 || at(col_) != ',')
        return kOutDefPort;
      ++col_;
      blanks();
      const int32_t p2 = number();
      if (p2 < 0)
        return kOutDefPort;
      d_.ports = {p1, p2};
    }
    d_.portForm = false;
    if (!inRange(d_.ports[0]) || (d_.twoPort && !inRange(d_.ports[1])))
      return kOutDefPort;
    return kOutDefOk;
  }

  int32_t list(int32_t first, int32_t last, size_t slot) {
    const HarmList hl = HrmList(in_.text(), first, last, type_.t);
    if (hl.status == kHarmTrailing)
      return kOutDefHarmonics;
    if (hl.status != kHarmOk)
      return hl.status;
    if (ChkHrm(hl.h[0], hl.h[1], hl.h[2], type_.t, type_.n1, type_.n2) != 0)
      return kOutDefHarmonics;
    for (size_t k = 0; k < 3; ++k)
      d_.h[slot + k] = hl.h[k];
    return kOutDefOk;
  }

  const common::InputLine &in_;
  int32_t ports_;
  AnalysisType type_;
  int32_t col_ = 0;
  OutDef d_;
};

} // namespace

OutDef RdOutDef(int32_t &field, int32_t ports, const AnalysisType &type) {
  return Parser(ports, type).run(field);
}

std::vector<std::string_view> OutputKeywords() {
  std::vector<std::string_view> words;
  for (const KindRow &row : kKinds)
    words.push_back(row.word);
  return words;
}

int32_t OutDefStatusKey(int32_t status) {
  namespace mk = common::msgkey;
  static constexpr int32_t kKeys[] = {0,
                                      mk::kNlHarmNumber,
                                      mk::kNlHarmNoH,
                                      mk::kNlHarmNoSign,
                                      mk::kNlUnknownOutput,
                                      mk::kNlPortRange,
                                      mk::kNlNoList,
                                      mk::kNlHarmRefused,
                                      mk::kNlNoPort,
                                      mk::kNlListComma,
                                      mk::kNlListNoComma,
                                      mk::kNlListEnd};
  return status >= 1 && status <= 11 ? kKeys[status] : mk::kNlUnknownOutput;
}

} // namespace qjeng
