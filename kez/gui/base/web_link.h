// The maker's web address and the door to the user's browser. The address is fixed when the
// program is built; nothing is taken from configurable text and started as a command.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace kez {

struct WebLink {
  // Whether some handler for web addresses exists; empty means assume yes.
  std::function<bool()> handlerCheck;
  // Opens an address; the default is QDesktopServices::openUrl.
  std::function<bool(const QUrl &)> opener;

  static QUrl address();
  bool HasBrowser() const;
  // Opens the address; false when that fails.
  bool Launch() const;
};

// The program's one web link.
WebLink &webLink();

} // namespace kez
