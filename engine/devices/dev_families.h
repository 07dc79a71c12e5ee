// The built-in device families, one row each: what the circuit set-up and the solver read of a
// family (its numbers, which BindDeviceFamilies installs into the core family table), and what the
// rest of the engine calls of it (evaluator, parameter check, DC characteristic, parasitic network,
// noise and start values; null where a family has none). A family's code lives in its folder; a new
// family is a folder and a row of table/dev_families.cpp, the one place that names every family.
// This header names none: the rooms below the table read a family's row through DeviceFamily.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/core/nonlinear/device_blocks.h"
#include "engine/devices/cmat2.h"
#include "engine/devices/dev_eval.h"
#include "engine/devices/dev_models.h"
#include "engine/devices/dev_op_print.h"
#include "engine/devices/family_curves.h"
#include "engine/devices/family_noise.h"
#include "engine/devices/family_start.h"
#include "engine/devices/newton_slots.h"

namespace qjeng {

struct NodalMatrix;

// The numbers of a family as the family table reads them: element code and model kinds (variants);
// NV, NC, NP; the check-parameter position; the controlling-voltage names, blank-separated; the
// analytic-derivative option; SZ1, SZ2; pairing and port kind per controlling voltage; the
// derivative layout; how its device sits in the circuit. DevFamilyRow (device_blocks.h) says what
// each means.
struct DevFamilyNumbers {
  int32_t code = 0;
  std::vector<int32_t> variants{};
  int32_t nv = 0, nc = 0, np = 0;
  int32_t checkParam = 0;
  std::string_view names{};
  int32_t option = -1;
  int32_t sz1 = 0, sz2 = 0;
  std::array<int32_t, kVoltNameSlots> pairing{};
  std::array<int32_t, kVoltNameSlots> portKind{};
  DevPortGroup group = DevPortGroup::kUser;
  DevMounting mounting = DevMounting::kBare;
};

// What an evaluator is called with: the device's family and record, the arrays of the evaluation,
// the port numbers of its controlling voltages and output currents and its column of the device
// work array.
struct DevCall {
  int32_t family;
  const DevParamRec &rec;
  EvalWork work;
  const CurDevPorts &ports;
  DevStateColumn state;
  int32_t v(int32_t k) const { return ports.volt[static_cast<size_t>(k - 1)]; }
  int32_t i(int32_t k) const { return ports.curr[static_cast<size_t>(k - 1)]; }
};
using FamilyEvaluator = void (*)(const DevCall &);

// The per-device check of the family's parameters (device number, model scratch array, status 0,
// -1 or the stop status).
using FamilyCheck = void (*)(int32_t device, std::span<double> tabData, int32_t &status);

// The parasitic network: its chain matrix at angular frequency w as the quadruple of prst_abcd.h,
// and its elements stamped into the nodal matrix of a marked block from device port p (rec null
// for a device without a record).
using ChainNetwork = void (*)(int32_t family, DevParamRec &rec, double w, Blk2 &P1, Blk2 &P2, Blk2 &P3,
                              Blk2 &P4);
using StampNetwork = void (*)(int32_t family, DevParamRec *rec, int32_t p, NodalMatrix &ym, int32_t &pairForm,
                              int32_t &added);
// The shape of the network the chain and stamped forms share: the FETs' inner, bond and package
// stages with lead lines, the bipolar transistors' inner and package stages with lead lines; or a
// network this engine refuses, and the device with it.
enum class NetworkForm { kOwn, kFet, kBipolar, kRefused };
// How a FET family sizes its network: by the size factor (word 35); family 2's scaled layout; the
// gate count squared dividing the gate resistance; the size factor from cells with the source
// resistance per cell; the size factor from the area with unscaled gate resistance and RC branch.
enum class FetSizing { kPerDevice, kScaledLayout, kGateCount, kCellSized, kAreaSized };
// Whether a bipolar family's series resistances count only while the extrinsic parameters are
// folded.
enum class BipSeries { kAlways, kFoldedOnly };
struct FamilyNetwork {
  ChainNetwork chain = nullptr;
  StampNetwork stamp = nullptr;
  NetworkForm form = NetworkForm::kOwn;
  FetSizing fetSizing = FetSizing::kPerDevice;
  BipSeries bipSeries = BipSeries::kAlways;
};

// What the results name of a family's devices: its four groups of quantities (the characteristic
// quantities A and B, the DC annotation's voltages and currents), each a list of "prefix suffix"
// pairs ("V" voltage, "I" current, "OP" optical power; "-" the empty suffix); and its terminals,
// "name sign ports" entries ("e -1,2" is sign -1 over ports 1 and 2; "(empty)" the empty name).
struct FamilyResults {
  std::array<std::string_view, 4> quantities{};
  std::string_view terminals{};
};

struct DevFamilySpec {
  int32_t family = 0;
  DevFamilyNumbers numbers{};
  // The evaluator (null: refused as not available here) and its form with the values alone; the
  // record word whose value -1 refuses the device (0: none); whether the linearised analysis keeps
  // the evaluator's average base resistance per device (which the noise pass folds into the record).
  FamilyEvaluator evaluate = nullptr;
  // The evaluator with the values alone, where the solver wants no derivatives (its error
  // evaluations and line searches): the same values to the last digit, without the cost of the
  // derivatives. Null where the family has none: evaluate serves then, computing them or not as
  // the derivative mode asks.
  FamilyEvaluator evaluateValues = nullptr;
  int32_t refuseWord = 0;
  bool keepsAverage = false;
  // The parameter check, or the name of the model this engine does not provide.
  FamilyCheck check = nullptr;
  std::string_view missing{};
  // The routine of the DC characteristic curves (null: a family with an evaluator has none, one
  // without is refused).
  IvRoutine characteristic = nullptr;
  FamilyNetwork network{};
  FamilyNoise noise{};
  FamilyStart start = nullptr;
  // The column of its slot layout in the Newton-Krylov device Jacobian, and its operating-point
  // print.
  SlotColumn slotColumn = SlotColumn::kNone;
  OpPrint opPrint{};
  // What the results name of its devices.
  FamilyResults results{};
};

// The rows as the rooms below the table read them. The table hands them down at engine
// initialisation (BindDeviceFamilies); below it only a row's numbers and forms are read and the
// parasitic networks of this folder's own routines called. A family's evaluator, parameter check
// and DC characteristic are called from the table room and the drivers above it (drivers/), and its
// noise and start values from the floors above the devices.
void SetDeviceFamilyRows(std::span<const DevFamilySpec> rows);
// The row of built-in family f (1..24); null for any other number.
const DevFamilySpec *DeviceFamily(int32_t family);
// Every built-in row, family 1 first.
std::span<const DevFamilySpec> DeviceFamilies();

// Installs the numbers of every built-in family into the core family table. The engine's
// initialisation calls it.
void BindDeviceFamilies();

} // namespace qjeng
