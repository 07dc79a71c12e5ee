// The structure forms: decks, required fields, field checks, result lines, output box,
// automatic calculation, metal layers and dialogs, driven through the engine's fake entries.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>

#include "kez/gui/base/command_ids.h"
#include "kez/gui/dialogs/metal_dlg.h"
#include "kez/gui/dialogs/substrate_name_dlg.h"
#include "kez/gui/forms/doc_templates.h"
#include "kez/gui/forms/structure_form.h"
#include "kez/gui/forms/structure_forms.h"
#include "kez/gui/testing/kez85_forms_fixture.h"
#include "kez/gui/window/child_frame.h"
#include "kez/gui/window/kez_app.h"
#include "kez/gui/window/main_frame.h"
#include "kez/lineprog/line_calculators.h"
#include "kez/lineprog/line_program.h"
#include "platform/ini.h"

namespace kez {
namespace {

using test::FormFixture;
using Forms = FormFixture;

QStringList lines(std::initializer_list<const char *> l) {
  QStringList out;
  for (const char *s : l)
    out << QString::fromLatin1(s);
  return out;
}

TEST_F(Forms, FreshFormShowsTheDefaults) {
  // The line program greets each new session with its banner.
  engineEntries().SesLogOpen = [](std::string_view) {
    EngineOutputList() << "KEZ85 line program"
                       << "ready";
  };
  auto &v = open<CMicrostripView>();
  EXPECT_EQ(field(ctl::P), "0");
  for (int id : {ctl::TAND, ctl::Msat, ctl::Tanm, ctl::Mrem, ctl::RGH})
    EXPECT_EQ(field(id), "0") << id;
  for (int id : {ctl::W, ctl::Z0, ctl::H, ctl::ER, ctl::HU, ctl::F, ctl::E, ctl::F2})
    EXPECT_EQ(field(id), "") << id;
  for (int layer = 0; layer < 3; ++layer)
    EXPECT_EQ(combo(ctl::LayerName[layer])->currentText(), "*None*");
  EXPECT_EQ(combo(ctl::DimUnit)->currentText(), "mm");
  EXPECT_EQ(combo(ctl::FreqUnit)->currentText(), "GHz");
  EXPECT_FALSE(v.autocalcOn());
  QStringList metals;
  for (int i = 0; i < combo(ctl::LayerName[0])->count(); ++i)
    metals << combo(ctl::LayerName[0])->itemText(i);
  EXPECT_EQ(metals, lines({"*None*", "Aluminium", "Chromium", "Copper", "Gold", "Silver"}));
  EXPECT_EQ(box(), lines({"KEZ85 line program", "ready"}));
  // Initialising the form starts the line program once.
  EXPECT_EQ(count("SesInit"), 1);
  EXPECT_EQ(count("LinCmd RES"), 1);
}

TEST_F(Forms, DocumentFromAFileShowsWhatItKept) {
  QByteArray file;
  {
    CKEZDoc kept(1);
    kept.W = "0.61", kept.H = "0.635", kept.ER = "9.8", kept.DU = "mil";
    kept.layers[0] = "Unobtainium", kept.layers[1] = "un", kept.layers[2] = "3.3", kept.layers[3] = "0.2";
    kept.outputLines = lines({"first", "second"});
    file = kept.Serialize();
  }
  EngineOutputList() << "start-up text";
  open<CMicrostripView>(1, file);
  EXPECT_EQ(field(ctl::W), "0.61");
  EXPECT_EQ(combo(ctl::DimUnit)->currentText(), "mil");
  // A metal this table lacks is still shown as the document has it.
  EXPECT_EQ(combo(ctl::LayerName[0])->currentText(), "Unobtainium");
  EXPECT_EQ(field(ctl::LayerResistivity[0]), "3.3");
  EXPECT_EQ(box(), lines({"first", "second"}));
  EXPECT_TRUE(EngineOutputList().isEmpty());
  // Saving takes the fields back into the document.
  set(ctl::W, "0.7");
  ASSERT_TRUE(doc_->OnSaveDocument(root + "/again.tl1"));
  EXPECT_EQ(doc_->W, "0.7");
}

TEST_F(Forms, FieldValuesAndUnits) {
  auto &v = open<CMicrostripView>();
  struct Case {
    const char *text;
    int value;
  };
  for (const Case &c : {Case{"1.", 0}, Case{"12.", 1}, Case{".", 0}, Case{"0", 0}, Case{"0.0", 0},
                        Case{"abc", 0}, Case{"5", 1}, Case{" 3", 1}, Case{"", 0}, Case{"1e3", 1}}) {
    set(ctl::W, c.text);
    EXPECT_EQ(v.HasValue(ctl::W), c.value) << c.text;
  }
  EXPECT_EQ(v.GetFieldText(ctl::F + 1), "F"); // the frequency label stands for the keyword F
  EXPECT_EQ(v.GetFieldText(ctl::B), "");      // not a field of this form

  struct Unit {
    const char *du;
    double milsPerUnit;
  };
  for (const Unit &u : {Unit{"mm", 39.37007874015748}, Unit{"cm", 393.7007874015748}, Unit{"in", 1000.0},
                        Unit{"mil", 1.0}, Unit{"furlong", -1.0}}) {
    doc_->DU = u.du;
    EXPECT_DOUBLE_EQ(v.MilsPerDimUnit(), u.milsPerUnit) << u.du;
  }
  doc_->DU = "mm";
  EXPECT_EQ(v.LengthToMils("2"), "78.740157");
  doc_->FU = "GHz";
  EXPECT_EQ(v.FreqToMHz("1.5"), "1500.000000");
  doc_->FU = "THz";
  EXPECT_DOUBLE_EQ(v.MHzPerFreqUnit(), -1.0);
}

TEST_F(Forms, OutputBoxPlacementOutsideTheViewFallsBack) {
  struct Case {
    int top, left;
    int keptLeft;
  };
  for (const Case &c : {Case{300, 20, 20}, Case{300, 100000, 5}, Case{-40, 20, 5}, Case{90000, 20, 5}}) {
    profileWriteInt(kLatestSetup, "outputtop", c.top);
    profileWriteInt(kLatestSetup, "outputleft", c.left);
    open<CMicrostripView>();
    view_.reset(); // a closing form keeps where its box is
    EXPECT_EQ(profileInt(kLatestSetup, "outputleft", -1), c.keptLeft) << c.top << ' ' << c.left;
    EXPECT_GT(profileInt(kLatestSetup, "outputtop", -1), 0);
  }
}

TEST_F(Forms, MicrostripAnalysisDeck) {
  auto &v = open<CMicrostripView>();
  set(ctl::W, "1"), set(ctl::H, "0.635"), set(ctl::ER, "9.8"), set(ctl::F, "10");
  v.OnAnalysis();
  EXPECT_EQ(sent(), lines({"RES", "NOBATCH", "ms", "mm", "GHz", "W=1", "H=0.635", "ER=9.8", "Msat=0",
                           "Tanm=0", "TAND=0", "Mrem=0", "RGH=0", "F=10", "E=0", "P=0", "ana"}));
  EXPECT_TRUE(v.deck().isEmpty());
  EXPECT_EQ(doc_->W, "1");
}

TEST_F(Forms, MissingRequiredFieldsStopTheRun) {
  struct Case {
    bool analysis;
    std::vector<int> filled, missing;
  };
  auto &v = open<CMicrostripView>();
  for (const Case &c :
       {Case{true, {ctl::H, ctl::ER}, {ctl::W}}, Case{false, {ctl::W}, {ctl::Z0, ctl::H, ctl::ER}}}) {
    v.OnResetAll();
    for (int id : c.filled)
      set(id, "1.5");
    mark();
    c.analysis ? v.OnAnalysis() : v.OnSynthesis();
    EXPECT_TRUE(sent().isEmpty());
    for (int id : c.missing)
      EXPECT_EQ(edit(id)->placeholderText(), "Fill me") << id;
    for (int id : c.filled)
      EXPECT_EQ(edit(id)->placeholderText(), "") << id;
  }
  // A layer with a resistivity needs its thickness.
  v.OnResetAll();
  set(ctl::W, "1"), set(ctl::H, "1"), set(ctl::ER, "2"), set(ctl::LayerResistivity[1], "1.7");
  mark();
  v.OnAnalysis();
  EXPECT_TRUE(sent().isEmpty());
  EXPECT_EQ(edit(ctl::LayerThickness[1])->placeholderText(), "Fill me");
}

TEST_F(Forms, SweepIsSentInAnalysisAndRefusedInSynthesis) {
  auto &v = open<CMicrostripView>();
  set(ctl::W, "1"), set(ctl::Z0, "50"), set(ctl::H, "0.635"), set(ctl::ER, "9.8"), set(ctl::F, "1 10 1");
  v.OnAnalysis();
  EXPECT_TRUE(sent().contains("F=1,10,1"));
  mark();
  v.OnSynthesis();
  EXPECT_TRUE(sent().isEmpty());
  EXPECT_EQ(boxTexts(), lines({"Sweep is NOT allowed in synthesis!"}));
  EXPECT_EQ(QApplication::focusWidget(), v.control(ctl::F2));
  // The failed deck leaves no comma mode behind: later reads see the blanks.
  EXPECT_FALSE(v.commaMode());
  EXPECT_EQ(v.GetFieldText(ctl::F), "1 10 1");
}

TEST_F(Forms, CoupledFormsSendThePairTheRadioButtonsChoose) {
  for (int structure : {2, 4}) {
    CKezFormView *v = structure == 2 ? static_cast<CKezFormView *>(&open<CMicrostripCSView>(2))
                                     : static_cast<CKezFormView *>(&open<CStriplineECView>(4));
    const int substrate = structure == 2 ? ctl::H : ctl::B;
    EXPECT_TRUE(qobject_cast<QRadioButton *>(v->control(ctl::Radio1))->isChecked());
    set(substrate, "1"), set(ctl::ER, "2.2"), set(ctl::Z0, "50"), set(ctl::K, "10");
    qobject_cast<QRadioButton *>(v->control(ctl::Radio2))->click();
    v->OnSynthesis();
    EXPECT_TRUE(sent().isEmpty()) << structure;
    EXPECT_EQ(edit(ctl::Zo)->placeholderText(), "Fill me");
    EXPECT_EQ(edit(ctl::Ze)->placeholderText(), "Fill me");
    set(ctl::Zo, "40"), set(ctl::Ze, "60");
    v->OnSynthesis();
    const QStringList deck = sent();
    EXPECT_EQ(deck.mid(2, 2), lines({structure == 2 ? "ms" : "sl", "cpl"}));
    EXPECT_TRUE(deck.contains("Zo=40") && deck.contains("Ze=60")) << deck.join('|').toStdString();
    EXPECT_FALSE(deck.contains("Z0=50") || deck.contains("K=10"));
    EXPECT_EQ(deck.last(), "syn");
  }
}

TEST_F(Forms, MetalLines) {
  auto &v = open<CMicrostripView>();
  set(ctl::W, "1"), set(ctl::H, "1"), set(ctl::ER, "2");
  auto deckMetals = [&] {
    mark();
    v.OnAnalysis();
    return sent().filter("Met");
  };
  set(ctl::LayerResistivity[0], "1.72"), set(ctl::LayerThickness[0], "0.017");
  EXPECT_EQ(deckMetals(), lines({"Met1=1.72 0.017"}));
  set(ctl::LayerCode[0], "Rc"), set(ctl::LayerThickness[0], "1");
  EXPECT_EQ(deckMetals(), lines({"Met1=1.72 0.03429000"}));
  // A weight so large that its thickness overflows a command line: nothing of the deck goes.
  set(ctl::LayerThickness[0], "1e200");
  EXPECT_TRUE(deckMetals().isEmpty());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].text.contains("179")) << boxes[0].text.toStdString();
  boxes.clear();
  // No bottom layer: the middle one is the first metal.
  set(ctl::LayerCode[0], ""), set(ctl::LayerResistivity[0], ""), set(ctl::LayerThickness[0], "");
  set(ctl::LayerResistivity[1], "2.44"), set(ctl::LayerThickness[1], "0.005");
  set(ctl::LayerResistivity[2], "1.6"), set(ctl::LayerThickness[2], "0.002");
  EXPECT_EQ(deckMetals(), lines({"Met1=2.44 0.005", "Met2=1.6 0.002"}));

