// The harmonic-balance and SPICE examples run again with a device parameter changed, through qjeng:
// every file of the engine's one list of the files beside a circuit then holds the second run's
// content, the same as a run of the changed circuit in a folder of its own, and a user's file at
// each name of the list survives a run byte for byte. The cases cover every device family the
// examples hold and every kind of a nonlinear run that docs/qjeng.md lists (a family or kind no
// example takes is named as left out); the examples are drawn with a fixed seed.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/testing/run_command.h"
#include "common/testing/scratch_dir.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/services/beside_files.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Write(const fs::path &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

// The kinds of a nonlinear run, as the table of docs/qjeng.md lists them.
std::vector<int> RunKinds() {
  std::istringstream doc(Read(fs::path(SOURCE_DIR) / "docs" / "qjeng.md"));
  std::vector<int> kinds;
  bool inSection = false;
  for (std::string line; std::getline(doc, line);) {
    if (line.starts_with("#"))
      inSection = line == "### Kinds of a nonlinear run";
    int kind = 0;
    if (inSection && std::sscanf(line.c_str(), "| %d |", &kind) == 1)
      kinds.push_back(kind);
  }
  return kinds;
}

std::vector<fs::path> Examples() {
  std::vector<fs::path> all;
  for (const char *folder : {"hb", "spice"})
    for (const fs::directory_entry &e : fs::directory_iterator(fs::path(SOURCE_DIR) / "examples" / folder))
      if (e.path().extension() == ".ckt")
        all.push_back(e.path());
  std::sort(all.begin(), all.end());
  return all;
}

// The message files that stand beside each circuit, so that a run indexes them there too: those of
// the warnings the examples give.
std::vector<fs::path> MessageFiles() {
  const fs::path dir = fs::path(SOURCE_DIR) / "messages";
  return {dir / "b0000000.err", dir / "b2010000.err"};
}

// The names of the list for the circuit `file` and the message files beside it; the names made
// fresh each time (never over a file that exists) are left out.
std::vector<std::string> Names(const std::string &file) {
  const std::string stem = fs::path(file).stem().string();
  std::vector<std::string> names;
  for (const qjeng::BesideFile &f : qjeng::BesideFiles()) {
    if (f.freshName)
      continue;
    std::string name(f.name);
    if (const size_t at = name.find("NAME"); at != std::string::npos)
      name.replace(at, 4, stem);
    if (const size_t at = name.find("FILE"); at != std::string::npos)
      name.replace(at, 4, file);
    if (const size_t at = name.find("NNNNNNN"); at != std::string::npos) {
      for (const fs::path &m : MessageFiles())
        names.push_back(name.substr(0, at) + m.stem().string().substr(1) + name.substr(at + 7));
      continue;
    }
    names.push_back(name);
  }
  return names;
}

bool Appended(const std::string &name) { return name.ends_with(".aud"); }

// A folder holding the circuit text and, for the runs whose files are compared, the message files.
fs::path Folder(const std::string &name, const std::string &file, const std::string &circuit,
                bool messages = false) {
  const fs::path dir = common::reftest::TestScratchDir("example_reruns") / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  Write(dir / file, circuit);
  for (const fs::path &m : MessageFiles())
    if (messages)
      fs::copy_file(m, dir / m.filename());
  return dir;
}

common::reftest::ProgramRun Qjeng(const fs::path &dir, const std::string &file, int kind) {
  return common::reftest::RunProgramIn(dir.string(), QJENG_HOST,
                                       "nonlinear " + file + " " + std::to_string(kind));
}

// The first device parameter of the circuit (a KEY=NUMBER[SUFFIX] field on a line that names a
// device, other than its name, model level and temperatures) made 1 % larger.
std::optional<std::string> ChangedDevice(const std::string &circuit) {
  static const std::set<std::string> kNotParameters = {"NAME", "LVL", "TJ", "TNOM"};
  std::istringstream in(circuit);
  std::string out;
  bool changed = false;
  for (std::string line; std::getline(in, line);) {
    std::string upper = line;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    if (!changed && !line.starts_with("*") && upper.find("NAME=") != std::string::npos) {
      for (size_t eq = upper.find('='); eq != std::string::npos && !changed; eq = upper.find('=', eq + 1)) {
        const size_t key = upper.find_last_of(" \t", eq) + 1;
        if (kNotParameters.contains(upper.substr(key, eq - key)))
          continue;
        const char *value = line.c_str() + eq + 1;
        char *end = nullptr;
        const double v = std::strtod(value, &end);
        if (end == value || v == 0.0)
          continue;
        char scaled[40];
        std::snprintf(scaled, sizeof scaled, "%.9g", v * 1.01);
        line = line.substr(0, eq + 1) + scaled + std::string(end);
        changed = true;
      }
    }
    out += line + "\n";
  }
  if (!changed)
    return std::nullopt;
  return out;
}

// The families of the devices the display file describes: the device count, then per device its
// number, family, state count and states, port count and ports, value count and values.
std::set<int> Families(const std::string &display) {
  std::istringstream in(display);
  std::string line;
  std::set<int> families;
  int devices = 0;
  if (!std::getline(in, line) || std::sscanf(line.c_str(), "%d", &devices) != 1)
    return families;
  for (int d = 0; d < devices; ++d) {
    std::string lines[7];
    for (std::string &l : lines)
      std::getline(in, l);
    families.insert(std::atoi(lines[1].c_str()));
    const int values = std::atoi(lines[6].c_str());
    for (int k = 0; k < values && std::getline(in, line); ++k) {
    }
  }
  return families;
}

