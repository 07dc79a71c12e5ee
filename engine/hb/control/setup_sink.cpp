// The production set-up sink of the solver: the spectrum, source and sampling plans and the
// user-defined device elements of the set-up's room. It stands with the run control, above the
// solver, the minimisers and the noise analysis that ask through it.
#include <complex>

#include "engine/hb/control/run_control.h"
#include "engine/hb/setup/nl_records.h"
#include "engine/hb/setup/sampling_plan.h"
#include "engine/hb/setup/source_values.h"
#include "engine/hb/setup/tone_lines.h"
#include "engine/hb/solver/hb_setup_sink.h"

namespace qjeng {

namespace {

constexpr int32_t kNoGroupEntry = 5;

class ProductionSetupSink final : public HbSetupSink {
public:
  void SetFund(double f1) override { qjeng::SetFund(f1, 0.0, 0.0); }
  int32_t HrmIndex(int32_t k1, int32_t k2, int32_t k3) override { return qjeng::HrmIndex(k1, k2, k3); }
  void BuildSpectrum(int32_t &status) override { qjeng::BuildSpectrum(status); }
  void LineFreqs() override { qjeng::LineFreqs(); }
  void SourceValue(int32_t mode, int32_t form, int32_t source, std::complex<double> &out) override {
    qjeng::SourceValue(mode, form, source, out);
  }
  void SetSourceValue(double value, int32_t form, double phase, int32_t phaseUnit, int32_t source) override {
    qjeng::SetSourceValue(value, form, phase, phaseUnit, source);
  }
  // The set-up keeps no spread source table: every group answers "no entry".
  void GetSrcGroup(int32_t, int32_t &status, int32_t &column, int32_t &stride, int32_t &exclusion1,
                   int32_t &exclusion2) override {
    status = kNoGroupEntry;
    column = stride = exclusion1 = exclusion2 = 0;
  }
  void SamplePlanRed(int32_t &status) override { qjeng::SamplePlanRed(status); }
  void GetUsrDev(int32_t k, UsrDev &dev, int32_t &status) override { qjeng::GetUsrDev(k, dev, status); }
};

ProductionSetupSink gProduction;

} // namespace

void BindHbSetupSink() { BindProductionHbSetupSink(gProduction); }

} // namespace qjeng
