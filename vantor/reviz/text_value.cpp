// Owned texts and text lists of the model-parameter compiler.
#include "vantor/reviz/text_value.h"

#include "platform/ini.h"

#include <cctype>
#include <new>

namespace reviz {

namespace {

char lowerChar(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

} // namespace

TextValue::TextValue(const char *text) {
  if (text != nullptr)
    text_ = std::string(text);
}

TextValue TextValue::WithRoom(int length) {
  TextValue v;
  if (length >= 1) {
    v.text_ = std::string();
    v.text_->reserve(static_cast<std::size_t>(length));
  }
  return v;
}

TextValue &TextValue::operator=(const char *text) {
  if (text == nullptr)
    text_.reset();
  else
    text_ = std::string(text);
  return *this;
}

TextValue &TextValue::operator+=(std::string_view text) {
  text_ = Text() + std::string(text);
  return *this;
}

TextValue &TextValue::operator+=(const TextValue &other) {
  if (other.IsEmpty())
    return *this;
  return *this += std::string_view(other.Text());
}

TextValue operator+(const TextValue &a, const TextValue &b) {
  TextValue r = a;
  r += b;
  return r;
}

TextValue operator+(const TextValue &a, const char *b) { return a + TextValue(b); }

TextValue operator+(const char *a, const TextValue &b) { return TextValue(a) + b; }

bool TextValue::EqualsNoCase(const TextValue &other) const {
  if (IsEmpty() || other.IsEmpty())
    return IsEmpty() && other.IsEmpty();
  return EqualsNoCase(std::string_view(*other.text_));
}

bool TextValue::EqualsNoCase(std::string_view text) const {
  return text_ && platform::equalNoCase(*text_, text);
}

const std::string &TextValue::Text() const {
  static const std::string kEmpty;
  return text_ ? *text_ : kEmpty;
}

void TextValue::ToLower() {
  if (text_)
    for (char &c : *text_)
      c = lowerChar(c);
}

void TextValue::ToUpper() {
  if (text_)
    for (char &c : *text_)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

std::ostream &operator<<(std::ostream &out, const TextValue &value) {
  if (!value.IsEmpty())
    out << value.Text();
  return out;
}

int TextList::Append(const TextValue &value) {
  try {
    items_.push_back(value);
  } catch (const std::bad_alloc &) {
    return -1;
  }
  return 0;
}

const TextValue *TextList::Next() {
  if (cursor_ >= items_.size())
    return nullptr;
  return &items_[cursor_++];
}

std::ostream &operator<<(std::ostream &out, const TextList &list) {
  if (list.items_.empty())
    return out << "nil list\n";
  for (const TextValue &item : list.items_)
    out << item << ' ';
  return out;
}

} // namespace reviz
