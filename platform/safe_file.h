// The safe writer: a file is replaced whole or not at all. The new text goes to a temporary file
// beside the target, takes over the target's permission bits, is flushed to the disk and renamed
// over the target. A target that is a symbolic link is refused, so a write never follows a link
// that someone else placed.
#pragma once

#include <cstddef>
#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>

namespace platform {

// Replaces (or creates, mode 0644 less the umask) the file at path with the contents. False, with
// the reason in `error` when given, when anything failed; the target is then unchanged and no
// temporary file is left behind.
bool WriteFileAtomically(const std::string &path, std::string_view contents, std::string *error = nullptr);

// The same for a file that later runs read back: a symbolic link at path is itself replaced by
// the new file (the file it names is never opened, and stays as it was).
bool ReplaceFileAtomically(const std::string &path, std::string_view contents, std::string *error = nullptr);

// The same as ReplaceFileAtomically for a file that a later run checks and, when it is missing or
// unusable, computes again (a restart or display cache): the new file is not flushed to the disk
// before the rename. Readers still see the old file or the new one whole; only a system crash
// right after the write can leave it empty, and then it is computed again. A regular file that
// holds exactly the contents already is left untouched (same file, same time stamp).
bool ReplaceCacheFileAtomically(const std::string &path, std::string_view contents,
                                std::string *error = nullptr);

// The same for a file of the user's own settings: a new file is created 0600 (a rewrite keeps the
// mode it has), and when path is a symbolic link the file it names is replaced, beside itself,
// so that settings kept elsewhere through a link stay there. A link to something that is not a
// regular file, or that cannot be resolved, is refused.
bool WritePrivateFileAtomically(const std::string &path, std::string_view contents,
                                std::string *error = nullptr);

// What a bounded read found.
enum class ReadStatus {
  kOk,
  kMissing,    // no such file
  kNotRegular, // a directory, device, FIFO or socket: never read (it could block or never end)
  kTooLarge,   // more bytes than the limit
  kUnreadable, // it exists but cannot be opened or read
};

// Reads a regular file of at most limit bytes whole into contents (left empty otherwise). Links
// are followed; the limit applies to the bytes actually read, so a file that grows while it is
// read is caught too.
ReadStatus ReadBoundedFile(const std::string &path, std::size_t limit, std::string &contents,
                           std::string *error = nullptr);

// False, with "<what>: <the system's text for errno>" in *error when error is given: how the
// file writers here report a failed call.
bool FailWithErrno(std::string *error, const std::string &what);

// Opens a regular file for reading ("rb"); nullptr for anything else (a device, FIFO or socket is
// never opened in a way that could block, and never read) or when it cannot be opened. For
// readers that take a file line by line; each keeps a bound of its own on what it reads. The file
// stands after its UTF-8 byte-order mark, when it begins with one.
std::FILE *OpenRegularFile(const std::string &path);

// The limit of a file that a circuit or a tool's input names (data, library, model, point files):
// far above any real one, far below what would exhaust memory.
inline constexpr std::size_t kInputFileLimit = std::size_t{64} << 20;

// The file read whole with ReadBoundedFile, as a stream for line readers, without a leading UTF-8
// byte-order mark. The stream is in its failed state (as an input file stream that could not be
// opened) unless status is kOk.
std::istringstream BoundedInputStream(const std::string &path, std::size_t limit = kInputFileLimit,
                                      ReadStatus *status = nullptr);

} // namespace platform
