// Fuzzes the splitter of command lines into fields (numbers with unit suffixes, words, tokens).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kez/lineprog/lineprog_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view line(reinterpret_cast<const char *>(data), size);
  const int n = kez::detail::RdLine(line);
  for (int i = 1; i <= n && i <= kez::detail::splitLine().count(); ++i)
    (void)kez::detail::Key4(kez::detail::splitLine().at(i).text);
  return 0;
}
