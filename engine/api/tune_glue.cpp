// Glue between the tuning exports and the circuit-file input's tuning logic: the texts of the host
// are checked against their limits and converted to and from the engine's blank-padded form.
#include "engine/api/tune_glue.h"

#include <cstring>
#include <string>
#include <string_view>

#include "common/linebuf/line_buffer.h"
#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msg/messages.h"
#include "common/msgkeys.h"
#include "common/text/text.h"
#include "engine/api/call_turn.h"
#include "engine/api/run_sequence.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/services/callbacks.h"
#include "engine/hb/setup/tone_lines.h"
#include "engine/input/loader/circuit_loader.h"
#include "engine/tune/ckt_edit.h"
#include "engine/tune/tune_params.h"
#include "engine/tune/tuning.h"
#include "qjeng.h"

namespace qjeng {

namespace {

constexpr size_t kItemMax = 127;
constexpr size_t kItemText = 128;
constexpr size_t kNameMax = 63;
constexpr int32_t kStopStatus = 1501;

// False (after one message) when the host's text is longer than its limit.
bool WithinLimit(std::string_view what, const char *text, size_t max) {
  if (strnlen(text, max + 1) <= max)
    return true;
  common::msg_report_key_plain(common::kSevError, common::msgkey::kTextTooLong, std::string(what),
                               static_cast<int32_t>(max));
  common::msg_flush();
  return false;
}

void ToCText(const TuneText &from, char *to) {
  const std::string_view t = common::trimmedRight(std::string_view(from.data(), from.size()));
  std::memcpy(to, t.data(), t.size());
  to[t.size()] = '\0';
}

void Reanalyse() { AnaSeq('N'); }

} // namespace

void BindTuneRuns() {
  SetTuneAnalysis(Reanalyse);
  SetEditSpectrumPlan(SetSpectrum);
}

int32_t TuneRun() {
  ResetOptSpecStatus();
  hbCtl().stateWord = 0;
  circuit().tuneHeaderWord = 0;
  if (circuit().circuitState != 2 && !LoadLinCkt())
    return -1;
  common::BufGo(1);
  circuit().runMode = 2;
  common::ErrorWords &ew = common::errorWords();
  ew.status = 0;
  AnaSeq('N');
  const int32_t reader = cktState().errCount;
  // A failed analysis is never taken for a completed one, whichever word it left.
  const bool failed =
      ew.detail != 0 || reader == -1 || reader == 1 || (ew.status != 0 && ew.status != kStopStatus);
  if (failed) {
    ew.detail = 0;
    return -1;
  }
  return 0;
}

} // namespace qjeng

using namespace qjeng;

extern "C" {

QJENG_API int TuneDefineParam(int *line, const char *name, const char *valueText) {
  if (line == nullptr || name == nullptr || valueText == nullptr)
    return -1;
  const CallTurn turn("TuneDefineParam");
  if (turn.refused())
    return -1;
  try {
    if (!WithinLimit("The tuning parameter name", name, kNameMax) ||
        !WithinLimit("The tuning value text", valueText, kNameMax))
      return -1;
    int32_t l = *line;
    // What the definition reports (a note that could not be written) reaches the host through the
    // table of the tuning Start, as the Start's own messages did.
    const StartHostMessages host;
    // The line goes by reference: the recording may move it.
    const int32_t r =
        TuneDef(l, common::padded(name, kTuneTextLength), common::padded(valueText, kTuneTextLength));
    *line = l;
    // A refusal is said in words, with what to write.
    if (const TuneRefusal &refusal = LastTuneRefusal(); r != 0 && refusal.key != 0) {
      common::msg_report_key_list({}, common::kSevError, refusal.key, refusal.args);
      common::msg_flush();
    }
    return r;
  } catch (...) {
    return -1;
  }
}

QJENG_API int IsTuneable(const char *item, int *line, int *column, int *beginCols, int *endCols,
                         char *keyword, char *element, char *circuit, char *value, char *unit) {
  if (item == nullptr || line == nullptr || column == nullptr)
    return 0;
  const CallTurn turn("IsTuneable");
  if (turn.refused())
    return 0;
  try {
    if (!WithinLimit("The tuning item", item, kItemMax))
      return 0;
    int32_t kind = 0;
    std::array<int32_t, 2> begin{};
    std::array<int32_t, 2> end{};
    TuneItemTexts texts{};
    ChkTune(*column, *line, common::padded(item, kItemText), kind, begin, end, texts);
    if (beginCols != nullptr) {
      beginCols[0] = begin[0];
      beginCols[1] = begin[1];
    }
    if (endCols != nullptr) {
      endCols[0] = end[0];
      endCols[1] = end[1];
    }
    if (kind != 1 && kind != 2)
      return kind;
    char *const out[] = {keyword, element, circuit, value, unit};
    const TuneText *const in[] = {&texts.keyword, &texts.element, &texts.circuit, &texts.value, &texts.unit};
    for (size_t i = 0; i < 5; ++i)
      if (out[i] != nullptr)
        ToCText(*in[i], out[i]);
    return kind;
  } catch (...) {
    return 0;
  }
}

} // extern "C"
