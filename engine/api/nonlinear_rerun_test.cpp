// A host that runs one nonlinear analysis after another in one process: every run starts as a
// fresh process would, writing a results file of its own instead of appending to the last one's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qjeng.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> &texts() {
  static std::vector<std::string> t;
  return t;
}

extern "C" void Collect(MessageList *list) {
  for (int32_t i = 0; i < list->count; ++i)
    texts().emplace_back(list->records[i]->text != nullptr ? list->records[i]->text : "");
}

std::string all() {
  std::string s;
  for (const std::string &t : texts())
    s += t + "\n";
  return s;
}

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

} // namespace
