// SPICE's dot-lines and what a circuit file writes in their place.
#include "engine/input/spice_lines.h"

#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "common/reader/line_reader.h"
#include "common/text/text.h"
#include "engine/input/reader.h"

namespace qjeng {

namespace {

struct SpiceLine {
  std::string_view word;
  std::string_view equivalent;
};

constexpr std::string_view kAnalysis =
    "the FREQ block lists the frequencies of a linear run (step 1ghz 3ghz 1ghz) or the tone and "
    "harmonics of harmonic balance (harm 5 and 100mhz), and the qjeng command chooses the analysis "
    "(qjeng linear FILE, qjeng nonlinear FILE 5)";
constexpr std::string_view kOutput =
    "the OUT block says what a linear run shows (pri amp s), the NOUT block what harmonic balance "
    "shows (po2<h1> db), and qjeng trace evaluates any response expression";
constexpr std::string_view kOptions =
    "control options stand in the CTRL block, one name and value a line (maxiter 200), and the "
    "ambient temperature at the top of the file (tambient: 27cel)";
constexpr std::string_view kInclude =
    "a circuit file reads no other circuit file; model cards and libraries of them stand in the DATA "
    "block (.model, .lib NAME)";

constexpr SpiceLine kSpiceLines[] = {
    {".end", "a circuit file ends without such a line: leave it out"},
    {".ends", "a circuit block ends with its port line (amp: 2por 1 2) and end"},
    {".subckt", "a circuit is a blk block of element lines that ends with its port line (amp: 2por 1 2) and "
                "end; another block uses it by its name (amp 3 4)"},
    {".param", "a named value stands at the top of the file as NAME: VALUE (r0: 50), and an element takes "
               "it by its name (res 1 2 r=r0)"},
    {".func", "an equation stands at the top of the file as NAME: (EXPRESSION), in parentheses"},
    {".options", kOptions},
    {".option", kOptions},
    {".temp", "the ambient temperature stands at the top of the file (tambient: 27cel)"},
    {".model", "model cards stand in the DATA block (.model d1 d (is=1e-14)), and an element names one "
               "with mod="},
    {".lib", "libraries of model cards are read in the DATA block (.lib NAME)"},
    {".include", kInclude},
    {".inc", kInclude},
    {".ac", kAnalysis},
    {".dc", kAnalysis},
    {".tran", kAnalysis},
    {".op", kAnalysis},
    {".noise", kAnalysis},
    {".disto", kAnalysis},
    {".pz", kAnalysis},
    {".sens", kAnalysis},
    {".tf", kAnalysis},
    {".sp", kAnalysis},
    {".print", kOutput},
    {".plot", kOutput},
    {".probe", kOutput},
    {".save", kOutput},
    {".four", kOutput},
    {".meas", kOutput},
    {".measure", kOutput},
    {".control", kOutput},
    {".endc", kOutput},
    {".ic", "the NVAR block gives harmonic balance the starting values of device voltages"},
    {".nodeset", "the NVAR block gives harmonic balance the starting values of device voltages"},
    {".global", "every block has nodes of its own, with node 0 ground in each; a block joins the one that "
                "uses it at its ports"},
};

constexpr std::string_view kOtherDotLine = "a circuit file takes no line that begins with a dot, but for the "
                                           ".model and .lib cards of its DATA block";

} // namespace

std::string_view SpiceLineEquivalent(std::string_view word) {
  if (word.size() < 2 || word.front() != '.')
    return {};
  for (const SpiceLine &line : kSpiceLines)
    if (common::KeyEq(word, line.word) == common::kTrue)
      return line.equivalent;
  return kOtherDotLine;
}

bool ReportSpiceLine(int32_t k) {
  const std::string_view word = common::fieldTable().text(k);
  const std::string_view equivalent = SpiceLineEquivalent(word);
  if (equivalent.empty())
    return false;
  const common::MessageArg args[] = {common::MessageArg::Text(word), common::MessageArg::Text(equivalent)};
  ReportAtField(k, common::msgkey::kRdSpiceLine, args, ErrAction::kCount);
  return true;
}

} // namespace qjeng
