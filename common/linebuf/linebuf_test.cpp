// Tests of the line buffer: walking, editing, the capacity rules, and a model test against a
// plain list of lines.
#include "common/linebuf/line_buffer.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msg/messages.h"
#include "common/msgkeys.h"

namespace {

using namespace common;

class LineBufferTest : public ::testing::Test {
protected:
  void SetUp() override {
    BufClr();
    errorWords() = ErrorWords{};
    msg_reset();
    capture_.emplace();
  }
  void TearDown() override {
    capture_.reset();
    msg_reset();
  }
  bool deliveredText(int32_t severity, std::string_view part) const {
    return capture_->contains(part, severity);
  }
  std::optional<MessageCapture> capture_;
};

// The current line as a string, or "<end>" at the end of the buffer.
std::string get() {
  std::vector<char> text(kBufLineMax);
  int32_t length = 0;
  BufGet(text, length);
  if (length < 0)
    return "<end>";
  return std::string(text.data(), static_cast<size_t>(length));
}

std::pair<int32_t, int32_t> pos() {
  int32_t count = 0;
  int32_t current = 0;
  BufPos(count, current);
  return {count, current};
}

void putLines(int32_t n) {
  for (int32_t i = 1; i <= n; ++i)
    BufPut("line" + std::to_string(i));
}

TEST_F(LineBufferTest, EmptyBuffer) {
  EXPECT_EQ(get(), "<end>");
  EXPECT_EQ(pos(), std::make_pair(0, 1));
  BufPut("");
  BufGo(1);
  std::array<char, 4> text{};
  int32_t length = 7;
  BufGet(text, length);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(get(), "<end>");
}

TEST_F(LineBufferTest, WalksBothWays) {
  putLines(3);
  BufGo(2);
  EXPECT_EQ(get(), "line2");
  BufSkip(-1);
  EXPECT_EQ(get(), "line2");
  EXPECT_EQ(pos(), std::make_pair(3, 3));

  BufClr();
  putLines(10);
  BufGo(1);
  BufSkip(100);
  EXPECT_EQ(pos(), std::make_pair(10, 10));
  EXPECT_EQ(get(), "line10");
  BufSkip(-100);
  EXPECT_EQ(get(), "line1");
  BufGo(100);
  EXPECT_EQ(pos(), std::make_pair(10, 11));
  EXPECT_EQ(get(), "<end>");
  BufGo(-5);
  EXPECT_EQ(get(), "line1");
}

TEST_F(LineBufferTest, ShortTextGetsWhatFits) {
  BufPut("abcdefgh");
  BufGo(1);
  std::array<char, 3> text{};
  int32_t length = 0;
  BufGet(text, length);
  EXPECT_EQ(length, 8);
  EXPECT_EQ(std::string(text.data(), 3), "abc");
  EXPECT_EQ(pos(), std::make_pair(1, 2));
}

TEST_F(LineBufferTest, EditsKeepFollowingLines) {
  putLines(4);
  BufGo(2);
  BufRepl(std::string(300, 'x')); // longer
  BufGo(3);
  BufRepl("s"); // shorter
  BufGo(1);
  BufIns("first");
  EXPECT_EQ(pos(), std::make_pair(5, 2));
  BufGo(1);
  EXPECT_EQ(get(), "first");
  EXPECT_EQ(get(), "line1");
  EXPECT_EQ(get(), std::string(300, 'x'));
  EXPECT_EQ(get(), "s");
  EXPECT_EQ(get(), "line4");
  EXPECT_EQ(get(), "<end>");
  // At the end both act as a put.
  BufIns("tail");
  BufRepl("tail2");
  EXPECT_EQ(pos(), std::make_pair(7, 8));
}

TEST_F(LineBufferTest, DeleteClampsToLinesLeft) {
  putLines(4);
  BufGo(2);
  int32_t n = 5;
  EXPECT_EQ(BufDel(n), 3);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(pos(), std::make_pair(1, 2));
  n = -4;
  EXPECT_EQ(BufDel(n), 0);
  BufGo(1);
  EXPECT_EQ(get(), "line1");
  EXPECT_EQ(get(), "<end>");
}

TEST_F(LineBufferTest, LineLengthRule) {
  BufPut(std::string(kBufLineMax, 'a'));
  BufPut(std::string(kBufLineMax + 1, 'b'));
  EXPECT_EQ(errorWords().code, msgkey::kBufLineTooLong);
  EXPECT_EQ(errorWords().ErrFlag, 1);
  EXPECT_TRUE(deliveredText(kSevError, "longer than 4500 characters"));
  BufPut("*" + std::string(4999, 'c'));
  BufGo(1);
  EXPECT_EQ(get(), std::string(kBufLineMax, 'a'));
  EXPECT_EQ(get(), "*" + std::string(kBufLineMax - 1, 'c'));
  EXPECT_EQ(get(), "<end>");
}

// A snapshot of the whole shared record, to show that a refusal changes nothing.
struct Snapshot {
  std::vector<uint16_t> data;
  int32_t position, lastByte, currentLine, lineCount;
  bool operator==(const Snapshot &) const = default;
};
Snapshot snapshot() {
  const LineBuffer &b = lineBuffer();
  return {std::vector<uint16_t>(b.data.begin(), b.data.end()), b.position, b.lastByte, b.currentLine,
          b.lineCount};
}

TEST_F(LineBufferTest, GrowthIsRefusedWhenFull) {
  BufPut("short");
  while (lineBuffer().lastByte + kBufLineMax + 2 <= kLineBufferSize)
    BufPut(std::string(kBufLineMax, 'z'));
  const int32_t room = kLineBufferSize - lineBuffer().lastByte;
  ASSERT_GT(room, 20);
  BufGo(1);
  const Snapshot before = snapshot();

  BufIns(std::string(static_cast<size_t>(room - 2 + 10), 'i'));
  EXPECT_EQ(errorWords().code, msgkey::kBufFull);
  EXPECT_TRUE(deliveredText(kSevError, "buffer is full"));
  EXPECT_TRUE(snapshot() == before);

  errorWords().code = 0;
  BufRepl(std::string(5 + static_cast<size_t>(room) + 10, 'r'));
  EXPECT_EQ(errorWords().code, msgkey::kBufFull);
  EXPECT_TRUE(snapshot() == before);

  int32_t status = 0;
  BufGap(room + 1, status);
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(deliveredText(kSevError, "overflow by 1 bytes"));
  BufGap(2147483647, status);
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(snapshot() == before);

  // Exactly the room left still fits.
  BufIns(std::string(static_cast<size_t>(room - 2), 'f'));
  EXPECT_EQ(lineBuffer().lastByte, kLineBufferSize);
  BufGo(1);
  EXPECT_EQ(get(), std::string(static_cast<size_t>(room - 2), 'f'));
  EXPECT_EQ(get(), "short");
  // A put at the end of a full buffer is refused too.
  errorWords().code = 0;
  BufGo(1000000);
  BufPut("x");
  EXPECT_EQ(errorWords().code, msgkey::kBufFull);
}

TEST_F(LineBufferTest, CapAndCut) {
  EXPECT_EQ(BufCap(1000), 1000);
  EXPECT_EQ(BufCap(kLineBufferSize + 7), kLineBufferSize);
  putLines(3);
  BufGo(2);
  BufCut(1000000); // drops everything from the position on
  BufGo(1);
  EXPECT_EQ(get(), "line1");
  EXPECT_EQ(get(), "<end>");
}

// The same operations on a plain list of lines, with the buffer's capacity arithmetic.
class ModelBuffer {
public:
  std::vector<std::string> lines;
  size_t cur = 0; // index of the current line; lines.size() after the last