  auto &coax = open<CCoaxialCableView>(5);
  set(ctl::D, "1"), set(ctl::DO, "3.5"), set(ctl::ER, "2.1");
  combo(ctl::LayerName[0])->setCurrentText("Copper");
  coax.OnMetalSelected(0);
  EXPECT_EQ(field(ctl::LayerCode[0]), "cu");
  coax.OnAnalysis();
  EXPECT_TRUE(sent().contains("Met1=1.673 0.001")) << sent().join('|').toStdString();
  EXPECT_EQ(sent().first(3), lines({"RES", "NOBATCH", "cab"}));
}

TEST_F(Forms, ResultLinesConvertToTheDimensionUnit) {
  struct Case {
    const char *du;
    const char *line;
    const char *converted;
  };
  auto &v = open<CMicrostripView>();
  for (const Case &c : {Case{"mm", "#W=0.6MM", "#W=0.6"}, Case{"cm", "#W=0.6MM", "#W=0.060000"},
                        Case{"mm", "#W=0.6M", "#W=0.6M"}, Case{"mm", "#Z0=50", "#Z0=50"},
                        Case{"mil", "#W=12.5XYZ", "#W=12.500000"}, Case{"in", "#W=0.6MIL", "#W=0.000600"}}) {
    doc_->DU = QString::fromLatin1(c.du);
    EXPECT_EQ(v.ConvertResultUnit(QString::fromLatin1(c.line)), c.converted) << c.du << ' ' << c.line;
  }
  doc_->DU = "cm";
  v.UpdateData(false);
  EngineOutputList() << "#W=0.6MM";
  v.ShowOutput();
  EXPECT_EQ(field(ctl::W), "0.060000");
  EXPECT_TRUE(box().isEmpty()); // result lines are neither shown nor kept
}

