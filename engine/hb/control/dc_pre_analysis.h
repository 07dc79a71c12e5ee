// The DC pre-analysis of a nonlinear run: the plan switched to a single DC point, every device's DC
// characteristic computed and written to the display file (or the file kept when it still describes
// the same devices), then the plan and the states restored exactly (DcPreAnalysis).
#pragma once

#include <cstdint>

namespace qjeng {

// The per-device steps of the curves pass, replaceable as a whole (the engine's own by default):
// a built-in device's characteristic (IV) and a user-defined device's DC records (UdmEvalDC).
struct DcCurveOps {
  void (*iv)(int32_t unit, int32_t device, int32_t keepEmpty, int32_t &status);
  void (*udmEvalDc)(int32_t unit, int32_t device, int32_t family, int32_t ports, int32_t &status);
};
DcCurveOps &dcCurveOps();
void ResetDcCurveOps();

// Keeps a display file whose records are all still valid; otherwise reports run phase 4 and
// writes the file anew. status 0; 1501 when the host stopped it; -1 after a reported failure. A
// pass that does not complete leaves no display file.
void DcCurvesPass(int32_t keepEmpty, int32_t &status);

// The devices' DC characteristics into the display file (kept while it still describes them), the
// plan and the states restored; status 0, or 1501 when the host stopped it (other failures were
// reported and give 0).
void DcPreAnalysis(int32_t &status);

} // namespace qjeng
