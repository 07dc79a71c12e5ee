// The output menu: asks for an output code and prints its table for every stored point.
#include <array>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msg/text_output.h"
#include "common/msgkeys.h"
#include "common/reader/line_reader.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/services/scratch_store.h"
#include "engine/report/linear/lin_common.h"

namespace qjeng {

namespace {

// Menu keywords in code order (codes 1..11).
constexpr std::array<std::string_view, 11> kKeywords{"s",  "y",  "z",  "vg",  "sk", "s2",
                                                     "s4", "s5", "s6", "noi", "g"};

// Printed by askCode on "help", an empty answer or an unknown word. C has a line here but no entry
// in kKeywords, because askCode handles it before any code lookup.
constexpr std::string_view kHelp[] = {
    " Help message:",
    " S   => S-MATRIX",
    " SK  => 2-PORT S-MATRIX, STABILITY FACTOR AND SIGN 'B1'",
    " Y   => Y-MATRIX",
    " Z   => Z-MATRIX",
    " VG  => VOLTAGE GAIN; ALSO, VG 'RS' 'XS' 'RL' 'XL'",
    "        WITH NUMERIC VALUES SUPPLIED FOR 'RS', 'XS' 'RL' AND 'XL'",
    " S2  => STABILITY CIRCLES, GA MAX OR MSG, K",
    " S4  => K, GA MAX, MSG, GAMMA MS AND GAMMA ML",
    " S5  => CONSTANT GAIN CIRCLES",
    " S6  => CONSTANT NOISE CIRCLES",
    " NOI => NOISE",
    " G   => CONVERSATIONAL GAIN CALCULATIONS",
    " C   => CONTINUE",
};

void help() {
  for (std::string_view line : kHelp)
    common::WriteMessage(common::kDestScreen, line);
}

// The output code of the answer; 0 when it names none.
int32_t codeOf() {
  // The position in kKeywords plus one is the code, so "vg" at index 3 gives 4. Reordering the
  // keywords would silently select other tables.
  for (size_t i = 0; i < kKeywords.size(); ++i)
    if (linout::fieldIs(1, kKeywords[i]))
      return static_cast<int32_t>(i) + 1;
  return 0;
}

// Asks until the answer names a table; false when the menu is left.
bool askCode() {
  OutReq &req = outReq();
  for (;;) {
    const int32_t count = linout::ask(linout::OutQ::kOutputCode);
    // "cmd" is tested before the other words because it also records kCmd as the last answer and
    // ends the table; "c" and "quit" below just leave the menu.
    if (count > 0 && linout::fieldIs(1, "cmd")) {
      linout::lastAnswer() = linout::Answer::kCmd;
      linout::endTable();
      return false;
    }
    // "c" has to match as a whole, while "quit" may be shortened, as in "q" or "QU".
    if (count > 0 && (linout::fieldIs(1, "c") || (!linout::fieldNumber(1) && linout::fieldStarts(1, "quit"))))
      return false;
    const int32_t code = count > 0 && !linout::fieldStarts(1, "help") ? codeOf() : 0;
    if (code == 0) {
      help();
      continue;
    }
    // The codes from VG to G need two ports. The refusal names the typed word and asks again, with
    // req.code still unchanged.
    if (code >= kOutVG && code <= kOutG && req.n != 2) {
      common::MessageArgs *list = common::MsgArgs();
      common::msglist_add_cstr(list, common::fieldTable().text(1));
      common::msg_report_key_args(common::kSevWarning, common::msgkey::kNeedsTwoPort, list);
      continue;
    }
    req.code = code;
    // Fields 2 and 3, 4 and 5, ... are terminations of ports 1, 2, ...
    for (int32_t k = 2, port = 0; k + 1 <= count && port < req.n; k += 2, ++port) {
      // Terminations come in pairs: "vg 25 5" sets port 1 to 25+j5 and leaves port 2 as it was. An
      // unpaired last number is ignored, and the first pair that is not numeric stops the scan.
      if (!linout::fieldNumber(k) || !linout::fieldNumber(k + 1))
        break;
      req.term[static_cast<size_t>(port)] = CplxF(linout::fieldValue(k), linout::fieldValue(k + 1));
    }
    return true;
  }
}

// One point of the table; false when the table ends.
bool menuPoint(int32_t k, int32_t points, bool &noiseHead) {
  OutReq &req = outReq();
  switch (req.code) {
  case kOutNoi:
    // The heading waits for the first point that really has noise data. If the last point is
    // reached without one, a single warning takes the place of the table.
    if (req.n == 2 && linPoint().toggle == 1 && noiseSwitches().first != 0 && noiseSwitches().second != 0) {
      if (!noiseHead)
        LinOutHead();
      noiseHead = true;
      PrNoise();
    } else if (k == points && !noiseHead) {
      ReportNoNoise(common::kSevWarning);
    }
    return linout::status() == 0;
  case kOutS6: {
    int32_t noNoise = 0;
    PrNoiseCir(noNoise);
    // Unlike the noise table, which passes over points without data, the noise circles end at the
    // first such point.
    if (noNoise != 0) {
      ReportNoNoise(common::kSevError);
      return false;
    }
    return linout::status() == 0 && !LastAnswerEnds();
  }
  case kOutG: {
    int32_t flag = 0;
    PrGainCalc(flag);
    return linout::status() == 0 && flag != 1 && linout::lastAnswer() != linout::Answer::kCmd;
  }
  default:
    LinRunRow();
    return linout::status() == 0 && !LastAnswerEnds();
  }
}

} // namespace

// Status and last answer are cleared first, since the loop's exits depend on both and an old value
// would end the new table early.
void LinOutMenu() {
  linout::setStatus(0, 0);
  linout::lastAnswer() = linout::Answer::kNone;
  if (!askCode())
    return;
  OutReq &req = outReq();
  // The first word of the stored result is its form code. It is checked before the title is
  // printed, so a result below 1 gives status 702 and no output.
  req.form = static_cast<int32_t>(linout::word(req.resultLoc));
  if (req.form < 1) {
    linout::setStatus(702, 2);
    linout::endTable();
    return;
  }
  LinOutTitle();
  // The noise table is left out here because menuPoint prints its heading once data turns up.
  if (req.code != kOutS6 && req.code != kOutNoi && req.code != kOutG)
    LinOutHead();
  if (linout::status() != 0) {
    linout::endTable();
    return;
  }
  LinPoint &pt = linPoint();
  const int32_t mode = circuit().GroupDelayPairs;
  // With pairs in use the sign alternates from point to point. Mode 1 runs -1, 1, -1, 1 and mode
  // -1 runs 1, -1, 1, -1, so the first point of a pair has the toggle -mode, which the group-delay
  // row relies on. With mode 0 it stays 1 and no point is skipped.
  pt.toggle = mode != 1 ? 1 : -1;
  const int32_t points = circuit().nFreq;
  bool noiseHead = false;
  for (int32_t k = 1; k <= points; ++k) {
    ScrGetPt(k);
    if (linout::status() != 0)
      return;
    pt.frequency = linout::sweepFreq(k);
    pt.counter = k;
    // Reloaded for each point because the printers convert the working matrix in place and may
    // rewrite req.form; the next row must start from the stored form again.
    LoadSFreq();
    if (linout::status() == 0 && !linout::loadPortRecords()) {
      linout::setStatus(710, 4);
      linout::reportStatus(common::msgkey::kLinOutMatTable);
    }
    // A status left by the load keeps the row from being printed, and the check below then ends
    // the table.
    const bool goOn = linout::status() == 0 && menuPoint(k, points, noiseHead);
    if (linout::status() != 0) {
      linout::endTable();
      return;
    }
    if (!goOn)
      return;
    if (mode != 0)
      pt.toggle = -pt.toggle;
  }
}

} // namespace qjeng
