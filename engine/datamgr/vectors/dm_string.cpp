// The data manager's owned text.
#include "engine/datamgr/vectors/dm_string.h"

#include <algorithm>
#include <cctype>
#include <strings.h>

namespace qjeng::dm {

// Keeps a text in an optional string, so that no text and an empty text stay apart through
// construction, assignment, comparison and joining. The operators taking a C text turn it into a
// DmString first and share one joining routine, in which a null operand adds nothing.
DmString::DmString(const char *text) {
  if (text != nullptr)
    text_.emplace(text);
}

DmString DmString::WithCapacity(int32_t capacity) {
  DmString s;
  // The capacity counts the NUL, so 8 reserves 7 characters, and 1 gives a present, empty text.
  if (capacity >= 1) {
    s.text_.emplace();
    s.text_->reserve(static_cast<size_t>(capacity - 1));
  }
  return s;
}

DmString &DmString::operator=(const char *text) {
  if (text == nullptr)
    text_.reset();
  else
    text_.emplace(text);
  return *this;
}

int32_t DmString::Length() const { return text_ ? static_cast<int32_t>(text_->size()) : 0; }

bool DmString::EqualsNoCase(const DmString &other) const {
  // strcasecmp needs two texts, so nulls are settled here: two nulls are equal, null and "" are
  // not.
  if (!text_ || !other.text_)
    return !text_ && !other.text_;
  return ::strcasecmp(text_->c_str(), other.text_->c_str()) == 0;
}

bool DmString::EqualsNoCase(const char *text) const {
  return text_ && text != nullptr && ::strcasecmp(text_->c_str(), text) == 0;
}

void DmString::ToUpper() {
  if (text_)
    std::transform(text_->begin(), text_->end(), text_->begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
}

DmString operator+(const DmString &a, const DmString &b) {
  std::string joined;
  joined.reserve(static_cast<size_t>(a.Length() + b.Length()));
  if (!a.IsNull())
    joined += a.Text();
  if (!b.IsNull())
    joined += b.Text();
  // joined exists even when both operands are null, which makes the result empty instead of null.
  return DmString(joined.c_str());
}

DmString operator+(const DmString &a, const char *b) { return a + DmString(b); }
DmString operator+(const char *a, const DmString &b) { return DmString(a) + b; }

} // namespace qjeng::dm
