// Traces of a run beside the circuit file and on the console: the run markers QB_OK and QB_ERR,
// the protocol lines and QB_LOG, lastfile.txt, the audit-file header, the circuit save and the
// prompt texts.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/reader/dialogue_answer.h"

namespace qjeng {

inline constexpr int32_t kMarkerUnit = 50;
inline constexpr int32_t kRunLogUnit = 51;
inline constexpr int32_t kLastFileUnit = 55;

void SetRunMark(bool success);
void PrtSimInpt(std::string_view text);
void PrtSimInfo(std::string_view text);
void PrtSimStat(std::string_view text);
// Copies text lines from one unit to another until the end of the source; unit 0 is the line
// buffer. Into the line buffer the copy ends at the first line the buffer refuses (too long, or no
// room left), reported at its line of the source file: false then.
bool CopyTxt(int32_t from, int32_t to);
// The console question of the save: the file name (the work file's follows, as the default); "E"
// leaves without saving, and so does the end of the input.
inline constexpr common::Question kSaveCircuitQuestion{"", " Save Circuit in file : <", "E"};
void SavCkt(bool plotMode);
void LastFile(int32_t mode);
void AudOpen();
// Opens the audit unit on the audit file for appending (OpenAudit) or afresh (AudOpenUnit); a
// file that cannot be opened disables the audit with a console note. OpenAudit appends only to an
// audit file of this engine (one that begins with kAuditHeading, or an empty one), and begins a
// new one with that line; anything else at the name stays as it is, the run says so, and the
// audit of the run goes to a scratch file.
inline constexpr std::string_view kAuditHeading =
    "* Audit file of the circuit-simulation engine: the reports of its runs of this circuit";
void OpenAudit();
// Whether the audit file may be appended to (OpenAudit's look at it, said when it may not).
bool MayAppendAudit();
void AudOpenUnit();
void GetBanner(std::span<char> title, std::span<char> version, char &edition, int32_t mode);
void PrtPrompt(int32_t index);
// Stores the text's first character (a blank for an empty text) in the line reader's mark.
void SetMrkChr(std::string_view text);
// The 40-character prompt-table entry, blank-trimmed; empty for an entry the engine lacks.
std::string_view MenuText(int32_t index);
// Opens a sequential formatted unit with the given status ("OLD", "NEW", "UNKNOWN").
void OpnSeqFil(int32_t unit, std::string_view name, std::string_view statusText, int32_t &status,
               bool &failed);

} // namespace qjeng
