// The shared blocks of the nonlinear devices: the per-device table of the loaded circuit, the
// device work array, the model families of the devices, the devices' parameter records and the
// device ports of a marked block.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace qjeng {

inline constexpr int32_t kMaxNlDevices = 500;

// Per-device table of the loaded circuit's nonlinear devices: the model family of each (1 to 24
// built-in families, larger codes user-defined models; the entry after the last device is 0 when
// user-defined device elements add ports) and, filled by the set-up of the harmonic-balance
// unknowns, the state of each controlling voltage (volt) and the nonlinear port of each device port
// (curr), 1..4. Device d is entry d - 1 of both lists. The set-up also links every nonlinear port
// to its states, counts the states and ports of the built-in devices, and numbers the ports,
// states and auxiliary equations of the user-defined device elements (instance u at entry u - 1,
// the entry after the last holding the values one past the end). The derivative order and delay
// of each state are the port wave controls (dev_lines.h).
inline constexpr int32_t kDevSlots = 4;
inline constexpr int32_t kMaxLinkedPorts = 10;
struct DevPorts {
  std::array<int32_t, kDevSlots> volt{};
  std::array<int32_t, kDevSlots> curr{};
};
struct NlPortLink {
  int32_t devicePort = 0; // logical: the port belongs to a built-in device
  int32_t positive = 0;   // the state on its positive side (0: none)
  int32_t negative = 0;   // the state on its negative side
};
struct UserDevEntry {
  int32_t firstPort = 0;
  int32_t firstState = 0;
  int32_t firstAux = 0;
};
struct NlDevTab {
  int32_t count = 0;
  std::vector<int32_t> family;
  std::vector<DevPorts> ports;
  std::array<NlPortLink, kMaxLinkedPorts> links{};
  int32_t builtinStates = 0;
  int32_t builtinPorts = 0;
  int32_t auxPorts = 0;
  int32_t auxMark = 0; // 1 when user-defined device elements add ports
  std::vector<UserDevEntry> userDevices;
  std::vector<int32_t> auxPortList;
};
NlDevTab &nlDevTab();
// The family of device d: 0 outside the table.
int32_t FamilyOfDevice(int32_t d);
// The ports of device d: all 0 outside the table.
DevPorts PortsOfDevice(int32_t d);

// The two device work arrays of the harmonic-balance solver, p*r and q*r doubles for r devices
// (the solver's devwork_alloc sizes them): each device's averaged derivative coefficients for the
// Newton stages and the linearised analysis, and the work of the device-model dispatch.
struct DevWork {
  std::vector<double> averaged;
  std::vector<double> values;
};
DevWork &devWork();

// The model families of nonlinear devices, one row per family: 1..24 built in, 25 and 26 the slots
// of registered nonlinear user-defined models. Per family: the element type code and the model
// kinds (variants) that select it; the output currents (ports = NC), controlling voltages
// (unknowns = NV) and harmonic-balance device ports (branches = NP); the position of the parameter
// that says whether the device is set (0: the family has none); the controlling-voltage names; the
// control option that selects analytic derivatives (adOption, -1 none: the family provides them when
// it is above 0); the derivative and waveform columns of one evaluation (derivCols = SZ1, waveCols =
// SZ2, in sample lengths); per controlling voltage the pairing code (the port reference: +k the
// positive side of device port k, -k the negative side, 0 none; also the state identity) and the
// port kind (its wave order; the sampling routines transform only a port whose kind is not
// negative); and the group of the family's derivative layout.
inline constexpr int32_t kBuiltinFamilies = 24;
inline constexpr int32_t kUserFamilies = 2;
inline constexpr int32_t kFirstUserFamily = kBuiltinFamilies + 1;
inline constexpr int32_t kMaxFamilies = kBuiltinFamilies + kUserFamilies;
inline constexpr int32_t kFamilyMatFet = 2; // the power-law GaAs FET
inline constexpr int32_t kFamilyBip = 4;
inline constexpr int32_t kFamilyLaser = 6;
inline constexpr int32_t kFamilyLed = 7;
inline constexpr int32_t kFamilyPin = 8;
inline constexpr int32_t kFamilyMosfet = 9;
inline constexpr int32_t kFamilyBipSubstrate = 12; // the bipolar transistor with a substrate junction
inline constexpr int32_t kFamilyVprb = 18;
inline constexpr int32_t kFamilyIprb = 19;
inline constexpr int32_t kFamilyTom3Fet = 22; // the MESFET with a series R-C drain branch
inline constexpr int32_t kFamilyOscProbe = 24;
inline constexpr int32_t kVoltNameSlots = 4;
inline constexpr int32_t kUserModelOption = 3082; // "adudm"
using VoltName = std::array<char, 4>;

