// Settings access for the desktop program over the private-profile INI files of the platform.
#include "kez/gui/base/gui_profile.h"

#include "platform/ini.h"

namespace kez {

namespace {
std::string latin(const QString &s) { return s.toStdString(); }
} // namespace

GuiProfile &guiProfile() {
  static GuiProfile profile;
  return profile;
}

QString profileString(const QString &section, const QString &key, const QString &fallback) {
  if (guiProfile().path.isEmpty())
    return fallback;
  const auto v = platform::iniFind(latin(guiProfile().path), latin(section), latin(key));
  return v ? QString::fromStdString(*v) : fallback;
}

int32_t profileInt(const QString &section, const QString &key, int32_t fallback) {
  bool ok = false;
  const int32_t v = profileString(section, key).trimmed().toInt(&ok);
  return ok ? v : fallback;
}

bool profileWriteString(const QString &section, const QString &key, const QString &value) {
  if (guiProfile().path.isEmpty())
    return false;
  return platform::iniWriteString(latin(guiProfile().path), latin(section), latin(key), latin(value));
}

bool profileWriteInt(const QString &section, const QString &key, int32_t value) {
  return profileWriteString(section, key, QString::number(value));
}

bool profileWriteStrings(const QString &section, const std::vector<std::pair<QString, QString>> &values) {
  if (guiProfile().path.isEmpty())
    return false;
  std::vector<std::pair<std::string, std::string>> plain;
  plain.reserve(values.size());
  for (const auto &[key, value] : values)
    plain.emplace_back(latin(key), latin(value));
  return platform::iniWriteStrings(latin(guiProfile().path), latin(section), plain);
}

} // namespace kez
