// Fuzzes the instrument link's readers: the input is the instrument definition file (first byte
// even) or the simulated bus's settings file (odd), read from a file as the link reads them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_files.h"
#include "platform/gpib/sim_gpib.h"
#include "vantor/instdef.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  const bool bus = (data[0] & 1) != 0;
  const std::string path = fuzzing::WriteInput(bus ? "fz_bus.ini" : "fz_inst.def", data + 1, size - 1);
  if (path.empty())
    return 0;
  if (bus) {
    platform::SimGpibDriver driver;
    (void)driver.loadConfig(path);
  } else {
    (void)vantor::LoadInstrumentDefinitions(path.c_str());
  }
  return 0;
}
