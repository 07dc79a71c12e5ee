// The operations of the nonlinear device evaluation, the device model library, the user-model
// plug-ins and the harmonic-balance noise analysis that lower floors call: the evaluations the
// array store's wrappers run with their temporary arrays, the noise hooks of the device evaluation,
// the user-defined models and the parasitic networks of marked blocks. Those areas fill them in;
// until they do, the stand-ins report that they are not available or answer that nothing is
// registered.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/core/nonlinear/device_blocks.h"

namespace qjeng {

// Device evaluation by model family, with the two temporary arrays of one evaluation (the waveform
// array and the derivative array), the caller's two work arrays x and y (passed through to the
// noise analysis), the model scratch array and the device work array; status non-zero on failure.
void FNLModels(int32_t device, std::span<double> wave, std::span<double> deriv, std::span<double> x,
               std::span<double> y, std::span<double> scratch, std::span<double> work, int32_t &status);
// Checks and prepares the parameters of one device with the model scratch array.
void ChkNLModel(int32_t device, std::span<double> scratch, int32_t &status);
// The DC characteristic of device d written to the display file's unit: the points kept in the
// device's state block (a device sharing its element's block writes them again), an empty header
// for a device without one (keepEmpty 1 also empties its block). status 0, or 1501 when the host
// asked to stop; a point that cannot be solved leaves the characteristic empty with warning 1096.
void IV(int32_t unit, int32_t device, int32_t keepEmpty, int32_t &status);
// One user-defined device through its plug-in slot, with a temporary array of n doubles.
void UdmDevEval(int32_t device, std::span<double> temp, int32_t n, int32_t &status);

// The nonlinear noise analysis's hooks around one device evaluation while noise evaluation is on:
// the device's noise parameters before it (with its column of the model scratch array and its
// parameter record), its noise sources after it (with the family, the device's third voltage port,
// the record, the scratch column, the waveform array of the evaluation, the device, the caller's
// work arrays x and y and the device's column of the device work array).
void DevNoisePar(int32_t device, std::span<double> scratchColumn, DevParamRec &rec);
void DevNoiseSrc(int32_t family, int32_t voltPort3, DevParamRec &rec, std::span<double> scratchColumn,
                 std::span<double> wave, int32_t device, std::span<double> x, std::span<double> y,
                 std::span<double> stateColumn, int32_t &status);

// Temporary arrays of the nonlinear noise analysis.
struct HbNoiseTemps {
  std::span<std::complex<double>> pp1, pp2, nn, n1, n2, n3, n4, n5, q1, q2;
  std::span<double> nd;
  std::span<int32_t> ni;
};
// Nonlinear noise analysis with the temporaries and six arrays of the caller.
void HbNoise(const HbNoiseTemps &temps, std::span<const std::span<double>, 6> caller, int32_t &status);

// User-defined nonlinear models of the plug-in registry, i = 1, 2, ...: the number of controlling
// voltages, the element type code given at registration, and the voltage names (one integer per
// character, each name ended by 0). None registered: 0, 0 and no names.
int32_t GetNLinUdmNV(int32_t i);
int32_t GetNLinUdmType(int32_t i);
void GetUdmVoltNames(int32_t i, std::span<int32_t> names);
// Evaluates the registered linear user-defined model of the current element's type into the
// element matrix. errorWord is first set to 0; a failure leaves its message key there.
void UdmLinElem(int32_t &errorWord);

// Adds the two-ports of the optical devices of a marked block to its port matrix in the element
// matrix; kept is the number of internal rows after the ports, positionMap the port reduction's
// node-to-position map, n the node capacity.
void AddPrst(int32_t &kept, std::span<int32_t> positionMap, int32_t n);
// Turns device d's linearised admittance and noise, at positions 1..N of the element matrix, into
// what the circuit sees at the device's terminals through its parasitic network, at the current
// element's angular frequency (the caller sets it).
void AddPrsti(int32_t d);

// A marked block's port terminations and then its devices' parasitic networks, stamped into the
// nodal matrix of the block being walked (pairForm and added as the walk keeps them). Failure is
// the engine error flag.
struct NodalMatrix;
void AddPortTerm(NodalMatrix &ym, int32_t pairForm, int32_t &added);
void AddPrstYM(NodalMatrix &ym, int32_t pairForm, int32_t &added);

// The conversion spectra of the device evaluated last, for its port pair (a, b) (1..3) at harmonic h
// (-240..240) of the derivative grid: X = d I_a / d V_b, Y = d I_a / d V_b', Z = d I_a / d V_b'' and
// T the delayed transconductance (I2 against V1 delayed; zero for every other pair), with tau the
// delay of the device's first voltage port (0 when it has none). On the network side the same
// derivatives of the port voltage R_a that the network sees. A pair or harmonic outside its range,
// or a derivative no spectrum holds, reads 0.
struct DevConvValues {
  std::complex<double> X, Y, Z, T;
  double tau = 0.0;
};
enum class ConvSide : int32_t { kNetwork, kDevice };
DevConvValues DevConvSpectra(int32_t device, int32_t a, int32_t b, int32_t h,
                             ConvSide side = ConvSide::kDevice);

// The user-defined nonlinear model registered under an element type code becomes the current one;
// status 0, or kUdmNotRegistered when none is.
inline constexpr int32_t kUdmNotRegistered = 2010;
void SelectUdm(int32_t code, int32_t &status);
// Copies the element's parameter values into the current user-defined model's parameters; status
// 0, or kUdmNoneCurrent when no model is current.
inline constexpr int32_t kUdmNoneCurrent = 2011;
void SetUdmParams(std::span<const double> values, int32_t &status);

// Whether an element type above the built-in ones names a nonlinear user-defined model; its name
// comes back.
bool GetUdmByType(int32_t type, std::string &name);

} // namespace qjeng
