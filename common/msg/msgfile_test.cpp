// Tests of the message files: index layout and rebuilding, lookup and its not-found texts, bad
// lines, the search path, that every key the code names has a text in messages/ and that every text
// prints whole.
#include "common/msg/message_args.h"
#include "common/msg/message_files.h"
#include "common/msg/message_files_internal.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace common {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeAll(const fs::path &p, std::string_view text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// A private current directory (searched first) and a message directory named by WXERRMSGDIR.
class MessageFiles : public ::testing::Test {
protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("h02msg_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "cwd");
    fs::create_directories(root_ / "msgs");
    saved_ = fs::current_path();
    fs::current_path(root_ / "cwd");
    const char *env = std::getenv("WXERRMSGDIR");
    savedEnv_ = env ? env : "";
    setenv("WXERRMSGDIR", (root_ / "msgs").c_str(), 1);
    errmsg_set_settings_path("");
    errmsg_reset();
  }
  void TearDown() override {
    fs::current_path(saved_);
    setenv("WXERRMSGDIR", savedEnv_.c_str(), 1);
    std::error_code ec;
    fs::permissions(root_ / "msgs", fs::perms::owner_all, ec);
    fs::remove_all(root_, ec);
    errmsg_reset();
  }
  fs::path msgs() const { return root_ / "msgs"; }

  fs::path root_;
  fs::path saved_;
  std::string savedEnv_;
};

TEST_F(MessageFiles, IndexLayoutAndLookup) {
  writeAll(msgs() / "b0000002.err", "# c\n20561|A\\nB\n20001|X\n");
  EXPECT_EQ(errmsg_text(20561), "A\nB");
  EXPECT_EQ(errmsg_text(20001), "X");
  EXPECT_EQ(readAll(msgs() / "b0000002.dir"), "20001 20561 23 2\n1 15\n561 4\n");
  EXPECT_EQ(errmsg_text(30000), "Key 30000 not found in error messages files\n");
  const std::string full = (msgs() / "b0000002.err").string();
  EXPECT_EQ(errmsg_text(20002), "Key 20002 not found in error messages file " + full + "\n");
}

TEST_F(MessageFiles, EscapesAndQuotes) {
  writeAll(msgs() / "b0000017.err", "5|say \\\"hi\\\" \\t done\r\n6|%s\\n%d\n");
  EXPECT_EQ(errmsg_text(5), "say \"hi\" \\t done");
  EXPECT_EQ(errmsg_text(6), "%s\n%d");
}

