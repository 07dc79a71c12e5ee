// The data blocks of the harmonic-balance control and the optimisation subsystem that the run
// set-up resets. They move to their subsystems when those land.
#include <string>

#include "common/files/file_block.h"
#include "engine/api/callbacks.h"
#include "engine/api/seams/hbctl.h"
#include "engine/api/seams/optim.h"

namespace qjeng {

namespace {
HbCtl gHbCtl;
OptCtl gOptCtl;
OptSpec gOptSpec;
StatOpt gStatOpt;
RandState gRandState;
HistTab gHistTab;
VarTab gVarTab;
TuneEval gTuneEval;
} // namespace

HbCtl &hbCtl() { return gHbCtl; }
OptCtl &optCtl() { return gOptCtl; }
OptSpec &optSpec() { return gOptSpec; }
StatOpt &statOpt() { return gStatOpt; }
RandState &randState() { return gRandState; }
HistTab &histTab() { return gHistTab; }
VarTab &varTab() { return gVarTab; }
TuneEval &tuneEval() { return gTuneEval; }

void ResetStatForInit() {
  gStatOpt.distribution.fill(0.0f);
  gStatOpt.settings = {1.0f, 1.2f, 0.01f, 1.0f};
}
void ResetVarTabForInit() {
  for (auto &n : gVarTab.names)
    n.fill(' ');
  gVarTab.ints1.fill(0);
  gVarTab.ints2.fill(0);
}
void ResetVarTabForRun() { gVarTab.runWords.fill(0); }
void ResetOptSpecPhase() { gOptSpec.phaseMode = 0; }
void ResetOptSpecStatus() { gOptSpec.status = 0; }
void ResetRandState() { gRandState.seed2 = 0; }

namespace {
int32_t gRunWord = 0;
} // namespace

void ClrRunWord(int32_t /*on*/) { gRunWord = 0; }

void HostStatusText(std::string_view text) {
  common::SetWrkExt("ORG");
  HostCktSaved(text);
}

} // namespace qjeng