TEST_F(Forms, ResultKeysChooseTheField) {
  struct Case {
    int structure;
    const char *line;
    int target;
  };
  for (const Case &c : {Case{2, "#ZE=35.2", ctl::Ze}, Case{1, "#ZE=35.2", ctl::Z0},
                        Case{2, "#ZO=20.5", ctl::Zo}, Case{2, "#Z0=50.", ctl::Z0}, Case{2, "#S=0.2", ctl::S},
                        Case{4, "#K=10", ctl::K}, Case{5, "#DO=3.5", ctl::DO}, Case{5, "#D=1", ctl::D},
                        Case{3, "#E=90", ctl::E}, Case{1, "#P=12.3", ctl::P}}) {
    CKezFormView *v = nullptr;
    switch (c.structure) {
    case 1:
      v = &open<CMicrostripView>(1);
      break;
    case 2:
      v = &open<CMicrostripCSView>(2);
      break;
    case 3:
      v = &open<CStriplineView>(3);
      break;
    case 4:
      v = &open<CStriplineECView>(4);
      break;
    default:
      v = &open<CCoaxialCableView>(5);
      break;
    }
    const QString line = QString::fromLatin1(c.line);
    v->ParseResult(line);
    QString value = line.mid(line.indexOf('=') + 1);
    if (value.endsWith('.'))
      value.chop(1);
    EXPECT_EQ(field(c.target), value) << c.structure << ' ' << c.line;
  }
  // A key no field takes changes nothing; the field being typed in is not overwritten.
  auto &v = open<CMicrostripView>();
  set(ctl::W, "2");
  v.ParseResult("#G=3");
  v.ParseResult("#W/=1.5");
  EXPECT_EQ(field(ctl::W), "2");
  edit(ctl::W)->setFocus();
  ASSERT_TRUE(edit(ctl::W)->hasFocus());
  v.ParseResult("#W=7");
  EXPECT_EQ(field(ctl::W), "2");
}

