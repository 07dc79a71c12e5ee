// Fuzzes the edit-descriptor formatter: a descriptor list and values taken from the input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/fmt/edit_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // First line: the descriptor list; then up to eight doubles, the rest as text values.
  std::string_view in(reinterpret_cast<const char *>(data), size);
  const size_t lf = in.find('\n');
  const std::string_view format = in.substr(0, lf);
  std::string_view rest = lf == std::string_view::npos ? std::string_view{} : in.substr(lf + 1);
  std::vector<common::FmtArg> values;
  for (int i = 0; i < 8 && rest.size() >= sizeof(double); ++i) {
    double v = 0;
    std::memcpy(&v, rest.data(), sizeof v);
    values.emplace_back(v);
    values.emplace_back(static_cast<int32_t>(rest[0]));
    rest.remove_prefix(sizeof v);
  }
  values.emplace_back(rest);
  (void)common::formatRecord(format, values);
  if (!values.empty())
    if (const double *v = std::get_if<double>(&values.front())) {
      const int32_t w = static_cast<int32_t>(size % 40), d = static_cast<int32_t>(size % 17);
      (void)common::fmtF(*v, w, d);
      (void)common::fmtE(*v, w, d, static_cast<int32_t>(size % 5) - 2);
      (void)common::fmtG(*v, w, d);
    }
  return 0;
}
