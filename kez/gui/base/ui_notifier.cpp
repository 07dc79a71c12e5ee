// The message-box door of the program and the lookup of our own message texts.
#include "kez/gui/base/ui_notifier.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>

#include <charconv>
#include <string>
#include <vector>

#include "common/msg/message_args.h"
#include "common/msg/message_files.h"

namespace kez {

namespace {

void showBox(UiBoxKind kind, const QString &title, const QString &text) {
  QWidget *parent = QApplication::activeWindow();
  switch (kind) {
  case UiBoxKind::Information:
    QMessageBox::information(parent, title, text);
    break;
  case UiBoxKind::Warning:
    QMessageBox::warning(parent, title, text);
    break;
  case UiBoxKind::Error:
    QMessageBox::critical(parent, title, text);
    break;
  }
}

QString askSaveFileName(const QString &caption, const QString &proposal, const QString &filter) {
  QFileDialog dialog(QApplication::activeWindow(), caption, proposal, filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(QStringLiteral("txt"));
  dialog.selectFile(proposal);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return QString();
  return dialog.selectedFiles().front();
}

// An argument typed for the conversion that takes it: the forms hand numbers over as text, and
// the checked expansion of the message layer wants an integer for %d and a real for %g.
common::MessageArg typedArg(const QString &text, common::MessageConvClass cls) {
  const std::string bytes = text.toStdString();
  const char *first = bytes.data();
  const char *last = first + bytes.size();
  if (cls == common::kClassInt) {
    int64_t v = 0;
    const auto r = std::from_chars(first, last, v);
    if (r.ec == std::errc() && r.ptr == last)
      return common::MessageArg::Int(v);
  } else if (cls == common::kClassReal) {
    double v = 0;
    const auto r = std::from_chars(first, last, v);
    if (r.ec == std::errc() && r.ptr == last)
      return common::MessageArg::Double(v);
  }
  return common::MessageArg::Text(bytes);
}

} // namespace

UiNotifier &uiNotifier() {
  static UiNotifier notifier{showBox, askSaveFileName};
  return notifier;
}

void uiShow(UiBoxKind kind, const QString &text, const QString &title) {
  uiShow(uiNotifier(), kind, text, title);
}

void uiShow(UiNotifier &notifier, UiBoxKind kind, const QString &text, const QString &title) {
  QString t = title;
  if (t.isEmpty())
    t = QApplication::applicationDisplayName();
  if (t.isEmpty())
    t = QStringLiteral("KEZ");
  if (notifier.show)
    notifier.show(kind, t, text);
}

QString uiSaveFileName(const QString &caption, const QString &proposal, const QString &filter) {
  return uiNotifier().saveFileName ? uiNotifier().saveFileName(caption, proposal, filter) : QString();
}

QString guiMessage(int32_t key, const QStringList &args) {
  // One lookup for the whole program: the message layer's search path and list rule.
  const std::string text = common::errmsg_text(key);
  std::vector<common::MessageArg> typed;
  std::size_t pos = text.find('%');
  for (const QString &a : args) {
    while (pos != std::string::npos && text.compare(pos, 2, "%%") == 0)
      pos = text.find('%', pos + 2);
    const std::string_view conv =
        pos == std::string::npos ? std::string_view{} : common::msgfmt_conversion(text, pos);
    typed.push_back(typedArg(a, conv.empty() ? common::kClassText : common::msgfmt_class(conv)));
    if (pos != std::string::npos)
      pos = text.find('%', pos + conv.size());
  }
  std::string out = common::msgfmt_expand_positional(text, typed, common::kMsgVarargMax, key);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
    out.pop_back();
  return QString::fromStdString(out);
}

} // namespace kez
