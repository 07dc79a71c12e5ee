// The one message printer of our programs: every message on standard error as
// "[FILE:LINE: ]Severity: text". A message that begins "Line N of the circuit file: " gets the
// circuit file's name and N in front instead, and one that begins "Line N of the data file NAME: "
// or "Line N of the deck NAME: " gets NAME and N; the records after it in the same delivery with the same
// severity (the reader's echo of the line and its caret, whatever the line begins with) keep the same front,
// so the caret stays under its field and every line names where it comes from.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace tools {

class MessagePrinter {
public:
  // The circuit file the messages speak of (as given on the command line); empty: none.
  static void SetFile(std::string file) { State().file = std::move(file); }

  // Starts a delivery: a line mark ends with it.
  static void BeginDelivery() {
    State().front.clear();
    State().frontSeverity.clear();
  }

  // One record. Returns nothing; the stream is flushed so that it interleaves with the output.
  static void Print(std::string_view severity, std::string_view text) {
    Data &s = State();
    if (std::string front; LineFront(text, front)) {
      s.front = std::move(front);
      s.frontSeverity = severity;
    } else if (severity != s.frontSeverity) {
      s.front.clear();
      s.frontSeverity.clear();
    }
    std::fprintf(stderr, "%s%.*s: %.*s\n", s.front.c_str(), static_cast<int>(severity.size()),
                 severity.data(), static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
  }

private:
  // "Line N of the circuit file: " (with a circuit file set), "Line N of the data file NAME: " or
  // "Line N of the deck NAME: " at the start of the text: the front "FILE:N: ", and the text
  // without the mark.
  static bool LineFront(std::string_view &text, std::string &front) {
    constexpr std::string_view kLineMark = "Line ", kCircuitEnd = " of the circuit file: ";
    constexpr std::string_view kNameEnd = ": ";
    if (!text.starts_with(kLineMark))
      return false;
    const size_t digitsEnd = std::min(text.find_first_not_of("0123456789", kLineMark.size()), text.size());
    const std::string_view digits = text.substr(kLineMark.size(), digitsEnd - kLineMark.size());
    const std::string_view rest = text.substr(digitsEnd);
    if (digits.empty())
      return false;
    if (!State().file.empty() && rest.starts_with(kCircuitEnd)) {
      front = State().file + ":" + std::string(digits) + ": ";
      text.remove_prefix(digitsEnd + kCircuitEnd.size());
      return true;
    }
    for (const std::string_view mark :
         {std::string_view(" of the data file "), std::string_view(" of the deck ")}) {
      const size_t nameEnd = rest.find(kNameEnd, mark.size());
      if (!rest.starts_with(mark) || nameEnd == std::string_view::npos || nameEnd == mark.size())
        continue;
      front = std::string(rest.substr(mark.size(), nameEnd - mark.size())) + ":" + std::string(digits) + ": ";
      text.remove_prefix(digitsEnd + nameEnd + kNameEnd.size());
      return true;
    }
    return false;
  }

  struct Data {
    std::string file, front;
    std::string frontSeverity; // the severity of the marked message the front belongs to
  };
  static Data &State() {
    static Data d;
    return d;
  }
};

} // namespace tools
