// The harmonic-balance solver's calls to its neighbours below: the linear network solve, the
// circuit's ambient temperature, the device evaluation, the element models and the circuit's
// tabulated data. Each answers by calling its owner directly (hb_services.cpp, in the solver's own
// room) unless a test or hbbench has installed a bench in its place: a scripting point that nothing
// binds. What the solver reports and what it asks of the rooms above goes through its sinks
// (hb_report_sink.h, hb_setup_sink.h, hb_point_sink.h).
#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <string_view>

namespace qjeng {

struct UdmSpecRec;

class HbServices {
public:
  virtual ~HbServices() = default;

  // Linear network analysis: solves the network at the current element's frequency and leaves the
  // port admittance and noise-correlation matrices of the linear subnetwork in the element matrix.
  // A failure leaves a non-zero engine status, a host stop the error flag -1.
  virtual void SolveFreq();

  // Circuit-file input: the ambient temperature in kelvin; a bad value is reported there and
  // gives status 1.
  virtual double GetTAmbient(int32_t &status);

  // The error evaluation's neighbours: one built-in device's evaluation at the present port spectra
  // (dev_eval.h); one user-defined family's device in harmonic balance with its model's spectra list made and
  // freed around the device loop; the evaluation of one user-defined device element. Status 0 or the
  // failure's.
  virtual void EvDev(int32_t d, std::span<double> x, std::span<double> y, int32_t &status);
  virtual void UdmEvalHB(int32_t d, int32_t &status);
  virtual void UdmNewSpecList();
  virtual void UdmFreeSpecList();
  virtual void UserElementEval(int32_t k, int32_t &status);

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
// The services in force: the installed bench, else the direct calls of the class itself.
HbServices &hbServices();
// Installs a bench (nullptr puts the direct calls back).
void SetHbServices(HbServices *services);

} // namespace qjeng
