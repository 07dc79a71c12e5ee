// The harmonic-balance unknowns, the port terminations and the device parameter checks.
#include "engine/hb/setup/hb_unknowns.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "common/files/units.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/services/array_store.h"
#include "engine/devices/drivers/chk_nl_model.h"
#include "engine/devices/records/dev_habit_warnings.h"
#include "engine/devices/usr_dev_slots.h"
#include "engine/input/elements/nl_circuit_store.h"
#include "engine/input/nlstore/circuit_setup.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

constexpr int32_t kReportUnit = 8;

UnknownsServices gServices;

void NameUserPort(std::span<char> text, int32_t k, int32_t port) {
  ElmParName(text, 0, k, "Port " + std::to_string(port));
}

void CheckDevice(int32_t d, int32_t &status) {
  (gServices.checkDevice != nullptr ? gServices.checkDevice : device_params_with_scratch)(d, status);
}
int32_t UserDeviceCount() {
  return gServices.userDeviceCount != nullptr ? gServices.userDeviceCount() : nlckt_dev_elem_count();
}
void ReadUserDevice(int32_t k, UsrDev &dev, int32_t &status) {
  (gServices.readUserDevice != nullptr ? gServices.readUserDevice : GetUsrDev)(k, dev, status);
}

void Report(int32_t key, int32_t i1 = common::kAbsentInt, int32_t i2 = common::kAbsentInt) {
  common::MsgRptD(key, common::kSevError, common::kModeDeliver, common::kAbsentText, common::kAbsentText, i1,
                  i2);
}
// A message kept open and closed by the abandon key.
void ReportAbandoned(int32_t key) {
  common::MsgRptD(key, common::kSevError, common::kModeHold);
  Report(mk::kStepAbandoned);
}

// Steps 1 to 3: the counters, every state's order and delay and every port's links cleared.
void ClearUnknowns(NlDevTab &tab, int32_t S) {
  tab.builtinStates = tab.builtinPorts = tab.auxPorts = tab.auxMark = 0;
  tab.links = {};
  tab.ports.assign(static_cast<size_t>(std::max(tab.count, 0)), DevPorts{});
  tab.userDevices.clear();
  tab.auxPortList.clear();
  hbUserElements() = HbUserElements{};
  PortWaveControl &w = portWaveControl();
  for (int32_t k = 1; k <= std::min(S, kMaxNlPorts); ++k) {
    w.PortWaveOrder(k) = 1;
    w.portDelay(k) = PortDelay{};
    w.currentLag(k) = 0.0;
  }
}

// Step 4: the built-in devices' ports and states in list order, each device's processing after.
bool NumberDevices(NlDevTab &tab, int32_t &status) {
  int32_t port = 0;
  int32_t state = 0;
  for (int32_t d = 1; d <= tab.count; ++d) {
    const int32_t f = FamilyOfDevice(d);
    if (!HasFamilyRow(f))
      continue;
    const DevFamilyRow &row = devFamilyTable().row(f);
    const int32_t ports = std::clamp(row.ports, 0, kDevSlots);
    const int32_t volts = std::clamp(row.unknowns, 0, kDevSlots);
    if (port + ports > kMaxLinkedPorts || state + volts > kMaxNlPorts) {
      if (port + ports > kMaxLinkedPorts)
        Report(mk::kElabDevicePorts, kMaxLinkedPorts);
      else
        Report(mk::kElabUnknowns);
      status = -1;
      return false;
    }
    DevPorts &dp = tab.ports[static_cast<size_t>(d - 1)];
    for (int32_t j = 1; j <= ports; ++j) {
      dp.curr[static_cast<size_t>(j - 1)] = ++port;
      tab.links[static_cast<size_t>(port - 1)].devicePort = -1;
    }
    tab.builtinPorts += ports;
    for (int32_t j = 1; j <= volts; ++j) {
      const int32_t k = ++state;
      dp.volt[static_cast<size_t>(j - 1)] = k;
      const int32_t r = row.pairing[static_cast<size_t>(j - 1)];
      const int32_t linked = r > 0   ? dp.curr[static_cast<size_t>(std::min(r, kDevSlots) - 1)]
                             : r < 0 ? dp.curr[static_cast<size_t>(std::min(-r, kDevSlots) - 1)]
                                     : 0;
      if (linked >= 1 && linked <= kMaxLinkedPorts)
        (r > 0 ? tab.links[static_cast<size_t>(linked - 1)].positive
               : tab.links[static_cast<size_t>(linked - 1)].negative) = k;
      portWaveControl().PortWaveOrder(k) = row.portKind[static_cast<size_t>(j - 1)];
    }
    tab.builtinStates += volts;
    if (DevParamRec *rec = DeviceRecord(d))
      rec->values.fill(0.0);
    int32_t st = 0;
    CheckDevice(d, st);
    if (st != 0) {
      status = st;
      return false;
    }
    if (gServices.checkDevice == nullptr)
      WarnDeviceHabits(d);
  }
  return true;
}

