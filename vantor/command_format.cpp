// The checked command formatter.
#include "vantor/command_format.h"

#include "vantor/instdef.h"

#include <cstdio>
#include <cstring>

namespace vantor {

namespace {

constexpr const char *kFlags = "-+ #0";
constexpr const char *kIntegerConversions = "diuoxX";
constexpr const char *kRealConversions = "eEfFgG";
// Width and precision take at most this many digits.
constexpr std::size_t kMaxSpecDigits = 3;

bool oneOf(char c, const char *set) { return c != '\0' && std::strchr(set, c) != nullptr; }

int conversionType(char c) {
  if (oneOf(c, kIntegerConversions))
    return kSlotInteger;
  if (oneOf(c, kRealConversions))
    return kSlotReal;
  if (c == 'c')
    return kSlotText;
  return 0;
}

// Formats one conversion (spec without a length modifier) with its argument.
std::string formatOne(const std::string &spec, char conversion, const CommandArg &arg) {
  char out[kCommandTextMax + 2];
  int n = 0;
  if (conversion == 'd' || conversion == 'i')
    n = std::snprintf(out, sizeof out, spec.c_str(), arg.integer);
  else if (conversion == 'c')
    n = std::snprintf(out, sizeof out, spec.c_str(),
                      static_cast<int>(static_cast<unsigned char>(arg.character)));
  else if (oneOf(conversion, kIntegerConversions))
    n = std::snprintf(out, sizeof out, spec.c_str(), static_cast<unsigned>(arg.integer));
  else
    n = std::snprintf(out, sizeof out, spec.c_str(), arg.real);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof out)
    return std::string(kCommandTextMax + 1, ' '); // too long in any case
  return std::string(out, static_cast<std::size_t>(n));
}

std::size_t skipDigits(std::string_view s, std::size_t i) {
  while (i < s.size() && s[i] >= '0' && s[i] <= '9')
    ++i;
  return i;
}

} // namespace

std::optional<std::string> FormatCommandText(std::string_view format, std::span<const CommandArg> args,
                                             std::string &why) {
  std::string result;
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      result += format[i];
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      result += '%';
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < format.size() && oneOf(format[j], kFlags))
      ++j;
    std::size_t digitsEnd = skipDigits(format, j);
    bool tooManyDigits = digitsEnd - j > kMaxSpecDigits;
    j = digitsEnd;
    if (j < format.size() && format[j] == '.') {
      digitsEnd = skipDigits(format, j + 1);
      tooManyDigits = tooManyDigits || digitsEnd - (j + 1) > kMaxSpecDigits;
      j = digitsEnd;
    }
    const std::string spec(format.substr(i, j - i));
    bool longModifier = false;
    if (j < format.size() && format[j] == 'l') {
      longModifier = true;
      ++j;
    }
    const char conversion = j < format.size() ? format[j] : '\0';
    const int type = conversionType(conversion);
    if (type == 0 || tooManyDigits || (longModifier && type == kSlotText)) {
      why = "conversion \"" + std::string(format.substr(i, j + 1 - i)) + "\" is not allowed";
      return std::nullopt;
    }
    if (next >= args.size()) {
      why = "more conversions than placeholders";
      return std::nullopt;
    }
    if (args[next].type != type) {
      why = "conversion \"" + std::string(format.substr(i, j + 1 - i)) + "\" does not fit its placeholder";
      return std::nullopt;
    }
    result += formatOne(spec + conversion, conversion, args[next++]);
    if (result.size() > kCommandTextMax)
      break;
    i = j;
  }
  if (result.size() > kCommandTextMax) {
    why = "the command is longer than 255 characters";
    return std::nullopt;
  }
  if (next != args.size()) {
    why = "fewer conversions than placeholders";
    return std::nullopt;
  }
  return result;
}

} // namespace vantor
