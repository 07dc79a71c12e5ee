// linout: feeds the stored points of a point file to the linear output as a console-mode linear
// run does, and prints the tables and dialogues that follow.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/files/file_block.h"
#include "common/msg/error_report.h"
#include "common/msg/message_list.h"
#include "common/msg/messages.h"
#include "common/msg/text_output.h"
#include "common/msgkeys.h"
#include "common/reader/line_reader.h"
#include "common/text/text.h"
#include "engine/api/engine_init.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/services/scratch_store.h"
#include "engine/report/linear/linear_output.h"
#include "point_file.h"
#include "tools/cli.h"
#include "tools/message_lines.h"

namespace {

using namespace qjeng;

// Turns a parsed point file into engine state and drives the linear output from it. In table mode
// Setup fills the circuit words, then TableRows stores and prints one point at a time. In menu
// mode the points first go to the scratch store and the requests into circuit memory, and the
// commands popped from the stack decide which tables run. Engine calls leave a failure as a status
// in errorWords; it is tested between steps, and Finish and ReportLeft report it and turn it into
// a failing exit code.
constexpr int kFailed = 1;
constexpr int32_t kFreqPos = 100;
constexpr int32_t kResultPos = 20000; // past the frequency list of the largest point file

struct CodeName {
  std::string_view name;
  int32_t code;
};
constexpr CodeName kCodes[] = {{"s", kOutS},   {"y", kOutY},     {"z", kOutZ},   {"vg", kOutVG},
                               {"sk", kOutSK}, {"s2", kOutS2},   {"s4", kOutS4}, {"s5", kOutS5},
                               {"s6", kOutS6}, {"noi", kOutNoi}, {"g", kOutG}};

void PrintMessages(const MessageList *list) {
  tools::PrintMessageLines(list);
  std::fflush(stdout);
}

const tools::CommandLine kCommandLine("linout", "usage: linout table CODE FILE | linout menu FILE\n"
                                                "  CODE  s, sk, y, z, vg, s2, s4, s5, s6, noi, g or 1..12\n");

int Usage() { return kCommandLine.Usage(); }

// Names are tried first, then one or two digits, so s2 is a name while 7 and 07 both give 7, and 0
// and 13 fail the range test. The digit and length tests must precede std::stoi, which throws on
// text without a number or on one too large. After a false return code may already hold the
// refused number.
bool ParseCode(std::string_view text, int32_t &code) {
  for (const CodeName &c : kCodes)
    if (text == c.name) {
      code = c.code;
      return true;
    }
  if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string_view::npos)
    return false;
  code = std::stoi(std::string(text));
  return code >= 1 && code <= 12;
}

// The circuit, its frequency list, the request words and the group-delay record.
// The point file's name without its directory, for the "FILE: " of the headings.
std::string gPointFileName;

// Runs before StorePoint and StoreRequests, because it begins by resetting the compiled circuit
// they write into. gPointFileName must already be set.
void Setup(const linout::PointFile &pf, int32_t code) {
  ResetCompiledCircuit();
  CompiledCircuit &cc = circuit();
  CircuitTable &table = circuitTable();
  table.count = 1;
  table.names[0].fill(' ');
  // A short name keeps the blanks behind it and a long one is cut to the field. The cast to
  // unsigned char matters because std::toupper is undefined for a negative char.
  for (size_t i = 0; i < pf.name.size() && i < table.names[0].size(); ++i)
    table.names[0][i] = static_cast<char>(std::toupper(static_cast<unsigned char>(pf.name[i])));
  table.kinds[0] = static_cast<float>(kCktPortsFirst - 1 + pf.n);
  table.results[0] = static_cast<float>(kResultPos);
  cc.nFreq = static_cast<int32_t>(pf.points.size());
  cc.freqListPos = kFreqPos;
  for (size_t k = 0; k < pf.points.size(); ++k)
    cc.at(kFreqPos + static_cast<int32_t>(k)) = pf.points[k].frequency;
  // The result block is one form word, 2 n^2 values and n^2 noise words. For two ports it fills
  // 20000 to 20012, and the group-delay record starts at 20014.
  cc.upFill = kResultPos + 2 + 3 * pf.n * pf.n;
  cc.GroupDelayPairs = pf.pairs;
  const int32_t p = cc.upFill;
  // A count, then two words per code: codes 5 and 7 give 2, 5, 0, 7, 0. Without a pairs line the
  // count is 0 whatever codes the file lists.
  cc.at(p) = static_cast<float>(pf.pairs != 0 ? pf.gd.size() : 0);
  for (size_t i = 0; i < pf.gd.size(); ++i) {
    cc.at(p + 2 * static_cast<int32_t>(i) + 1) = static_cast<float>(pf.gd[i]);
    cc.at(p + 2 * static_cast<int32_t>(i) + 2) = 0.0f;
  }
  OutReq &req = outReq();
  req = OutReq{};
  req.circuit = 1;
  req.display = kDispScreen;
  req.code = code;
  req.n = pf.n;
  for (size_t i = 0; i < req.term.size(); ++i)
    req.term[i] = pf.terms[i];
  req.resultLoc = kResultPos;
  noiseSwitches().first = pf.noise ? 1 : 0;
  noiseSwitches().second = pf.noise ? 1 : 0;
  common::fileBlk().workName = gPointFileName; // the tables' headings name the file
}

