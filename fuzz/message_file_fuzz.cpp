// Fuzzes the message files: any text as a message file, scanned into an index, the index written
// and read back, and its keys looked up and expanded.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msg/message_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::filesystem::path dir = [] {
    std::filesystem::path d =
        std::filesystem::temp_directory_path() / ("msgfuzz_" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    ::setenv("WXERRMSGDIR", d.c_str(), 1);
    return d;
  }();
  {
    std::ofstream out(dir / "b0000000.err", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
  }
  std::error_code ec;
  std::filesystem::remove(dir / "b0000000.dir", ec);
  common::errmsg_reset();
  for (int32_t key : {1, 2, 10, 253, 1127, 9999})
    (void)common::errmsg_text(key);
  common::msg_report_key_plain(common::kSevInformation, 1, 1.5, "text", 3);
  return 0;
}
