// What each numeric parameter of the built-in elements measures, and so which unit suffixes its
// value takes: a suffix of another quantity ("c=1.5mm") is refused at its field.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/reader/unit_suffixes.h"

namespace qjeng {

// The quantity of parameter `name` in list `variant` (1-based; 0 or 1 for a type of one list) of
// the element with the keyword; nothing when no row of the table names the parameter (a type
// registered by a user model, or a parameter the table has not learned: its suffix is not checked).
std::optional<common::Quantity> FindParamQuantity(std::string_view keyword, int32_t variant,
                                                  std::string_view name);
// The same, kAny where the table has no row.
common::Quantity ParamQuantity(std::string_view keyword, int32_t variant, std::string_view name);
// The same on a card or element line whose breakdown form `dlvl` is written as a number: the FET of
// lists 1 and 2 reads k2d as a voltage in form 2, per volt squared in form 3 and not at all in
// form 1, so that the form chooses its unit (taken as written where the form is not known).
common::Quantity ParamQuantity(std::string_view keyword, int32_t variant, std::string_view name,
                               std::optional<int32_t> dlvl);

} // namespace qjeng
