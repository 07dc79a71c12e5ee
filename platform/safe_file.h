// The safe writer: a file is replaced whole or not at all. The new text goes to a temporary file
// beside the target, takes over the target's permission bits, is flushed to the disk and renamed
// over the target. A target that is a symbolic link is refused, so a write never follows a link
// that someone else placed.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Replaces (or creates, mode 0644 less the umask) the file at path with the contents. False, with
// the reason in `error` when given, when anything failed; the target is then unchanged and no
// temporary file is left behind.
bool WriteFileAtomically(const std::string &path, std::string_view contents, std::string *error = nullptr);

} // namespace platform
