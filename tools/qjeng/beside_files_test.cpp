// Every file a run writes beside its circuit, from the engine's one list of them
// (engine/core/services/beside_files.h): at each name, a file of the user's, a link to one, a
// dangling link, a FIFO and a folder survive a linear and a nonlinear run of qjeng unchanged, and
// where the run would have written that file it says so. The runs in a clean folder leave no file
// the list lacks, and docs/qjeng.md shows the same list.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/testing/run_command.h"
#include "common/testing/scratch_dir.h"
#include "engine/core/services/beside_files.h"

namespace {

namespace fs = std::filesystem;

// The circuits: both give a warning (an option set again), so that the run looks up a message
// and indexes the message file beside the circuit too.
const std::string kControl = "ctrl\n  hbtol 1e-6\n  hbtol 1e-6\nend\n";
const std::string kLinear =
    "blk\n  res 1 2 r=50\n  lp: 2por 1 2\nend\nfreq\n  1ghz\nend\nout\n  pri lp s\nend\n" + kControl;
const std::string kNonlinear =
    "blk\n  diod 1 0 name=d1 is=1e-14 n=1\n  sw: 1por 1\nend\nfreq\n  harm 3\n  1ghz\nend\n"
    "nexc\n  v1 <h1> 0.1\nend\n" +
    kControl;
const char *const kMessageFile = "b2010000.err";

struct Run {
  const char *name;
  std::string circuit;
  std::string args;
};
const Run kRuns[] = {{"linear", kLinear, "linear x.ckt"}, {"nonlinear", kNonlinear, "nonlinear x.ckt 5"}};

std::string Read(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Write(const fs::path &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

// A name of the list for the circuit x.ckt and the message file beside it.
std::string Instance(std::string_view pattern) {
  std::string name(pattern);
  for (const auto &[from, to] : {std::pair<std::string, std::string>{"NAME", "x"}, {"NNNNNNN", "2010000"}})
    if (const size_t at = name.find(from); at != std::string::npos)
      name.replace(at, from.size(), to);
  return name;
}

// A folder holding the circuit and a message file, as a user's folder might.
fs::path Folder(const std::string &name, const Run &run) {
  const fs::path dir = common::reftest::TestScratchDir("beside_files") / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  Write(dir / "x.ckt", run.circuit);
  fs::copy_file(fs::path(SOURCE_DIR) / "messages" / kMessageFile, dir / kMessageFile);
  return dir;
}

common::reftest::ProgramRun Qjeng(const fs::path &dir, const std::string &args) {
  return common::reftest::RunProgramIn(dir.string(), QJENG_HOST, args);
}

// What a user may have at a name, and the check that it is as it was.
enum class Thing { kFile, kLink, kDanglingLink, kFifo, kFolder };
const Thing kThings[] = {Thing::kFile, Thing::kLink, Thing::kDanglingLink, Thing::kFifo, Thing::kFolder};
const char *ThingName(Thing t) {
  static const char *const kNames[] = {"a file of the user's", "a link to one", "a dangling link", "a FIFO",
                                       "a folder"};
  return kNames[static_cast<int>(t)];
}

const std::string kOwnText = "the user's own notes, kept byte for byte\n";

void Place(const fs::path &dir, const std::string &name, Thing t) {
  const fs::path at = dir / name;
  switch (t) {
  case Thing::kFile:
    Write(at, kOwnText);
    break;
  case Thing::kLink:
    Write(dir / "target.txt", kOwnText);
    fs::create_symlink("target.txt", at);
    break;
  case Thing::kDanglingLink:
    fs::create_symlink("nowhere.txt", at);
    break;
  case Thing::kFifo:
    ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0);
    break;
  case Thing::kFolder:
    fs::create_directory(at);
    Write(at / "inside.txt", kOwnText);
    break;
  }
}

void ExpectUnchanged(const fs::path &dir, const std::string &name, Thing t) {
  const fs::path at = dir / name;
  struct stat st {};
  ASSERT_EQ(::lstat(at.c_str(), &st), 0) << "nothing is left at " << name;
  switch (t) {
  case Thing::kFile:
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(Read(at), kOwnText);
    break;
  case Thing::kLink:
    ASSERT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(fs::read_symlink(at), "target.txt");
    EXPECT_EQ(Read(dir / "target.txt"), kOwnText);
    break;
  case Thing::kDanglingLink:
    ASSERT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(fs::read_symlink(at), "nowhere.txt");
    EXPECT_FALSE(fs::exists(dir / "nowhere.txt")) << "the run wrote through the link";
    break;
  case Thing::kFifo:
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    break;
  case Thing::kFolder:
    ASSERT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(Read(at / "inside.txt"), kOwnText);
    EXPECT_EQ(std::distance(fs::directory_iterator(at), fs::directory_iterator()), 1);
    break;
  }
}

// The files a run in a clean folder leaves there: each must be a name of the list.
std::set<std::string> CleanRun(const Run &run) {
  const fs::path dir = Folder(std::string("clean_") + run.name, run);
  const common::reftest::ProgramRun r = Qjeng(dir, run.args);
  EXPECT_EQ(r.exit, 0) << r.err;
  std::set<std::string> left;
  for (const fs::directory_entry &e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name == "x.ckt" || name == kMessageFile || name == "stderr.txt")
      continue;
    left.insert(name);
  }
  std::set<std::string> listed;
  for (const qjeng::BesideFile &f : qjeng::BesideFiles())
    listed.insert(Instance(f.name));
  for (const std::string &name : left)
    EXPECT_TRUE(listed.count(name) == 1) << run.name << " run left " << name << ", which the list lacks";
  return left;
}

// Each thing at every name of the list at once, in rounds: a name the run would have written but
// did not reach (a failed results file ends a nonlinear run before it writes its solution) has its
// own round after, with the names left over, until the run has named every one it would write.
void EveryNameEveryThing(const Run &run) {
  const std::set<std::string> written = CleanRun(run);
  ASSERT_FALSE(written.empty());
  std::set<std::string> names, writes;
  for (const qjeng::BesideFile &f : qjeng::BesideFiles()) {
    // Made under a new name each time, never over one that exists: nothing of the user's can
    // stand at it.
    if (f.freshName)
      continue;
    const std::string name = Instance(f.name);
    names.insert(name);
    if (written.count(name) == 1 || (!f.stageOf.empty() && written.count(Instance(f.stageOf)) == 1))
      writes.insert(name);
  }
  int round = 0;
  for (const Thing t : kThings) {
    std::set<std::string> at = names, unsaid = writes;
    while (!at.empty()) {
      SCOPED_TRACE(std::string(run.name) + " run, " + ThingName(t) + " at each name, round " +
                   std::to_string(round));
      const fs::path dir = Folder(std::string(run.name) + "_" + std::to_string(round++), run);
      for (const std::string &name : at)
        Place(dir, name, t);
      const common::reftest::ProgramRun r = Qjeng(dir, run.args);
      for (const std::string &name : at) {
        SCOPED_TRACE(name);
        ExpectUnchanged(dir, name, t);
      }
      // Where the run would have written a file, it says that it did not.
      std::set<std::string> next;
      for (const std::string &name : unsaid)
        if (r.err.find(name) == std::string::npos)
          next.insert(name);
      ASSERT_LT(next.size(), unsaid.size()) << "the run names none of " << *unsaid.begin() << "... :\n"
                                            << r.err;
      unsaid = next;
      at = next;
    }
  }
}

TEST(BesideFiles, ALinearRunLeavesEveryThingOfTheUsersAtEveryName) { EveryNameEveryThing(kRuns[0]); }

TEST(BesideFiles, ANonlinearRunLeavesEveryThingOfTheUsersAtEveryName) { EveryNameEveryThing(kRuns[1]); }

// A run killed in the middle of writing a file of the list leaves its new text ".FILE.XXXXXX"
// beside it: the next run of the circuit removes each (empty, or the beginning of the file's text),
// for every file of the list written that way, and leaves a file of the user's at a name of the
// same pattern (other contents, another circuit's name, another length of the random part).
TEST(BesideFiles, TheNewTextsAKilledRunLeftAreRemovedByTheNextRun) {
  const fs::path clean = Folder("killed_clean", kRuns[1]);
  ASSERT_EQ(Qjeng(clean, kRuns[1].args).exit, 0);
  const fs::path dir = Folder("killed", kRuns[1]);
  std::map<std::string, std::string> left, users;
  int staged = 0;
  for (const qjeng::BesideFile &f : qjeng::BesideFiles()) {
    if (!f.staged)
      continue;
    ++staged;
    const std::string name = Instance(f.name);
    // The beginning of the text the clean run wrote there (past its first line), or nothing.
    const std::string text = fs::exists(clean / name) ? Read(clean / name) : std::string();
    const size_t cut = std::max(text.size() / 2, std::min(text.find('\n') + 1, text.size()));
    left["." + name + ".Ab12Cd"] = "";
    if (!text.empty())
      left["." + name + ".x9Y8z7"] = text.substr(0, cut);
    users["." + name + ".Notes1"] = kOwnText;
    users["." + name + ".Ab12"] = text.substr(0, cut);
    users[".other" + name.substr(name.find('.')) + ".Ab12Cd"] = "";
  }
  EXPECT_EQ(staged, 4) << "the list's staged files changed: bind the test of the new one's contents";
  for (const auto &files : {left, users})
    for (const auto &[name, content] : files)
      Write(dir / name, content);
  const common::reftest::ProgramRun r = Qjeng(dir, kRuns[1].args);
  EXPECT_EQ(r.exit, 0) << r.err;
  for (const auto &[name, content] : left)
    EXPECT_FALSE(fs::exists(dir / name)) << name << " is left";
  for (const auto &[name, content] : users) {
    ASSERT_TRUE(fs::exists(dir / name)) << name << " of the user's is removed";
    EXPECT_EQ(Read(dir / name), content) << name;
  }
}

// A write the system refuses (here a file-size limit, as a full disk or a read-only folder would)
// is named with the file and the system's reason, not with a unit and an I/O status.
TEST(BesideFiles, AFailedWriteGivesTheFileAndTheSystemsReason) {
  const fs::path dir = Folder("limited", kRuns[1]);
  int status = 0;
  const std::string out = common::reftest::RunCommand(
      "cd '" + dir.string() + "' && (ulimit -f 1; '" + QJENG_HOST + "' nonlinear x.ckt 5) 2>&1", status);
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("Error: The file x.dsp could not be written (cannot write .x.dsp."), std::string::npos)
      << out;
  EXPECT_NE(out.find(": File too large); it is left as it was"), std::string::npos) << out;
  // The results, written record by record, fail where a record no longer fits, and say why.
  EXPECT_NE(out.find("Error: Writing the file .x.out.part failed (File too large)"), std::string::npos)
      << out;
  EXPECT_EQ(out.find("I/O status"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(dir / "x.dsp"));
}

// The solution file that a run with prevsol reads: what stands at its name and is not read is named
// with the reason, never with a unit and an I/O status; the run goes on from the default start.
TEST(BesideFiles, AFileThatIsNotReadIsNamedWithTheReason) {
  const struct {
    Thing thing;
    const char *reason;
  } cases[] = {{Thing::kLink, "it is a symbolic link"},
               {Thing::kDanglingLink, "it is a symbolic link"},
               {Thing::kFolder, "it is a folder"},
               {Thing::kFifo, "it is no regular file"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(ThingName(c.thing));
    const fs::path dir = Folder("unread", kRuns[1]);
    Place(dir, "x.var", c.thing);
    const common::reftest::ProgramRun r = Qjeng(dir, "--opt prevsol=1 nonlinear x.ckt 5");
    EXPECT_NE(r.err.find(std::string("The variables file x.var cannot be read (") + c.reason),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("I/O status"), std::string::npos) << r.err;
    ExpectUnchanged(dir, "x.var", c.thing);
  }
}

// docs/qjeng.md's table of the files a run writes names the list's files, in its order.
TEST(BesideFiles, TheUsersGuideShowsTheList) {
  std::istringstream doc(Read(fs::path(SOURCE_DIR) / "docs" / "qjeng.md"));
  std::vector<std::string> shown;
  bool inSection = false;
  for (std::string line; std::getline(doc, line);) {
    if (line.starts_with("## "))
      inSection = line == "## Files a run reads and writes";
    if (inSection && line.starts_with("| `"))
      shown.push_back(line.substr(3, line.find('`', 3) - 3));
  }
  std::vector<std::string> listed;
  for (const qjeng::BesideFile &f : qjeng::BesideFiles())
    listed.emplace_back(f.name);
  EXPECT_EQ(shown, listed);
}

} // namespace
