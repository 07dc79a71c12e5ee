// Test support of the kezline tests: a deck run through kezline in the test's scratch folder, and
// its output cut into calculations (each ends with its electrical length, "#E=").
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "common/testing/run_command.h"
#include "common/testing/scratch_dir.h"

namespace kezlinetest {

struct DeckOutput {
  int status = -1; // kezline's exit status, -1 when it did not exit
  std::string out; // standard output, with the messages when they were asked for
};

// A value as a deck writes it and the program reads it: a float, written so that it reads back the
// same.
inline std::string DeckNumber(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(static_cast<float>(v)));
  return buf;
}

// Random values of a deck, each already a float, so that the program reads the value drawn.
struct FloatDraw {
  std::mt19937 rng;
  explicit FloatDraw(unsigned seed) : rng(seed) {}
  float uniform(double lo, double hi) {
    return static_cast<float>(std::uniform_real_distribution<double>(lo, hi)(rng));
  }
  float logUniform(double lo, double hi) {
    return static_cast<float>(std::exp(uniform(std::log(lo), std::log(hi))));
  }
};

// Runs the deck through kezline. With `withMessages` the messages (standard error, which kezline
// writes after what standard output holds) come in the output in their place.
inline DeckOutput RunKezlineDeck(const std::string &deck, bool withMessages) {
  const auto dir = common::reftest::TestScratchDir("kezline");
  const auto file = dir / "deck.txt";
  std::ofstream(file) << deck;
  const std::string err = withMessages ? "2>&1" : "2>'" + (dir / "stderr.txt").string() + "'";
  const std::string cmd =
      "KEZ_LOG_DIR='" + dir.string() + "' '" + std::string(KEZLINE_PATH) + "' '" + file.string() + "' " + err;
  int raw = 0;
  DeckOutput r;
  r.out = common::reftest::RunCommand(cmd, raw);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

// The result lines and the messages of one calculation.
struct Calculation {
  std::map<std::string, double> results;
  std::string messages;
  bool has(const std::string &key) const { return results.count(key) != 0; }
};

inline std::vector<Calculation> Calculations(const std::string &out) {
  std::vector<Calculation> got;
  Calculation now;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Error:", 0) == 0 || line.rfind("Warning:", 0) == 0 || line.rfind("Information:", 0) == 0)
      now.messages += line + "\n";
    const std::size_t eq = line.find('=');
    if (line.size() < 2 || line[0] != '#' || eq == std::string::npos)
      continue;
    const std::string key = line.substr(1, eq - 1);
    now.results[key] = std::strtod(line.c_str() + eq + 1, nullptr);
    if (key == "E") {
      got.push_back(now);
      now = Calculation{};
    }
  }
  return got;
}

// The media codes and conductor configurations of kezline's console help: the program's own list
// of what it offers, which the walks over every medium take.
struct ProgramLists {
  std::vector<std::string> media, configurations;
};

inline ProgramLists programLists() {
  const std::filesystem::path input =
      common::reftest::WriteScratchFile("kezline", "help_input.txt", "help\n\n\nx\n");
  const auto dir = input.parent_path();
  int raw = 0;
  const std::string out =
      common::reftest::RunCommand("KEZ_LOG_DIR='" + dir.string() + "' '" + std::string(KEZLINE_PATH) +
                                      "' --console < '" + input.string() + "' 2>&1",
                                  raw);
  ProgramLists lists;
  std::istringstream lines(out);
  bool configurations = false, codes = false;
  for (std::string line; std::getline(lines, line);) {
    if (codes) {
      std::istringstream words(line);
      for (std::string w; words >> w;)
        lists.media.push_back(w);
      codes = false;
      continue;
    }
    if (line.find("Codes for additional help:") != std::string::npos) {
      codes = true;
      continue;
    }
    if (line.find("Conductor configurations:") != std::string::npos) {
      configurations = true;
      continue;
    }
    if (configurations) {
      std::istringstream words(line);
      std::string w;
      if (!(words >> w) || line.find("Impedance") != std::string::npos) {
        configurations = false;
        continue;
      }
      lists.configurations.push_back(w);
    }
  }
  return lists;
}

} // namespace kezlinetest
