// The tests of the staged files' contents, bound to the list's names.
#include "engine/api/interrupted_writes.h"

#include "common/files/file_block.h"
#include "common/msg/message_files.h"
#include "engine/datamgr/probes/vp_file.h"
#include "engine/datamgr/probes/vp_probe.h"
#include "engine/hb/control/display_file.h"
#include "engine/hb/setup/prev_solution.h"

namespace qjeng {

namespace {

bool IndexIsOurs(std::string_view head, bool /*whole*/) { return common::errmsg_is_index_text(head); }

constexpr StagedContents kStaged[] = {
    {"NAME.var", VarFileIsOurs, kVarHeadBytes},
    {"NAME.dsp", DspIsOurs, kDspHeadBytes},
    {"NAME.vp", VpFileIsOurs, static_cast<std::size_t>(kVpDataStart)},
    {"bNNNNNNN.dir", IndexIsOurs, common::kIndexHeadBytes},
};

} // namespace

const StagedContents *StagedContentsOf(std::string_view pattern) {
  for (const StagedContents &s : kStaged)
    if (s.pattern == pattern)
      return &s;
  return nullptr;
}

void RemoveInterruptedWritesOf(const std::string &file) {
  RemoveInterruptedSaves(file);
  const std::string name = common::WrkBaseName(file);
  for (const BesideFile &f : BesideFiles())
    if (const StagedContents *s = f.staged ? StagedContentsOf(f.name) : nullptr)
      RemoveInterruptedWrites(f.name, name, s->ours, s->headBytes);
}

} // namespace qjeng
