// Test support: runs a program with a given standard input, a time limit and a cap on what it
// may write, so that a program that never ends, or floods its output, fails its test instead of
// holding up the suite.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace common::reftest {

struct BoundedRunSpec {
  std::vector<std::string> argv;                        // the program and its arguments
  std::string dir;                                      // its current folder; empty: this process's
  std::string input;                                    // its standard input, which then ends
  std::vector<std::string> unset;                       // variables taken out of its environment
  std::vector<std::pair<std::string, std::string>> set; // variables set in it
  double seconds = 20.0;                                // ended (SIGKILL) when it runs longer
  std::size_t outputCap = std::size_t{1} << 20;         // ended when it writes more (both streams)
};

struct BoundedRun {
  int exit = -1;         // its exit status; -1 when it did not exit
  int signal = 0;        // the signal that ended it, 0 when none did
  bool timedOut = false; // ended by the time limit
  bool capped = false;   // ended for writing more than the cap
  std::string out, err;
  // It ended by itself, within the limits.
  bool ended() const { return !timedOut && !capped && exit >= 0; }
};

BoundedRun RunBounded(const BoundedRunSpec &spec);

} // namespace common::reftest
