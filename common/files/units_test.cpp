// Tests of the numbered-unit file layer.
#include "common/files/units.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>

#include "common/files/private_temp.h"
#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace common {
namespace {

namespace fs = std::filesystem;

// Fixture that gives each test a directory of its own for files. The unit table belongs to the
// whole process, so a unit left open by one test would still be open in the next; the fixture
// therefore clears the table as well as the directory.
class Units : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test processes running side by side apart. Tests within one process
    // reuse the same name in turn, which works because TearDown removes the directory.
    dir_ = fs::temp_directory_path() / ("units_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // Runs even when an ASSERT ends a test early. Without it the next test to use the same number,
    // such as 10 or 30, would get kIoStatAlreadyOpen.
    UnitCloseAll();
    fs::remove_all(dir_);
  }
  std::string path(const char *name) const { return (dir_ / name).string(); }
  // Reads the bytes in binary, so CR and LF can be compared exactly. A file that cannot be opened
  // gives the same empty string as an empty one, so tests check existence separately.
  static std::string contents(const std::string &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir_;
};

TEST_F(Units, OpenStatuses) {
  std::string f = path("a.txt");
  EXPECT_EQ(UnitOpen(20, f, "OLD"), kIoStatNotFound);
  EXPECT_FALSE(fs::exists(f)) << "a failed OLD creates nothing";
  EXPECT_EQ(UnitOpen(20, f, "NEW"), kIoStatOk);
  // Unit 20 is still open here, so the open is refused for the unit's sake, whatever the file and
  // the status word.
  EXPECT_EQ(UnitOpen(20, f, "UNKNOWN"), kIoStatAlreadyOpen);
  EXPECT_EQ(UnitClose(20), kIoStatOk);
  // Closing unit 20 kept the file, so NEW now finds it. The failed open leaves unit 21 closed,
  // which is why the next line can use the same number.
  EXPECT_EQ(UnitOpen(21, f, "new"), kIoStatExists);
  EXPECT_EQ(UnitOpen(21, f, "old"), kIoStatOk);
  // The file exists and the word is valid, so only the number can be refused: 100 and -1 lie just
  // outside 0-99.
  EXPECT_EQ(UnitOpen(100, f, "old"), kIoStatBadUnit);
  EXPECT_EQ(UnitOpen(-1, f, "old"), kIoStatBadUnit);
  // An unknown word is an error and does not fall back to UNKNOWN.
  EXPECT_EQ(UnitOpen(22, f, "maybe"), kIoStatOpen);
  // A directory exists but cannot be a unit, so the status is 30 and not the 29 of a missing file.
  EXPECT_EQ(UnitOpen(22, dir_.string(), "old"), kIoStatOpen);
  EXPECT_EQ(UnitWriteText(55, "x"), kIoStatBadUnit);
  std::string line;
  EXPECT_EQ(UnitReadLine(55, line), kIoStatBadUnit);
  EXPECT_EQ(UnitClose(21, UnitDisposition::Delete), kIoStatOk);
  EXPECT_FALSE(fs::exists(f));
  EXPECT_TRUE(UnitIsOpen(5));
  EXPECT_TRUE(UnitIsOpen(6));
}

TEST_F(Units, OnlyRegularFilesBecomeUnits) {
  // A device that never ends, a FIFO without a writer, a link to a device: each is refused at once
  // (none of the opens may block), whatever the open's status word.
  const std::string fifo = path("fifo");
  // With no process writing to it, a plain blocking open for reading would wait forever and hang
  // the test instead of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = path("zero.lib");
  fs::create_symlink("/dev/zero", link);
  for (const std::string &name : {std::string("/dev/zero"), std::string("/dev/urandom"), fifo, link})
    for (const char *status : {"old", "unknown"}) {
      EXPECT_EQ(UnitOpen(23, name, status), kIoStatOpen) << name << " " << status;
      // A refused open must leave the unit free: the same number serves all eight attempts and
      // then the plain file below.
      EXPECT_FALSE(UnitIsOpen(23));
    }
  EXPECT_TRUE(fs::is_fifo(fifo)) << "the FIFO is left as it was";
  const std::string plain = path("plain.lib");
  std::ofstream(plain) << "* a library\n";
  EXPECT_EQ(UnitOpen(23, plain, "old"), kIoStatOk);
  std::string line;
  EXPECT_EQ(UnitReadLine(23, line), kIoStatOk);
  EXPECT_EQ(line, "* a library");
}

TEST_F(Units, FilesWrittenInPlaceWithASecondNameAreRefused) {
  // "ln victim run.aud": appending to the audit file would write into the victim.
  const std::string victim = path("victim");
  std::ofstream(victim) << "mine\n";
  const std::string audit = path("run.aud");
  fs::create_hard_link(victim, audit);
  MessageCapture capture;
  // The two specs are refused separately: this one for appending without noFollow, the next for
  // noFollow with sequential access.
  const UnitOpenSpec append{UnitStatus::Unknown, UnitForm::Formatted, UnitAccess::Append, 0, false};
  const UnitOpenSpec marker{UnitStatus::Unknown, UnitForm::Formatted, UnitAccess::Sequential, 0, true};
  EXPECT_EQ(UnitOpen(24, audit, append), kIoStatOpen);
  EXPECT_EQ(UnitOpen(24, audit, marker), kIoStatOpen);
  msg_flush();
  EXPECT_TRUE(capture.contains(audit)) << capture.texts();
  // Neither refused open may have truncated or extended the shared data.
  EXPECT_EQ(contents(victim), "mine\n");
  // Read as it is, the file is still the circuit's to read; alone under its name it is written.
  EXPECT_EQ(UnitOpen(24, audit, "old"), kIoStatOk);
  UnitClose(24);
  // Removing the other name leaves the data in place with a single link, so the same append that
  // was refused above now succeeds.
  fs::remove(victim);
  EXPECT_EQ(UnitOpen(24, audit, append), kIoStatOk);
  EXPECT_EQ(UnitWriteText(24, "more"), kIoStatOk);
  EXPECT_EQ(UnitClose(24), kIoStatOk);
  EXPECT_EQ(contents(audit), "mine\nmore\n");
}

TEST_F(Units, AFailedWriteIsReportedWithTheFileName) {
  // A file-size limit stands in for a full disk: the child process writes past it.
  const std::string out = path("results.out");
  // The limit applies to a whole process, and an unprivileged one cannot raise its hard limit
  // again, so only a child is limited. The child ignores SIGXFSZ, whose default action would kill
  // it, so that the write fails with an error instead. It leaves by _exit, or it would go on to
  // run the remaining tests itself.
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1024, 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    MessageCapture capture;
    int rc = UnitOpen(30, out, "unknown") == kIoStatOk ? 0 : 10;
    // 200 records of 60 characters and a line end make 12200 bytes, far past the limit of 1024.
    // Many writes come after the first failure, which is what puts the single report to the test.
    for (int i = 0; i < 200; ++i)
      UnitWriteText(30, std::string(60, 'x'));
    UnitClose(30);
    msg_flush();
    // The codes 10, 20 and 40 add up without ambiguity: 60, for example, means not reported by
    // name and not exactly one line. The largest sum, 70, fits an exit status.
    rc += capture.contains(out, kSevError) ? 0 : 20;
    const std::string texts = capture.texts();
    rc += std::count(texts.begin(), texts.end(), '\n') == 1 ? 0 : 40;
    ::_exit(rc);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child ended by a signal has no exit code, so this is checked before the code is read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: not opened, 20: not reported, 40: not reported once";
}

TEST_F(Units, RecordsWithoutLineEndStayBounded) {
  std::string f = path("long.ckt");
  {
    std::ofstream out(f, std::ios::binary);
    // Three times the limit in one record: 1048576 characters are to be kept and 2097152 skipped.
    out << std::string(3 * kUnitLineLimit, 'x') << "\nnext\n";
  }
  ASSERT_EQ(UnitOpen(10, f, "OLD"), kIoStatOk);
  std::string line;
  EXPECT_EQ(UnitReadLine(10, line), kIoStatOk);
  EXPECT_EQ(line.size(), kUnitLineLimit) << "the rest of the record is skipped, not held";
  // Reading "next" here proves that the skipped part was consumed up to its line end and is not
  // handed out as further records.
  EXPECT_EQ(UnitReadLine(10, line), kIoStatOk);
  EXPECT_EQ(line, "next");
  EXPECT_EQ(UnitRewind(10), kIoStatOk);
  EXPECT_EQ(UnitReadLine(10, line, 5), kIoStatOk);
  EXPECT_EQ(line, "xxxxx");
}

TEST_F(Units, FormattedRecords) {
  std::string f = path("c.ckt");
  {
    std::ofstream out(f, std::ios::binary);
    // One record for each case: a CR before the line end, a record longer than the text it is read
    // into, and a last record without a line end.
    out << "first\r\nsecond line that is long\nlast";
  }
  ASSERT_EQ(UnitOpen(10, f, "OLD"), kIoStatOk);
  std::string line;
  EXPECT_EQ(UnitReadLine(10, line), kIoStatOk);
  EXPECT_EQ(line, "first") << "a trailing CR is dropped";
  std::array<char, 6> text{};
  int32_t length = 0;
  EXPECT_EQ(UnitReadLine(10, text, length), kIoStatOk);
  EXPECT_EQ(std::string(text.data(), 6), "second") << "over-long records keep their first characters";
  EXPECT_EQ(length, 6);
  EXPECT_EQ(UnitReadLine(10, line), kIoStatOk);
  EXPECT_EQ(line, "last");
  EXPECT_EQ(UnitReadLine(10, line), kIoStatEnd);
  // Having hit the end does not count as a record: one step back from there returns to "last", not
  // to the end again.
  EXPECT_EQ(UnitBackspace(10), kIoStatOk);
  EXPECT_EQ(UnitReadLine(10, line), kIoStatOk);
  EXPECT_EQ(line, "last");
  EXPECT_EQ(UnitRewind(10), kIoStatOk);
  EXPECT_EQ(UnitReadLine(10, line), kIoStatOk);
  EXPECT_EQ(line, "first");
  // Writing after a read makes the written record the last one.
  EXPECT_EQ(UnitWriteText(10, "new"), kIoStatOk);
  EXPECT_EQ(UnitClose(10), kIoStatOk);
  // The first record keeps its original CR LF, since only what follows the read position is
  // replaced; "second..." and "last" are gone.
  EXPECT_EQ(contents(f), "first\r\nnew\n");
}

// A leading UTF-8 byte-order mark is no part of the first record, read first or again after a
// rewind; the same bytes later in the file stay as they are.
TEST_F(Units, ByteOrderMarkIsNoPartOfTheFirstRecord) {
  std::string f = path("bom.ckt");
  {
    std::ofstream out(f, std::ios::binary);
    // The literals are split because a hex escape takes every hex digit that follows: the b of
    // "blk" and the e of "end" would otherwise become part of the escape.
    out << "\xEF\xBB\xBF"
           "blk\n\xEF\xBB\xBF"
           "end\n";
  }
  ASSERT_EQ(UnitOpen(10, f, "OLD"), kIoStatOk);
  std::string line;
  // The second pass starts from the rewind that ends the first, so it covers the mark being met
  // again.
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(UnitReadLine(10, line), kIoStatOk);
    EXPECT_EQ(line, "blk") << pass;
    EXPECT_EQ(UnitReadLine(10, line), kIoStatOk);
    EXPECT_EQ(line, "\xEF\xBB\xBF"
                    "end")
        << pass;
    EXPECT_EQ(UnitRewind(10), kIoStatOk);
  }
}