  // The line as the buffer stores it; ok false when it is refused.
  static std::string accepted(const std::string &s, bool &ok) {
    const bool tooLong = s.size() > static_cast<size_t>(kBufLineMax);
    ok = !tooLong || s.compare(0, 1, "*") == 0;
    return tooLong ? s.substr(0, static_cast<size_t>(kBufLineMax)) : s;
  }
  static int64_t cost(const std::string &s) { return static_cast<int64_t>(s.size()) + 2; }
  int64_t used(size_t upTo) const {
    int64_t sum = 0;
    for (size_t i = 0; i < upTo; ++i)
      sum += cost(lines[i]);
    return sum;
  }
  void put(std::string s) {
    bool ok = false;
    s = accepted(s, ok);
    if (!ok || used(cur) + cost(s) > kLineBufferSize)
      return;
    lines.resize(cur);
    lines.push_back(s);
    cur = lines.size();
  }
  void ins(std::string s) {
    if (cur == lines.size())
      return put(std::move(s));
    bool ok = false;
    s = accepted(s, ok);
    if (!ok || used(lines.size()) + cost(s) > kLineBufferSize)
      return;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(cur), s);
    ++cur;
  }
  void repl(std::string s) {
    if (cur == lines.size())
      return put(std::move(s));
    bool ok = false;
    s = accepted(s, ok);
    if (!ok || used(lines.size()) - cost(lines[cur]) + cost(s) > kLineBufferSize)
      return;
    lines[cur] = s;
    ++cur;
  }
  int32_t del(int32_t n) {
    const auto k = static_cast<size_t>(std::clamp<int64_t>(n, 0, static_cast<int64_t>(lines.size() - cur)));
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(cur),
                lines.begin() + static_cast<std::ptrdiff_t>(cur + k));
    return static_cast<int32_t>(k);
  }
  void go(int32_t n) { cur = n <= 1 ? 0 : std::min(static_cast<size_t>(n - 1), lines.size()); }
  void skip(int32_t n) {
    if (n > 0 && cur < lines.size())
      cur = std::min(cur + static_cast<size_t>(n), lines.size() - 1);
    else if (n < 0)
      cur = cur - std::min(cur, static_cast<size_t>(-static_cast<int64_t>(n)));
  }
};

