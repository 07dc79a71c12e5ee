// The noise temperature of a port from the roles it plays in the output table.
#include "engine/devices/port_noise_temp.h"

#include <algorithm>
#include <cmath>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/core/options/run_options.h"

namespace qjeng {

namespace {

constexpr double kTempMatch = 0.001;
// The output kinds whose ports carry noise roles; from kinds 9, 11 and 12 on, the LO temperature is
// the RF one.
constexpr int32_t kFirstNoiseKind = kNoiseTwoTone;
constexpr int32_t kLastNoiseKind = 12;
bool LoFollowsRf(int32_t kind) { return IsOneToneNoiseKind(kind); }

struct RoleTemp {
  double value = kStandardNoiseTemp;
  bool given = false;
};

RoleTemp OptionTemp(double v, double notGiven) {
  return v < 0.0 ? RoleTemp{notGiven, false} : RoleTemp{v, true};
}

} // namespace

void PortNoiseTemp(int32_t k, float &T) {
  const float ambient = common::currentElement().ElmTemp;
  const AnalysisFlags &af = analysisFlags();
  if (IsOn(af.largeSignal) || !IsOn(af.NOISEFLAG)) {
    T = ambient;
    return;
  }
  RoleTemp lo = OptionTemp(runOptions().lotemp, kStandardNoiseTemp);
  const RoleTemp rf = OptionTemp(runOptions().rftemp, kStandardNoiseTemp);
  const RoleTemp ifr =
      OptionTemp(runOptions().iftemp, IsOn(hbSampl().multiToneNoise) ? 0.0 : kStandardNoiseTemp);

  double t = -1.0;
  bool givenFound = false;
  double given = 0.0;
  // One role of the port: false after a conflict (reported). Only two given temperatures conflict:
  // a role whose temperature is a default (the IF output of a mixer at 0 K, say) takes the port's
  // temperature for itself but does not stand against a given one that comes after it.
  const auto take = [&](const RoleTemp &role) {
    if (role.given && givenFound && std::abs(given - role.value) > kTempMatch) {
      common::MsgRptD(common::msgkey::kPortTempConflict, common::kSevError, common::kModeDeliver,
                      common::kAbsentText, common::kAbsentText, k);
      common::errorWords().ErrFlag = 1;
      return false;
    }
    t = role.value;
    if (role.given) {
      given = role.value;
      givenFound = true;
    }
    return true;
  };
  OutputQuantityTable &table = outputQuantityTable();
  const int32_t loPort = nlPortWords().loPort;
  const int32_t count = std::clamp(table.count, 0, kMaxOutputs);
  for (int32_t e = 1; e <= count; ++e) {
    const OutputQuantity &q = table.at(e);
    if (q.code < kFirstNoiseKind || q.code > kLastNoiseKind)
      continue;
    if (LoFollowsRf(q.code))
      lo = rf;
    if (k == loPort && !take(lo))
      return;
    if (k == q.p1 && !take(ifr))
      return;
    if (k == q.p2 && !take(rf))
      return;
  }
  T = t < 0.0 ? ambient : static_cast<float>(t);
}

} // namespace qjeng
