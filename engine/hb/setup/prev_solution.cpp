// The previous-solution store and the variables file.
#include "engine/hb/setup/prev_solution.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <complex>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "common/files/file_block.h"
#include "common/files/units.h"
#include "common/fmt/edit_format.h"
#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "common/reader/line_reader.h"
#include "common/text/text.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/options/run_options.h"
#include "engine/core/services/beside_files.h"
#include "engine/core/services/run_names.h"
#include "engine/hb/setup/init_guess.h"
#include "platform/safe_file.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

// The file is read line by line; a file larger than any real one is not read at all.
constexpr std::uintmax_t kVarFileLimit = platform::kInputFileLimit;
// Harmonic indices beyond this are no line of any plan.
constexpr double kMaxIndex = 1000.0;

PrevSolutionStore gStore;

PrevSolGroup *GroupOf(int32_t n) {
  for (PrevSolGroup &g : gStore.groups)
    if (g.state == n)
      return &g;
  return nullptr;
}

} // namespace

PrevSolutionStore &prevSolutionStore() { return gStore; }

// ---- the store

void prevsol_clear() { gStore = PrevSolutionStore{}; }
void prevsol_reset() { prevsol_clear(); }

int32_t prevsol_add_var(int32_t n) {
  if (n < 1 || n > kMaxPrevSolState || static_cast<int32_t>(gStore.groups.size()) >= kMaxPrevSolGroups)
    return -1;
  gStore.groups.push_back({n, {}});
  return 0;
}

int32_t prevsol_add_harm(int32_t n, int32_t kind, int32_t k1, int32_t k2, int32_t k3, double value,
                         double second, double third) {
  PrevSolGroup *g = GroupOf(n);
  if (g == nullptr || static_cast<int32_t>(g->entries.size()) >= kMaxPrevSolEntries)
    return -1;
  const auto position = static_cast<int32_t>(g->entries.size()) + 1;
  g->entries.push_back({position, kind, {k1, k2, k3}, value, second, third});
  return 0;
}

void prevsol_set_freq(double f) { gStore.frequency = f; }

void prevsol_count(int32_t &groups, int32_t &hasFrequency, int32_t &status) {
  groups = static_cast<int32_t>(gStore.groups.size());
  hasFrequency = gStore.frequency >= 0.0 ? 1 : 0;
  status = 0;
}

void prevsol_var_size(int32_t i, int32_t &count, int32_t &status) {
  status = 0;
  if (i < 1 || i > static_cast<int32_t>(gStore.groups.size())) {
    status = -1;
    return;
  }
  count = static_cast<int32_t>(gStore.groups[static_cast<size_t>(i - 1)].entries.size());
}

void prevsol_get_harm(int32_t i, int32_t j, int32_t &n, int32_t &kind, int32_t &k1, int32_t &k2, int32_t &k3,
                      double &second, double &value, double &third, double &secondAgain, int32_t &status) {
  status = -1;
  if (i < 1 || i > static_cast<int32_t>(gStore.groups.size()))
    return;
  const PrevSolGroup &g = gStore.groups[static_cast<size_t>(i - 1)];
  if (j < 1 || j > static_cast<int32_t>(g.entries.size()))
    return;
  const PrevSolHarm &e = g.entries[static_cast<size_t>(j - 1)];
  n = g.state;
  kind = e.kind;
  k1 = e.k[0], k2 = e.k[1], k3 = e.k[2];
  second = secondAgain = e.second;
  value = e.value;
  third = e.third;
  status = 0;
}

void prevsol_get_freq(double &f, int32_t &status) {
  f = gStore.frequency;
  status = 0;
}

// ---- the file

std::string VarFilePath() {
  common::SetWrkExt(kVarFileSuffix);
  return BesideCircuit(common::trimmedRight(common::fileBlk().workName));
}

