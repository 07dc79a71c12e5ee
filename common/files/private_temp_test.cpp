#include "common/files/private_temp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

TEST(PrivateTemp, FilesAreNewPrivateAndDistinct) {
  const std::string &dir = common::PrivateTempDir();
  ASSERT_FALSE(dir.empty());
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "only the user may enter the directory";
  EXPECT_EQ(st.st_uid, ::geteuid());

  common::PrivateTempFile a = common::MakePrivateTempFile("answers");
  common::PrivateTempFile b = common::MakePrivateTempFile("answers");
  ASSERT_GE(a.fd, 0);
  ASSERT_GE(b.fd, 0);
  EXPECT_NE(a.path, b.path);
  EXPECT_EQ(fs::path(a.path).parent_path(), fs::path(dir));
  EXPECT_EQ(fs::path(a.path).filename().string().rfind("answers-", 0), 0u);
  ASSERT_EQ(::fstat(a.fd, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);
  ::close(a.fd);
  ::close(b.fd);
  ::unlink(a.path.c_str());
  ::unlink(b.path.c_str());
}

TEST(PrivateTemp, StemCannotLeaveTheDirectory) {
  common::PrivateTempFile f = common::MakePrivateTempFile("../x/y");
  ASSERT_GE(f.fd, 0);
  EXPECT_EQ(fs::path(f.path).parent_path(), fs::path(common::PrivateTempDir()));
  ::close(f.fd);
  ::unlink(f.path.c_str());
}

// A process that ended: its id names no process.
pid_t EndedProcess() {
  const pid_t child = ::fork();
  if (child == 0)
    ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// The private directory of a process killed before its clean-up: made by the real routine in a
// child that ends at once, as a killed process would, without releasing it.
fs::path KilledProcesssDir(const fs::path &base) {
  int pipe[2];
  if (::pipe(pipe) != 0)
    return {};
  const pid_t child = ::fork();
  if (child == 0) {
    const std::string made = common::MakePrivateDir(base.string());
    (void)!::write(pipe[1], made.data(), made.size());
    ::_exit(0);
  }
  ::close(pipe[1]);
  std::string made(4096, '\0');
  const ssize_t n = ::read(pipe[0], made.data(), made.size());
  ::close(pipe[0]);
  ::waitpid(child, nullptr, 0);
  made.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return made;
}

TEST(PrivateTemp, DirectoryLivesInTheUsersOwnFolderOnlyWhenItIsPrivate) {
  const fs::path base = fs::temp_directory_path() / ("private_parent_test_" + std::to_string(::getpid()));
  const fs::path folder = base / ("orvane-u" + std::to_string(::geteuid()));
  struct Case {
    const char *name;
    void (*prepare)(const fs::path &folder, const fs::path &base);
    bool inFolder;
  };
  const Case cases[] = {
      {"made fresh", [](const fs::path &, const fs::path &) {}, true},
      {"already there",
       [](const fs::path &f, const fs::path &) {
         fs::create_directory(f);
         fs::permissions(f, fs::perms::owner_all);
       },
       true},
      {"open to others",
       [](const fs::path &f, const fs::path &) {
         fs::create_directory(f);
         fs::permissions(f, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
       },
       false},
      {"a link",
       [](const fs::path &f, const fs::path &b) {
         fs::create_directory(b / "elsewhere");
         fs::create_directory_symlink(b / "elsewhere", f);
       },
       false},
  };
  for (const Case &c : cases) {
    fs::remove_all(base);
    fs::create_directories(base);
    c.prepare(folder, base);
    const fs::path made = common::MakePrivateDir(base.string());
    ASSERT_FALSE(made.empty()) << c.name;
    EXPECT_EQ(made.parent_path(), c.inFolder ? folder : base) << c.name;
    if (c.inFolder) {
      struct stat st {};
      ASSERT_EQ(::lstat(folder.c_str(), &st), 0) << c.name;
      EXPECT_EQ(st.st_mode & 0777, 0700u) << c.name;
    }
  }
  // The folder is where the stale directories of ended processes are looked for: one that a
  // process killed before its clean-up left goes, one of the same shape that it did not make stays.
  fs::remove_all(base);
  fs::create_directories(base);
  const fs::path stale = KilledProcesssDir(base);
  ASSERT_EQ(stale.parent_path(), folder);
  const pid_t dead = EndedProcess();
  const fs::path users = folder / ("orvane-" + std::to_string(dead) + "-Ab12cd");
  fs::create_directories(users);
  EXPECT_FALSE(common::MakePrivateDir(base.string()).empty());
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(users));
  fs::remove_all(base);
}

TEST(PrivateTemp, AnEndedProcesssDirectoryServesTheNextEmpty) {
  const fs::path base = fs::temp_directory_path() / ("private_spare_test_" + std::to_string(::getpid()));
  fs::remove_all(base);
  fs::create_directories(base);
  const fs::path folder = base / ("orvane-u" + std::to_string(::geteuid()));
  const fs::path first = common::MakePrivateDir(base.string());
  ASSERT_EQ(first.parent_path(), folder);
  std::ofstream(first / "unit21-abcdef") << "left\n";
  common::ReleasePrivateDir(first.string());
  EXPECT_FALSE(fs::exists(first));
  const fs::path second = common::MakePrivateDir(base.string());
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(second.parent_path(), folder);
  EXPECT_EQ(second.filename().string().rfind("orvane-" + std::to_string(::getpid()) + "-", 0), 0u) << second;
  EXPECT_TRUE(fs::is_empty(second)) << "what the ended process left is gone";
  struct stat st {};
  ASSERT_EQ(::lstat(second.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  common::ReleasePrivateDir(second.string());
  // Outside the user's own folder nothing is kept.
  const fs::path shared = base / "shared";
  fs::create_directories(shared / ("orvane-u" + std::to_string(::geteuid())));
  fs::permissions(shared / ("orvane-u" + std::to_string(::geteuid())),
                  fs::perms::owner_all | fs::perms::others_read);
  const fs::path plain = common::MakePrivateDir(shared.string());
  ASSERT_EQ(plain.parent_path(), shared);
  common::ReleasePrivateDir(plain.string());
  EXPECT_FALSE(fs::exists(plain));
  EXPECT_EQ(std::distance(fs::directory_iterator(shared), fs::directory_iterator()), 1) << "only the folder";
  fs::remove_all(base);
}

std::vector<std::string> Names(const fs::path &dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry &e : fs::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PrivateTemp, DirectoriesOfEndedProcessesAreRemoved) {
  // The directory's name carries the process id.
  const std::string own = fs::path(common::PrivateTempDir()).filename().string();
  EXPECT_EQ(own.rfind("orvane-" + std::to_string(::getpid()) + "-", 0), 0u) << own;

  const fs::path base = fs::temp_directory_path() / ("private_temp_test_" + std::to_string(::getpid()));
  fs::remove_all(base);
  fs::create_directories(base);
  // A process killed before its clean-up (its id no longer runs) left its directory with a file.
  const fs::path made = KilledProcesssDir(base);
  const fs::path folder = made.parent_path();
  const std::string stale = made.filename().string();
  std::ofstream(folder / stale / "results-x1y2z3") << "partial\n";
  const pid_t dead = EndedProcess();
  // What is not ours stays: a live process's directory, a link with a dead process's name, names
  // of another shape, a directory of the shape that no process of ours made (or that was copied).
  const std::string live = "orvane-" + std::to_string(::getpid()) + "-abcdef";
  fs::create_directory(folder / live);
  fs::create_directory(folder / "target");
  std::ofstream(folder / "target" / "keep") << "kept\n";
  const std::string link = "orvane-" + std::to_string(dead) + "-linked";
  fs::create_directory_symlink(folder / "target", folder / link);
  const std::string other = "orvane-XYZ123";
  fs::create_directory(folder / other);
  const std::string users = "orvane-" + std::to_string(dead) + "-Ab12cd";
  fs::create_directory(folder / users);
  const std::string copied = "orvane-" + std::to_string(dead) + stale.substr(stale.rfind('-'));
  fs::copy(folder / stale, folder / copied, fs::copy_options::recursive);

  common::RemoveStalePrivateDirs(folder.string());
  std::vector<std::string> expected = {link, live, other, "target", users, copied};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(folder), expected);
  EXPECT_TRUE(fs::exists(folder / "target" / "keep"));
  EXPECT_TRUE(fs::exists(folder / copied / "results-x1y2z3"));
  fs::remove_all(base);
}

} // namespace
