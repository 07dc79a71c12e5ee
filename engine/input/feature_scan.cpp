// The feature scan of a circuit file: the older analysis-control keys of a CTRL section, the
// analysis lines, and the old element and model-card parameters of bipolar, diode and FET lines
// and a few elements. Lines are read whole, with their "+" continuations joined.
#include "engine/input/feature_scan.h"

#include <algorithm>
#include <array>

#include "common/text/text.h"
#include "platform/byte_order_mark.h"
#include "platform/safe_file.h"

namespace qjeng {

namespace {

constexpr size_t kMaxFileBytes = size_t{64} << 20;
constexpr std::string_view kSeparators = "(){}=,";

constexpr std::array<std::string_view, 6> kControlLines = {"SVTOL", "INITSWP", "ANAG",
                                                           "RANGE", "SHOWDC",  "PTH"};
constexpr std::array<std::string_view, 7> kBipWords = {"MODEL", "TEMP",  "FC", "IBMIN",
                                                       "IBMAX", "NPLOT", "ANA"};
constexpr std::array<std::string_view, 6> kOldBipCardWords = {"TEMP", "FC", "IBMIN", "IBMAX", "NPLOT", "ANA"};
constexpr std::array<std::string_view, 4> kDiodeWords = {"CTO", "CDO", "RO", "ANA"};
constexpr std::array<std::string_view, 6> kFetModels = {"CURT", "MATK", "STATZ", "TOM", "NMOS", "PMOS"};
constexpr std::array<std::string_view, 43> kFetWords = {
    "VTO",   "LAMBDA", "ALPHA", "AO",   "GAMMA", "VDSO", "CGSO", "FCGS",  "CGDO",  "FCGD",  "ISGS",
    "NGS",   "RFGS",   "RAGS",  "ISGD", "NGD",   "VBGD", "TEMP", "VGMIN", "VGMAX", "VDMIN", "VDMAX",
    "NPLOT", "VPO",    "IGO",   "IBO",  "R1O",   "C1O",  "CFO",  "DELTA", "LEVEL", "CGBO",  "UO",
    "UCRIT", "THETA",  "KAPPA", "VBSO", "VBGS",  "GMGS", "RFGD", "RAGD",  "GMGD",  "ANA"};

bool Is(const std::string &token, std::string_view word) {
  return common::KeyEq(token, word) == common::kTrue;
}

template <size_t N> bool OneOf(const std::string &token, const std::array<std::string_view, N> &words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return Is(token, w); });
}

template <size_t N>
bool AnyFrom(const std::vector<std::string> &t, size_t from, const std::array<std::string_view, N> &words) {
  for (size_t k = from; k < t.size(); ++k)
    if (OneOf(t[k], words))
      return true;
  return false;
}

// A later token that is "MODEL" followed by "=" and one of the words.
template <size_t N>
bool ModelIs(const std::vector<std::string> &t, const std::array<std::string_view, N> &words) {
  for (size_t k = 1; k + 2 < t.size(); ++k)
    if (Is(t[k], "MODEL") && Is(t[k + 1], "=") && OneOf(t[k + 2], words))
      return true;
  return false;
}

bool LaterIs(const std::vector<std::string> &t, std::string_view word) {
  return std::any_of(t.begin() + std::min<size_t>(1, t.size()), t.end(),
                     [&](const std::string &s) { return Is(s, word); });
}

std::string_view Trim(std::string_view text) {
  const int32_t first = common::FstNB(text);
  if (first == 0)
    return {};
  return text.substr(static_cast<size_t>(first - 1), static_cast<size_t>(common::LenTrm(text) - first + 1));
}

} // namespace

std::vector<std::string> ModelTokens(std::string_view line) {
  std::vector<std::string> tokens;
  std::string current;
  auto flush = [&] {
    if (!current.empty())
      tokens.push_back(std::move(current));
    current.clear();
  };
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t') {
      flush();
    } else if (kSeparators.find(c) != std::string_view::npos || (i == 0 && c == '+')) {
      flush();
      tokens.emplace_back(1, c);
    } else {
      current += c;
    }
  }
  flush();
  return tokens;
}

std::vector<std::string> SplitLines(std::string_view contents) {
  std::vector<std::string> lines;
  size_t from = 0;
  while (from < contents.size()) {
    size_t end = contents.find('\n', from);
    if (end == std::string_view::npos)
      end = contents.size();
    std::string line(contents.substr(from, end - from));
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    lines.push_back(std::move(line));
    from = end + 1;
  }
  return lines;
}