// The derivative layouts: which controlling voltages and time derivatives a family's outputs
// depend on (one-port diodes and probes; two-port FETs, bipolar and optical devices; three-port
// MOSFET and bipolar with substrate; the HBT with its thermal port; user-defined models).
enum class DevPortGroup : int32_t { kOnePort, kTwoPort, kThreePort, kHbtThermal, kUser };

// How a family's device sits in the circuit: inside a package network, its ports sharing one
// reference node; inside a package, each port on a node pair of its own (the optical devices);
// without a package (the user-defined models, and a family whose network is refused); or as a
// probe, which draws no current and has no network of its own.
enum class DevMounting : int32_t { kBare, kPackaged, kOptical, kProbe };

struct DevFamilyRow {
  int32_t code = 0;
  std::vector<int32_t> variants;
  int32_t ports = 0;
  int32_t unknowns = 0;
  int32_t branches = 0;
  int32_t checkParam = 0;
  std::array<VoltName, kVoltNameSlots> voltNames{};
  int32_t adOption = -1;
  int32_t derivCols = 0;
  int32_t waveCols = 0;
  std::array<int32_t, kVoltNameSlots> pairing{};
  std::array<int32_t, kVoltNameSlots> portKind{};
  DevPortGroup group = DevPortGroup::kUser;
  DevMounting mounting = DevMounting::kBare;
};
struct DevFamilyTable {
  std::array<DevFamilyRow, kMaxFamilies> rows; // family f is rows[f - 1]
  int32_t total = kBuiltinFamilies;            // 24 + the registered nonlinear user models (at most 2)
  int32_t count() const { return total; }
  // Callers keep f within 1..kMaxFamilies (HasFamilyRow).
  const DevFamilyRow &row(int32_t f) const { return rows[static_cast<size_t>(f - 1)]; }
};
inline bool HasFamilyRow(int32_t f) { return f >= 1 && f <= kMaxFamilies; }
DevFamilyTable &devFamilyTable();
// What family f's row says of its devices; false for a number outside the table.
// The three-port layout (MOSFET, bipolar transistor with substrate, BSIM3 MOSFET): the third port's
// terminal beside the two ports' and the common reference.
bool IsThreePortFamily(int32_t f);
// The HBT with its thermal port: two electrical ports and a thermal node pair.
bool IsThermalFamily(int32_t f);
// The probes (voltage, current, oscillator): no current drawn, no network of their own.
bool IsProbeFamily(int32_t f);
// The optical devices (laser, LED, PIN detector): each port on its own node pair.
bool IsOpticalFamily(int32_t f);
// The families inside a package network, the optical devices among them.
bool IsPackagedFamily(int32_t f);
// The diodes: one port inside a package network.
bool IsDiodeFamily(int32_t f);
// The bipolar transistors, the HBT and the transistor with substrate among them: the built-in
// families whose first controlling voltage is the base-emitter voltage "vbe".
bool IsBipolarFamily(int32_t f);
// The field-effect transistors, the MOSFETs among them: the built-in families whose first
// controlling voltage is the gate-source voltage "vgs".
bool IsFetFamily(int32_t f);
// The first family whose element code is elementCode and whose variants hold variant; 0 for none.
int32_t DevFamilyOf(int32_t elementCode, int32_t variant);
// The controlling-voltage name slot k (1..4) of device family f: four characters, blank-padded.
// Only the user families' names change; other families and slots are left alone.
void SetDevFamVoltName(int32_t family, int32_t k, std::span<const char, 4> name);
std::span<const char, 4> DevFamVoltName(int32_t family, int32_t k);
// The load's reset: the two user slots empty again (option -1 and element code -1 for family 25,
// 0 and 0 for family 26), the total back to 24.
void ResetUserFamilies();
// Registration of the i-th nonlinear user model with P ports into family 24 + i: NV = NC = NP = P,
// option "adudm", pairing 1..P, its element code, model kind 1; the total becomes 24 + i. Models
// past the second get no family.
void SetUserFamily(int32_t i, int32_t ports, int32_t elementCode);

