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
  // The folder is where the stale directories of ended processes are looked for.
  const pid_t dead = ::fork();
  if (dead == 0)
    ::_exit(0);
  ASSERT_GT(dead, 0);
  ::waitpid(dead, nullptr, 0);
  const fs::path stale = folder / ("orvane-" + std::to_string(dead) + "-Ab12cd");
  fs::remove_all(base);
  fs::create_directories(stale);
  fs::permissions(folder, fs::perms::owner_all);
  EXPECT_FALSE(common::MakePrivateDir(base.string()).empty());
  EXPECT_FALSE(fs::exists(stale));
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
  const pid_t dead = ::fork();
  if (dead == 0)
    ::_exit(0);
  ASSERT_GT(dead, 0);
  ::waitpid(dead, nullptr, 0);
  const std::string stale = "orvane-" + std::to_string(dead) + "-Ab12cd";
  fs::create_directory(base / stale);
  std::ofstream(base / stale / "results-x1y2z3") << "partial\n";
  // What is not ours stays: a live process's directory, a link with a dead process's name, names
  // of another shape.
  const std::string live = "orvane-" + std::to_string(::getpid()) + "-abcdef";
  fs::create_directory(base / live);
  fs::create_directory(base / "target");
  std::ofstream(base / "target" / "keep") << "kept\n";
  const std::string link = "orvane-" + std::to_string(dead) + "-linked";
  fs::create_directory_symlink(base / "target", base / link);
  const std::string other = "orvane-XYZ123";
  fs::create_directory(base / other);

  common::RemoveStalePrivateDirs(base.string());
  std::vector<std::string> expected = {link, live, other, "target"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(base), expected);
  EXPECT_TRUE(fs::exists(base / "target" / "keep"));
  fs::remove_all(base);
}

} // namespace
