// The typed record of the run's control options, refreshed from the value store.
#include "engine/core/options/run_options.h"

#include <array>
#include <cmath>

#include "engine/core/options/control_options.h"

namespace qjeng {

namespace {

// Ties an option id to the member that receives its value, so that a single loop can fill the
// record.
struct Field {
  int32_t id;
  double RunOptions::*value;
};

// The array size follows from the rows. A new option needs a member in the record and a row here;
// without the row the member stays at 0.0 whatever is stored. The order of rows has no effect, as
// each one is read by its own id.
constexpr std::array kFields{
    Field{kOptHbTol, &RunOptions::hbtol},
    Field{kOptItQMin, &RunOptions::itqmin},
    Field{kOptQnMax, &RunOptions::qnmax},
    Field{kOptCfNewt, &RunOptions::cfnewt},
    Field{kOptMaxIter, &RunOptions::maxiter},
    Field{kOptRNorm, &RunOptions::rnorm},
    Field{kOptXSamp, &RunOptions::xsamp},
    Field{kOptYSamp, &RunOptions::ysamp},
    Field{kOptPth, &RunOptions::pth},
    Field{kOptIStop, &RunOptions::istop},
    Field{kOptIStart, &RunOptions::istart},
    Field{kOptNItH, &RunOptions::nith},
    Field{kOptNItC, &RunOptions::nitc},
    Field{kOptOscAna, &RunOptions::oscana},
    Field{kOptAnaDer, &RunOptions::anader},
    Field{kOptNhj, &RunOptions::nhj},
    Field{kOptMaxOrj, &RunOptions::maxorj},
    Field{kOptNoj, &RunOptions::noj},
    Field{kOptNbj, &RunOptions::nbj},
    Field{kOptQ, &RunOptions::q},
    Field{kOptHReset, &RunOptions::hreset},
    Field{kOptVerbose, &RunOptions::verbose},
    Field{kOptPrintStep, &RunOptions::printstep},
    Field{kOptIPrint, &RunOptions::iprint},
    Field{kOptPrevSol, &RunOptions::prevsol},
    Field{kOptDcInit, &RunOptions::dcinit},
    Field{kOptUpdType, &RunOptions::updtype},
    Field{kOptNewtType, &RunOptions::newttype},
    Field{kOptDiag, &RunOptions::diag},
    Field{kOptZSamp, &RunOptions::zsamp},
    Field{kOptSpectrum, &RunOptions::spectrum},
    Field{kOptOscFStep, &RunOptions::oscfstep},
    Field{kOptOscVExt, &RunOptions::oscvext},
    Field{kOptFSwpNum, &RunOptions::fswpnum},
    Field{kOptHbeSuppress, &RunOptions::hbesuppress},
    Field{kOptMixInit, &RunOptions::mixinit},
    Field{kOptAddXSamp, &RunOptions::addxsamp},
    Field{kOptAddYSamp, &RunOptions::addysamp},
    Field{kOptAddZSamp, &RunOptions::addzsamp},
    Field{kOptNoiseAna, &RunOptions::noiseana},
    Field{kOptQuickDc, &RunOptions::quickdc},
    Field{kOptPivMul, &RunOptions::pivmul},
    Field{kOptPivLim, &RunOptions::pivlim},
    Field{kOptCpuTime, &RunOptions::cputime},
    Field{kOptMaxNStep, &RunOptions::maxnstep},
    Field{kOptLogScale, &RunOptions::logscale},
    Field{kOptNewton, &RunOptions::newton},
    Field{kOptLoTemp, &RunOptions::lotemp},
    Field{kOptRfTemp, &RunOptions::rftemp},
    Field{kOptIfTemp, &RunOptions::iftemp},
    Field{kOptDKrylov, &RunOptions::dkrylov},
    Field{kOptMaxNcvPnts, &RunOptions::maxncvpnts},
    Field{kOptHbRelTol, &RunOptions::hbreltol},
};

// Builds a complete new record instead of patching the old one, so a cleared option falls back to
// its default.
RunOptions Read() {
  RunOptions r;
  for (const Field &f : kFields)
    r.*f.value = ctrlGetValue(f.id);
  // Whether an option was given is asked separately, because a given maxiter of 400 looks the same
  // as the default of 400.
  r.maxiterSet = ctrlIsSet(kOptMaxIter);
  r.newttypeSet = ctrlIsSet(kOptNewtType);
  r.diagSet = ctrlIsSet(kOptDiag);
  return r;
}

// Nothing stored yet: the table defaults.
RunOptions gRunOptions = Read();

// Within the 32-bit range with a margin that rounding cannot cross.
bool FitsInt(double v) { return std::isfinite(v) && std::fabs(v) < 2.0e9; }

} // namespace

// The reference stays valid across refreshes, which assign to the same object. A caller that keeps
// it sees later changes; one that needs fixed values must copy.
const RunOptions &runOptions() { return gRunOptions; }

// Must run after each change of the stored values, or readers would keep getting the old ones.
void RefreshRunOptions() { gRunOptions = Read(); }

// 2.9 gives 2 and -2.9 gives -2. The range test comes first because converting a value that does
// not fit is undefined; 1e10 gives 0.
int32_t optionTruncated(double v) { return FitsInt(v) ? static_cast<int32_t>(v) : 0; }

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
int32_t optionRounded(double v) { return FitsInt(v) ? static_cast<int32_t>(std::lround(v)) : 0; }

} // namespace qjeng