// Point k's block where the analysis leaves it: the n-port trailer's code right before it, then
// the form word, values, noise words.
void StorePoint(const linout::PointFile &pf, size_t k) {
  CompiledCircuit &cc = circuit();
  const linout::Point &pt = pf.points[k];
  cc.at(kResultPos - 1) = static_cast<float>(kCktPortsFirst - 1 + pf.n);
  cc.at(kResultPos) = static_cast<float>(pf.form);
  int32_t w = kResultPos + 1;
  for (float v : pt.values)
    cc.at(w++) = v;
  // Points share one block, so a point without noise writes n^2 zeros; otherwise the noise of the
  // point before it would remain.
  for (size_t i = 0; i < static_cast<size_t>(pf.n * pf.n); ++i)
    cc.at(w++) = i < pt.noise.size() ? pt.noise[i] : 0.0f;
}

// Gives the exit code for the current status. The general table error is sent only while
// errorReported is 0, so an error already flagged there gets no second message. The status stays
// set; in menu mode ReportLeft clears it after TableRows returns.
int Finish() {
  common::ErrorWords &e = common::errorWords();
  if (e.status == 0)
    return 0;
  if (common::fileBlk().errorReported == 0)
    common::RptErr(common::kSevError, common::msgkey::kLinOutTable, nullptr);
  return kFailed;
}

int TableRows(int32_t code, const linout::PointFile &pf, bool stored);

int Table(int32_t code, const linout::PointFile &pf) {
  Setup(pf, code);
  return TableRows(code, pf, false);
}

// The per-point contract of the linear run; from the scratch store in menu mode.
int TableRows(int32_t code, const linout::PointFile &pf, bool stored) {
  common::fileBlk().errorReported = 0;
  LinOutTitle();
  // The noise table is left out here because its heading waits for the first noise row, so a file
  // without noise data gets the message and no empty heading.
  if (code != kOutS6 && code != kOutG && code != kOutNoi)
    LinOutHead();
  if (common::errorWords().status != 0)
    return Finish();
  LinPoint &pt = linPoint();
  // The sign flips after each point when pairs are on. With pairs 1 the points run -1, 1, -1, 1,
  // with pairs -1 they start at 1, and with 0 the sign stays 1. Noise rows are printed only at 1.
  pt.toggle = circuit().GroupDelayPairs != 1 ? 1 : -1;
  bool noiseHeadDone = false;
  for (size_t k = 0; k < pf.points.size(); ++k) {
    // Scratch records count from 1, as Menu sets nextRecord, so point k is record k + 1.
    if (stored)
      ScrGetPt(static_cast<int32_t>(k) + 1);
    else
      StorePoint(pf, k);
    pt.counter = static_cast<int32_t>(k) + 1;
    pt.frequency = pf.points[k].frequency;
    LoadSFreq();
    if (common::errorWords().status == 0) {
      if (code == kOutG) {
        int32_t flag = 0;
        PrGainCalc(flag);
        // A flag of 1 ends the table early; with no status set, Finish then returns 0 and the run
        // counts as successful.
        if (flag == 1 || common::errorWords().status != 0)
          return Finish();
      } else if (code == kOutNoi) {
        // As the menu does: rows only for a two-port with noise data, else one message at the end.
        if (pf.n == 2 && pf.noise && pt.toggle == 1) {
          if (!noiseHeadDone)
            LinOutHead();
          noiseHeadDone = true;
          PrNoise();
        } else if (k + 1 == pf.points.size() && !noiseHeadDone) {
          ReportNoNoise(common::kSevWarning);
        }
      } else if (code == kOutS6) {
        int32_t noNoise = 0;
        PrNoiseCir(noNoise);
        if (noNoise != 0) {
          ReportNoNoise(common::kSevError);
          return Finish();
        }
        if (LastAnswerEnds())
          return Finish();
      } else {
        LinRunRow();
        if (code == kOutS5 && LastAnswerEnds())
          return Finish();
      }
    }
    if (common::errorWords().status != 0)
      return Finish();
    if (circuit().GroupDelayPairs != 0)
      pt.toggle = -pt.toggle;
  }
  return 0;
}

constexpr int32_t kRequestPos = 30000; // stored output requests
constexpr int32_t kListPos = 40000;    // the request list, written downward
constexpr int32_t kMaxLevels = 1000;   // command levels one menu session may run

