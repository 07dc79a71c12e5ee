// Mathematical and physical constants, each once and named for what it is. The line models keep
// the shortened or single-precision values their formulas were written with, so several values of
// pi and of the speed of light stand side by side; a model takes the one its formula uses, by name.
#pragma once

#include <numbers>

namespace common {

// Pi.
inline constexpr double kPi = std::numbers::pi;
inline constexpr double kPiFifteenDigits = 3.14159265358979;
inline constexpr double kPiTenDigits = 3.141592654;
inline constexpr float kPiSingle = 3.1415927f;

// Degrees per radian.
inline constexpr double kDegPerRad = 180.0 / std::numbers::pi;
inline constexpr double kDegPerRadSevenDigits = 57.29578;

// The speed of light, 2.997925e8 m/s, in the units and precisions the models use.
inline constexpr double kLightSpeed = 2.997925e8;          // m/s
inline constexpr float kLightSpeedSingle = 2.997925e8f;    // m/s, single precision (299792512)
inline constexpr double kLightSpeedCm = 2.997925e10;       // cm/s
inline constexpr float kLightSpeedCmSingle = 2.997925e10f; // cm/s, single precision
inline constexpr double kLightMmGHz = 299.79251;           // mm GHz: wavelength in mm times f in GHz
inline constexpr double kLightInchPerNs = 11.8028545;      // inches per nanosecond
inline constexpr float kLightInchPerNsSingle = 11.802855f; // the same in single precision
inline constexpr float kLightCmPerNsSingle = 29.97925f;    // cm per nanosecond

} // namespace common