TEST_F(Units, OpenRecordsAndAppend) {
  std::string f = path("log.txt");
  ASSERT_EQ(UnitOpen(8, f, "UNKNOWN"), kIoStatOk);
  EXPECT_EQ(UnitWriteText(8, " prompt> ", false), kIoStatOk);
  EXPECT_EQ(UnitWriteText(8, "answer"), kIoStatOk);
  // Leaves the record open on purpose, so that the close has to supply the line end.
  EXPECT_EQ(UnitWriteText(8, " open", false), kIoStatOk);
  EXPECT_EQ(UnitClose(8), kIoStatOk);
  EXPECT_EQ(contents(f), " prompt> answer\n open\n") << "close ends an open record";
  UnitOpenSpec append;
  append.access = UnitAccess::Append;
  ASSERT_EQ(UnitOpen(8, f, append), kIoStatOk);
  EXPECT_EQ(UnitWriteText(8, "more"), kIoStatOk);
  EXPECT_EQ(UnitClose(8), kIoStatOk);
  EXPECT_EQ(contents(f), " prompt> answer\n open\nmore\n");
}

TEST_F(Units, UnformattedAndDirectRecords) {
  std::string f = path("r.out");
  ASSERT_EQ(UnitOpen(30, f, "NEW", UnitForm::Unformatted), kIoStatOk);
  const std::array<int32_t, 3> a{1, 2, 3};
  const std::array<int32_t, 1> b{9};
  EXPECT_EQ(UnitWriteRecord(30, std::as_bytes(std::span(a))), kIoStatOk);
  EXPECT_EQ(UnitWriteRecord(30, std::as_bytes(std::span(b))), kIoStatOk);
  // A text write on an unformatted unit fails and adds nothing: the reads below find just the two
  // records.
  EXPECT_EQ(UnitWriteText(30, "text"), kIoStatWrite);
  EXPECT_EQ(UnitRewind(30), kIoStatOk);
  // Room for 8 bytes, against records of 12 and 4. The first is cut to 8 and its last 4 bytes are
  // skipped, so the second read starts at the next record.
  std::array<int32_t, 2> got{};
  int32_t length = 0;
  EXPECT_EQ(UnitReadRecord(30, std::as_writable_bytes(std::span(got)), length), kIoStatOk);
  EXPECT_EQ(length, 8) << "the rest of a longer record is skipped";
  EXPECT_EQ(got[1], 2);
  EXPECT_EQ(UnitReadRecord(30, std::as_writable_bytes(std::span(got)), length), kIoStatOk);
  EXPECT_EQ(got[0], 9);
  EXPECT_EQ(UnitReadRecord(30, std::as_writable_bytes(std::span(got)), length), kIoStatEnd);
  EXPECT_EQ(UnitBackspace(30), kIoStatOk);
  EXPECT_EQ(UnitReadRecord(30, std::as_writable_bytes(std::span(got)), length), kIoStatOk);
  EXPECT_EQ(got[0], 9);
  EXPECT_EQ(UnitClose(30), kIoStatOk);

  std::string d = path("data.bin");
  ASSERT_EQ(UnitOpen(27, d, "UNKNOWN", UnitForm::Unformatted, UnitAccess::Direct, 8), kIoStatOk);
  const std::array<char, 3> rec3{'x', 'y', 'z'};
  // Record 3 is written first and with 3 of its 8 bytes. The rest is padded with zeros and the
  // file grows to 3 * 8 = 24 bytes, so record 1 can be read although it was never written, while
  // record 4 would start at byte 24, the end.
  EXPECT_EQ(UnitWriteDirect(27, 3, std::as_bytes(std::span(rec3))), kIoStatOk);
  std::array<char, 8> back{};
  EXPECT_EQ(UnitReadDirect(27, 3, std::as_writable_bytes(std::span(back))), kIoStatOk);
  EXPECT_EQ(back[2], 'z');
  EXPECT_EQ(back[3], '\0');
  EXPECT_EQ(UnitReadDirect(27, 1, std::as_writable_bytes(std::span(back))), kIoStatOk);
  EXPECT_EQ(UnitReadDirect(27, 4, std::as_writable_bytes(std::span(back))), kIoStatEnd);
  EXPECT_EQ(UnitClose(27), kIoStatOk);
  EXPECT_EQ(fs::file_size(d), 24u);
  // The file exists, but without a record length no record could be located, so the open fails.
  EXPECT_EQ(UnitOpen(27, d, "OLD", UnitForm::Unformatted, UnitAccess::Direct, 0), kIoStatOpen);
}