TEST_F(Forms, OutputBoxLines) {
  auto &v = open<CMicrostripView>();
  doc_->layers[4] = "Gold", doc_->layers[5] = "au", doc_->layers[6] = "2.44", doc_->layers[7] = "0.01";
  EngineOutputList() << "A\nB"
                     << "at 10 ghz"
                     << "Metals"
                     << "Metals"
                     << "";
  v.ShowOutput();
  EXPECT_EQ(box(), lines({" ", "A", "B", "at 10 ghz", " ", "Metals: middle layer  Gold  au  2.44  0.01mm",
                          " ", ""}));
  // The document keeps what the box shows, without the blank after a "ghz" line.
  EXPECT_EQ(doc_->outputLines,
            lines({" ", "A", "B", "at 10 ghz", "Metals: middle layer  Gold  au  2.44  0.01mm", " ", ""}));
  EXPECT_TRUE(EngineOutputList().isEmpty());
  EXPECT_EQ(v.MetalLayerText(5), " ");
  doc_->layers[5] = "Rc";
  EXPECT_EQ(v.MetalLayerText(1), "Metals: middle layer  Gold  Rc  2.44  0.01Oz");
}

TEST_F(Forms, AutocalcRunsOnceAfterTheLastEdit) {
  auto &v = open<CMicrostripView>();
  EXPECT_EQ(v.autoCalcDelay(), CKezFormView::kAutoCalcDelayMs);
  // The same sequence on a short clock. Edits made one after another, with no event handled
  // between them, fall inside the pause whatever the machine's speed; the waits end when the
  // pause does.
  v.SetAutoCalcDelay(20);
  set(ctl::H, "1"), set(ctl::ER, "2.2");
  set(ctl::W, "1."); // Autocalc off: nothing is armed
  EXPECT_FALSE(v.autoCalcPending());
  v.OnAutocalc();
  ASSERT_TRUE(v.autocalcOn());
  answer = lines({"#W=1.25", "#Z0=48.1"});
  set(ctl::W, "1");
  set(ctl::W, "1.");
  ASSERT_TRUE(v.autoCalcPending());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !v.autoCalcPending(); }));
  EXPECT_TRUE(sent().isEmpty()); // "1." is not yet a value
  set(ctl::W, "1");
  set(ctl::W, "1.2"); // re-arms the pause the first edit started
  EXPECT_TRUE(v.autoCalcPending());
  EXPECT_TRUE(sent().isEmpty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sent().isEmpty(); }));
  QApplication::processEvents();
  // One run, and nothing armed that could bring a second.
  EXPECT_EQ(sent().count("ana"), 1);
  EXPECT_FALSE(v.autoCalcPending());
  // The results written into the fields do not arm another run.
  EXPECT_EQ(field(ctl::Z0), "48.1");
  EXPECT_FALSE(v.autoCalcPending());
  EXPECT_TRUE(v.readyForAutoCalc());
  // Reset All turns Autocalc off.
  v.OnResetAll();
  EXPECT_FALSE(v.autocalcOn());
  EXPECT_TRUE(box().isEmpty());
}

