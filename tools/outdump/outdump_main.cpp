// outdump: the records of a harmonic-balance results file as the writer laid them out (engine
// objects linked statically).
//   outdump FILE   one line per record, "ID (LENGTH) ITEMS": the record's id from a walk of the
//                  file's record order that its counts drive, the number of data bytes, and the
//                  typed items ("I4 1999 R8 8.5"; the counts as name=value pairs). A record that
//                  does not fit its place prints "?? N bytes" and ends the walk.
// Exit 0 when the walk reaches the end of the file exactly, 1 for broken framing, a record that
// does not fit, a file that ends inside a block or holds another number of point blocks than its
// header gives, 2 for a command line it does not take.
#include <charconv>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "common/text/text.h"
#include "engine/api/engine_init.h"
#include "engine/core/results/results_format.h"
#include "engine/core/results/results_record.h"
#include "tools/cli.h"

namespace {

using qjeng::CountItem;
using qjeng::RecordCursor;

constexpr int kUsage = 2;
constexpr int kFailed = 1;
constexpr std::size_t kMaxFileBytes = std::size_t{256} << 20;
constexpr const char *kUsageText = "usage: outdump FILE\n"
                                   "  prints each record of a harmonic-balance results file as\n"
                                   "  \"ID (LENGTH) ITEMS\"; exit 1 when the file does not fit its layout\n";

enum class Item { I4, L4, R8, C16, CH80, CHAR4 };
constexpr int32_t width(Item t) {
  switch (t) {
  case Item::R8:
    return qjeng::kR8Bytes;
  case Item::C16:
    return qjeng::kC16Bytes;
  case Item::CH80:
    return qjeng::kCh80Bytes;
  default:
    return qjeng::kI4Bytes;
  }
}
constexpr std::string_view typeName(Item t) {
  constexpr std::string_view names[] = {"I4", "L4", "R8", "C16", "CH80", "CHAR4"};
  return names[static_cast<int>(t)];
}

std::string number(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

struct Failure {}; // ends the walk

class Walk {
public:
  explicit Walk(std::vector<std::byte> file) : file_(std::move(file)) {}

  bool atEnd() const { return at_ == file_.size(); }
  // The data length of the next record, -1 when no length word follows.
  int32_t nextLength() const { return file_.size() - at_ < 4 ? -1 : lengthAt(at_); }

  // The next record, framed by its two length words; broken framing ends the walk.
  std::span<const std::byte> next() {
    if (file_.size() - at_ < 4)
      return fail("the file ends inside a length word at byte " + std::to_string(at_));
    const int32_t n = lengthAt(at_);
    if (n < 0 || file_.size() - at_ - 4 < static_cast<std::size_t>(n) + 4)
      return fail("broken framing at byte " + std::to_string(at_));
    if (lengthAt(at_ + 4 + static_cast<std::size_t>(n)) != n)
      return fail("the trailing length of the record at byte " + std::to_string(at_) + " differs");
    std::span<const std::byte> r(file_.data() + at_ + 4, static_cast<std::size_t>(n));
    at_ += 8 + static_cast<std::size_t>(n);
    return r;
  }

  // One record of the given items; its values come back through the cursor handed to `use`.
  std::vector<double> expect(std::string_view id, const std::vector<Item> &items) {
    if (atEnd()) {
      std::fprintf(stderr, "Error: the file ends where %.*s should follow\n", static_cast<int>(id.size()),
                   id.data());
      throw Failure{};
    }
    const std::span<const std::byte> r = next();
    std::size_t want = 0;
    for (Item t : items)
      want += static_cast<std::size_t>(width(t));
    if (want != r.size()) {
      std::printf("?? %zu bytes\n", r.size());
      std::fprintf(stderr, "Error: the record of %zu bytes does not fit %.*s (%zu bytes)\n", r.size(),
                   static_cast<int>(id.size()), id.data(), want);
      throw Failure{};
    }
    RecordCursor c(r);
    std::vector<double> values;
    std::string line = std::string(id) + " (" + std::to_string(r.size()) + ")";
    const bool counts = id == "S2";
    Item last = Item::CHAR4;
    bool first = true;
    int32_t position = 0;
    for (Item t : items) {
      ++position;
      line += ' ';
      if (counts)
        line += std::string(qjeng::countName(position)) + "=";
      else if (first || t != last)
        line += std::string(typeName(t)) + " ";
      first = false;
      last = t;
      switch (t) {
      case Item::I4:
      case Item::CHAR4: {
        const int32_t v = c.getI4();
        values.push_back(v);
        line += std::to_string(v);
        break;
      }
      case Item::L4: {
        const bool v = c.getL4();
        values.push_back(v ? 1 : 0);
        line += v ? "T" : "F";
        break;
      }
      case Item::R8: {
        const double v = c.getR8();
        values.push_back(v);
        line += number(v);
        break;
      }
      case Item::C16: {
        const std::complex<double> v = c.getC16();
        values.push_back(v.real());
        line += "(" + number(v.real()) + "," + number(v.imag()) + ")";
        break;
      }
      case Item::CH80:
        values.push_back(0);
        line += "\"" + std::string(common::trimmedRight(c.getCh80())) + "\"";
        break;
      }
    }
    std::puts(line.c_str());
    return values;
  }

private:
  int32_t lengthAt(std::size_t at) const {
    uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
      v |= static_cast<uint32_t>(std::to_integer<uint8_t>(file_[at + i])) << (8 * i);
    return static_cast<int32_t>(v);
  }
  std::span<const std::byte> fail(const std::string &why) {
    std::fprintf(stderr, "Error: %s\n", why.c_str());
    throw Failure{};
  }

  std::vector<std::byte> file_;
  std::size_t at_ = 0;
};

std::vector<Item> repeat(Item t, int32_t n) {
  return std::vector<Item>(static_cast<std::size_t>(std::max(n, 0)), t);
}
std::vector<Item> join(std::initializer_list<std::vector<Item>> parts) {
  std::vector<Item> all;
  for (const auto &p : parts)
    all.insert(all.end(), p.begin(), p.end());
  return all;
}

// A count the walk sizes a list with: refused beyond what a file of the writer can hold.
int32_t sized(double v, int32_t limit, std::string_view name) {
  if (v < 0 || v > limit) {
    std::fprintf(stderr, "Error: %.*s is %.0f, outside 0..%d\n", static_cast<int>(name.size()), name.data(),
                 v, limit);
    throw Failure{};
  }
  return static_cast<int32_t>(v);
}

constexpr int32_t kListLimit = 1 << 20;

struct Circuit {
  bool current = false;
  int32_t n = 0, w = 0;
};

void walkFile(Walk &w) {
  // The header, with the point count when the engine's writer completed the file.
  const bool counted = w.nextLength() == qjeng::kResultsHeaderBytes + qjeng::kI4Bytes;
  const std::vector<double> header = w.expect("S1", counted ? std::vector<Item>{Item::I4, Item::R8, Item::I4}
                                                            : std::vector<Item>{Item::I4, Item::R8});
  const int32_t year = static_cast<int32_t>(header[0]);
  const double version = header[1];
  std::vector<Item> countItems = repeat(Item::I4, qjeng::kCountItems);
  countItems[qjeng::countIndex(CountItem::circuitUpdateFlag)] = Item::L4;
  countItems[qjeng::countIndex(CountItem::reservedReal)] = Item::R8;
  const std::vector<double> c = w.expect("S2", countItems);
  const auto count = [&](CountItem item, int32_t limit = kListLimit) {
    return sized(c[static_cast<std::size_t>(qjeng::countIndex(item))], limit,
                 qjeng::countName(static_cast<int32_t>(item)));
  };
  const int32_t outputs = count(CountItem::outputCount), H = count(CountItem::lineCount, 31);
  const int32_t states = count(CountItem::stateCount), ports = count(CountItem::portCount);
  const int32_t aux = count(CountItem::auxCount), devicePorts = count(CountItem::devicePortCount);
  const int32_t entries = count(CountItem::sourceEntryCount), dcPorts = count(CountItem::dcSourcePortCount);
  const int32_t sweeps = count(CountItem::sweepCount), devices = count(CountItem::deviceCount);
  const int32_t udm = count(CountItem::udmInstanceCount), sources = count(CountItem::sourceCount);
  const int32_t circuits = count(CountItem::circuitCount), names = count(CountItem::nameCount);
  const bool noise = count(CountItem::noiseFlag) != 0, linSs = count(CountItem::linSsFlag) != 0;
  const int32_t acpr = count(CountItem::acprPortCount), vlen = count(CountItem::vectorLength);
  const int32_t optVars = count(CountItem::paramUnknownCount);
  const bool acprOn = acpr > 0 && qjeng::gateOpen(year, version, qjeng::kGateAcpr);

  if (acprOn) {
    w.expect("S3", {Item::I4, Item::R8, Item::R8});
    if (qjeng::gateOpen(year, version, qjeng::kGateAcprExtra))
      w.expect("S4", repeat(Item::R8, 4));
  }
  if (qjeng::gateOpen(year, version, qjeng::kGateUdmNoise)) {
    const int32_t U = sized(w.expect("S5", {Item::I4, Item::I4})[1], kListLimit, "families");
    for (int32_t f = 0; f < U; ++f)
      w.expect("S6", {Item::I4, Item::I4});
    for (int32_t f = 0; f < U; ++f) {
      const std::vector<double> vp = w.expect("S7", {Item::I4, Item::I4});
      const int32_t chars = sized(vp[0], kListLimit, "names") + sized(vp[1], kListLimit, "names");
      for (int32_t k = 0; k < chars; ++k)
        w.expect("S7", {Item::CHAR4});
    }
  }
  for (int32_t k = 0; k < names; ++k)
    w.expect("S8", {Item::CH80});
  std::vector<int32_t> kinds;
  for (int32_t k = 2; k <= outputs; ++k)
    kinds.push_back(static_cast<int32_t>(w.expect("S9", repeat(Item::I4, 10))[0]));
  std::vector<Item> lineItems;
  for (int32_t l = 0; l < H; ++l)
    lineItems = join({lineItems, {Item::I4, Item::I4, Item::I4, Item::R8}});
  const auto lines = [&](std::string_view id, std::string_view primed) {
    if (H >= 1)
      w.expect(id, lineItems);
    else if (linSs)
      w.expect(primed, {Item::R8});
  };
  lines("S10", "S10'");
  if (entries > 0)
    w.expect("S11", repeat(Item::I4, 2 * entries));
  if (sources > 0)
    w.expect("S12", repeat(Item::I4, sources));
  if (dcPorts > 0)
    w.expect("S13", repeat(Item::I4, dcPorts));
  if (ports > 0) {
    w.expect("S14", repeat(Item::I4, ports));
    w.expect("S14", repeat(Item::I4, ports));
  }
  if (devices > 0)
    w.expect("S15", repeat(Item::I4, devices));
  for (int32_t k = 0; sweeps > 0 && k < 5; ++k)
    w.expect("S16", repeat(Item::I4, sweeps));
  if (ports > 0)
    w.expect("S17", repeat(Item::R8, ports));
  for (std::string_view id : {"S18", "S19"}) {
    const int32_t n = sized(w.expect(id, {Item::I4})[0], kListLimit, id);
    w.expect(id, repeat(Item::I4, n));
  }
  for (int32_t k = 0; udm > 0 && k < 3; ++k)
    w.expect("S20", repeat(Item::I4, udm + 1));
  w.expect("S21", {Item::CH80});
  for (int32_t k = 0; k < states + ports; ++k)
    w.expect("S22", {Item::CH80});
  if (acprOn)
    w.expect("S23", repeat(Item::I4, acpr));
  std::vector<Circuit> walked;
  std::vector<int32_t> deviceVoltages;
  if (linSs) {
    w.expect("S24", {Item::R8});
    if (devices > 0)
      for (double v : w.expect("S24", repeat(Item::I4, devices)))
        deviceVoltages.push_back(sized(v, 3, "controlling voltages"));
    for (int32_t k = 0; k < circuits; ++k) {
      w.expect("S24", {Item::CH80});
      const std::vector<double> head = w.expect("S24", {Item::I4, Item::I4, Item::I4});
      Circuit ck{head[0] == 1, sized(head[1], 1000, "circuit ports"), sized(head[2], 1000, "circuit size")};
      if (ck.n > 0) {
        w.expect("S24", repeat(Item::I4, 2 * ck.n));
        w.expect("S24", repeat(Item::I4, 2 * ck.n));
      }
      const std::vector<double> parts = w.expect("S24", {Item::I4, Item::I4, Item::I4});
      for (int32_t g = 0; g < 2; ++g)
        for (int32_t i = 0; i < sized(parts[static_cast<std::size_t>(g)], kListLimit, "elements"); ++i) {
          const int32_t m = sized(w.expect("S24", {Item::I4})[0], 8, "mapped nodes");
          if (m > 0)
            w.expect("S24", repeat(Item::I4, m));
        }
      for (int32_t i = 0; i < sized(parts[2], kListLimit, "bias elements"); ++i) {
        if (ck.current)
          w.expect("S24", {Item::CH80});
        w.expect("S24", {Item::I4, Item::I4});
      }
      walked.push_back(ck);
    }
  }
  if (acprOn)
    for (int32_t k = 0; k < 2; ++k)
      w.expect("S25", repeat(Item::R8, vlen));
  w.expect("S26", repeat(Item::I4, 3));
  if (ports > 0)
    w.expect("S27", repeat(Item::C16, ports));

  const std::vector<Item> group = join({{Item::R8}, repeat(Item::C16, H)});
  int32_t blocks = 0;
  while (!w.atEnd()) {
    ++blocks;
    const int32_t iterations = static_cast<int32_t>(
        w.expect(sweeps > 0 ? "P1'" : "P1", join({{Item::I4, Item::R8}, repeat(Item::R8, sweeps)}))[0]);
    w.expect(H >= 1 ? "P2'" : "P2", repeat(Item::I4, 1 + H));
    w.expect("P3", {Item::R8});
    for (int32_t kind : kinds)
      w.expect("P3", kind == 3 || kind == 5 ? repeat(Item::R8, 3) : std::vector<Item>{Item::R8});
    lines("P4", "P4");
    for (auto [id, n] : {std::pair<const char *, int32_t>{"P5", states},
                         {"P6", ports},
                         {"P7", states},
                         {"P8", ports},
                         {"P9", devicePorts},
                         {"P10", aux}})
      for (int32_t k = 0; k < n; ++k)
        w.expect(id, group);
    if (dcPorts > 0)
      w.expect("P11", repeat(Item::R8, dcPorts));
    if (entries > 0) {
      w.expect("P12", repeat(Item::C16, entries));
      w.expect("P12", repeat(Item::R8, entries));
    }
    if (acprOn) {
      w.expect("P13", {Item::R8});
      w.expect("P13", {Item::I4});
      for (int32_t k = 0; k < 2 * acpr; ++k)
        w.expect("P13", {Item::R8});
    }
    if (noise && qjeng::gateOpen(year, version, qjeng::kGateUdmNoise)) {
      w.expect("P14", {Item::R8});
      for (int32_t k = 0; k < outputs; ++k)
        for (int32_t i = 0; i < 3 + devices; ++i)
          w.expect("P14", {Item::R8});
    }
    if (linSs && iterations > 0)
      for (const Circuit &ck : walked) {
        w.expect("P15", {Item::I4, Item::I4});
        const auto rows = [&](int32_t n) {
          for (int32_t i = 0; i < n; ++i)
            w.expect("P15", repeat(Item::C16, n));
        };
        if (ck.current) {
          rows(ck.n);
          if (noise && ck.n >= 1)
            rows(ck.n);
          for (int32_t v : deviceVoltages) {
            rows(v);
            if (noise)
              rows(v);
          }
          continue;
        }
        rows(ck.w);
        if (noise) {
          w.expect("P15", repeat(Item::C16, ck.w));
          for (int32_t len = ck.w - 1; len >= 1; --len)
            w.expect("P15", repeat(Item::R8, len));
        }
      }
    if (optVars > 0)
      w.expect("P16", repeat(Item::C16, optVars));
  }
  if (counted && header[2] < 0) {
    std::fprintf(stderr, "Error: the file was never completed (its header gives no point count)\n");
    throw Failure{};
  }
  if (counted && header[2] != blocks) {
    std::fprintf(stderr, "Error: the header gives %.0f points, the file holds %d\n", header[2], blocks);
    throw Failure{};
  }
}

bool readFile(const std::string &path, std::vector<std::byte> &out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    tools::ReportCannotOpen("outdump", path, S_ISDIR(st.st_mode) ? "it is a directory" : nullptr);
    return false;
  }
  if (static_cast<std::size_t>(st.st_size) > kMaxFileBytes) {
    const std::string reason = "it holds more than " + std::to_string(kMaxFileBytes) + " bytes";
    tools::ReportCannotOpen("outdump", path, reason.c_str());
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<char> raw(static_cast<std::size_t>(st.st_size));
  if (!in || !in.read(raw.data(), static_cast<std::streamsize>(raw.size()))) {
    tools::ReportCannotOpen("outdump", path);
    return false;
  }
  out.resize(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i)
    out[i] = static_cast<std::byte>(raw[i]);
  return true;
}

} // namespace

int main(int argc, char **argv) {
  qjeng::InitEngine();
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  int status = 0;
  if (!tools::CommandLine("outdump", kUsageText).Check(argc, argv, status))
    return status;
  if (args.size() != 1 || args[0].starts_with("-")) {
    std::fputs(kUsageText, stderr);
    return kUsage;
  }
  std::vector<std::byte> file;
  if (!readFile(std::string(args[0]), file))
    return kFailed;
  Walk w(std::move(file));
  try {
    walkFile(w);
  } catch (const Failure &) {
    return kFailed;
  }
  return 0;
}
