// The temporaries of the programs and the proof that one is theirs. A file is written through a
// temporary beside it and renamed over it; a process killed on the way leaves the temporary, and a
// later one removes it, but only what it can prove one of these programs wrote. Two things prove
// it, and both must show:
// - the mark in the name, ".TARGET.orvane-tmp-", which no other program makes (a user's backup
//   ".x.ckt.backup" or an rsync transfer ".x.ckt.AbC123" never has it);
// - the record of the file's own identity that follows the mark: sixteen hex digits computed from
//   the device, inode, birth time and owner of the very file that carries the name. A copy, a
//   restored backup, a variant or any file made afresh at that name is another file with another
//   identity, so its name does not hold its record; a link, FIFO or folder is never a temporary.
// The file's contents are never part of the proof: they are the target's own format (a temporary
// becomes the target at its rename) and a user's copy begins like them.
//
// Where the file system allows, a temporary has no name at all while it is written (O_TMPFILE) and
// gets its name just before its rename: a process killed in the middle of a write leaves nothing.
// A writer holds a lock on its temporary until the rename, so a temporary still at work is never
// taken for a leftover.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One name shape the programs give their temporaries: TARGET is the name of the file written
// through it, PID the process id, CODE the identity record (16 hex digits), XXXXXX six random
// letters or digits. The walk over planted files takes its names from this table.
struct TemporaryPattern {
  std::string_view name;
  std::string_view what;
  bool directory = false; // a private directory of a process (common/files/private_temp)
};

inline constexpr TemporaryPattern kTemporaryPatterns[] = {
    {".TARGET.orvane-tmp-CODE", "a file's new contents, named with its own identity record"},
    {".TARGET.orvane-tmp-XXXXXX", "the same, for the moment before it takes its record, where the file "
                                  "system cannot make a file without a name"},
    {"orvane-PID-CODE", "a process's private directory of scratch files", true},
    {"orvane-PID-XXXXXX", "the same, for the moment before it takes its record", true},
    {"orvane-spare-CODE", "an emptied private directory kept for the next process", true},
};

inline std::span<const TemporaryPattern> TemporaryPatterns() { return kTemporaryPatterns; }

// The mark and the lengths of the parts that follow it.
inline constexpr std::string_view kTemporaryMark = ".orvane-tmp-";
inline constexpr std::size_t kIdentityCodeLength = 16;
inline constexpr std::size_t kRandomPartLength = 6;

// The identity record of the file or directory behind a descriptor (empty when fstat fails).
std::string IdentityCode(int fd);
// Whether the thing at path is a file or directory of this user whose identity record is `code`,
// read through a descriptor of that same thing (a link is never followed). `fd` receives that
// descriptor, open, when the answer is true and fd is given; the caller closes it.
bool CarriesIdentity(const std::string &path, std::string_view code, bool directory, int *fd = nullptr);

// The target a temporary's file name stands for (".x.ckt.orvane-tmp-..." gives "x.ckt") and what
// follows the mark; false for a name of no temporary's shape.
struct TemporaryName {
  std::string target;
  std::string code; // the identity record, or the six random characters
  bool coded = false;
};
bool ParseTemporaryName(std::string_view name, TemporaryName &out);

// A temporary beside a target, made and locked by this object; removed by Abandon or the
// destructor unless Replace renamed it over the target.
class OwnTemporary {
public:
  OwnTemporary() = default;
  ~OwnTemporary() { Abandon(); }
  OwnTemporary(const OwnTemporary &) = delete;
  OwnTemporary &operator=(const OwnTemporary &) = delete;

  // Makes an empty temporary (mode 0600) in the folder of target. With `named`, it takes its name
  // at once (for writers that open it by name); else it stays without one where it can until
  // Replace. False, with the reason, when none could be made.
  bool Create(const std::string &target, bool named, std::string *error = nullptr);
  int fd() const { return fd_; }
  // Its name; empty while it has none.
  const std::string &path() const { return path_; }
  // Gives it its name now. False, with the reason, when that fails (it is then removed).
  bool Name(std::string *error = nullptr);
  // Names it when it has no name yet and renames it over the target. False, with the reason,
  // when the target is not replaced; the temporary is then removed.
  bool Replace(std::string *error = nullptr);
  // Removes the temporary (when it still is ours) and lets it go.
  void Abandon();

private:
  // Links the file at `from` under the name with its identity record.
  bool LinkCoded(const std::string &from, std::string *error);

  int fd_ = -1;
  std::string target_;
  std::string path_;
};

// The paths of what stands at a temporary's name of the target in its folder, in name order.
std::vector<std::string> TemporariesOf(const std::string &target);

// What a look at the temporaries of a folder found.
struct LeftoverScan {
  int removed = 0; // leftovers of killed writers, proven and removed
  int atWork = 0;  // proven temporaries that a live writer still holds
};

// Removes from `folder` the proven temporaries (both proofs, not locked by a writer at work) of
// each target for which `wanted` is true; anything else at a temporary's name stays as it is, byte
// for byte, and is named once through the note (see SetUnprovenTemporaryNote). `except` is a
// temporary of the caller's own, never counted.
LeftoverScan RemoveLeftTemporaries(const std::string &folder,
                                   const std::function<bool(std::string_view)> &wanted,
                                   const std::string &except = {});
// The same for one target: its folder, and its name alone.
LeftoverScan RemoveLeftTemporariesOf(const std::string &target, const std::string &except = {});

// Where the programs say that a name of a temporary's shape holds something they cannot prove
// theirs (the path): set once by the message layer of a program; none by default. A thing is named
// once: the note is given again only when it changed (another identity or time of change) since
// it was named, by this process or an earlier one of the same user.
using UnprovenTemporaryNote = void (*)(const std::string &path);
void SetUnprovenTemporaryNote(UnprovenTemporaryNote note);
// Gives the note for the thing at path (lstat gave st) unless it was given for it already.
void NoteUnprovenTemporary(const std::string &path, const struct stat &st);

} // namespace platform
