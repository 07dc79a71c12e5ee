// Private temporary files: every temporary file of the programs is made here, with mkstemp, in
// one directory of the process that only its user can enter (mode 0700, removed with its
// contents when the process ends). Nothing is ever created under a fixed name in a shared or
// current directory.
#pragma once

#include <string>
#include <string_view>

namespace common {

// The process's private directory, created on first use in the user's folder "orvane-uUID"
// (mode 0700) under $TMPDIR (else /tmp), or under $TMPDIR itself when that folder cannot be made
// or is not the user's alone; empty when it cannot be made.
const std::string &PrivateTempDir();

// Its name is "orvane-PID-XXXXXX". Before making it, the directories of that shape in the same
// folder whose process no longer runs (ended by a signal before its clean-up) are removed: only
// real directories (never links) of this user.
void RemoveStalePrivateDirs(const std::string &base);

// What PrivateTempDir does on first use, with shared for $TMPDIR: the new directory's path, empty
// when none could be made. In the user's folder it takes an empty directory an ended process left
// there (renamed to this process's name) before it makes one.
std::string MakePrivateDir(const std::string &shared);
// What the process's end does with its directory: removes its contents and, in the user's folder,
// keeps it empty for the next process (a few at most), else removes it too.
void ReleasePrivateDir(const std::string &dir);

struct PrivateTempFile {
  int fd = -1;      // open for reading and writing; -1 when no file could be made
  std::string path; // empty when no file could be made
};

// Creates a new empty file (mode 0600) whose name starts with stem ("/" in stem is replaced). The
// caller owns the descriptor and removes the file when done with it.
PrivateTempFile MakePrivateTempFile(std::string_view stem);

} // namespace common
