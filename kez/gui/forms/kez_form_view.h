// The form layer that every structure form shares, on top of the view seam CKezView: reading and
// writing the numbered fields, the Analysis, Synthesis, Reset All and Autocalc buttons, the input
// deck run through the document's engine connection, the output box with the result lines copied
// back into the fields (converted to the form's units), automatic recalculation 1.5 s after the
// last edit, printing, and the export of the line or substrate to the design environment.
#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>

#include "kez/gui/base/ui_notifier.h"
#include "kez/gui/document/kez_view.h"
#include "kez/gui/forms/form_layout.h"
#include "kez/lineprog/line_program.h"

class QDialog;
class QListWidget;
class QScrollArea;
class QResizeEvent;
class QSplitter;

namespace kez {

// What the forms ask the user beyond plain message boxes. The default shows modal Qt dialogs;
// tests answer by script.
struct FormUi {
  // A Yes/No question with a warning icon; true for Yes.
  std::function<bool(const QString &text)> askYesNo;
  // Runs a dialog modally; returns its result code (QDialog::Accepted or Rejected).
  std::function<int(QDialog &dialog)> runDialog;
};

// What the forms of the process share.
struct FormSession {
  FormUi ui;
  // The substrate name that every form without its own name exports.
  QString sharedSubstrateName = QStringLiteral("sub");
  bool linkStopsAtExit = false; // the design-environment link is shut down when the program quits
};
// The session of the process, which forms are made with unless their maker gives another.
FormSession &formSession();
// Modal questions and dialogs again, and "sub" as the shared name. The link's quit hook, once
// made, belongs to the application and stays.
void ResetFormSession();
FormUi &formUi();

// The message texts of the forms' field checks.
QString FormMessage(int32_t number);

// A field's number as the C library reads it: leading blanks skipped, the longest number taken,
// 0 when none.
double CNumber(const QString &text);

// The substrate name that every form without its own name exports ("sub" at start).
QString &sharedSubstrateName();

// What a form is made with: its session and where its message boxes go.
struct FormSeams {
  FormSession &session = formSession();
  UiNotifier &notifier = uiNotifier();
};

class CKezFormView : public CKezView {
  Q_OBJECT
public:
  static constexpr int32_t kAnalysisCode = kRunAnalysis;
  static constexpr int32_t kSynthesisCode = kRunSynthesis;
  static constexpr int kAutoCalcDelayMs = 1500;
  // The pause after the last edit before an automatic calculation (kAutoCalcDelayMs for users;
  // tests shorten it rather than sleep through it).
  void SetAutoCalcDelay(int ms) { timer_.setInterval(ms); }
  int autoCalcDelay() const { return timer_.interval(); }
  // The value a field check returns when it failed.
  static inline const QString kErrorMarker = QStringLiteral("rc_error");
  static inline const QColor kFillMeColour = QColor(255, 0, 0);
  static inline const QColor kEraseColour = QColor(255, 255, 255);

  CKezFormView(CKEZDoc &doc, const FormSpec &spec, QWidget *parent = nullptr, FormSeams seams = {});
  ~CKezFormView() override;

  // The view seam.
  void OnInitialUpdate() override;
  void UpdateData(bool save) override;
  void PrintView(QPrinter &printer) override;
  bool ComputeForPrint() override;
  int32_t engineMode() const override { return engineMode_; }

  // Fields.
  virtual int32_t HasValue(int id) const;
  virtual QString GetRequiredText(int id, int32_t message);
  virtual void SetFieldText(const QString &text, int id);
  virtual QString GetFieldText(int id) const;
  virtual void DrawFillMeFrame(QWidget *control, const QColor &colour);
  // Engine run and its answer.
  virtual void ParseResult(const QString &line) = 0;
  virtual bool BuildInputDeck() = 0;
  virtual bool ValidateInputs() = 0;
  virtual void ShowOutput();
  virtual bool RunEngine();
  virtual QString CheckField(int id) = 0;
  virtual QString ExportParamValue(const QString &name) = 0;
  virtual QString MetalLayerText(int layer) = 0;
  QString ConvertResultUnit(const QString &line) const;

  // Units of the document.
  double MilsPerDimUnit() const;
  QString LengthToMils(const QString &text) const;
  double MHzPerFreqUnit() const;
  QString FreqToMHz(const QString &text) const;

  // Automatic calculation.
  void StartAutoCalc(int id, int32_t mode);
  void RunPendingAutoCalc();

  // Buttons and commands.
  void OnAnalysis();
  void OnSynthesis();
  void OnResetAll();
  void OnAutocalc();
  void OnSetSubstrateName();
  void OnExportKez() { ExportSchematic(lineSymbol_); }
  void OnExportSubstrate();

