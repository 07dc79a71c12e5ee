// The netlist-kind scan. Lines are taken whole as the circuit reader takes them (up to its
// physical-line limit; the rest of a longer line is skipped).
#include "engine/core/services/netlist_kind.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <system_error>

#include "common/reader/line_reader.h"
#include "common/text/text.h"
#include "platform/byte_order_mark.h"

namespace qjeng {

namespace {

enum Verdict : int32_t {
  kLinear = 1,
  kNonlinear = 0,
  kMissing = -1,
  kCannotOpen = -2,
  kReadError = -3,
  kUndecided = -4,
};

// A line's keyword test: the whole rest of the line equals the keyword, or the keyword is followed
// directly by ";" (or, where allowed, by a blank).
bool IsKeyword(std::string_view text, std::string_view key, bool blankEnds) {
  if (common::KeyEq(text, key) != 0)
    return true;
  if (text.size() <= key.size() || common::KeyEq(text.substr(0, key.size()), key) == 0)
    return false;
  const char next = text[key.size()];
  return next == ';' || (blankEnds && (next == ' ' || next == '\t'));
}

std::string_view SkipBlanks(std::string_view s) {
  const size_t p = s.find_first_not_of(" \t");
  return p == std::string_view::npos ? std::string_view() : s.substr(p);
}

struct Scan {
  bool linearBlock = false;
  bool freqSeen = false;
  bool inFreq = false;
  int32_t verdict = kLinear;
  bool decided = false; // an analysis-type comment or a nonlinear block ended the scan

  void line(std::string_view raw) {
    if (!raw.empty() && raw.back() == '\r')
      raw.remove_suffix(1);
    if (raw.empty())
      return;
    if (raw.front() == '*') {
      comment(SkipBlanks(raw.substr(1)));
      return;
    }
    if (raw.front() == '+')
      return;
    const std::string_view text = SkipBlanks(raw);
    if (text.empty())
      return;
    if (IsKeyword(text, "BLK", false) || IsKeyword(text, "LAD", false) || IsKeyword(text, "NOI", false))
      linearBlock = true;
    if (IsKeyword(text, "NBLK", false) || IsKeyword(text, "NOUT", false) || IsKeyword(text, "BIAS", true)) {
      end(kNonlinear);
      return;
    }
    if (inFreq) {
      if (IsKeyword(text, "HARM", true) || IsKeyword(text, "INTM", true))
        end(kNonlinear);
      else if (IsKeyword(text, "END", false))
        inFreq = false;
      return;
    }
    if (IsKeyword(text, "FREQ", false)) {
      inFreq = true;
      freqSeen = true;
    }
  }

  void comment(std::string_view text) {
    constexpr std::string_view kTag = "ANATYPE:";
    if (text.size() < kTag.size() || common::KeyEq(text.substr(0, kTag.size()), kTag) == 0)
      return;
    const std::string_view rest = SkipBlanks(text.substr(kTag.size()));
    if (common::KeyEq(rest, "LINEAR") != 0)
      end(kLinear);
    else if (common::KeyEq(rest, "NONLINEAR") != 0)
      end(kNonlinear);
  }

  void end(int32_t v) {
    verdict = v;
    decided = true;
  }
};

} // namespace

int32_t NetlistKind(std::string_view path) {
  std::error_code ec;
  const std::filesystem::path p{std::string(path)};
  const auto st = std::filesystem::status(p, ec);
  if (ec || !std::filesystem::exists(st))
    return kMissing;
  if (!std::filesystem::is_regular_file(st))
    return kCannotOpen;
  std::ifstream in(p, std::ios::binary);
  if (!in)
    return kCannotOpen;
  platform::SkipByteOrderMark(in);
  Scan scan;
  std::array<char, common::kPhysicalLineMax + 1> buf{};
  while (!scan.decided) {
    in.getline(buf.data(), static_cast<std::streamsize>(buf.size()));
    const auto got = in.gcount();
    if (in.bad())
      return kReadError;
    if (in.fail() && !in.eof()) {
      // Longer than the reader's line: keep its first part, skip the rest.
      in.clear();
      in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
      if (in.bad())
        return kReadError;
      scan.line(std::string_view(buf.data(), static_cast<size_t>(got)));
      continue;
    }
    if (got == 0 && in.eof())
      break;
    const size_t n = static_cast<size_t>(got) - (in.eof() ? 0 : 1);
    scan.line(std::string_view(buf.data(), n));
    if (in.eof())
      break;
  }
  if (scan.decided)
    return scan.verdict;
  return scan.freqSeen && scan.linearBlock ? kLinear : kUndecided;
}

} // namespace qjeng
