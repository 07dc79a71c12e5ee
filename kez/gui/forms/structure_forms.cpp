// The structure forms' factories.
#include "kez/gui/forms/structure_forms.h"

#include "kez/gui/forms/structure_form.h"

namespace kez {

ViewFactory StructureFormFactory(int32_t structure) {
  const StructureRow *row = FindStructureRow(structure);
  if (row == nullptr)
    return {};
  return [row](CKEZDoc &doc, QWidget *parent) -> CKezView * {
    // The child frame that shows the form takes it over.
    return new CStructureFormView(doc, *row, parent);
  };
}

} // namespace kez
