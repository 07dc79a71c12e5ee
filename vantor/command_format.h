// Checked formatting of command texts from the definition file: the text is a printf-style
// format, but it is user-edited, so only conversions that match the record's slots are run.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantor {

struct CommandArg {
  int type = 0; // kSlotInteger, kSlotReal or kSlotText
  int integer = 0;
  double real = 0.0;
  char character = '\0';
};

// The longest formatted command.
inline constexpr std::size_t kCommandTextMax = 255;

// The formatted text, or nothing when the format holds a conversion we do not run, a
// conversion whose type differs from its argument's, a count that differs from the
// arguments', or a result over 255 characters; why then says which.
std::optional<std::string> FormatCommandText(std::string_view format, std::span<const CommandArg> args,
                                             std::string &why);

} // namespace vantor
