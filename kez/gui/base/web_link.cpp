// The web link.
#include "kez/gui/base/web_link.h"

#include <QDesktopServices>

#ifndef KEZ85_WEB_ADDRESS
// Hands an address compiled into the program to the desktop or to an installed opener, after an
// optional check that can stop the launch before either is called.
#define KEZ85_WEB_ADDRESS "https://www.example.com/kez85"
#endif

namespace kez {

QUrl WebLink::address() { return QUrl(QStringLiteral(KEZ85_WEB_ADDRESS)); }

bool WebLink::HasBrowser() const { return !handlerCheck || handlerCheck(); }

bool WebLink::Launch() const {
  if (!HasBrowser())
    return false;
  return opener ? opener(address()) : QDesktopServices::openUrl(address());
}

WebLink &webLink() {
  static WebLink link;
  return link;
}

} // namespace kez
