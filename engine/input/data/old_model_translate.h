// The translator of old-format model files: the file is kept under a backup name and rewritten
// with the current keywords of bipolar, diode and FET models, elements and the CTRL section.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qjeng {

// The backup of a file: its own name cut at the last "." (a name without one kept whole), ".qj6",
// in the file's directory.
std::string OldModelBackupName(std::string_view fileName);

// Status 0 done; 1 the file is missing or cannot be read; 2 the backup exists already or cannot be
// written; 4 the file cannot be rewritten. On any failure the file is as it was.
void OldModelTranslate(std::string_view fileName, int32_t &status);

// The model kind a line sets for the "+" lines that follow it.
enum class ModelKind { None, Bip, Diode, Fet, Ld, Probe, Mui };

// Translates one line (not a comment line). write is false when the line is dropped; kind carries
// the kind of the last model line to its continuation lines.
std::string OldModelLine(std::string_view line, bool controlSection, ModelKind &kind, bool &write);

} // namespace qjeng
