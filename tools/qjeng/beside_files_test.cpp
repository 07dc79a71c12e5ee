// Every file a run writes beside its circuit, from the engine's one list of them
// (engine/core/services/beside_files.h): at each name, a file of the user's, a link to one, a
// dangling link, a FIFO and a folder survive a linear and a nonlinear run of qjeng unchanged, and
// where the run would have written that file it says so. The runs in a clean folder leave no file
// the list lacks, and docs/qjeng.md shows the same list.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <iostream>
#include <memory>
#include <random>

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
#include "platform/own_temporary.h"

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
    if (written.count(name) == 1)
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

// The walk over every temporary: each name shape of the programs' one table of them
// (platform/own_temporary.h), and the names a user's backups and rsync's transfers take beside a
// file, x what a user may keep there (a copy of the circuit or document, a variant of it, an empty
// file, a link, a FIFO) x every program that writes through a temporary and each kind of its runs,
// one of them after a run killed in its middle. Every planted thing stays byte for byte, and is
// named at most once; what a writer of the programs left when it was killed (made by the writers'
// own routine in a process killed before its rename) is removed by the run.
struct WalkRun {
  const char *name;
  std::string command;              // run in the folder, with TMPDIR set
  std::vector<std::string> from;    // files copied into the folder (from the source tree)
  std::string document;             // the file whose copies and variants are planted
  std::vector<std::string> targets; // what the run writes through a temporary, or looks after
  bool killedFirst = false;         // a run of the same command killed in its middle goes before
};

std::string Src(const std::string &relative) { return std::string(SOURCE_DIR) + "/" + relative; }

std::vector<WalkRun> WalkRuns() {
  const std::string qjeng = std::string(QJENG_HOST) + " ";
  return {
      {"linear",
       qjeng + "linear rc_lowpass.ckt",
       {"examples/rc_lowpass.ckt", "messages/b2010000.err"},
       "rc_lowpass.ckt",
       {"rc_lowpass.ckt", "b2010000.dir", "rc_lowpass.aud"}},
      {"trace",
       qjeng + "trace rc_lowpass.ckt freq \"MAG(S21;ckt=filt)\"",
       {"examples/rc_lowpass.ckt", "messages/b2010000.err"},
       "rc_lowpass.ckt",
       {"rc_lowpass.ckt", "b2010000.dir"}},
      {"nonlinear",
       qjeng + "nonlinear harmonics.ckt 5",
       {"examples/first/harmonics.ckt"},
       "harmonics.ckt",
       {"harmonics.ckt", "harmonics.out", "harmonics.var", "harmonics.dsp"}},
      {"nonlinear_killed",
       qjeng + "nonlinear harmonics.ckt 5",
       {"examples/first/harmonics.ckt"},
       "harmonics.ckt",
       {"harmonics.ckt", "harmonics.out", "harmonics.var", "harmonics.dsp"},
       true},
      {"optimiser_save",
       qjeng + "linopt pad6db.ckt 0 2",
       {"examples/optim/pad6db.ckt"},
       "pad6db.ckt",
       {"pad6db.ckt"}},
      {"cktedit",
       std::string(CKTEDIT) + " five.ckt <../edit.in",
       {"tools/cktedit/testdata/five.ckt"},
       "five.ckt",
       {"five.ckt"}},
      {"qjsynth",
       std::string(QJSYNTH) + " run.ckt 1 <" + Src("examples/synth/lowpass2.in"),
       {"examples/synth/run.ckt"},
       "run.ckt",
       {"lp2.ckt"}},
      {"reviz",
       std::string(REVIZ) + " -d . " + Src("examples/reviz/fet.def") + " FET",
       {},
       "FET.c",
       {"FET.c"}},
#ifdef KEZ85
      {"kez85_pdf",
       "QT_QPA_PLATFORM=offscreen " + std::string(KEZ85) + " --home . --print microstrip.tl1",
       {"examples/kez85/microstrip.tl1"},
       "microstrip.tl1",
       {"microstrip.tl1.pdf"}},
#endif
  };
}

enum class Plant { kCopy, kVariant, kEmpty, kLink, kFifo };
constexpr Plant kPlants[] = {Plant::kCopy, Plant::kVariant, Plant::kEmpty, Plant::kLink, Plant::kFifo};

// The document with each digit moved on by one: what a user's other version looks like.
std::string Variant(std::string text) {
  for (char &c : text)
    if (c >= '0' && c <= '9')
      c = c == '9' ? '0' : static_cast<char>(c + 1);
  return text + "* mine\n";
}

