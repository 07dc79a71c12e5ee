// Substrate and metallization records of the compiled circuit: the field templates of the
// substrate kinds, the readers of kinds 1 to 8 and of the four-layer substrate, and the surface
// resistance and thickness of the metallization that follows a substrate.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "linephys/metals.h"
#include "linephys/model_error.h"
#include "linephys/single_constant.h"
#include "linephys/substrate.h"

namespace linephys {

namespace {

namespace key = common::msgkey;

// This count also fixes literals elsewhere: three layers of two words put the direct specification
// six words past the first layer, which is built into the 7 in GetSub, the 11 in GetSubX and the
// last offset in GetThk.
constexpr int32_t kMetalLayers = 3;
constexpr double kMu0 = 1.256637062e-6;
constexpr double kDefaultRefFreq = 1e9; // Hz, when a direct specification gives none

// Positions are counted from 1; a span holds words 1..size().
bool inside(std::span<const float> words, int64_t pos) {
  // Positions are taken as 64-bit so that sums such as spec + 2 cannot overflow before they are
  // compared.
  return pos >= 1 && pos <= static_cast<int64_t>(words.size());
}
// Does no check of its own; position 0 would wrap to a huge index, so callers test with inside
// first.
float word(std::span<const float> words, int64_t pos) { return words[static_cast<size_t>(pos - 1)]; }

// Integer part of a word, truncated toward zero; words that hold no such integer give 0, which
// no kind or form uses.
int32_t intPart(float w) {
  // The negated comparison also catches NaN, and the limit lies below the int32_t maximum, so the
  // cast is defined. 8.7 gives 8.
  if (!(std::fabs(w) < 2.0e9F))
    return 0;
  return static_cast<int32_t>(w);
}

// Reads one parameter field at p; on success advances p past it. Returns false for an unknown
// form or a field that runs past the array.
bool readField(std::span<const float> words, int64_t &p, double &value, int32_t &keyOut) {
  int64_t valuePos = 0;
  int64_t size = 0;
  switch (intPart(word(words, p))) {
  case 0:
  case 1:
    valuePos = p + 1;
    size = 2;
    break;
  case 2:
  case 16:
    valuePos = p + 2;
    size = 4;
    break;
  case 17:
    valuePos = p + 1;
    size = 3;
    break;
  default:
    keyOut = key::kMsFieldForm;
    return false;
  }
  // The value lies before the field's last word, so this one test covers it too.
  if (!inside(words, p + size - 1)) {
    keyOut = key::kMsSubstratePos;
    return false;
  }
  value = word(words, valuePos);
  p += size;
  return true;
}

void failSub(int32_t k) { reportModelError("GetSub", k); }
void failRes(int32_t k) { reportModelError("GetRes", k); }

} // namespace

// A 0 entry uses up no words. The -1 entries behind metalAfter, three for kind 1 and two for kind
// 6, must agree with rawAfterMetal in GetSub.
const std::array<SubstrateTemplate, 8> &substrateTemplates() {
  static const std::array<SubstrateTemplate, 8> templates{{
      {{1, 1, -1, 1, -1, -1, -1}, 4},
      {{1, 1, 1, 0, 0, 0, 0}, 3},
      {{1, 1, -1, -1, -1, 1, 0}, 6},
      {{1, 1, -1, -1, -1, 1, 0}, 6},
      {{1, 1, -1, -1, -1, 1, 0}, 6},
      {{1, 1, 1, -1, -1, 0, 0}, 3},
      {{1, 1, 1, 1, 0, 0, 0}, 4},
      {{1, 1, 1, 0, 0, 0, 0}, 3},
  }};
  return templates;
}

// One record is shared by all callers. A successful GetSub overwrites it, a refused one leaves the
// previous contents, and GetSubX does not touch it.
SubstrateRecord &substrateRecord() {
  static SubstrateRecord record;
  return record;
}

void GetSub(std::span<const float> words, int32_t &pos, int32_t &spec, std::span<double, 7> f,
            double &rough) {
  if (!inside(words, pos)) {
    failSub(key::kMsSubstratePos);
    return;
  }
  int32_t kind = intPart(word(words, pos));
  if (kind == 9 || kind == 10)
    kind = 8;
  if (kind < 1 || kind > 8) {
    failSub(key::kMsSubstrateKind);
    return;
  }
  const SubstrateTemplate &tpl = substrateTemplates()[static_cast<size_t>(kind - 1)];
  int64_t p = static_cast<int64_t>(pos) + 1;
  int64_t roughPos = 0;
  int64_t specPos = 0;
  for (size_t i = 0; i < 7; ++i) {
    switch (tpl.field[i]) {
    case 0:
      f[i] = 0.0;
      break;
    case -1:
      if (!inside(words, p)) {
        failSub(key::kMsSubstratePos);
        return;
      }
      f[i] = word(words, p++);
      break;
    default: {
      if (!inside(words, p)) {
        failSub(key::kMsSubstratePos);
        return;
      }
      int32_t k = 0;
      if (!readField(words, p, f[i], k)) {
        failSub(k);
        return;
      }
      break;
    }
    }
    // metalAfter counts fields from 1 while i counts from 0. Every template has a value from 3 to
    // 6, so this branch runs exactly once and both positions are set before they are used.
    if (static_cast<int>(i) + 1 == tpl.metalAfter) {
      // The roughness, three metal layers and, for kinds 1 and 6, the remaining raw fields; the
      // direct metal specification closes the record.
      roughPos = p;
      const int64_t rawAfterMetal = kind == 1 ? 3 : kind == 6 ? 2 : 0;
      // The 7 is the roughness word plus six metal words. A kind 1 record with its roughness at 18
      // has metal at 19 to 24, raw fields at 25 to 27 and the specification at 28.
      specPos = roughPos + 7 + rawAfterMetal;
      // Testing the last of the three specification words covers everything from the roughness on,
      // so no later read can leave the array.
      if (!inside(words, specPos + 2)) {
        failSub(key::kMsSubstratePos);
        return;
      }
      rough = word(words, roughPos);
      p = roughPos + 7;
    }
  }

  // Kind 8, and with it 9 and 10, skips the permittivity and height limits. The tests are negated
  // so that NaN is refused as well.
  if (kind <= 7) {
    if (!(f[1] >= 1.0 && f[1] <= 200.0)) {
      failSub(key::kMsSubstrateEr);
      return;
    }
    if (!(f[0] > 0.0 && f[0] <= 10.0)) {
      failSub(key::kMsSubstrateHeight);
      return;
    }
  }
  if (!(f[3] >= 0.0 && f[3] <= 100.0)) {
    failSub(key::kMsSubstrateTand);
    return;
  }
  // The caller's positions move only after every check, so a refused record leaves pos on its kind
  // word.
  pos = static_cast<int32_t>(roughPos + 1);
  spec = static_cast<int32_t>(specPos);

  SubstrateRecord &rec = substrateRecord();
  std::copy(f.begin(), f.end(), rec.f.begin());
  rec.rough = rough;
  rec.layerPos = pos;
  rec.spec = spec;
}

void GetSubX(std::span<const float> words, int32_t &pos, int32_t &spec, std::span<double, 4> h,
             std::span<double, 4> e, std::span<double, 4> t, double &rough) {
  if (!inside(words, pos)) {
    failSub(key::kMsSubstratePos);
    return;
  }
  if (intPart(word(words, pos)) != 11) {
    failSub(key::kMsSubstrateKind);
    return;
  }
  int64_t p = static_cast<int64_t>(pos) + 1;
  for (size_t i = 0; i < 8; ++i) {
    if (!inside(words, p)) {
      failSub(key::kMsSubstratePos);
      return;
    }
    // The four heights come first, then the four permittivities: i = 5 fills e[1].
    double &out = i < 4 ? h[i] : e[i - 4];
    int32_t k = 0;
    if (!readField(words, p, out, k)) {
      failSub(k);
      return;
    }
  }
  const int64_t firstRaw = p;
  // Four loss tangents, the roughness and six metal words make 11. With eight two-word fields
  // after a kind word at 200, firstRaw is 217, the first layer 222 and the specification 228.
  const int64_t specPos = firstRaw + 11;
  if (!inside(words, specPos + 2)) {
    failSub(key::kMsSubstratePos);
    return;
  }
  for (size_t i = 0; i < 4; ++i)
    t[i] = word(words, firstRaw + static_cast<int64_t>(i));
  rough = word(words, firstRaw + 4);

  for (double v : h) {
    if (!(v > 0.0 && v <= 10.0)) {
      failSub(key::kMsSubstrateHeight);
      return;
    }
  }
  for (double v : e) {
    if (!(v >= 1.0 && v <= 200.0)) {
      failSub(key::kMsSubstrateEr);
      return;
    }
  }
  for (double v : t) {
    if (!(v >= 0.0 && v <= 100.0)) {
      failSub(key::kMsSubstrateTand);
      return;
    }
  }
  pos = static_cast<int32_t>(firstRaw + 5);
  spec = static_cast<int32_t>(specPos);
}

// A nonzero first word at spec takes precedence and the layers are then ignored, with pos left
// alone. Either way the metal becomes resistivities in microohm centimetres and thicknesses in
// centimetres, which LayerRs turns into Rs and delta.
void GetRes(std::span<const float> words, int32_t &pos, int32_t spec, double fG, double rough, int32_t &count,
            double &thick, double &Rs, double &spare, double &delta) {
  count = 0;
  thick = 0.0;
  Rs = 0.0;
  spare = 0.0;
  delta = 0.0;
  if (!inside(words, pos)) {
    failRes(key::kMsMetalPos);
    return;
  }
  // Both ends are tested because a spec of 0 would pass on spec + 2 alone.
  if (!inside(words, spec) || !inside(words, static_cast<int64_t>(spec) + 2)) {
    failRes(key::kMsMetalSpecPos);
    return;
  }

  std::array<double, kMetalLayers> rho{};
  std::array<double, kMetalLayers> t{};
  const double rs0 = word(words, spec);
  if (rs0 != 0.0) {
    double fref = word(words, static_cast<int64_t>(spec) + 1);
    if (!(fref > 0.0))
      fref = kDefaultRefFreq;
    t[0] = 100.0 * word(words, static_cast<int64_t>(spec) + 2);
    // Inverts the skin-effect relation Rs = sqrt(pi f mu0 rho); 1e8 converts ohm metres to
    // microohm centimetres. 0.01 ohms at 2 GHz gives about 1.267.
    rho[0] = rs0 * rs0 / (kMu0 * common::kPiFifteenDigits * fref) * 1e8;
    count = 1;
    thick = t[0];
  } else {
    const MetalTable &table = metalTable();
    int64_t p = pos;
    for (int32_t layer = 0; layer < kMetalLayers; ++layer) {
      if (!inside(words, p + 1)) {
        failRes(key::kMsMetalPos);
        return;
      }
      const float metalWord = word(words, p);
      // The first zero word ends the stack, so layers behind a gap are not read.
      if (metalWord == 0.0F)
        break;
      const double layerThickness = word(words, p + 1);
      // Metal names are stored as four characters in a float word, so the lookup compares bits,
      // not numeric values.
      const int32_t index = table.find(std::bit_cast<uint32_t>(metalWord));
      if (!(layerThickness > 0.0)) {
        failRes(index != 0 ? key::kMsMetalThickness : key::kMsLayerThickness);
        return;
      }
      const size_t slot = static_cast<size_t>(layer);
      t[slot] = 100.0 * layerThickness;
      if (index != 0) {
        // Centimetres to angstroms: a 2e-5 layer is 2e-3 cm, or 2e5 angstroms.
        double angstrom = t[slot] * 1e8;
        FlagWatch watch;
        Resis(angstrom, index, rho[slot]);
        if (watch.raised()) {
          failRes(key::kMsMetalResis);
          return;
        }
      } else {
        // A word that matches no name is itself the resistivity, in the same unit as the direct
        // branch.
        rho[slot] = metalWord;
      }
      thick += t[slot];
      ++count;
      p += 2;
      pos = static_cast<int32_t>(p);
    }
    // No metal is not an error; returning here keeps the zero thickness from failing the roughness
    // test below.
    if (count == 0)
      return;
  }

  LayerRs(count, fG, rho, t, Rs, delta);
  // The roughness must stay below the metal thickness; a metallization without thickness fails.
  if (!(thick / sp(0.0254) > rough)) {
    failRes(key::kLineRoughness);
    return;
  }
  // The factor needs the delta that LayerRs has just set, so it must follow that call.
  Rs *= RghFac(rough, delta);
  thick /= sp(2.54);
}

// Here pos must be the first layer word. GetRes advances its pos past the layers it reads, so pass
// the position held before that call.
float GetThk(std::span<const float> words, int32_t pos, int32_t spec) {
  if (!inside(words, spec) || !inside(words, static_cast<int64_t>(spec) + 2)) {
    reportModelError("GetThk", key::kMsMetalSpecPos);
    return 0.0F;
  }
  const float rs0 = word(words, spec);
  if (rs0 != 0.0F) {
    const float given = word(words, static_cast<int64_t>(spec) + 2);
    if (given > 0.0F)
      return given;
    const double fref = word(words, static_cast<int64_t>(spec) + 1);
    return static_cast<float>(4.0 * rs0 /
                              (common::kFourPiSquaredFifteenDigitPi * std::max(fref, kDefaultRefFreq)));
  }
  // All three thicknesses are added without looking at the metal words, so all six words must
  // exist; an unused layer adds its stored zero.
  if (!inside(words, pos) || !inside(words, static_cast<int64_t>(pos) + 5)) {
    reportModelError("GetThk", key::kMsMetalPos);
    return 0.0F;
  }
  return word(words, static_cast<int64_t>(pos) + 1) + word(words, static_cast<int64_t>(pos) + 3) +
         word(words, static_cast<int64_t>(pos) + 5);
}

} // namespace linephys
