// Analysis-point preparation: how the linear solve treats the elements of a circuit with nonlinear
// devices, dev elements or bias elements.
#pragma once

#include <cstdint>

namespace qjeng {

inline constexpr int32_t kElmOrdinary = 0;
inline constexpr int32_t kElmDeviceUnset = 2; // device whose check parameter is 0, and dev elements
inline constexpr int32_t kElmDeviceSet = 3;
inline constexpr int32_t kElmBias = 4;

// The kind of the element in the current element: the linear solve leaves out kinds 2, 3 and 4.
int32_t ElmKind();

} // namespace qjeng
