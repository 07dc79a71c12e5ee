// Fuzzes the INI reader and writer: parse, look up, set and write back any text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  platform::IniDocument doc = platform::IniDocument::parse(text);
  (void)doc.get("qjenv", "WXERRMSGDIR");
  (void)doc.section("Metal Name");
  doc.set("Latest setup", "structure_name", text.substr(0, 16));
  (void)platform::IniDocument::parse(doc.text()).get("Latest setup", "structure_name");
  return 0;
}