// What the error evaluation takes from the states at each nonlinear port. A port's voltage is the
// state numbered as the port (the built-in devices number their ports and states alike, and so do
// the user-defined elements after them), save a port whose negative side a state stands on: that
// state is the current through the port (the current probe's), and the port has no voltage state.
void LinkPortStates(const NlDevTab &tab) {
  NonlinearPortTable &t = nonlinearPortTable();
  for (int32_t k = 1; k <= kNonlinearPorts; ++k) {
    const NlPortLink l = k <= kMaxLinkedPorts ? tab.links[static_cast<size_t>(k - 1)] : NlPortLink{};
    const bool current = l.negative >= 1;
    t.currState[static_cast<size_t>(k - 1)] = current ? l.negative : 0;
    t.voltState[static_cast<size_t>(k - 1)] = current ? l.positive : k;
  }
}

// A user-defined device element k that names an empty slot: its equations would be all zero.
void ReportEmptySlot(int32_t k, int32_t slot) {
  std::array<char, 80> text{};
  int32_t length = 0;
  ElmFullName(text, 0, k, length);
  const std::string name(text.data(), static_cast<size_t>(std::clamp(length, 0, 80)));
  common::MsgRptD(mk::kUsrDevEmptySlot, common::kSevError, common::kModeDeliver,
                  name.empty() ? std::to_string(k) : name, common::kAbsentText, slot);
}

// Step 5: the user-defined device elements, all read and their totals checked before any write.
bool NumberUserDevices(NlDevTab &tab, int32_t &status) {
  const int32_t U = std::max(UserDeviceCount(), 0);
  std::vector<UsrDev> devs(static_cast<size_t>(U));
  int32_t ports = tab.builtinPorts;
  int32_t states = tab.builtinStates;
  bool ok = true;
  for (int32_t u = 1; u <= U; ++u) {
    UsrDev &dev = devs[static_cast<size_t>(u - 1)];
    int32_t st = 0;
    ReadUserDevice(u, dev, st);
    if (st != 0) {
      ReportAbandoned(mk::kUsrDevUnreadable);
      status = -1;
      return false;
    }
    if (dev.umod < 1 || dev.umod > kMaxUserRoutines) {
      Report(mk::kUsrDevRoutine, kMaxUserRoutines);
      ok = false;
    } else if ((gServices.slotEmpty != nullptr ? gServices.slotEmpty : UsrDevSlotEmpty)(dev.umod)) {
      ReportEmptySlot(u, dev.umod);
      ok = false;
    }
    if (dev.dv != 0 && dev.di != 0) {
      Report(mk::kUsrDevSwitches);
      ok = false;
    }
    if (dev.nsv == 0)
      dev.nsv = dev.nprt;
    if (dev.nprt < 0 || dev.nsv < 0) {
      Report(mk::kElabUnknowns);
      status = -1;
      return false;
    }
    ports += dev.nprt;
    states += dev.nsv;
  }
  if (states > kMaxNlPorts) {
    Report(mk::kElabUnknowns);
    status = -1;
    return false;
  }
  if (ports > kMaxLinkedPorts) {
    Report(mk::kElabDevicePorts, kMaxLinkedPorts);
    status = -1;
    return false;
  }
  int32_t portOffset = 0;
  int32_t stateOffset = 0;
  int32_t auxOffset = 0;
  PortWaveControl &w = portWaveControl();
  for (int32_t u = 1; u <= U; ++u) {
    const UsrDev &dev = devs[static_cast<size_t>(u - 1)];
    for (int32_t k = 1; k <= dev.nprt; ++k) {
      const int32_t p = tab.builtinPorts + portOffset + k;
      tab.auxPortList.push_back(p);
      if (p <= kMaxHbPorts) {
        PortName &name = portNames()[static_cast<size_t>(p - 1)];
        name.fill(' ');
        (gServices.namePort != nullptr ? gServices.namePort : NameUserPort)(name, u, k);
      }
    }
    tab.userDevices.push_back(
        {tab.builtinPorts + portOffset + 1, tab.builtinStates + stateOffset + 1, auxOffset + 1});
    portOffset += dev.nprt;
    for (int32_t k = 1; k <= dev.nsv; ++k) {
      const int32_t s = tab.builtinStates + stateOffset + k;
      const double delay = k <= static_cast<int32_t>(dev.t.size()) ? dev.t[static_cast<size_t>(k - 1)] : 0.0;
      if (delay < 0.0) {
        Report(mk::kUsrDevDelay, k);
        ok = false;
      } else if (delay > 0.0) {
        w.portDelay(s) = PortDelay{delay, true};
        char line[64];
        std::snprintf(line, sizeof line, " State %3d delay %14.6e s", s, delay);
        common::UnitWriteText(kReportUnit, line);
      }
      w.PortWaveOrder(s) = dev.dsv != 0 ? 1 : 0;
    }
    stateOffset += dev.nsv;
    auxOffset += dev.naux;
    hbUserElements().elements.push_back({dev.nprt, dev.naux});
  }
  tab.userDevices.push_back(
      {tab.builtinPorts + portOffset + 1, tab.builtinStates + stateOffset + 1, auxOffset + 1});
  if (!ok)
    status = -1;
  return ok;
}

