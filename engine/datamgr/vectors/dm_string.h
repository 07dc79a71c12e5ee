// The data manager's owned text: a text or no text at all. A null text and an empty one are
// different states; names and units of data vectors and lists are held in this form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qjeng::dm {

class DmString {
public:
  DmString() = default;
  // A copy of the C text; null stays null.
  DmString(const char *text);
  // An empty text with room for `capacity` bytes (its NUL included); null when below 1.
  static DmString WithCapacity(int32_t capacity);

  DmString &operator=(const char *text);

  // The text, or null.
  const char *Text() const { return text_ ? text_->c_str() : nullptr; }
  bool IsNull() const { return !text_; }
  // Characters of the text, 0 for null.
  int32_t Length() const;
  // Both present: equal ignoring case; otherwise equal only when both are null.
  bool EqualsNoCase(const DmString &other) const;
  // False for a null text, else equal ignoring case (a null C text matches nothing).
  bool EqualsNoCase(const char *text) const;
  void ToUpper();

private:
  std::optional<std::string> text_;
};

// The two texts one after the other; a null operand adds nothing, and the result is never null.
DmString operator+(const DmString &a, const DmString &b);
DmString operator+(const DmString &a, const char *b);
DmString operator+(const char *a, const DmString &b);

} // namespace qjeng::dm
