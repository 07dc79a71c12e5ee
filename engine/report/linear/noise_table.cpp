// The two-port noise table (NOI): minimum noise figure, optimum source reflection, the noise
// figure at the source termination and the normalised noise resistance.
#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/report/linear/lin_common.h"

namespace qjeng {

namespace linout {

// The circuit number is checked against both the count and the table size before it indexes the
// names. With no valid circuit the message still goes out, with an empty name.
void reportNoNoise(int32_t severity) {
  const OutReq &req = outReq();
  std::string name;
  if (req.circuit >= 1 && req.circuit <= circuitTable().count && req.circuit <= kMaxCircuits) {
    const auto &raw = circuitTable().names[static_cast<size_t>(req.circuit - 1)];
    name.assign(raw.data(), raw.size());
  }
  common::MessageArgs *list = common::MsgArgs();
  common::msglist_add_text(list, name);
  common::msg_report_key_args(severity, common::msgkey::kNoNoiseData, list);
}

} // namespace linout

void ReportNoNoise(int32_t severity) { linout::reportNoNoise(severity); }

bool LastAnswerEnds() {
  return linout::lastAnswer() == linout::Answer::kQuit || linout::lastAnswer() == linout::Answer::kCmd;
}

// One of three rows is printed, and the order of the tests decides which: a zero optimum
// admittance comes first, whatever fmin is, then an fmin that is not positive, then the full row.
void PrNoise() {
  linout::setStatus(0, 0);
  if (outReq().n != 2 || noiseSwitches().second == 0) {
    linout::reportNoNoise(common::kSevError);
    return;
  }
  // The row shows the frequency in the run's unit, so 1e9 Hz appears as 1.00000 when the scale is
  // 1e9.
  const float f = linPoint().frequency / linout::units().scale;
  linout::NoisePoint np;
  if (!linout::noisePoint(np))
    return;
  const std::string fd(linout::freqDesc(f));
  // An exact comparison: only an admittance of exactly zero takes this row, which prints zeros for
  // everything but the frequency and rn.
  if (np.yopt == CplxF(0.0f, 0.0f)) {
    linout::putScreen(linout::fmtRow("NOI row", "(" + fd + ",7X,F6.2,8X,F6.3,3X,F6.1,7X,F6.2,5X,F6.3)",
                                     {f, 0.0f, 0.0f, 0.0f, 0.0f, np.rn}));
    return;
  }
  // Written as a negation so that a NaN is caught too. There is no logarithm to print, so 21X
  // stands in for 7X,F6.2,8X and 18X for 7X,F6.2,5X, leaving both noise figure columns blank.
  if (!(np.fmin > 0.0f)) {
    linout::putRow(linout::fmtRow("NOI row", "(" + fd + ",21X,F6.3,1X,F6.1,18X,F6.3)",
                                  {f, np.goptMag, np.goptAng, np.rn}));
    return;
  }
  linout::putRow(
      linout::fmtRow("NOI row", "(" + fd + ",7X,F6.2,8X,F6.3,3X,F6.1,7X,F6.2,5X,F6.3)",
                     {f, linout::dB10(np.fmin), np.goptMag, np.goptAng, linout::dB10(np.f), np.rn}));
}

} // namespace qjeng
