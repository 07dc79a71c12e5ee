// One output definition of the nonlinear blocks ("po2<h1>", "tg12<h1,h1>", "pacp1"), shared by the
// NOUT and NOPT readers.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/input/blocks/nl_block_support.h"

namespace qjeng {

// Statuses of RdOutDef.
enum OutDefStatus : int32_t {
  kOutDefOk = 0,
  // 1, 2, 3: the status of HrmList
  kOutDefKeyword = 4,     // unknown keyword, or text other than "db" after a kind without list
  kOutDefPort = 5,        // port missing, malformed or outside 1..P
  kOutDefDelimiter = 6,   // "<", "," or ">" missing
  kOutDefHarmonics = 7,   // harmonic list refused, or text after the last index
  kOutDefNothing = 8,     // nothing after the keyword
  kOutDefComma = 9,       // a "," inside a one-port list, or a second ","
  kOutDefEarlyClose = 10, // ">" before the "," of a two-port definition
  kOutDefFieldEnd = 11,   // the closing ">" is not the last character of its field
};

struct OutDef {
  int32_t kind = 0; // 2i - 1 for output kind i (1..24)
  bool twoPort = false;
  std::array<int32_t, 2> ports{};
  std::array<int32_t, 6> h{}; // h1, h2, h3 of the first list, then of the second
  int32_t status = kOutDefOk;
  std::string_view word; // the output's keyword as the table spells it ("tg", "nf", ...)
  bool portForm = false; // with kOutDefPort: the port numbers are missing or malformed, not outside
};

// Parses the definition that begins at field `field` of the current line on a circuit of `ports`
// ports; on return `field` is the field where parsing stopped.
OutDef RdOutDef(int32_t &field, int32_t ports, const AnalysisType &type);

// The output keywords ("tg", "po", "pacp", ...), for the nearest one to a misspelt word.
std::vector<std::string_view> OutputKeywords();

// The message key of a status for the NOUT reader.
int32_t OutDefStatusKey(int32_t status);

} // namespace qjeng
