// The safe writer and the bounded reader against a hostile neighbour: planted links at the
// temporary names and at the target, devices and FIFOs as settings, files that cannot be read.
#include "platform/ini.h"
#include "platform/registry.h"
#include "platform/safe_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace platform {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeText(const fs::path &p, const std::string &text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

mode_t modeOf(const fs::path &p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

class SafeFiles : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("safe_file_test_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    victim_ = dir_ / "victim.txt";
    writeText(victim_, "the user's own file\n");
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_ / "KEZ85.INI", fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }
  fs::path dir_, victim_;
};

TEST_F(SafeFiles, PlantedLinksAtTemporaryNamesAreNeverFollowed) {
  const fs::path ini = dir_ / "KEZ85.INI";
  // The names a writer of the old kind would have used for its temporary file.
  fs::create_symlink(victim_, dir_ / ("KEZ85.INI.tmp" + std::to_string(::getpid())));
  fs::create_symlink(victim_, dir_ / ".KEZ85.INI.tmp");
  ASSERT_TRUE(iniWriteString(ini.string(), "Latest Setup", "structure_name", "2"));
  EXPECT_EQ(contents(victim_), "the user's own file\n");
  EXPECT_EQ(iniGetString(ini.string(), "Latest Setup", "structure_name"), "2");
  EXPECT_TRUE(fs::is_symlink(dir_ / ("KEZ85.INI.tmp" + std::to_string(::getpid()))));
}