TEST_F(MessageFiles, EmptyFileAndNoFiles) {
  writeAll(msgs() / "b0000005.err", "");
  EXPECT_NE(errmsg_text(1).find("Key 1 not found"), std::string::npos);
  EXPECT_EQ(readAll(msgs() / "b0000005.dir"), "9999999 1 0 0\n");

  fs::remove(msgs() / "b0000005.err");
  errmsg_reset();
  ::testing::internal::CaptureStderr();
  const std::string text = errmsg_text(1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ERROR: No message files found in WXERRMSGDIR path\n");
  EXPECT_EQ(text.rfind("No files ending with .err in WXERRMSGDIR directory: ", 0), 0u) << text;
}

TEST_F(MessageFiles, BadLinesAreSkipped) {
  const std::string longLine = "20010|" + std::string(600, 'x') + "20011|hidden\n";
  writeAll(msgs() / "b0000100.err",
           "no bar here\nabc|not a key\n|no key\n20005|first\n" + longLine + "20005|duplicate\n20012|last\n");
  EXPECT_EQ(errmsg_text(20005), "first");
  EXPECT_EQ(errmsg_text(20010).size(), 511u - 6u);
  EXPECT_NE(errmsg_text(20011).find("not found"), std::string::npos);
  EXPECT_EQ(errmsg_text(20012), "last");
}

TEST_F(MessageFiles, KeysOfTwoBlocksGiveOneNotice) {
  writeAll(msgs() / "b0000200.err", "20001|a\n30001|b\n30002|c\n");
  errmsg_find_files();
  // The notice is written during the search; find it by scanning again.
  ::testing::internal::CaptureStderr();
  auto index = errmsg_scan_file((msgs() / "b0000200.err").string());
  const std::string notice = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(index);
  EXPECT_EQ(index->header.count, 1);
  EXPECT_NE(notice.find("b0000200.err"), std::string::npos);
  EXPECT_EQ(std::count(notice.begin(), notice.end(), '\n'), 1);
  EXPECT_EQ(errmsg_text(20001), "a");
}

TEST_F(MessageFiles, EntriesPastTheLimitAreDropped) {
  std::string text;
  for (int32_t key = 1010000; key < 1020000; ++key)
    text += std::to_string(key) + "|t" + std::to_string(key) + "\n";
  writeAll(msgs() / "b0000300.err", text); // 10000 entries, one more than a file may hold
  ::testing::internal::CaptureStderr();
  auto index = errmsg_scan_file((msgs() / "b0000300.err").string());
  const std::string notice = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(index);
  EXPECT_EQ(index->header.count, kMessageEntriesMax);
  EXPECT_EQ(index->header.high, 1019998);
  EXPECT_NE(notice.find("b0000300.err"), std::string::npos);
  EXPECT_EQ(std::count(notice.begin(), notice.end(), '\n'), 1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(errmsg_text(1019998), "t1019998");
  EXPECT_NE(errmsg_text(1019999).find("not found"), std::string::npos);
  ::testing::internal::GetCapturedStderr();
}

TEST_F(MessageFiles, StaleOrDamagedIndexIsRebuilt) {
  const fs::path err = msgs() / "b0000019.err";
  const fs::path dir = msgs() / "b0000019.dir";
  writeAll(err, "20001|one\n20002|two\n");
  ASSERT_EQ(errmsg_refresh_index(err.string()), 1);
  const std::string good = readAll(dir);

  // Newer than its file but describing another length: rebuilt.
  writeAll(dir, "20001 20002 5 2\n1 0\n2 4\n");
  fs::last_write_time(dir, fs::last_write_time(err) + std::chrono::hours(1));
  EXPECT_EQ(errmsg_refresh_index(err.string()), 1);
  EXPECT_EQ(readAll(dir), good);

  // Right length but an offset beyond the file: rebuilt.
  writeAll(dir, "20001 20002 20 2\n1 0\n2 400\n");
  fs::last_write_time(dir, fs::last_write_time(err) + std::chrono::hours(1));
  EXPECT_EQ(errmsg_refresh_index(err.string()), 1);
  EXPECT_EQ(readAll(dir), good);

  // A matching index newer than its file is kept as it is.
  const auto stamp = fs::last_write_time(err) + std::chrono::hours(2);
  fs::last_write_time(dir, stamp);
  EXPECT_EQ(errmsg_refresh_index(err.string()), 1);
  EXPECT_EQ(fs::last_write_time(dir), stamp);

  // An older index is rewritten after the message file changes.
  writeAll(err, "20001|uno\n20002|dos\n20003|tres\n");
  fs::last_write_time(dir, fs::last_write_time(err) - std::chrono::hours(1));
  EXPECT_EQ(errmsg_text(20003), "tres");
  EXPECT_EQ(readAll(dir).substr(0, 17), "20001 20003 31 3\n");
}

// An index newer than its file with a header that fits it, but entries that do not: a lookup in it
// still finds each text (never what sits at a wrong offset) and indexes the file again.
TEST_F(MessageFiles, DamagedEntriesUnderAGoodHeaderAreNotTrusted) {
  const fs::path err = msgs() / "b0000004.err";
  const fs::path dir = msgs() / "b0000004.dir";
  writeAll(err, "30001|alpha\n30002|beta\n30003|gamma\n");
  ASSERT_EQ(errmsg_refresh_index(err.string()), 1);
  const std::string good = readAll(dir);
  ASSERT_EQ(good.substr(0, 17), "30001 30003 35 3\n");
  const char *damaged[] = {
      "30001 30003 35 3\n1 0\n2 12\n3 400\n", // an offset past the file
      "30001 30003 35 3\n1 0\n3 23\n2 12\n",  // remainders out of order
      "30001 30003 35 3\n1 12\n2 0\n3 23\n",  // offsets swapped: the lines there are other keys
      "30001 30003 35 3\n1 0\n2 12\n",        // fewer entries than the count
  };
  for (const char *index : damaged) {
    SCOPED_TRACE(index);
    writeAll(dir, index);
    fs::last_write_time(dir, fs::last_write_time(err) + std::chrono::hours(1));
    errmsg_reset();
    EXPECT_EQ(errmsg_text(30002), "beta");
    EXPECT_EQ(errmsg_text(30003), "gamma");
    EXPECT_EQ(errmsg_text(30001), "alpha");
  }
  // Damage the lookup itself can see is repaired on disk.
  writeAll(dir, damaged[0]);
  fs::last_write_time(dir, fs::last_write_time(err) + std::chrono::hours(1));
  errmsg_reset();
  EXPECT_EQ(errmsg_text(30003), "gamma");
  EXPECT_EQ(readAll(dir), good);
}

TEST_F(MessageFiles, UnwritableIndexIsKeptInMemory) {
  // A directory in the index file's place cannot be replaced by a file, for any user.
  writeAll(msgs() / "b0000018.err", "1|cannot index\n2|second");
  fs::create_directories(msgs() / "b0000018.dir");
  EXPECT_EQ(errmsg_text(2), "second");
  EXPECT_EQ(errmsg_text(1), "cannot index");
  EXPECT_TRUE(fs::is_directory(msgs() / "b0000018.dir"));
}

// A user's files beside a circuit: an "*.err" that is not named as a message file is no message
// file, and a file at an index's name that is no index of ours is never replaced, whether it is
// older than its message file, empty or nearly an index; the texts still print from memory.
TEST_F(MessageFiles, UsersFilesAtMessageNamesSurvive) {
  writeAll(root_ / "cwd" / "notes.err", "7|not a message\n");
  writeAll(root_ / "cwd" / "notes.dir", "my precious notes\n");
  writeAll(msgs() / "b0000000.err", "7|the shipped text\n8|another\n");
  const char *notIndexes[] = {"my precious notes\n", "", "1 2 3\n", "1 2 3 4 and more\n", "1  2 3 4\n"};
  for (const char *user : notIndexes) {
    SCOPED_TRACE(user);
    writeAll(msgs() / "b0000000.dir", user);
    fs::last_write_time(msgs() / "b0000000.dir",
                        fs::last_write_time(msgs() / "b0000000.err") - std::chrono::hours(1));
    errmsg_reset();
    EXPECT_EQ(errmsg_text(7), "the shipped text");
    EXPECT_EQ(errmsg_text(8), "another");
    EXPECT_EQ(readAll(msgs() / "b0000000.dir"), user);
    EXPECT_EQ(errmsg_refresh_index((msgs() / "b0000000.err").string()), 0);
    EXPECT_EQ(readAll(msgs() / "b0000000.dir"), user);
  }
  EXPECT_EQ(readAll(root_ / "cwd" / "notes.dir"), "my precious notes\n");
  EXPECT_EQ(readAll(root_ / "cwd" / "notes.err"), "7|not a message\n");
  EXPECT_EQ(errmsg_registered_files(), std::vector<std::string>{(msgs() / "b0000000.err").string()});
  // An index of ours, even a cut one, is rewritten.
  writeAll(msgs() / "b0000000.dir", "7 8 30 2\n7 0\n");
  fs::last_write_time(msgs() / "b0000000.dir",
                      fs::last_write_time(msgs() / "b0000000.err") - std::chrono::hours(1));
  EXPECT_EQ(errmsg_refresh_index((msgs() / "b0000000.err").string()), 1);
  EXPECT_EQ(readAll(msgs() / "b0000000.dir"), "7 8 29 2\n7 0\n8 19\n");
}

TEST(MessageFileNames, OnlyTheShippedPatternIsAMessageFile) {
  for (const char *name : {"b0000000.err", "b2010000.err", "b9999999.err"})
    EXPECT_TRUE(errmsg_is_message_file_name(name)) << name;
  for (const char *name : {"notes.err", "b.err", "b201000.err", "b20100000.err", "B2010000.err",
                           "b2010000.ERR", "b20x0000.err", "b2010000.err.bak", "xb2010000.err", ".err"})
    EXPECT_FALSE(errmsg_is_message_file_name(name)) << name;
}

TEST_F(MessageFiles, PlantedLinksNeverRedirectAnIndexWrite) {
  const fs::path victim = root_ / "victim.txt";
  writeAll(victim, "the user's own file\n");
  writeAll(msgs() / "b0000000.err", "1|first\n2|second\n");
  // At the temporary name an index writer of the old kind used, and at the index itself.
  fs::create_symlink(victim, msgs() / ("b0000000.tmp" + std::to_string(::getpid()) + ".dir"));
  fs::create_symlink(victim, msgs() / "b0000000.dir");
  EXPECT_EQ(errmsg_text(2), "second");
  EXPECT_EQ(readAll(victim), "the user's own file\n");
  EXPECT_TRUE(fs::is_symlink(msgs() / "b0000000.dir"));
}

TEST_F(MessageFiles, SearchPathOrderSplitAndSorting) {
  fs::create_directories(root_ / "second");
  writeAll(msgs() / "b0000002.err", "7|from b\n");
  writeAll(msgs() / "b0000001.err", "7|from a\n");
  writeAll(root_ / "second" / "b0000003.err", "8|from second\n");
  writeAll(root_ / "cwd" / "b0000026.err", "7|from current directory\n");
  const std::string path =
      (root_ / "missing").string() + ";" + msgs().string() + ":" + (root_ / "second").string();
  setenv("WXERRMSGDIR", path.c_str(), 1);
  errmsg_reset();
  EXPECT_EQ(errmsg_text(7), "from current directory");
  EXPECT_EQ(errmsg_text(8), "from second");
  const auto files = errmsg_registered_files();
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(fs::path(files[1]).filename(), "b0000001.err");
  EXPECT_EQ(fs::path(files[2]).filename(), "b0000002.err");
  EXPECT_EQ(errmsg_split_path("a;;b:c;"), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(MessageFiles, SwitchingFilesReloadsTheirIndexes) {
  writeAll(msgs() / "b0000001.err", "1|one\n2|two\n");
  writeAll(msgs() / "b0000002.err", "10001|ten thousand one\n");
  const std::string a = (msgs() / "b0000001.err").string(), b = (msgs() / "b0000002.err").string();
  EXPECT_EQ(errmsg_text(1), "one");
  EXPECT_EQ(errmsg_text(2), "two");
  EXPECT_EQ(errmsg_index_loads(a), 1);
  EXPECT_EQ(errmsg_text(10001), "ten thousand one");
  EXPECT_EQ(errmsg_text(1), "one");
  EXPECT_EQ(errmsg_index_loads(a), 2);
  EXPECT_EQ(errmsg_index_loads(b), 1);
}

TEST(MessageIndex, BinarySearchFindsEveryEntry) {
  std::vector<MessageIndexEntry> entries;
  for (int32_t r = 0; r < 50; r += 3)
    entries.push_back({r, r * 10});
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(errmsg_search_index(entries, entries[i].remainder), static_cast<int32_t>(i));
    EXPECT_EQ(errmsg_search_index(entries, entries[i].remainder + 1), -1);
  }
  EXPECT_EQ(errmsg_search_index({}, 0), -1);
}

// Every key named in msgkeys.h resolves to a text of messages/, and no two names share a key.
TEST(MessageTexts, EveryNamedKeyHasAText) {
  const char *source = std::getenv("ORV_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const fs::path repo(source);
  const std::string header = readAll(repo / "common" / "msgkeys.h");
  ASSERT_FALSE(header.empty());
  setenv("WXERRMSGDIR", (repo / "messages").c_str(), 1);
  errmsg_set_settings_path("");
  errmsg_reset();
  const std::regex constant(R"(constexpr\s+int32_t\s+(\w+)\s*=\s*(\d+)\s*;)");
  int checked = 0;
  std::map<int32_t, std::string> owner;
  for (std::sregex_iterator it(header.begin(), header.end(), constant), end; it != end; ++it) {
    const int32_t key = std::stoi((*it)[2].str());
    const auto [first, fresh] = owner.emplace(key, (*it)[1].str());
    EXPECT_TRUE(fresh) << (*it)[1].str() << " and " << first->second << " share " << key;
    const std::string text = errmsg_text(key);
    EXPECT_EQ(text.find("not found in error messages file"), std::string::npos)
        << (*it)[1].str() << " = " << key << ": " << text;
    ++checked;
  }
  EXPECT_GT(checked, 10);
}

// Every text of messages/ prints whole: the formatter takes each of its conversions with an
// argument of the conversion's kind and prints each of its per cent signs, written "%%".
TEST(MessageTexts, EveryTextPrintsWhole) {
  const char *source = std::getenv("ORV_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const fs::path dir = fs::path(source) / "messages";
  setenv("WXERRMSGDIR", dir.c_str(), 1);
  errmsg_set_settings_path("");
  errmsg_reset();
  const std::regex entry(R"(^(\d+)\|)");
  int checked = 0;
  for (const fs::directory_entry &file : fs::directory_iterator(dir)) {
    if (file.path().extension() != ".err")
      continue;
    std::istringstream lines(readAll(file.path()));
    for (std::string line; std::getline(lines, line);) {
      std::smatch m;
      if (!std::regex_search(line, m, entry))
        continue;
      const int32_t key = std::stoi(m[1].str());
      const std::string text = errmsg_text(key);
      const std::optional<std::string> fault = msgfmt_fault(text);
      EXPECT_FALSE(fault.has_value()) << key << ": " << fault.value_or("") << " in: " << text;
      // One argument of its kind for each conversion; "x" and 1 hold no per cent sign.
      std::vector<MessageArg> args;
      for (const std::string_view conv : msgfmt_conversions(text)) {
        const MessageConvClass cls = msgfmt_class(conv);
        args.push_back(cls == kClassText   ? MessageArg::Text("x")
                       : cls == kClassReal ? MessageArg::Double(1.0)
                                           : MessageArg::Int(1));
      }
      ::testing::internal::CaptureStderr();
      const std::string printed = msgfmt_expand_positional(text, args, kMsgTypedMax, key);
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << key << ": " << text;
      size_t signs = 0;
      for (size_t i = text.find("%%"); i != std::string::npos; i = text.find("%%", i + 2))
        ++signs;
      EXPECT_EQ(static_cast<size_t>(std::count(printed.begin(), printed.end(), '%')), signs)
          << key << ": " << text << " printed as: " << printed;
      EXPECT_EQ(printed.find('?') == std::string::npos, text.find('?') == std::string::npos)
          << key << ": " << text << " printed as: " << printed;
      ++checked;
    }
  }
  EXPECT_GT(checked, 1000);
}

} // namespace
} // namespace common
