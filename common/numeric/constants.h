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
inline constexpr long double kPiLongDouble = std::numbers::pi_v<long double>;
// Not a rounding of pi: the physical MESFET model's fitted cards were made with this value.
inline constexpr double kPiFittedMesfet = 3.145;

// Two pi.
inline constexpr double kTwoPi = 2.0 * std::numbers::pi;
inline constexpr double kTwoPiFifteenDigits = 6.28318530717958; // exactly twice kPiFifteenDigits
inline constexpr double kTwoPiTenDigits = 6.283185308;
inline constexpr double kTwoPiNineDigits = 6.28318531;
inline constexpr double kTwoPiEightDigits = 6.2831855; // the digits of kTwoPiSingle read as a double
inline constexpr float kTwoPiSingle = 6.2831855f;

// Pi over two.
inline constexpr double kHalfPi = std::numbers::pi / 2.0;
inline constexpr double kHalfPiSixteenDigits = 1.570796326794895; // 1.6e-15 below pi/2
inline constexpr float kHalfPiSingle = 1.5707964f;                // exactly half of kPiSingle
inline constexpr double kHalfPiTwelveDigits = 1.57079632679;
inline constexpr double kHalfPiEightDigits = 1.5707963;
inline constexpr double kHalfPiSingleDigits = 1.5707964; // the digits of kHalfPiSingle read as a double

// Other fractions and functions of pi, as the asymptotic forms of the Bessel functions take them.
inline constexpr double kQuarterPiSevenDigits = 0.7853982;
inline constexpr double kThreeQuarterPiEightDigits = 2.3561945;
inline constexpr double kTwoOverPiTenDigits = 0.6366197724;
inline constexpr double kInvSqrtPiNineDigits = 0.564189583;       // 1/sqrt(pi)
inline constexpr double kInvSqrtTwoPiSevenDigits = 0.3989423;     // 1/sqrt(2 pi)
inline constexpr double kSqrtPiOverEightEightDigits = 0.62665707; // sqrt(pi/8), half of sqrt(pi/2)

// Pi squared in single precision, the product of kPiSingle with itself.
inline constexpr float kPiSquaredSingle = kPiSingle * kPiSingle;

// Multiples of pi in the conductor and surface-resistance formulas.
inline constexpr float kTwoThousandPiSingle = 6283.1855f;                 // 6283.185546875
inline constexpr double kFourPiSquaredFifteenDigitPi = 39.47841760435735; // 4 kPiFifteenDigits^2

// 30, 60 and 120 pi ohms: 120 pi is the wave impedance of free space in the line formulas.
inline constexpr float kThirtyPiSingle = 94.24778f;
inline constexpr double kSixtyPiEightDigits = 188.49556;
inline constexpr double kSixtyPiTenDigitPi = 188.49555924; // 60 kPiTenDigits
inline constexpr double kHundredTwentyPiEightDigits = 376.99113;
// 120 pi in single precision (376.99111938...), written to 12 digits as a double.
inline constexpr double kHundredTwentyPiTwelveDigits = 376.991119385;
inline constexpr double kHundredTwentyPiFiveDigits = 376.99;
inline constexpr float kHundredTwentyPiFiveDigitsSingle = 376.99f;
inline constexpr double kInvHundredTwentyPiTenDigitPi = 0.002652582384518567; // 1/(120 kPiTenDigits)

// Degrees per radian.
inline constexpr double kDegPerRad = 180.0 / std::numbers::pi;
inline constexpr double kDegPerRadSixteenDigits = 57.29577951308238; // 6e-14 above 180/pi
inline constexpr double kDegPerRadSevenDigits = 57.29578;
inline constexpr float kDegPerRadSingle = 57.29578f;
inline constexpr float kDegPerRadSixDigitsSingle = 57.2958f;
inline constexpr double kDegPerRadSixDigits = 57.2958;
// 180 over kPiSingle divided in single precision: 57.2957764, one step below kDegPerRadSingle.
inline constexpr float kDegPerRadSingleQuotient = 180.0f / kPiSingle;

// Radians per degree.
inline constexpr double kRadPerDeg = std::numbers::pi / 180.0;
inline constexpr double kRadPerDegSeventeenDigits = 0.017453292519943278; // 1.8e-17 below pi/180
inline constexpr double kRadPerDegEightDigits = 0.017453292;
inline constexpr float kRadPerDegSingle = 0.017453292f;

// The speed of light, 2.997925e8 m/s, in the units and precisions the models use.
inline constexpr double kLightSpeed = 2.997925e8;          // m/s
inline constexpr float kLightSpeedSingle = 2.997925e8f;    // m/s, single precision (299792512)
inline constexpr double kLightSpeedCm = 2.997925e10;       // cm/s
inline constexpr float kLightSpeedCmSingle = 2.997925e10f; // cm/s, single precision
inline constexpr double kLightMmGHz = 299.79251;           // mm GHz: wavelength in mm times f in GHz
inline constexpr double kLightInchPerNs = 11.8028545;      // inches per nanosecond
inline constexpr float kLightInchPerNsSingle = 11.802855f; // the same in single precision
inline constexpr float kLightCmPerNsSingle = 29.97925f;    // cm per nanosecond

// Boltzmann's constant and the elementary charge with the digits the device models use.
inline constexpr double kBoltzmannDevice = 1.380622e-23; // J/K
inline constexpr double kChargeDevice = 1.6021917e-19;   // C

} // namespace common
