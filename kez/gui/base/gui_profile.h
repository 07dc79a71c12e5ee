// KEZ85.INI, the per-user settings file of the program, read and written through the platform's
// INI module. Missing keys and values that are not numbers give the caller's default.
#pragma once

#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

namespace kez {

struct GuiProfile {
  QString path; // empty until start-up has found the home directory
};

// The one settings file of the process.
GuiProfile &guiProfile();

QString profileString(const QString &section, const QString &key, const QString &fallback = QString());
int32_t profileInt(const QString &section, const QString &key, int32_t fallback);
bool profileWriteString(const QString &section, const QString &key, const QString &value);
bool profileWriteInt(const QString &section, const QString &key, int32_t value);
// Several keys of one section in one rewrite of the file, in order.
bool profileWriteStrings(const QString &section, const std::vector<std::pair<QString, QString>> &values);

inline const QString kLatestSetup = QStringLiteral("Latest setup");

} // namespace kez
