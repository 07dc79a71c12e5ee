// ccdump's runs of the console tuning tools, the feature scan and the old-model translator.
#include "tools/ccdump/tuning_tools.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/files/file_block.h"
#include "common/files/units.h"
#include "common/linebuf/line_buffer.h"
#include "common/msg/message_list.h"
#include "common/msg/messages.h"
#include "common/msg/text_output.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/input/data/old_model_translate.h"
#include "engine/input/feature_scan.h"
#include "engine/input/loader/circuit_loader.h"
#include "engine/tune/tune_console.h"
#include "tools/circuit_text.h"
#include "tools/cli.h"

namespace ccdump {

namespace {

int Tune(const std::string &path) {
  std::vector<std::string> lines;
  int32_t status = 0;
  if (!qjeng::ReadWholeLines(path, lines, status)) {
    tools::ReportCannotOpen("ccdump", path);
    return 1;
  }
  common::msg_add_client(&common::msg_stdout_client);
  common::BufClr();
  for (const std::string &l : lines)
    common::BufPut(l);
  common::BufGo(1);
  const std::filesystem::path p(path);
  common::FileBlk &fb = common::fileBlk();
  fb.workName = p.filename().string();
  tools::SetCircuitDirectory(path);
  common::SetWrkExt("SET");
  qjeng::ResetTuneState();
  qjeng::circuit().AnalysisKind = kAnalysisLinear;
  const bool loaded = qjeng::LoadLinCkt();
  common::msg_flush();
  if (!loaded) {
    std::printf("not loaded\n");
    return 1;
  }
  common::BufGo(1);
  try {
    qjeng::TuneEditor();
  } catch (const common::EngineAbort &) {
    return 1;
  }
  common::msg_flush();
  common::flush_std_streams();
  common::UnitCloseAll();
  return 0;
}

} // namespace

int RunTuningTool(std::string_view option, const std::string &path) {
  int32_t found = 0;
  int32_t status = 0;
  if (option == "--scan") {
    qjeng::ScanCktFeatures(path, found, status);
    std::printf("found %d status %d\n", found, status);
    return status == 0 ? 0 : 1;
  }
  if (option == "--oldmodel") {
    qjeng::OldModelTranslate(path, status);
    std::printf("status %d backup %s\n", status,
                std::filesystem::path(qjeng::OldModelBackupName(path)).filename().string().c_str());
    return status == 0 ? 0 : 1;
  }
  if (option == "--tune")
    return Tune(path);
  return 2;
}

} // namespace ccdump
