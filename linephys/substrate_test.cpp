// Substrate and metallization records of the compiled circuit: templates per kind, bounds of
// the array, metal words matched bit for bit, direct surface resistances and the skin effect.
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "linephys/metals.h"
#include "linephys/substrate.h"

namespace {

namespace key = common::msgkey;
using namespace linephys;

float metalWord(const char (&code)[5]) {
  std::array<char, 4> cell{};
  std::memcpy(cell.data(), code, 4);
  return std::bit_cast<float>(cell);
}

// A compiled circuit of the engine's capacity, written from position `at` on.
class Substrate : public ::testing::Test {
protected:
  void SetUp() override { common::errorWords() = {}; }
  static int32_t code() { return common::errorWords().code; }
  static int32_t flag() { return common::errorWords().ErrFlag; }

  std::vector<float> words = std::vector<float>(kEngineCircuitWords, 0.0F);
  // Words past the end of the array are dropped, as a record cut off by the array's end.
  int32_t put(int32_t at, std::initializer_list<float> values) {
    for (float v : values) {
      if (at >= 1 && at <= kEngineCircuitWords)
        words[static_cast<size_t>(at - 1)] = v;
      ++at;
    }
    return at;
  }

  // Kind 8 (and 9, 10): three parameter fields in the three forms, roughness, metal, direct spec.
  void writeKind8(int32_t at, float kind) {
    int32_t p = put(at, {kind});
    p = put(p, {0.0F, 0.635F});           // form 0: H
    p = put(p, {2.0F, 0.0F, 9.8F, 0.0F}); // form 2: er two words on
    p = put(p, {17.0F, 0.001F, 0.0F});    // form 17: third field
    p = put(p, {0.0F});                   // roughness
    put(p, {metalWord("cu  "), 2e-5F, 0, 0, 0, 0, 0, 0, 0});
  }

  struct Read {
    int32_t pos = 0, spec = 0;
    std::array<double, 7> f{};
    double rough = -1;
  };
  Read getSub(int32_t pos) {
    Read r;
    r.pos = pos;
    GetSub(words, r.pos, r.spec, r.f, r.rough);
    return r;
  }

