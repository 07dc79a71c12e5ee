// The CTRL block: good lines set their options, every bad line is reported with its reason at its
// circuit line, echoed with "^" under the field at fault, and fails the read without ending the
// block, and the block's end is checked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/msg/message_args.h"
#include "common/msg/message_capture.h"
#include "common/msg/message_files.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/options/control_options.h"
#include "engine/input/testing/load_fixture.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;

template <class... A> std::string Text(int32_t key, const A &...args) {
  return common::msg_fmt_context(common::errmsg_text(key), args...);
}

// A two-port and a FREQ block (lines 1 to 7), then the CTRL lines from line 8 on.
struct CtrlLoad {
  bool ok = false;
  std::vector<std::string> texts;
  std::vector<int32_t> keys; // the reader's own keys
};
CtrlLoad Load(const std::vector<std::string> &ctrl) {
  std::vector<std::string> lines = {"BLK", "RES 1 2 R=50", "amp: 2POR 1 2", "END", "FREQ", "1GHZ", "END"};
  lines.insert(lines.end(), ctrl.begin(), ctrl.end());
  common::MessageCapture capture;
  CtrlLoad r;
  r.ok = testing::LoadLines(lines).ok;
  for (const auto &rec : capture.records())
    r.texts.push_back(rec.text);
  r.keys = cktReader().keys;
  return r;
}

std::string LineOf(int32_t line, const std::string &text) { return Text(mk::kCircuitLineTail, line) + text; }

// A refusal as it is reported: the position and the reason, the line, and "^" under the field at
// fault (the name for an unknown option, else the value).
std::vector<std::string> Refused(int32_t line, const std::string &reason, const std::string &echo,
                                 const std::string &field) {
  return {LineOf(line, reason), echo, std::string(echo.find(field), ' ') + "^"};
}

class CtrlBlock : public ::testing::Test {
protected:
  void TearDown() override { ctrlClearValues(); }
};

TEST_F(CtrlBlock, GoodLinesSetTheirOptions) {
  const CtrlLoad r = Load({"CTRL", "HBTOL 1e-8", "spectrum reduced7", "pivlim 0.002", "* a comment", "",
                           "oscana on ; the analysis", "maxiter 5", "maxiter 7", "END"});
  ASSERT_TRUE(r.ok);
  // The later line for maxiter holds, and the user is told that the earlier one does not.
  EXPECT_EQ(r.texts,
            Refused(16, "The option maxiter is set again, so the value that line 15 gave it no longer holds",
                    "maxiter 7", "maxiter"));
  EXPECT_EQ(ctrlGetValue(kOptHbTol), static_cast<double>(1e-8f)) << "the reader's single precision";
  EXPECT_EQ(ctrlGetValue(kOptSpectrum), 7.0);
  EXPECT_EQ(ctrlGetValue(kOptOscAna), 1.0);
  EXPECT_EQ(ctrlGetValue(kOptMaxIter), 7.0);
  EXPECT_EQ(pivotSettings().pivlim, static_cast<double>(0.002f)) << "the port reduction follows";
  // The next read starts from the defaults.
  ASSERT_TRUE(Load({"CTRL", "END"}).ok);
  EXPECT_EQ(ctrlGetValue(kOptMaxIter), 400.0);
  EXPECT_EQ(pivotSettings().pivlim, 0.001);
}

TEST_F(CtrlBlock, EveryBadLineIsReportedAndTheBlockReadOn) {
  const CtrlLoad r =
      Load({"CTRL", "HBTOL 1e-8", "maxiter 0", "spectrum reduced7", "oscana yes", "pivlim 0.001", "foo 1",
            "maxiter 2.9", "hbtol abc", "verbose", "newttype parabolic", "END"});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(cktState().errCount, -1);
  std::vector<std::string> expected;
  for (const auto &part : {Refused(10, Text(mk::kCtrlNotAbove, "maxiter", 0.0), "maxiter 0", "0"),
                           Refused(12, Text(mk::kCtrlNotOnOff), "oscana yes", "yes"),
                           Refused(14, Text(mk::kCardParam, "foo"), "foo 1", "foo"),
                           Refused(15, Text(mk::kCtrlNotWhole, "maxiter", 2.9), "maxiter 2.9", "2.9"),
                           Refused(16, Text(mk::kNoptNoValue), "hbtol abc", "abc"),
                           Refused(17, Text(mk::kNoptNoValue), "verbose", "verbose")})
    expected.insert(expected.end(), part.begin(), part.end());
  EXPECT_EQ(r.texts, expected);
  EXPECT_EQ(ctrlGetValue(kOptHbTol), static_cast<double>(1e-8f)) << "a refused line keeps the value";
  EXPECT_EQ(ctrlGetValue(kOptMaxIter), 400.0) << "a refused fraction keeps the default";
  EXPECT_EQ(ctrlGetValue(kOptSpectrum), 7.0);
  EXPECT_EQ(ctrlGetValue(kOptNewtType), 1.0);
  EXPECT_FALSE(ctrlIsSet(kOptOscAna));
}

TEST_F(CtrlBlock, EndOfTheBlock) {
  CtrlLoad r = Load({"CTRL", "maxiter 9", "END x"});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.keys, std::vector<int32_t>{mk::kRdEndFields});
  EXPECT_EQ(ctrlGetValue(kOptMaxIter), 9.0);
  r = Load({"CTRL", "maxiter 9"});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.keys, std::vector<int32_t>{mk::kRdUnterminated});
  EXPECT_EQ(cktState().errCount, -1);
  r = Load({"CTRL", "end ; done"});
  EXPECT_TRUE(r.ok) << "END as a keyword: case-blind, comment cut";
}

TEST_F(CtrlBlock, NamesAndWordsOver32Characters) {
  const std::string longName(33, 'a');
  const std::string longWord = "reduced7" + std::string(30, 'x');
  const CtrlLoad r = Load({"CTRL", longName + " 1", "spectrum " + longWord, "END"});
  EXPECT_FALSE(r.ok);
  const std::string cut(32, 'a');
  const std::vector<std::string> expected = {LineOf(9, Text(mk::kCardParam, cut)),
                                             Text(mk::kCardParam, cut),
                                             longName + " 1",
                                             "^",
                                             LineOf(10, Text(mk::kCardParam, "spectrum")),
                                             Text(mk::kCtrlBadKeyword, longWord.substr(0, 32)),
                                             "spectrum " + longWord,
                                             "         ^"};
  EXPECT_EQ(r.texts, expected);
  EXPECT_FALSE(ctrlIsSet(kOptSpectrum));
}

} // namespace
} // namespace qjeng
