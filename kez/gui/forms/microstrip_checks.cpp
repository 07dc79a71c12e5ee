// The microstrip field rules.
#include "kez/gui/forms/microstrip_checks.h"

#include "kez/gui/forms/kez_base_view.h"
#include "linephys/dispersion_range.h"

namespace kez {

bool CheckMicrostripField(CKezBaseView &view, int id, const QString &text, bool magnetic) {
  if (text.isEmpty())
    return true;
  if (id == ctl::W) {
    const double h = CNumber(view.GetFieldText(ctl::H));
    if (h <= 0.0)
      return true; // no ratio without a height; H itself is a required field
    const double ratio = CNumber(text) / h;
    const bool tooWide =
        view.mode() == CKezFormView::kAnalysisCode && linephys::OutsideAbove(ratio, kMaxWidthRatio);
    if (tooWide || linephys::OutsideBelow(ratio, kMinWidthRatio))
      return view.Confirm(61530, id);
  } else if (id == ctl::ER) {
    const double er = CNumber(text);
    if (linephys::OutsideAbove(er, kMaxPermittivity) || linephys::OutsideBelow(er, kMinPermittivity))
      return view.Confirm(61530, id);
  } else if (id == ctl::F) {
    const double f = CNumber(view.FreqToMHz(text));
    if (magnetic && CNumber(view.GetFieldText(ctl::Msat)) * kGyromagneticMHzPerGauss > f) {
      view.Refuse(61453, id);
      return false;
    }
    const double hMils = CNumber(view.LengthToMils(view.GetFieldText(ctl::H)));
    if (linephys::OutsideAbove(hMils * f, kMaxFreqHeightProduct))
      return view.Confirm(61530, id);
  }
  return true;
}

} // namespace kez
