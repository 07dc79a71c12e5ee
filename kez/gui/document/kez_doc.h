// The line document: the input values of one transmission-line structure as text, its metal
// layers and unit tables, the output shown so far and its own engine connection; stored in the
// archive layout of .tl1/.tl2/.tl4/.tl5/.t17 files.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "kez/gui/base/engine_connection.h"
#include "kez/gui/document/doc_file.h"

namespace kez {

class CKezView;

struct MetalEntry {
  QString name, code, resistivity;
};
struct DimUnitRow {
  QString name;
  double firstFactor;  // metric: mm per unit; English: mils per unit
  double secondFactor; // metric: mils per unit; English: mm per unit
  QString kind;        // "M" metric, "E" English
};
struct FreqUnitRow {
  QString name;
  double factor; // megahertz per unit
};

inline constexpr int32_t kDefaultControlCount = 73;

class CKEZDoc : public QObject {
  Q_OBJECT
public:
  explicit CKEZDoc(int templateIndex, QObject *parent = nullptr);
  ~CKEZDoc() override;

  void ResetDefaults();
  void LoadLatestSetup();
  void SaveLatestSetup() const;

  // The document file: bytes of the archive, and reading them back. A read that fails leaves
  // the document exactly as it was.
  QByteArray Serialize() const;
  bool Serialize(const QByteArray &bytes);

  bool OnOpenDocument(const QString &path);
  bool OnSaveDocument(const QString &path);
  void OnCloseDocument();
  // Asks for a file name and writes the output as text.
  void OnSaveOutputAsText();
  // The output as text: trimmed lines, empty ones left out, each ended by CR LF.
  QByteArray outputText() const;
  bool writeOutputText(const QString &path) const;

  CEngConnection &connection() { return *connection_; }
  int templateIndex() const { return templateIndex_; }
  void setTemplateIndex(int index) { templateIndex_ = index; }
  const QString &filePath() const { return filePath_; }
  void setFilePath(const QString &path) { filePath_ = path; }
  QString title() const;
  bool isModified() const { return modified_; }
  void setModified(bool m) { modified_ = m; }
  bool closed() const { return closed_; }

  // Views of this document, first one first.
  void addView(CKezView *view);
  void removeView(CKezView *view);
  std::vector<CKezView *> views() const;

  static int32_t openDocumentCount();

  int32_t loaded = 0;
  std::vector<MetalEntry> metals;
  std::array<QString, kLayerStrings> layers;
  std::vector<DimUnitRow> dimUnits;
  std::vector<FreqUnitRow> freqUnits;
  QString DU, FU, impedanceUnit, lengthUnit, resistivityUnit, P, E, F, H, ER, BL;
  QStringList outputLines;
  int32_t controlCount = kDefaultControlCount;
  QString Z0, W, HU, TAND, RGH, MSAT, MREM, TANM, S, K, Zo, Ze, B, D, DO;

private:
  std::unique_ptr<CEngConnection> connection_;
  int templateIndex_;
  QString filePath_;
  bool modified_ = false;
  bool closed_ = false;
  std::vector<QPointer<CKezView>> views_;
};

} // namespace kez
