// The Newton-Krylov stages until they land: each reports that it is not available and fails.
#include "engine/api/standins/not_available.h"
#include "engine/core/seams/hbsolve.h"

namespace qjeng {

namespace {
constexpr std::string_view kNewtonKrylovName = "Newton-Krylov iteration";
constexpr int32_t kFailed = -1;
} // namespace

void NewtonKrylovStage(const NewtonStageTemps &, int32_t &status) {
  ReportNotAvailable(kNewtonKrylovName);
  status = kFailed;
}

void NewtonLineSearchStage(const NewtonStageTemps &, double, int32_t &status) {
  ReportNotAvailable(kNewtonKrylovName);
  status = kFailed;
}

} // namespace qjeng
