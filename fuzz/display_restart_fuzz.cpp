// Fuzzes the restart check of the DC pre-analysis: the input is a display file left by an earlier
// run (or by other hands) that is read against a circuit of a diode, a probe and a user-defined
// device. Whatever the counts and numbers say, nothing may be read or marked beyond the tables.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/files/file_block.h"
#include "common/msg/message_args.h"
#include "common/msg/messages.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/hb/control/display_file.h"
#include "fuzz_engine.h"
#include "fuzz_files.h"

namespace {

void SetCircuit() {
  qjeng::NlDevTab &t = qjeng::nlDevTab();
  t.count = 3;
  t.family = {13, qjeng::kFamilyVprb, qjeng::kFirstUserFamily};
  t.ports = {qjeng::DevPorts{{1}, {1}}, qjeng::DevPorts{{2}, {2}}, qjeng::DevPorts{{3}, {3}}};
  qjeng::DeviceRecord(1)->slot(0) = 1e-14;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool ready = [] {
    fuzzing::StartEngine();
    SetCircuit();
    common::fileBlk().workName = fuzzing::WorkDir() + "/fz.ckt";
    return !fuzzing::WorkDir().empty();
  }();
  if (!ready || fuzzing::WriteInput("fz.dsp", data, size).empty())
    return 0;
  try {
    int32_t status = 0;
    qjeng::DspOpen(qjeng::kDspReadUnit, qjeng::DspMode::kOld, status);
    if (status == 0) {
      qjeng::DspMarks marks{};
      int32_t count = 0;
      qjeng::DspCheckOld(qjeng::kDspReadUnit, marks, count, status);
      qjeng::DspClose(qjeng::kDspReadUnit, common::UnitDisposition::Keep, status);
      (void)qjeng::DspAllValid(marks, count, qjeng::nlDevTab().count);
    }
  } catch (const common::EngineAbort &) {
  }
  common::msg_flush();
  return 0;
}
