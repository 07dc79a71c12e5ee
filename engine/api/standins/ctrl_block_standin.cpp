// The readers of the other blocks until they land: each passes its block over to the "end" line
// and notes that it was called, so that any circuit file loads end to end.
#include <string>

#include "common/reader/line_reader.h"
#include "engine/input/block_readers.h"
#include "engine/input/reader.h"

namespace qjeng {

namespace {
// Called on the keyword line: reads up to and including the block's "end" line.
void PassBlock(std::string_view reader) {
  cktReader().calls.emplace_back(std::string("read ") + std::string(reader));
  for (;;) {
    const int32_t count = NxtBlockLine();
    if (count == 0 || FieldIs(1, "end"))
      return;
  }
}
} // namespace

void ReadCtrl() { PassBlock("ctrl"); }

} // namespace qjeng
