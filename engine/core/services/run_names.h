// Names of one run derived from the circuit-file path: the directory, the file and the audit
// file, with the checks made before anything is opened or created.
#pragma once

#include <string>
#include <string_view>

namespace qjeng {

inline constexpr size_t kMaxCircuitPath = 259; // the platform's path limit

struct RunNames {
  std::string path;      // as given
  std::string directory; // with its trailing separator; empty keeps the current directory
  std::string file;      // name and extension
  std::string audit;     // name with ".aud"
};

enum class PathCheck { Ok, NotFound, TooLong };

// Splits the path ("/" and "\" both separate) and checks that the directory and the file exist.
// A null path and a path ending in a separator are not found. Reports nothing.
PathCheck DeriveRunNames(const char *path, RunNames &names);

// Derives and checks, reporting key 2010080 or 2010081 with the path; true when usable.
bool DeriveAndCheckRunNames(const char *path, RunNames &names);

// The directory as the file system takes it ("\" becomes "/").
std::string FsDirectory(const std::string &directory);

// True for a path that names its place from the root ("/x", "\\x", "C:x").
bool IsAbsolutePath(std::string_view path);

// The path of a file that a run writes beside its circuit file. A run export makes the circuit's
// directory current, so the run's directory is put in front of `name` only when it is absolute
// (and `name` itself is not); a relative one would name the directory twice.
std::string BesideCircuit(std::string_view name);

} // namespace qjeng
