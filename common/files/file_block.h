// The engine's shared file data: the constants block with the unit numbers, print and protocol
// flags and engine constants; the file-name block of the current run; library mode; and the
// work-file naming rule SetWrkExt.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/numeric/constants.h"

namespace common {

// Units and constants block. Fixed unit numbers are constants; the audit unit changes at run time
// (6 for "stdout", 99 when the audit file cannot be opened).
struct CnstBlk {
  static constexpr int32_t kLineBufferUnit = 0;   // pseudo unit of the line reader
  static constexpr int32_t kInputUnit = 5;        // console input
  static constexpr int32_t kOutputUnit = 6;       // console output
  static constexpr int32_t kCircuitUnit = 10;     // circuit file while copied into the line buffer
  static constexpr int32_t kScratchTextUnit = 21; // "qbTEMP" in library mode
  static constexpr int32_t kScratchUnit = 22;
  static constexpr int32_t kUnformattedScratchUnit = 25;
  static constexpr int32_t kBinaryDataUnit = 27;
  static constexpr int32_t kPrintUnit = 30; // print spool
  static constexpr int32_t kNetlistScanUnit = 75;
  static constexpr int32_t kAuditFallbackUnit = 99;

  int32_t auditUnit = 8;       // report and audit unit of the run
  int32_t printFlag = 0;       // -1 while unit 30 is open on the spool target
  int32_t protocolFlag = 0;    // SIMINPT/SIMINFO/SIMSTAT lines; off as delivered
  int32_t circuitFileOpen = 0; // -1 while the synthesis circuit file is open on unit 10

  // Engine constants, set again by the run reset.
  double degPerRad = kDegPerRadSixteenDigits;
  double radPerDeg = kRadPerDegSeventeenDigits;
  double twoPi = kTwoPiFifteenDigits;
  double speedOfLight = 299792500.0;     // m/s
  double qOverKT = 38.69565217391305;    // 1/V
  double dbFactor = 0.08685889638065036; // 0.2 * log10(e)
  double dbFactorInv = 1.0 / 0.08685889638065036;
};
CnstBlk &cnstblk();

// File-name block of the current run. Texts are held without padding; directory and work-file
// name never exceed kMaxPathText characters, the audit-file name kMaxAuditText.
struct FileBlk {
  static constexpr std::size_t kMaxPathText = 260;
  static constexpr std::size_t kMaxAuditText = 80;

  std::string directory;             // circuit file's directory, with its trailing separator
  std::string auditName;             // audit-file name
  std::string workName = "EX10.DAT"; // work-file name; changed through SetWrkExt
  std::string savedExt;              // extension saved by "SET" (with its dot); empty when none
  std::string savedName;             // the whole name "SET" saw, restored by "ORG"
  int32_t errorReported = 0;         // cleared by the circuit loaders
  int32_t batchFlag = 0;             // -1 in a run driven by the host
  int32_t noResultsFile = 0;         // 1: no results file is written
};
FileBlk &fileBlk();

// Library mode: 1 (driven by a host; console paths are not taken) unless set otherwise.
int32_t IsLibMode();
void SetLibMode(int32_t mode);

// Work-file extension rule, on fileBlk().workName. The extension runs from the last "." of the
// file-name part. "SET" saves it whole; "ORG" restores exactly the name "SET" saw; any other code
// replaces the extension with "." and the code's first three characters (a.b.ckt + "out" ->
// a.b.out; EX10 + "var" -> EX10.var). The name never grows past 260 characters.
void SetWrkExt(std::string_view code);

// The file name without the extension of the rule above (editor and results base names).
std::string WrkBaseName(std::string_view name);

} // namespace common
