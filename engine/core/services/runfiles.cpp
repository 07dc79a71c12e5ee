// Run markers, protocol lines, the run log, lastfile.txt, the audit header and the circuit save.
// Files that other programs read beside the circuit are opened without following a symbolic
// link, so a planted link cannot redirect the engine's writes.
#include "engine/core/services/runfiles.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/files/file_block.h"
#include "common/files/units.h"
#include "common/linebuf/line_buffer.h"
#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msg/messages.h"
#include "common/msg/text_output.h"
#include "common/msgkeys.h"
#include "common/reader/dialogue_answer.h"
#include "common/reader/line_reader.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/services/beside_files.h"
#include "engine/core/services/run_names.h"
#include "platform/safe_file.h"

namespace qjeng {

namespace {

using common::CnstBlk;
constexpr int32_t kConsole = CnstBlk::kOutputUnit;
constexpr int32_t kBannerField = 50;

const common::UnitOpenSpec kNoFollowUnknown{common::UnitStatus::Unknown, common::UnitForm::Formatted,
                                            common::UnitAccess::Sequential, 0, true};

void RemoveName(const char *name) {
  std::error_code ec;
  // remove() deletes a symbolic link itself, never its target.
  std::filesystem::remove(name, ec);
}

void ProtocolLine(std::string_view word, std::string_view text) {
  common::flush_std_streams();
  common::UnitWriteText(kConsole, " " + std::string(word) + std::string(text));
  common::flush_std_streams();
}

void WriteHeader(int32_t unit, bool &ok) {
  std::array<char, kBannerField> title{};
  std::array<char, kBannerField> version{};
  char edition = ' ';
  title.fill(' ');
  GetBanner(title, version, edition, 0);
  std::array<char, 9> date{};
  std::array<char, 8> time{};
  common::GetDatTim(date, time);
  const std::string_view t = common::trimmedRight(std::string_view(title.data(), title.size()));
  std::string line = " " + std::string(t) + std::string(14, ' ') + std::string(date.data(), date.size()) +
                     "   " + std::string(time.data(), time.size());
  ok = common::UnitWriteText(unit, line) == common::kIoStatOk &&
       common::UnitWriteText(unit, "") == common::kIoStatOk;
}

// One console answer to the question through the line reader (the host's line slot under a
// host): its quit answer at the end of the input.
std::string ReadConsoleAnswer(const common::Question &question, std::string_view shown) {
  if (common::RdAnswer(question, shown, common::kRdWholeLine) <= 0)
    return {};
  std::string answer(common::inputLine().text());
  const size_t first = answer.find_first_not_of(' ');
  answer = first == std::string::npos ? std::string() : answer.substr(first);
  return std::string(common::trimmedRight(answer));
}

} // namespace

void SetRunMark(bool success) {
  RemoveName("QB_OK");
  RemoveName("QB_ERR");
  const char *name = success ? "QB_OK" : "QB_ERR";
  if (common::UnitOpen(kMarkerUnit, name, kNoFollowUnknown) == common::kIoStatOk)
    common::UnitClose(kMarkerUnit, common::UnitDisposition::Keep);
}

void PrtSimInpt(std::string_view text) {
  if (common::cnstblk().protocolFlag != 0)
    ProtocolLine("SIMINPT", text);
}

void PrtSimStat(std::string_view text) {
  if (common::cnstblk().protocolFlag != 0)
    ProtocolLine("SIMSTAT", text);
}

void PrtSimInfo(std::string_view text) {
  if (common::cnstblk().protocolFlag == 0)
    return;
  ProtocolLine("SIMINFO", text);
  const common::UnitOpenSpec append{common::UnitStatus::Unknown, common::UnitForm::Formatted,
                                    common::UnitAccess::Append, 0, true};
  if (common::UnitOpen(kRunLogUnit, "QB_LOG", append) != common::kIoStatOk)
    return;
  common::UnitWriteText(kRunLogUnit, text);
  common::UnitClose(kRunLogUnit);
}

bool CopyTxt(int32_t from, int32_t to) {
  std::array<char, common::kBufLineMax> text{};
  std::string line;
  int32_t lineNumber = 0; // of a file unit read
  for (;;) {
    if (from == CnstBlk::kLineBufferUnit) {
      int32_t length = 0;
      common::BufGet(text, length);
      if (length < 0)
        return true;
      if (length == 0)
        continue;
      line.assign(text.data(), static_cast<size_t>(std::min<int32_t>(length, common::kBufLineMax)));
    } else if (common::UnitReadLine(from, line) != common::kIoStatOk) {
      return true;
    } else {
      ++lineNumber;
    }
    if (to != CnstBlk::kLineBufferUnit) {
      common::UnitWriteText(to, line);
      continue;
    }
    if (common::BufFits(line)) {
      common::BufPut(line);
      continue;
    }
    // The first line that cannot be stored ends the copy, named at its line of the file: the
    // lines after it stored without it would be read as another circuit.
    common::SetMsgHold(1);
    if (from != CnstBlk::kLineBufferUnit) {
      const common::MessageArg arg = common::MessageArg::Int(lineNumber);
      common::msg_report_key_list({}, common::kSevError, common::msgkey::kCircuitLineTail,
                                  std::span(&arg, 1));
      common::msg_set_append_pending();
    }
    common::BufPut(line);
    common::SetMsgHold(0);
    common::FlushHeldMsgs();
    return false;
  }
}

std::string_view MenuText(int32_t index) {
  switch (index) {
  case 36:
    return "SAVE CIRCUIT IN FILE: <";
  case 43:
    return "FILE SAVED :";
  case 201:
    return "E = BACK TO MENU  CR = DEFAULT";
  default:
    return {};
  }
}

void PrtPrompt(int32_t index) {
  if (common::fileBlk().batchFlag != 0)
    common::UnitWriteText(kConsole, MenuText(index));
}

void OpnSeqFil(int32_t unit, std::string_view name, std::string_view statusText, int32_t &status,
               bool &failed) {
  status = common::UnitOpen(unit, common::trimmedRight(name), statusText);
  failed = status != 0;
}

namespace {

// The lines of the line buffer, each ended by a newline; empty lines are left out, as the copy to
// a unit leaves them.
std::string bufferText() {
  std::array<char, common::kBufLineMax> text{};
  std::string contents;
  common::BufGo(1);
  for (;;) {
    int32_t length = 0;
    common::BufGet(text, length);
    if (length < 0)
      break;
    if (length == 0)
      continue;
    contents.append(text.data(), static_cast<size_t>(std::min<int32_t>(length, common::kBufLineMax)));
    contents += '\n';
  }
  common::BufGo(1);
  return contents;
}

} // namespace

void SavCkt(bool plotMode) {
  common::FileBlk &fb = common::fileBlk();
  common::SetWrkExt("ORG");
  const bool console = !plotMode || fb.batchFlag != 0;
  if (!console && circuit().loadedWord == 0) {
    common::RptPlotMsg(common::kSevError, common::msgkey::kNoCircuitLoaded, nullptr);
    return;
  }
  const std::string work(common::trimmedRight(fb.workName));
  for (;;) {
    std::string answer;
    if (console) {
      common::UnitWriteText(kConsole, "");
      common::UnitWriteText(kConsole, " Type \"E\" to exit OR <CR> for Default ");
      const std::string prompt = std::string(kSaveCircuitQuestion.text) + work + "> ";
      common::UnitWriteText(kConsole, prompt, false);
      answer = ReadConsoleAnswer(kSaveCircuitQuestion, prompt);
    } else {
      PrtPrompt(201);
      PrtPrompt(36);
    }
    if (answer.empty())
      answer = work;
    if (answer.front() == 'e' || answer.front() == 'E')
      return;
    const std::string name = BesideCircuit(answer);
    // The text replaces the file whole or not at all: a run stopped in the middle of the save
    // leaves the circuit as it was.
    if (!platform::WriteFileAtomically(name, bufferText())) {
      if (console)
        common::msg_report_key_plain(common::kSevError, common::msgkey::kSaveOpenFailed, answer);
      else
        common::RptPlotMsg(common::kSevError, common::msgkey::kSaveOpenFailedPlot, nullptr);
      if (!console)
        return; // the plot form cannot be asked again: it always takes the default
      continue;
    }
    if (console) {
      common::UnitWriteText(kConsole, "");
      common::UnitWriteText(kConsole, "");
      common::UnitWriteText(kConsole, " File Saved: " + name);
    } else {
      PrtPrompt(43);
    }
    return;
  }
}

void LastFile(int32_t mode) {
  common::FileBlk &fb = common::fileBlk();
  const common::UnitOpenSpec old{common::UnitStatus::Old, common::UnitForm::Formatted,
                                 common::UnitAccess::Sequential, 0, true};
  if (mode == 0) {
    if (common::UnitOpen(kLastFileUnit, "lastfile.txt", old) == common::kIoStatOk) {
      std::string line;
      if (common::UnitReadLine(kLastFileUnit, line) == common::kIoStatOk)
        fb.workName = std::string(common::trimmedRight(line)).substr(0, common::FileBlk::kMaxPathText);
      common::UnitClose(kLastFileUnit);
    }
    common::SetWrkExt("SET");
    return;
  }
  common::SetWrkExt("ORG");
  RemoveName("lastfile.txt");
  const common::UnitOpenSpec fresh{common::UnitStatus::New, common::UnitForm::Formatted,
                                   common::UnitAccess::Sequential, 0, true};
  if (common::UnitOpen(kLastFileUnit, "lastfile.txt", fresh) != common::kIoStatOk)
    return;
  common::UnitWriteText(kLastFileUnit, common::trimmedRight(fb.workName));
  common::UnitClose(kLastFileUnit);
}

void GetBanner(std::span<char> title, std::span<char> version, char &edition, int32_t /*mode*/) {
  // Under a host the title is the caller's own; version and edition are blank.
  std::fill(version.begin(), version.end(), ' ');
  edition = ' ';
  (void)title;
}

void AudOpen() {
  common::FileBlk &fb = common::fileBlk();
  const std::string kept = fb.auditName;
  const int32_t unit = common::cnstblk().auditUnit;
  bool ok = false;
  WriteHeader(unit, ok);
  if (ok)
    return;
  common::UnitWriteText(kConsole, " The audit file named " + std::string(common::trimmedRight(kept)) +
                                      " is write-protected.");
  common::UnitWriteText(kConsole, " Creating audit.tmp for message/error logging.");
  common::UnitClose(unit);
  fb.auditName = "audit.tmp";
  AudOpenUnit();
  WriteHeader(common::cnstblk().auditUnit, ok);
  if (ok)
    return;
  common::UnitWriteText(kConsole, " The audit file named audit.tmp is write-protected.");
  common::UnitWriteText(kConsole, " Please exit and check protections on work directory' and audit files.");
}

namespace {

int32_t OpenAuditWith(const common::UnitOpenSpec &first, const common::UnitOpenSpec &second) {
  common::CnstBlk &cb = common::cnstblk();
  const std::string name(common::trimmedRight(common::fileBlk().auditName));
  if (common::KeyEq(name, "stdout") != 0) {
    cb.auditUnit = kConsole;
    return 0;
  }
  if (common::UnitIsOpen(cb.auditUnit))
    common::UnitClose(cb.auditUnit);
  if (common::UnitOpen(cb.auditUnit, name, first) == common::kIoStatOk)
    return 0;
  // The same way twice would only refuse (and say so) twice.
  if (&second != &first && common::UnitOpen(cb.auditUnit, name, second) == common::kIoStatOk)
    return 0;
  // The system's reason, which the unit's status alone does not give.
  const int reason = errno;
  common::UnitWriteText(kConsole, " Cannot open the audit file named " + name + " on unit " +
                                      std::to_string(cb.auditUnit) + ": " + std::strerror(reason));
  common::UnitWriteText(kConsole, " Audit file DISABLED. No message/error logging.");
  cb.auditUnit = CnstBlk::kAuditFallbackUnit;
  if (common::UnitIsOpen(cb.auditUnit))
    common::UnitClose(cb.auditUnit, common::UnitDisposition::Delete);
  common::UnitOpen(cb.auditUnit, "",
                   {common::UnitStatus::Scratch, common::UnitForm::Formatted, common::UnitAccess::Append});
  return 1;
}

} // namespace

namespace {

bool AuditIsOurs(std::string_view head, bool whole) {
  return (head.empty() && whole) || head.starts_with(kAuditHeading);
}

std::string AuditPath() { return std::string(common::trimmedRight(common::fileBlk().auditName)); }

} // namespace

bool MayAppendAudit() {
  return MayWriteBeside(AuditPath(), "audit file", AuditIsOurs, kAuditHeading.size(), common::kSevWarning);
}

void OpenAudit() {
  const common::UnitOpenSpec append{common::UnitStatus::Unknown, common::UnitForm::Formatted,
                                    common::UnitAccess::Append, 0, true};
  const std::string path = AuditPath();
  if (common::KeyEq(path, "stdout") == 0 && !MayAppendAudit()) {
    // The run's reports go to a scratch file, which the run's end removes.
    common::CnstBlk &cb = common::cnstblk();
    if (common::UnitIsOpen(cb.auditUnit))
      common::UnitClose(cb.auditUnit);
    cb.auditUnit = CnstBlk::kAuditFallbackUnit;
    if (common::UnitIsOpen(cb.auditUnit))
      common::UnitClose(cb.auditUnit, common::UnitDisposition::Delete);
    common::UnitOpen(cb.auditUnit, "",
                     {common::UnitStatus::Scratch, common::UnitForm::Formatted, common::UnitAccess::Append});
    return;
  }
  std::error_code ec;
  const bool fresh = common::KeyEq(path, "stdout") == 0 && std::filesystem::file_size(path, ec) == 0;
  const bool fallback = OpenAuditWith(append, append) != 0;
  // A new audit file, or one a run before this one left empty, begins with the heading a later run
  // knows it by.
  if ((fresh || ec) && !fallback)
    common::UnitWriteText(common::cnstblk().auditUnit, kAuditHeading);
}

void AudOpenUnit() {
  const common::UnitOpenSpec fresh{common::UnitStatus::New, common::UnitForm::Formatted,
                                   common::UnitAccess::Sequential, 0, true};
  const common::UnitOpenSpec any{common::UnitStatus::Unknown, common::UnitForm::Formatted,
                                 common::UnitAccess::Sequential, 0, true};
  OpenAuditWith(fresh, any);
}

void SetMrkChr(std::string_view text) { common::inputLine().mark = text.empty() ? ' ' : text.front(); }

} // namespace qjeng
