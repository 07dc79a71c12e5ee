// The record of a line document file (.tl1/.tl2/.tl4/.tl5/.t17): every item in its stored order,
// read whole before anything takes it, so that a damaged file changes nothing. Needs only QtCore.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <span>

namespace kez {

// Layers are bottom, middle, top; each as name, code, resistivity, thickness.
inline constexpr int kLayerStrings = 12;

struct DocFileItems {
  std::array<QString, kLayerStrings> layers;
  QString DU, FU, ER, impedanceUnit, lengthUnit, resistivityUnit, P, E, F, H;
  int32_t index1 = 0, index2 = 0;
  QStringList output;
  QString Z0, W, H2, HU, TAND, RGH, MSAT, MREM, TANM, S, K, Zo, Ze, B, D, DO;
};

// The record in the archive encoding.
QByteArray WriteDocFile(const DocFileItems &items);

// True when bytes hold exactly one whole record (nothing missing, nothing after it).
bool ReadDocFile(std::span<const uint8_t> bytes, DocFileItems &items);

} // namespace kez
