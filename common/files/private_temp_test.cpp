#include "common/files/private_temp.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

} // namespace
