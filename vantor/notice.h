// Where the instrument link's warnings go: a sink the caller may replace (stderr by default).
#pragma once

#include <functional>
#include <string_view>

namespace vantor {

using VantorNoticeSink = std::function<void(std::string_view)>;

// Installs sink; an empty one restores the default ("vantor: TEXT" on stderr).
void SetVantorNoticeSink(VantorNoticeSink sink);
void VantorNotice(std::string_view text);

} // namespace vantor