std::string_view BeforeComment(std::string_view line) { return line.substr(0, line.find(';')); }

bool StartsWithKey(std::string_view text, std::string_view keyword) {
  const std::string_view t = Trim(text);
  return t.size() >= keyword.size() && common::KeyEq(t.substr(0, keyword.size()), keyword) == common::kTrue;
}

bool ReadWholeLines(std::string_view fileName, std::vector<std::string> &lines, int32_t &status) {
  lines.clear();
  std::string contents;
  switch (platform::ReadBoundedFile(std::string(fileName), kMaxFileBytes, contents)) {
  case platform::ReadStatus::kOk:
    break;
  case platform::ReadStatus::kTooLarge:
    status = 2;
    return false;
  default:
    status = 1;
    return false;
  }
  platform::DropByteOrderMark(contents);
  lines = SplitLines(contents);
  status = 0;
  return true;
}

void ScanCktLine(std::string_view line, bool controlSection, int32_t &found) {
  const std::vector<std::string> t = ModelTokens(BeforeComment(line));
  if (t.empty())
    return;
  if (std::any_of(t.begin(), t.end(), [](const std::string &s) { return Is(s, "DCANALYSIS") || s == "{"; })) {
    found = -1;
    return;
  }
  if (controlSection) {
    if (StartsWithKey(t[0], "ANADER"))
      return;
    if (StartsWithKey(t[0], "ANA") || StartsWithKey(t[0], "DCANA") || StartsWithKey(t[0], "ITER"))
      found = -1;
    return;
  }
  const bool model = Is(t[0], ".MODEL");
  const std::string third = t.size() > 2 ? t[2] : std::string();
  bool hit = false;
  if (Is(t[0], "MUI")) {
    hit = LaterIs(t, "NC");
  } else if (Is(t[0], "BIP") || (model && Is(third, "BIP"))) {
    hit = AnyFrom(t, 1, kBipWords);
  } else if (Is(t[0], "MODEL") && (Is(third, "NPN") || Is(third, "PNP"))) {
    hit = AnyFrom(t, 3, kOldBipCardWords);
  } else if (Is(t[0], "DIOD") || (model && (Is(third, "DIOD") || Is(third, "D")))) {
    hit = ModelIs(t, std::array<std::string_view, 1>{"NDIO"}) || AnyFrom(t, 1, kDiodeWords);
  } else if (Is(t[0], "FET") || (model && Is(third, "FET"))) {
    hit = ModelIs(t, kFetModels) || AnyFrom(t, 1, kFetWords);
  } else if (Is(t[0], "LD")) {
    hit = LaterIs(t, "GAMMA");
  } else if (Is(t[0], "IPRB") || Is(t[0], "VPRB")) {
    hit = LaterIs(t, "R");
  }
  if (hit)
    found = -1;
}

void ScanCktFeatures(std::string_view fileName, int32_t &found, int32_t &status) {
  found = 0;
  std::vector<std::string> lines;
  if (!ReadWholeLines(fileName, lines, status))
    return;
  bool control = false;
  for (size_t k = 0; k < lines.size();) {
    std::string line = lines[k++];
    const std::string_view trimmed = Trim(line);
    if (!trimmed.empty() && trimmed.front() == '*') {
      const std::vector<std::string> words = ModelTokens(trimmed.substr(1));
      if (words.size() == 2 && Is(words[0], "ANATYPE:") && Is(words[1], "LINEAR"))
        return; // a linear file says so on a comment line
      continue;
    }
    // The "+" lines that follow (blank lines between them skipped) belong to this line.
    while (k < lines.size()) {
      const std::string_view next = Trim(lines[k]);
      if (next.empty()) {
        ++k;
        continue;
      }
      if (next.front() != '+')
        break;
      line += " + ";
      line += next.substr(1);
      ++k;
    }
    const std::string_view body = BeforeComment(line);
    if (control) {
      if (common::KeyEq(Trim(body), "END") == common::kTrue) {
        control = false;
        continue;
      }
      if (std::any_of(kControlLines.begin(), kControlLines.end(),
                      [&](std::string_view w) { return StartsWithKey(body, w); })) {
        found = 1;
        return;
      }
    } else if (StartsWithKey(body, "CTRL")) {
      control = true;
      continue;
    }
    int32_t hit = 0;
    ScanCktLine(line, control, hit);
    if (hit != 0) {
      found = 1;
      return;
    }
  }
}

} // namespace qjeng
