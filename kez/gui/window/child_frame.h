// The window of one structure form inside the main frame. New forms take the size kept in the
// settings; a closing form writes its size back, and the last view of a document closes it.
#pragma once

#include <QMdiSubWindow>

#include <functional>

namespace kez {

class CKEZDoc;
class CKezView;

class CChildFrame : public QMdiSubWindow {
  Q_OBJECT
public:
  explicit CChildFrame(CKezView *view, QWidget *parent = nullptr);

  CKezView *view() const { return view_; }
  CKEZDoc &document() const;
  // Asked before the last view of a modified document closes; false keeps the window open.
  std::function<bool(CKEZDoc &)> canCloseDocument;
  // Called after the last view of a document has closed it.
  std::function<void(CKEZDoc &)> documentClosed;

protected:
  void closeEvent(QCloseEvent *event) override;

private:
  CKezView *view_;
};

} // namespace kez
