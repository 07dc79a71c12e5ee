// Required impedances and result keys of the edge-coupled forms.
#include "kez/gui/coupled_results.h"

#include <QRadioButton>

#include "kez/gui/kez_form_view.h"

namespace kez {

// Picks the fields that synthesis must have from the state of the second radio button, and maps a
// result key to its field by the first letter, or the first two for impedances.
std::vector<int> CoupledSynthesisFields(const CKezFormView &view) {
  // When the view has no such button the cast gives null, and Z0 with K is the answer.
  const auto *second = qobject_cast<const QRadioButton *>(view.control(ctl::Radio2));
  if (second != nullptr && second->isChecked())
    return {ctl::Zo, ctl::Ze};
  return {ctl::Z0, ctl::K};
}

int CoupledResultTarget(const QString &key) {
  if (key.isEmpty() || key.contains(QLatin1Char('/')))
    return 0; // "W/" is a ratio, not a width
  switch (key[0].toUpper().unicode()) {
  case 'E':
    return ctl::E;
  case 'P':
    return ctl::P;
  case 'W':
    return ctl::W;
  case 'S':
    return ctl::S;
  case 'K':
    return ctl::K;
  case 'Z': {
    // A bare "Z" has no second character to read.
    if (key.size() < 2)
      return 0;
    const QChar second = key[1].toUpper();
    if (second == QLatin1Char('0'))
      return ctl::Z0;
    if (second == QLatin1Char('E'))
      return ctl::Ze;
    if (second == QLatin1Char('O'))
      return ctl::Zo;
    return 0;
  }
  default:
    return 0;
  }
}

} // namespace kez
