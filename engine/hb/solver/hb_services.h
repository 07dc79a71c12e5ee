// The harmonic-balance solver's route to its neighbours: the linear network solve, the circuit's
// ambient temperature, the device evaluation and the spectrum and source operations of the set-up.
// What it reports goes through its report sink (hb_report_sink.h). The production binding calls them where
// they live (it stands with the run control, above the rooms it binds:
// engine/hb/control/hb_services.cpp); tests and hbbench install a bench of their own.
#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/core/options/run_options.h"
#include "engine/devices/prst_combine.h"

namespace qjeng {

struct UdmSpecRec;
struct UsrDev;
struct HbPointArrays;

class HbServices {
public:
  virtual ~HbServices() = default;

  // Linear network analysis: solves the network at the current element's frequency and leaves the
  // port admittance and noise-correlation matrices of the linear subnetwork in the element matrix.
  // A failure leaves a non-zero engine status, a host stop the error flag -1.
  virtual void SolveFreq() = 0;

  // Circuit-file input: the ambient temperature in kelvin; a bad value is reported there and
  // gives status 1.
  virtual double GetTAmbient(int32_t &status) = 0;

  // Harmonic-balance set-up: the fundamental frequency with the spectrum rebuilt; the line of a
  // mixing product (-1 when absent); the level of an RF source and its setting (forms and phase
  // units as control/source_values.h gives them).
  virtual void SetFund(double f1) = 0;
  virtual int32_t HrmIndex(int32_t k1, int32_t k2, int32_t k3) = 0;
  virtual void SourceValue(int32_t mode, int32_t form, int32_t source, std::complex<double> &out) = 0;
  virtual void SetSourceValue(double value, int32_t form, double phase, int32_t phaseUnit,
                              int32_t source) = 0;
  // Harmonic-balance set-up: group g of the source table's spread form: the group's source column
  // in the linear admittances, its line stride (sign ignored) and two exclusion words; status 5
  // when the group has no entry.
  virtual void GetSrcGroup(int32_t g, int32_t &status, int32_t &column, int32_t &stride, int32_t &exclusion1,
                           int32_t &exclusion2) = 0;

  // The error evaluation's neighbours: the reduced sampling plan of the present coupling width;
  // one built-in device's evaluation at the present port spectra (dev_eval.h); one user-defined
  // family's device in harmonic balance with its model's spectra list made and freed around the
  // device loop; the evaluation of one user-defined device element. Status 0 or the failure's.
  virtual void SamplePlanRed(int32_t &status) = 0;
  virtual void EvDev(int32_t d, std::span<double> x, std::span<double> y, int32_t &status) = 0;
  virtual void UdmEvalHB(int32_t d, int32_t &status) = 0;
  virtual void UdmNewSpecList() = 0;
  virtual void UdmFreeSpecList() = 0;
  virtual void UserElementEval(int32_t k, int32_t &status) = 0;

  // The plug-in model devices and the user-defined device elements; each answers as its owner does
  // unless a bench puts its own in place. The spectra record of plug-in device d made by the
  // present evaluation (null when there is none); element k of the compiled circuit (status
  // non-zero when it cannot be read); the time samples of port p's voltage, its time derivative and
  // its delayed voltage, and of the time derivative of lines 1..H of X.
  virtual const UdmSpecRec *UdmFindSpecRec(int32_t d);
  virtual void GetUsrDev(int32_t k, UsrDev &dev, int32_t &status);
  virtual void GetPortV(int32_t p, std::span<double> w);
  virtual void GetPortdVdt(int32_t p, std::span<double> w);
  virtual void GetPortVDly(int32_t p, std::span<double> w);
  virtual void GetDevTdV(std::span<double> w, std::span<const std::complex<double>> X);

  // The tabulated data of the circuit, which the subnetwork's frequency derivative re-interpolates
  // at moved frequencies: the record count; record k's two dimension words (status -1 when absent);
  // the interpolation of tabulated data (count < 0: stored record `source`); word k of the
  // compiled circuit set to x in single precision.
  virtual int32_t TDataCount();
  virtual void TDataDims(int32_t k, int32_t &first, int32_t &second, int32_t &status);
  virtual void DataInterp(int32_t count, int32_t source, int32_t &kind, int32_t n, int32_t mode,
                          int32_t &key);
  virtual void SetParVal(double x, int32_t k);

  // The linearised small-signal analysis's neighbours; each answers as its owner does unless a
  // bench puts its own in place.
  // The intrinsic FET model at the current element's frequency with its noise: the 21 values in
  // the model's order; nm receives its noise correlation NM(1,1), NM(2,1), NM(1,2), NM(2,2)
  // (normalised to 4k).
  virtual void FetIntY(std::span<double, 21> values, std::span<std::complex<double>, 4> nm);
  // The stability sweep's Nyquist measure of a point whose monitored value is z (stability.h).
  virtual double NyquistMeasure(std::complex<double> z);
  // Around one point solve; each answers as its owner does unless a bench puts its own in place.
  // The quasi-Newton minimiser with its Newton hand-over (arguments as qnewt.h gives them) and the
  // bipolar parameter fold (mode kFoldBip folds, kRestoreBip restores: below).
  virtual void QNEWT(std::span<double> H, const HbPointArrays &a, const RunOptions &options,
                     std::span<double> W, std::span<int32_t> I, std::span<double> X, std::span<double> R,
                     std::span<double> Z, std::span<double> T, std::span<double> Gout,
                     std::span<const int32_t> idx, int32_t &status, double &F, int32_t &count, int32_t limit,
                     int32_t &force);
  virtual void FoldBipPar(int32_t mode);
  // The noise pass's spectrum plan, each answering as the plan does unless a bench puts its own in
  // place: the line table rebuilt from the plan's words and tones (status 0 or -1, reported) and the
  // frequencies of the mixing rows past the lines (tone_lines.h).
  virtual void BuildSpectrum(int32_t &status);
  virtual void LineFreqs();
};

// The modes of the bipolar parameter fold (FoldBipPar): fold, and restore.
inline constexpr int32_t kFoldBip = 1;
inline constexpr int32_t kRestoreBip = 2;

// The bench installed (null: none).
HbServices *installedHbServices();

// The binding in force: the production one unless a bench is installed.
HbServices &hbServices();
// Installs a bench (nullptr restores the production binding).
void SetHbServices(HbServices *services);
// The production binding; the run control's BindHbServices gives it at engine initialisation.
void BindProductionHbServices(HbServices &services);
// The production binding (null before the engine's initialisation).
HbServices *productionHbServices();

} // namespace qjeng
