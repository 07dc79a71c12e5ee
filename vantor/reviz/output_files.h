// Writing the compiler's output files all together: each through a temporary file beside it and
// a rename, so that a failure leaves no partial output behind.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace reviz {

struct OutputFile {
  std::filesystem::path path;
  std::string text;
};

// Creates missing parent directories and writes every file, or none of them: on failure it
// writes "Could not open file: " and the name to err, removes what it made, and returns false.
// The directories below base (the one the user named) must be real directories: one that is a
// symbolic link would carry the output elsewhere, and is refused with a line of its own.
bool WriteOutputs(const std::vector<OutputFile> &files, std::ostream &err,
                  const std::filesystem::path &base = {});

} // namespace reviz
