// Data-item names for the pre-scan. An item line begins with the item's name; data lines begin
// with numbers, library lines with ".", and the rows of a device table with a column keyword.
#include "engine/input/data/data_prescan.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "common/text/text.h"

namespace qjeng {

namespace {

constexpr std::string_view kSeparators = ",:=\t ";
constexpr size_t kNameMax = 64;

// Words that open a device table with rows after its item line (the field after the name).
constexpr std::array<std::string_view, 4> kRowTableWords = {"data", "fn", "nvgs", "nvds"};
// Column keywords a row of a device table begins with.
constexpr std::array<std::string_view, 13> kRowWords = {"vgs", "vds", "p", "rdgm", "c",   "fmin", "mgo",
                                                        "pgo", "rn",  "q", "fc",   "fcp", "beta"};

std::string_view WordAt(std::string_view line, size_t &from) {
  const size_t b = line.find_first_not_of(kSeparators, from);
  if (b == std::string_view::npos) {
    from = line.size();
    return {};
  }
  size_t e = line.find_first_of(kSeparators, b);
  if (e == std::string_view::npos)
    e = line.size();
  from = e;
  return line.substr(b, e - b);
}

template <size_t N> bool OneOf(std::string_view w, const std::array<std::string_view, N> &words) {
  return std::any_of(words.begin(), words.end(),
                     [w](std::string_view k) { return common::KeyEq(w, k) == common::kTrue; });
}

} // namespace

void DataNameScan::Line(std::string_view line) {
  size_t at = 0;
  const std::string_view first = WordAt(line, at);
  if (first.empty())
    return;
  if (deviceRows_ && OneOf(first, kRowWords))
    return;
  deviceRows_ = false;
  const auto lead = static_cast<unsigned char>(first[0]);
  if (!std::isalpha(lead) && lead != '_')
    return; // a data line or a library line
  if (common::KeyEq(first, "noi") == common::kTrue)
    return; // noise data of the item before
  const std::string_view name = first.substr(0, std::min(first.size(), kNameMax));
  const std::string_view second = WordAt(line, at);
  deviceRows_ = OneOf(second, kRowTableWords);
  const bool known = std::any_of(names_.begin(), names_.end(), [name](const Name &n) {
    return common::KeyEq(n.name, name) == common::kTrue;
  });
  if (!known)
    names_.push_back({std::string(name), std::string(line)});
}

} // namespace qjeng