// The parameter record of a nonlinear device: 150 doubles, slots 0..149 (slot k is the k-th double
// counting from 0; word n, counting from 1, is slot n - 1). At most 10 devices carry records; the
// set-up clears them and each device's check fills its own.
inline constexpr int32_t kDevParamWords = 150;
inline constexpr int32_t kMaxDevRecords = 10;
struct DevParamRec {
  std::array<double, kDevParamWords> values{};
  static constexpr bool HasSlot(int32_t k) { return k >= 0 && k < kDevParamWords; }
  // Slot k (0..149); callers keep k in range (HasSlot).
  double &slot(int32_t k) { return values[static_cast<size_t>(k)]; }
  double slot(int32_t k) const { return values[static_cast<size_t>(k)]; }
};
// Word n of the record (slot n - 1); 0 outside 1..150.
inline double word(const DevParamRec &rec, int32_t n) {
  return n >= 1 && n <= kDevParamWords ? rec.values[static_cast<size_t>(n - 1)] : 0.0;
}
// Sets word n (1..150); other n change nothing.
inline void SetWord(DevParamRec &rec, int32_t n, double value) {
  if (n >= 1 && n <= kDevParamWords)
    rec.values[static_cast<size_t>(n - 1)] = value;
}
struct DevParamRecs {
  std::array<DevParamRec, kMaxDevRecords> rec;
};
DevParamRecs &devParamRecs();
// The record of device d (1..10); nullptr for another number.
DevParamRec *DeviceRecord(int32_t d);
// The same with status 0, or nullptr with status -1.
inline const DevParamRec *DeviceRecord(int32_t d, int32_t &status) {
  const DevParamRec *rec = DeviceRecord(d);
  status = rec == nullptr ? -1 : 0;
  return rec;
}

// The kind of noise data of each device (1..10), set by the device checks and read by the noise
// analysis: none, flicker noise given (KF > 0), shot noise given (SN > 0.5), a noise table given.
enum class NoiseKind : int32_t { kNone = 0, kFlicker = 1, kShot = 2, kTable = 3 };
struct DevNoiseKinds {
  std::array<NoiseKind, kMaxDevRecords> kind{};
};
DevNoiseKinds &devNoiseKinds();
// The kind of device d; kNone outside 1..10.
NoiseKind NoiseKindOf(int32_t d);
// Sets the kind of device d (1..10); other d change nothing.
void SetNoiseKindOf(int32_t d, NoiseKind kind);
// Every device's kind back to kNone (the validation of the analysis options does this).
void ResetNoiseKinds();

// The ports at which a marked block's nonlinear devices meet its network: (+ node, - node) per
// port, the devices' ports first. The elaboration writes them.
inline constexpr int32_t kMaxDevicePortPairs = 23;
struct DevicePortList {
  int32_t count = 0;
  std::array<int32_t, 2 * kMaxDevicePortPairs> pairs{};
};
DevicePortList &devicePortList();

} // namespace qjeng
