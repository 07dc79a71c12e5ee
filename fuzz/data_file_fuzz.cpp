// Fuzzes the import of measured data files: the input is a Touchstone file (first byte even,
// "fz.s2p") or a CITI file (odd, "fz.cti") that goes through the kind test, the translation into
// the engine's own tables and the reading of the translated table.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/msg/message_args.h"
#include "common/msg/messages.h"
#include "engine/input/data/data_import.h"
#include "fuzz_engine.h"
#include "fuzz_files.h"
#include "platform/safe_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool ready = [] {
    fuzzing::StartEngine();
    return !fuzzing::WorkDir().empty();
  }();
  if (!ready || size == 0)
    return 0;
  std::string name = fuzzing::WriteInput((data[0] & 1) != 0 ? "fz.cti" : "fz.s2p", data + 1, size - 1);
  if (name.empty())
    return 0;
  std::vector<int32_t> chars;
  int32_t length = 0;
  int32_t status = 0;
  try {
    qjeng::DataFileImport(name, chars, length, status);
    // A translation is read back as the DATA block would read it, then removed.
    std::string table;
    (void)platform::ReadBoundedFile(name, platform::kInputFileLimit, table);
    if (status == 1)
      std::remove(name.c_str());
  } catch (const common::EngineAbort &) {
  }
  common::msg_flush();
  return 0;
}
