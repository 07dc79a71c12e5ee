// Test support: runs a shell command line and collects what it writes to standard output, or a
// program in a folder with its exit status and standard error as well; reads the values a peer
// simulator printed.
#pragma once

#include <string>
#include <vector>

namespace common::reftest {

// The command's standard output; `status` gets what pclose answers (0 for a clean exit), or -1
// when the command could not be started.
std::string RunCommand(const std::string &command, int &status);

// A program's run: its exit status (-1 when it did not exit), standard output and standard error.
struct ProgramRun {
  int exit = -1;
  std::string out, err;
};

// Runs `program args` with `dir` as the current folder and no standard input; standard error is
// kept in the file "stderr.txt" there while it runs.
ProgramRun RunProgramIn(const std::string &dir, const std::string &program, const std::string &args);

// Whether `program` is found on the search path: a test that compares with a peer program skips
// without it.
bool OnSearchPath(const std::string &program);

// One value a peer simulator printed, as ngspice's `print` writes it: "NAME = VALUE".
struct PrintedValue {
  std::string name;
  double value = 0.0;
};

// The printed values of a run's output in their order; lines of any other shape are passed over.
std::vector<PrintedValue> PrintedValues(const std::string &output);
// The first printed value named `name`, NaN when the output has none.
double PrintedValueOf(const std::string &output, const std::string &name);

// ngspice in batch mode on the deck `cir`, run in the deck's folder; its standard output and error.
std::string RunNgspice(const std::string &cir);

} // namespace common::reftest
