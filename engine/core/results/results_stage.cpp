// The staged results file.
#include "engine/core/results/results_stage.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "engine/core/results/results_format.h"
#include "engine/core/services/beside_files.h"
#include "engine/include/qjeng.h"
#include "platform/safe_file.h"
#include "platform/staged_file.h"

namespace qjeng {

namespace {

struct ResultsStage {
  platform::StagedFile file;
  int32_t points = 0;
  int32_t solved = 0;   // points the run accepted
  int32_t unsolved = 0; // points written that did not converge
  bool broken = false;
};

ResultsStage &stage() {
  static ResultsStage s;
  return s;
}

// The count as the file's items are stored: little-endian.
std::array<unsigned char, 4> LittleEndian(int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  return {static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
          static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 24)};
}

int32_t LittleEndianWord(std::string_view bytes) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(bytes[static_cast<size_t>(i)]);
  return static_cast<int32_t>(v);
}

// A results file of ours: its first record the header (three items, or two from another writer)
// with a year since the first that carried one.
constexpr int32_t kHeaderRecordBytes = kResultsHeaderBytes + 4;
bool ResultsFileIsOurs(std::string_view head, bool /*whole*/) {
  if (head.size() < 8)
    return false;
  const int32_t length = LittleEndianWord(head);
  const int32_t year = LittleEndianWord(head.substr(4));
  return (length == kHeaderRecordBytes || length == kResultsHeaderBytes) && year >= kResultsFirstHeaderYear &&
         year <= kResultsYear;
}
constexpr size_t kResultsHeadBytes = 8;

} // namespace

bool BeginResultsFile(const std::string &target) {
  ResultsStage &s = stage();
  // The file only over a file of ours: a file of the user's, a link or a folder at its name stays
  // as it is, and the run, which cannot keep its results, fails at once. Its temporary is made under
  // a name of its own that nothing stood at.
  if (!ResultsFileActive(target) &&
      !MayWriteBeside(target, "results file", ResultsFileIsOurs, kResultsHeadBytes, common::kSevError))
    return false;
  s.points = 0;
  s.solved = 0;
  s.unsolved = 0;
  s.broken = false;
  std::string reason;
  switch (s.file.Begin(target, &reason)) {
  case platform::StagedFile::Start::kOk:
    return true;
  case platform::StagedFile::Start::kBusy:
    common::msg_report_key_plain(common::kSevError, common::msgkey::kResultsFileBusy, target);
    return false;
  case platform::StagedFile::Start::kRefused:
    break;
  }
  common::msg_report_key_plain(common::kSevError, common::msgkey::kFileWriteFailedWhy, target, reason);
  return false;
}

bool ResultsFileActive(const std::string &target) {
  return stage().file.Active() && stage().file.Target() == target;
}

const std::string &ResultsFileTemporary() { return stage().file.Temporary(); }

void NoteResultsPoint() { ++stage().points; }

void NoteResultsPointSolved(bool solved) { ++(solved ? stage().solved : stage().unsolved); }

void NoteResultsRunUnconverged() {
  ResultsStage &s = stage();
  s.unsolved += s.solved;
  s.solved = 0;
}

void MarkResultsFileBroken() { stage().broken = true; }

bool FinishResultsFile(bool keep) {
  ResultsStage &s = stage();
  if (!s.file.Active())
    return true;
  if (!keep || s.broken) {
    s.file.Abandon();
    return true;
  }
  const std::string target = s.file.Target();
  if (s.unsolved > 0 && s.solved == 0) {
    s.file.Abandon();
    // A host that reads the results back learns from the context that the file is not this run's.
    std::error_code error;
    const bool old =
        std::filesystem::symlink_status(target, error).type() != std::filesystem::file_type::not_found;
    common::msg_report_key(
        QJENG_NO_RESULTS_CONTEXT, common::kSevWarning,
        old ? common::msgkey::kResultsNoneSolved : common::msgkey::kResultsNoneSolvedNoFile, target);
    return true;
  }
  const std::array<unsigned char, 4> count = LittleEndian(s.points);
  std::string reason;
  const bool counted = s.file.WriteAt(kResultsPointsOffset, count.data(), count.size()) ||
                       platform::FailWithErrno(&reason, "cannot write the point count");
  if (!counted || !s.file.Commit(&reason)) {
    s.file.Abandon();
    common::msg_report_key_plain(common::kSevError, common::msgkey::kFileWriteFailedWhy, target, reason);
    return false;
  }
  return true;
}

} // namespace qjeng