std::string VarFileText() {
  const int32_t S = HbStateCount();
  const HbSpectrum &sp = hbSpectrum();
  const int32_t H = std::clamp(sp.lines, 0, kMaxSpectralLines);
  const int32_t tones = hbCtl().tones;
  const auto E = [](double v) { return " " + common::fmtE(v, 19, 13); };
  std::string text;
  for (int32_t k = 1; k <= S; ++k) {
    const PortSpectrum &s = portState().at(k);
    DcLimit &lim = dcLimitTable().at(k);
    lim.lo = std::min(lim.lo, s.dc);
    lim.hi = std::max(lim.hi, s.dc);
    text += "V " + common::fmtI(k, 3) + "\n";
    text += "   H   0   0   0   OPT ";
    if (IsOn(lim.limited))
      text += E(lim.lo) + E(lim.hi);
    text += E(s.dc) + "\n";
    for (int32_t j = 1; j <= H; ++j) {
      const LineIndices &ki = sp.harmonics[static_cast<size_t>(j)];
      const std::complex<double> x = s.line(j);
      const double magnitude = std::abs(x);
      const double phase = magnitude == 0.0 ? 0.0 : std::arg(x) * common::kDegPerRad;
      text += "   H" + common::fmtI(ki[0], 4) + common::fmtI(tones >= 2 ? ki[1] : 0, 4) +
              common::fmtI(tones >= 3 ? ki[2] : 0, 4) + "   OPT " + E(magnitude) + " " +
              common::fmtF(phase, 19, 13) + "\n";
    }
  }
  text += "F " + common::fmtE(hbState().toneFreq[0], 18, 11) + "\n";
  text += "END\n";
  return text;
}

bool VarFileIsOurs(std::string_view head, bool /*whole*/) {
  std::string_view first = FirstLine(head);
  first.remove_prefix(std::min(first.find_first_not_of(" \t"), first.size()));
  if (first.size() < 3 || (first[1] != ' ' && first[1] != '\t'))
    return false;
  const char key = static_cast<char>(first[0] | 0x20);
  std::string_view rest = first.substr(2);
  rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
  if (key == 'f')
    return !rest.empty();
  const std::string_view number = rest.substr(0, rest.find_first_of(" \t\r;"));
  return key == 'v' && !number.empty() && number.find_first_not_of("0123456789") == std::string_view::npos;
}

void WriteVarFile(int32_t &status) {
  status = 0;
  const std::string path = VarFilePath();
  // Only over a solution file of ours: the run goes on without one otherwise.
  if (!MayWriteBeside(path, "solution file", VarFileIsOurs, kVarHeadBytes, common::kSevWarning))
    return;
  const std::string text = VarFileText();
  std::string reason;
  if (!platform::ReplaceCacheFileAtomically(path, text, &reason)) {
    common::msg_report_key_plain(common::kSevError, mk::kFileWriteFailedWhy, path, reason);
    status = 1;
  }
}

namespace {

// The lines of the file, each read from the fields the line reader left; the current group's
// state carries from line to line.
class VarFileReader {
public:
  // What a line asks: go on, the end was read, or a reported error.
  enum class Step { kNext, kEnd, kFailed };

  Step read(int32_t count, int32_t lineNumber) {
    line_ = lineNumber;
    const common::FieldTable &ft = common::fieldTable();
    const std::string_view word = ft.text(1);
    if (common::KeyEq(word, "v") == common::kTrue)
      return group(count);
    if (common::KeyEq(word, "h") == common::kTrue)
      return entry(count);
    if (common::KeyEq(word, "f") == common::kTrue) {
      double f = 0.0;
      if (count < 2 || !number(2, f))
        return bad(mk::kVarFileLine);
      prevsol_set_freq(f);
      return Step::kNext;
    }
    if (common::KeyEq(word, "end") == common::kTrue)
      return Step::kEnd;
    return Step::kNext;
  }

private:
  static bool number(int32_t k, double &out) {
    const common::FieldTable &ft = common::fieldTable();
    if (!ft.isNumber(k) || !std::isfinite(ft.value(k)))
      return false;
    out = ft.value(k);
    return true;
  }

  Step bad(int32_t key) {
    common::MsgRptI(key, common::kSevError, common::kModeDeliver, common::kAbsentText, line_);
    return Step::kFailed;
  }

  Step group(int32_t count) {
    double n = 0.0;
    if (count < 2 || !number(2, n) || n < 1.0 || n >= kMaxPrevSolState + 1.0)
      return bad(mk::kVarFileLine);
    state_ = static_cast<int32_t>(n);
    return prevsol_add_var(state_) == 0 ? Step::kNext : bad(mk::kVarFileLine);
  }

