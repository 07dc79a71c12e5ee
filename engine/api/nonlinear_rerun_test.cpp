// A host that runs one nonlinear analysis after another in one process: every run starts as a
// fresh process would, writing a results file of its own instead of appending to the last one's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/api/testing/host_messages.h"
#include "qjeng.h"

namespace {

namespace fs = std::filesystem;

using hosttest::all;
using hosttest::texts;

extern "C" void Collect(MessageList *list) { hosttest::CollectTexts(list); }

std::string Contents(const fs::path &file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(NonlinearRerun, EveryRunWritesItsOwnResultsFile) {
  const fs::path dir = fs::temp_directory_path() / "nonlinear_rerun_test";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path ckt = dir / "diode_rect.ckt";
  fs::copy_file(fs::path(QJENG_EXAMPLES) / "hb" / "diode_rect.ckt", ckt);

  NonlinearEngineOptions options{};
  GetDefaultNonlinearEngineOptions(&options);
  options.hbtol = 1e-10f;
  EngineCallbacks cb{};
  ClearEngineCallbacks(&cb);
  cb.messages = Collect;

  const fs::path out = dir / "diode_rect.out";
  std::string first;
  for (int run = 1; run <= 3; ++run) {
    texts().clear();
    EXPECT_EQ(NonlinearAnalysis(ckt.string().c_str(), 5, 0, 0, 0, 0, 0, 0, 0, 0, &options, &cb), 10)
        << "run " << run << "\n"
        << all();
    const std::string written = Contents(out);
    ASSERT_FALSE(written.empty()) << run;
    if (run == 1)
      first = written;
    else
      EXPECT_EQ(written.size(), first.size()) << "run " << run << " appended to the last run's file";
  }
  fs::remove_all(dir);
}

// Whatever another circuit's run left between them, a run writes the same results file as the
// same run did before. The DC operating-point pass is off, so that its own resets hide nothing;
// the mixer is a two-tone run whose Newton stages relax their tolerance.
TEST(NonlinearRerun, ARunAfterAnotherCircuitWritesWhatItWroteBefore) {
  const fs::path dir = fs::temp_directory_path() / "nonlinear_rerun_between_test";
  fs::remove_all(dir);
  fs::create_directories(dir);
  NonlinearEngineOptions options{};
  GetDefaultNonlinearEngineOptions(&options);
  options.dcinit = 0;
  EngineCallbacks cb{};
  ClearEngineCallbacks(&cb);
  cb.messages = Collect;
  const auto run = [&](const char *name, float hbtol) {
    const fs::path ckt = dir / name;
    fs::copy_file(fs::path(QJENG_EXAMPLES) / "hb" / name, ckt, fs::copy_options::overwrite_existing);
    options.hbtol = hbtol;
    texts().clear();
    EXPECT_EQ(NonlinearAnalysis(ckt.string().c_str(), 5, 0, 0, 0, 0, 0, 0, 0, 0, &options, &cb), 10)
        << name << "\n"
        << all();
    return Contents(fs::path(ckt).replace_extension("out"));
  };
  struct Case {
    const char *name;
    float hbtol;
  };
  const Case cases[] = {{"diode_rect.ckt", 1e-10f}, {"diode_sweep.ckt", 1e-6f}};
  std::vector<std::string> before;
  for (const Case &c : cases)
    before.push_back(run(c.name, c.hbtol));
  for (size_t i = 0; i < std::size(cases); ++i) {
    run("diode_mixer.ckt", 1e-8f);
    const std::string again = run(cases[i].name, cases[i].hbtol);
    ASSERT_FALSE(before[i].empty()) << cases[i].name;
    EXPECT_TRUE(again == before[i]) << cases[i].name << " wrote " << again.size() << " bytes, "
                                    << before[i].size() << " before, and not the same";
  }
  fs::remove_all(dir);
}

} // namespace
