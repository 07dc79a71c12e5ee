// The linear solve with and without the noise correlation, in one process as a host would run it:
// the admittances come out the same bit for bit, the noise responses of a run without noise are
// refused with their message, and a later run that carries noise again has it in full.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/linebuf/line_buffer.h"
#include "common/msg/error_report.h"
#include "common/msg/messages.h"
#include "common/testing/scratch_dir.h"
#include "engine/api/engine_init.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/input/loader/circuit_loader.h"
#include "engine/linear/ana_seq.h"
#include "engine/linear/dm_get_data.h"
#include "engine/linear/response_code.h"
#include "engine/linear/response_lists.h"
#include "engine/linear/solve.h"
#include "tools/circuit_text.h"
#include "tools/message_lines.h"

namespace {

constexpr double kZ0 = 50.0;

std::vector<std::string> gTexts;
void KeepMessages(const MessageList *list) {
  for (int32_t i = 0; i < list->count; ++i)
    gTexts.emplace_back(list->records[i]->text);
}

struct Point {
  float re = 0.0f, im = 0.0f;
};

// S21 and the noise factor of the file's second circuit at each of its frequencies,
// after a run with the correlation carried or not; the messages the run and the reading gave.
struct Outcome {
  std::vector<Point> s21, nf;
  std::vector<std::string> messages;
};

Outcome RunFile(const std::string &file, bool carry) {
  gTexts.clear();
  tools::ClearErrorSeen();
  qjeng::CarryNoise(carry);
  Outcome o;
  EXPECT_TRUE(tools::FillLineBuffer(file, 1u << 20, "noise_carry_test"));
  tools::SetCircuitDirectory(file);
  EXPECT_TRUE(qjeng::LoadLinCkt());
  qjeng::circuit().runMode = 2;
  common::BufGo(1);
  common::errorWords().status = 0;
  qjeng::AnaSeq('M', qjeng::productionWalk());
  int32_t m = qjeng::NFreq();
  std::vector<float> freq(static_cast<size_t>(m));
  qjeng::GetFrqList(m, freq);
  for (const int32_t code : {qjeng::kCodeS, qjeng::kCodeNf}) {
    const std::vector<int32_t> codes{code}, portI{2}, portJ{1}, circuits{2};
    std::vector<int32_t> termRef(2, 0);
    std::vector<float> params(1, 0.0f), p1 = params, p2 = params, re(freq.size()), im(freq.size());
    int32_t status = 0;
    qjeng::DMGetData(1, m, 0, 0, codes, portI, portJ, circuits, termRef, {}, {}, p1, p2, params, params, freq,
                     re, im, status);
    std::vector<Point> &into = code == qjeng::kCodeS ? o.s21 : o.nf;
    for (size_t k = 0; k < freq.size(); ++k)
      into.push_back({re[k], im[k]});
  }
  common::msg_flush();
  common::FlushHeldMsgs();
  o.messages = gTexts;
  return o;
}

TEST(NoiseCarry, LeavesTheAdmittancesAndRefusesTheNoiseReaders) {
  qjeng::InitEngine();
  common::msg_add_client(&KeepMessages);
  // Two matched 3 dB pads (loss L each) from a block, then a series inductance: the block's stored
  // correlation goes through stamping, reduction and store twice. At the reference temperature
  // F = L^2: the pads' loss, and a lossless element adds no noise.
  const double k = std::pow(10.0, 3.0 / 20.0), loss = k * k;
  const double r1 = kZ0 * (k - 1.0) / (k + 1.0), r2 = 2.0 * kZ0 * k / (k * k - 1.0);
  const std::filesystem::path dir = common::reftest::TestScratchDir("noise_carry");
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "pad.ckt").string();
  std::ofstream(file) << "BLK\n  RES 1 2 R=" << r1 << "\n  RES 2 0 R=" << r2 << "\n  RES 2 3 R=" << r1
                      << "\n  half: 2POR 1 3\nEND\nBLK\n  half 1 2\n  half 2 3\n  IND 3 4 L=1NH\n"
                      << "  pad: 2POR 1 4\nEND\nFREQ\n  STEP 1GHZ 3GHZ 1GHZ\nEND\n";
  const Outcome with = RunFile(file, true), without = RunFile(file, false), again = RunFile(file, true);
  qjeng::CarryNoise(true);
  ASSERT_EQ(with.s21.size(), 3u);
  EXPECT_TRUE(with.messages.empty()) << with.messages.front();
  EXPECT_TRUE(again.messages.empty()) << again.messages.front();
  ASSERT_EQ(without.s21.size(), with.s21.size());
  for (size_t f = 0; f < with.s21.size(); ++f) {
    EXPECT_EQ(std::bit_cast<uint32_t>(without.s21[f].re), std::bit_cast<uint32_t>(with.s21[f].re)) << f;
    EXPECT_EQ(std::bit_cast<uint32_t>(without.s21[f].im), std::bit_cast<uint32_t>(with.s21[f].im)) << f;
    EXPECT_GT(std::hypot(with.s21[f].re, with.s21[f].im), 0.3f) << f;
    EXPECT_EQ(again.nf[f].re, with.nf[f].re) << f;
    EXPECT_NEAR(with.nf[f].re, loss * loss, 1e-5 * loss * loss) << f;
  }
  ASSERT_FALSE(without.messages.empty());
  EXPECT_NE(without.messages.front().find("noise data that were not stored"), std::string::npos)
      << without.messages.front();
}

} // namespace
