// The field rules the two microstrip forms share: the W/H ratio, the permittivity and the
// frequency limits (the gyromagnetic frequency of a magnetic substrate and F x H).
#pragma once

#include <QString>

namespace kez {

class CKezBaseView;

// Limits within which the microstrip models keep their accuracy.
inline constexpr double kMaxWidthRatio = 100.0;
inline constexpr double kMinWidthRatio = 0.01;
inline constexpr double kMaxPermittivity = 128.0;
inline constexpr double kMinPermittivity = 1.0;
// Gyromagnetic frequency per gauss of saturation magnetisation, in MHz.
inline constexpr double kGyromagneticMHzPerGauss = 2.8;
// F x H in MHz x mil: 39 GHz x 1 mm.
inline constexpr double kMaxFreqHeightProduct = 39000.0 / 0.0254;

// True when the field passes (or the user chose to go on); false when the form must stop.
bool CheckMicrostripField(CKezBaseView &view, int id, const QString &text, bool magnetic);

} // namespace kez