TEST_F(Forms, MicrostripLimitsAsk61530) {
  const QString limits = FormMessage(61530);
  auto &v = open<CMicrostripView>();
  set(ctl::W, "150"), set(ctl::H, "1"), set(ctl::ER, "9.8");
  answerYes = false;
  v.OnAnalysis();
  EXPECT_EQ(questions, QStringList{limits});
  EXPECT_TRUE(sent().isEmpty());
  EXPECT_EQ(QApplication::focusWidget(), edit(ctl::W));
  answerYes = true;
  v.OnAnalysis();
  EXPECT_TRUE(sent().contains("W=150"));

  struct Case {
    const char *f;
    bool asked;
  };
  // The bound itself lies inside: F x H up to 39 GHz mm.
  for (const Case &c : {Case{"40", true}, Case{"38", false}, Case{"39", false}, Case{"39.001", true}}) {
    v.OnResetAll();
    set(ctl::W, "1"), set(ctl::H, "1"), set(ctl::ER, "9.8"), set(ctl::F, c.f);
    questions.clear();
    mark();
    v.OnAnalysis();
    EXPECT_EQ(questions.contains(limits), c.asked) << c.f;
    EXPECT_TRUE(sent().contains("ana")); // answered Yes
  }
  // Below the gyromagnetic frequency there is nothing to ask: the run stops.
  v.OnResetAll();
  set(ctl::W, "1"), set(ctl::H, "1"), set(ctl::ER, "9.8"), set(ctl::Msat, "1000"), set(ctl::F, "2");
  mark();
  v.OnAnalysis();
  EXPECT_TRUE(sent().isEmpty());
  EXPECT_TRUE(boxTexts().contains(FormMessage(61453)));
}

TEST_F(Forms, UnreadableNumbersAreRefusedAtTheirField) {
  struct Case {
    int id;
    const char *text, *refused, *name;
  };
  auto &v = open<CMicrostripView>();
  for (const Case &c :
       {Case{ctl::ER, "abc", "abc", "ER"}, Case{ctl::H, "x0.6", "x0.6", "H"}, Case{ctl::F, "1 x 3", "x", "F"},
        Case{ctl::W, ".", ".", "W"}, Case{ctl::TAND, "e-3", "e-3", "TAND"}}) {
    v.OnResetAll();
    set(ctl::W, "1"), set(ctl::H, "0.635"), set(ctl::ER, "9.8"), set(ctl::F, "10");
    set(c.id, c.text);
    questions.clear(), boxes.clear();
    mark();
    v.OnAnalysis();
    EXPECT_TRUE(sent().isEmpty()) << c.text;
    EXPECT_TRUE(questions.isEmpty()) << c.text; // no limit question about a value read as 0
    EXPECT_EQ(boxTexts(),
              QStringList{QStringLiteral("The value of %1 is not a number: %2").arg(c.name, c.refused)})
        << c.text;
    EXPECT_EQ(QApplication::focusWidget(), v.control(c.id)) << c.text;
  }
  // A unit after the number is the engine's to read.
  v.OnResetAll();
  set(ctl::W, "1"), set(ctl::H, "0.635"), set(ctl::ER, "9.8"), set(ctl::F, "10GHz");
  mark();
  v.OnAnalysis();
  EXPECT_TRUE(sent().contains("F=10GHz"));
}

TEST_F(Forms, StriplineLimits) {
  auto &s = open<CStriplineView>(3);
  set(ctl::W, "11"), set(ctl::B, "1"), set(ctl::ER, "2.2");
  s.OnAnalysis();
  EXPECT_EQ(questions, QStringList{FormMessage(61455)});
  EXPECT_TRUE(sent().isEmpty());

  questions.clear();
  auto &c = open<CStriplineECView>(4);
  set(ctl::W, "1"), set(ctl::S, "0.2"), set(ctl::B, "1"), set(ctl::ER, "2.2");
  set(ctl::LayerResistivity[2], "1.7"), set(ctl::LayerThickness[2], "0.2");
  c.OnAnalysis();
  EXPECT_EQ(questions, QStringList{FormMessage(61465)});
  EXPECT_TRUE(sent().isEmpty());
}

