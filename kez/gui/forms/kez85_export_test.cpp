// Export of a line or substrate to the design environment: the symbol file as read, the
// schematic as written, every failure reported with its path, and the notice to the environment.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>

#include <cstring>

#include "kez/gui/forms/structure_form.h"
#include "kez/gui/output/schematic_export.h"
#include "kez/gui/testing/kez85_forms_fixture.h"
#include "platform/design_env_notifier.h"
#include "platform/registry.h"

namespace kez {
namespace {

// Stands in for the environment: it logs the name it is told and answers Sent, so an export that
// works leaves the list of message boxes empty.
class RecordingNotifier : public platform::DesignEnvNotifier {
public:
  explicit RecordingNotifier(std::vector<std::string> &log) : log_(log) {}
  platform::NotifyResult Notify(std::string_view fileName) override {
    log_.emplace_back(fileName);
    return {platform::NotifyStatus::Sent, {}};
  }

private:
  // Refers to the fixture's list, which has to outlive the recorder; TearDown takes the recorder
  // out of use while the list still exists.
  std::vector<std::string> &log_;
};

// Mixes the cases the parser must tell apart: a value after the colon, a *req* mark, one CRLF
// ending among LF ones, a name no deck holds (X), a port, and p lines after "primitive" and in
// another section, which must not count as parameters.
const char *const kLineSymbol = "[symbol]\n"
                                "bbox 0 0 100 80\n"
                                "p 10 20 3 W:1.0\n"
                                "p 10 30 3 H:0.5 *req*\r\n"
                                "p 10 35 3 X:7 *req*\n"
                                "p 10 40 3 label:\n"
                                "p 10 50 3 medium:\n"
                                "p 10 60 3 RGH:\n"
                                "p 1 1 1 port:1\n"
                                "primitive line\n"
                                "p 2 2 2 length:5\n"
                                "[layers]\n"
                                "p 99 99 9 W:5\n";

class Export : public test::FormFixture {
protected:
  // arrange is kept apart from the set-up because the failure test calls it again before each of
  // its cases.
  void SetUp() override {
    FormFixture::SetUp();
    arrange();
  }
  // The environment's settings, library and project as a working installation has them.
  void arrange() {
    for (const char *d : {"/orvhome", "/orvlib", "/project"})
      QDir(root + d).removeRecursively();
    // One failure case puts a plain file where the project directory belongs.
    // QDir::removeRecursively leaves a plain file alone, so without this line the next mkpath
    // would fail.
    QFile::remove(root + "/project");
    boxes.clear(), notices.clear(), questions.clear();
    home = root + "/orvhome";
    library = root + "/orvlib";
    project = root + "/project";
    // An ASSERT in a void helper returns from the helper only; the test that called arrange goes
    // on.
    for (const QString &d : {home, library + "/library/orv", project})
      ASSERT_TRUE(QDir().mkpath(d));
    // The export starts from this registry value: it names the home directory, and ORV85.INI is
    // looked for there.
    ASSERT_TRUE(
        platform::RegSetString(platform::kDirectoriesKey, platform::kHomeDirValue, home.toStdString()));
    // The environment writes its directories the Windows way.
    QString windowsLibrary = library;
    // Only the library path gets backslashes, so "/a/orvlib" is stored as "\a\orvlib" and the
    // export has to turn it back before it can open a symbol. The project path keeps its forward
    // slashes.
    windowsLibrary.replace(QLatin1Char('/'), QLatin1Char('\\'));
    writeSettings("[ORVANE]\n~p3=" + windowsLibrary + "\n~=" + project + "\n");
    writeSymbol("qjkez1", kLineSymbol);
    platform::SetDesignEnvNotifier(std::make_unique<RecordingNotifier>(notices));
  }
  void TearDown() override {
    // The recorder goes before the base fixture is torn down, because it still refers to notices.
    platform::SetDesignEnvNotifier(nullptr);
    FormFixture::TearDown();
  }
  void writeSettings(const QString &text) { write(home + "/ORV85.INI", text.toLatin1()); }
  // The library directory must exist already, since QFile creates files but no directories.
  void writeSymbol(const QString &name, const QByteArray &text) {
    write(library + "/library/orv/" + name + ".sym", text);
  }
  static void write(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }
  QString schematicPath() const { return project + "/expoKEZ.sch"; }
  // Gives an empty array both for a missing file and for an empty one, so a test that needs the
  // file to be absent has to ask for its existence as well.
  QByteArray schematic() const {
    QFile f(schematicPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // W and H are lengths and come out with the unit mm; ER is a plain number and comes out without
  // one.
  CMicrostripView &microstrip() {
    auto &v = open<CMicrostripView>();
    set(ctl::W, "1.2"), set(ctl::H, "0.635"), set(ctl::ER, "9.8");
    return v;
  }

  QString home, library, project;
  std::vector<std::string> notices;
};

TEST(SchematicExport, SymbolFileLinesAndHeader) {
  const SymbolFile f = ParseSymbolText(kLineSymbol);
  // A value such as the 1.0 of W is cut off after the colon, while a line marked *req* is kept
  // whole. The ending is stored apart from the text so that it can be written back unchanged.
  EXPECT_EQ(f.bbox, (std::array<int32_t, 4>{0, 0, 100, 80}));
  std::vector<std::pair<QByteArray, QByteArray>> got;
  for (const SymbolLine &l : f.paramLines)
    got.emplace_back(l.text, l.ending);
  const std::vector<std::pair<QByteArray, QByteArray>> expected = {
      {"p 10 20 3 W:", "\n"},     {"p 10 30 3 H:0.5 *req*", "\r\n"}, {"p 10 35 3 X:7 *req*", "\n"},
      {"p 10 40 3 label:", "\n"}, {"p 10 50 3 medium:", "\n"},       {"p 10 60 3 RGH:", "\n"}};
  EXPECT_EQ(got, expected);
  // The first six header lines are fixed, so mid(6) starts at the use line. The xform line carries
  // the centre of the box: (0 + 100) / 2 = 50 and (0 + 80) / 2 = 40.
  EXPECT_EQ(SchematicHeader("qjkez1", f.bbox).mid(6),
            (QList<QByteArray>{"use qjkez1 0 -10 50 256 qjkez1#0", "xform 0 50 40"}));

  struct Case {
    const char *bbox;
    std::array<int32_t, 4> values;
  };
  // Missing numbers and words read as 0, and a number too large for 32 bits stops at 2147483647.
  for (const Case &c :
       {Case{"bbox 5 7", {5, 7, 0, 0}}, Case{"bbox", {0, 0, 0, 0}}, Case{"bbox x 3 -9 12", {0, 3, -9, 12}},
        Case{"bbox 99999999999 1 2 3", {2147483647, 1, 2, 3}}})
    EXPECT_EQ(ParseSymbolText(QByteArray(c.bbox) + "\np 1 1 1 W:\n").bbox, c.values) << c.bbox;
  // A bbox far out keeps its arithmetic in range.
  EXPECT_EQ(SchematicHeader("s", {2147483647, -2147483647 - 1, 2147483647, 2147483647}).last(),
            "xform 0 2147483647 0");

  // A long or odd line is taken whole, without a limit.
  const QByteArray longLine = "p 1 2 3 *req* N:" + QByteArray(5000, 'x');
  // The text has neither a bbox nor a final line break, and its one line of 5016 characters must
  // still arrive complete.
  const SymbolFile l = ParseSymbolText(longLine);
  ASSERT_EQ(l.paramLines.size(), 1u);
  EXPECT_EQ(l.paramLines[0].text, longLine);
  EXPECT_EQ(ParamNameOf("p 10 30 3 H:0.5 *req*"), "H");
}

TEST_F(Export, WritesTheFilledSchematicAndTellsTheEnvironment) {
  auto &v = microstrip();
  v.OnExportKez();
  // A filled line loses its *req* mark but keeps its own ending, as H shows. X is not in the deck,
  // so its line stays as it was, value included; RGH is left empty.
  EXPECT_EQ(schematic(), QByteArray("[schematic2]\nver 40\nuniq 0\n[tools]\n[detail]\n[cell use]\n"
                                    "use qjkez1 0 -10 50 256 qjkez1#0\nxform 0 50 40\n"
                                    "p 10 20 3 W:1.2mm\n"
                                    "p 10 30 3 H:0.635mm\r\n"
                                    "p 10 35 3 X:7 *req*\n"
                                    "p 10 40 3 label:sub\n"
                                    "p 10 50 3 medium:MS\n"
                                    "p 10 60 3 RGH:\n"
                                    "[comments]\n"));
  // The environment is told the bare file name, not the path.
  EXPECT_EQ(notices, std::vector<std::string>{"expoKEZ.sch"});
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(sent().isEmpty()); // the deck is read, not sent
  // The deck is emptied after the export, so its lines cannot leak into the next one.
  EXPECT_TRUE(v.deck().isEmpty());

  // The substrate goes through its own symbol; a substrate name for this form only is used.
  writeSymbol("qjms", "bbox 0 0 10 10\np 0 0 1 label:\np 0 0 1 ER:\np 0 0 1 H:\n");
  // Plays the user in the modal dialog: types the name, unticks the box and accepts.
  dialogScript = [](QDialog &d) {
    d.findChild<QLineEdit *>("c1156")->setText("alumina");
    d.findChild<QCheckBox *>("c1183")->setChecked(false);
    return int(QDialog::Accepted);
  };
  // Must run before the export, which takes the label from the name set here.
  v.OnSetSubstrateName();
  v.OnExportSubstrate();
  EXPECT_TRUE(schematic().contains("use qjms 0 -1 50 256 qjms#0\nxform 0 5 5\n"
                                   "p 0 0 1 label:alumina\np 0 0 1 ER:9.8\np 0 0 1 H:0.635mm\n[comments]\n"))
      << schematic().toStdString();
}

TEST_F(Export, CoaxialCableRenamesItsParameters) {
  writeSymbol("qjcab1",
              "bbox 0 0 8 8\np 1 1 1 DI:\np 1 1 1 RB:\np 1 1 1 diameter:\np 1 1 1 DO:\np 1 1 1 TAND:\n");
  auto &v = open<CCoaxialCableView>(5);
  set(ctl::D, "1"), set(ctl::DO, "3.5"), set(ctl::ER, "2.1");
  // Setting the text from code does not emit activated, so the handler that fills in the
  // resistivity is called by hand on the next line.
  combo(ctl::LayerName[0])->setCurrentText("Copper");
  v.OnMetalSelected(0);
  v.OnExportKez();
  // DI is read from the deck's D, RB is the resistivity part of the Met1 line, and diameter is a
  // fixed word. TAND was not entered and stays empty.
  EXPECT_TRUE(schematic().endsWith("p 1 1 1 DI:1mm\np 1 1 1 RB:1.673\np 1 1 1 diameter:physical\n"
                                   "p 1 1 1 DO:3.5mm\np 1 1 1 TAND:\n[comments]\n"))
      << schematic().toStdString();
}

// Each case starts from a working installation, breaks one thing and expects one message naming
// it.
TEST_F(Export, EveryFailureIsReportedAndWritesNothing) {
  struct Case {
    const char *what;
    std::function<void()> arrange;
    QString named; // the path or key the message must name
  };
  const std::vector<Case> cases = {
      {"no settings file", [this] { QFile::remove(home + "/ORV85.INI"); }, "ORV85.INI"},
      {"no project key", [this] { writeSettings("[ORVANE]\n~p3=" + library + "\n"); }, "~"},
      {"no library key", [this] { writeSettings("[ORVANE]\n~=" + project + "\n"); }, "~p3"},
      {"no project directory", [this] { QDir(project).removeRecursively(); }, "/project"},
      {"project is a file",
       [this] {
         // The directory has to go first, because a file cannot be created under a name a
         // directory holds.
         QDir(project).removeRecursively();
         write(project, "x");
       },
       "/project"},
      {"no symbol file", [this] { QFile::remove(library + "/library/orv/qjkez1.sym"); }, "qjkez1.sym"},
      {"no parameter line", [this] { writeSymbol("qjkez1", "bbox 0 0 1 1\n[layers]\np 1 1 1 W:\n"); },
       "qjkez1.sym"},
      {"schematic is a link",
       [this] {
         // The link leads out of the project to an existing file; the export must refuse it
         // instead of writing through it.
         write(root + "/victim", "keep");
         ASSERT_TRUE(QFile::link(root + "/victim", schematicPath()));
       },
       "expoKEZ.sch"},
  };
  for (const Case &c : cases) {
    // Restores the installation and empties the recorded boxes, so the counts below belong to this
    // case alone. It has to precede c.arrange, which it would otherwise undo.
    arrange();
    c.arrange();
    microstrip().OnExportKez();
    // ASSERT rather than EXPECT, because the next line reads boxes[0].
    ASSERT_EQ(boxes.size(), 1u) << c.what;
    EXPECT_TRUE(boxes[0].text.contains(c.named)) << c.what << ": " << boxes[0].text.toStdString();
    EXPECT_TRUE(notices.empty()) << c.what;
    // isFile follows links and is true for the link case, so a link is excluded explicitly; only a
    // real schematic counts as written.
    EXPECT_FALSE(QFileInfo(schematicPath()).isFile() && !QFileInfo(schematicPath()).isSymLink()) << c.what;
  }
  // Repeats the link case outside the table to check that the target keeps its bytes.
  arrange();
  QFile victim(root + "/victim");
  write(victim.fileName(), "keep");
  ASSERT_TRUE(QFile::link(victim.fileName(), schematicPath()));
  microstrip().OnExportKez();
  ASSERT_TRUE(victim.open(QIODevice::ReadOnly));
  EXPECT_EQ(victim.readAll(), "keep");

  // A field check that stops the deck ends the export after its own question.
  QFile::remove(schematicPath());
  boxes.clear();
  auto &v = microstrip();
  set(ctl::W, "500");
  v.setMode(CKezFormView::kAnalysisCode);
  // Answers no to the question that the width of 500 raises, which makes the deck fail.
  answerYes = false;
  v.OnExportKez();
  EXPECT_EQ(questions.size(), 1);
  EXPECT_TRUE(boxes.empty());
  EXPECT_FALSE(QFile::exists(schematicPath()));
  EXPECT_TRUE(notices.empty());
  // The comma mode set while the deck is built must be off again even when the build stops early.
  EXPECT_FALSE(v.commaMode());
}

TEST_F(Export, DefaultNotifierSaysTheEnvironmentIsNotRunning) {
  platform::SetDesignEnvNotifier(std::make_unique<platform::NoDesignEnvNotifier>());
  microstrip().OnExportKez();
  // The file is written before the notice is tried, so it is there although nobody could be told.
  EXPECT_FALSE(schematic().isEmpty());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, UiBoxKind::Information);
  EXPECT_EQ(boxes[0].text, "This menu option requires Orvane QE 8.5 running on your computer.");

  // A named environment that does not answer is reported with its address.
  boxes.clear();
  const std::string missing = (root + "/no-such-server").toStdString();
  platform::SetDesignEnvNotifier(std::make_unique<platform::LocalSocketNotifier>(missing, 200, 200));
  microstrip().OnExportKez();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].text.contains(QString::fromStdString(missing))) << boxes[0].text.toStdString();
}

TEST(DesignEnvNotifier, SendsThe196ByteRecordToALocalServer) {
  // The socket gets a short path of 25 characters, because sun_path holds only about a hundred
  // bytes.
  char dir[] = "/tmp/kezsockXXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/orvane";
  const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(server, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(server, reinterpret_cast<const sockaddr *>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(server, 1), 0);

  ::setenv(platform::kDesignEnvSocketVariable, path.c_str(), 1);
  // The variable is read when the notifier is made, so it can be unset right afterwards; the
  // second call then yields the notifier for no environment.
  std::unique_ptr<platform::DesignEnvNotifier> notifier = platform::MakeDesignEnvNotifier();
  ::unsetenv(platform::kDesignEnvSocketVariable);
  ASSERT_NE(dynamic_cast<platform::LocalSocketNotifier *>(notifier.get()), nullptr);
  EXPECT_NE(dynamic_cast<platform::NoDesignEnvNotifier *>(platform::MakeDesignEnvNotifier().get()), nullptr);

  // Works on one thread before accept is called: the listening socket queues the connection and
  // the small record waits in the socket's buffer.
  EXPECT_EQ(notifier->Notify("expoKEZ.sch").status, platform::NotifyStatus::Sent);
  const int client = ::accept(server, nullptr, nullptr);
  ASSERT_GE(client, 0);
  std::array<char, 400> got{};
  std::size_t n = 0;
  // Reads until the sender closes, since a stream may deliver the record in pieces. The buffer is
  // larger than 196 bytes so that a longer record would be noticed.
  for (ssize_t r; (r = ::read(client, got.data() + n, got.size() - n)) > 0;)
    n += static_cast<std::size_t>(r);
  ::close(client);
  ::close(server);
  ::unlink(path.c_str());
  ::rmdir(dir);
  // Two places of 32 bytes and one of 132 make 196; the texts therefore start at 0, 32 and 64.
  ASSERT_EQ(n, 196u);
  EXPECT_STREQ(got.data(), "Orvane.Project.40");
  EXPECT_STREQ(got.data() + 32, "KEZ_EXPORT_IMPORT");
  EXPECT_STREQ(got.data() + 64, "expoKEZ.sch");

  // Texts too long for their place are cut to keep their terminator.
  const auto record = platform::MakeDdePokeRecord(std::string(40, 's'), "c", std::string(300, 'f'));
  // 40 characters are cut to 31 and 300 to 131, one less than the size of each place.
  EXPECT_EQ(std::strlen(record.data()), 31u);
  EXPECT_EQ(std::strlen(record.data() + 64), 131u);
}

} // namespace
} // namespace kez
