// Numbered units: the process-global table of files 0-99 through which the engine and the line
// program reach their files, with the open, close, record and inquire operations and the classic
// status values that the I/O error reporter turns into messages.
//
// Units 5 and 6 are standard input and output and are always open. Every routine returns a
// status (0 success, else one of kIoStat*); none ever ends the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace common {

// I/O status values.
inline constexpr int32_t kIoStatOk = 0;
inline constexpr int32_t kIoStatEnd = -1;         // end of file
inline constexpr int32_t kIoStatExists = 10;      // NEW on an existing file
inline constexpr int32_t kIoStatRewind = 20;      // rewind failed
inline constexpr int32_t kIoStatBackspace = 23;   // backspace failed
inline constexpr int32_t kIoStatClose = 28;       // close failed
inline constexpr int32_t kIoStatNotFound = 29;    // OLD on a missing file
inline constexpr int32_t kIoStatOpen = 30;        // open failed (also a symlink on a no-follow open)
inline constexpr int32_t kIoStatBadUnit = 32;     // unit outside 0-99 or not open
inline constexpr int32_t kIoStatAlreadyOpen = 34; // unit already open
inline constexpr int32_t kIoStatWrite = 38;       // write failed
inline constexpr int32_t kIoStatRead = 39;        // read failed (or wrong kind of unit)

inline constexpr int32_t kMaxUnitNumber = 99;
inline constexpr int32_t kStdinUnit = 5;
inline constexpr int32_t kStdoutUnit = 6;

enum class UnitStatus { Old, New, Unknown, Scratch };
enum class UnitForm { Formatted, Unformatted };
enum class UnitAccess { Sequential, Direct, Append };
enum class UnitDisposition { Keep, Delete };

struct UnitOpenSpec {
  UnitStatus status = UnitStatus::Unknown;
  UnitForm form = UnitForm::Formatted;
  UnitAccess access = UnitAccess::Sequential;
  int32_t recordLength = 0; // bytes per record of a Direct unit
  bool noFollow = false;    // refuse a symbolic link (marker and audit files): status 30
  // SCRATCH only: the file (and the private directory, when it is the first) is made at the
  // unit's first use, and never when a run closes the unit unused. A file that cannot be made
  // then is reported (kScratchOpenFailed) and the use fails as on a unit that is not open.
  bool whenUsed = false;
};

// Opens file on unit. SCRATCH ignores file and creates a file in the process's private scratch
// directory (mode 0700, removed at exit); the file is removed when the unit closes.
int32_t UnitOpen(int32_t unit, std::string_view file, const UnitOpenSpec &spec = {});
// Status given as the words "OLD", "NEW", "UNKNOWN", "SCRATCH" (case-blind; other words: 30).
int32_t UnitOpen(int32_t unit, std::string_view file, std::string_view status,
                 UnitForm form = UnitForm::Formatted, UnitAccess access = UnitAccess::Sequential,
                 int32_t recordLength = 0);
// Closes the unit (a closed unit is not an error); Delete removes the file. Units 5 and 6 stay.
int32_t UnitClose(int32_t unit, UnitDisposition disposition = UnitDisposition::Keep);
int32_t UnitRewind(int32_t unit);
int32_t UnitBackspace(int32_t unit); // formatted or unformatted sequential: one record back
int32_t UnitFlush(int32_t unit);

// Formatted sequential records. A read drops the line end (and a trailing CR); -1 at the end.
// At most limit characters of a record are kept: the rest is skipped as it is read, so that a
// file without line ends never fills memory (callers with a shorter limit of their own see a
// record longer than it and report the cut).
inline constexpr std::size_t kUnitLineLimit = std::size_t{1} << 20;
int32_t UnitReadLine(int32_t unit, std::string &line, std::size_t limit = kUnitLineLimit);
// The same into a blank-padded text: an over-long record keeps its first characters; length is
// the number of characters stored.
int32_t UnitReadLine(int32_t unit, std::span<char> text, int32_t &length);
// Writes text; endRecord = false leaves the record open so the next write continues the line.
int32_t UnitWriteText(int32_t unit, std::string_view text, bool endRecord = true);

// Unformatted sequential records (each record keeps its own length).
int32_t UnitWriteRecord(int32_t unit, std::span<const std::byte> data);
// Reads the next record into data; bytes beyond data's size are skipped, a shorter record fills
// only its length (stored in length).
int32_t UnitReadRecord(int32_t unit, std::span<std::byte> data, int32_t &length);

// Direct-access records, numbered from 1, each the open's record length (padded with zero bytes).
int32_t UnitWriteDirect(int32_t unit, int32_t record, std::span<const std::byte> data);
int32_t UnitReadDirect(int32_t unit, int32_t record, std::span<std::byte> data); // -1 past the end

// Inquire.
bool UnitIsOpen(int32_t unit);
bool UnitFileExists(std::string_view file);
std::string UnitFileName(int32_t unit); // the path the unit was opened on; empty when closed

// How many units had a write fail (a full disk, a size limit) since the process began; each was
// reported once, with its file's name, as an error.
int32_t UnitWriteFailures();

// Closes every unit except 5 and 6 (scratch files removed, others kept).
void UnitCloseAll();

// For tests and the GUI: send unit 6 output to a sink instead of stdout (nullptr: stdout).
using UnitLineSink = void (*)(std::string_view text, bool endRecord);
void SetStdoutUnitSink(UnitLineSink sink);

} // namespace common
