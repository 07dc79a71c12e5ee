// Test support for the medium calculators: a line-program session in library mode with the
// calculators installed, whose report text, result lines and messages are collected in arrival
// order as the console front end prints them.
#pragma once

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/files/file_block.h"
#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msg/messages.h"
#include "common/msg/text_output.h"
#include "kez/lineprog/line_calculators.h"
#include "kez/lineprog/line_program.h"
#include "kez/lineprog/lineprog_internal.h"

namespace kez::calctest {

// Runs a line-program session inside a test and gathers what it reports. The constructor hooks the
// message client and the two callbacks, prepares the session and design, and installs the
// calculators; tests then feed command lines and read back what was collected. Report text, result
// lines and messages join one transcript in arrival order, and are also kept in lists of their
// own. The message client is a plain function, so it finds its session through a static pointer.
struct SentResult {
  std::string key;
  float value = 0;
  std::string unit;
  int flag = 0;
};

// Works on program-wide state, so sessions must not overlap: a second one would take over the
// callbacks and the pointer, and its destructor would clear them for the first.
class CalcSession {
public:
  CalcSession() {
    // The process number keeps test processes sharing a working directory apart; the removal below
    // drops what an earlier process with that number left.
    logDir_ = std::filesystem::current_path() / ("calclog_" + std::to_string(::getpid()));
    std::filesystem::remove_all(logDir_);
    ::setenv("KEZ_LOG_DIR", logDir_.c_str(), 1);
    common::msg_reset();
    common::MsgInit();
    // Set before the client is added, so that a message arriving during set-up finds its session.
    current() = this;
    common::msg_add_client(&CalcSession::onMessages);
    common::SetLibMode(1);
    SetLineProgramCallbacks(
        [this](std::string_view t) {
          std::string s(t);
          // A text ending in the prompt marker is a prompt: the marker is dropped and no line end
          // added, so what comes next continues its line. texts_ keeps the text with its marker.
          if (!s.empty() && s.back() == sessionCommon().promptMarker) {
            s.pop_back();
          } else {
            s += '\n';
          }
          transcript_ += s;
          texts_.emplace_back(t);
        },
        [this](std::string_view k, float v, std::string_view u, int32_t f) {
          transcript_ += FormatResultLine(k, v, u) + "\n";
          sent_.push_back({trim(k), v, trim(u), f});
        });
    sessionCommon().batch = false;
    SesInit();
    DesInit();
    SesLogOpen();
    ClearCalculators();
    InstallLineCalculators();
    LinCmd("RES");
    // Drops the output of the set-up, so that a test sees only what its own lines caused.
    clear();
  }
  ~CalcSession() {
    AudClose();
    // The callbacks hold this object's address and must go before it does.
    SetLineProgramCallbacks({}, {});
    ClearCalculators();
    common::msg_reset();
    current() = nullptr;
    // With an error code remove_all reports failure without throwing, which would end the program
    // if it left a destructor.
    std::error_code ec;
    std::filesystem::remove_all(logDir_, ec);
  }
  CalcSession(const CalcSession &) = delete;
  CalcSession &operator=(const CalcSession &) = delete;

  // Feeds command lines; blank lines and "*" comments carry no command.
  void run(std::initializer_list<std::string_view> lines) {
    for (std::string_view l : lines)
      feed(l);
  }
  void feed(std::string_view line) {
    std::size_t b = line.find_first_not_of(" \t\r");
    if (b == std::string_view::npos || line[b] == '*')
      return;
    LinCmd(line);
  }
  void clear() {
    transcript_.clear();
    texts_.clear();
    sent_.clear();
    messages_.clear();
    // hasKey reads the program's own list of recent keys, so that list is emptied along with the
    // session's.
    detail::ClearRecentMessageKeys();
  }

  const std::string &transcript() const { return transcript_; }
  const std::vector<std::string> &texts() const { return texts_; }
  const std::vector<std::string> &messages() const { return messages_; }
  std::vector<int32_t> keys() const { return detail::RecentMessageKeys(); }
  bool hasKey(int32_t key) const {
    for (int32_t k : keys())
      if (k == key)
        return true;
    return false;
  }
  // The last result sent under a key wins: after Z0 = 50 and then Z0 = 48 this gives 48.
  std::optional<SentResult> result(std::string_view key) const {
    std::optional<SentResult> found;
    for (const SentResult &s : sent_)
      if (s.key == key)
        found = s;
    return found;
  }
  // Rows of the report: text lines that start with a blank and a digit.
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (const std::string &t : texts_) {
      std::size_t b = t.find_first_not_of(' ');
      // The blank is required: "  10.0" is a row, "10.0" is not. The cast is needed because
      // isdigit is undefined for negative characters.
      if (b != std::string::npos && b > 0 && (std::isdigit(static_cast<unsigned char>(t[b])) != 0))
        out.push_back(t);
    }
    return out;
  }

private:
  static CalcSession *&current() {
    static CalcSession *s = nullptr;
    return s;
  }
  static void onMessages(const MessageList *list) {
    CalcSession *self = current();
    if (list == nullptr || self == nullptr)
      return;
    for (int32_t i = 0; i < list->count; ++i) {
      const MessageRecord *r = list->records[i];
      if (r == nullptr)
        continue;
      char *buf = nullptr;
      std::size_t size = 0;
      std::FILE *mem = ::open_memstream(&buf, &size);
      if (mem != nullptr) {
        common::msg_print_record(r->severity, r->context, r->text, mem);
        // The buffer and size are sure to be current only after the stream is closed, and the
        // buffer is then the caller's to free.
        std::fclose(mem);
        self->transcript_ += std::string(buf, size);
        std::free(buf);
      }
      // Kept even when no stream could be opened; a null text becomes an empty entry.
      self->messages_.emplace_back(r->text != nullptr ? r->text : "");
    }
  }
  static std::string trim(std::string_view s) {
    while (!s.empty() && s.back() == ' ')
      s.remove_suffix(1);
    return std::string(s);
  }

  std::filesystem::path logDir_;
  std::string transcript_;
  std::vector<std::string> texts_;
  std::vector<std::string> messages_;
  std::vector<SentResult> sent_;
};

} // namespace kez::calctest
