// The schematic file handed to the design environment: reading the environment's symbol file,
// the header of the one-cell schematic, filling the symbol's parameter lines with the form's
// values, and writing expoKEZ.sch without following a link placed where it should be.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace kez {

// The environment's settings file in the user's home directory, its section and keys.
inline const QString kOrvSettingsName = QStringLiteral("ORV85.INI");
inline const QString kOrvSection = QStringLiteral("ORVANE");
inline const QString kOrvLibraryKey = QStringLiteral("~p3");
inline const QString kOrvProjectKey = QStringLiteral("~");

// One line taken from a symbol file: its text without the line end, and the end it is written
// with (its own for a whole line, a line feed for one cut after its ":").
struct SymbolLine {
  QByteArray text;
  QByteArray ending;
};

struct SymbolFile {
  std::vector<SymbolLine> paramLines;
  std::array<int32_t, 4> bbox{}; // the values a bbox line gives; 0 for each one missing
};

// The lines of a symbol file that the export uses: parameter lines ("p ") and the bbox, up to
// the first "[layers]" line; lines naming a primitive, port, length, order or symmetry are not
// taken.
SymbolFile ParseSymbolText(const QByteArray &text);

// The header of the schematic: section lines, the cell use and its transform.
QList<QByteArray> SchematicHeader(const QByteArray &symbol, const std::array<int32_t, 4> &bbox);

// What the forms give the parameter lines.
struct ParamSource {
  QString substrateName;                             // appended to the "label" line
  QString medium;                                    // appended to the "medium" line
  std::function<QString(const QString &name)> value; // a parameter's value, empty for none
};

// The parameter's name of a line: the last blank-separated word before its first ":".
QString ParamNameOf(const QByteArray &line);
// One parameter line with its value filled in.
QByteArray FillParamLine(const QByteArray &line, const ParamSource &source);

// The whole file: header, filled parameter lines, "[comments]".
QByteArray SchematicText(const QByteArray &symbol, const SymbolFile &file, const ParamSource &source);

// A directory or file value of the environment's settings as a path here: backslashes are
// separators.
QString OrvPath(const QString &value);
// The symbol file of a symbol under the environment's library root.
QString SymbolFilePath(const QString &libraryRoot, const QString &symbol);

// Writes bytes as they are to path, creating or truncating it, never through a symbolic link.
// Empty on success, else why it failed.
QString WriteSchematicFile(const QString &path, const QByteArray &bytes);

} // namespace kez