TEST_F(Units, ScratchFilesArePrivateAndGoAway) {
  ASSERT_EQ(UnitOpen(22, "", "SCRATCH"), kIoStatOk);
  // The name is taken while the unit is open, because it is empty once the unit is closed.
  std::string name = UnitFileName(22);
  ASSERT_TRUE(fs::exists(name));
  auto perms = fs::status(fs::path(name).parent_path()).permissions();
  EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
  EXPECT_EQ(UnitWriteText(22, "tmp"), kIoStatOk);
  // Keep has no effect on a scratch file.
  EXPECT_EQ(UnitClose(22, UnitDisposition::Keep), kIoStatOk);
  EXPECT_FALSE(fs::exists(name)) << "a scratch file is gone after close";
}

// The files of this process's scratch units in its private directory.
int scratchFiles() {
  int n = 0;
  // rfind with position 0 tests for a prefix, so other entries of the private directory are not
  // counted.
  for (const fs::directory_entry &e : fs::directory_iterator(PrivateTempDir()))
    n += e.path().filename().string().rfind("unit", 0) == 0 ? 1 : 0;
  return n;
}

// A scratch unit opened to be made when used answers every sequence of operations as one made at
// once (the eager unit is the reference), and makes its file only when a sequence needs one.
TEST_F(Units, ScratchUnitsMadeWhenUsedAnswerAsTheOthers) {
  enum Op { kWrite, kWriteOpen, kRecord, kRewind, kRead, kReadRecord, kBackspace, kFlush, kName, kOpenAgain };
  struct Case {
    const char *what;
    UnitForm form;
    std::vector<Op> ops;
    bool madeBeforeClose; // the deferred unit's file exists after the sequence
  };
  const Case cases[] = {
      {"closed unused", UnitForm::Formatted, {}, false},
      {"rewound and opened again, unused", UnitForm::Formatted, {kRewind, kOpenAgain, kRewind}, false},
      {"read first", UnitForm::Formatted, {kRead, kRead}, true},
      {"written, rewound, read",
       UnitForm::Formatted,
       {kWrite, kWriteOpen, kWrite, kRewind, kRead, kRead, kRead},
       true},
      {"written, backspaced, read", UnitForm::Formatted, {kWrite, kWrite, kBackspace, kRead, kRead}, true},
      {"flushed first", UnitForm::Formatted, {kFlush, kWrite, kRewind, kRead}, true},
      {"asked its name", UnitForm::Formatted, {kName}, true},
      {"records written and read",
       UnitForm::Unformatted,
       {kRecord, kRecord, kRewind, kReadRecord, kReadRecord, kReadRecord},
       true},
      {"record read first", UnitForm::Unformatted, {kReadRecord}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Element 0 holds the answers of the eager unit and element 1 those of the deferred one.
    std::vector<std::string> answers[2];
    for (int deferred = 0; deferred < 2; ++deferred) {
      const int32_t unit = 40 + deferred;
      UnitOpenSpec spec{UnitStatus::Scratch, c.form};
      spec.whenUsed = deferred == 1;
      // Files are counted as a difference, so scratch files that already exist do not matter.
      const int before = scratchFiles();
      ASSERT_EQ(UnitOpen(unit, "", spec), kIoStatOk);
      EXPECT_TRUE(UnitIsOpen(unit));
      std::vector<std::string> &out = answers[deferred];
      int serial = 0;
      for (Op op : c.ops) {
        // The number advances with each operation, reads included, so both units get the same text
        // at the same step. In "written, rewound, read" the second line becomes "record 2record
        // 3", as the second write leaves its record open, and the third read meets the end.
        const std::string text = "record " + std::to_string(++serial);
        const auto bytes = std::as_bytes(std::span(text));
        std::string line;
        std::array<std::byte, 64> record{};
        int32_t length = 0;
        switch (op) {
        case kWrite:
          out.push_back(std::to_string(UnitWriteText(unit, text)));
          break;
        case kWriteOpen:
          out.push_back(std::to_string(UnitWriteText(unit, text, false)));
          break;
        case kRecord:
          out.push_back(std::to_string(UnitWriteRecord(unit, bytes)));
          break;
        case kRewind:
          out.push_back(std::to_string(UnitRewind(unit)));
          break;
        case kRead:
          out.push_back(std::to_string(UnitReadLine(unit, line)) + ":" + line);
          break;
        case kReadRecord:
          // Status, length and bytes are joined, so a difference in any of them shows. A negative
          // length counts as 0, since it would turn into a huge size in the string constructor.
          out.push_back(std::to_string(UnitReadRecord(unit, record, length)) + ":" + std::to_string(length) +
                        ":" +
                        std::string(reinterpret_cast<const char *>(record.data()), std::max(length, 0)));
          break;
        case kBackspace:
          out.push_back(std::to_string(UnitBackspace(unit)));
          break;
        case kFlush:
          out.push_back(std::to_string(UnitFlush(unit)));
          break;
        case kName:
          // The two units have different file names, so only the existence of the file is
          // compared.
          out.push_back(fs::exists(UnitFileName(unit)) ? "named" : "unnamed");
          break;
        case kOpenAgain:
          // The unit is already open, so both kinds must refuse, and the deferred one must not
          // make its file for it.
          out.push_back(std::to_string(UnitOpen(unit, "", spec)));
          break;
        }
      }
      // The eager unit has its file from the open on, so it must show 1 in each case; the deferred
      // one shows 0 when nothing needed the file.
      EXPECT_EQ(scratchFiles() - before, deferred == 1 && !c.madeBeforeClose ? 0 : 1);
      EXPECT_EQ(UnitClose(unit, UnitDisposition::Delete), kIoStatOk);
      EXPECT_FALSE(UnitIsOpen(unit));
      EXPECT_EQ(scratchFiles(), before) << "a scratch file is gone after close";
    }
    EXPECT_EQ(answers[1], answers[0]);
  }
}

TEST_F(Units, NoFollowRefusesLinks) {
  std::string target = path("real.txt");
  std::string link = path("QB_OK");
  std::ofstream(target) << "x\n";
  fs::create_symlink(target, link);
  UnitOpenSpec spec;
  spec.noFollow = true;
  EXPECT_EQ(UnitOpen(50, link, spec), kIoStatOpen);
  spec.status = UnitStatus::New;
  // The link's name exists, yet the answer is 30 and not the 10 that NEW gives for an existing
  // file.
  EXPECT_EQ(UnitOpen(50, link, spec), kIoStatOpen);
  EXPECT_EQ(contents(target), "x\n");
  spec.status = UnitStatus::Unknown;
  EXPECT_EQ(UnitOpen(50, target, spec), kIoStatOk) << "a plain file opens";
}

// The sink is a plain function pointer and cannot carry state, so the text is gathered at
// namespace scope.
std::string sunk;
void sink(std::string_view text, bool endRecord) {
  sunk += text;
  if (endRecord)
    sunk += '\n';
}

TEST_F(Units, StdoutUnitSink) {
  SetStdoutUnitSink(&sink);
  // The open record reaches the sink at once as its own call with endRecord false, so only the
  // second call adds the line end.
  EXPECT_EQ(UnitWriteText(6, " a", false), kIoStatOk);
  EXPECT_EQ(UnitWriteText(6, "b"), kIoStatOk);
  // The sink is a process-wide setting and is put back before the checks, so that later output to
  // unit 6 goes to stdout again.
  SetStdoutUnitSink(nullptr);
  EXPECT_EQ(sunk, " ab\n");
  // Closing unit 6 reports success but leaves it open.
  EXPECT_EQ(UnitClose(6), kIoStatOk);
  EXPECT_TRUE(UnitIsOpen(6));
}

} // namespace
} // namespace common
