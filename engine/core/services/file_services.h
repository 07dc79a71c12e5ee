// Services the run calls around its files: finding a data file named in a circuit file, opening
// the units of binary data files, saved circuit files and the print file, and the print target.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qjeng {

// Looks for the data file named in the blank-padded text: as given when the name has a directory
// part, then under the settings key named by its first path component, then in the run's
// directory. On success the text holds the path found and found is true; otherwise the text is
// unchanged. A path that would not fit the text counts as not found.
void FndDatFil(std::span<char> name, bool &found);

// Classifies the file: -1 it cannot be read, 1 a text file; for a binary file opens unit 27 on
// the DATA item's file name (direct access, records of 80 bytes) and gives the open status.
void OpnBinDat(std::string_view name, int32_t &result);

// Opens the unit sequential and formatted with the status word ("OLD", "NEW", ...).
void OpnSeqFil(int32_t unit, std::string_view name, std::string_view statusWord, int32_t &status,
               bool &failed);

// The print target: the file named by QB_PRT, or, for a print command ("|" first, the default
// "| lp"), the file prt_<process id> in the process's private temporary directory. No command is
// ever run. `privateFile` tells which.
std::string prt_file_name(bool &privateFile);

// Opens the print unit 30 on the print target; false when there is none, when the unit is open
// already (nothing changes) or when the open failed (key 2010053).
void ReopenUnit(bool &ok);
// Closes the print unit when it is open (key 4010017 when that fails); the print flag becomes 0.
void ClsPrtUnit();

// The per-frequency values of the compiled circuit before a frequency point: impedance entries
// become admittances at the point's slot. Errors leave status 714 or 715 and a sub-code.
void ChkFrqLst();

// Message context of an element model: the routine name becomes the element type's keyword.
int32_t ClrElmCtx(int32_t type);

// The data-block query whose answer 1 would make its callers skip an item: always 0.
int32_t DataSkipStub();

// The path separator of data-file names, as a character code.
int32_t PathSepChr();

} // namespace qjeng