  // Export to the design environment.
  void ExportSchematic(const QString &symbol);
  void NotifyDesignEnvironment(const QString &fileName);

  // Output box placement, kept in the settings.
  void PlaceOutputBox();
  void SaveOutputBoxPlacement() const;

  // What tests and the screenshots look at.
  QWidget *control(int id) const;
  QListWidget *outputBox() const { return outputBox_; }
  const QStringList &deck() const { return deck_; }
  int32_t mode() const { return mode_; }
  void setMode(int32_t mode) { mode_ = mode; }
  bool autocalcOn() const { return autocalc_ != 0; }
  bool readyForAutoCalc() const { return ready_ != 0; }
  bool autoCalcPending() const { return timer_.isActive(); }
  bool commaMode() const { return commaMode_ != 0; }
  int32_t outputExtent() const { return extent_; }
  QString substrateNameInUse() const;
  const QString &lineSymbol() const { return lineSymbol_; }
  const QString &substrateSymbol() const { return substrateSymbol_; }
  const QString &mediumName() const { return medium_; }

protected:
  // The document fields each control shows; a form adds its own before initial update.
  void bindField(int id, QString CKEZDoc::*member);
  virtual void DoDataExchange(bool save);
  // The run that computes the document's line for printing: the analysis of its dimensions, or the
  // synthesis when the form lacks a dimension the analysis needs.
  virtual int32_t PrintRunMode() const { return kAnalysisCode; }
  // The form's own part of the initial update, before the common part.
  virtual void OnFormInitialUpdate() {}
  virtual void OnDocumentReset() {}
  // Auto-calculation sources of the form.
  void watchForAutoCalc(int id, int32_t mode);
  bool hasKeyboardFocus(int id) const;
  void focusControl(int id);
  FormSession &session() const { return seams_.session; }
  // A message box through the form's notifier.
  void showBox(UiBoxKind kind, const QString &text) const;
  // Sorted combo entries, as the forms' drop-down lists keep them.
  static void addSorted(QWidget *combo, const QString &text);
  void resizeEvent(QResizeEvent *event) override;
  // A field the present run wrote from the engine's output; changed when the value is the run's
  // own, not the echo of an input.
  void NoteResultField(int id, bool changed);

  QStringList deck_;
  int32_t ready_ = 1;
  int32_t firstPaint_ = 1;
  int32_t mode_ = 0;
  int32_t extent_ = 469;
  std::array<int32_t, 4> bbox_{};
  int32_t commaMode_ = 0;
  QString ownSubstrateName_ = QStringLiteral("sub");
  QStringList symbolLines_;
  QString substrateSymbol_, lineSymbol_;
  int32_t engineMode_ = 0;
  int32_t substrateNameForAll_ = 1;
  QString medium_;
  int32_t autocalc_ = 0;

private:
  void connectControls();

  FormSeams seams_;
  void connectFrameCommands();
  bool isActiveForm() const;
  // Empties the results of the present mode that the run just made did not write again: a
  // refused or failed run leaves no field showing the result of other inputs.
  void ClearStaleResults();
  // Gives the form pane its wanted height (the output box the rest) while the user has not moved
  // the splitter: the view may get its real size only after the placement was made.
  void ApplyFormHeight();

  std::map<int, QWidget *> controls_;
  std::map<int, QString CKEZDoc::*> bindings_;
  QSplitter *splitter_ = nullptr;
  QScrollArea *scroll_ = nullptr;
  QWidget *lowerPane_ = nullptr;
  QListWidget *outputBox_ = nullptr;
  QTimer timer_;
  int pendingControl_ = 0;
  int32_t pendingMode_ = 0;
  bool initialised_ = false;
  int formHeight_ = 0; // the form pane's wanted height; 0 once the user moved the splitter
  // The result fields of each mode, and the fields the present run wrote.
  std::map<int32_t, std::set<int>> resultFields_;
  std::set<int> writtenNow_;
  // Whether the last run reached the line program, and the labels of the required fields it
  // found empty.
  bool lastDeckSent_ = false;
  QStringList missingFields_;
};

// Keeps comma mode on while a deck is built and turns it off on every way out.
class CommaModeScope {
public:
  explicit CommaModeScope(int32_t &flag) : flag_(flag) { flag_ = 1; }
  ~CommaModeScope() { flag_ = 0; }
  CommaModeScope(const CommaModeScope &) = delete;
  CommaModeScope &operator=(const CommaModeScope &) = delete;

private:
  int32_t &flag_;
};

} // namespace kez
