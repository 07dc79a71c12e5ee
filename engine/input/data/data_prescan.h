// The DATA block's share of the pre-scan: the names of the data items, so that the element lines
// and the goal and output blocks read before the DATA block can name them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qjeng {

class DataNameScan {
public:
  // An unlabelled line inside a DATA block, as the quick line reader holds it (comments cut).
  void Line(std::string_view line);

  struct Name {
    std::string name;
    std::string line; // the line that gave it, for a message that points at it
  };
  // The item names in file order, each once.
  const std::vector<Name> &Names() const { return names_; }

private:
  std::vector<Name> names_;
  bool deviceRows_ = false; // the lines after a device table's item line are its rows
};

} // namespace qjeng
