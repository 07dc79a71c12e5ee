// The coupler form: the answer lines of its two runs, a refused field, and both runs through the
// linked coupler program.
#include <QLineEdit>
#include <QListWidget>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "kez/gui/forms/lange_form.h"
#include "kez/gui/testing/kez85_test_support.h"

namespace kez {
namespace {

using ::testing::ElementsAre;
using F = LangeField;

LangeInputs sample() {
  LangeInputs in;
  in[F::H] = "25";
  in[F::ER] = "9.8";
  in[F::T] = "0.3";
  in[F::Strips] = "4";
  in[F::Coupling] = "3";
  in[F::Z0] = "50";
  in[F::W] = "1.64";
  in[F::S] = "2.1";
  in[F::F0] = "4000";
  return in;
}

TEST(LangeDeck, AnswersFollowTheDialogue) {
  LangeInputs in = sample();
  EXPECT_THAT(LangeSynthesisDeck(in, nullptr),
              ElementsAre("RES", "NOBATCH", "SYN", "e", "3,50", "25,9.8,0.3", "4", "END"));
  // Empty optional fields: no loss, ten substrips, an estimated length, no parasitics, no sweep.
  EXPECT_THAT(LangeAnalysisDeck(in, nullptr),
              ElementsAre("RES", "NOBATCH", "ANA", "e", "25,9.8,0", "4,1.64,2.1,0.3", "10", "4000", "0", "50",
                          "n", "n", "n", "END"));
  in.metric = true;
  in[F::Wires] = "2";
  in[F::WireDiam] = "0.025";
  in[F::WireSep] = "0.1";
  in[F::FeedWidth] = "0.6";
  in[F::SweepStart] = "3000";
  in[F::SweepStop] = "5000";
  in[F::SweepStep] = "500";
  EXPECT_THAT(LangeAnalysisDeck(in, nullptr),
              ElementsAre("RES", "NOBATCH", "ANA", "m", "25,9.8,0", "4,1.64,2.1,0.3", "10", "4000", "0", "50",
                          "y", "2,0.025,0.1", "y", "0.6", "y", "3000,5000,500", "END"));
}

TEST(LangeDeck, AFieldThatIsNoNumberStopsTheRun) {
  struct Case {
    F field;
    const char *text;
    bool synthesis;
  };
  for (const Case &c : {Case{F::Z0, "", true}, Case{F::ER, "nine", true}, Case{F::W, "", false},
                        Case{F::F0, "4 GHz", false}, Case{F::SweepStop, "", false}}) {
    LangeInputs in = sample();
    in[F::SweepStart] = "3000";
    in[F::SweepStep] = "500";
    if (c.field != F::SweepStop)
      in[F::SweepStop] = "5000";
    in[c.field] = c.text;
    F missing = F::Count;
    const QStringList deck = c.synthesis ? LangeSynthesisDeck(in, &missing) : LangeAnalysisDeck(in, &missing);
    EXPECT_TRUE(deck.isEmpty()) << LangeFieldLabel(c.field).toStdString();
    EXPECT_EQ(missing, c.field) << LangeFieldLabel(c.field).toStdString();
  }
}

class LangeForm : public test::GuiFixture {};

TEST_F(LangeForm, RefusedFieldShowsItsNameAndSendsNothing) {
  CLangeFormView form;
  calls.clear();
  form.field(F::Coupling)->setText("3");
  form.field(F::Z0)->setText("50");
  form.field(F::H)->setText("25");
  EXPECT_FALSE(form.OnSynthesis());
  EXPECT_TRUE(calls.empty());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].text.contains(LangeFieldLabel(F::ER))) << boxes[0].text.toStdString();
}

// A 3 dB, 50-ohm synthesis: the even- and odd-mode impedances follow from the coupling factor
// alone; its width and spacing, analysed at the centre frequency,
// give back about 3 dB.
TEST_F(LangeForm, SynthesisThenAnalysisThroughTheCouplerProgram) {
  engineEntries() = realEngineEntries();
  CLangeFormView form;
  const LangeInputs in = sample();
  for (int i = 0; i < kLangeFieldCount; ++i)
    form.field(static_cast<F>(i))->setText(in.text[static_cast<std::size_t>(i)]);
  form.field(F::W)->clear();
  form.field(F::S)->clear();
  ASSERT_TRUE(form.OnSynthesis());
  const double k = std::pow(10.0, -3.0 / 20.0);
  EXPECT_NEAR(form.result("ZE").toDouble(), 50 * std::sqrt((1 + k) / (1 - k)), 0.05);
  EXPECT_NEAR(form.result("ZO").toDouble(), 50 * std::sqrt((1 - k) / (1 + k)), 0.05);
  EXPECT_NEAR(form.result("K").toDouble(), 3.0, 1e-4);
  const double w = form.field(F::W)->text().toDouble();
  const double s = form.field(F::S)->text().toDouble();
  EXPECT_GT(w, 0);
  EXPECT_GT(s, 0);

  form.field(F::Length)->setText("290");
  ASSERT_TRUE(form.OnAnalysis());
  EXPECT_NEAR(form.result("K").toDouble(), 3.0, 0.6);
  // 290 mils on alumina is a little short of a quarter wave at 4 GHz.
  EXPECT_NEAR(form.result("E").toDouble(), 85.0, 3.0);
  QStringList shown;
  for (int i = 0; i < form.output()->count(); ++i)
    shown << form.output()->item(i)->text();
  EXPECT_TRUE(shown.join('\n').contains("LANGE ANALYSIS")) << shown.join('\n').toStdString();
  EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
}

} // namespace
} // namespace kez
