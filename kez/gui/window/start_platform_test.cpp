// kez85 without a display: the command lines that need no window (the usage, printing, a refused
// command line) run without one, through the program itself with DISPLAY, WAYLAND_DISPLAY and
// QT_QPA_PLATFORM taken out of its environment; a start that needs the window says in our words
// that it cannot have one and ends with 1.
#include "kez/gui/window/start_platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/msgkeys.h"
#include "common/testing/bounded_run.h"
#include "common/testing/scratch_dir.h"
#include "kez/gui/base/ui_notifier.h"

namespace kez {
namespace {

namespace fs = std::filesystem;
using common::reftest::BoundedRun;

// kez85 with its arguments in the folder, with no display of any kind (and no printer).
BoundedRun StartWithoutDisplay(const fs::path &dir, std::vector<std::string> args,
                               std::vector<std::pair<std::string, std::string>> set = {}) {
  common::reftest::BoundedRunSpec spec;
  spec.argv = {KEZ85_BIN};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.dir = dir.string();
  spec.unset = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
  set.emplace_back("CUPS_SERVER", (dir / "no-printers").string());
  spec.set = std::move(set);
  return common::reftest::RunBounded(spec);
}

TEST(StartPlatform, OnlyTheWindowNeedsADisplay) {
  struct Case {
    std::vector<const char *> args;
    bool window;
  };
  const Case cases[] = {
      {{}, true},       {{"doc.tl1"}, true},     {{"--home", "/h"}, true},  {{"--help"}, false},
      {{"-h"}, false},  {{"--help-all"}, false}, {{"--print", "f"}, false}, {{"--print=f"}, false},
      {{"--x"}, false}, {{"a", "b"}, false},     {{"--print"}, false},      {{"--home", "/h", "-h"}, false},
  };
  for (const Case &c : cases) {
    QStringList arguments{QStringLiteral("kez85")};
    for (const char *a : c.args)
      arguments << QString::fromUtf8(a);
    EXPECT_EQ(NeedsWindow(arguments), c.window) << arguments.join(' ').toStdString();
  }
}

TEST(StartPlatform, TheUsageAndPrintingRunWithoutADisplay) {
  const fs::path dir = common::reftest::TestScratchDir("kez85_start");
  const BoundedRun help = StartWithoutDisplay(dir, {"--help"});
  ASSERT_TRUE(help.ended()) << help.err;
  EXPECT_EQ(help.exit, 0) << help.err;
  EXPECT_EQ(help.out.rfind("Usage: kez85 [options] [FILE]", 0), 0u) << help.out;

  fs::copy_file(fs::path(KEZ85_EXAMPLES_DIR) / "microstrip.tl1", dir / "microstrip.tl1",
                fs::copy_options::overwrite_existing);
  fs::remove(dir / "microstrip.tl1.pdf");
  const BoundedRun print =
      StartWithoutDisplay(dir, {"--home", (dir / "home").string(), "--print", "microstrip.tl1"});
  ASSERT_TRUE(print.ended()) << print.err;
  EXPECT_EQ(print.exit, 0) << print.err;
  std::ifstream pdf(dir / "microstrip.tl1.pdf", std::ios::binary);
  std::string head(5, '\0');
  pdf.read(head.data(), 5);
  EXPECT_EQ(head, "%PDF-") << print.err;
}

TEST(StartPlatform, TheWindowWithoutADisplayIsRefusedInOurWords) {
  const fs::path dir = common::reftest::TestScratchDir("kez85_start");
  struct Case {
    std::vector<std::pair<std::string, std::string>> set;
    QString said;
  };
  const Case cases[] = {
      {{}, guiMessage(common::msgkey::kGuiNoDisplay)},
      {{{"DISPLAY", ":65433"}}, guiMessage(common::msgkey::kGuiDisplayUnusable, {QStringLiteral(":65433")})},
  };
  for (const Case &c : cases) {
    const BoundedRun run = StartWithoutDisplay(dir, {"--home", (dir / "home").string()}, c.set);
    ASSERT_TRUE(run.ended()) << run.err;
    EXPECT_EQ(run.exit, 1) << run.err;
    EXPECT_NE(run.err.find("kez85: Error: " + c.said.toStdString()), std::string::npos) << run.err;
  }
}

} // namespace
} // namespace kez
