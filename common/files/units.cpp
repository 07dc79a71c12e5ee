// The numbered-unit table: files opened by number with classic open statuses, formatted,
// unformatted and direct records, and a private directory for scratch files.
#include "common/files/units.h"

#include "common/files/private_temp.h"
#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "platform/byte_order_mark.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace common {
namespace {

enum class LastOp { None, Read, Write };

struct Unit {
  std::FILE *file = nullptr;
  std::string path;
  UnitForm form = UnitForm::Formatted;
  UnitAccess access = UnitAccess::Sequential;
  int32_t recordLength = 0;
  bool scratch = false;
  bool deferred = false;    // a scratch unit whose file is made at its first use
  bool recordOpen = false;  // a formatted write left its record open
  bool mayHaveTail = false; // records after the position must go when the next one is written
  LastOp lastOp = LastOp::None;
  bool written = false;     // something was written since the open
  bool writeFailed = false; // a write failed (a full disk, a size limit); reported once
};

struct UnitTable {
  std::array<Unit, kMaxUnitNumber + 1> units;
  UnitLineSink stdoutSink = nullptr;
  bool stdoutRecordOpen = false;
  int32_t writeFailures = 0; // units whose write failed since the process began
};

UnitTable &table() {
  static UnitTable t;
  return t;
}

bool validNumber(int32_t unit) { return unit >= 0 && unit <= kMaxUnitNumber; }

bool isStd(int32_t unit) { return unit == kStdinUnit || unit == kStdoutUnit; }

// A failed write loses what the run meant to keep: it is reported (as an error, so that the run's
// result says so) once per open unit, with the file's name.
int32_t noteWrite(Unit &u, bool ok) {
  // The system's reason, from the call that failed just before (a full disk, a size limit).
  const int reason = errno;
  u.written = true;
  if (ok)
    return kIoStatOk;
  if (!u.writeFailed) {
    u.writeFailed = true;
    ++table().writeFailures;
    msg_report_key_plain(kSevError, msgkey::kWriteFailed, u.path,
                         reason != 0 ? std::strerror(reason) : "the system gave no reason");
  }
  return kIoStatWrite;
}

// The unit's entry when it is open, whether or not its scratch file was made yet.
Unit *unitInHand(int32_t unit) {
  if (!validNumber(unit))
    return nullptr;
  Unit &u = table().units[static_cast<std::size_t>(unit)];
  return u.file || u.deferred ? &u : nullptr;
}

// Makes the file of a scratch unit opened to be made when used.
bool makeDeferred(Unit &u, int32_t unit) {
  u.deferred = false;
  PrivateTempFile temp = MakePrivateTempFile("unit" + std::to_string(unit));
  std::FILE *f = temp.fd >= 0 ? ::fdopen(temp.fd, "r+b") : nullptr;
  if (!f) {
    if (temp.fd >= 0) {
      ::close(temp.fd);
      ::unlink(temp.path.c_str());
    }
    u = Unit{};
    msg_report_key_plain(kSevError, msgkey::kScratchOpenFailed);
    return false;
  }
  u.file = f;
  u.path = temp.path;
  return true;
}

// The open unit, its scratch file made if it was waiting for its first use.
Unit *openUnit(int32_t unit) {
  if (!validNumber(unit))
    return nullptr;
  Unit &u = table().units[static_cast<std::size_t>(unit)];
  if (u.deferred && !makeDeferred(u, unit))
    return nullptr;
  return u.file ? &u : nullptr;
}

// C streams need a positioning call between a read and a write.
void switchTo(Unit &u, LastOp op) {
  if (u.lastOp != LastOp::None && u.lastOp != op)
    std::fseek(u.file, 0, SEEK_CUR);
  u.lastOp = op;
}

// The open sequential unit of that form, switched to op; nullptr with the status (no such unit,
// or a unit of another kind) when there is none.
Unit *sequentialUnit(int32_t unit, UnitForm form, LastOp op, int32_t &status) {
  Unit *u = openUnit(unit);
  if (!u) {
    status = kIoStatBadUnit;
    return nullptr;
  }
  if (u->form != form || u->access == UnitAccess::Direct) {
    status = op == LastOp::Read ? kIoStatRead : kIoStatWrite;
    return nullptr;
  }
  switchTo(*u, op);
  return u;
}

// After a sequential write the written record is the last one of the file.
void cutTail(Unit &u) {
  if (!u.mayHaveTail)
    return;
  std::fflush(u.file);
  long pos = std::ftell(u.file);
  if (pos >= 0 && ::ftruncate(::fileno(u.file), pos) == 0)
    u.mayHaveTail = false;
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool wordIs(std::string_view word, std::string_view expected) {
  while (!word.empty() && word.back() == ' ')
    word.remove_suffix(1);
  while (!word.empty() && word.front() == ' ')
    word.remove_prefix(1);
  return word.size() == expected.size() &&
         std::equal(word.begin(), word.end(), expected.begin(),
                    [](char a, char b) { return lowerAscii(a) == lowerAscii(b); });
}

std::string trimmedName(std::string_view file) {
  while (!file.empty() && (file.back() == ' ' || file.back() == '\0'))
    file.remove_suffix(1);
  while (!file.empty() && file.front() == ' ')
    file.remove_prefix(1);
  return std::string(file);
}

int32_t writeStdout(std::string_view text, bool endRecord) {
  UnitTable &t = table();
  if (t.stdoutSink) {
    t.stdoutSink(text, endRecord);
  } else {
    if (!text.empty()) // an empty view may hold no buffer at all
      std::fwrite(text.data(), 1, text.size(), stdout);
    if (endRecord)
      std::fputc('\n', stdout);
    if (std::ferror(stdout))
      return kIoStatWrite;
  }
  t.stdoutRecordOpen = !endRecord;
  return kIoStatOk;
}

// Reads one line from f (without its line end and trailing CR). maxKeep limits what is kept;
// the rest of the line is consumed. Returns -1 at the end of the file, 39 on a read error.
int32_t readLine(std::FILE *f, std::string &line, std::size_t maxKeep) {
  line.clear();
  int c = std::getc(f);
  if (c == EOF)
    return std::ferror(f) ? kIoStatRead : kIoStatEnd;
  bool lastWasCr = false;
  for (; c != EOF && c != '\n'; c = std::getc(f)) {
    if (line.size() < maxKeep)
      line += static_cast<char>(c);
    lastWasCr = c == '\r';
  }
  if (std::ferror(f))
    return kIoStatRead;
  if (lastWasCr && !line.empty() && line.back() == '\r')
    line.pop_back();
  return kIoStatOk;
}

int32_t readFormatted(int32_t unit, std::string &line, std::size_t maxKeep) {
  if (unit == kStdinUnit)
    return readLine(stdin, line, maxKeep);
  int32_t status = kIoStatOk;
  Unit *u = sequentialUnit(unit, UnitForm::Formatted, LastOp::Read, status);
  if (u == nullptr)
    return status;
  // A UTF-8 byte-order mark at the head of a text file is no part of its first record.
  const bool atHead = std::ftell(u->file) == 0;
  status = readLine(u->file, line, maxKeep);
  if (atHead && status == kIoStatOk)
    platform::DropByteOrderMark(line);
  return status;
}

} // namespace

int32_t UnitOpen(int32_t unit, std::string_view file, const UnitOpenSpec &spec) {
  if (!validNumber(unit))
    return kIoStatBadUnit;
  if (isStd(unit) || unitInHand(unit))
    return kIoStatAlreadyOpen;
  if (spec.access == UnitAccess::Direct && spec.recordLength <= 0)
    return kIoStatOpen;

  std::string path;
  int fd = -1;
  int accmode = O_RDWR; // as opened: a scratch file and a writable one read and write
  bool existed = false;
  int follow = spec.noFollow ? O_NOFOLLOW : 0;
  if (spec.status == UnitStatus::Scratch && spec.whenUsed) {
    Unit &u = table().units[static_cast<std::size_t>(unit)];
    u = Unit{};
    u.form = spec.form;
    u.access = spec.access;
    u.recordLength = spec.recordLength;
    u.scratch = true;
    u.deferred = true;
    return kIoStatOk;
  }
  if (spec.status == UnitStatus::Scratch) {
    PrivateTempFile temp = MakePrivateTempFile("unit" + std::to_string(unit));
    fd = temp.fd;
    path = temp.path;
  } else {
    path = trimmedName(file);
    if (path.empty())
      return kIoStatOpen;
    struct stat st {};
    existed = ::lstat(path.c_str(), &st) == 0;
    if (existed && (S_ISDIR(st.st_mode) || (spec.noFollow && S_ISLNK(st.st_mode))))
      return kIoStatOpen;
    if (spec.status == UnitStatus::Old && !existed)
      return kIoStatNotFound;
    if (spec.status == UnitStatus::New && existed)
      return kIoStatExists;
    int flags = O_CLOEXEC | follow;
    if (spec.status == UnitStatus::New)
      flags |= O_CREAT | O_EXCL;
    else if (spec.status == UnitStatus::Unknown)
      flags |= O_CREAT;
    // Non-blocking, so that opening a FIFO never waits for a writer; cleared once it is known to
    // be a regular file.
    flags |= O_NONBLOCK | O_NOCTTY;
    fd = ::open(path.c_str(), flags | O_RDWR, 0644);
    if (fd < 0 && (errno == EACCES || errno == EROFS) && spec.status != UnitStatus::New) {
      accmode = O_RDONLY;
      fd = ::open(path.c_str(), flags | O_RDONLY, 0644); // read-only files can still be read
    }
    // A device, FIFO or socket could block or never end: only regular files become units. A
    // file written in place (appended to, or a marker or audit file) with a second name is
    // another file too: writing it would change that one.
    struct stat opened {};
    const bool inPlace = spec.noFollow || spec.access == UnitAccess::Append;
    if (fd >= 0 &&
        (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || (inPlace && opened.st_nlink > 1) ||
         ::fcntl(fd, F_SETFL, (flags | accmode) & ~O_NONBLOCK) != 0)) {
      if (S_ISREG(opened.st_mode) && inPlace && opened.st_nlink > 1)
        msg_report_key_plain(kSevWarning, msgkey::kAppendRefused, path);
      ::close(fd);
      fd = -1;
    }
  }
  if (fd < 0)
    return kIoStatOpen;
  std::FILE *f = ::fdopen(fd, accmode == O_RDONLY ? "rb" : "r+b");
  if (!f) {
    ::close(fd);
    if (spec.status == UnitStatus::Scratch)
      ::unlink(path.c_str());
    return kIoStatOpen;
  }
  Unit &u = table().units[static_cast<std::size_t>(unit)];
  u = Unit{};
  u.file = f;
  u.path = path;
  u.form = spec.form;
  u.access = spec.access;
  u.recordLength = spec.recordLength;
  u.scratch = spec.status == UnitStatus::Scratch;
  if (spec.access == UnitAccess::Append)
    std::fseek(f, 0, SEEK_END);
  else
    u.mayHaveTail = existed;
  return kIoStatOk;
}

int32_t UnitOpen(int32_t unit, std::string_view file, std::string_view status, UnitForm form,
                 UnitAccess access, int32_t recordLength) {
  UnitOpenSpec spec;
  if (wordIs(status, "old"))
    spec.status = UnitStatus::Old;
  else if (wordIs(status, "new"))
    spec.status = UnitStatus::New;
  else if (wordIs(status, "unknown"))
    spec.status = UnitStatus::Unknown;
  else if (wordIs(status, "scratch"))
    spec.status = UnitStatus::Scratch;
  else
    return kIoStatOpen;
  spec.form = form;
  spec.access = access;
  spec.recordLength = recordLength;
  return UnitOpen(unit, file, spec);
}

int32_t UnitClose(int32_t unit, UnitDisposition disposition) {
  if (!validNumber(unit))
    return kIoStatBadUnit;
  if (isStd(unit)) {
    if (unit == kStdoutUnit && table().stdoutRecordOpen)
      writeStdout("", true);
    std::fflush(stdout);
    return kIoStatOk;
  }
  Unit *u = unitInHand(unit);
  if (!u)
    return kIoStatOk;
  if (u->deferred) {
    *u = Unit{};
    return kIoStatOk;
  }
  if (u->recordOpen)
    std::fputc('\n', u->file);
  // What stays in the buffer reaches the file here: a full disk shows now at the latest.
  const bool wrote = std::fflush(u->file) == 0 && !std::ferror(u->file);
  bool failed = std::fclose(u->file) != 0;
  if (u->written && !u->scratch && disposition == UnitDisposition::Keep)
    noteWrite(*u, wrote && !failed);
  if (u->scratch || disposition == UnitDisposition::Delete)
    failed = (::unlink(u->path.c_str()) != 0 && errno != ENOENT) || failed;
  *u = Unit{};
  return failed ? kIoStatClose : kIoStatOk;
}

int32_t UnitRewind(int32_t unit) {
  if (isStd(unit))
    return kIoStatOk;
  Unit *u = unitInHand(unit);
  if (u && u->deferred)
    return kIoStatOk; // an unmade file is at its start already
  if (!u)
    return kIoStatBadUnit;
  if (u->recordOpen) {
    std::fputc('\n', u->file);
    u->recordOpen = false;
  }
  if (std::fseek(u->file, 0, SEEK_SET) != 0)
    return kIoStatRewind;
  u->lastOp = LastOp::None;
  u->mayHaveTail = true;
  return kIoStatOk;
}

int32_t UnitBackspace(int32_t unit) {
  Unit *u = openUnit(unit);
  if (!u)
    return isStd(unit) ? kIoStatBackspace : kIoStatBadUnit;
  if (u->access == UnitAccess::Direct)
    return kIoStatBackspace;
  if (u->recordOpen) {
    std::fputc('\n', u->file);
    u->recordOpen = false;
  }
  std::fflush(u->file);
  long pos = std::ftell(u->file);
  if (pos < 0)
    return kIoStatBackspace;
  if (pos == 0)
    return kIoStatOk;
  long target = 0;
  if (u->form == UnitForm::Unformatted) {
    int32_t len = 0;
    if (pos < 8 || std::fseek(u->file, pos - 4, SEEK_SET) != 0 ||
        std::fread(&len, sizeof len, 1, u->file) != 1 || len < 0 || pos - 8 - len < 0)
      return kIoStatBackspace;
    target = pos - 8 - len;
  } else {
    // The record just passed ends with the line feed before pos; its start follows the line
    // feed before that.
    long p = pos - 1;
    while (p > 0) {
      if (std::fseek(u->file, p - 1, SEEK_SET) != 0)
        return kIoStatBackspace;
      if (std::fgetc(u->file) == '\n')
        break;
      --p;
    }
    target = p;
  }
  if (std::fseek(u->file, target, SEEK_SET) != 0)
    return kIoStatBackspace;
  u->lastOp = LastOp::None;
  u->mayHaveTail = true;
  return kIoStatOk;
}

int32_t UnitFlush(int32_t unit) {
  if (isStd(unit)) {
    std::fflush(stdout);
    return kIoStatOk;
  }
  Unit *u = openUnit(unit);
  if (!u)
    return kIoStatBadUnit;
  return noteWrite(*u, std::fflush(u->file) == 0);
}

int32_t UnitReadLine(int32_t unit, std::string &line, std::size_t limit) {
  return readFormatted(unit, line, limit);
}

int32_t UnitReadLine(int32_t unit, std::span<char> text, int32_t &length) {
  std::string line;
  int32_t status = readFormatted(unit, line, text.size());
  std::size_t n = std::min(line.size(), text.size());
  std::copy_n(line.begin(), n, text.begin());
  std::fill(text.begin() + static_cast<std::ptrdiff_t>(n), text.end(), ' ');
  length = static_cast<int32_t>(n);
  return status;
}

int32_t UnitWriteText(int32_t unit, std::string_view text, bool endRecord) {
  if (unit == kStdoutUnit)
    return writeStdout(text, endRecord);
  int32_t status = kIoStatOk;
  Unit *u = sequentialUnit(unit, UnitForm::Formatted, LastOp::Write, status);
  if (!u)
    return status;
  std::fwrite(text.data(), 1, text.size(), u->file);
  if (endRecord)
    std::fputc('\n', u->file);
  u->recordOpen = !endRecord;
  cutTail(*u);
  return noteWrite(*u, !std::ferror(u->file));
}

int32_t UnitWriteRecord(int32_t unit, std::span<const std::byte> data) {
  if (data.size() > static_cast<std::size_t>(INT32_MAX))
    return openUnit(unit) ? kIoStatWrite : kIoStatBadUnit;
  int32_t status = kIoStatOk;
  Unit *u = sequentialUnit(unit, UnitForm::Unformatted, LastOp::Write, status);
  if (!u)
    return status;
  int32_t len = static_cast<int32_t>(data.size());
  bool ok = std::fwrite(&len, sizeof len, 1, u->file) == 1 &&
            (data.empty() || std::fwrite(data.data(), 1, data.size(), u->file) == data.size()) &&
            std::fwrite(&len, sizeof len, 1, u->file) == 1;
  cutTail(*u);
  return noteWrite(*u, ok && !std::ferror(u->file));
}

int32_t UnitReadRecord(int32_t unit, std::span<std::byte> data, int32_t &length) {
  length = 0;
  int32_t status = kIoStatOk;
  Unit *u = sequentialUnit(unit, UnitForm::Unformatted, LastOp::Read, status);
  if (!u)
    return status;
  int32_t len = 0;
  std::size_t got = std::fread(&len, 1, sizeof len, u->file);
  if (got == 0 && std::feof(u->file))
    return kIoStatEnd;
  if (got != sizeof len || len < 0)
    return kIoStatRead;
  std::size_t keep = std::min(data.size(), static_cast<std::size_t>(len));
  if (keep > 0 && std::fread(data.data(), 1, keep, u->file) != keep)
    return kIoStatRead;
  if (std::fseek(u->file, len - static_cast<long>(keep), SEEK_CUR) != 0)
    return kIoStatRead;
  int32_t trailer = -1;
  if (std::fread(&trailer, sizeof trailer, 1, u->file) != 1 || trailer != len)
    return kIoStatRead;
  length = static_cast<int32_t>(keep);
  return kIoStatOk;
}

int32_t UnitWriteDirect(int32_t unit, int32_t record, std::span<const std::byte> data) {
  Unit *u = openUnit(unit);
  if (!u)
    return kIoStatBadUnit;
  if (u->access != UnitAccess::Direct || record < 1 ||
      data.size() > static_cast<std::size_t>(u->recordLength))
    return kIoStatWrite;
  std::vector<std::byte> rec(static_cast<std::size_t>(u->recordLength), std::byte{0});
  std::copy(data.begin(), data.end(), rec.begin());
  long offset = static_cast<long>(record - 1) * u->recordLength;
  u->lastOp = LastOp::Write;
  if (std::fseek(u->file, offset, SEEK_SET) != 0)
    return kIoStatWrite;
  return noteWrite(*u, std::fwrite(rec.data(), 1, rec.size(), u->file) == rec.size());
}

int32_t UnitReadDirect(int32_t unit, int32_t record, std::span<std::byte> data) {
  Unit *u = openUnit(unit);
  if (!u)
    return kIoStatBadUnit;
  if (u->access != UnitAccess::Direct || record < 1)
    return kIoStatRead;
  long offset = static_cast<long>(record - 1) * u->recordLength;
  u->lastOp = LastOp::Read;
  std::fflush(u->file);
  if (std::fseek(u->file, offset, SEEK_SET) != 0)
    return kIoStatRead;
  std::size_t want = std::min(data.size(), static_cast<std::size_t>(u->recordLength));
  std::size_t got = std::fread(data.data(), 1, want, u->file);
  if (got == 0 && want > 0)
    return std::ferror(u->file) ? kIoStatRead : kIoStatEnd;
  std::fill(data.begin() + static_cast<std::ptrdiff_t>(got), data.end(), std::byte{0});
  return kIoStatOk;
}

bool UnitIsOpen(int32_t unit) { return isStd(unit) || unitInHand(unit) != nullptr; }

bool UnitFileExists(std::string_view file) {
  std::string path = trimmedName(file);
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

std::string UnitFileName(int32_t unit) {
  Unit *u = openUnit(unit);
  return u ? u->path : std::string();
}

int32_t UnitWriteFailures() { return table().writeFailures; }

void UnitCloseAll() {
  for (int32_t unit = 0; unit <= kMaxUnitNumber; ++unit)
    if (!isStd(unit))
      UnitClose(unit, UnitDisposition::Keep);
}

void SetStdoutUnitSink(UnitLineSink sink) { table().stdoutSink = sink; }

} // namespace common