  struct Metal {
    int32_t count = -1;
    double thick = -1, Rs = -1, spare = -1, delta = -1;
  };
  Metal getRes(int32_t pos, int32_t spec, double fG, double rough = 0.0) {
    Metal m;
    GetRes(words, pos, spec, fG, rough, m.count, m.thick, m.Rs, m.spare, m.delta);
    return m;
  }
};

TEST_F(Substrate, TemplatesOfTheKinds) {
  const auto &t = substrateTemplates();
  EXPECT_EQ(t[0].metalAfter, 4);
  EXPECT_EQ(t[0].field[2], -1);
  EXPECT_EQ(t[5].metalAfter, 3);
  EXPECT_EQ(t[7].field[3], 0);
}

TEST_F(Substrate, KindEightAndItsAliases) {
  for (float kind : {8.0F, 9.0F, 10.0F, 8.7F}) {
    common::errorWords() = {};
    writeKind8(100, kind);
    const Read r = getSub(100);
    EXPECT_EQ(flag(), 0) << kind;
    EXPECT_EQ(r.f[0], static_cast<double>(0.635F));
    EXPECT_EQ(r.f[1], static_cast<double>(9.8F));
    EXPECT_EQ(r.f[2], static_cast<double>(0.001F));
    EXPECT_EQ(r.f[3], 0.0);
    EXPECT_EQ(r.rough, 0.0);
    EXPECT_EQ(r.pos, 111);      // word after the roughness
    EXPECT_EQ(r.spec, 110 + 7); // seven words after the roughness
  }
  EXPECT_EQ(substrateRecord().layerPos, 111);
}

TEST_F(Substrate, KindOneCarriesRawFieldsAfterTheMetal) {
  int32_t p = put(10, {1.0F});
  p = put(p, {1.0F, 0.5F});        // h
  p = put(p, {0.0F, 2.2F});        // er
  p = put(p, {3.0F});              // raw: cover height
  p = put(p, {0.0F, 0.002F});      // tand
  p = put(p, {1e-6F});             // roughness at 18
  p = put(p, {0, 0, 0, 0, 0, 0});  // metal 19..24
  put(p, {1000.0F, 200.0F, 0.1F}); // raw f5..f7 at 25..27, direct spec at 28
  const Read r = getSub(10);
  ASSERT_EQ(flag(), 0);
  EXPECT_EQ(r.f[2], 3.0);
  EXPECT_EQ(r.f[4], 1000.0);
  EXPECT_EQ(r.f[5], 200.0);
  EXPECT_EQ(r.f[6], static_cast<double>(0.1F));
  EXPECT_EQ(r.rough, static_cast<double>(1e-6F));
  EXPECT_EQ(r.pos, 19);
  EXPECT_EQ(r.spec, 28);
}

TEST_F(Substrate, BadRecordsAreRefused) {
  // Kind 2 has the layout of kind 8 and, unlike it, checks height and permittivity.
  struct Case {
    int32_t pos;
    float kind;
    int32_t spoilAt; // position in the record at 100 to overwrite (0: none)
    float value;
    int32_t key;
  };
  for (const Case &c :
       {Case{0, 8, 0, 0, key::kMsSubstratePos}, Case{kEngineCircuitWords + 1, 8, 0, 0, key::kMsSubstratePos},
        Case{100, 12, 0, 0, key::kMsSubstrateKind}, Case{100, 0, 0, 0, key::kMsSubstrateKind},
        Case{100, 8, 101, 5.0F, key::kMsFieldForm}, Case{100, 2, 105, 0.5F, key::kMsSubstrateEr},
        Case{100, 2, 105, 201.0F, key::kMsSubstrateEr}, Case{100, 2, 102, 0.0F, key::kMsSubstrateHeight},
        Case{100, 2, 102, 10.5F, key::kMsSubstrateHeight}, Case{100, 8, 105, 0.5F, 0}}) {
    common::errorWords() = {};
    writeKind8(100, c.kind);
    if (c.spoilAt != 0)
      put(c.spoilAt, {c.value});
    const Read r = getSub(c.pos);
    EXPECT_EQ(code(), c.key) << c.pos << " " << c.kind << " " << c.spoilAt;
    EXPECT_EQ(flag(), c.key != 0 ? 1 : 0);
    if (c.key != 0) {
      EXPECT_EQ(r.pos, c.pos);
    }
  }
  // Kind 7 has a fourth parameter field, the loss tangent, which must lie in [0, 100].
  common::errorWords() = {};
  put(100, {7.0F, 0.0F, 0.635F, 0.0F, 9.8F, 0.0F, 0.0F, 0.0F, 150.0F, 0.0F});
  getSub(100);
  EXPECT_EQ(code(), key::kMsSubstrateTand);
}

TEST_F(Substrate, RecordRunningPastTheEnd) {
  // The record's fields fit but its metal and direct specification would not.
  writeKind8(kEngineCircuitWords - 12, 8.0F);
  getSub(kEngineCircuitWords - 12);
  EXPECT_EQ(code(), key::kMsSubstratePos);
  common::errorWords() = {};
  put(kEngineCircuitWords - 1, {8.0F, 0.0F});
  getSub(kEngineCircuitWords - 1);
  EXPECT_EQ(code(), key::kMsSubstratePos);
}

TEST_F(Substrate, FourLayerSubstrate) {
  int32_t p = put(200, {11.0F});
  for (float v : {0.1F, 0.2F, 0.3F, 0.4F, 2.0F, 3.0F, 4.0F, 5.0F})
    p = put(p, {0.0F, v});
  put(p, {0.001F, 0.002F, 0.003F, 0.004F, 0.0F});
  int32_t pos = 200, spec = 0;
  std::array<double, 4> h{}, e{}, t{};
  double rough = -1;
  GetSubX(words, pos, spec, h, e, t, rough);
  ASSERT_EQ(flag(), 0);
  EXPECT_EQ(h[3], static_cast<double>(0.4F));
  EXPECT_EQ(e[0], 2.0);
  EXPECT_EQ(t[2], static_cast<double>(0.003F));
  EXPECT_EQ(pos, p + 5);
  EXPECT_EQ(spec, p + 11);

  put(200, {8.0F});
  pos = 200;
  GetSubX(words, pos, spec, h, e, t, rough);
  EXPECT_EQ(code(), key::kMsSubstrateKind);
}

TEST_F(Substrate, NamedCopperLayerIsTheSkinEffect) {
  writeKind8(100, 8.0F);
  const Read r = getSub(100);
  const Metal m = getRes(r.pos, r.spec, 1.0);
  ASSERT_EQ(flag(), 0);
  EXPECT_EQ(m.count, 1);
  EXPECT_NEAR(m.Rs, 8.127e-3, 1e-3 * 8.127e-3);
  EXPECT_NEAR(m.thick, 20e-6 / 0.0254, 1e-6 * m.thick);
  // The total thickness is divided by the single-precision 2.54.
  EXPECT_DOUBLE_EQ(m.thick, 100.0 * static_cast<double>(2e-5F) / static_cast<double>(2.54F));
  EXPECT_NEAR(m.delta, 2.0586e-4, 1e-8);
  EXPECT_EQ(m.spare, 0.0);
  EXPECT_NEAR(GetThk(words, r.pos, r.spec), 2e-5F, 1e-12);
}

TEST_F(Substrate, MetalWordsAndThicknesses) {
  struct Case {
    float metal, thickness;
    int32_t key;
  };
  for (const Case &c :
       {Case{metalWord("cu  "), 0.0F, key::kMsMetalThickness}, Case{1.7F, 0.0F, key::kMsLayerThickness},
        Case{1.7F, 2e-5F, 0}, Case{metalWord("cu  "), -1e-6F, key::kMsMetalThickness}}) {
    common::errorWords() = {};
    put(300, {c.metal, c.thickness, 0, 0, 0, 0, 0, 0, 0});
    const Metal m = getRes(300, 306, 1.0);
    EXPECT_EQ(code(), c.key);
    if (c.key == 0) {
      // An unmatched word is the resistivity itself: 1.7 is nearly copper.
      EXPECT_NEAR(m.Rs, 8.127e-3 * std::sqrt(1.7 / 1.673), 1e-3 * m.Rs);
    }
  }
  // A code matches only bit for bit: upper case is not copper.
  common::errorWords() = {};
  put(300, {metalWord("CU  "), 0.0F});
  getRes(300, 306, 1.0);
  EXPECT_EQ(code(), key::kMsLayerThickness);
  EXPECT_EQ(metalTable().find(std::bit_cast<uint32_t>(metalWord("tn  "))), 23);
}

TEST_F(Substrate, NoMetalAtAll) {
  const Metal m = getRes(300, 306, 1.0);
  EXPECT_EQ(flag(), 0);
  EXPECT_EQ(m.count, 0);
  EXPECT_EQ(m.Rs, 0.0);
  EXPECT_EQ(m.thick, 0.0);
}

TEST_F(Substrate, DirectSurfaceResistance) {
  // Round trip: a thick layer made from Rs0 at fref gives Rs0 back at fref.
  put(306, {0.01F, 2e9F, 1e-4F});
  const Metal m = getRes(300, 306, 2.0);
  ASSERT_EQ(flag(), 0);
  EXPECT_EQ(m.count, 1);
  EXPECT_NEAR(m.Rs, 0.01F, 1e-6 * 0.01);
  // Skin-effect scaling with the square root of the frequency.
  EXPECT_NEAR(getRes(300, 306, 8.0).Rs, 0.02, 1e-6 * 0.02);

  // No reference frequency: read at 1 GHz.
  put(306, {0.01F, 0.0F, 1e-4F});
  const double atZero = getRes(300, 306, 1.0).Rs;
  put(306, {0.01F, 1e9F, 1e-4F});
  EXPECT_EQ(getRes(300, 306, 1.0).Rs, atZero);
  EXPECT_NEAR(atZero, 0.01, 1e-6 * 0.01);

  put(306, {0.01F, 2e9F, 0.0F});
  EXPECT_FLOAT_EQ(GetThk(words, 300, 306), static_cast<float>(4.0 * 0.01F / (39.47841760435735 * 2e9)));
}

TEST_F(Substrate, RoughnessNeedsThickerMetal) {
  put(300, {metalWord("cu  "), 2e-5F, 0, 0, 0, 0, 0, 0, 0});
  const Metal smooth = getRes(300, 306, 1.0, 0.0);
  const Metal rough = getRes(300, 306, 1.0, 2e-6);
  EXPECT_EQ(flag(), 0);
  EXPECT_GT(rough.Rs, smooth.Rs);
  getRes(300, 306, 1.0, 1.0);
  EXPECT_EQ(code(), key::kLineRoughness);

  // A direct specification without thickness is no thicker than a smooth surface either.
  common::errorWords() = {};
  put(306, {0.01F, 2e9F, 0.0F});
  getRes(300, 306, 1.0, 0.0);
  EXPECT_EQ(code(), key::kLineRoughness);
  EXPECT_EQ(flag(), 1);
}

TEST_F(Substrate, PositionsOutsideTheArray) {
  struct Case {
    int32_t pos, spec, key;
  };
  for (const Case &c :
       {Case{0, 10, key::kMsMetalPos}, Case{kEngineCircuitWords + 1, 10, key::kMsMetalPos},
        Case{10, 0, key::kMsMetalSpecPos}, Case{10, kEngineCircuitWords - 1, key::kMsMetalSpecPos},
        Case{kEngineCircuitWords, 10, key::kMsMetalPos}}) {
    common::errorWords() = {};
    words[kEngineCircuitWords - 1] = metalWord("cu  ");
    const Metal m = getRes(c.pos, c.spec, 1.0);
    EXPECT_EQ(code(), c.key) << c.pos << " " << c.spec;
    EXPECT_EQ(m.Rs, 0.0);
  }
}

} // namespace
