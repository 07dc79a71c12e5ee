#include "common/testing/run_command.h"

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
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

bool OnSearchPath(const std::string &program) {
  int status = 0;
  RunCommand("command -v '" + program + "' >/dev/null 2>&1", status);
  return status == 0;
}

std::vector<PrintedValue> PrintedValues(const std::string &output) {
  std::vector<PrintedValue> values;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    PrintedValue v;
    std::string equals, number;
    if (!(fields >> v.name >> equals >> number) || equals != "=")
      continue;
    char *end = nullptr;
    v.value = std::strtod(number.c_str(), &end);
    if (end != number.c_str())
      values.push_back(v);
  }
  return values;
}

double PrintedValueOf(const std::string &output, const std::string &name) {
  for (const PrintedValue &v : PrintedValues(output))
    if (v.name == name)
      return v.value;
  return std::nan("");
}

std::string RunNgspice(const std::string &cir) {
  const std::string dir = cir.substr(0, cir.find_last_of('/') + 1);
  int status = 0;
  return RunCommand("cd '" + (dir.empty() ? std::string(".") : dir) + "' && ngspice -b '" + cir + "' 2>&1",
                    status);
}

} // namespace common::reftest
