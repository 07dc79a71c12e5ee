// The structure forms' factories.
#include "kez/gui/structure_forms.h"

#include "kez/gui/coax_view.h"
#include "kez/gui/microstrip_cs_view.h"
#include "kez/gui/microstrip_view.h"
#include "kez/gui/stripline_ec_view.h"
#include "kez/gui/stripline_view.h"

namespace kez {

namespace {

template <class Form> CKezView *makeForm(CKEZDoc &doc, QWidget *parent) {
  // The child frame that shows the form takes it over.
  return new Form(doc, parent);
}

} // namespace

ViewFactory StructureFormFactory(int32_t structure) {
  switch (structure) {
  case 1:
    return makeForm<CMicrostripView>;
  case 2:
    return makeForm<CMicrostripCSView>;
  case 3:
    return makeForm<CStriplineView>;
  case 4:
    return makeForm<CStriplineECView>;
  case 5:
    return makeForm<CCoaxialCableView>;
  default:
    return {};
  }
}

} // namespace kez
