#include "common/testing/run_command.h"

#include <cstdio>

namespace common::reftest {

std::string RunCommand(const std::string &command, int &status) {
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (p == nullptr) {
    status = -1;
    return out;
  }
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
    out.append(buf, n);
  status = pclose(p);
  return out;
}

} // namespace common::reftest