// What is at a path, as a comparable text: kind, then contents or link target.
std::string Snapshot(const fs::path &at) {
  struct stat st {};
  if (::lstat(at.c_str(), &st) != 0)
    return "nothing";
  if (S_ISLNK(st.st_mode))
    return "link " + fs::read_symlink(at).string();
  if (S_ISFIFO(st.st_mode))
    return "fifo";
  if (S_ISDIR(st.st_mode))
    return "folder " + Read(at / "inside.txt");
  return "file " + Read(at);
}

void PlantAt(const fs::path &at, Plant p, const std::string &document) {
  switch (p) {
  case Plant::kCopy:
    Write(at, document);
    break;
  case Plant::kVariant:
    Write(at, Variant(document));
    break;
  case Plant::kEmpty:
    Write(at, "");
    break;
  case Plant::kLink:
    fs::create_symlink(fs::path(at).filename().string() + ".kept", at);
    Write(at.string() + ".kept", document);
    break;
  case Plant::kFifo:
    ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0);
    break;
  }
}

// A name of the pattern for the target: the random parts drawn.
std::string NameOf(std::string_view pattern, const std::string &target, pid_t pid, std::mt19937 &random) {
  static const char kHex[] = "0123456789abcdef";
  static const char kAlnum[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string name(pattern);
  const auto put = [&](std::string_view word, const std::function<std::string()> &with) {
    if (const size_t at = name.find(word); at != std::string::npos)
      name.replace(at, word.size(), with());
  };
  put("TARGET", [&] { return target; });
  put("PID", [&] { return std::to_string(pid); });
  put("CODE", [&] {
    std::string code;
    for (int i = 0; i < 16; ++i)
      code += kHex[random() % 16];
    return code;
  });
  put("XXXXXX", [&] {
    std::string part;
    for (int i = 0; i < 6; ++i)
      part += kAlnum[random() % (sizeof kAlnum - 1)];
    return part;
  });
  return name;
}

// A process that ended: its id names no process.
pid_t EndedProcess() {
  const pid_t child = ::fork();
  if (child == 0)
    ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// What a writer of the programs killed before its rename leaves beside each target: its own
// temporaries, made by the writers' routine in a process killed with them in hand.
void LeaveKilledWriters(const fs::path &dir, const std::vector<std::string> &targets) {
  const pid_t child = ::fork();
  if (child == 0) {
    std::vector<std::unique_ptr<platform::OwnTemporary>> held;
    for (const std::string &t : targets) {
      auto &temp = *held.emplace_back(std::make_unique<platform::OwnTemporary>());
      if (!temp.Create((dir / t).string(), true) || ::write(temp.fd(), "begun", 5) != 5)
        ::_exit(1);
    }
    ::raise(SIGKILL);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
}

TEST(BesideFiles, EveryTemporaryNameKeepsWhatAUserPlantsThereAndLosesOnlyKilledWriters) {
  const unsigned seed = std::random_device{}();
  std::cout << "seed " << seed << "\n";
  std::mt19937 random(seed);
  // Names a user's backups and rsync's transfers take beside a file (six characters after the
  // name, as rsync's, or another length).
  const std::string kTheirs[] = {".TARGET.backup", ".TARGET.orig00",  ".TARGET.mine12", ".TARGET.empty1",
                                 ".TARGET.bak",    ".TARGET.backup1", ".TARGET.AbC123"};
  for (const WalkRun &run : WalkRuns()) {
    SCOPED_TRACE(run.name);
    const fs::path root = common::reftest::TestScratchDir("beside_files") / (std::string("walk_") + run.name);
    fs::remove_all(root);
    const fs::path dir = root / "work", tmp = root / "tmp";
    fs::create_directories(dir);
    fs::create_directories(tmp / ("orvane-u" + std::to_string(::geteuid())));
    fs::permissions(tmp / ("orvane-u" + std::to_string(::geteuid())), fs::perms::owner_all);
    for (const std::string &f : run.from)
      fs::copy_file(Src(f), dir / fs::path(f).filename());
    Write(root / "edit.in", "c/R1/R7/\nsav\nend\nn\n"); // a change, saved under its name
    const std::string document =
        fs::exists(dir / run.document) ? Read(dir / run.document) : Read(Src("tools/reviz/testdata/FET.c"));
    const std::string shell = "cd '" + dir.string() + "' && export TMPDIR='" + tmp.string() +
                              "' WXERRMSGDIR='" + Src("messages") + "' && ";
    if (run.killedFirst) {
      // The same run killed in its middle, at a drawn moment: what it left is the next run's.
      const int ms = static_cast<int>(random() % 400);
      int status = 0;
      common::reftest::RunCommand(shell + "(" + run.command + " >/dev/null 2>&1 & p=$!; sleep " +
                                      std::to_string(ms / 1000.0) + "; kill -9 $p; wait $p) ",
                                  status);
    }
    // Every pattern x every plant, for each target; the names users take, one plant each.
    std::map<std::string, std::string> planted; // path -> snapshot
    const pid_t ended = EndedProcess();
    int k = 0;
    for (const std::string &target : run.targets) {
      const fs::path folder = (dir / target).parent_path();
      for (const platform::TemporaryPattern &pattern : platform::TemporaryPatterns()) {
        if (pattern.directory)
          continue;
        for (const Plant p : kPlants) {
          const fs::path at =
              folder / NameOf(pattern.name, fs::path(target).filename().string(), ended, random);
          PlantAt(at, p, document);
          planted[at.string()] = Snapshot(at);
        }
      }
      for (const std::string &theirs : kTheirs) {
        const fs::path at = folder / NameOf(theirs, fs::path(target).filename().string(), ended, random);
        PlantAt(at, kPlants[k++ % std::size(kPlants)], document);
        planted[at.string()] = Snapshot(at);
      }
    }
    // The directory patterns in the user's own folder of private directories, and in TMPDIR itself.
    for (const fs::path &folder : {tmp / ("orvane-u" + std::to_string(::geteuid())), tmp})
      for (const platform::TemporaryPattern &pattern : platform::TemporaryPatterns()) {
        if (!pattern.directory)
          continue;
        for (const Plant p : {Plant::kCopy, Plant::kLink, Plant::kFifo}) {
          const fs::path at = folder / NameOf(pattern.name, "", ended, random);
          PlantAt(at, p, document);
          planted[at.string()] = Snapshot(at);
        }
        const fs::path at = folder / NameOf(pattern.name, "", ended, random);
        fs::create_directory(at);
        fs::permissions(at, fs::perms::owner_all);
        Write(at / "inside.txt", document);
        planted[at.string()] = Snapshot(at);
      }
    LeaveKilledWriters(dir, run.targets);
    std::vector<std::string> killed;
    for (const std::string &target : run.targets)
      for (const std::string &t : platform::TemporariesOf((dir / target).string()))
        if (planted.count(t) == 0)
          killed.push_back(t);
    ASSERT_GE(killed.size(), run.targets.size());

    for (int pass = 0; pass < 2; ++pass) {
      SCOPED_TRACE("pass " + std::to_string(pass));
      int status = 0;
      const bool input = run.command.find('<') != std::string::npos;
      const std::string err = common::reftest::RunCommand(
          shell + run.command + (input ? "" : " </dev/null") + " 2>&1 >/dev/null", status);
      for (const auto &[path, before] : planted) {
        EXPECT_EQ(Snapshot(path), before) << path << "\n" << err;
        const std::string name = fs::path(path).filename().string();
        size_t said = 0;
        for (size_t at = err.find(name); at != std::string::npos; at = err.find(name, at + 1))
          ++said;
        EXPECT_LE(said, pass == 0 ? 1u : 0u) << name << " named again:\n" << err;
      }
      for (const std::string &t : killed)
        EXPECT_FALSE(fs::exists(fs::symlink_status(t))) << t << " a killed writer left is still there\n"
                                                        << err;
      // Nothing of the run's own is left at a temporary's name.
      for (const std::string &target : run.targets)
        for (const std::string &t : platform::TemporariesOf((dir / target).string()))
          EXPECT_EQ(planted.count(t), 1u) << t << " is left by the run\n" << err;
    }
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
  EXPECT_NE(out.find("Error: The file x.dsp could not be written (cannot write a new file beside x.dsp: File "
                     "too large); it is left as it was"),
            std::string::npos)
      << out;
  // The results, written record by record, fail where a record no longer fits, and say why.
  const size_t results = out.find("Error: Writing the file .x.out.orvane-tmp-");
  ASSERT_NE(results, std::string::npos) << out;
  EXPECT_EQ(out.substr(results + 42 + 16, 27), " failed (File too large); w") << out;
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