  Step entry(int32_t count) {
    const common::FieldTable &ft = common::fieldTable();
    if (count < 6 || state_ == 0)
      return bad(mk::kVarFileLine);
    std::array<int32_t, 3> k{};
    for (int32_t m = 0; m < 3; ++m) {
      double x = 0.0;
      if (!number(2 + m, x) || std::fabs(x) > kMaxIndex)
        return bad(mk::kVarFileLine);
      k[static_cast<size_t>(m)] = static_cast<int32_t>(x);
    }
    const std::string_view kindWord = ft.text(5);
    int32_t kind = 0;
    if (common::KeyEq(kindWord, "fix") == common::kTrue)
      kind = kEntryFixed;
    else if (common::KeyEq(kindWord, "opt") == common::kTrue)
      kind = kEntryOptimised;
    else
      return bad(mk::kVarFileKind);
    const bool dc = k[0] == 0 && k[1] == 0 && k[2] == 0;
    const bool fits = dc ? (count == 6 || (kind == kEntryOptimised && count == 8)) : count == 7;
    std::array<double, 3> v{};
    if (!fits)
      return bad(mk::kVarFileLine);
    for (int32_t m = 6; m <= count; ++m)
      if (!number(m, v[static_cast<size_t>(m - 6)]))
        return bad(mk::kVarFileLine);
    double value = v[0], second = v[1], third = 0.0;
    if (dc && count == 8) {
      value = v[2], second = v[0], third = v[1];
      if (value < second || value > third) {
        common::MsgRptI(mk::kVarFileDcLimit, common::kSevError, common::kModeDeliver,
                        value < second ? "less than the lower limit" : "greater than the upper limit",
                        state_);
        return Step::kFailed;
      }
    }
    if (prevsol_add_harm(state_, kind, k[0], k[1], k[2], value, second, third) != 0)
      return bad(mk::kVarFileLine);
    return Step::kNext;
  }

  int32_t line_ = 0;
  int32_t state_ = 0; // the state of the current group (0 before the first)
};

// Why the file at path is not read as a variables file: a link (never read through), anything but
// a regular file, one beyond the limit, or the system's reason; empty when it may be read.
std::string WhyNotRead(const std::string &path, std::uintmax_t limit) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0)
    return std::strerror(errno);
  if (S_ISLNK(st.st_mode))
    return "it is a symbolic link, which a run does not read through";
  if (S_ISDIR(st.st_mode))
    return "it is a folder";
  if (!S_ISREG(st.st_mode))
    return "it is no regular file but a FIFO, a device or a socket";
  if (static_cast<std::uintmax_t>(st.st_size) > limit)
    return "it is larger than " + std::to_string(limit >> 20) + " MiB";
  return {};
}

} // namespace

void ReadVarFile(int32_t &status) {
  status = 0;
  if (optionTruncated(runOptions().prevsol) == 0)
    return;
  const std::string path = VarFilePath();
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
    common::MsgRptI(mk::kVarFileMissing, common::kSevWarning, common::kModeDeliver, path);
    status = -1;
    return;
  }
  common::UnitClose(kVarFileUnit);
  common::UnitOpenSpec spec{common::UnitStatus::Old};
  spec.noFollow = true;
  std::string why = WhyNotRead(path, kVarFileLimit);
  if (why.empty() && common::UnitOpen(kVarFileUnit, path, spec) != common::kIoStatOk)
    why = std::strerror(errno);
  if (!why.empty()) {
    common::MsgRptD(mk::kVarFileUnreadable, common::kSevWarning, common::kModeDeliver, path, why);
    status = -1;
    return;
  }
  prevsol_clear();
  int32_t reset = 0;
  common::RdLine(common::kRdResetUnit, reset);
  VarFileReader reader;
  VarFileReader::Step step = VarFileReader::Step::kNext;
  for (int32_t line = 1; step == VarFileReader::Step::kNext; ++line) {
    int32_t count = 0;
    common::RdLine(kVarFileUnit, count);
    if (count < 0) {
      common::MsgRptI(mk::kVarFileNoEnd, common::kSevError, common::kModeDeliver, path);
      step = VarFileReader::Step::kFailed;
      break;
    }
    if (count > 0)
      step = reader.read(count, line);
  }
  if (step == VarFileReader::Step::kFailed)
    status = -1;
  common::RdLine(common::kRdResetUnit, reset);
  const int32_t closed = common::UnitClose(kVarFileUnit);
  if (closed != common::kIoStatOk)
    common::RptIOErr(kVarFileUnit, closed);
}

} // namespace qjeng
