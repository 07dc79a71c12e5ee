// Stand-ins of the operations of the linear analysis, the harmonic-balance control, the
// optimisers and the command loop: each reports that its subsystem is not available and fails.
// Each subsystem replaces its part when it lands.
#include <cmath>

#include "engine/api/seams/hbctl.h"
#include "engine/api/seams/input.h"
#include "engine/api/seams/linear.h"
#include "engine/api/seams/optim.h"
#include "engine/api/standins/not_available.h"

#include "common/msg/error_report.h"

namespace qjeng {

namespace {
constexpr int32_t kUnavailableStatus = 1230;
void FailStatus() { common::errorWords().status = kUnavailableStatus; }
} // namespace

// Harmonic-balance control.
int32_t RunNonlinear(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
  ReportNotAvailable(kHbName);
  return kNlFailed;
}
bool RunLinOpt(LinOptRequest &) {
  ReportNotAvailable(kHbName);
  return true;
}
void DcPreAnalysis(int32_t &status) {
  ReportNotAvailable(kHbName);
  status = kUnavailableStatus;
}
void HbRun(std::span<double>, std::span<double>, int32_t &status) {
  ReportNotAvailable(kHbName);
  status = kUnavailableStatus;
}

// Optimisation, yield and statistics.
void OptControl() {
  ReportNotAvailable(kOptimName);
  FailStatus();
}
void SEARCH() { OptControl(); }
float PhaseAngle(float re1, float im1, float re2, float im2) {
  const double dot = double{re1} * re2 + double{im1} * im2;
  const double cross = double{re1} * im2 - double{im1} * re2;
  if (std::fabs(dot) <= 1e-15)
    return 90.0f;
  const double a = std::fabs(std::atan(cross / dot)) * 57.29578;
  return static_cast<float>(dot < 0.0 ? 180.0 - a : a);
}
void RandomSearch() { OptControl(); }
void MMLC() { OptControl(); }
void AnaEval() { OptControl(); }
void LevMarOpt(std::span<double>, std::span<double>, std::span<double>, std::span<double>, std::span<double>,
               std::span<double>, std::span<int32_t>, int32_t) {
  OptControl();
}
// The command stack is all the output dialogue needs cleared until the optimisation lands.
void ClrNxt() { common::commandStack().depth = 0; }
void GetSweepIdx(int32_t, int32_t &index, int32_t &count) {
  index = 0;
  count = 0;
}
void SetSweepIdx(int32_t, int32_t) {}
int32_t PhsShftKind() { return 0; }

} // namespace qjeng