struct Example {
  fs::path path;
  std::string file;
  int kind = 0; // the first kind of the list it runs with (0: none)
  std::set<int> families;
};

// The example run with the first kind of the list that it takes.
Example FirstRun(const fs::path &path, const std::vector<int> &kinds) {
  Example e{path, path.filename().string(), 0, {}};
  const std::string circuit = Read(path);
  for (const int kind : kinds) {
    const fs::path dir = Folder("first_" + e.file, e.file, circuit);
    if (Qjeng(dir, e.file, kind).exit != 0)
      continue;
    e.kind = kind;
    e.families = Families(Read(dir / (path.stem().string() + ".dsp")));
    break;
  }
  return e;
}

// Run, the circuit changed, run again; the files then equal those of one run of the changed circuit
// in a folder of its own; a user's file at every name survives a run.
void RunTwiceWithAChange(const Example &e, int kind) {
  SCOPED_TRACE(e.file + " as kind " + std::to_string(kind));
  const std::optional<std::string> changed = ChangedDevice(Read(e.path));
  ASSERT_TRUE(changed.has_value()) << "no device parameter to change";
  const std::string display = e.path.stem().string() + ".dsp";

  const fs::path twice = Folder("twice_" + e.file, e.file, Read(e.path), true);
  ASSERT_EQ(Qjeng(twice, e.file, kind).exit, 0);
  const std::string firstDisplay = Read(twice / display);
  Write(twice / e.file, *changed);
  const common::reftest::ProgramRun second = Qjeng(twice, e.file, kind);
  EXPECT_EQ(second.exit, 0) << second.err;
  EXPECT_EQ(second.err.find("that this engine wrote"), std::string::npos) << second.err;
  if (fs::exists(twice / display)) {
    EXPECT_NE(Read(twice / display), firstDisplay) << "the changed device is not in the display file";
  }

  const fs::path once = Folder("once_" + e.file, e.file, *changed, true);
  EXPECT_EQ(Qjeng(once, e.file, kind).exit, 0);
  for (const std::string &name : Names(e.file)) {
    SCOPED_TRACE(name);
    ASSERT_EQ(fs::exists(twice / name), fs::exists(once / name));
    if (!fs::exists(once / name))
      continue;
    const std::string a = Read(twice / name), b = Read(once / name);
    if (Appended(name))
      EXPECT_TRUE(a.ends_with(b.substr(b.find('\n') + 1))) << "the second run's report is not at the end";
    else
      EXPECT_EQ(a, b);
  }

  const fs::path users = Folder("users_" + e.file, e.file, *changed, true);
  const std::string own = "the user's own " + e.file + " notes\n";
  for (const std::string &name : Names(e.file))
    Write(users / name, own);
  Qjeng(users, e.file, kind);
  for (const std::string &name : Names(e.file))
    EXPECT_EQ(Read(users / name), own) << name;
}

TEST(ExampleReruns, EveryFileBesideACircuitHoldsTheSecondRunOfEveryFamilyAndKind) {
  const std::vector<int> kinds = RunKinds();
  ASSERT_GE(kinds.size(), 5u) << "the kinds of docs/qjeng.md";
  std::vector<Example> examples;
  for (const fs::path &p : Examples())
    examples.push_back(FirstRun(p, kinds));
  std::mt19937 rng(103);
  std::vector<std::pair<const Example *, int>> cases;
  const auto draw = [&](std::vector<const Example *> from) {
    return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
  };
  std::string leftOut;
  for (int family = 1; family <= qjeng::kMaxFamilies; ++family) {
    std::vector<const Example *> with;
    for (const Example &e : examples)
      if (e.families.contains(family))
        with.push_back(&e);
    if (with.empty()) {
      leftOut += " family " + std::to_string(family);
      continue;
    }
    const Example *e = draw(with);
    cases.emplace_back(e, e->kind);
  }
  for (const int kind : kinds) {
    std::vector<const Example *> with;
    for (const Example &e : examples)
      if (e.kind == kind)
        with.push_back(&e);
    if (!with.empty()) {
      cases.emplace_back(draw(with), kind);
      continue;
    }
    // A kind no example takes first: the first example, in an order drawn, that runs with it.
    bool found = false;
    std::vector<const Example *> all;
    for (const Example &e : examples)
      all.push_back(&e);
    std::shuffle(all.begin(), all.end(), rng);
    // Circuits that take only a kind of their own (an oscillator's plan) are tried first.
    std::stable_partition(all.begin(), all.end(), [&](const Example *e) { return e->kind != kinds.front(); });
    for (size_t k = 0; k < all.size() && !found; ++k) {
      const fs::path dir = Folder("kind_" + std::to_string(kind), all[k]->file, Read(all[k]->path));
      found = Qjeng(dir, all[k]->file, kind).exit == 0;
      if (found)
        cases.emplace_back(all[k], kind);
    }
    if (!found)
      leftOut += " kind " + std::to_string(kind);
  }
  for (const auto &[example, kind] : cases)
    RunTwiceWithAChange(*example, kind);
  if (!leftOut.empty())
    std::printf("Taken by no example, so left out:%s\n", leftOut.c_str());
}

} // namespace
