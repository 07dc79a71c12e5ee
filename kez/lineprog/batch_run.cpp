// Batch command files: a file of keyword lines, "ana", "syn" and "quit" run in one call,
// reporting to the session log only and calling neither callback.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <sys/stat.h>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "kez/lineprog/lineprog_internal.h"
#include "platform/safe_file.h"

namespace kez {

namespace {

using namespace detail;

constexpr std::size_t kFileNameLimit = 260;

// The runner's own inputs, kept for the whole file.
// A batch file keeps its own entry words, apart from the command entry's.
using Runner = EntryState;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

void logError(std::string_view what, std::string_view name) {
  WriteMessage(kToLog, "\n *** ERROR: " + std::string(what) + std::string(name) + "\n");
}

// A command file that cannot be run is said on the screen too, as an error: the log alone would
// leave a run that did nothing looking like one that succeeded.
void fileError(std::string_view what, std::string_view name, std::string_view reason) {
  logError(what, name);
  ReportR(common::msgkey::kLineBatchUnreadable, common::kSevError, common::kModeDeliver, reason, std::nullopt,
          name.empty() ? std::string_view("(none)") : name);
}

// Characters of a record that are kept; a longer one is refused as too long, and its rest is
// skipped as it is read, so a file without line ends never fills memory.
constexpr std::size_t kRecordKeep = 4096;

void calculate(Runner &r, int mode) {
  SessionCommon &ses = sessionCommon();
  DesignRecord copy;
  DesGet(copy);
  ShowDesign(copy);
  ResolveLengths(r);
  if (ses.physGiven)
    WriteMessage(kToLog, "\n Physical Length= " + Fmt(r.p, 12, 4) + " Meter\n");
  if (ses.elecGiven)
    WriteMessage(kToLog, "\n Electrical Length= " + Fmt(r.e, 9, 2) + " deg\n");
  ParamBlock &params = designCommon().record.params;
  if (mode == kRunSynthesis && !r.zezoGiven && r.kIn >= 0 && r.z0In >= 0 &&
      !SynthesisCoupling(r.z0In, r.kIn, params[kParamZE], params[kParamZO]))
    return;
  // Like the command entry: the Z0 word is only of use to a synthesis.
  if (mode == kRunSynthesis && r.zezoGiven && !r.z0Given)
    params[kParamZ0] = std::sqrt(r.zoIn * r.zeIn);
  resultBlock().values.fill(kNoResult);
  RunCalc(mode);
  if (designCommon().record.header.medium == kSl)
    ses.eeff = StriplineEeff(r.erIn);
  double f = designCommon().record.freq[0];
  bool averaged = false;
  const double e = LengthEeff(averaged);
  if (!(f > 0 && e > 0))
    return;
  double wavelength = kLightSpeed / (std::sqrt(e) * f);
  if (mode == kRunSynthesis && ses.elecGiven && r.pFactor > 0) {
    r.p = static_cast<float>(wavelength * r.e / 360.0);
    WriteLengthText(2, true, averaged, r.p);
  } else if (mode == kRunAnalysis && ses.physGiven) {
    r.e = static_cast<float>(r.p * 360.0 / wavelength);
    WriteLengthText(2, false, averaged, r.e);
  }
}

// The pre-scan of a file line; false when the line is finished here.
bool preScan(Runner &r, int n) {
  const SplitLine &s = splitLine();
  NoteUnitLine(r, n);
  if (IsSweepLine(n)) {
    if (KeyEq(s.at(1).text, "W"))
      r.wGiven = true;
    return true;
  }
  if (n != 2)
    return true;
  const std::string &key = s.at(1).text;
  const Field &val = s.at(2);
  if (KeyEq(key, "W"))
    r.wGiven = true;
  if (KeyEq(key, "W/") && r.wGiven)
    return false;
  return TakeValueKey(r, key, val);
}

// Says why a command file could not be opened; the name is looked at only for the message,
// after the open failed.
void openError(const std::string &name) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) {
    if (errno == ENOENT)
      fileError("File not found: ", name, "it does not exist");
    else
      fileError("Cannot open file: ", name, "it cannot be opened for reading");
    return;
  }
  fileError("Cannot open file: ", name,
            S_ISDIR(st.st_mode)    ? "it is a directory"
            : !S_ISREG(st.st_mode) ? "it is not a regular file"
                                   : "it cannot be opened for reading");
}

// The deck line the command entry was at before the batch file ran: its lines are said at their
// own places, and the entry's place comes back after them.
struct SourceKeeper {
  DeckPlace place = CommandSource();
  ~SourceKeeper() { SetCommandSource(place.deck, place.line); }
};

void runFile(const std::string &name) {
  // Opened once, and taken only when the opened file is a regular one: a name swapped for a FIFO
  // or device between a check and the open is never read.
  std::FILE *f = platform::OpenRegularFile(name);
  if (f == nullptr) {
    openError(name);
    return;
  }
  Runner r;
  std::string record;
  std::size_t total = 0; // bytes read, line ends included
  const SourceKeeper keeper;
  for (int64_t number = 1;; ++number) {
    SetCommandSource(name, number);
    record.clear();
    int c = 0;
    while ((c = std::fgetc(f)) != EOF && ++total <= platform::kInputFileLimit && c != '\n')
      if (record.size() < kRecordKeep)
        record += static_cast<char>(c);
    if (c == EOF && std::ferror(f)) {
      fileError("Cannot read file: ", name, "a read failed");
      break;
    }
    // A file that grows while it is read, or is far beyond any command file, ends the run here.
    if (total > platform::kInputFileLimit) {
      fileError("Cannot read file: ", name, "it is larger than a command file may be");
      break;
    }
    if (c == EOF && record.empty())
      break;
    std::string_view line = trim(record);
    if (LineTooLong(line)) {
      // passed over
    } else if (line.size() >= 4 && KeyEq(line.substr(0, 4), "quit")) {
      break;
    } else if (line.size() >= 3 && (KeyEq(line.substr(0, 3), "ana") || KeyEq(line.substr(0, 3), "syn"))) {
      calculate(r, KeyEq(line.substr(0, 3), "syn") ? kRunSynthesis : kRunAnalysis);
    } else if (!line.empty() && line.front() != '*') {
      int n = RdLine(line);
      if (n <= 0 || preScan(r, n))
        KeyLine(n, r);
    }
    if (c == EOF)
      break;
  }
  std::fclose(f);
}

} // namespace

void BatchRun(std::string_view args) {
  SessionCommon &ses = sessionCommon();
  bool batch = ses.batch;
  std::string logName = ses.logName;
  SesInit();
  ses.batch = batch;
  ses.logName = logName;
  ResetDesign();
  ClearPerRun(true);
  args = trim(args);
  std::size_t blank = args.find_first_of(" \t");
  std::string name(args.substr(0, std::min(blank, kFileNameLimit)));
  if (blank != std::string_view::npos)
    ses.batchLogName = std::string(trim(args.substr(blank + 1)));
  if (name.empty()) {
    fileError("File not found: ", name, "no file name was given");
  } else {
    runFile(name);
  }
  AudClose();
  MarkLogClosedByBatch();
}

} // namespace kez
