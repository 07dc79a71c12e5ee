// The five document templates of the program, in registration order: each names its structure,
// its file filter and extension, and the factory of the view that shows a document of it. The
// structure forms replace the placeholder factories through SetViewFactory.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <functional>

class QWidget;

namespace kez {

class CKEZDoc;
class CKezView;

using ViewFactory = std::function<CKezView *(CKEZDoc &doc, QWidget *parent)>;

struct DocTemplate {
  int32_t resource;     // menu, icon and document-string number of the template
  QString title;        // "Microstrip", ...
  QString filter;       // "Microstrip Files (*.tl1)"
  QString extension;    // ".tl1"
  bool substrateExport; // the substrate commands apply to this structure
  ViewFactory viewFactory;
};

inline constexpr int kTemplateCount = 5;

// Index 0..4 holds structure 1..5.
std::array<DocTemplate, kTemplateCount> &docTemplates();
const DocTemplate &templateOf(int32_t structureIndex);
// Installs the view of structure 1..5; an empty factory restores the placeholder. The forms are
// installed before CKezApp::InitInstance opens the first document.
void SetViewFactory(int32_t structureIndex, ViewFactory factory);
// The structure whose extension a file name carries (case-blind), or 0.
int32_t structureForFile(const QString &fileName);
// All document filters, for the open and save dialogs.
QString allDocumentFilters();

} // namespace kez
