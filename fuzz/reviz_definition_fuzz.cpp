// Fuzzes reviz's definition-file parser: the input is a parameter definition file, read through
// the instrument link's tokenizer up to its "end" line.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz_files.h"
#include "vantor/reviz/param_parse.h"
#include "vantor/tokenizer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = fuzzing::WriteInput("fz.def", data, size);
  if (path.empty())
    return 0;
  vantor::CLineTokenizer tokenizer;
  if (tokenizer.Open(path.c_str()) == 0)
    return 0;
  reviz::ParamList list;
  reviz::ParseStop stop;
  std::ostringstream messages;
  (void)reviz::ParseParameters(tokenizer, 0, list, messages, stop);
  return 0;
}
