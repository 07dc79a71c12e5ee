// The document templates: title, file filter, extension and the form view of each structure.
#include "kez/gui/forms/doc_templates.h"

#include <QFileInfo>
#include <QStringList>

#include "kez/gui/base/kez_app_state.h"
#include "kez/gui/forms/structure_forms.h"

namespace kez {

namespace {

std::array<DocTemplate, kTemplateCount> makeTemplates() {
  return {{
      {129, QStringLiteral("Microstrip"), QStringLiteral("Microstrip Files (*.tl1)"), QStringLiteral(".tl1"),
       true, StructureFormFactory(1)},
      {130, QStringLiteral("Edge-coupled Symmetric Microstrip  (CPL)"),
       QStringLiteral("Edge-coupled Symmetric Files (*.tl2)"), QStringLiteral(".tl2"), true,
       StructureFormFactory(2)},
      {161, QStringLiteral("Stripline"), QStringLiteral("Stripline Files (*.tl4)"), QStringLiteral(".tl4"),
       true, StructureFormFactory(3)},
      {162, QStringLiteral("Edge-coupled Symmetric Stripline   (CPL)"),
       QStringLiteral("Edge-coupled Symmetric Stripline Files (*.tl5)"), QStringLiteral(".tl5"), true,
       StructureFormFactory(4)},
      {269, QStringLiteral("Coaxial Cable"), QStringLiteral("Coaxial Cable Files (*.t17)"),
       QStringLiteral(".t17"), false, StructureFormFactory(5)},
  }};
}

} // namespace

std::array<DocTemplate, kTemplateCount> &docTemplates() {
  static std::array<DocTemplate, kTemplateCount> templates = makeTemplates();
  return templates;
}

const DocTemplate &templateOf(int32_t structureIndex) {
  return docTemplates()[static_cast<std::size_t>(ClampStructureIndex(structureIndex) - 1)];
}

void SetViewFactory(int32_t structureIndex, ViewFactory factory) {
  if (structureIndex < 1 || structureIndex > kTemplateCount)
    return;
  docTemplates()[static_cast<std::size_t>(structureIndex - 1)].viewFactory =
      factory ? std::move(factory) : StructureFormFactory(structureIndex);
}

int32_t structureForFile(const QString &fileName) {
  const QString suffix = QLatin1Char('.') + QFileInfo(fileName).suffix();
  for (int i = 0; i < kTemplateCount; ++i)
    if (suffix.compare(docTemplates()[static_cast<std::size_t>(i)].extension, Qt::CaseInsensitive) == 0)
      return i + 1;
  return 0;
}

QString allDocumentFilters() {
  QStringList filters;
  QStringList patterns;
  for (const DocTemplate &t : docTemplates()) {
    filters << t.filter;
    patterns << QLatin1Char('*') + t.extension;
  }
  filters.prepend(QStringLiteral("KEZ Documents (%1)").arg(patterns.join(QLatin1Char(' '))));
  filters << QStringLiteral("All Files (*)");
  return filters.join(QStringLiteral(";;"));
}

} // namespace kez