TEST_F(LineBufferTest, MatchesListModel) {
  int32_t fullest = 0; // the runs must reach the capacity for the refusals to be compared
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    BufClr();
    ModelBuffer model;
    std::mt19937 rng(seed);
    // Lines are cut from a pool of random bytes at random places: every byte value, far fewer
    // draws than one a character.
    std::string pool(16384, ' ');
    for (char &c : pool)
      c = static_cast<char>(rng() % 256);
    auto randomLine = [&]() {
      const int32_t shape = static_cast<int32_t>(rng() % 10);
      size_t len = shape < 4 ? rng() % 40 : shape < 9 ? 3000 + rng() % 1501 : 4400 + rng() % 300;
      std::string s = pool.substr(rng() % (pool.size() - len), len);
      if (!s.empty() && rng() % 3 == 0)
        s[0] = '*';
      return s;
    };
    for (int step = 0; step < 1500; ++step) {
      // Insertions outweigh deletions so that every run fills the buffer and meets refusals.
      const int32_t op = static_cast<int32_t>(rng() % 10);
      const int32_t n = static_cast<int32_t>(rng() % 12) - 3;
      switch (op) {
      case 0: {
        // Mostly appends; now and then a put in the middle, which drops the lines after it.
        const std::string s = randomLine();
        if (rng() % 8 != 0) {
          BufGo(kLineBufferSize);
          model.go(kLineBufferSize);
        }
        BufPut(s);
        model.put(s);
        break;
      }
      case 1:
      case 2:
      case 3: {
        const std::string s = randomLine();
        BufIns(s);
        model.ins(s);
        break;
      }
      case 4: {
        const std::string s = randomLine();
        BufRepl(s);
        model.repl(s);
        break;
      }
      case 5: {
        int32_t k = n / 3;
        EXPECT_EQ(BufDel(k), model.del(n / 3));
        break;
      }
      case 6:
        BufGo(n * 3);
        model.go(n * 3);
        break;
      case 7:
        BufSkip(n);
        model.skip(n);
        break;
      default: {
        const std::string got = get();
        const std::string want = model.cur < model.lines.size() ? model.lines[model.cur++] : "<end>";
        ASSERT_EQ(got, want) << "seed " << seed << " step " << step;
      }
      }
      ASSERT_EQ(pos(),
                std::make_pair(static_cast<int32_t>(model.lines.size()), static_cast<int32_t>(model.cur + 1)))
          << "seed " << seed << " step " << step << " op " << op;
      ASSERT_LE(lineBuffer().lastByte, kLineBufferSize);
      fullest = std::max(fullest, lineBuffer().lastByte);
    }
    BufGo(1);
    for (const std::string &line : model.lines)
      ASSERT_EQ(get(), line);
    EXPECT_EQ(get(), "<end>");
  }
  EXPECT_GT(fullest, kLineBufferSize - kBufLineMax);
}

} // namespace