// The file's requests as the OUT reader stores them: records upward, their list downward.
void StoreRequests(const linout::PointFile &pf) {
  // A record is kind, result position, code, m, m element codes, n, then three words per port: 5 +
  // m + 3 n in all. With n = 2 and no codes that is 11 words, so records start at 30000 and 30011,
  // and list words 40000 and 39999 hold those positions.
  CompiledCircuit &cc = circuit();
  int32_t r = kRequestPos, list = kListPos;
  linCtl().OutListStart = pf.requests.empty() ? 0 : kListPos;
  for (const linout::Request &q : pf.requests) {
    cc.at(list--) = static_cast<float>(r);
    cc.at(r) = static_cast<float>(q.kind);
    cc.at(r + 1) = static_cast<float>(kResultPos);
    cc.at(r + 2) = static_cast<float>(q.code);
    const int32_t m = static_cast<int32_t>(pf.gd.size());
    cc.at(r + 3) = static_cast<float>(m);
    for (int32_t i = 0; i < m; ++i)
      cc.at(r + 4 + i) = static_cast<float>(pf.gd[static_cast<size_t>(i)]);
    cc.at(r + 4 + m) = static_cast<float>(pf.n);
    for (int32_t i = 0; i < pf.n; ++i) {
      cc.at(r + 5 + m + 3 * i) = 1.0f;
      cc.at(r + 6 + m + 3 * i) = pf.terms[static_cast<size_t>(i)].real();
      cc.at(r + 7 + m + 3 * i) = pf.terms[static_cast<size_t>(i)].imag();
    }
    r += 5 + m + 3 * pf.n;
  }
  // A zero closes the list below its last entry, since no record can start at position 0.
  cc.at(list) = 0.0f;
}

// A status a level left: reported (once) and cleared, so that the next level runs.
bool ReportLeft() {
  common::ErrorWords &e = common::errorWords();
  if (e.status == 0)
    return false;
  if (common::fileBlk().errorReported == 0)
    common::RptErr(common::kSevError, common::msgkey::kLinOutTable, nullptr);
  // errorReported is cleared with the status; left set, it would silence the general error of the
  // next level.
  e.status = 0;
  e.detail = 0;
  common::fileBlk().errorReported = 0;
  return true;
}

int Menu(const linout::PointFile &pf) {
  Setup(pf, 0);
  circuit().runMode = 1;
  StoreRequests(pf);
  ScrInit();
  scratchStore().nextRecord = 1;
  // StorePoint overwrites the same block each time, so every point must be put into the scratch
  // store before the next is written. Tables chosen later read them back by record number, as
  // often as they are asked for.
  for (size_t k = 0; k < pf.points.size(); ++k) {
    StorePoint(pf, k);
    ScrPutPt();
    if (common::errorWords().status != 0)
      return Finish();
  }
  outReq() = OutReq{};
  common::commandStack() = common::CommandStack{};
  common::fileBlk().errorReported = 0;
  bool failed = false;
  OutCmd(0);
  failed |= ReportLeft();
  // The bound ends a session whose commands keep leading to further ones.
  for (int32_t levels = 0; levels < kMaxLevels; ++levels) {
    common::PopNxt();
    const int32_t code = common::commandStack().current.code;
    if (code == common::kCommandEnd)
      break;
    if (code == 3) {
      const OutReq &req = outReq();
      // A table runs only for a screen request with a circuit and a code from kOutS to kOutSdB;
      // any other request under this command is passed over.
      if (req.display == kDispScreen && req.code >= kOutS && req.code <= kOutSdB && req.circuit != 0) {
        failed |= TableRows(req.code, pf, true) != 0;
      }
    } else if (code == 21) {
      OutCmd(1);
    } else if (code == 22) {
      LinOutMenu();
    }
    failed |= ReportLeft();
  }
  return failed ? kFailed : 0;
}

} // namespace

int main(int argc, char **argv) {
  if (int status = 0; !kCommandLine.Check(argc, argv, status))
    return status;
  qjeng::InitEngine();
  if (argc < 3)
    return Usage();
  const std::string_view mode = argv[1];
  int32_t code = 0;
  std::string path;
  if (mode == "table" && argc == 4) {
    if (!ParseCode(argv[2], code)) {
      std::fprintf(stderr, "linout: unknown output code '%s'\n", argv[2]);
      return Usage();
    }
    path = argv[3];
  } else if (mode == "menu" && argc == 3) {
    path = argv[2];
  } else {
    return Usage();
  }
  linout::PointFile pf;
  std::string error;
  if (!kCommandLine.InputReadable(path))
    return kFailed;
  gPointFileName = std::filesystem::path(path).filename().string();
  if (!linout::ReadPointFile(path, pf, error)) {
    std::fprintf(stderr, "linout: %s\n", error.c_str());
    return kFailed;
  }
  // Text marked noNewLine leaves its line open. The flush makes such a prompt visible before the
  // program waits for an answer, as stdout may hold back an unfinished line.
  common::SetScreenSink([](bool noNewLine, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (!noNewLine)
      std::fputc('\n', stdout);
    std::fflush(stdout);
  });
  common::msg_add_client(&PrintMessages);
  int rc = kFailed;
  try {
    rc = mode == "table" ? Table(code, pf) : Menu(pf);
  } catch (const common::EngineAbort &) {
    // A System message (a dialogue cut short, say) ends the tables; it was printed.
    rc = kFailed;
  }
  std::fflush(stdout);
  return rc;
}
