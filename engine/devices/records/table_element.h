// An element built from the element type table alone, for looking at one device without a
// circuit: the list of a keyword's variant with its defaults, then the values given by name. It
// serves as the device's element source in place of the loaded circuit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/devices/records/dev_records.h"
#include "engine/input/elements/element_loader.h"

namespace qjeng {

// A flag parameter given on the element (npn, pnp, lpnp ...) reads as this value.
inline constexpr float kFlagGiven = 101.0f;

class TableElementSource final : public DeviceElementSource {
public:
  // The keyword's list of the variant with every default; false when the keyword or the variant
  // is not in the table.
  bool Build(std::string_view keyword, int32_t variant);
  // One value by name; false when the list has no such name.
  bool Set(std::string_view name, float value);
  void SetAmbient(double kelvin) { ambient_ = kelvin; }

  int32_t type() const { return type_; }
  int32_t variant() const { return variant_; }
  // The model family of the element, 0 when none has it.
  int32_t family() const;
  const std::vector<float> &values() const { return values_; }

  bool Load(int32_t device) override;
  double Ambient(int32_t &status) override {
    status = 0;
    return ambient_;
  }

private:
  int32_t type_ = 0;
  int32_t variant_ = 0;
  ParamList list_;
  std::vector<float> values_;
  double ambient_ = kDefaultAmbient;
};

} // namespace qjeng
