// The text types of the model-parameter compiler: an owned text that may be absent, and a list
// of such texts with a read cursor.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace reviz {

class TextValue {
public:
  TextValue() = default;
  // A null text gives an absent value.
  explicit TextValue(const char *text);
  explicit TextValue(std::string_view text) : text_(std::string(text)) {}
  // An empty text with room for length characters; absent for a length below 1.
  static TextValue WithRoom(int length);

  TextValue &operator=(const char *text);
  TextValue &operator+=(std::string_view text);
  TextValue &operator+=(const TextValue &other);
  friend TextValue operator+(const TextValue &a, const TextValue &b);
  friend TextValue operator+(const TextValue &a, const char *b);
  friend TextValue operator+(const char *a, const TextValue &b);

  // Case-blind: two absent values are equal, an absent and a present one are not.
  bool EqualsNoCase(const TextValue &other) const;
  // Case-blind against a plain text; false when absent.
  bool EqualsNoCase(std::string_view text) const;
  // Byte by byte.
  bool operator==(const TextValue &other) const { return text_ == other.text_; }
  bool operator==(std::string_view text) const { return text_ && *text_ == text; }

  bool IsEmpty() const { return !text_.has_value(); }
  std::size_t Length() const { return text_ ? text_->size() : 0; }
  // The text; an empty one when absent.
  const std::string &Text() const;
  void ToLower();
  void ToUpper();

  friend std::ostream &operator<<(std::ostream &out, const TextValue &value);

private:
  std::optional<std::string> text_;
};

class TextList {
public:
  // Appends a copy; 0, or -1 when the list cannot grow.
  int Append(const TextValue &value);
  // The item at the cursor, advancing it; null at the end.
  const TextValue *Next();
  void ResetCursor() { cursor_ = 0; }
  std::size_t Count() const { return items_.size(); }
  const TextValue &operator[](std::size_t i) const { return items_[i]; }
  const std::vector<TextValue> &Items() const { return items_; }

  // "nil list" and a line end when empty, else each item followed by a space.
  friend std::ostream &operator<<(std::ostream &out, const TextList &list);

private:
  std::vector<TextValue> items_;
  std::size_t cursor_ = 0;
};

} // namespace reviz
