// The user-defined device elements (element dev) in harmonic balance: each element's port
// voltages are sampled on the sampling plan, one of the sixteen compiled-in user routine pairs is
// run sample by sample, and its outputs are transformed back into the spectra the error
// evaluation compares (the voltage-side outputs into the ports' device voltages, the
// current-side outputs into their currents, out of the device, and the auxiliary values into the
// element's auxiliary residuals).
//
// The user routines take twelve arguments (usr_dev_slots.h): 1 the ten parameter values, 2 the
// port voltages, 3 the delayed voltages (the voltage itself for a port without delay), 4 their
// time derivatives (0 when not asked for), 5 the voltage-side outputs ("device port voltages"),
// 6 the time derivatives of the voltage-side spectra (flag A), 7 the current-side outputs
// ("device port currents"), 8 the time derivatives of the current-side spectra (flag B), 9 the
// auxiliary values, 10 the first-call flag, 11 the sample index (1-based), 12 the error flag. The
// response routine is the slot's set-up entry, the derivative routine its evaluation entry.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace qjeng {

// One user-defined device element of the compiled circuit, as the circuit records give it.
struct UsrDev {
  double value1 = 0.0;
  std::array<double, 10> t{};
  int32_t nprt = 0, nsv = 0, umod = 0, dv = 0, di = 0, dsv = 0, naux = 0, vect = 0, nameWord = 0;
};

// The outputs a user routine must set are preset to this value on the first evaluation of a solve.
inline constexpr double kUnsetOutput = 997316542172.0;
// The per-sample vectors hold ten ports.
inline constexpr int32_t kUserDeviceMaxPorts = 10;

// The accumulated seconds of the sample loops and of the output transforms.
struct UserDeviceTimers {
  double sampleLoop = 0.0;
  double transforms = 0.0;
};
UserDeviceTimers &userDeviceTimers();

// The work array of element k in doubles for S samples: (n + n with time derivatives + the delayed
// ports + the auxiliary values + 2 n + n under flag A + n under flag B) S, in 64-bit arithmetic;
// -1 after the size key when the counts are refused (ports outside 1..10, negative auxiliary
// values, or more of either than the element's entries of the extra-state list).
int64_t UserDeviceWorkSize(int32_t k, const UsrDev &dev, int32_t S);

// Element k evaluated with its work array (devices.h's signature; n is not read). status 0, or -1
// after a reported failure (1089, 1090, 1091 or the size key) or when the element cannot be read.
// UserDeviceEval is what the error evaluation calls: it reads the element, sizes the work array
// and runs UdmDevEval through the array store; -2 with 1100 when the array cannot be had.
void UserDeviceEval(int32_t k, int32_t &status);

// One user-defined device through its plug-in slot, with a temporary array of n doubles.
void UdmDevEval(int32_t device, std::span<double> temp, int32_t n, int32_t &status);
// UdmDevEval with a temporary array of n doubles (at least 1) made for the call; status -2 when
// it cannot be obtained.
void udm_eval_with_temps(int32_t device, int32_t n, int32_t &status);

} // namespace qjeng
