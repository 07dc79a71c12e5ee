#include "common/testing/run_command.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>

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

ProgramRun RunProgramIn(const std::string &dir, const std::string &program, const std::string &args) {
  ProgramRun r;
  int status = 0;
  const std::string err = dir + "/stderr.txt";
  r.out = RunCommand("cd '" + dir + "' && " + program + " " + args + " </dev/null 2>'" + err + "'", status);
  r.exit = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(err, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  r.err = s.str();
  return r;
}

} // namespace common::reftest
