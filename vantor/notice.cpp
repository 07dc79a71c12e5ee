// The notice sink of the instrument link.
#include "vantor/notice.h"

#include <cstdio>
#include <string>

namespace vantor {

namespace {

VantorNoticeSink &currentSink() {
  static VantorNoticeSink sink;
  return sink;
}

} // namespace

void SetVantorNoticeSink(VantorNoticeSink sink) { currentSink() = std::move(sink); }

void VantorNotice(std::string_view text) {
  if (currentSink()) {
    currentSink()(text);
    return;
  }
  std::fprintf(stderr, "vantor: %.*s\n", static_cast<int>(text.size()), text.data());
}

} // namespace vantor
