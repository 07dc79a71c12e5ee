// cktedit: edits a circuit file line by line from the terminal with the engine's line editor.
// The file is read into the line buffer and becomes the work file (in tuning mode it is also
// loaded, so that changed values reach the compiled circuit); the editor reads its commands from
// standard input and offers to save the text when it ends.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "common/files/file_block.h"
#include "common/files/units.h"
#include "common/linebuf/line_buffer.h"
#include "common/msg/messages.h"
#include "common/msg/text_output.h"
#include "engine/api/engine_init.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/input/loader/circuit_loader.h"
#include "engine/tune/ckt_edit.h"
#include "platform/safe_file.h"
#include "tools/circuit_text.h"
#include "tools/cli.h"
#include "tools/message_lines.h"

namespace {

constexpr std::size_t kMaxFileBytes = 2 * static_cast<std::size_t>(common::kLineBufferSize);

const tools::CommandLine
    kCommandLine("cktedit",
                 "usage: cktedit [--tune] FILE\n"
                 "  edits FILE with the engine's line editor; commands on standard input\n",
                 {{"--tune"}});

int Usage() { return kCommandLine.Usage(); }

bool FillBuffer(const std::string &path) { return tools::FillLineBuffer(path, kMaxFileBytes, "cktedit"); }

// The file becomes the run's work file: its name, and its directory with the separator, which
// becomes current as a run export makes it, so files saved beside the circuit land there.
bool SetWorkFile(const std::string &path) {
  const std::filesystem::path p(path);
  common::FileBlk &fb = common::fileBlk();
  fb.workName = p.filename().string();
  const std::string dir = p.parent_path().string();
  fb.directory = dir.empty() ? std::string() : dir + "/";
  common::SetWrkExt("SET"); // the save dialogue offers the file's own name
  std::error_code ec;
  if (!dir.empty())
    std::filesystem::current_path(dir, ec);
  if (ec)
    std::fprintf(stderr, "cktedit: cannot enter the directory of %s\n", path.c_str());
  return !ec;
}

} // namespace

int main(int argc, char **argv) {
  if (int status = 0; !kCommandLine.Check(argc, argv, status))
    return status;
  qjeng::InitEngine();
  bool tune = false;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--tune")
      tune = true;
    else if (!a.empty() && a[0] == '-')
      return Usage();
    else if (path.empty())
      path = a;
    else
      return Usage();
  }
  if (path.empty())
    return Usage();
  if (!kCommandLine.InputReadable(path))
    return tools::kExitFailed;
  tools::MessagePrinter::SetFile(path);
  common::msg_add_client(&tools::PrintMessages);
  if (!FillBuffer(path))
    return 1;
  if (!SetWorkFile(path))
    return 1;
  qjeng::ResetTuneState();
  if (tune) {
    // In tuning mode a changed line is read again into the compiled circuit: it must be loaded.
    qjeng::circuit().AnalysisKind = kAnalysisLinear;
    qjeng::LoadLinCkt();
    common::msg_flush();
    common::BufGo(1);
  }
  qjeng::tuneState().editTuning = tune ? 1 : 0;
  int status = 0;
  try {
    qjeng::CktEdit(0);
  } catch (const common::EngineAbort &) {
    status = 1;
  }
  common::msg_flush();
  common::FlushHeldMsgs();
  common::flush_std_streams();
  common::UnitCloseAll();
  return status;
}
