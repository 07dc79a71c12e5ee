// Fuzzes the reader of the variables file "<work>.var", which a user may edit between runs: both
// of its readers (the store that option "prevsol" loads, and the previous-solution store of the
// run). Whatever the groups, entries and numbers say, no store may grow past its bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/files/file_block.h"
#include "common/msg/message_args.h"
#include "common/msg/messages.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/options/control_options.h"
#include "engine/hb/setup/prev_solution.h"
#include "fuzz_engine.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool ready = [] {
    fuzzing::StartEngine();
    common::fileBlk().workName = fuzzing::WorkDir() + "/fz.ckt";
    // A two-tone spectrum of a few lines, for the entries to be matched against.
    qjeng::HbSpectrum &sp = qjeng::hbSpectrum();
    sp.lines = 3;
    sp.harmonics[1] = {1, 0, 0};
    sp.harmonics[2] = {0, 1, 0};
    sp.harmonics[3] = {1, -1, 0};
    qjeng::hbCtl().tones = 2;
    return !fuzzing::WorkDir().empty();
  }();
  if (!ready || fuzzing::WriteInput("fz.var", data, size).empty())
    return 0;
  try {
    qjeng::ctrlStoreValue(qjeng::kOptPrevSol, 1.0);
    int32_t status = 0;
    qjeng::ReadVarFile(status);
    qjeng::PrevSolStore store;
    qjeng::ReadVarFile(store, status);
  } catch (const common::EngineAbort &) {
  }
  qjeng::prevsol_clear();
  common::msg_flush();
  return 0;
}
