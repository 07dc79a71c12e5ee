// The layout shared by the structure forms, built in code: the dimension, electrical, substrate,
// metallization and unit groups with their numbered controls, the buttons and the picture of the
// structure's cross-section. Each control's objectName is "c" and its number; each value field is
// followed by its label control (number + 1) whose text is the keyword of the deck line.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

#include <map>
#include <vector>

class QWidget;

namespace kez {

struct FieldSpec {
  int id;
  QString label;
};

enum class CrossSection { Microstrip, CoupledMicrostrip, Stripline, CoupledStripline, CoaxialCable };

struct FormSpec {
  std::vector<FieldSpec> dimensions; // the fields before P and the frequency
  bool coupled = false;              // Z0/K and Zo/Ze chosen by the radio buttons 1153 and 1154
  std::vector<FieldSpec> substrateRequired;
  std::vector<FieldSpec> substrateOptional;
  bool coaxialMetal = false; // only the bottom metal row, without its thickness
  CrossSection picture = CrossSection::Microstrip;
};

// Control numbers the forms share.
namespace ctl {
inline constexpr int W = 1000, Z0 = 1002, H = 1004, ER = 1006, Msat = 1008, Tanm = 1010, HU = 1012,
                     TAND = 1014, Mrem = 1016, RGH = 1018, F = 1020, E = 1022, P = 1024, K = 1026, Zo = 1028,
                     Ze = 1030, S = 1032, B = 1052, DO = 1068, D = 1070;
inline constexpr int ResistivityUnit = 1114, DimUnit = 1115, FreqUnit = 1116, ImpedanceUnit = 1117,
                     LengthUnit = 1118, Analysis = 1119, Synthesis = 1120, Picture = 1123,
                     ThicknessLabel = 1132, OutputBox = 1141, AddMetal = 1145, F2 = 1146, Autocalc = 1149,
                     ResetAll = 1151, Radio1 = 1153, Radio2 = 1154;
// Per layer (bottom, middle, top): name combo, code, resistivity, thickness, Reset.
inline constexpr int LayerName[3] = {1108, 1110, 1112};
inline constexpr int LayerCode[3] = {1109, 1111, 1113};
inline constexpr int LayerResistivity[3] = {1034, 1036, 1038};
inline constexpr int LayerThickness[3] = {1035, 1037, 1039};
inline constexpr int LayerReset[3] = {1142, 1143, 1144};
} // namespace ctl

// Builds the form into host (which gets a grid of the groups) and records every numbered control.
void BuildForm(QWidget &host, const FormSpec &spec, std::map<int, QWidget *> &controls);

// The structure's cross-section.
QPixmap CrossSectionPicture(CrossSection kind);
// The images of the Autocalc button (on and off) and of Reset All.
QIcon AutocalcIcon(bool on);
QIcon ResetAllIcon();

} // namespace kez
