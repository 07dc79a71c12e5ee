// The production point sink of the solver: the minimisers' quasi-Newton minimiser, the noise
// pass's bipolar parameter fold and the stability sweep's Nyquist measure. It stands with the run
// control, above the rooms it binds.
#include <complex>
#include <span>

#include "engine/hb/control/run_control.h"
#include "engine/hb/control/stability.h"
#include "engine/hb/minimise/qnewt.h"
#include "engine/hb/noise/bip_fold.h"
#include "engine/hb/solver/hb_point_sink.h"

namespace qjeng {

namespace {

class ProductionPointSink final : public HbPointSink {
public:
  void QNEWT(std::span<double> H, const HbPointArrays &a, const RunOptions &options, std::span<double> W,
             std::span<int32_t> I, std::span<double> X, std::span<double> R, std::span<double> Z,
             std::span<double> T, std::span<double> Gout, std::span<const int32_t> idx, int32_t &status,
             double &F, int32_t &count, int32_t limit, int32_t &force) override {
    qjeng::QNEWT(H, a, options, W, I, X, R, Z, T, Gout, idx, status, F, count, limit, force);
  }
  void FoldBipPar(int32_t mode) override { qjeng::FoldBipPar(mode); }
  double NyquistMeasure(std::complex<double> z) override { return qjeng::NyquistMeasure(z); }
};

ProductionPointSink gProduction;

} // namespace

void BindHbPointSink() { BindProductionHbPointSink(gProduction); }

} // namespace qjeng
