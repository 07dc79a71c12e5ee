// The message-box door of the program and the lookup of our own message texts.
#include "kez/gui/ui_notifier.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QRegularExpression>

#include <cstdlib>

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

constexpr int32_t kKeysPerFile = 10000;

QString lookupText(int32_t key) {
  const char *dir = std::getenv("WXERRMSGDIR");
  if (dir == nullptr || *dir == '\0')
    return QString();
  const QString name = QStringLiteral("%1/b%2.err")
                           .arg(QString::fromLocal8Bit(dir))
                           .arg((key / kKeysPerFile) * kKeysPerFile, 7, 10, QLatin1Char('0'));
  QFile f(name);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
    return QString();
  const QByteArray prefix = QByteArray::number(key) + '|';
  while (!f.atEnd()) {
    const QByteArray line = f.readLine();
    if (line.startsWith(prefix))
      return QString::fromUtf8(line.mid(prefix.size()))
          .trimmed()
          .replace(QStringLiteral("\\n"), QStringLiteral("\n"));
  }
  return QString();
}

} // namespace

UiNotifier &uiNotifier() {
  static UiNotifier notifier{showBox, askSaveFileName};
  return notifier;
}

void uiShow(UiBoxKind kind, const QString &text, const QString &title) {
  QString t = title;
  if (t.isEmpty())
    t = QApplication::applicationDisplayName();
  if (t.isEmpty())
    t = QStringLiteral("KEZ");
  if (uiNotifier().show)
    uiNotifier().show(kind, t, text);
}

QString uiSaveFileName(const QString &caption, const QString &proposal, const QString &filter) {
  return uiNotifier().saveFileName ? uiNotifier().saveFileName(caption, proposal, filter) : QString();
}

QString guiMessage(int32_t key, const QStringList &args) {
  QString text = lookupText(key);
  if (text.isEmpty()) {
    // The message directory is missing: still say which message it was and with what.
    text = QStringLiteral("Message %1").arg(key);
    for (const QString &a : args)
      text += QStringLiteral(": ") + a;
    return text;
  }
  static const QRegularExpression conversion(QStringLiteral("%[-+ #0]*[0-9]*(\\.[0-9]+)?[sdigfeu]"));
  QString out;
  qsizetype from = 0;
  qsizetype next = 0;
  auto it = conversion.globalMatch(text);
  while (it.hasNext()) {
    const auto m = it.next();
    out += text.mid(from, m.capturedStart() - from);
    out += next < args.size() ? args[next++] : QString();
    from = m.capturedEnd();
  }
  out += text.mid(from);
  return out;
}

} // namespace kez
