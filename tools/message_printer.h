// The one message printer of our programs: every message on standard error as
// "[FILE:LINE: ]Severity: text". A message that begins "Line N of the circuit file: " gets the
// circuit file's name and N in front instead; the records after it in the same delivery with the
// same severity (the reader's echo of the line and its caret, whatever the line begins with) keep
// the same front, so the caret stays under its field and every line names where it comes from.
#pragma once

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
    constexpr std::string_view kLineMark = "Line ", kLineEnd = " of the circuit file: ";
    if (!s.file.empty() && text.starts_with(kLineMark)) {
      const size_t end = text.find(kLineEnd);
      const std::string_view digits = text.substr(kLineMark.size(), end - kLineMark.size());
      if (end != std::string_view::npos && !digits.empty() &&
          digits.find_first_not_of("0123456789") == std::string_view::npos) {
        s.front = s.file + ":" + std::string(digits) + ": ";
        s.frontSeverity = severity;
        text.remove_prefix(end + kLineEnd.size());
      }
    } else if (severity != s.frontSeverity) {
      s.front.clear();
      s.frontSeverity.clear();
    }
    std::fprintf(stderr, "%s%.*s: %.*s\n", s.front.c_str(), static_cast<int>(severity.size()),
                 severity.data(), static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
  }

private:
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
