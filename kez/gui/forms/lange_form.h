// The coupler form: the inputs of the interdigitated (Lange) coupler program on one page. A
// synthesis takes the coupling, the system impedance, the substrate and the strip count and
// fills in the strip width and spacing; an analysis takes the whole geometry, the centre
// frequency, the length and the parasitics and reports the coupler's characteristics. Each run
// answers the coupler program's dialogue line by line through the connection in coupler mode.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <cstdint>

#include "kez/gui/base/engine_connection.h"
#include "kez/gui/base/ui_notifier.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;

namespace kez {

// The fields of the coupler form, in the order they are laid out.
enum class LangeField : int32_t {
  H,          // substrate height
  ER,         // relative permittivity
  T,          // conductor thickness
  TanD,       // loss tangent (analysis)
  Strips,     // number of full strips
  Coupling,   // coupling in dB (synthesis)
  Z0,         // system impedance (synthesis) and line impedance (analysis)
  W,          // strip width
  S,          // strip spacing
  Substrips,  // substrips per strip (analysis; 10 when empty)
  F0,         // centre frequency in MHz (analysis)
  Length,     // physical length (analysis; 0 estimates it)
  Wires,      // number of bond wires (analysis; empty: no wires)
  WireDiam,   // bond-wire diameter
  WireSep,    // bond-wire separation
  FeedWidth,  // width of the feeding line (analysis; empty: no discontinuity)
  SweepStart, // frequency sweep in MHz (analysis; empty: no sweep)
  SweepStop,
  SweepStep,
  Count
};
inline constexpr int kLangeFieldCount = static_cast<int>(LangeField::Count);

// The texts of the form's fields and its unit choice.
struct LangeInputs {
  bool metric = false; // lengths in mm, else in mils
  std::array<QString, kLangeFieldCount> text;
  QString &operator[](LangeField f) { return text[static_cast<std::size_t>(f)]; }
  const QString &operator[](LangeField f) const { return text[static_cast<std::size_t>(f)]; }
};

// The label of a field as the form shows it.
QString LangeFieldLabel(LangeField f);

// The answer lines of one run, from "RES" to "END". A field the run needs that does not hold a
// number is named in missing and no lines are returned.
QStringList LangeSynthesisDeck(const LangeInputs &in, LangeField *missing);
QStringList LangeAnalysisDeck(const LangeInputs &in, LangeField *missing);

class CLangeFormView : public QWidget {
  Q_OBJECT
public:
  explicit CLangeFormView(QWidget *parent = nullptr, UiNotifier *notifier = nullptr);

  QLineEdit *field(LangeField f) const { return fields_[static_cast<std::size_t>(f)]; }
  QComboBox *units() const { return units_; }
  QListWidget *output() const { return output_; }
  // The text of a result as the last run reported it ("W", "S", "Z0", "K", "ZE", "ZO", "E").
  QString result(const QString &key) const;

  LangeInputs inputs() const;
  // Both run the coupler program; false when a field was refused and nothing was sent.
  bool OnSynthesis();
  bool OnAnalysis();

private:
  bool run(const QStringList &deck, LangeField missing);
  void showOutput();

  std::array<QLineEdit *, kLangeFieldCount> fields_{};
  std::array<QLabel *, 7> results_{};
  QComboBox *units_ = nullptr;
  QListWidget *output_ = nullptr;
  CEngConnection connection_;
  UiNotifier *notifier_;
};

} // namespace kez
