// The synthesis driver and its level dispatcher. The driver serves the matching-network requests
// of the loaded circuit one after the other (or one network asked for from scratch in the
// standalone mode) and hands each finished network to the listing or to the circuit file; the
// dispatcher runs the levels of one request by the level codes they hand back.
#include <cmath>
#include <string>
#include <string_view>

#include "common/current_element.h"
#include "common/files/file_block.h"
#include "common/files/units.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/circuit_layout.h"
#include "engine/input/elements/element_loader.h"
#include "engine/synthesis/syn_dialogue.h"
#include "engine/synthesis/syn_driver.h"
#include "engine/synthesis/syn_levels.h"
#include "engine/synthesis/syn_output.h"
#include "engine/synthesis/syn_store.h"

namespace qjeng {

namespace {

using common::CnstBlk;

constexpr float kHzPerGHz = 1e9f;
constexpr float kPicoPerUnit = 1e12f; // farads to pF
constexpr float kNanoPerUnit = 1e9f;  // henries to nH
constexpr float kDefaultTermination = 50.0f;
constexpr int32_t kRequestKindStatus = 2000; // a request element's kind outside 1..14
constexpr int32_t kRequestKindDetail = 1;
constexpr int32_t kStandardLogUnit = 8;
constexpr int32_t kLogScratchUnit = CnstBlk::kAuditFallbackUnit;
// A walk meets each record of the compiled circuit once; a longer one is cut off.
constexpr int32_t kMaxWalkSteps = 4 * kCompiledCircuitWords;
// Level runs of one request before the dispatcher gives up as the answer cap does.
constexpr int32_t kMaxLevelRuns = kMaxAnswers;

// Level codes the dispatcher reads.
constexpr int32_t kLevelTransform = 40;
constexpr int32_t kTopologyDistributed = 10;
constexpr int32_t kTopologyHPTransformer = 15;

class LoadedCircuit final : public SynCircuit {
public:
  void NxtElm() override { qjeng::NxtElm(); }
  void Rewind() override {
    ElementWalk &w = elementWalk();
    w.recordKind = kWalkRestart;
    w.position = 0;
    w.segment = 0;
    w.slot = 0;
  }
};

int32_t Status() { return common::errorWords().status; }

// The frequency of the compiled circuit's list at index k (from 1), in GHz.
float ListFrequency(int32_t k) {
  const CompiledCircuit &c = circuit();
  const int32_t pos = c.freqListPos + k - 1;
  if (c.nFreq < 1 || !InCompiledCircuit(pos))
    return 0.0f;
  return c.at(pos) / kHzPerGHz;
}

// Parameter value k (from 1) of the current element.
float Parameter(int32_t k) {
  const common::CurrentElement &e = common::currentElement();
  const int32_t index = e.ElmFirstPar + k - 1;
  if (index < 0 || index >= static_cast<int32_t>(e.ElmPar.size()))
    return 0.0f;
  return e.ElmPar[static_cast<size_t>(index)];
}

// Loads the request element into the request; false (status 2000, detail 1) for a kind outside
// 1..14.
bool TakeRequest() {
  SynRequest &req = synNet().request;
  const float kind = Parameter(1);
  constexpr float kFirstKind = kCodeOS, kPastLastKind = kCodeLP + 1;
  if (!(kind >= kFirstKind && kind < kPastLastKind)) {
    common::errorWords().status = kRequestKindStatus;
    common::errorWords().detail = kRequestKindDetail;
    return false;
  }
  req.ParasiticKind = static_cast<int32_t>(kind);
  req.RS = Parameter(2);
  req.ParasiticValue = Parameter(3);
  if (req.ParasiticKind == kCodeCS || req.ParasiticKind == kCodeCP)
    req.ParasiticValue *= kPicoPerUnit;
  else if (req.ParasiticKind == kCodeLS || req.ParasiticKind == kCodeLP)
    req.ParasiticValue *= kNanoPerUnit;
  else if (req.ParasiticKind <= kCodeRL)
    req.ParasiticAngle = Parameter(4);
  return true;
}

// The band of a request: both edges from the answer's numeric fields; the parasitic it carries
// needs F1 above 0 and below F2. False when the answer was "cmd".
bool AskBand() {
  SynRequest &req = synNet().request;
  while (true) {
    const int32_t count =
        synAsk(SynQ::kBand, synLayout("(' F1(GHz), F2(GHz)? (X,Y/<',f6.3,1x,f6.3,'>): ')", {req.F1, req.F2}));
    float f1 = req.F1, f2 = req.F2, v = 0.0f;
    if (count > 0) {
      if (synIs("cmd"))
        return false;
      if (synNumber(1, v))
        f1 = v;
      if (synNumber(2, v))
        f2 = v;
    }
    if (f1 > 0.0f && f1 < f2 && f2 <= kBandEdgeLimit) {
      req.F1 = f1;
      req.F2 = f2;
      return true;
    }
    synShow(f2 > kBandEdgeLimit ? " F1 and F2 must lie within 0 to 99999 GHz.  Please re-enter."
                                : " F1 must lie above 0 and below F2.  Please re-enter.");
  }
}

// The load termination, 50 ohms unless the answer gives another above 0. False on "cmd".
bool AskTermination() {
  SynRequest &req = synNet().request;
  while (true) {
    req.RL = kDefaultTermination;
    synAsk(SynQ::kTermination, synLayout("(' RT? (X/<',f5.1,'>): ')", {kDefaultTermination}));
    if (synIs("cmd"))
      return false;
    float v = 0.0f;
    if (synNumber(1, v))
      req.RL = v;
    if (req.RL > 0.0f && req.RL <= kTerminationLimit)
      return true;
    if (req.RL > kTerminationLimit)
      common::MsgRptR(common::msgkey::kSynTerminationRange, common::kSevWarning, common::kModeHold,
                      common::kAbsentText, common::kAbsentInt, 0.0f, static_cast<float>(kTerminationLimit));
    else
      common::MsgRptI(common::msgkey::kSynTermination, common::kSevWarning, common::kModeHold);
  }
}

// The continue question of the circuit mode: true to go on.
bool AskContinue() {
  while (true) {
    const int32_t count = synAsk(SynQ::kContinueToSynthesis);
    if (count == 0 || synIs("y"))
      return true;
    if (synIs("n") || synIs("cmd"))
      return false;
  }
}

// Copies the old circuit text behind the networks. The echo of the copied lines goes to a
// scratch log while the log is the standard one.
void CopyWithScratchLog(SynCircuitFile &file) {
  common::CnstBlk &units = common::cnstblk();
  bool redirected = false;
  if (units.auditUnit == kStandardLogUnit &&
      common::UnitOpen(kLogScratchUnit, "", common::UnitOpenSpec{common::UnitStatus::Scratch}) ==
          common::kIoStatOk) {
    units.auditUnit = kLogScratchUnit;
    redirected = true;
  }
  CopyCircuitText(file);
  if (redirected) {
    common::UnitClose(kLogScratchUnit, common::UnitDisposition::Delete);
    units.auditUnit = kStandardLogUnit;
  }
}

struct DriverCall {
  int32_t served = 0;
  int32_t inputs = 0;
  int32_t outputs = 0;
  std::string_view name; // "im", "om", blank in the standalone mode
};

void BlankKey() { synNet().request.ParasiticKey.fill(' '); }

void Standalone(SynCircuitFile &file) {
  synNet().request.Standalone = 1;
  SynLevels();
  if (synIs("cmd"))
    return;
  AskCircuitFile(file);
  if (file.isOpen())
    SAVCKT(file, 0, "", 0, 0);
  else
    PRICKT();
}

// Serves the request element in the current-element block; false when the synthesis ends.
bool ServeRequest(SynCircuitFile &file, DriverCall &call) {
  const bool input = common::currentElement().ElmType == kTypeImn;
  ++call.served;
  call.name = input ? "im" : "om";
  ++(input ? call.inputs : call.outputs);
  BlankKey();
  if (!TakeRequest())
    return false;
  synShow(input ? "INPUT MATCHING NETWORK *****" : "OUTPUT MATCHING NETWORK *****");
  synShow(" ");
  if (!AskBand() || !AskTermination())
    return false;
  synNet().request.Standalone = 0;
  SynLevels();
  if (synIs("cmd"))
    return false;
  if (call.served < 2)
    AskCircuitFile(file);
  if (!file.isOpen()) {
    PRICKT();
    return true;
  }
  SAVCKT(file, call.served, call.name, call.inputs, call.outputs);
  return Status() == 0;
}

void CircuitMode(SynCircuit &walk, SynCircuitFile &file) {
  if (!AskContinue())
    return;
  SynRequest &req = synNet().request;
  req.F1 = ListFrequency(1);
  req.F2 = ListFrequency(circuit().nFreq);
  walk.Rewind();
  if (Status() != 0)
    return;
  DriverCall call;
  for (int32_t step = 0; step < kMaxWalkSteps; ++step) {
    walk.NxtElm();
    const int32_t type = common::currentElement().ElmType;
    if (type == kWalkEnd)
      break;
    if (type != kTypeImn && type != kTypeOmn) {
      if (Status() != 0)
        return;
      continue;
    }
    if (!ServeRequest(file, call))
      return;
  }
  if (file.isOpen())
    CopyWithScratchLog(file);
}

} // namespace

SynCircuit &loadedSynCircuit() {
  static LoadedCircuit walk;
  return walk;
}

void SynLevels() {
  SynNet &net = synNet();
  int32_t L = kLevelStart;
  net.saved.at(1).Code = kCodeNone;
  enum class Next { Options, Network, Route, GainBandwidth, Automatic };
  Next next = Next::Options;
  for (int32_t runs = 0; runs < kMaxLevelRuns; ++runs) {
    switch (next) {
    case Next::Options:
      SynOptions(L);
      next = L < kLevelSyn ? Next::GainBandwidth : Next::Network;
      break;
    case Next::Network:
      if (L == kLevelLeave)
        return;
      SynNetLevel(L);
      if (L == kLevelLeave)
        return;
      next = Next::Route;
      break;
    case Next::Route:
      if (L == kLevelGainBandwidth) {
        next = net.spec.Parasitic1Kind != 0 ? Next::GainBandwidth : Next::Automatic;
        break;
      }
      if (L <= kLevelBackToOptions) {
        next = Next::Options;
        break;
      }
      if (L == kLevelTransform) {
        if (net.spec.Topology < kTopologyDistributed)
          NortonLevel(L);
        else if (net.spec.Topology > kTopologyDistributed)
          DistributedEditor(L);
      } else {
        SynExtractLevel(L);
      }
      if (L == kLevelLeave)
        return;
      next = Next::Network;
      break;
    case Next::GainBandwidth:
      next = Next::Automatic;
      if (L == kLevelGainBandwidth || net.spec.Topology == kTopologyHPTransformer) {
        GbwCalc(L);
        if (L >= kLevelSyn)
          next = Next::Network;
        else if (L == kLevelOtherCounts || L <= kLevelBackToOptions) // counts refused
          next = Next::Options;
      }
      break;
    case Next::Automatic:
      AutoSynth(L);
      // A gain function that could not be built sends the user back to the options.
      next = L <= kLevelBackToOptions ? Next::Options : Next::Network;
      break;
    }
  }
  synStopDialogue();
}

void SynDriverOn(SynCircuit &walk) {
  synResetAnswers();
  BlankKey();
  SynCircuitFile file;
  if (common::commandStack().current.arg1 != 0)
    Standalone(file);
  else
    CircuitMode(walk, file);
}

void SynDriver() { SynDriverOn(loadedSynCircuit()); }

} // namespace qjeng
