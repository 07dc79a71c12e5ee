// The harmonic-balance solver's route to its neighbours below: the linear network solve, the
// circuit's ambient temperature, the device evaluation and the circuit's tabulated data. What it
// reports and what it asks of the rooms above goes through its sinks (hb_report_sink.h,
// hb_setup_sink.h, hb_point_sink.h). The production binding calls them where
// they live (it stands with the run control, above the rooms it binds:
// engine/hb/control/hb_services.cpp); tests and hbbench install a bench of their own.
#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/devices/prst_combine.h"

namespace qjeng {

struct UdmSpecRec;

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

  // The error evaluation's neighbours: one built-in device's evaluation at the present port spectra
  // (dev_eval.h); one user-defined family's device in harmonic balance with its model's spectra list made and
  // freed around the device loop; the evaluation of one user-defined device element. Status 0 or the
  // failure's.
  virtual void EvDev(int32_t d, std::span<double> x, std::span<double> y, int32_t &status) = 0;
  virtual void UdmEvalHB(int32_t d, int32_t &status) = 0;
  virtual void UdmNewSpecList() = 0;
  virtual void UdmFreeSpecList() = 0;
  virtual void UserElementEval(int32_t k, int32_t &status) = 0;

  // The plug-in model devices and the user-defined device elements; each answers as its owner does
  // unless a bench puts its own in place. The spectra record of plug-in device d made by the
  // present evaluation (null when there is none); the time samples of port p's voltage, its time derivative
  // and its delayed voltage, and of the time derivative of lines 1..H of X.
  virtual const UdmSpecRec *UdmFindSpecRec(int32_t d);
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
};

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
