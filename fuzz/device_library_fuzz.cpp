// Fuzzes the device-library reader: the input is a library file ("fz.lib") that a small circuit
// names on a ".lib" line, with a diode whose model it must find there.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/files/units.h"
#include "common/linebuf/line_buffer.h"
#include "common/msg/message_args.h"
#include "common/msg/messages.h"
#include "engine/input/loader/circuit_loader.h"
#include "fuzz_engine.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool ready = [] {
    fuzzing::StartEngine();
    return !fuzzing::WorkDir().empty();
  }();
  const std::string library = ready ? fuzzing::WriteInput("fz.lib", data, size) : std::string();
  if (library.empty())
    return 0;
  static const std::vector<std::string> kCircuit = {"blk",
                                                    "  res 1 2 r=10",
                                                    "  diod 2 0 name=d1 mod=m1",
                                                    "  top: 2por 1 2",
                                                    "end",
                                                    "freq",
                                                    "  harm 3",
                                                    "  1ghz",
                                                    "end",
                                                    "data"};
  common::BufClr();
  for (const std::string &line : kCircuit)
    common::BufPut(line);
  common::BufPut("  .lib " + library);
  common::BufPut("end");
  common::BufGo(1);
  try {
    (void)qjeng::LoadLinCkt();
  } catch (const common::EngineAbort &) {
  }
  common::msg_flush();
  common::UnitCloseAll();
  return 0;
}
