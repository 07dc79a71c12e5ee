// Keyed formatting: a key's text is a printf-style format filled from typed arguments. The
// variable-argument reporters take their arguments in position; the typed reporter gives each
// conversion the first remaining argument of a fitting kind. Every conversion is checked against
// the kind of its argument, so a message file can never make formatting read the wrong thing.
#pragma once

#include <concepts>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace common {

// Kinds of a message argument.
enum MessageArgKind : int32_t {
  kArgReal = 1,   // single real
  kArgInt = 2,    // integer
  kArgText = 3,   // text
  kArgChar = 4,   // conversion class only: no argument has it
  kArgDouble = 6, // double real
};

// Conversion classes (by the conversion's last character); kClassInvalid for a bad conversion.
enum MessageConvClass : int32_t {
  kClassInvalid = -1,
  kClassNone = 0, // a lone "%"
  kClassReal = 1,
  kClassInt = 2,
  kClassText = 3,
  kClassChar = 4,
};

struct MessageArg {
  int32_t kind = kArgInt;
  int64_t integer = 0; // kArgInt
  double real = 0.0;   // kArgReal (a single real, widened), kArgDouble
  std::string text;    // kArgText

  static MessageArg Int(int64_t v) { return {kArgInt, v, 0.0, {}}; }
  static MessageArg Real(float v) { return {kArgReal, 0, static_cast<double>(v), {}}; }
  static MessageArg Double(double v) { return {kArgDouble, 0, v, {}}; }
  static MessageArg Text(std::string_view v) { return {kArgText, 0, 0.0, std::string(v)}; }
};

// A typed argument list, in the order the arguments were added. A null handle means no list.
struct MessageArgs {
  std::deque<MessageArg> cells;
};

// Output limits.
inline constexpr size_t kMsgTypedMax = 20000;    // typed expansion and each formatted argument
inline constexpr size_t kMsgVarargMax = 2048;    // variable-argument reporters and contexts
inline constexpr size_t kMsgPackedTextMax = 399; // a blank-padded text argument

// --- typed argument lists
std::unique_ptr<MessageArgs> msglist_new();
// Append one argument; false (nothing added) when the handle holds no list.
bool msglist_add_int(MessageArgs *list, int32_t value);
bool msglist_add_real(MessageArgs *list, float value);
bool msglist_add_double(MessageArgs *list, double value);
bool msglist_add_cstr(MessageArgs *list, std::string_view text);
// A blank-padded text: trailing blanks and NULs dropped, cut at 399 characters.
bool msglist_add_text(MessageArgs *list, std::string_view padded);
// Removes and returns the first argument whose kind the class accepts; false when none fits.
bool msglist_take(MessageArgs *list, int32_t convClass, MessageArg &out);
void msglist_clear(MessageArgs *list);

// The engine's shared argument list, created by MsgInit, which also makes it the wrappers'
// current list.
void MsgInit();
MessageArgs *MsgArgs();
void MsgAddTxt(std::string_view text); // blank-padded text
void MsgAddInt(int32_t value);
void MsgAddReal(float value);
void MsgAddDouble(double value);

// Expands the key's text with the list (arguments matched by kind), posts it without context
// and empties the list. Key kAppendNextKey in hold mode joins the next message to this one.
void msg_report_key_args(int32_t severity, int32_t key, MessageArgs *list);

// --- conversions
// The conversion starting at format[pos] (a "%"): up to and including the first conversion
// letter, or to the end of the text.
std::string_view msgfmt_conversion(std::string_view format, size_t pos);
MessageConvClass msgfmt_class(std::string_view conversion);
// The conversions of a message text in their order, each "%%" (a per cent sign) left out.
std::vector<std::string_view> msgfmt_conversions(std::string_view format);
// The first "%" of a message text that the formatter cannot print as its writer meant, said in
// words; nothing for a text whose conversions all take an argument and whose per cent signs are
// written "%%". A "%" before a blank or at the end of the text is a per cent sign written alone,
// which the formatter would take for a conversion.
std::optional<std::string> msgfmt_fault(std::string_view format);
// Appends one argument formatted with a conversion of a fitting class; "?" when they do not fit.
void msgfmt_one(std::string &out, std::string_view conversion, const MessageArg &arg);
// Typed expansion (limit kMsgTypedMax); arguments taken are removed from the list.
std::string msgfmt_expand_typed(std::string_view format, MessageArgs *list, int32_t key);
// Positional expansion of the variable-argument reporters: the n-th conversion takes the n-th
// argument and prints "?" when its kind does not fit.
std::string msgfmt_expand_positional(std::string_view format, std::span<const MessageArg> args, size_t limit,
                                     int32_t key);

// --- variable-argument reporters
template <class T>
concept MessageArgValue =
    std::is_arithmetic_v<std::remove_cvref_t<T>> || std::is_convertible_v<const T &, std::string_view>;

template <MessageArgValue T> MessageArg msgarg_of(const T &value) {
  using V = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<V, float>) {
    return MessageArg::Real(value);
  } else if constexpr (std::is_floating_point_v<V>) {
    return MessageArg::Double(static_cast<double>(value));
  } else if constexpr (std::is_arithmetic_v<V>) {
    return MessageArg::Int(static_cast<int64_t>(value));
  } else if constexpr (std::is_array_v<V>) {
    return MessageArg::Text(std::string_view(value));
  } else if constexpr (std::is_pointer_v<V>) {
    return MessageArg::Text(value == nullptr ? std::string_view("(null)") : std::string_view(value));
  } else {
    return MessageArg::Text(std::string_view(value));
  }
}

void msg_report_key_list(std::string_view context, int32_t severity, int32_t key,
                         std::span<const MessageArg> args);
void msg_report_text_list(std::string_view context, int32_t severity, std::string_view format,
                          std::span<const MessageArg> args);

// Formats a context (typically "%s:%d" with a source file and line); cut at 2,047 characters.
template <MessageArgValue... A> std::string msg_fmt_context(std::string_view format, const A &...args) {
  const MessageArg list[] = {MessageArg{}, msgarg_of(args)...};
  return msgfmt_expand_positional(format, std::span(list).subspan(1), kMsgVarargMax, 0);
}

// The key's text formatted with the arguments, posted with the context (empty: none).
template <MessageArgValue... A>
void msg_report_key(std::string_view context, int32_t severity, int32_t key, const A &...args) {
  const MessageArg list[] = {MessageArg{}, msgarg_of(args)...};
  msg_report_key_list(context, severity, key, std::span(list).subspan(1));
}

// A literal format instead of a key.
template <MessageArgValue... A>
void msg_report_text(std::string_view context, int32_t severity, std::string_view format, const A &...args) {
  const MessageArg list[] = {MessageArg{}, msgarg_of(args)...};
  msg_report_text_list(context, severity, format, std::span(list).subspan(1));
}

template <MessageArgValue... A> void msg_report_key_plain(int32_t severity, int32_t key, const A &...args) {
  const MessageArg list[] = {MessageArg{}, msgarg_of(args)...};
  msg_report_key_list({}, severity, key, std::span(list).subspan(1));
}

} // namespace common
