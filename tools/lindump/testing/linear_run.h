// The engine's side of the linear tests against truths of their own: a circuit file through the
// real loader and the linear sweep in the test's process, as lindump runs it, and responses of
// its circuits through the data manager's response route.
#pragma once

#include <algorithm>
#include <complex>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/messages.h"
#include "engine/api/engine_init.h"
#include "engine/api/run_sequence.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/input/loader/circuit_loader.h"
#include "engine/linear/responses/dm_get_data.h"
#include "engine/linear/responses/response_lists.h"
#include "engine/linear/solve/solve.h"
#include "tools/circuit_text.h"
#include "tools/message_lines.h"

namespace lintest {

using Cd = std::complex<double>;

// The messages of the last run, as the engine gave them.
inline std::vector<std::string> &Messages() {
  static std::vector<std::string> kept;
  return kept;
}

struct EngineRun {
  std::vector<float> freq; // the reported frequencies
  bool ok = false;
};

// The circuit text written as c.ckt in dir (with the files beside it), loaded and swept.
inline EngineRun Run(const std::filesystem::path &dir, const std::string &text,
                     const std::vector<std::pair<std::string, std::string>> &files = {}) {
  static const bool initialised = [] {
    qjeng::InitEngine();
    common::msg_add_client([](const MessageList *list) {
      for (int32_t i = 0; i < list->count; ++i)
        Messages().emplace_back(list->records[i]->text);
    });
    return true;
  }();
  (void)initialised;
  Messages().clear();
  tools::ClearErrorSeen();
  const std::string file = (dir / "c.ckt").string();
  std::ofstream(file) << text;
  for (const auto &[name, content] : files)
    std::ofstream(dir / name) << content;
  EngineRun r;
  if (!tools::FillLineBuffer(file, 1u << 20, "linear test"))
    return r;
  tools::SetCircuitDirectory(file);
  if (!qjeng::LoadLinCkt())
    return r;
  qjeng::circuit().runMode = 2;
  common::BufGo(1);
  common::errorWords().status = 0;
  qjeng::AnaSeq('M', qjeng::productionWalk());
  common::msg_flush();
  common::FlushHeldMsgs();
  int32_t m = qjeng::NFreq();
  r.freq.assign(static_cast<size_t>(std::max(m, 0)), 0.0f);
  qjeng::GetFrqList(m, r.freq);
  r.ok = m > 0;
  return r;
}

// One response of a request: its code, ports and the four parameters of the circle families.
struct Asked {
  int32_t code = 0, portI = 2, portJ = 1;
  float p1 = 0.0f, p2 = 0.0f, p3 = 0.0f, p4 = 0.0f;
};

// The responses of circuit `index` (from 1) at every frequency of freq, its ports terminated in
// z (one impedance per port from port 1 on; the default termination beyond): [frequency][response],
// each slot starting from `untouched` (a response the route refuses leaves it there).
inline std::vector<std::vector<Cd>> Responses(int32_t index, const std::vector<Asked> &asked,
                                              std::vector<float> &freq, Cd untouched = 0.0,
                                              const std::vector<Cd> &z = {}) {
  const size_t n = asked.size();
  std::vector<int32_t> code, portI, portJ, circuits(n, index), termRef, records;
  std::vector<float> values, p1, p2, p3, p4;
  for (size_t p = 1; p <= z.size(); ++p) {
    values.push_back(static_cast<float>(z[p - 1].real()));
    values.push_back(static_cast<float>(z[p - 1].imag()));
    records.insert(records.end(), {static_cast<int32_t>(p), 1, static_cast<int32_t>(values.size()) - 1});
  }
  for (const Asked &a : asked) {
    termRef.push_back(static_cast<int32_t>(records.size() / 3));
    termRef.push_back(records.empty() ? 0 : 1);
    code.push_back(a.code);
    portI.push_back(a.portI);
    portJ.push_back(a.portJ);
    p1.push_back(a.p1);
    p2.push_back(a.p2);
    p3.push_back(a.p3);
    p4.push_back(a.p4);
  }
  std::vector<float> re(n * freq.size(), static_cast<float>(untouched.real())),
      im(n * freq.size(), static_cast<float>(untouched.imag()));
  int32_t status = 0;
  qjeng::DMGetData(static_cast<int32_t>(n), static_cast<int32_t>(freq.size()),
                   static_cast<int32_t>(values.size()), static_cast<int32_t>(records.size() / 3), code, portI,
                   portJ, circuits, termRef, records, values, p1, p2, p3, p4, freq, re, im, status);
  common::msg_flush();
  common::FlushHeldMsgs();
  std::vector<std::vector<Cd>> out(freq.size(), std::vector<Cd>(n));
  for (size_t k = 0; k < freq.size(); ++k)
    for (size_t r = 0; r < n; ++r)
      out[k][r] = Cd(re[k * n + r], im[k * n + r]);
  return out;
}

} // namespace lintest
