// Required impedances of the edge-coupled forms.
#include "kez/gui/forms/coupled_results.h"

#include <QRadioButton>

#include "kez/gui/forms/kez_form_view.h"

namespace kez {

std::vector<int> CoupledSynthesisFields(const CKezFormView &view) {
  const auto *second = qobject_cast<const QRadioButton *>(view.control(ctl::Radio2));
  if (second != nullptr && second->isChecked())
    return {ctl::Zo, ctl::Ze};
  return {ctl::Z0, ctl::K};
}

} // namespace kez
