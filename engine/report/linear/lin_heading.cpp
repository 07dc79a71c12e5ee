// The heading block of each output code and the display units of the linear tables.
#include <algorithm>
#include <cmath>
#include <vector>

#include "common/files/file_block.h"
#include "common/msg/text_output.h"
#include "common/msgkeys.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/input/blocks/frq_unit.h"
#include "engine/report/linear/lin_common.h"

namespace qjeng {

namespace {

using linout::fmtRow;
using linout::putScreen;

// Writes the heading lines that stand above a linear table, choosing the layout from the output
// code, the port count, the kind of terminations and whether group-delay entries exist.
// LinOutHead() clears the status, takes the display units from DelayUnit() through linout::units()
// and hands over to one head writer, which formats descriptor strings and sends the text with
// putScreen(). The column positions live in those descriptors and must agree with the row
// routines. Apart from the status words and the command stack, the request and the current point
// are left as they were found.
constexpr std::string_view kLf = "\n";

struct DelayRow {
  std::string_view unit;
  std::string_view delay;
};
// Each delay unit is the period of one frequency unit: 1 / GHz is nsec. A unit that is not listed,
// such as Hz, keeps the plain seconds set in DelayUnit().
constexpr std::array<DelayRow, 4> kDelayUnits{{
    {"KHz", "msec"},
    {"MHz", "usec"},
    {"GHz", "nsec"},
    {"THz", "psec"},
}};

// Port-list summary of the current request.
struct PortKinds {
  bool varying = false;  // some entry positive: a terminations table
  bool negative = false; // some entry negative: no terminations shown
};
// Both flags can be set at once, since ports are judged one by one; an entry of 0 sets neither and
// means a fixed termination. The second loop bound keeps a large n inside the port list.
PortKinds portKinds(const OutReq &req) {
  PortKinds k;
  for (int32_t i = 0; i < req.n && i < kMaxOutPorts; ++i) {
    k.varying |= req.portList[static_cast<size_t>(i)] > 0;
    k.negative |= req.portList[static_cast<size_t>(i)] < 0;
  }
  return k;
}

// Two-port S heading with the terminations in its first line (empty prefix) or without them.
void twoPortSHead(int32_t code, bool delays, bool withTerms, const linout::Units &u) {
  const OutReq &req = outReq();
  // The prefix both starts and ends with a line feed and the body starts with another, so the
  // terminations line has a blank line above and below it. Without the prefix just one blank line
  // precedes the column captions.
  const std::string prefix =
      withTerms
          ? fmtRow("heading", "(A,' S-MATRIX, ZS = ',F6.1,'+J',F6.1,2X,'ZL = ',F6.1,'+J',F6.1,A)",
                   {kLf, req.term[0].real(), req.term[0].imag(), req.term[1].real(), req.term[1].imag(), kLf})
          : std::string();
  std::string body;
  if (code == kOutSK) {
    // The delay column takes the place of Sgn and B1, and the last A of this form receives the
    // delay unit.
    body = delays
               ? "A,3X,'Freq',4(9X,'S',I2),5X,' S21 ',3X,'Stab',3X,'Delay',A,4X,A,4X,4(2X,'Mag',4X,'Ang'),3X,"
                 "'dB',6X,'K',5X,A)"
               : "A,3X,'Freq',4(10X,'S',I2),6X,' S21 ',2X,'Stab',1X,'Sgn',A,4X,A,4X,4(3X,'Mag',4X,'Ang'),4X,"
                 "'dB',6X,'K',2X,'B1')";
  } else if (delays) {
    body =
        "A,3X,'Freq',10X,'S',I2,3(11X,'S',I2),8X,'S21',2X,'Delay',A,4X,A,4X,4(2X,'Mag',4X,'Ang',2X),4X,'dB',"
        "3X,A)";
  } else if (code == kOutSdB) {
    // The rows' dB columns are one wider than the magnitudes' (see PrMatTab).
    body = "A,3X,'Freq',12X,'S',I2,3(13X,'S',I2),10X,'S21',A,4X,A,4X,4(4X,'dB ',6X,'Ang'))";
  } else {
    body = "A,3X,'Freq',11X,'S',I2,3(12X,'S',I2),7X,'S21',A,4X,A,4X,4(3X,'Mag',4X,'Ang',2X),3X,'dB')";
  }
  // The first item of the body is the line feed that ends the terminations line.
  std::string format = "(" + body;
  const std::string_view unit = u.unit;
  const std::string_view delay = u.delay;
  std::string text = prefix;
  // The labels run down the columns of the matrix, S11, S21, S12, S22, which is the order of the
  // four column pairs. The argument list must match the A and I2 fields in number and order, so
  // the delay unit is passed just to the formats that end in an A for it.
  if (delays)
    text += fmtRow("heading", format, {kLf, 11, 21, 12, 22, kLf, unit, delay});
  else
    text += fmtRow("heading", format, {kLf, 11, 21, 12, 22, kLf, unit});
  putScreen(text);
}

void onePortHead(bool withTerms, const linout::Units &u) {
  const OutReq &req = outReq();
  if (withTerms) {
    // This form sets the unit one column further right than the plain one below and Millisiemens
    // one column further left, so the two are not interchangeable.
    putScreen(
        fmtRow("heading",
               "(A,' ONE-PORT, ZS = ',F5.0,' +J ',F5.0,A,'   Freq',10X,'RHO',11X,'SWR',5X,'RET L/G',5X,"
               "'Ohms',7X,'Millisiemens',A,' ',4X,A,6X,'Mag',6X,'Ang',16X,'dB',7X,'R',6X,'X',5X,'G',6X,'B')",
               {kLf, req.term[0].real(), req.term[0].imag(), kLf, kLf, std::string_view(u.unit)}));
    return;
  }
  putScreen(
      fmtRow("heading",
             "(A,3X,'Freq',10X,'RHO',11X,'SWR',5X,'RET L/G',5X,'Ohms',8X,'Millisiemens',A,4X,A,6X,'Mag',"
             "6X,'Ang',16X,'dB',7X,'R',6X,'X',5X,'G',6X,'B')",
             {kLf, kLf, std::string_view(u.unit)}));
}

void manyPortMatrixHead(int32_t n, bool withTerms) {
  const OutReq &req = outReq();
  if (withTerms) {
    putScreen(fmtRow("heading", "(31X,'PORT IMPEDANCES (OHMS)')", {}));
    // The arguments are consumed strictly in order: each port number twice for its RE and IM
    // captions, one line feed, then the real and imaginary parts. Three ports need 6 + 1 + 6 = 13
    // of them.
    std::string ports = n == 3 ? "(2X,3(5X,'RE(Z',I1,') IM(Z',I1,')'),A,1X,3(5X,F6.1,1X,F6.1))"
                               : "(2X,4(5X,'RE(Z',I1,') IM(Z',I1,')'),A,1X,4(5X,F6.1,1X,F6.1))";
    std::vector<common::FmtArg> args;
    for (int32_t i = 1; i <= n; ++i) {
      args.emplace_back(i);
      args.emplace_back(i);
    }
    args.emplace_back(kLf);
    for (int32_t i = 0; i < n; ++i) {
      args.emplace_back(req.term[static_cast<size_t>(i)].real());
      args.emplace_back(req.term[static_cast<size_t>(i)].imag());
    }
    // The number of arguments depends on n, while fmtRow() takes a fixed initializer list, so the
    // record goes to formatRecord() directly.
    putScreen(common::formatRecord(ports, std::span<const common::FmtArg>(args)));
    const std::string_view tail =
        n == 3 ? "(A,16X,I1,'X',I1,' S-MATRIX (Mag,Ang)',18X,'*-----  SIJ  (dB) -----*')"
               : "(A,19X,I1,'X',I1,' S-MATRIX (Mag,Ang)',12X,'*------  SIJ  (dB) -------*')";
    putScreen(fmtRow("heading", tail, {kLf, n, n}));
    return;
  }
  const std::string_view plain =
      n == 3 ? "(A,16X,I1,'X',I1,' S-MATRIX (Mag,Ang)',16X,'*---  SIJ  (dB) ---*')"
             : "(A,19X,I1,'X',I1,' S-MATRIX (Mag,Ang)',12X,'*------  SIJ  (dB) -------*')";
  putScreen(fmtRow("heading", plain, {kLf, n, n}));
}

// The terminations of every sweep point; false (710/4) when a record word lies outside the array.
bool terminationsTable(const linout::Units &u) {
  OutReq &req = outReq();
  const int32_t n = req.n;
  putScreen(fmtRow("heading", "(20X,'FREQUENCY DEPENDENT TERMINATIONS (OHMS)')", {}));
  std::vector<common::FmtArg> args{std::string_view(u.unit)};
  for (int32_t i = 1; i <= n; ++i) {
    args.emplace_back(i);
    args.emplace_back(i);
  }
  const std::string cols =
      n == 1 ? "(2X,'Freq(',A,')',4X,'RE(Z',I1,') IM(Z',I1,')')"
             : "(2X,'Freq(',A,')',1X," + std::to_string(n) + "(3X,'RE(Z',I1,') IM(Z',I1,')'))";
  putScreen(common::formatRecord(cols, std::span<const common::FmtArg>(args)));
  // loadPortRecords() reads the point from linPoint().counter and overwrites req.term, so both are
  // saved here and put back below, after a failure as well. Leaving the loop with a return would
  // skip that and leave the request on the wrong point.
  const LinPoint saved = linPoint();
  const auto savedTerms = req.term;
  bool ok = true;
  for (int32_t k = 1; k <= circuit().nFreq && ok; ++k) {
    linPoint().counter = k;
    if (!linout::loadPortRecords()) {
      ok = false;
      break;
    }
    const float f = linout::sweepFreq(k) / u.scale;
    std::vector<common::FmtArg> row{f};
    // Ports with a zero list entry are not touched by the load and repeat their fixed termination
    // in each row. With the list 0, 5000 the first pair stays the same while the second follows
    // the records.
    for (int32_t i = 0; i < n; ++i) {
      row.emplace_back(req.term[static_cast<size_t>(i)].real());
      row.emplace_back(req.term[static_cast<size_t>(i)].imag());
    }
    // The frequency field is chosen by the scaled value, and the RE/IM group is repeated n times;
    // n = 2 gives 2(2X,2(F6.1,1X)).
    const std::string format =
        std::string(std::fabs(f) < linout::kSmallFreq ? "(1X,1PE11.4,2X," : "(1X,F11.6,2X,") +
        std::to_string(n) + "(2X,2(F6.1,1X)))";
    putScreen(common::formatRecord(format, std::span<const common::FmtArg>(row)));
  }
  linPoint() = saved;
  req.term = savedTerms;
  return ok;
}

void matrixHead(int32_t code, const linout::Units &u) {
  const OutReq &req = outReq();
  const int32_t n = req.n;
  const PortKinds kinds = portKinds(req);
  const bool delays = linout::gdCount() != 0;
  // A positive entry brings the table even if another entry is negative. When a record cannot be
  // read, the error is reported and the matrix heading is not written, though the rows already
  // printed stay.
  if (kinds.varying && !terminationsTable(u)) {
    linout::setStatus(710, 4);
    linout::reportStatus(common::msgkey::kLinOutMatTable);
    return;
  }
  // Terminations go into the heading just when the port list is all zero: a positive entry has
  // already shown them in the table, and a negative one suppresses them.
  const bool withTerms = !kinds.varying && !kinds.negative;
  // A port count outside 1 to 4 gets no matrix heading and sets no status. The delay flag matters
  // for two ports alone.
  if (n == 1)
    onePortHead(withTerms, u);
  else if (n == 2)
    twoPortSHead(code, delays, withTerms, u);
  else if (n == 3 || n == 4)
    manyPortMatrixHead(n, withTerms);
}

void yzHead(int32_t code, const linout::Units &u) {
  const int32_t n = outReq().n;
  const std::string_view unit = u.unit;
  const bool y = code == kOutY;
  if (n == 1) {
    putScreen(
        y ? fmtRow(
                "heading",
                "(A,17X,'ADMITTANCE (Millisiemens)',A,2X,'Freq(',A,')',2X,'Conductance',2X,'Susceptance',7X,"
                "'Mag',8X,'Ang')",
                {kLf, kLf, unit})
          : fmtRow("heading",
                   "(A,21X,'IMPEDANCE (Ohms)',A,2X,'Freq(',A,')',3X,'Resistance',4X,'Reactance',7X,'Mag',8X,"
                   "'Ang')",
                   {kLf, kLf, unit}));
  } else if (n == 2) {
    // Two-port captions name two elements per column, Y11/Y21 and Y12/Y22, one column of the
    // matrix each.
    putScreen(
        y ? fmtRow(
                "heading",
                "(30X,'Y-Matrix (Millisiemens)',A,2X,'Freq',18X,'Y11/Y21',21X,'Y12/Y22',A,3X,A,15X,'Re',9X,"
                "'Im',15X,'Re',9X,'Im')",
                {kLf, kLf, unit})
          : fmtRow(
                "heading",
                "(34X,'Z-Matrix (Ohms)',A,2X,'Freq',18X,'Z11/Z21',21X,'Z12/Z22',A,3X,A,15X,'Re',9X,'Im',15X,"
                "'Re',9X,'Im')",
                {kLf, kLf, unit}));
  } else {
    putScreen(y ? fmtRow("heading", "(1X,I1,1X,'X',1X,I1,1X,'Y-MATRIX (Millisiemens)')", {n, n})
                : fmtRow("heading", "(1X,I1,1X,'X',1X,I1,1X,'Z-MATRIX (OHMS)')", {n, n}));
  }
}

void vgHead(const linout::Units &u) {
  const OutReq &req = outReq();
  putScreen(fmtRow("heading", "(35X,'VOLTAGE GAIN')", {}));
  // The terminations line appears just when both port entries are 0; a varying or a negative entry
  // drops it.
  if (req.portList[0] == 0 && req.portList[1] == 0) {
    const CplxF zs = req.term[0], zl = req.term[1];
    // A load of exactly 0 + j0 stands for an open output here, hence INFINITY and not 0.0 in the
    // text.
    if (zl == CplxF(0.0f, 0.0f))
      putScreen(fmtRow("heading", "(11X,'ZS = ',F6.1,'+J',F6.1,' OHMS',8X,'ZL = INFINITY')",
                       {zs.real(), zs.imag()}));
    else
      putScreen(fmtRow("heading", "(11X,'ZS = ',F6.1,'+J',F6.1,' OHMS',8X,'ZL = ',F6.1,'+J',F6.1,' OHMS')",
                       {zs.real(), zs.imag(), zl.real(), zl.imag()}));
  }
  putScreen(fmtRow(
      "heading",
      "(19X,'SOURCE-TO-LOAD',9X,'INSERTION',9X,'INPUT-TO-OUTPUT',A,23X,'V2/VS',11X,'(1+ZS/ZL)*V2/VS',11X,"
      "'V2/V1')",
      {kLf}));
  const std::string_view unit = u.unit, delay = u.delay;
  // With delay entries the three Deg captions give way to the delay unit, which is therefore
  // passed three times.
  if (linout::gdCount() == 0)
    putScreen(fmtRow("heading", "(1X,' Freq(',A,')',2X,3(8X,'dB',5X,'Deg ',2X))", {unit}));
  else
    putScreen(fmtRow("heading", "(1X,' Freq(',A,')',2X,3(8X,'dB',6X,A,1X))", {unit, delay, delay, delay}));
}

void noiseHead() {
  putScreen(fmtRow("heading", "(A,29X,'NOISE FIGURE DATA',A)", {kLf, kLf}));
  // Another port count is answered with a notice and leaves the status at 0, so the caller sees no
  // error.
  if (outReq().n != 2) {
    putScreen(" NOISE OUTPUT AVAILABLE FOR TWO PORT ONLY");
    return;
  }
  // The object returned by units() lives until the end of this whole statement, so the view into
  // its unit is still valid while the text is built. A view kept in a variable would dangle.
  putScreen(
      fmtRow("heading",
             "(2X,'Freq.',6X,'MIN. NOISE FIG.',2X,'OPT. NOISE IMPEDANCE',2X,'ACTUAL NF',5X,'NORM',A,3X,A,14X,"
             "'dB',11X,'Mag',6X,'Ang',11X,'dB',8X,'Rn')",
             {kLf, std::string_view(linout::units().unit)}));
}

} // namespace

void DelayUnit(float &scale, std::string &unit, std::string &delay) {
  const CompiledCircuit &cc = circuit();
  const float f1 = std::fabs(linout::sweepFreq(1));
  const float f2 = std::fabs(linout::sweepFreq(cc.nFreq));
  std::string four;
  // The end with the larger magnitude decides, so a sweep from 2 GHz down to 10 MHz gets GHz just
  // like the rising one; points in between are not looked at. With no sweep both ends read as 0.
  FrqUnit(f2 >= f1 ? f2 : f1, scale, four);
  unit = four.substr(0, 3);
  delay = "sec ";
  for (const DelayRow &row : kDelayUnits)
    if (unit == row.unit)
      delay = row.delay;
}

void LinOutHead() {
  // Cleared first, so that a status found after the call belongs to this heading.
  linout::setStatus(0, 0);
  const linout::Units u = linout::units();
  const std::string_view unit = u.unit;
  const int32_t code = outReq().code;
  // Negative codes share the noise heading and are taken out before the switch, where they would
  // end in the default branch.
  if (code < 0) {
    noiseHead();
    return;
  }
  switch (code) {
  case kOutS:
  case kOutSK:
  case kOutSdB:
    matrixHead(code, u);
    return;
  case kOutY:
  case kOutZ:
    yzHead(code, u);
    return;
  case kOutVG:
    vgHead(u);
    return;
  case kOutS2:
    putScreen(
        fmtRow("heading",
               "(28X,'STABILITY CIRCLES',A,12X,'*---- INPUT PLANE -----*',1X,'*---- OUTPUT PLANE ----*',1X,"
               "'GA MAX',4X,'K',3X,'Sgn',A,4X,'Freq',3X,2(3X,'LOCATION',5X,'RAD',2X,'STB',1X),1X,'OR MSG',9X,"
               "'B1',A,5X,A,3X,2(2X,'Mag',5X,'Ang',8X,'REG',1X),4X,'dB')",
               {kLf, kLf, kLf, unit}));
    return;
  case kOutS4:
    putScreen(fmtRow(
        "heading",
        "(26X,'*-- MAX GAIN ---*',5X,'*--- CONJUGATE MATCH GAMMA ---*',A,4X,'Freq',8X,'K',4X,'SIGN',1X,"
        "'AVAILABLE',2X,'STABLE',9X,'SOURCE',13X,'LOAD',A,5X,A,14X,'B1',6X,'dB',7X,'dB',2X,2(6X,'Mag',"
        "4X,'Ang',2X))",
        {kLf, kLf, unit}));
    return;
  case kOutS5:
    // The arguments are four line feeds and the unit for five A fields. The first four end a line
    // each, which makes five heading lines.
    putScreen(fmtRow(
        "heading",
        "(42X,'CONSTANT GAIN CIRCLES',A,29X,'*---- INPUT PLANE ----*',2X,'*--- OUTPUT PLANE ----*',A,36X,"
        "'AVAILABLE',18X,'POWER',A,4X,'Freq',8X,'K',6X,'GAIN',2(2X,'CENTER LOCATION',3X,'RAD',2X),A,5X,"
        "A,16X,'dB',5X,'Mag',4X,'Ang',15X,'Mag',4X,'Ang')",
        {kLf, kLf, kLf, kLf, unit}));
    return;
  case kOutS6:
    putScreen(fmtRow(
        "heading",
        "(13X,'*--- CONSTANT NOISE CIRCLES ---*',A,4X,'Freq',6X,'NOISE',2X,'CENTER LOCATION',4X,'RAD',A,"
        "5X,A,5X,'FIG(dB)',3X,'Mag',4X,'Ang')",
        {kLf, kLf, unit}));
    return;
  case kOutNoi:
    noiseHead();
    return;
  default:
    // No message is written here: the caller learns of the unknown code from 703/1, and the
    // cleared command stack ends the table.
    linout::setStatus(703, 1);
    linout::endTable();
    return;
  }
}

void LinOutTitle() {
  const OutReq &req = outReq();
  const CircuitTable &table = circuitTable();
  std::string name;
  // An index outside the table leaves the name empty, and the title is still written with the file
  // name.
  if (req.circuit >= 1 && req.circuit <= table.count && req.circuit <= kMaxCircuits) {
    const auto &raw = table.names[static_cast<size_t>(req.circuit - 1)];
    name.assign(raw.data(), raw.size());
    name.resize(static_cast<size_t>(common::LenTrm(name)));
  }
  std::string file = common::fileBlk().workName;
  file.resize(static_cast<size_t>(common::LenTrm(file)));
  putScreen(" CIRCUIT: " + name + std::string(10, ' ') + "FILE: " + file);
}

} // namespace qjeng
