// The harmonic-balance solver's calls to its neighbours below that the hb tests' benches still
// stand in for: the linear network solve, the device evaluation and the plug-in device evaluation.
// Each answers by calling its owner directly (hb_services.cpp, in the solver's own room) unless a
// test or hbbench has installed a bench in its place: a scripting point that nothing binds. What
// the solver reports and what it asks of the rooms above goes through its sinks (hb_report_sink.h,
// hb_setup_sink.h, hb_point_sink.h).
#pragma once

#include <cstdint>
#include <span>

namespace qjeng {

class HbServices {
public:
  virtual ~HbServices() = default;

  // Linear network analysis: solves the network at the current element's frequency and leaves the
  // port admittance and noise-correlation matrices of the linear subnetwork in the element matrix.
  // A failure leaves a non-zero engine status, a host stop the error flag -1.
  virtual void SolveFreq();

  // One built-in device's evaluation at the present port spectra (dev_eval.h); one plug-in model
  // device's (plugin_devices.h). Status 0 or the failure's.
  virtual void EvDev(int32_t d, std::span<double> x, std::span<double> y, int32_t &status);
  virtual void UdmEvalHB(int32_t d, int32_t &status);
};

// The bench installed (null: none).
HbServices *installedHbServices();
// The services in force: the installed bench, else the direct calls of the class itself.
HbServices &hbServices();
// Installs a bench (nullptr puts the direct calls back).
void SetHbServices(HbServices *services);

} // namespace qjeng
