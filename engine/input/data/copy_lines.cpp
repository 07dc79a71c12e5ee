// Folding of input lines into scratch records.
#include "engine/input/data/copy_lines.h"

#include "common/files/units.h"
#include "common/reader/line_reader.h"

namespace qjeng {

namespace {

constexpr size_t kRecordMax = 75;
constexpr size_t kPieceMax = 74;
constexpr size_t kLabelLineMax = 66;
constexpr size_t kLabelCut = 64;

// The blank to cut at: the last one within the first `within` characters, else the first one
// after them (a field is never split); npos when the text has none.
size_t CutAt(std::string_view text, size_t within) {
  const size_t last = text.substr(0, within).find_last_of(' ');
  if (last != std::string_view::npos && last > 0)
    return last;
  return text.find(' ', within);
}

} // namespace

std::vector<std::string> FoldDataLine(std::string_view line) {
  std::vector<std::string> out;
  if (line.size() <= kRecordMax) {
    out.emplace_back(line);
    return out;
  }
  size_t cut = CutAt(line, kPieceMax);
  if (cut == std::string_view::npos) {
    out.emplace_back(line);
    return out;
  }
  out.emplace_back(line.substr(0, cut));
  std::string_view rest = line.substr(cut + 1);
  while (rest.size() > kRecordMax) {
    cut = CutAt(rest, kPieceMax);
    if (cut == std::string_view::npos)
      break;
    out.push_back("+" + std::string(rest.substr(0, cut)));
    rest = rest.substr(cut + 1);
  }
  if (!rest.empty())
    out.push_back("+" + std::string(rest));
  return out;
}

std::vector<std::string> FoldLabelLine(std::string_view label, std::string_view line) {
  std::vector<std::string> out;
  if (line.size() < kLabelLineMax) {
    out.push_back(std::string(label) + std::string(line));
    return out;
  }
  const size_t cut = line.substr(0, kLabelCut).find_last_of(' ');
  if (cut == std::string_view::npos) {
    out.emplace_back(label);
    out.push_back("+" + std::string(line));
    return out;
  }
  out.push_back(std::string(label) + std::string(line.substr(0, cut)));
  out.push_back("+" + std::string(line.substr(cut + 1)));
  return out;
}

namespace {
int32_t Write(const std::vector<std::string> &records) {
  for (const std::string &r : records)
    if (const int32_t s = common::UnitWriteText(kScratchDataUnit, r); s != 0)
      return s;
  return 0;
}
} // namespace

int32_t CopyDataLine() { return Write(FoldDataLine(common::inputLine().text())); }

int32_t CopyLabelLine(std::string_view label) {
  return Write(FoldLabelLine(label, common::inputLine().text()));
}

} // namespace qjeng
