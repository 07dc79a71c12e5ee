// The parameter records of the nonlinear devices and what every family's reader shares: the
// not-set marker tests, the loading of a device's element, the copy of its values into record slots
// by parameter name, the temperatures, the noise kind, the tabulated noise data and the temperature
// block of the FET readers. The record itself (DevParamRec, DeviceRecord) and the noise kinds are
// shared blocks of engine/core/nonlinear/device_blocks.h.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/options/control_options.h"

namespace qjeng {

// Slots that every family with a reader fills alike (the MOSFET keeps its temperatures elsewhere).
inline constexpr int32_t kSlotTj = 39;      // junction (device) temperature, kelvin
inline constexpr int32_t kSlotTnom = 40;    // nominal temperature, kelvin
inline constexpr int32_t kSlotNameRef = 80; // the element's `name` value (its model card)

// A stored value within 1.0 of the not-set marker (987650 .. 987652) counts as not set, so that the
// single-precision store cannot hide the marker.
inline bool IsUnset(double x) { return x >= NotSetMarker - 1.0 && x <= NotSetMarker + 1.0; }
// The narrow form for values that were widened exactly.
inline constexpr double kUnsetExactBand = 1e-6;
inline bool IsUnsetExact(double x) { return std::abs(x - NotSetMarker) < kUnsetExactBand; }
// x becomes fallback when it is not set.
inline void SetIfUnset(double &x, double fallback) {
  if (IsUnset(x))
    x = fallback;
}

// Where a device's element comes from: the loaded circuit by default; a tool that builds an element
// from the type table alone puts its own source in place.
class DeviceElementSource {
public:
  virtual ~DeviceElementSource() = default;
  // Makes device d's element the current element; false when it cannot be loaded.
  virtual bool Load(int32_t device) = 0;
  // The ambient temperature in kelvin; status non-zero when it cannot be had.
  virtual double Ambient(int32_t &status) = 0;
};
// The source in use; nullptr puts the loaded circuit's back.
void SetDeviceElementSource(DeviceElementSource *source);
DeviceElementSource &deviceElementSource();

// The parameter list of an element type's variant in the element type table: its first entry and
// its length (0 when the type or variant has none).
struct ParamList {
  int32_t first = 0;
  int32_t count = 0;
};
ParamList ElementList(int32_t type, int32_t variant);
// The name of entry k (1..count) of the list, trimmed.
std::string_view ListParamName(const ParamList &list, int32_t k);

// The parameter values of the current element in the order of its list (its type and variant in
// the element type table): position k (from 1) is values[k - 1].
struct ElementParams {
  ParamList list;
  std::span<const float> values;
  int32_t count() const { return static_cast<int32_t>(values.size()); }
  // Position k's value; 0 outside the list.
  float at(int32_t k) const { return k >= 1 && k <= count() ? values[static_cast<size_t>(k - 1)] : 0.0f; }
  // The position of a parameter name (case-blind), 0 when the list has none.
  int32_t position(std::string_view name) const;
};
ElementParams CurrentElementParams();

// The device's element full name, trimmed (empty when it has none).
std::string DeviceFullName(int32_t device);

// Reader steps 1 and 2: loads device d's element; when it cannot be loaded, key 1182 with the
// element's full name and status -1.
void LoadDeviceElement(int32_t device, int32_t &status);

// One entry of a family's table: the parameter's name in the element's list and its record slot.
struct ParamSlot {
  std::string_view name;
  int32_t slot;
};
// Copies each named value of the current element, widened to double, into its slot. A name the
// list lacks leaves its slot alone.
void CopyParams(const ElementParams &params, std::span<const ParamSlot> table, DevParamRec &rec);
// A single-precision element value widened to the double of its shortest decimal form: the value
// as the circuit file wrote it (1e-14 stays 1e-14 rather than 9.99999998e-15). CopyParams takes
// every value so.
double DecimalWidened(float f);

// A temperature slot that holds the not-set marker (compared exactly) takes the ambient temperature;
// status -1 when that cannot be had.
void TakeTemperature(DevParamRec &rec, int32_t slot, int32_t &status);

// Reader step 5: with the noise analysis on, the table that the element's `nois` names (when its
// list has one) read by RdTabDevData; status 0 or -1.
void ReadNoiseTable(int32_t device, std::span<double> tabData, const ElementParams &params, int32_t &status);

// Reader steps 1 to 5 of a family whose values the table places: the element loaded, the named
// values copied, TJ and TNOM not set taking the ambient temperature, the noise table read.
// status 0 or -1; the element's values stay current for what the family reads besides.
struct ReaderSpec {
  std::span<const ParamSlot> table;
  int32_t tjSlot = kSlotTj;
  int32_t tnomSlot = kSlotTnom;
};
void ReadDeviceParams(int32_t device, std::span<double> tabData, const ReaderSpec &spec, DevParamRec &rec,
                      int32_t &status);

// With the noise analysis on and no noise data known yet for the device: model noise, with shot
// noise when sn > 0.5.
void SetNoiseKind(int32_t device, double sn);

// Tabulated noise data: at most 25 values.
inline constexpr int32_t kMaxTableValues = 25;
// Reads the table whose reference stands at list position cursor into the device's column of the
// model scratch array (rows 1..L) and marks the device's noise kind as tabulated. A negative
// reference means no table. A reference or end word outside 1..50,000 (or an end before the
// reference) gives the reference key with the element's name; more than 25 values, or more than
// the column holds, give 1147 with that bound. status 0 or -1; nothing outside the column is touched.
void RdTabDevData(int32_t cursor, int32_t device, std::span<double> tabData, const ElementParams &values,
                  int32_t &status);

// The temperature block of the FET readers: 20 values from list position cursor (tnom) into their
// slots; tnom not set takes the ambient temperature (status -1 when that fails). cursor advances by
// 19, to the position of acgd.
inline constexpr int32_t kFetTempBlockValues = 20;
void RdFetTempBlock(int32_t &cursor, DevParamRec &rec, const ElementParams &values, int32_t &status);

// The column of device d (from 1) of an array that holds one column per device of the loaded
// circuit; empty when the array has no room for it.
std::span<double> DeviceColumn(std::span<double> array, int32_t d);

} // namespace qjeng