TEST_F(Forms, MetalTableAndLayers) {
  auto &v = open<CMicrostripView>();
  dialogScript = [](QDialog &d) {
    auto &m = dynamic_cast<CMetalDlg &>(d);
    m.nameEdit()->setText("Platinum");
    m.codeEdit()->setText("pt");
    EXPECT_FALSE(m.okEnabled());
    m.resistivityEdit()->setText("10.6");
    EXPECT_TRUE(m.okEnabled());
    return int(QDialog::Accepted);
  };
  v.OnAddNewMetal();
  const std::string ini = guiProfile().path.toStdString();
  EXPECT_EQ(platform::iniGetString(ini, "Metal quantity", "quantity"), "6");
  EXPECT_EQ(platform::iniGetString(ini, "Metal Name", "6"), "Platinum");
  EXPECT_EQ(platform::iniGetString(ini, "Metal code", "6"), "pt");
  EXPECT_EQ(platform::iniGetString(ini, "Resistivity", "6"), "10.6");
  EXPECT_GE(combo(ctl::LayerName[2])->findText("Platinum"), 0);
  dialogScript = [](QDialog &) { return int(QDialog::Rejected); };
  v.OnAddNewMetal();
  EXPECT_EQ(platform::iniGetString(ini, "Metal quantity", "quantity"), "6");

  // Choosing fills code and resistivity and clears the thickness.
  const char *chosen[3] = {"Gold", "Platinum", "Copper"};
  for (int layer = 0; layer < 3; ++layer) {
    set(ctl::LayerThickness[layer], "9");
    combo(ctl::LayerName[layer])->setCurrentText(chosen[layer]);
    v.OnMetalSelected(layer);
    EXPECT_EQ(field(ctl::LayerThickness[layer]), "");
    set(ctl::LayerThickness[layer], QString::number(layer + 1));
  }
  EXPECT_EQ(field(ctl::LayerCode[1]), "pt");
  set(ctl::LayerCode[2], "Rc");
  v.OnLayerReset(0);
  EXPECT_EQ(combo(ctl::LayerName[0])->currentText(), "Platinum");
  EXPECT_EQ(field(ctl::LayerThickness[0]), "2");
  EXPECT_EQ(combo(ctl::LayerName[1])->currentText(), "Copper");
  EXPECT_EQ(field(ctl::LayerCode[1]), "Rc");
  EXPECT_EQ(combo(ctl::LayerName[2])->currentText(), "*None*");
  EXPECT_EQ(field(ctl::LayerResistivity[2]), "");
  auto *label = qobject_cast<QLabel *>(v.control(ctl::ThicknessLabel));
  EXPECT_EQ(label->text(), "Weight(Oz)"); // follows the layer that moved last
  edit(ctl::LayerThickness[0])->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(label->text(), "Thickness");
  edit(ctl::LayerThickness[1])->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(label->text(), "Weight(Oz)");
}

TEST_F(Forms, SubstrateNameForAllOrOne) {
  auto &v = open<CMicrostripView>();
  sharedSubstrateName() = "sub";
  auto answerWith = [this](const char *name, bool forAll) {
    dialogScript = [name, forAll](QDialog &d) {
      auto &s = dynamic_cast<CSubstrateNameDlg &>(d);
      s.nameEdit()->setText(name);
      s.forAllBox()->setChecked(forAll);
      return int(QDialog::Accepted);
    };
  };
  answerWith("alumina", true);
  v.OnSetSubstrateName();
  EXPECT_EQ(sharedSubstrateName(), "alumina");
  answerWith("rogers", false);
  v.OnSetSubstrateName();
  EXPECT_EQ(v.substrateNameInUse(), "rogers");
  EXPECT_EQ(sharedSubstrateName(), "alumina");
  sharedSubstrateName() = "sub";
}

TEST_F(Forms, EveryTemplateOpensItsForm) {
  for (int structure = 1; structure <= kTemplateCount; ++structure) {
    doc_ = std::make_unique<CKEZDoc>(structure);
    std::unique_ptr<CKezView> view(templateOf(structure).viewFactory(*doc_, nullptr));
    auto *form = dynamic_cast<CKezFormView *>(view.get());
    ASSERT_NE(form, nullptr) << structure;
    EXPECT_EQ(form->lineSymbol(), QString(structure == 5       ? "qjcab1"
                                          : structure % 2 == 0 ? "qjcpl3"
                                                               : "qjkez1"));
    view.reset();
  }
}

TEST_F(Forms, ApplicationOpensTheFormsAndRoutesTheirCommands) {
  const auto saved = docTemplates();
  for (int structure = 1; structure <= kTemplateCount; ++structure)
    SetViewFactory(structure, StructureFormFactory(structure));
  {
    CKezApp app;
    ASSERT_EQ(app.InitInstance({"kez85", "--home", root + "/home"}), CKezApp::kRunEventLoop);
    QMdiArea *mdi = app.mainFrame()->mdiArea();
    for (int structure = 1; structure <= kTemplateCount; ++structure) {
      app.OnStructure(structure);
      auto *child = qobject_cast<CChildFrame *>(mdi->activeSubWindow());
      ASSERT_NE(child, nullptr);
      auto *form = dynamic_cast<CKezFormView *>(child->view());
      ASSERT_NE(form, nullptr) << structure;
      EXPECT_EQ(child->document().templateIndex(), structure);
    }
    // The export command reaches the active form; without the environment's settings it says
    // which file is missing.
    boxes.clear();
    app.mainFrame()->action(cmd::kExportKez)->trigger();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(QDir::toNativeSeparators(root + "/home/ORV85.INI")))
        << boxes[0].text.toStdString();
    // The forms' screenshots, rendered in a started application, are kez85_screenshots_render's.
    for (QMdiSubWindow *w : mdi->subWindowList())
      if (auto *c = qobject_cast<CChildFrame *>(w))
        c->document().setModified(false);
    app.mainFrame()->close();
  }
  docTemplates() = saved;
}

