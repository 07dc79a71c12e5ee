// The linear solve in one process as a host would run it. With and without the noise correlation:
// the admittances come out the same bit for bit, the noise responses of a run without noise are
// refused with their message, and a later run that carries noise again has it in full. A sweep
// whose blocks outgrow the first size estimate: each point is solved once, as it is alone. Sweeps
// run again on one loaded circuit: the same answer in the same room.
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/linebuf/line_buffer.h"
#include "common/msg/error_report.h"
#include "common/msg/messages.h"
#include "common/numeric/constants.h"
#include "common/testing/scratch_dir.h"
#include "engine/api/engine_init.h"
#include "engine/api/run_sequence.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/blocks/precise_blocks.h"
#include "engine/input/loader/circuit_loader.h"
#include "engine/linear/responses/dm_get_data.h"
#include "engine/linear/responses/response_code.h"
#include "engine/linear/responses/response_lists.h"
#include "engine/linear/solve/solve.h"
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

// One sweep of the loaded circuit, then its readings.
Outcome SweepLoaded() {
  gTexts.clear();
  Outcome o;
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

bool LoadFile(const std::string &file, bool carry) {
  tools::ClearErrorSeen();
  qjeng::CarryNoise(carry);
  if (!tools::FillLineBuffer(file, 1u << 20, "noise_carry_test"))
    return false;
  tools::SetCircuitDirectory(file);
  return qjeng::LoadLinCkt();
}

Outcome RunFile(const std::string &file, bool carry) {
  EXPECT_TRUE(LoadFile(file, carry));
  return SweepLoaded();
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

// S21 of n LC sections (series L, then C to ground) between 50-ohm ports, from their chain matrix.
std::complex<double> LadderS21(int n, double l, double c, double f) {
  const double w = 2.0 * common::kPi * f;
  const std::complex<double> jwl(0.0, w * l), jwc(0.0, w * c);
  std::complex<double> a = 1.0, b = 0.0, cc = 0.0, d = 1.0;
  for (int k = 0; k < n; ++k) {
    // [a b; cc d] [1 jwl; jwc 1 + jwl jwc]: the section's own chain matrix.
    const std::complex<double> sa = 1.0, sb = jwl, sc = jwc, sd = 1.0 + jwl * jwc;
    const std::complex<double> na = a * sa + b * sc, nb = a * sb + b * sd, nc = cc * sa + d * sc,
                               nd = cc * sb + d * sd;
    a = na, b = nb, cc = nc, d = nd;
  }
  return 2.0 / (a + b / kZ0 + cc * kZ0 + d);
}

// The block lc10: ten sections of 5 nH in series and 2 pF to ground.
std::string TenSections() {
  std::string text = "BLK\n";
  for (int k = 1; k <= 10; ++k)
    text += "  IND " + std::to_string(k) + " " + std::to_string(k + 1) + " L=5NH\n  CAP " +
            std::to_string(k + 1) + " 0 C=2PF\n";
  return text + "  lc10: 2POR 1 11\nEND\n";
}

TEST(InstancedLadder, SolvesEachPointOnceAndAsAlone) {
  qjeng::InitEngine();
  // Ten instances of a block of ten sections. At most points below about 180 MHz the block is
  // stored as S and each instance gains a node per terminal: more than the size estimate has room
  // for (30 of these 51 points).
  const std::filesystem::path dir = common::reftest::TestScratchDir("instanced_ladder");
  std::filesystem::create_directories(dir);
  std::string blocks = TenSections() + "BLK\n";
  for (int k = 1; k <= 10; ++k)
    blocks += "  lc10 " + std::to_string(k) + " " + std::to_string(k + 1) + "\n";
  blocks += "  lc100: 2POR 1 11\nEND\n";
  const auto write = [&](const std::string &name, const std::string &sweep) {
    const std::string file = (dir / name).string();
    std::ofstream(file) << blocks << "FREQ\n  " << sweep << "\nEND\n";
    return file;
  };
  constexpr int kPoints = 51;
  qjeng::linRunState().solves = 0;
  const Outcome sweep = RunFile(write("sweep.ckt", "STEP 10MHZ 60MHZ 1MHZ"), false);
  EXPECT_EQ(qjeng::linRunState().solves, kPoints + 1) << "only the first point is solved twice";
  ASSERT_EQ(sweep.s21.size(), static_cast<size_t>(kPoints));
  for (int k = 0; k < kPoints; ++k) {
    const double f = 10e6 + 1e6 * k;
    const std::complex<double> truth = LadderS21(100, 5e-9, 2e-12, f);
    const auto s21 = sweep.s21[static_cast<size_t>(k)];
    EXPECT_NEAR(std::abs(std::complex<double>(s21.re, s21.im) - truth), 0.0, 2e-5) << f;
    if (k % 5 != 0)
      continue;
    // A sweep of its own that starts there.
    const Outcome alone = RunFile(write("alone.ckt", "STEP " + std::to_string(f / 1e6) + "MHZ " +
                                                         std::to_string(f / 1e6 + 1.0) + "MHZ 1MHZ"),
                                  false);
    ASSERT_FALSE(alone.s21.empty()) << f;
    EXPECT_EQ(std::bit_cast<uint32_t>(alone.s21[0].re), std::bit_cast<uint32_t>(s21.re)) << f;
    EXPECT_EQ(std::bit_cast<uint32_t>(alone.s21[0].im), std::bit_cast<uint32_t>(s21.im)) << f;
  }
}

// Sweeps run again on the loaded circuit (as an optimisation's iterations do): each gives the
// closed form's S21 again, bit for bit the first sweep's, and the room for the stored points'
// doubles stays what the first sweep made.
TEST(InstancedLadder, SweepsAgainGiveTheSameAnswerInTheSameRoom) {
  qjeng::InitEngine();
  const std::filesystem::path dir = common::reftest::TestScratchDir("ladder_again");
  std::filesystem::create_directories(dir);
  const std::string text = TenSections() + "BLK\n  lc10 1 2\n  lc10 2 3\n  lc20: 2POR 1 3\nEND\n"
                                           "FREQ\n  STEP 100MHZ 1100MHZ 5MHZ\nEND\n";
  const std::string file = (dir / "ladder.ckt").string();
  std::ofstream(file) << text;
  ASSERT_TRUE(LoadFile(file, false));
  const Outcome first = SweepLoaded();
  const size_t room = qjeng::PreciseRecordRoom();
  ASSERT_EQ(first.s21.size(), 201u);
  for (int sweep = 2; sweep <= 4; ++sweep) {
    const Outcome again = SweepLoaded();
    EXPECT_TRUE(again.messages.empty()) << again.messages.front();
    EXPECT_EQ(qjeng::PreciseRecordRoom(), room) << "sweep " << sweep;
    ASSERT_EQ(again.s21.size(), first.s21.size());
    for (size_t k = 0; k < first.s21.size(); k += 20) {
      const double f = 100e6 + 5e6 * static_cast<double>(k);
      const std::complex<double> s21(again.s21[k].re, again.s21[k].im);
      EXPECT_NEAR(std::abs(s21 - LadderS21(20, 5e-9, 2e-12, f)), 0.0, 2e-5) << f;
      EXPECT_EQ(std::bit_cast<uint32_t>(again.s21[k].re), std::bit_cast<uint32_t>(first.s21[k].re)) << f;
      EXPECT_EQ(std::bit_cast<uint32_t>(again.s21[k].im), std::bit_cast<uint32_t>(first.s21[k].im)) << f;
    }
  }
  qjeng::CarryNoise(true);
}

} // namespace
