// The display file of the DC pre-analysis ("<work>.dsp"): a description of every nonlinear device
// followed by each device's DC characteristic, from which the host draws the curves. The file
// doubles as a restart file: a later run whose devices and parameters are unchanged keeps it.
//
// It is written through unit 86 and read back through unit 85. The written text is held until the
// unit closes with "keep", and only then replaces the file whole (beside it, then renamed), so a
// pass that fails or is stopped never leaves a half-written file that a later restart check would
// take as valid. The file is never read or written through a symbolic link.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/files/units.h"

namespace qjeng {

inline constexpr int32_t kDspWriteUnit = 86;
inline constexpr int32_t kDspReadUnit = 85;
inline constexpr std::string_view kDspSuffix = "dsp";
// What one file may hold: the devices that carry restart marks, the states or ports of a record
// and the parameter values of a record. A file with a count beyond these is no display file of
// this engine and counts as absent.
inline constexpr int32_t kDspMaxDevices = 10;
inline constexpr int32_t kDspMaxList = 10;
inline constexpr int32_t kDspMaxValues = 150;
// The relative tolerance within which a stored parameter still matches the present one.
inline constexpr double kDspParamTolerance = 1e-5;
// The most text the display file may grow to before a write fails.
inline constexpr size_t kDspMaxBytes = size_t{64} << 20;

// A display file of ours, by its first bytes (all of them when `whole`): a device count of the
// file's range, then records of the file's forms only (as far as the head reaches whole lines).
bool DspIsOurs(std::string_view head, bool whole);
// The bytes of a file that DspIsOurs looks at.
inline constexpr size_t kDspHeadBytes = 4096;

// Restart marks: mark d - 1 is -1 while the file's record of device d is still valid.
using DspMarks = std::array<int32_t, kDspMaxDevices>;

// How DspOpen opens its unit: the existing file for reading, or a new text for writing.
enum class DspMode { kOld, kUnknown };

// The file's path: the working-file name with the suffix "dsp", beside the circuit.
std::string DspPath();
// Opens the display file on `unit`: kOld reads the existing regular file (never a link); kUnknown
// starts a new text for it. status 0, or -1 after the unit and the I/O status were reported.
void DspOpen(int32_t unit, DspMode mode, int32_t &status);
// Closes `unit`. Keep on the write unit replaces the file with the text written; Delete drops the
// text and removes the old file as well, so the next run computes the curves again. Either touches
// only a display file of this engine (anything else at the name stays, and a keep says so); a
// failure is reported with the file and the system's reason and gives status -1.
void DspClose(int32_t unit, common::UnitDisposition disposition, int32_t &status);
// Drops the text held for the write unit without touching the file on disk: for callers that
// want the characteristics computed but no display file written.
void DspDiscard(int32_t unit);
// Whether a display file of this engine exists (a link, a file of another kind or a failed inquiry
// counts as absent).
bool DspExists();
// Reads the file open on `unit` and sets the mark of every device whose record is still valid;
// `count` receives the number of records read (0 when the file could not be read as a display file,
// and then every mark is clear). Clears the user-model registry flag. status is always 0.
void DspCheckOld(int32_t unit, DspMarks &marks, int32_t &count, int32_t &status);
// Writes the device count and every device's description. A failing first write reports key
// 2010039, a failing device record key 1099; both give status -1.
void DspWriteHeader(int32_t unit, int32_t &status);
// The description of built-in device `device`: its number, family, states, ports and the values.
void DspWriteDevice(int32_t unit, int32_t device, std::span<const double> values, int32_t &status);
// The description of user-defined device `device`: the values are its element's values.
void DspWriteUserDevice(int32_t unit, int32_t device, int32_t &status);
// Whether every device 1..max(count, devices) carries its mark.
bool DspAllValid(const DspMarks &marks, int32_t count, int32_t devices);

// One record of the display-file writers: appended to the open write unit's text, or written to
// any other unit through the unit layer. A failure reports key 2010039 with the working file's
// name and gives status -1.
void DspWriteRecord(int32_t unit, std::string_view record, int32_t &status);
// The record forms of the file: six-character integers and thirteen-character reals.
std::string DspInt(int64_t value);
std::string DspReal(double value);

// The display file's vector records. WriteIntVec: the label and the count, each an integer record,
// then (count at least 1) one record of the first count values. WriteRealVec: one record of the
// first firstCount values of first followed by the first secondCount values of second. status 0,
// or -1 after a failed write (reported).
void WriteIntVec(int32_t unit, int32_t label, int32_t count, std::span<const int32_t> values,
                 int32_t &status);
void WriteRealVec(int32_t unit, std::span<const double> first, int32_t firstCount,
                  std::span<const double> second, int32_t secondCount, int32_t &status);

} // namespace qjeng
