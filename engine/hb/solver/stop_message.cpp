// The user stop report.
#include "engine/hb/solver/stop_message.h"

#include <algorithm>

#include "common/files/file_block.h"
#include "common/msg/text_output.h"
#include "common/numeric/numeric_hooks.h"
#include "engine/core/services/runfiles.h"

namespace qjeng {

void StopMessage() {
  if (common::IsLibMode() != 0)
    return;
  auto &buf = common::OutBuf().text;
  std::fill(buf.begin(), buf.end(), ' ');
  buf[0] = common::LineFeedChar;
  // One blank, then the text: the line starts fresh on the screen.
  std::copy(kStopScreenText.begin(), kStopScreenText.end(), buf.begin() + 2);
  common::WriteMessage(common::kDestScreen, std::string_view(buf.data(), buf.size()));
  PrtSimStat(kStopProtocolText);
}

void ConnectStopMessage() { common::SetStopMessage(&StopMessage); }

} // namespace qjeng
