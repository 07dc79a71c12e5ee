// Fills the line buffer from a circuit file for the developer tools, as the run drivers would have
// it: one entry per line, line ends without their carriage return, the buffer at its first line.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "common/files/file_block.h"
#include "common/linebuf/line_buffer.h"
#include "common/msg/messages.h"
#include "platform/byte_order_mark.h"
#include "platform/safe_file.h"
#include "tools/cli.h"
#include "tools/message_printer.h"

namespace tools {

// False, with "TOOL: cannot open FILE: reason" on stderr, when the file is not a regular file of at
// most maxBytes that can be read.
inline bool FillLineBuffer(const std::string &path, std::size_t maxBytes, const char *tool) {
  std::string contents;
  switch (platform::ReadBoundedFile(path, maxBytes, contents)) {
  case platform::ReadStatus::kOk:
    break;
  case platform::ReadStatus::kNotRegular:
    ReportCannotOpen(tool, path,
                     std::filesystem::is_directory(path) ? "it is a directory" : "it is not a regular file");
    return false;
  case platform::ReadStatus::kTooLarge:
    ReportCannotOpen(tool, path, ("it holds more than " + std::to_string(maxBytes) + " bytes").c_str());
    return false;
  default:
    ReportCannotOpen(tool, path);
    return false;
  }
  platform::DropByteOrderMark(contents);
  MessagePrinter::SetFile(path);
  const common::MessageRepeatScope repeats; // a full buffer says so once for all the lines it refuses
  common::BufClr();
  std::size_t from = 0;
  while (from < contents.size()) {
    std::size_t end = contents.find('\n', from);
    if (end == std::string::npos)
      end = contents.size();
    std::string_view line(contents.data() + from, end - from);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    common::BufPut(line);
    from = end + 1;
  }
  common::BufGo(1);
  return true;
}

// The circuit file's directory as the run's directory. Absolute, since the tools keep the current
// directory: the engine puts only an absolute run directory in front of a name beside the circuit.
inline void SetCircuitDirectory(const std::string &path) {
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::absolute(path, ec).parent_path();
  common::fileBlk().directory = ec || dir.empty() ? std::string() : dir.string() + "/";
}

} // namespace tools
