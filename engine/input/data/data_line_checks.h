// The checks a data line of a table passes before its numbers are taken, shared by the tables
// written in the DATA block and those read from data files: every field a number the reader holds
// (a word in the first field ends the data instead), and the frequencies rising from point to
// point, none below 0. What is refused, and with which key, is said here; where it is reported
// (a circuit line or a data-file line) is the caller's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qjeng {

// A field the caller refuses: its number on the line and the key; its text is the argument.
struct FieldFault {
  int32_t field = 0;
  int32_t key = 0;
};

enum class DataFields {
  kNumbers, // no field is a word: plain and marked numbers are left to the caller's shape checks
  kEnd,     // the first field is a word: the data have ended, the line belongs to what follows
  kRefused, // the fault names the first field that is no number the reader holds
};

// The fields 1..count of the line in hand.
DataFields CheckDataFields(int32_t count, FieldFault &fault);

// The frequencies of a table's points, in the order of the lines.
class FrequencyOrder {
public:
  // Whether f (written as `text`) may follow the points before it: not below 0 and, with
  // `strict`, above the previous one (else not below it: a repeated frequency is the caller's).
  // On false the key is set; the previous frequency as written is `previous()`.
  bool Accept(double f, std::string_view text, bool strict, int32_t &key);
  const std::string &previous() const { return previousText_; }

private:
  bool any_ = false;
  double previous_ = 0.0;
  std::string previousText_;
};

} // namespace qjeng