// The cache writer skips only the flush: a link at the target is replaced, never written
// through, a rewrite keeps the mode, and no temporary file stays behind.
TEST_F(SafeFiles, CacheFilesAreReplacedWholeLikeTheRest) {
  const fs::path cache = dir_ / "run.dsp";
  fs::create_symlink(victim_, cache);
  ASSERT_TRUE(ReplaceCacheFileAtomically(cache.string(), "first\n"));
  EXPECT_FALSE(fs::is_symlink(cache));
  EXPECT_EQ(contents(victim_), "the user's own file\n");
  fs::permissions(cache, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(ReplaceCacheFileAtomically(cache.string(), "second\n"));
  EXPECT_EQ(contents(cache), "second\n");
  EXPECT_EQ(modeOf(cache), 0600u);
  EXPECT_FALSE(ReplaceCacheFileAtomically((dir_ / "missing" / "run.dsp").string(), "x\n"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

// A cache that already holds the new bytes stays the same file; any other content, length or a
// link at the target is replaced by a new file. The file's identity (device and inode) is the
// independent witness of whether it was replaced.
TEST_F(SafeFiles, CacheFilesHoldingTheBytesAlreadyStayTheSameFile) {
  struct Case {
    const char *what;
    std::string old, now;
    bool link; // the target is a link to a file holding old
    bool kept;
  };
  const std::string text = "     2\n     1\n 0.100000E-13\n";
  const Case cases[] = {
      {"the same bytes", text, text, false, true},
      {"empty and empty", "", "", false, true},
      {"one byte differs at the end", text, text.substr(0, text.size() - 1) + "x", false, false},
      {"one byte differs at the start", text, "x" + text.substr(1), false, false},
      {"one byte longer", text, text + "\n", false, false},
      {"one byte shorter", text, text.substr(1), false, false},
      {"a link to the same bytes", text, text, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path cache = dir_ / "run.var";
    const fs::path held = dir_ / "held.var";
    fs::remove(cache);
    fs::remove(held);
    writeText(c.link ? held : cache, c.old);
    if (c.link)
      fs::create_symlink(held, cache);
    struct stat before {};
    ASSERT_EQ(::lstat(cache.c_str(), &before), 0);
    ASSERT_TRUE(ReplaceCacheFileAtomically(cache.string(), c.now));
    struct stat after {};
    ASSERT_EQ(::lstat(cache.c_str(), &after), 0);
    EXPECT_EQ(contents(cache), c.now);
    EXPECT_TRUE(S_ISREG(after.st_mode));
    EXPECT_EQ(before.st_ino == after.st_ino, c.kept);
    if (c.link) {
      EXPECT_EQ(contents(held), c.old);
    }
    fs::remove(held);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2); // victim, cache
  }
}

TEST_F(SafeFiles, NewSettingsAreOwnerOnlyAndRewritesKeepTheMode) {
  const fs::path ini = dir_ / "KEZ85.INI";
  ASSERT_TRUE(iniWriteString(ini.string(), "A", "k", "1"));
  EXPECT_EQ(modeOf(ini), 0600u);
  ASSERT_TRUE(iniWriteString(ini.string(), "A", "k", "2"));
  EXPECT_EQ(modeOf(ini), 0600u);
  fs::permissions(ini, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(iniWriteString(ini.string(), "A", "k", "3"));
  EXPECT_EQ(modeOf(ini), 0640u);
}

// A new file is 0644 and a new settings file 0600 even where the umask would allow more.
TEST_F(SafeFiles, NewFilesKeepTheirModesUnderAnOpenUmask) {
  const mode_t saved = ::umask(0);
  const fs::path plain = dir_ / "out.txt", own = dir_ / "own.ini";
  const bool wrotePlain = WriteFileAtomically(plain.string(), "x\n");
  const bool wroteOwn = WritePrivateFileAtomically(own.string(), "y\n");
  ::umask(saved);
  ASSERT_TRUE(wrotePlain);
  ASSERT_TRUE(wroteOwn);
  EXPECT_EQ(modeOf(plain), 0644u);
  EXPECT_EQ(modeOf(own), 0600u);
}

TEST_F(SafeFiles, ASettingsFileThatCannotBeReadIsNeverReplaced) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "the superuser reads a file of mode 000";
  const fs::path ini = dir_ / "KEZ85.INI";
  writeText(ini, "[Mine]\nmarker=kept\n[qjenv]\nWXERRMSGDIR=/x\n");
  fs::permissions(ini, fs::perms::none);
  IniDocument doc;
  EXPECT_EQ(iniRead(ini.string(), doc), ReadStatus::kUnreadable);
  EXPECT_FALSE(iniWriteString(ini.string(), "qjenv", "WXERRMSGDIR", "/y"));
  fs::permissions(ini, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(contents(ini), "[Mine]\nmarker=kept\n[qjenv]\nWXERRMSGDIR=/x\n");
}

TEST_F(SafeFiles, ALinkedSettingsFileIsWrittenAtItsTarget) {
  const fs::path elsewhere = dir_ / "elsewhere";
  fs::create_directories(elsewhere);
  const fs::path real = elsewhere / "kez85.ini";
  writeText(real, "[Mine]\nmarker=kept\n");
  const fs::path link = dir_ / "KEZ85.INI";
  fs::create_symlink(real, link);
  ASSERT_TRUE(iniWriteString(link.string(), "A", "k", "1"));
  EXPECT_TRUE(fs::is_symlink(link)) << "the link stays a link";
  EXPECT_EQ(iniGetString(real.string(), "Mine", "marker"), "kept");
  EXPECT_EQ(iniGetString(real.string(), "A", "k"), "1");
  // A link to a device is refused.
  const fs::path toDevice = dir_ / "device.ini";
  fs::create_symlink("/dev/null", toDevice);
  EXPECT_FALSE(iniWriteString(toDevice.string(), "A", "k", "1"));
}

TEST_F(SafeFiles, OnlyBoundedRegularFilesAreRead) {
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path big = dir_ / "big.ini";
  writeText(big, std::string(kIniSizeLimit + 1, ';'));
  struct Case {
    std::string path;
    ReadStatus status;
  };
  const Case cases[] = {
      {"/dev/zero", ReadStatus::kNotRegular},           {fifo.string(), ReadStatus::kNotRegular},
      {dir_.string(), ReadStatus::kNotRegular},         {big.string(), ReadStatus::kTooLarge},
      {(dir_ / "none").string(), ReadStatus::kMissing}, {victim_.string(), ReadStatus::kOk},
  };
  for (const Case &c : cases) {
    IniDocument doc;
    EXPECT_EQ(iniRead(c.path, doc), c.status) << c.path;
    // The line readers' forms: a stream in its failed state, or no file opened at all.
    ReadStatus status = ReadStatus::kOk;
    std::istringstream stream = BoundedInputStream(c.path, kIniSizeLimit, &status);
    EXPECT_EQ(status, c.status) << c.path;
    EXPECT_EQ(static_cast<bool>(stream), c.status == ReadStatus::kOk) << c.path;
    std::FILE *f = OpenRegularFile(c.path);
    EXPECT_EQ(f != nullptr, c.status == ReadStatus::kOk || c.status == ReadStatus::kTooLarge) << c.path;
    if (f != nullptr)
      std::fclose(f);
  }
  std::string text;
  EXPECT_EQ(ReadBoundedFile(victim_.string(), 5, text), ReadStatus::kTooLarge);
  EXPECT_TRUE(text.empty());
}

// Whole contents at and around the limit, larger than one growth step, and of a file whose length
// the system gives as 0 (read until its end all the same).
TEST_F(SafeFiles, BoundedReadsGiveTheWholeFileOrNothing) {
  struct Case {
    std::size_t size;
    std::size_t limit;
    ReadStatus status;
  };
  const Case cases[] = {{0, 10, ReadStatus::kOk},
                        {1, 10, ReadStatus::kOk},
                        {9, 10, ReadStatus::kOk},
                        {10, 10, ReadStatus::kOk},
                        {11, 10, ReadStatus::kTooLarge},
                        {0, 0, ReadStatus::kOk},
                        {1, 0, ReadStatus::kTooLarge},
                        {200000, 200000, ReadStatus::kOk},
                        {200001, 200000, ReadStatus::kTooLarge}};
  const fs::path file = dir_ / "sized.txt";
  for (const Case &c : cases) {
    std::string written(c.size, 'x');
    for (std::size_t i = 0; i < written.size(); ++i)
      written[i] = static_cast<char>('a' + i % 26);
    writeText(file, written);
    std::string text = "stale";
    EXPECT_EQ(ReadBoundedFile(file.string(), c.limit, text), c.status) << c.size << " " << c.limit;
    EXPECT_EQ(text, c.status == ReadStatus::kOk ? written : std::string()) << c.size << " " << c.limit;
  }
  std::string status;
  ASSERT_EQ(ReadBoundedFile("/proc/self/status", 1 << 20, status), ReadStatus::kOk);
  EXPECT_EQ(status.compare(0, 5, "Name:"), 0);
  EXPECT_EQ(status.back(), '\n');
}

TEST_F(SafeFiles, TheRegistryNeedsAHomeAndReadsOnlyRegularFiles) {
  const char *names[] = {"ORVANE_REGISTRY", "XDG_CONFIG_HOME", "HOME"};
  std::string saved[3];
  bool had[3] = {};
  for (int i = 0; i < 3; ++i) {
    if (const char *v = std::getenv(names[i])) {
      saved[i] = v;
      had[i] = true;
    }
  }
  ::setenv("ORVANE_REGISTRY", "/dev/zero", 1);
  EXPECT_FALSE(RegQueryString(kDirectoriesKey, kHomeDirValue));
  ::unsetenv("ORVANE_REGISTRY");
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("HOME");
  // The home comes from the password database, never the current directory.
  const std::string dir = registryConfigDir();
  EXPECT_NE(dir.rfind("./", 0), 0u) << dir;
  EXPECT_NE(dir, "./.config/orvane");
  for (int i = 0; i < 3; ++i) {
    if (had[i])
      ::setenv(names[i], saved[i].c_str(), 1);
    else
      ::unsetenv(names[i]);
  }
}

} // namespace
} // namespace platform
