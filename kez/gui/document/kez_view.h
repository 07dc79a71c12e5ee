// The base of every structure view: the seam through which the forms plug into the document
// templates. A view is created by its template's factory and shown in a child frame.
#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>

class QPrinter;

namespace kez {

class CKEZDoc;

class CKezView : public QWidget {
  Q_OBJECT
public:
  CKezView(CKEZDoc &doc, QWidget *parent = nullptr);
  ~CKezView() override;

  CKEZDoc &document() const { return doc_; }
  // Called once when the view is first shown in its frame: starts the engine for this view.
  virtual void OnInitialUpdate() = 0;
  // Exchanges the form's fields with the document (save = fields into the document).
  virtual void UpdateData(bool save) = 0;
  // Prints the view on the printer.
  virtual void PrintView(QPrinter &printer) = 0;
  // Computes the document's line again in place of the output it was saved with, so that a
  // printed figure is the one the program computes now. False when nothing was computed (the
  // form has said why).
  virtual bool ComputeForPrint() { return true; }
  // The engine mode of this view: 0 the line program, else the coupler program.
  virtual int32_t engineMode() const { return 0; }

private:
  CKEZDoc &doc_;
  QPointer<CKEZDoc> alive_; // the document may be gone first when both are deleted later
};

} // namespace kez
