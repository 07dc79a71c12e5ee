// Fuzzes the device-library reader: the input is a library file ("fz.lib") that a small circuit
// names on a ".lib" line, with elements whose models it must find there (a diode, a bipolar and a
// field-effect transistor).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/files/units.h"
#include "common/linebuf/line_buffer.h"
#include "common/msg/message_args.h"
#include "common/msg/messages.h"
#include "engine/api/engine_init.h"
#include "engine/core/seams/input.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool ready = [] {
    common::MsgInit();
    common::msg_set_abort_mode(common::AbortMode::kThrow);
    qjeng::InitEngine();
    return !fuzzing::WorkDir().empty();
  }();
  if (!ready || fuzzing::WriteInput("fz.lib", data, size).empty())
    return 0;
  static const std::vector<std::string> kCircuit = {"blk",
                                                    "  res 1 2 r=10",
                                                    "  diod 2 0 name=d1 mod=m1",
                                                    "  bip 2 3 0 name=q1 mod=q1",
                                                    "  fet 2 3 0 name=f1 mod=f1",
                                                    "  top: 2por 1 3",
                                                    "end",
                                                    "freq",
                                                    "  harm 3",
                                                    "  1ghz",
                                                    "end",
                                                    "data",
                                                    "  .lib fz.lib",
                                                    "end"};
  common::BufClr();
  for (const std::string &line : kCircuit)
    common::BufPut(line);
  common::BufGo(1);
  try {
    (void)qjeng::LoadNlCkt();
  } catch (const common::EngineAbort &) {
  }
  common::msg_flush();
  common::UnitCloseAll();
  return 0;
}
