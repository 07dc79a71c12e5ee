// Typed argument lists and keyed formatting. A message text comes from a file that anyone can
// edit, so no conversion in it is ever passed to printf as written: each one is parsed, checked
// against the kind of the argument it takes and rebuilt with the length modifier that kind needs.
#include "common/msg/message_args.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/message_files.h"
#include "common/msg/messages.h"
#include "common/msgkeys.h"
#include "platform/own_temporary.h"

namespace common {

namespace {

// Length modifiers and "n" are left out of this set, so the search for a conversion's end runs
// past them. In "%n items" the piece taken is "%n i", which the classification then refuses.
constexpr std::string_view kConversionEnds = "EGXcdefgiopsux";
constexpr int kMaxFieldWidth = static_cast<int>(kMsgTypedMax); // longer fields are cut anyway

// A conversion taken apart: flags, width, precision and the conversion letter. Length modifiers
// are dropped; the stored kind decides the width of the value passed.
struct ConversionSpec {
  std::string flags;
  // -1 means that the text gave no number. This keeps "%f" apart from "%.f", whose precision is 0
  // and must be written back.
  int width = -1;
  int precision = -1;
  char letter = 0;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Moves i past all the digits but caps the value at every step, so a very long number cannot
// overflow the int. Without a digit at i it returns 0, which is what C means by a lone "." as
// precision.
int readNumber(std::string_view text, size_t &i) {
  int value = 0;
  while (i < text.size() && isDigit(text[i])) {
    value = std::min(kMaxFieldWidth, value * 10 + (text[i] - '0'));
    ++i;
  }
  return value;
}

// Reads flags, width, precision and length modifiers strictly in that order, and then exactly one
// letter. "%-08.3lf" gives flags "-0", width 8, precision 3 and letter f, with the "l" skipped.
std::optional<ConversionSpec> parseConversion(std::string_view conv) {
  if (conv.size() < 2 || conv.front() != '%')
    return std::nullopt;
  ConversionSpec spec;
  size_t i = 1;
  while (i < conv.size() && std::string_view("-+ #0").find(conv[i]) != std::string_view::npos) {
    // Keeping each flag once bounds the rebuilt format, however often the text repeats one.
    if (spec.flags.find(conv[i]) == std::string::npos)
      spec.flags.push_back(conv[i]);
    ++i;
  }
  if (i < conv.size() && isDigit(conv[i]))
    spec.width = readNumber(conv, i);
  if (i < conv.size() && conv[i] == '.') {
    ++i;
    spec.precision = readNumber(conv, i);
  }
  while (i < conv.size() && std::string_view("hlLqjzt").find(conv[i]) != std::string_view::npos)
    ++i;
  // The letter must be the last character. The test also catches a conversion that ended early:
  // for "%5" i is 2 and the size is 2, so conv[i] is not read past the end.
  if (i + 1 != conv.size())
    return std::nullopt; // anything else ("*", "$", "n", ...) is refused
  spec.letter = conv[i];
  if (kConversionEnds.find(spec.letter) == std::string_view::npos)
    return std::nullopt;
  return spec;
}

// Flags outside flagsAllowed are dropped, because C leaves some pairs of flag and letter
// undefined, such as "#" with d or "0" with s. The caller's modifier must match the type it passes
// to snprintf: "%5ld" with "ll" becomes "%5lld".
std::string buildFormat(const ConversionSpec &spec, std::string_view flagsAllowed,
                        std::string_view lengthModifier, char letter) {
  std::string format = "%";
  for (char f : spec.flags) {
    if (flagsAllowed.find(f) != std::string_view::npos)
      format.push_back(f);
  }
  if (spec.width >= 0)
    format += std::to_string(spec.width);
  if (spec.precision >= 0)
    format += "." + std::to_string(spec.precision);
  format += lengthModifier;
  format.push_back(letter);
  return format;
}

// snprintf into a bounded buffer; "?" when the C library refuses the conversion.
template <class T> void appendFormatted(std::string &out, const std::string &format, T value) {
  std::vector<char> buffer(kMsgTypedMax);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const int written = std::snprintf(buffer.data(), buffer.size(), format.c_str(), value);
#pragma GCC diagnostic pop
  if (written < 0) {
    out += '?';
    return;
  }
  // snprintf returns the length the full text would have had, so a cut text is limited to what the
  // buffer holds without its terminating NUL.
  out.append(buffer.data(), std::min(static_cast<size_t>(written), buffer.size() - 1));
}

// Writes straight to stderr, not through the message routines, so a faulty message text does not
// set off another expansion. The views need not end in a NUL, hence the explicit lengths.
void reportBadConversion(std::string_view conv, std::string_view text, int32_t key) {
  std::fprintf(stderr, "Error conversion string: %.*s found in \n", static_cast<int>(conv.size()),
               conv.data());
  std::fprintf(stderr, "error message: %.*s\nkey: %d\n", static_cast<int>(text.size()), text.data(), key);
}

// Integers and reals are never converted into each other. The character class fits no kind, so
// "%c" prints "?" and leaves the arguments alone.
bool kindFits(int32_t convClass, int32_t kind) {
  switch (convClass) {
  case kClassReal:
    return kind == kArgReal || kind == kArgDouble;
  case kClassInt:
    return kind == kArgInt;
  case kClassText:
    return kind == kArgText;
  default:
    return false;
  }
}

// The class of a conversion as used for formatting: the classification rules plus the parse
// that formatting needs; anything the parse refuses counts as invalid.
MessageConvClass usableClass(std::string_view conv) {
  const MessageConvClass cls = msgfmt_class(conv);
  if (cls == kClassInvalid || cls == kClassNone)
    return cls;
  // The classification alone is too lenient for formatting: it accepts "%-*d" as an integer
  // because of the leading flag, and the parse then refuses the "*".
  return parseConversion(conv) ? cls : kClassInvalid;
}

// Leaves at most limit - 1 characters, as a C buffer of that size would hold. A limit of 0 changes
// nothing.
void cutTo(std::string &text, size_t limit) {
  if (limit > 0 && text.size() > limit - 1)
    text.resize(limit - 1);
}

// Shared engine argument list (MsgInit).
struct EngineArgs {
  MessageArgs list;
};

EngineArgs &engineArgs() {
  static EngineArgs block;
  return block;
}

// ResetErrorReport sets the current pointer back to null, so the list is attached again here on
// the next use.
MessageArgs *currentList() {
  if (messageContext().current == nullptr)
    MsgInit();
  return messageContext().current;
}

} // namespace

std::unique_ptr<MessageArgs> msglist_new() { return std::make_unique<MessageArgs>(); }

// Like the other adders, returns false and stores nothing when there is no list.
bool msglist_add_int(MessageArgs *list, int32_t value) {
  if (list == nullptr)
    return false;
  list->cells.push_back(MessageArg::Int(value));
  return true;
}

bool msglist_add_real(MessageArgs *list, float value) {
  if (list == nullptr)
    return false;
  list->cells.push_back(MessageArg::Real(value));
  return true;
}

bool msglist_add_double(MessageArgs *list, double value) {
  if (list == nullptr)
    return false;
  list->cells.push_back(MessageArg::Double(value));
  return true;
}

bool msglist_add_cstr(MessageArgs *list, std::string_view text) {
  if (list == nullptr)
    return false;
  // A zero-terminated text ends at its first NUL.
  list->cells.push_back(MessageArg::Text(text.substr(0, text.find('\0'))));
  return true;
}

// For blank-padded fields: trailing blanks and NULs go first, then the text is cut at its first
// inner NUL and at kMsgPackedTextMax. A blank field still adds an empty argument, which a "%s"
// will take.
bool msglist_add_text(MessageArgs *list, std::string_view padded) {
  if (list == nullptr)
    return false;
  size_t n = padded.size();
  while (n > 0 && (padded[n - 1] == ' ' || padded[n - 1] == '\0'))
    --n;
  std::string_view text = padded.substr(0, n);
  text = text.substr(0, std::min(text.find('\0'), kMsgPackedTextMax));
  list->cells.push_back(MessageArg::Text(text));
  return true;
}

// Takes the first argument whose kind fits, wherever it stands, and removes it. With 7 and "R1" in
// the list, "%s has %d" gives "R1 has 7"; order matters only among arguments that fit the same
// class. On false, out is untouched.
bool msglist_take(MessageArgs *list, int32_t convClass, MessageArg &out) {
  if (list == nullptr)
    return false;
  auto it = std::find_if(list->cells.begin(), list->cells.end(),
                         [&](const MessageArg &a) { return kindFits(convClass, a.kind); });
  if (it == list->cells.end())
    return false;
  out = std::move(*it);
  list->cells.erase(it);
  return true;
}

void msglist_clear(MessageArgs *list) {
  if (list != nullptr)
    list->cells.clear();
}

// Only attaches the shared list; arguments already in it stay.
void MsgInit() { messageContext().current = &engineArgs().list; }

MessageArgs *MsgArgs() { return currentList(); }

void MsgAddTxt(std::string_view text) { msglist_add_text(currentList(), text); }
void MsgAddInt(int32_t value) { msglist_add_int(currentList(), value); }
void MsgAddReal(float value) { msglist_add_real(currentList(), value); }
void MsgAddDouble(double value) { msglist_add_double(currentList(), value); }

// Expects pos at the per cent sign. Without an ending letter the whole rest of the text is
// returned, which the classification then refuses or, for a lone "%", calls kClassNone.
std::string_view msgfmt_conversion(std::string_view format, size_t pos) {
  if (pos >= format.size())
    return {};
  const size_t end = format.find_first_of(kConversionEnds, pos + 1);
  if (end == std::string_view::npos)
    return format.substr(pos);
  return format.substr(pos, end - pos + 1);
}

MessageConvClass msgfmt_class(std::string_view conv) {
  if (conv.size() < 2)
    return kClassNone;
  const std::string_view middle = conv.substr(1, conv.size() - 2);
  // A flag right after the per cent sign, or an "l" right before the letter, lifts the check on
  // the characters between. A second dot is refused in either case.
  const bool anyAllowed = std::string_view(" #+-").find(conv[1]) != std::string_view::npos;
  const bool longForm = conv[conv.size() - 2] == 'l';
  int dots = 0;
  for (char c : middle) {
    if (c == '.') {
      if (++dots > 1)
        return kClassInvalid;
    } else if (!isDigit(c) && !anyAllowed && !longForm) {
      return kClassInvalid;
    }
  }
  switch (conv.back()) {
  case 'e':
  case 'f':
  case 'g':
  case 'E':
  case 'G':
    return kClassReal;
  case 'd':
  case 'i':
  case 'o':
  case 'u':
  case 'x':
  case 'X':
  case 'p':
    return kClassInt;
  case 's':
    return kClassText;
  case 'c':
    return kClassChar;
  default:
    return kClassInvalid;
  }
}

std::vector<std::string_view> msgfmt_conversions(std::string_view format) {
  std::vector<std::string_view> conversions;
  // Each piece holds at least its per cent sign, so the scan always advances. The views point into
  // format and are valid only as long as its text.
  for (size_t i = format.find('%'); i != std::string_view::npos; i = format.find('%', i)) {
    if (i + 1 < format.size() && format[i + 1] == '%') {
      i += 2;
      continue;
    }
    conversions.push_back(msgfmt_conversion(format, i));
    i += conversions.back().size();
  }
  return conversions;
}

std::optional<std::string> msgfmt_fault(std::string_view format) {
  for (const std::string_view conv : msgfmt_conversions(format)) {
    const std::string written = "\"" + std::string(conv) + "\"";
    // The blank is a legal printf flag, so "5 % of" would otherwise pass as the octal conversion
    // "% o".
    if (conv.size() < 2 || conv[1] == ' ')
      return "a per cent sign written alone at " + written + " (write %% to print one)";
    const MessageConvClass cls = usableClass(conv);
    if (cls == kClassInvalid || cls == kClassChar)
      return "the conversion " + written + " prints no argument";
  }
  return std::nullopt;
}

// Appends to out, and writes "?" when the conversion cannot be used or the argument is of another
// kind.
void msgfmt_one(std::string &out, std::string_view conv, const MessageArg &arg) {
  const auto spec = parseConversion(conv);
  const MessageConvClass cls = spec ? msgfmt_class(conv) : kClassInvalid;
  if (!spec || !kindFits(cls, arg.kind)) {
    out += '?';
    return;
  }
  switch (cls) {
  case kClassReal:
    appendFormatted(out, buildFormat(*spec, "-+ #0", "", spec->letter), arg.real);
    return;
  case kClassInt: {
    // Printed as a hexadecimal number, so 255 gives 0xff; flags and width from the text are
    // ignored.
    if (spec->letter == 'p') {
      appendFormatted(out, std::string("%#llx"), static_cast<unsigned long long>(arg.integer));
      return;
    }
    if (spec->letter == 'd' || spec->letter == 'i') {
      appendFormatted(out, buildFormat(*spec, "-+ 0", "ll", spec->letter),
                      static_cast<long long>(arg.integer));
      return;
    }
    // An unsigned view of a 32-bit value keeps its 32-bit pattern.
    const bool fits32 = arg.integer >= INT32_MIN && arg.integer <= INT32_MAX;
    // With "%x", -1 prints as ffffffff; widened directly it would print sixteen f's.
    const unsigned long long value = fits32
                                         ? static_cast<unsigned long long>(static_cast<uint32_t>(arg.integer))
                                         : static_cast<unsigned long long>(arg.integer);
    appendFormatted(out, buildFormat(*spec, "-#0", "ll", spec->letter), value);
    return;
  }
  case kClassText:
    appendFormatted(out, buildFormat(*spec, "-", "", 's'), arg.text.c_str());
    return;
  default:
    out += '?';
    return;
  }
}

namespace {

// Expands the conversions of a format, each with the argument `take` supplies for its class
// ("?" when none fits); "%%" is a percent sign, an unusable conversion is reported and dropped.
template <class Take>
std::string expandFormat(std::string_view format, size_t limit, int32_t key, Take take) {
  std::string out;
  size_t i = 0;
  // The limit is tested before each step, so the last expansion may run past it; cutTo trims the
  // result.
  while (i < format.size() && out.size() < limit) {
    if (format[i] != '%') {
      out.push_back(format[i++]);
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out.push_back('%');
      i += 2;
      continue;
    }
    const std::string_view conv = msgfmt_conversion(format, i);
    // Advancing before the checks lets a refused conversion be skipped. It takes no argument, so
    // later conversions still get theirs.
    i += conv.size();
    const MessageConvClass cls = usableClass(conv);
    if (cls == kClassInvalid) {
      reportBadConversion(conv, format, key);
      continue;
    }
    MessageArg arg;
    if (take(cls, arg))
      msgfmt_one(out, conv, arg);
    else
      out.push_back('?');
  }
  cutTo(out, limit);
  return out;
}

} // namespace

std::string msgfmt_expand_typed(std::string_view format, MessageArgs *list, int32_t key) {
  return expandFormat(format, kMsgTypedMax, key,
                      [list](MessageConvClass cls, MessageArg &arg) { return msglist_take(list, cls, arg); });
}

// Arguments are used strictly in order, and one of the wrong kind is used up: "%s %d" with 3 and
// "A" gives "? ?". Conversions beyond the last argument also print "?".
std::string msgfmt_expand_positional(std::string_view format, std::span<const MessageArg> args, size_t limit,
                                     int32_t key) {
  size_t next = 0;
  return expandFormat(format, limit, key, [&](MessageConvClass cls, MessageArg &arg) {
    if (cls == kClassNone || next >= args.size())
      return false;
    arg = args[next++];
    return true;
  });
}

void msg_report_key_args(int32_t severity, int32_t key, MessageArgs *list) {
  // Empties the list even when the post unwinds; otherwise leftover arguments would turn up in the
  // next message. RptErr relies on this when it fills the same list again for its status line.
  struct ClearOnExit {
    MessageArgs *list;
    ~ClearOnExit() { msglist_clear(list); }
  } clear{list};
  const std::string text = msgfmt_expand_typed(errmsg_text(key), list, key);
  msg_post_keyed(severity, {}, text, key);
  if (key == kAppendNextKey && msg_hold_mode())
    msg_set_append_pending();
}

void msg_report_key_list(std::string_view context, int32_t severity, int32_t key,
                         std::span<const MessageArg> args) {
  msg_post_keyed(severity, context, msgfmt_expand_positional(errmsg_text(key), args, kMsgVarargMax, key),
                 key);
}

namespace {

// A name of a temporary's shape that the safe writers leave alone is said as a warning of the
// program that met it.
void NoteUnprovenTemporary(const std::string &path) {
  static bool noting = false; // a note given while a message file is indexed ends there
  if (noting)
    return;
  noting = true;
  msg_report_key_plain(kSevWarning, msgkey::kUnprovenTemporary, path);
  noting = false;
}

// The constant exists for its initializer, which registers the note function while the program's
// static objects are being set up.
[[maybe_unused]] const bool kNoteSet = (platform::SetUnprovenTemporaryNote(NoteUnprovenTemporary), true);

} // namespace

// Here the format is the message text itself, so a bad conversion is reported with key 0.
void msg_report_text_list(std::string_view context, int32_t severity, std::string_view format,
                          std::span<const MessageArg> args) {
  msg_post(severity, context, msgfmt_expand_positional(format, args, kMsgVarargMax, 0));
}

} // namespace common
