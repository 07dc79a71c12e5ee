// The engine connection: start-up order, log path, result lines, message boxes and decks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "kez/gui/base/engine_connection.h"
#include "kez/gui/testing/kez85_test_support.h"

namespace kez {
namespace {

using test::GuiFixture;
using ::testing::ElementsAre;

class EngineConnection : public GuiFixture {};

TEST_F(EngineConnection, InitializeCallsTheProgramOfItsMode) {
  const std::string log = "SesLogOpen " + (root + "/log/kez.log").toStdString();
  CEngConnection line;
  line.Initialize(0);
  EXPECT_THAT(calls, ElementsAre("MsgInit", "msg_add_client", "SesInit", "DesInit", log, "LinCmd RES"));
  EXPECT_EQ(line.mode(), 0);

  calls.clear();
  CEngConnection coupler;
  coupler.Initialize(1);
  EXPECT_THAT(calls, ElementsAre("MsgInit", "msg_add_client", "LngInit", "LngReset", log, "LngCmd RES"));
  EXPECT_EQ(coupler.mode(), 1);
}

TEST_F(EngineConnection, LogPathHasOneSeparatorAndIsNeverCut) {
  EXPECT_EQ(engineLogPath("/x/"), "/x/kez.log");
  EXPECT_EQ(engineLogPath("/x"), "/x/kez.log");

  // A directory well beyond the old 80-character name array arrives whole, and is made private.
  const QString deep = root + "/a-rather-long-directory-name-for-the-log/" + QString(60, 'd');
  ASSERT_GT(deep.size(), 80);
  qputenv("KEZ_LOG_DIR", QFile::encodeName(deep));
  CEngConnection c;
  c.Initialize(0);
  EXPECT_EQ(count("SesLogOpen " + (deep + "/kez.log").toStdString()), 1);
  EXPECT_TRUE(QFileInfo(deep).isDir());
}

TEST_F(EngineConnection, ResultLinesDropBlanksAndUpperCase) {
  struct Case {
    const char *key;
    float value;
    const char *unit;
    const char *line;
  };
  const Case cases[] = {{"W  ", 0.000125f, "MM ", "#W=0.000125MM"},
                        {"z0 ", 50.0f, "ohm ", "#Z0=50OHM"},
                        {"W  ", 5e-05f, "MM ", "#W=5e-05MM"},
                        {"K\n ", 20.0f, "db  ", "#K=20DB"}};
  for (const Case &c : cases) {
    EngineOutputList().clear();
    EngineAppendResult(c.key, c.value, c.unit, 0);
    ASSERT_EQ(EngineOutputList().size(), 1);
    EXPECT_EQ(EngineOutputList().front(), QString::fromLatin1(c.line)) << c.key;
  }
}

TEST_F(EngineConnection, ReportTextBecomesOneOutputLinePerLine) {
  EngineAppendLine(" first\n second\n");
  EngineAppendLine("");
  EXPECT_EQ(EngineOutputList(), QStringList({" first", " second", ""}));
}

TEST_F(EngineConnection, RepeatedMessageRaisesOneBoxButKeepsBothLines) {
  EngineShowMessage("Width must be positive.");
  EngineShowMessage("Width must be positive.");
  EngineShowMessage("Message was issued by program module: KEYLIN");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Width must be positive.");
  EXPECT_EQ(EngineOutputList().size(), 3);
}

TEST_F(EngineConnection, MessageClientShowsEveryRecordInOrder) {
  MessageRecord a{8, nullptr, "first"};
  MessageRecord b{8, "ctx", "second"};
  std::array<MessageRecord *, 2> records{&a, &b};
  const MessageList list{2, records.data()};
  EngineMessageClient(&list);
  EngineMessageClient(nullptr);
  EXPECT_EQ(EngineOutputList(), QStringList({"first", "second"}));
  EXPECT_EQ(boxes.size(), 2u);
}

TEST_F(EngineConnection, DeckIsCheckedWholeBeforeAnythingIsSent) {
  CEngConnection c;
  EXPECT_TRUE(c.SendLines({}, 1));
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(c.mode(), 1);

  // 179 characters fit the buffer; 180 do not, and then nothing of the deck goes over.
  const QString fits(kEngineLineMaxChars, 'a');
  const QString tooLong(kEngineLineMaxChars + 1, 'b');
  EXPECT_FALSE(c.SendLines({"RES", tooLong, "ana"}, 0));
  EXPECT_TRUE(calls.empty());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].text.contains("180")) << boxes[0].text.toStdString();

  std::vector<int32_t> seen;
  engineEntries().LinCmd = [&](std::span<const int32_t> chars, int32_t count) {
    seen.assign(chars.begin(), chars.end());
    calls.push_back("LinCmd " + std::to_string(count));
  };
  EXPECT_TRUE(c.SendLines({fits}, 0));
  EXPECT_THAT(calls, ElementsAre("LinCmd 179"));
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kEngineLineElements));
  EXPECT_EQ(seen[178], 'a');
  EXPECT_EQ(seen[179], 0);
}

TEST_F(EngineConnection, CharactersCrossSignExtended) {
  const std::vector<int32_t> chars = toEngineChars(QString::fromLatin1("A\xe9"));
  EXPECT_THAT(chars, ElementsAre(65, static_cast<int32_t>(static_cast<signed char>('\xe9'))));
}

} // namespace
} // namespace kez

namespace kez {
namespace {

class RealEngine : public test::GuiFixture {};

TEST_F(RealEngine, LineProgramAnswersThroughTheOutputList) {
  engineEntries() = realEngineEntries();
  CEngConnection c;
  c.Initialize(0);
  const QString log = root + "/log/kez.log";
  EXPECT_TRUE(EngineOutputList().contains(" Your transmission line session will be logged in " + log))
      << EngineOutputList().join('\n').toStdString();
  EXPECT_TRUE(QFileInfo::exists(log));
  c.SendLine("QUIT");
}

// The coupler mode reaches the linked coupler program: an analysis dialogue sent line by line
// answers with its report in the output list.
TEST_F(RealEngine, CouplerProgramAnswersThroughTheOutputList) {
  engineEntries() = realEngineEntries();
  CEngConnection c;
  c.Initialize(1);
  c.SendLines({"NOBATCH", "RES", "ANA", "e", "25,9.8,0.0001", "4,1.64,2.10,0.3", "10", "4000", "290", "50",
               "n", "n", "END"},
              1);
  const QString all = EngineOutputList().join('\n');
  EXPECT_FALSE(all.contains("not available")) << all.toStdString();
  EXPECT_TRUE(all.contains("LANGE ANALYSIS")) << all.toStdString();
  EXPECT_TRUE(all.contains("DC CHARACTERISTICS")) << all.toStdString();
}

} // namespace
} // namespace kez
