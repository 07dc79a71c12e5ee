// PrLsSParam: the large-signal reflection (R) and transmission (T) coefficients behind the return
// loss and RF-RF transfer outputs at every stored point, written at the full 132 columns and
// wrapped onto further lines when a point has more coefficients than a line holds.
#include <algorithm>
#include <string>
#include <vector>

#include "common/files/file_block.h"
#include "common/fmt/edit_format.h"
#include "common/text/text.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/report/report_lines.h"
#include "engine/report/solution_path.h"

namespace qjeng {

namespace {

using common::fmtI;

constexpr size_t kLineChars = 132;
constexpr int32_t kLineLast = 132;
constexpr int32_t kShownSweeps = 2;
constexpr int32_t kFirstColumn = 10;
constexpr int32_t kSweepWidth = 17;
constexpr int32_t kCoefficientWidth = 20;

struct Coefficient {
  int32_t output = 0; // k, 2..nout
  bool reflection = true;
  int32_t number = 0; // R or T number
};

// Pads or cuts to exactly 132 characters, so each line written through here has the full record
// width whatever its text.
void putLine(std::string line) {
  line.resize(kLineChars, ' ');
  putReportFull(line);
}

// Overwrites in place from a 1-based column. The line must already reach that column, which is why
// callers start from 132 blanks.
void place(std::string &line, int32_t column, std::string_view text) {
  line.replace(static_cast<size_t>(column - 1), text.size(), text);
}

// The harmonic numbers of line h, by tones: " (HARM. NO." I4, " (HARM. NOS." 2I4 or 3I3, and ")".
std::string harmonics(int32_t tones, int32_t h) {
  const LineIndices k = pathLineHarmonics(h);
  if (tones <= 1)
    return " (HARM. NO." + fmtI(k[0], 4) + ")";
  if (tones == 2)
    return " (HARM. NOS." + fmtI(k[0], 4) + fmtI(k[1], 4) + ")";
  return " (HARM. NOS." + fmtI(k[0], 3) + fmtI(k[1], 3) + fmtI(k[2], 3) + ")";
}

} // namespace

void PrLsSParam(const std::array<double, kMaxSweepEntries> &sweepScale,
                const std::array<std::string, kMaxSweepEntries> &sweepHeading,
                const std::array<std::string, kMaxSweepEntries> &sweepUnit) {
  // The counts are checked first because the loops below index the fixed-size sweep and output
  // arrays with them.
  if (!pathCountsFit("large-signal S-parameters"))
    return;
  const OutputQuantityTable &out = outputQuantityTable();
  std::vector<Coefficient> coefficients;
  int32_t reflections = 0, transmissions = 0;
  // Output 1 is passed over. R and T are numbered separately in output order, so the kinds
  // reflection, gain, reflection become R 1, T 1, R 2.
  for (int32_t k = 2; k <= out.count; ++k) {
    const int32_t kind = out.outputs[static_cast<size_t>(k - 1)].code;
    if (kind == kReflection)
      coefficients.push_back({k, true, ++reflections});
    else if (kind == kGain)
      coefficients.push_back({k, false, ++transmissions});
  }
  if (coefficients.empty())
    return;
  const int32_t ns = std::min(swpTab().count, kShownSweeps);
  const int32_t tones = hbCtl().tones;
  // Column of the first coefficient after the sweeps: 17 * 2 + 10 = 44 for two sweeps. Wrapped
  // lines restart here, so coefficients stay under coefficients and the sweep area stays blank.
  const int32_t wrapColumn = kSweepWidth * ns + kFirstColumn;

  putLine("1");
  WriteTitle("LARGE SIGNAL S-PARAMETERS", common::cnstblk().auditUnit);
  for (int32_t i = 1; i <= ns; ++i) {
    putLine("");
    putLine("  SP" + fmtI(i, 2) + " - " +
            std::string(common::trimmedRight(sweepHeading[static_cast<size_t>(i - 1)])) + "   " +
            sweepUnit[static_cast<size_t>(i - 1)]);
  }
  for (const Coefficient &c : coefficients) {
    const OutputQuantity &q = out.outputs[static_cast<size_t>(c.output - 1)];
    putLine("");
    if (c.reflection) {
      putLine("  R" + fmtI(c.number, 2) + " - REFLECTION COEFFICIENT AT PORT" + fmtI(q.p1, 3) +
              harmonics(tones, q.h1));
      continue;
    }
    // For a transmission, p2 and h2 describe the input side and p1 and h1 the output side, so the
    // legend takes two lines.
    putLine("  T" + fmtI(c.number, 2) + " - TRANSMISSION COEFFICIENT BETWEEN INPUT PORT" + fmtI(q.p2, 3) +
            harmonics(tones, q.h2));
    putLine(std::string(36, ' ') + "AND OUTPUT PORT" + fmtI(q.p1, 3) + harmonics(tones, q.h1));
  }
  for (int32_t i = 0; i < 3; ++i)
    putLine("");

  std::string first(kLineChars, ' '), second(kLineChars, ' ');
  place(first, 1, "  STEP");
  int32_t c = kFirstColumn;
  for (int32_t i = 1; i <= ns; ++i) {
    if (c + kSweepWidth > kLineLast) {
      putLine(first);
      first.assign(kLineChars, ' ');
      c = kFirstColumn;
    }
    place(first, c + 5, "SP" + fmtI(i, 2));
    c += kSweepWidth;
  }
  for (const Coefficient &co : coefficients) {
    // With two sweeps the columns start at 44, 64, 84 and 104; a fifth would start at 124, and 124
    // + 20 > 132 moves it to a new pair of lines. The rows below repeat this test, and the two
    // must stay alike or values leave their headings.
    if (c + kCoefficientWidth > kLineLast) {
      putLine(first);
      putLine(second);
      first.assign(kLineChars, ' ');
      second.assign(kLineChars, ' ');
      c = wrapColumn;
    }
    // The number goes above the middle of the 18-character value field: for c = 44 it is at column
    // 54 and the AMPL. caption at column 49.
    place(first, c + 10, (co.reflection ? "R" : "T") + fmtI(co.number, 2));
    place(second, c + 5, "AMPL.  PH.(DEG)");
    c += kCoefficientWidth;
  }
  putLine(first);
  putLine(second);

  const PathStore &path = pathStore();
  for (int32_t p = 1; p <= hbState().storedPoints; ++p) {
    const size_t row = static_cast<size_t>(p - 1);
    putLine("");
    std::string line(kLineChars, ' ');
    place(line, 4, fmtI(p, 3));
    c = kFirstColumn;
    for (int32_t i = 1; i <= ns; ++i) {
      if (c + kSweepWidth > kLineLast) {
        putLine(line);
        line.assign(kLineChars, ' ');
        c = kFirstColumn;
      }
      // The 13-character value starts two columns into its 17-column field, so the first sweep
      // fills columns 12 to 24.
      place(line, c + 2, common::fmtG(path.at(p, i) * sweepScale[static_cast<size_t>(i - 1)], 13, 6));
      c += kSweepWidth;
    }
    for (const Coefficient &co : coefficients) {
      if (c + kCoefficientWidth > kLineLast) {
        putLine(line);
        line.assign(kLineChars, ' ');
        c = wrapColumn;
      }
      // Stored values are found by output number, not by R or T number: a coefficient of output 3
      // is at index 2 even when it is R 1.
      const size_t k = static_cast<size_t>(co.output - 1);
      // Ten characters of magnitude and eight of phase leave two blanks before the next field. A
      // value too wide for its format shows as asterisks.
      place(line, c, common::fmtF(path.magnitude[row][k], 10, 3) + common::fmtF(path.phase[row][k], 8, 1));
      c += kCoefficientWidth;
    }
    putLine(line);
  }
}

} // namespace qjeng
