// The temporaries of the programs: a killed writer's is removed, one at work is not, and nothing
// else at a temporary's name is, however much it looks like one (a copy restored at the very name
// of a removed leftover included); such a thing is named once, and again only once it changed.
#include "platform/own_temporary.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> gNoted;
void Noted(const std::string &path) { gNoted.push_back(path); }

class OwnTemporaries : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("own_temporary_test_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    target_ = (dir_ / "x.ckt").string();
    gNoted.clear();
    SetUnprovenTemporaryNote(Noted);
  }
  void TearDown() override {
    SetUnprovenTemporaryNote(nullptr);
    fs::remove_all(dir_);
  }
  // The temporary a writer killed in its middle leaves: made by the routine in a child that is
  // killed with it in hand.
  std::string KilledWritersTemporary() {
    int pipe[2];
    EXPECT_EQ(::pipe(pipe), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      OwnTemporary t;
      if (!t.Create(target_, true) || ::write(t.fd(), "begun\n", 6) != 6 ||
          ::write(pipe[1], t.path().data(), t.path().size()) != static_cast<ssize_t>(t.path().size()))
        ::_exit(1);
      ::raise(SIGKILL);
    }
    ::close(pipe[1]);
    std::string path(4096, '\0');
    const ssize_t n = ::read(pipe[0], path.data(), path.size());
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    path.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return path;
  }
  fs::path dir_;
  std::string target_;
};

TEST_F(OwnTemporaries, AWriteLeavesNoNameUntilItIsWholeAndNoneAfter) {
  OwnTemporary t;
  ASSERT_TRUE(t.Create(target_, false));
  ASSERT_EQ(::write(t.fd(), "text\n", 5), 5);
  EXPECT_TRUE(TemporariesOf(target_).empty()) << "an unnamed temporary has no name";
  ASSERT_TRUE(t.Name());
  TemporaryName name;
  ASSERT_TRUE(ParseTemporaryName(fs::path(t.path()).filename().string(), name));
  EXPECT_EQ(name.target, "x.ckt");
  EXPECT_TRUE(name.coded);
  EXPECT_TRUE(CarriesIdentity(t.path(), name.code, false));
  ASSERT_TRUE(t.Replace());
  EXPECT_EQ(Read(target_), "text\n");
  EXPECT_TRUE(TemporariesOf(target_).empty());
}

TEST_F(OwnTemporaries, AKilledWritersTemporaryGoesAndOneAtWorkStays) {
  const std::string left = KilledWritersTemporary();
  ASSERT_TRUE(fs::exists(left));
  OwnTemporary atWork;
  ASSERT_TRUE(atWork.Create(target_, true));
  const LeftoverScan scan = RemoveLeftTemporariesOf(target_);
  EXPECT_EQ(scan.removed, 1);
  EXPECT_EQ(scan.atWork, 1);
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(atWork.path()));
  EXPECT_TRUE(gNoted.empty());
}

// What stands at a leftover's very name but is not the file the writer made: the identity record
// in the name is not its own. The copy restored after the leftover was removed is the case where
// the file system hands the new file the freed inode number.
TEST_F(OwnTemporaries, NothingButTheWritersOwnFileIsTakenForIt) {
  struct Case {
    const char *what;
    void (*make)(const std::string &at, const std::string &text);
  };
  const Case cases[] = {
      {"a copy restored at the name",
       [](const std::string &at, const std::string &text) { std::ofstream(at, std::ios::binary) << text; }},
      {"a link to a copy",
       [](const std::string &at, const std::string &text) {
         std::ofstream(at + ".kept", std::ios::binary) << text;
         fs::create_symlink(at + ".kept", at);
       }},
      {"a FIFO",
       [](const std::string &at, const std::string &) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
      {"a folder", [](const std::string &at, const std::string &) { fs::create_directory(at); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string left = KilledWritersTemporary();
    const std::string text = Read(left);
    fs::remove(left);
    c.make(left, text);
    gNoted.clear();
    EXPECT_EQ(RemoveLeftTemporariesOf(target_).removed, 0);
    ASSERT_TRUE(fs::exists(fs::symlink_status(left)));
    if (fs::is_regular_file(fs::symlink_status(left))) {
      EXPECT_EQ(Read(left), text);
    }
    EXPECT_EQ(gNoted, std::vector<std::string>{left});
    fs::remove_all(left);
    fs::remove(left + ".kept");
  }
}

// A name of the shape is named once, by this process or a later one of the same user (the record
// is kept in the user's own folder under TMPDIR), and again once it changed.
TEST_F(OwnTemporaries, AThingIsNamedOnceUntilItChanges) {
  const fs::path tmp = dir_ / "tmp";
  const fs::path folder = tmp / ("orvane-u" + std::to_string(::geteuid()));
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all);
  const char *before = std::getenv("TMPDIR");
  const std::string saved = before != nullptr ? before : "";
  ::setenv("TMPDIR", tmp.c_str(), 1);
  const std::string at = (dir_ / ".x.ckt.orvane-tmp-0123456789abcdef").string();
  std::ofstream(at) << "mine\n";
  RemoveLeftTemporariesOf(target_);
  RemoveLeftTemporariesOf(target_);
  EXPECT_EQ(gNoted.size(), 1u);
  // A later process: its own record of what it named is empty, the user's is not.
  const pid_t child = ::fork();
  if (child == 0) {
    gNoted.clear();
    RemoveLeftTemporariesOf(target_);
    ::_exit(gNoted.empty() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a later process named it again";
  std::ofstream(at, std::ios::app) << "more\n";
  struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, at.c_str(), times, 0), 0);
  RemoveLeftTemporariesOf(target_);
  EXPECT_EQ(gNoted.size(), 2u);
  EXPECT_EQ(Read(at), "mine\nmore\n");
  if (before != nullptr)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}

} // namespace
} // namespace platform