std::string_view TrimmedName(const PortName &name) {
  std::string_view s(name.data(), name.size());
  const size_t end = s.find_last_not_of(std::string_view(" \0", 2));
  return end == std::string_view::npos ? std::string_view{} : s.substr(0, end + 1);
}

// The problem the solver is given: the device and external ports, the states (the built-in
// devices' then the user-defined elements'), the first state of the elements, the DC line and
// matrix of the linear subnetwork. The counts of the
// unknown vector are left open for the point solve, which takes them from the layout of the
// current plan.
void SetProblemSizes(const NlDevTab &tab, int32_t P, int32_t outerPorts) {
  HbDims &d = hbDims();
  d.devicePorts = P;
  d.externalPorts = outerPorts;
  d.states = tab.userDevices.empty() ? tab.builtinStates : tab.userDevices.back().firstState - 1;
  d.firstExtraState = tab.builtinStates + 1;
  d.NStateUnknowns = 0;
  d.NUnknowns = 0;
  d.NActive = 0;
  // The linear subnetwork is solved at DC and gives its DC matrix from the first point on.
  SetFlag(hbState().dcLine, true);
  SetFlag(hbState().dcMatrix, true);
}

} // namespace

UnknownsServices &unknownsServices() { return gServices; }

int32_t OscReferenceOf(int32_t P) {
  P = std::clamp(P, 0, kMaxHbPorts);
  if (P == 0)
    return 0;
  for (int32_t k = 1; k <= P; ++k) {
    const std::string_view name = TrimmedName(portNames()[static_cast<size_t>(k - 1)]);
    const size_t at = name.find('&');
    if (at == std::string_view::npos)
      continue;
    int32_t digit = 1;
    if (at + 1 < name.size() && std::isdigit(static_cast<unsigned char>(name[at + 1])) != 0)
      digit = std::max(name[at + 1] - '0', 1);
    return std::min(digit + k - 1, P);
  }
  const NlDevTab &tab = nlDevTab();
  int32_t before = 0;
  for (int32_t d = 1; d <= tab.count; ++d) {
    const int32_t f = FamilyOfDevice(d);
    const int32_t ports = HasFamilyRow(f) ? devFamilyTable().row(f).ports : 0;
    if (ports > 1)
      return std::min(before + 1, P);
    before += ports;
  }
  return 1;
}

void SetHbUnknowns(int32_t &status) {
  status = 0;
  NlDevTab &tab = nlDevTab();
  const NlScan &scan = nlScan();
  const int32_t P = scan.devicePorts;
  ClearUnknowns(tab, scan.unknowns);
  if (!NumberDevices(tab, status) || !NumberUserDevices(tab, status)) {
    if (status != kStatusStopped)
      status = -1;
    return;
  }
  LinkPortStates(tab);
  // Step 6: ports of user-defined devices never stand on a built-in state.
  for (int32_t k = 1; k <= std::min(P, kMaxLinkedPorts); ++k) {
    const NlPortLink &l = tab.links[static_cast<size_t>(k - 1)];
    const auto builtin = [&](int32_t s) { return s >= 1 && s <= tab.builtinStates; };
    if (!IsOn(l.devicePort) && (builtin(l.positive) || builtin(l.negative))) {
      ReportAbandoned(mk::kAuxPortLinked);
      status = -1;
      return;
    }
  }
  SetProblemSizes(tab, P, scan.outerPorts);
  if (tab.builtinPorts != P) {
    tab.auxMark = 1;
    tab.auxPorts = P - tab.builtinPorts;
    if (static_cast<size_t>(tab.count) < tab.family.size())
      tab.family[static_cast<size_t>(tab.count)] = 0;
  }
  const AnalysisFlags &af = analysisFlags();
  if (IsOn(af.OSCFLAG) && scan.oscProbes == 0)
    hbCtl().oscReference = OscReferenceOf(P);
  if (tab.auxMark == 1) {
    const int32_t key = IsOn(af.NOISEFLAG)  ? mk::kUsrDevNoise
                        : IsOn(af.SSMIXER)  ? mk::kUsrDevMixer
                        : IsOn(af.LinSSAna) ? mk::kUsrDevLinearised
                                            : 0;
    if (key != 0) {
      Report(key);
      status = -1;
    }
  }
}

void SetPortTerms(int32_t &status) {
  status = 0;
  GetPortTerm(status);
  if (status != 0 && status != kStatusStopped)
    status = -1;
}

void CheckDevices(int32_t &status) {
  status = 0;
  for (int32_t d = 1; d <= nlDevTab().count; ++d) {
    if (!HasFamilyRow(FamilyOfDevice(d)))
      continue;
    int32_t st = 0;
    CheckDevice(d, st);
    if (st != 0) {
      status = st == kStatusStopped ? kStatusStopped : -1;
      return;
    }
  }
}

} // namespace qjeng
