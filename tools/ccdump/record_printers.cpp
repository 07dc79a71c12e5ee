// The block records as ccdump prints them: the frequency set, the analysis type and the tones.
#include "tools/ccdump/record_printers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/hb/setup/nl_records.h"
#include "engine/hb/setup/source_values.h"
#include "engine/input/blocks/freq_block.h"
#include "engine/input/elements/nl_circuit_store.h"
#include "engine/input/reader.h"
#include "tools/ccdump/data_printers.h"

namespace ccdump {

namespace {

using qjeng::circuit;
using qjeng::kCompiledCircuitWords;

constexpr int32_t kValuesPerLine = 8;
constexpr int32_t kMaxListed = 5000;

bool Inside(int32_t pos) { return pos >= 1 && pos <= kCompiledCircuitWords; }
float At(int32_t pos) { return Inside(pos) ? circuit().at(pos) : 0.0f; }
int32_t Int(int32_t pos) { return static_cast<int32_t>(std::lround(At(pos))); }

std::string Num(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

// count values from pos, eight to a line.
void Values(int32_t pos, int32_t count) {
  count = std::clamp(count, 0, kMaxListed);
  std::string line;
  for (int32_t i = 0; i < count; ++i) {
    line += " " + Num(At(pos + i));
    if ((i + 1) % kValuesPerLine == 0 || i + 1 == count) {
      std::printf(" %s\n", line.c_str());
      line.clear();
    }
  }
}

void Freq(int32_t start) {
  const int32_t count = circuit().nFreq;
  std::printf("freq %d %d\n", count, start);
  Values(start, count);
}

void AnalysisType(int32_t start) {
  std::printf("anatype %d %d %d %d\n", Int(start), Int(start + 1), Int(start + 2), Int(start + 3));
}

void Tone(int32_t code, int32_t start) {
  const int32_t count = Int(start + 2);
  std::printf("tone %d %d %d %d\n", (code - 2000) / 10, Int(start), Int(start + 1), count);
  Values(start + 3, count);
}

// The output records of an OUT block in list order.
void Outputs(int32_t start) {
  for (int32_t p = start - 1, n = 0; Inside(p) && Int(p) != 0 && n < kMaxListed; --p, ++n) {
    const int32_t r = Int(p);
    const int32_t g = std::clamp(Int(r + 3), 0, 17);
    std::string line = "out " + std::to_string(Int(r)) + " " + std::to_string(Int(r + 1)) + " " +
                       std::to_string(Int(r + 2)) + " gd";
    for (int32_t i = 0; i < g; ++i)
      line += " " + std::to_string(Int(r + 4 + i));
    const int32_t ports = std::clamp(Int(r + 4 + g), 0, 23);
    line += " ports " + std::to_string(ports);
    for (int32_t k = 0; k < ports; ++k) {
      const int32_t t = r + 5 + g + 3 * k;
      line += " (" + std::to_string(Int(t)) + " " + Num(At(t + 1)) + " " + Num(At(t + 2)) + ")";
    }
    std::printf("%s\n", line.c_str());
  }
}

// A goal block: its sections, their groups and entries, and the trailer.
void Goals(int32_t code, int32_t start) {
  const int32_t trailer = Int(start - 1);
  std::printf("goals %d %d\n", code, start);
  for (int32_t l = start - 2, n = 0; Inside(l) && Int(l) != 0 && n < kMaxListed; --l, ++n) {
    const int32_t h = Int(l);
    const int32_t ports = std::clamp(Int(h + 4), 0, 9);
    std::string line = "  section " + std::to_string(Int(h)) + " " + Num(At(h + 1)) + " " + Num(At(h + 2)) +
                       " ports " + std::to_string(ports);
    for (int32_t p = 0; p < ports; ++p) {
      const int32_t t = h + 5 + 3 * p;
      line += " (" + std::to_string(Int(t)) + " " + Num(At(t + 1)) + " " + Num(At(t + 2)) + ")";
    }
    std::printf("%s\n", line.c_str());
    for (int32_t e = Int(h + 3), m = 0; Inside(e) && Int(e) != 0 && m < kMaxListed; ++e, ++m) {
      const int32_t g = Int(e);
      const int32_t goals = std::clamp(Int(g + 5), 0, 81);
      std::printf("    group %d %s %s n %d\n", Int(g), Num(At(g + 1)).c_str(), Num(At(g + 2)).c_str(), goals);
      int32_t at = g + 6;
      for (int32_t i = 0; i < goals && Inside(at + 10); ++i) {
        const int32_t w = std::clamp(Int(at + 10), 0, 81);
        std::string entry = "      goal " + std::to_string(Int(at)) + " " + std::to_string(Int(at + 1)) +
                            " " + std::to_string(Int(at + 2)) + " " + Num(At(at + 3)) + " " +
                            Num(At(at + 4)) + " w";
        for (int32_t k = 0; k < w; ++k)
          entry += " " + Num(At(at + 11 + k));
        std::printf("%s\n", entry.c_str());
        if (Int(at + 2) > 9 && At(at + 3) > 0.0f)
          PrintGoalItem(Int(at + 2), Int(at + 3));
        at += 11 + w;
      }
    }
  }
  std::printf("  trailer %d %s\n", trailer, Num(At(trailer)).c_str());
}

// Record 2100: the sources, each entry's words.
void Sources(int32_t start) {
  const int32_t n = std::clamp(Int(start - 1), 0, kMaxListed);
  std::printf("nexc %d\n", n);
  for (int32_t k = 1; k <= n; ++k) {
    const int32_t e = Int(start - 1 - k);
    const int32_t words = 17 + std::clamp(Int(e + 11), 0, kMaxListed);
    std::string line = " ";
    for (int32_t i = 0; i < words; ++i)
      line += " " + Num(At(e + i));
    std::printf("%s\n", line.c_str());
  }
}

// Record 2300: the termination table and each output entry.
void NonlinearOutputs(int32_t start) {
  const int32_t m = std::clamp(Int(start - 1), 0, kMaxListed);
  const int32_t t = Int(start - 2);
  const int32_t ports = std::clamp(Int(t), 0, kMaxListed);
  std::string line = "nout " + std::to_string(m) + " ports " + std::to_string(ports);
  for (int32_t p = 1; p <= ports; ++p)
    line += " (" + Num(At(t + 2 * p - 1)) + " " + Num(At(t + 2 * p)) + ")";
  std::printf("%s\n", line.c_str());
  for (int32_t k = 1; k <= m; ++k) {
    const int32_t e = Int(start - 2 - k);
    const int32_t kind = Int(e);
    const int32_t i = (kind + 1) / 2;
    const bool two = i == 1 || i == 2 || i == 8 || i == 10;
    std::string out = " ";
    for (int32_t w = 0; w < (two ? 9 : 5); ++w)
      out += " " + Num(At(e + w));
    std::printf("%s\n", out.c_str());
  }
}

// Record 2200: each device entry and its sub-entries.
void StartValues(int32_t start) {
  const int32_t n = std::clamp(Int(start - 1), 0, kMaxListed);
  std::printf("nvar %d\n", n);
  for (int32_t k = 0; k < n; ++k) {
    const int32_t e = Int(start - 2 - k);
    const int32_t subs = std::clamp(Int(e), 0, kMaxListed);
    std::printf("  device %d code %d settings %d\n", Int(e + 1), Int(e + 2), subs);
    for (int32_t j = 0; j < subs; ++j) {
      std::string line = "   ";
      for (int32_t w = 0; w < 7; ++w)
        line += " " + Num(At(e + 3 + 7 * j + w));
      std::printf("%s\n", line.c_str());
    }
  }
}

// Record 2400: the termination table, then per group its items in chain order.
void NonlinearGoals(int32_t start) {
  const int32_t ports = std::clamp(Int(start + 1), 0, kMaxListed);
  std::string line = "nopt ports " + std::to_string(ports);
  for (int32_t p = 1; p <= ports; ++p)
    line += " (" + Num(At(start + 2 * p + 1)) + " " + Num(At(start + 2 * p + 2)) + ")";
  std::printf("%s\n", line.c_str());
  const int32_t l = Int(start + 2);
  const int32_t groups = std::clamp(Int(l), 0, kMaxListed);
  std::printf("  groups %d\n", groups);
  int32_t header = l + 1;
  int32_t link = l + 3;
  for (int32_t g = 0; g < groups && Inside(header); ++g) {
    const int32_t items = std::clamp(Int(header + 1), 0, kMaxListed);
    std::printf("  group %d items %d\n", g + 1, items);
    for (int32_t i = 0; i < items && Inside(link); ++i) {
      const int32_t kind = Int(link + 1);
      const int32_t words = kind == 2 ? 14 : (kind == 1 ? 9 : 0);
      std::string item = words == 0 ? "    termination" : "   ";
      for (int32_t w = 1; w <= words; ++w)
        item += " " + Num(At(link + w));
      std::printf("%s\n", item.c_str());
      link = Int(link);
    }
    header = Int(header);
  }
}

} // namespace

void PrintBlockRecords(const std::vector<std::pair<int32_t, int32_t>> &pairs) {
  for (const auto &[code, start] : pairs) {
    if (code == qjeng::kBlkFreq)
      Freq(start);
    else if (code == qjeng::kBlkOut)
      Outputs(start);
    else if (code == qjeng::kBlkOpt || code == qjeng::kBlkStat)
      Goals(code, start);
    else if (code == 2100)
      Sources(start);
    else if (code == 2300)
      NonlinearOutputs(start);
    else if (code == 2200)
      StartValues(start);
    else if (code == 2400)
      NonlinearGoals(start);
    else if (code == 2001)
      AnalysisType(start);
    else if (code == 2010 || code == 2020 || code == 2030)
      Tone(code, start);
  }
}

void PrintAccessors() {
  using namespace qjeng;
  std::printf("accessors\n");
  int32_t count = 0, status = 0;
  GetNumSrc(count);
  for (int32_t i = 1; i <= count; ++i) {
    NexcSource src;
    GetNexcSrc(i, src, status);
    if (status != 0)
      continue;
    std::printf(
        "source %d kind %d port %d k %d %d %d vk %d value %s %s %s count %d unit %d phase %s offset %d %s "
        "record %d\n",
        i, src.kind, src.port, src.k[0], src.k[1], src.k[2], src.valueKind, Num(src.value).c_str(),
        Num(src.lower).c_str(), Num(src.upper).c_str(), src.count, src.unitKind, Num(src.phase).c_str(),
        src.offsetMode, Num(src.offsetValue).c_str(), src.recordNumber);
  }
  GetNumNOut(count);
  for (int32_t i = 1; i <= count; ++i) {
    NlResponse r;
    GetNOut(i, r, status);
    if (status == 0)
      std::printf("nout %d kind %d unit %d port %d k %d %d %d port2 %d k %d %d %d\n", i, r.kind, r.unit,
                  r.port, r.k[0], r.k[1], r.k[2], r.port2, r.kb[0], r.kb[1], r.kb[2]);
  }
  GetPortTerm(status);
  int32_t ports = 0;
  nlckt_port_count(ports);
  ports = std::min(ports + nlckt_bias_count(), kMaxHbPorts);
  for (int32_t p = 1; status == 0 && p <= ports; ++p) {
    const auto &z = hbPorts()[static_cast<size_t>(p - 1)].value;
    std::printf("term %d %s %s\n", p, Num(z.real()).c_str(), Num(z.imag()).c_str());
  }
  for (int32_t i = 1; i <= GetNumNVar(); ++i) {
    int32_t device = 0, e = 0, subs = 0;
    GetNVar(i, device, e, subs);
    for (int32_t j = 1; j <= std::min(subs, kMaxListed); ++j) {
      NvarValue v;
      GetNVarVal(e, j, v, status);
      if (status == 0)
        std::printf("nvar %d device %d %d v %d k %d %d %d value %s %s %s\n", i, device, j, v.v, v.k[0],
                    v.k[1], v.k[2], Num(v.value).c_str(), Num(v.further1).c_str(), Num(v.further2).c_str());
    }
  }
}

} // namespace ccdump
