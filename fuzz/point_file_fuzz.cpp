// Fuzzes linout's point-file reader: the input is a point file (the stored points of a linear run
// with their circuit, form, terminations and output requests).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_files.h"
#include "tools/linout/point_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = fuzzing::WriteInput("fz.pts", data, size);
  if (path.empty())
    return 0;
  linout::PointFile pf;
  std::string error;
  (void)linout::ReadPointFile(path, pf, error);
  return 0;
}