// The forms with the real line program behind them.
class RealEngine : public FormFixture {
protected:
  void SetUp() override {
    FormFixture::SetUp();
    InstallLineCalculators();
    EngineEntries real = realEngineEntries();
    auto lineCommand = real.LinCmd;
    // Each command line and each result line of the run are kept to compare with a replay.
    real.LinCmd = [this, lineCommand](std::span<const int32_t> chars, int32_t count) {
      deck << QString::fromStdString(text(chars, count));
      lineCommand(chars, count);
      for (const QString &l : EngineOutputList())
        if (l.startsWith('#'))
          results << l;
    };
    engineEntries() = real;
  }
  void TearDown() override {
    FormFixture::TearDown();
    ClearCalculators();
  }
  QStringList deck, results;
};

TEST_F(RealEngine, MicrostripSynthesisThenAnalysisComesBackToZ0) {
  auto &v = open<CMicrostripView>();
  set(ctl::H, "0.635"), set(ctl::ER, "9.8"), set(ctl::F, "10"), set(ctl::Z0, "50");
  v.OnSynthesis();
  const double w = field(ctl::W).toDouble();
  ASSERT_GT(w, 0.1) << field(ctl::W).toStdString();
  ASSERT_LT(w, 1.0);
  set(ctl::Z0, "");
  v.OnAnalysis();
  EXPECT_NEAR(field(ctl::Z0).toDouble(), 50.0, 0.05);
  EXPECT_TRUE(boxes.empty()) << boxes.front().text.toStdString();

  // The line program given the same deck by itself answers with the same result lines.
  const QStringList formDeck = deck.mid(deck.lastIndexOf("RES")), formResults = results;
  QStringList replayed;
  SetLineProgramCallbacks({}, [&](std::string_view key, float value, std::string_view unit, int32_t) {
    replayed << QString::fromStdString(FormatResultLine(key, value, unit));
  });
  for (const QString &line : formDeck)
    LinCmd(line.toStdString());
  InstallEngineCallbacks();
  EXPECT_FALSE(replayed.isEmpty());
  EXPECT_EQ(formResults.mid(formResults.size() - replayed.size()), replayed);
}

TEST_F(RealEngine, RefusedOrFailedAnalysisLeavesNoStaleResult) {
  auto &v = open<CMicrostripView>();
  set(ctl::W, "0.6"), set(ctl::H, "0.635"), set(ctl::ER, "9.8"), set(ctl::F, "10");
  v.OnAnalysis();
  const QString z0 = field(ctl::Z0);
  ASSERT_GT(z0.toDouble(), 40.0) << z0.toStdString();
  const QString w = field(ctl::W);
  // Refused at the field: nothing is sent, and the impedance of the old inputs goes.
  set(ctl::ER, "abc");
  deck.clear();
  v.OnAnalysis();
  EXPECT_TRUE(deck.isEmpty());
  EXPECT_TRUE(questions.isEmpty());
  EXPECT_EQ(field(ctl::Z0), "");
  // Sent after the limit question and refused by the line program: no result either.
  set(ctl::ER, "9.8");
  v.OnAnalysis();
  EXPECT_EQ(field(ctl::Z0), z0);
  set(ctl::ER, "0.5");
  answerYes = true;
  v.OnAnalysis();
  EXPECT_FALSE(questions.isEmpty());
  EXPECT_TRUE(deck.contains("ER=0.5"));
  EXPECT_EQ(field(ctl::Z0), "");
  // The inputs the runs echoed stay.
  EXPECT_EQ(field(ctl::W), w);
  set(ctl::ER, "9.8");
  v.OnAnalysis();
  EXPECT_EQ(field(ctl::Z0), z0);
}

TEST_F(RealEngine, KezlineGivesTheFormsResultLines) {
  const QByteArray kezline = qgetenv("KEZLINE");
  if (kezline.isEmpty())
    GTEST_SKIP() << "KEZLINE does not name the console program";
  auto &v = open<CMicrostripView>();
  set(ctl::W, "0.6"), set(ctl::H, "0.635"), set(ctl::ER, "9.8"), set(ctl::F, "10");
  deck.clear(), results.clear();
  v.OnAnalysis();
  ASSERT_FALSE(results.isEmpty());
  QProcess console;
  console.start(QString::fromLocal8Bit(kezline), {});
  ASSERT_TRUE(console.waitForStarted());
  console.write((deck.join('\n') + '\n').toLatin1());
  console.closeWriteChannel();
  ASSERT_TRUE(console.waitForFinished(30000));
  QStringList printed;
  for (const QString &l : QString::fromLatin1(console.readAllStandardOutput()).split('\n'))
    if (l.startsWith('#'))
      printed << l.trimmed();
  EXPECT_EQ(printed, results);
}

