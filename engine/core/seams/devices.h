// What the engine frame uses of the nonlinear device evaluation, the device model library and the
// harmonic-balance solver and noise analysis: the operations the array store's wrappers run with
// their temporary arrays, and the device table. Those subsystems fill these in; until they land the
// stand-ins report that they are not available.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qjeng {

inline constexpr int32_t kMaxNlDevices = 500;

// Per-device table of the loaded circuit's nonlinear devices: the model family of each (1 to 24
// built-in families, larger codes user-defined models).
struct NlDevTab {
  int32_t count = 0;
  std::vector<int32_t> family;
};
NlDevTab &nlDevTab();

// The second device work array of the harmonic-balance solver (p*r doubles).
struct DevWork {
  std::vector<double> values;
};
DevWork &devWork();

// Device evaluation by model family, with two temporary arrays, two arrays of the caller, the model
// scratch array and the device work array; status non-zero on failure.
void FNLModels(int32_t device, std::span<double> temp1, std::span<double> temp2, std::span<double> caller1,
               std::span<double> caller2, std::span<double> scratch, std::span<double> work, int32_t &status);
// Checks and prepares the parameters of one device with the model scratch array.
void ChkNLModel(int32_t device, std::span<double> scratch, int32_t &status);
// One user-defined device through its plug-in slot, with a temporary array of n doubles.
void UdmDevEval(int32_t device, std::span<double> temp, int32_t n, int32_t &status);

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
// The model families of nonlinear devices: per family the element type code, the variant codes
// that select it, the port, unknown (controlling voltage) and branch counts and the position of the
// parameter that says whether the device is set (0: the family has none). Rows 1..24 are built in;
// registered user-defined models append theirs.
struct DevFamilyRow {
  int32_t code = 0;
  std::vector<int32_t> variants;
  int32_t ports = 0;
  int32_t unknowns = 0;
  int32_t branches = 0;
  int32_t checkParam = 0;
};
inline constexpr int32_t kBuiltinFamilies = 24;
inline constexpr int32_t kFamilyVprb = 18;
inline constexpr int32_t kFamilyIprb = 19;
inline constexpr int32_t kFamilyOscProbe = 24;
struct DevFamilyTable {
  std::vector<DevFamilyRow> rows; // family f is rows[f - 1]
  int32_t count() const { return static_cast<int32_t>(rows.size()); }
  const DevFamilyRow &row(int32_t f) const { return rows[static_cast<size_t>(f - 1)]; }
};
DevFamilyTable &devFamilyTable();
// The first family whose element code is elementCode and whose variants hold variant; 0 for none.
int32_t DevFamilyOf(int32_t elementCode, int32_t variant);
// The controlling-voltage name slot k (1..4) of device family f: four characters, blank-padded.
void SetDevFamVoltName(int32_t family, int32_t k, std::span<const char, 4> name);
std::span<const char, 4> DevFamVoltName(int32_t family, int32_t k);

// Evaluates the registered linear user-defined model of the current element's type into the
// element matrix. errorWord is first set to 0; a failure leaves its message key there.
void UdmLinElem(int32_t &errorWord);

// Adds the two-ports of the optical devices of a marked block to its port matrix in the element
// matrix; kept is the number of internal rows after the ports, positionMap the port reduction's
// node-to-position map, n the node capacity.
void AddPrst(int32_t &kept, std::span<int32_t> positionMap, int32_t n);

// The ports at which a marked block's nonlinear devices meet its network: (+ node, - node) per
// port, the devices' ports first. The elaboration writes them.
inline constexpr int32_t kMaxDevicePortPairs = 23;
struct DevicePortList {
  int32_t count = 0;
  std::array<int32_t, 2 * kMaxDevicePortPairs> pairs{};
};
DevicePortList &devicePortList();

// A marked block's port terminations and then its devices' parasitic networks, stamped into the
// nodal matrix of the block being walked (pairForm and added as the walk keeps them). Failure is
// the engine error flag.
struct NodalMatrix;
void AddPortTerm(NodalMatrix &ym, int32_t pairForm, int32_t &added);
void AddPrstYM(NodalMatrix &ym, int32_t pairForm, int32_t &added);

// Whether an element type above the built-in ones names a nonlinear user-defined model; its name
// comes back.
bool GetUdmByType(int32_t type, std::string &name);

} // namespace qjeng
