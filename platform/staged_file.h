// The safe writer for a file that is written over several steps (one record block per solved
// point, say) and must still be replaced whole. The steps write a temporary of the programs beside
// the target (platform/own_temporary.h: its name carries the mark and its own identity record),
// which the writer holds locked for as long as it is at work: a second writer of the same target
// (another process) is refused while the first one writes, so two writers never mix their records.
// Commit flushes the temporary to the disk and renames it over the target; Abandon removes it, and
// the target stays as it was. A target that is a symbolic link or no regular file is refused, as
// the one-step writer refuses it. A temporary left behind by a writer that was killed holds no lock
// any more and is removed by the next writer, which proves it ours first; anything else stays.
#pragma once

#include <string>

#include "platform/own_temporary.h"

namespace platform {

class StagedFile {
public:
  enum class Start {
    kOk,      // the temporary is empty, locked and ours
    kBusy,    // another writer holds the temporary of this target
    kRefused, // the target or its temporary cannot be written (the reason in the error)
  };

  StagedFile() = default;
  ~StagedFile();
  StagedFile(const StagedFile &) = delete;
  StagedFile &operator=(const StagedFile &) = delete;

  // Starts the file of target. A start while the same target is in hand empties the temporary
  // and starts again; another target in hand is abandoned first.
  Start Begin(const std::string &target, std::string *error = nullptr);
  bool Active() const { return temp_.fd() >= 0; }
  const std::string &Target() const { return target_; }
  // Where the steps write. They open it by name, on descriptors of their own; the lock is this
  // object's.
  const std::string &Temporary() const { return temp_.path(); }
  // Writes bytes at an offset of the temporary (a count patched into a header when the file is
  // complete). False when nothing is in hand or the write failed.
  bool WriteAt(long offset, const void *bytes, unsigned long size);
  // Flushes the temporary to the disk and renames it over the target; the temporary is removed
  // when that fails. False, with the reason, when the target is not replaced.
  bool Commit(std::string *error = nullptr);
  // Removes the temporary; the target is not touched.
  void Abandon();

private:
  OwnTemporary temp_;
  std::string target_;
};

} // namespace platform
