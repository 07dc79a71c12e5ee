// The one structure form: every structure (microstrip, edge-coupled microstrip, stripline,
// edge-coupled stripline, coaxial cable) is the same form driven by its row of the structure
// table: its fields and picture, the symbols and medium it exports, the document fields its
// controls show, the fields that start an automatic calculation, its deck words, its required
// fields, its own field rule and the fields its result keys fill.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

#include "kez/gui/forms/kez_base_view.h"

namespace kez {

// A control and the document field it shows.
struct FieldBinding {
  int id;
  QString CKEZDoc::*member;
};

// A result key (its first characters, any case) and the field its value goes to.
struct ResultKeyTarget {
  QString prefix;
  int id;
};

// A structure's own rule for one field: true when the field passes (or the user chose to go on).
using StructureFieldRule = bool (*)(CKezBaseView &form, int id, const QString &text);

struct StructureRow {
  int32_t structure; // 1..5, the document's structure number
  FormSpec spec;
  QString substrateSymbol, lineSymbol, medium;
  QStringList exportedParams; // after the metal parameters every form exports
  std::vector<FieldBinding> bindings;
  std::vector<int> analysisWatches, synthesisWatches;
  QStringList deckWords;
  std::vector<int> requiredAlways, requiredForAnalysis;
  // A coupled form (spec.coupled) needs Z0 and K or Zo and Ze, as its radio buttons choose.
  std::vector<int> requiredForSynthesis;
  bool checksMetalLayers;
  StructureFieldRule fieldRule; // none when null
  std::vector<int> zeroDefaults;
  // The first prefix that a result key starts with decides its field.
  std::vector<ResultKeyTarget> resultKeys;
  // A key with "/" is a ratio ("W/H"), not a value of a field.
  bool ratioKeysIgnored;
};

// The row of structure 1..5; null outside.
const StructureRow *FindStructureRow(int32_t structure);

class CStructureFormView : public CKezBaseView {
  Q_OBJECT
public:
  CStructureFormView(CKEZDoc &doc, const StructureRow &row, QWidget *parent = nullptr, FormSeams seams = {});

  void ParseResult(const QString &line) override;
  bool BuildInputDeck() override;
  bool ValidateInputs() override;
  QString CheckField(int id) override;

  const StructureRow &row() const { return row_; }

protected:
  int32_t PrintRunMode() const override;

private:
  const StructureRow &row_;
};

// The form of one structure, made from the document alone as the view factories make it.
template <int32_t Structure> class CStructureForm final : public CStructureFormView {
public:
  explicit CStructureForm(CKEZDoc &doc, QWidget *parent = nullptr, FormSeams seams = {})
      : CStructureFormView(doc, *FindStructureRow(Structure), parent, seams) {}
};

using CMicrostripView = CStructureForm<1>;
using CMicrostripCSView = CStructureForm<2>;
using CStriplineView = CStructureForm<3>;
using CStriplineECView = CStructureForm<4>;
using CCoaxialCableView = CStructureForm<5>;

} // namespace kez