// A coupled pair the models cannot give: the form shows the line program's error and fills no
// width or spacing; a reachable pair fills them with the line that analyses to its targets.
TEST_F(RealEngine, CoupledSynthesisThatCannotReachItsTargetsFillsNothing) {
  auto &v = open<CMicrostripCSView>(2);
  set(ctl::H, "1"), set(ctl::ER, "2.2"), set(ctl::F, "10");
  qobject_cast<QRadioButton *>(v.control(ctl::Radio2))->click();
  set(ctl::Ze, "120"), set(ctl::Zo, "20"), set(ctl::W, ""), set(ctl::S, "");
  boxes.clear();
  v.OnSynthesis();
  EXPECT_TRUE(field(ctl::W).isEmpty()) << field(ctl::W).toStdString();
  EXPECT_TRUE(field(ctl::S).isEmpty()) << field(ctl::S).toStdString();
  EXPECT_TRUE(boxTexts().join('|').contains("cannot reach")) << boxTexts().join('|').toStdString();

  set(ctl::Ze, "70"), set(ctl::Zo, "35");
  boxes.clear();
  v.OnSynthesis();
  EXPECT_NEAR(field(ctl::W).toDouble(), 2.559, 2e-3) << field(ctl::W).toStdString();
  EXPECT_NEAR(field(ctl::S).toDouble(), 0.0918, 1e-3) << field(ctl::S).toStdString();
}

// A microstrip whose frequency takes the dispersion laws out of their range: a little outside, the
// figure comes with the line program's warning; far outside, the warning is an error and the
// impedance field stays empty.
TEST_F(RealEngine, MicrostripBeyondItsDispersionLawsIsWarnedAtTheResult) {
  auto &v = open<CMicrostripView>();
  answerYes = true; // the form's own limit question (F x H above 39 GHz mm)
  struct Case {
    const char *f;
    const char *says; // empty: nothing
    bool z0Shown;
  };
  for (const Case &c : {Case{"10", "", true}, Case{"35", "it is used outside that range", true},
                        Case{"60", "too far outside that range for a valid figure", false}}) {
    SCOPED_TRACE(c.f);
    set(ctl::W, "1"), set(ctl::H, "1"), set(ctl::ER, "9.8"), set(ctl::F, c.f), set(ctl::Z0, "");
    boxes.clear();
    v.OnAnalysis();
    const QString said = boxTexts().join('|');
    if (*c.says == 0)
      EXPECT_TRUE(said.isEmpty()) << said.toStdString();
    else
      EXPECT_TRUE(said.contains("Z0: the dispersion law of Jansen and Kirschning 1983") &&
                  said.contains(c.says))
          << said.toStdString();
    // The output box shows the message with the report.
    EXPECT_EQ(box().join('|').contains("dispersion law"), *c.says != 0);
    EXPECT_EQ(!field(ctl::Z0).isEmpty(), c.z0Shown) << field(ctl::Z0).toStdString();
  }
}

// The example documents hold what the program computes now: opened and computed again, as
// printing does, each gives the output it was saved with. KEZ_UPDATE_GOLDEN=1 writes them again.
TEST_F(RealEngine, ExampleDocumentsHoldWhatTheProgramComputesNow) {
  const QString dir = qEnvironmentVariable("KEZ85_EXAMPLES");
  if (dir.isEmpty())
    GTEST_SKIP() << "KEZ85_EXAMPLES does not name the example documents";
  const QStringList files = QDir(dir).entryList({"*.tl1", "*.tl2", "*.tl4", "*.tl5", "*.t17"}, QDir::Files);
  ASSERT_FALSE(files.isEmpty());
  const bool update = qEnvironmentVariable("KEZ_UPDATE_GOLDEN") == "1";
  for (const QString &name : files) {
    SCOPED_TRACE(name.toStdString());
    QFile f(dir + '/' + name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    f.close();
    const int structure = name.endsWith("t17") ? 5 : std::string("1245").find(name.back().toLatin1()) + 1;
    CKezFormView *v = nullptr;
    switch (structure) {
    case 1:
      v = &open<CMicrostripView>(1, bytes);
      break;
    case 2:
      v = &open<CMicrostripCSView>(2, bytes);
      break;
    case 3:
      v = &open<CStriplineView>(3, bytes);
      break;
    case 4:
      v = &open<CStriplineECView>(4, bytes);
      break;
    default:
      v = &open<CCoaxialCableView>(5, bytes);
      break;
    }
    const QStringList saved = doc_->outputLines;
    boxes.clear();
    v->ComputeForPrint();
    EXPECT_TRUE(boxes.empty()) << boxTexts().join('|').toStdString();
    EXPECT_GT(doc_->outputLines.size(), 5);
    if (update) {
      // A run writes its results into the fields; the document is saved from the fields such a
      // run leaves, so that computing it again gives the same output.
      v->ComputeForPrint();
      ASSERT_TRUE(doc_->OnSaveDocument(dir + '/' + name));
    } else
      EXPECT_EQ(doc_->outputLines, saved);
  }
}

TEST_F(RealEngine, CoaxialCableImpedance) {
  auto &v = open<CCoaxialCableView>(5);
  set(ctl::DO, "3.5"), set(ctl::D, "1"), set(ctl::ER, "2.1"), set(ctl::F, "1");
  v.OnAnalysis();
  // 60 ln(DO/D) / sqrt(ER)
  EXPECT_NEAR(field(ctl::Z0).toDouble(), 51.8693, 1e-3) << field(ctl::Z0).toStdString();
}

} // namespace
} // namespace kez
