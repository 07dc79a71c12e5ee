// Where the program's message boxes go. The default shows QMessageBox; tests install a collector
// so that every text a user would see can be checked without a modal box.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class QWidget;

namespace kez {

enum class UiBoxKind { Information, Warning, Error };

struct UiNotifier {
  std::function<void(UiBoxKind kind, const QString &title, const QString &text)> show;
  // A save-file question: the chosen path, or empty when cancelled.
  std::function<QString(const QString &caption, const QString &proposal, const QString &filter)> saveFileName;
};

// The one notifier of the process.
UiNotifier &uiNotifier();
// Shows a box through the current notifier; an empty title means the application title.
void uiShow(UiBoxKind kind, const QString &text, const QString &title = QString());
// The same through a given notifier.
void uiShow(UiNotifier &notifier, UiBoxKind kind, const QString &text, const QString &title = QString());

// Asks for a file to save to through the current notifier.
QString uiSaveFileName(const QString &caption, const QString &proposal, const QString &filter);

// A text of our message set, looked up and expanded by the message layer (its search path, its
// checked conversions): each conversion takes the next argument in turn.
QString guiMessage(int32_t key, const QStringList &args = {});

} // namespace kez
