// The element type table: counts, list lengths, shared variants and the analysis mapping of kinds.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <string>

#include "engine/input/elements/element_type_lists.h"
#include "engine/input/elements/element_types.h"

namespace qjeng {
namespace {

// Checks the type table against fixed counts, list lengths and kinds, and against the built-in
// lists it was filled from. ListLength and ParName read the shared table for the tests, so a test
// that needs exact counts or positions resets it first. None of the tests registers a user-defined
// model, which is why those without a reset also see the built-in types. A changed row or list has
// to be matched by the numbers expected here.
int32_t ListLength(std::string_view keyword, int32_t n) {
  const ElementTypeTable &t = elementTypes();
  const auto type = static_cast<size_t>(FindElmType(keyword));
  const auto v = static_cast<size_t>(t.FirstVariant[type]) + static_cast<size_t>(n - 1);
  return static_cast<int32_t>(t.VarParCount[v]);
}

std::string ParName(int32_t p) {
  const auto &n = elementTypes().ParName[static_cast<size_t>(p)];
  std::string s(n.data(), n.size());
  // For an all-blank name find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is
  // empty.
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

TEST(ElementTypes, Counters) {
  ResetElementTypes();
  const ElementTypeTable &t = elementTypes();
  EXPECT_EQ(t.TypeCount, 128);
  EXPECT_EQ(t.BuiltinCount, 128);
  EXPECT_EQ(t.VariantCount, 234);
  // The lists as laid out: the last parameter index in use is the last entry of the last list.
  const auto last = static_cast<size_t>(t.FirstVariant[128]);
  // The sum is one past the last entry, hence the -1. SetElmParIdx starts the first user-defined
  // type at that same sum, so a gap or overlap at the end would show here.
  EXPECT_EQ(t.ParamCount, static_cast<int32_t>(t.VarFirstPar[last] + t.VarParCount[last]) - 1);
  // The total over all unshared lists; one entry added to or taken from a list changes it.
  EXPECT_EQ(t.ParamCount, 2872);
  int32_t n = 0;
  NBuiltinElm(n);
  EXPECT_EQ(n, 128);
}

TEST(ElementTypes, ListLengthsTheModelsRead) {
  ResetElementTypes();
  struct Case {
    const char *keyword;
    int32_t variant;
    int32_t length;
  };
  // Variants count from 1 within their type, so fet/5 is the list at FirstVariant + 4.
  const Case cases[] = {{"fet", 1, 126},  {"fet", 2, 125},  {"fet", 5, 37},   {"fet", 6, 138},
                        {"fet", 7, 120},  {"fet", 8, 106},  {"fet", 9, 110},  {"fet", 10, 140},
                        {"fet", 11, 122}, {"fet", 12, 108}, {"fet", 13, 112}, {"bip", 1, 100},
                        {"bip", 2, 106},  {"diod", 1, 42},  {"diod", 2, 34},  {"diod", 3, 37},
                        {"ld", 1, 23},    {"led", 1, 14},   {"pin", 1, 15},   {"res", 1, 2}};
  for (const Case &c : cases)
    EXPECT_EQ(ListLength(c.keyword, c.variant), c.length) << c.keyword << "/" << c.variant;
}

TEST(ElementTypes, SharedVariantsAndLeadIns) {
  ResetElementTypes();
  const ElementTypeTable &t = elementTypes();
  // Equal first variants mean that the second type of a pair has no list of its own. These five
  // pairs are the difference between the 239 list rows and the 234 variants.
  for (auto [a, b] :
       {std::pair{"srl", "prl"}, {"src", "prc"}, {"slc", "plc"}, {"srx", "prx"}, {"ap1", "ap2"}})
    EXPECT_EQ(t.FirstVariant[static_cast<size_t>(FindElmType(a))],
              t.FirstVariant[static_cast<size_t>(FindElmType(b))])
        << a;
  // fet/2 begins with the first 32 entries of FET-A and then its own tj entry.
  const auto fet = static_cast<size_t>(FindElmType("fet"));
  const auto v1 = static_cast<size_t>(t.FirstVariant[fet]);
  const auto p1 = static_cast<int32_t>(t.VarFirstPar[v1]);
  // Variants of one type are adjacent, so the next index is fet/2.
  const auto p2 = static_cast<int32_t>(t.VarFirstPar[v1 + 1]);
  for (int32_t k = 0; k < 32; ++k)
    EXPECT_EQ(ParName(p1 + k), ParName(p2 + k)) << k;
  // Offsets count from 0: 31 is the last of the 32 common entries, and 32 is the first that
  // belongs to fet/2 alone.
  EXPECT_EQ(ParName(p1 + 31), "cgdp");
  EXPECT_EQ(ParName(p2 + 32), "tj");
  EXPECT_EQ(ParName(p2 + 34), "fmin");
  EXPECT_EQ(elementTypes().ParDefault[static_cast<size_t>(p1 + 23)], 50.0f) << "zgt:2:50";
}

// The table as the library starts with it (made by the compiler) against the lists read now: each
// parameter's name and kind as listed, its default as std::from_chars reads the text, to the bit.
TEST(ElementTypes, BuiltinParametersAsListed) {
  const ElementTypeTable &t = elementTypes();
  const BuiltinListData &lists = BuiltinLists();
  // Runs through the table's parameters in step with the list entries; it is raised before use
  // because the table starts at index 1.
  int32_t p = 0;
  for (size_t row = 0; row < lists.shared.size(); ++row) {
    // A shared row adds no parameters to the table, so counting its entries would put all later
    // comparisons out of step.
    if (lists.shared[row])
      continue;
    const BuiltinListSpan span = lists.spans[row];
    for (int32_t k = 0; k < span.count; ++k) {
      const BuiltinEntry &e = lists.entries[static_cast<size_t>(span.first + k)];
      const auto i = static_cast<size_t>(++p);
      ASSERT_LE(p, t.ParamCount);
      const std::string_view text = e.defaultValue();
      float expected = 0.0f;
      if (!text.empty()) {
        // The end pointer must reach the end of the text, so a default with trailing characters
        // fails instead of being read in part.
        ASSERT_EQ(std::from_chars(text.data(), text.data() + text.size(), expected).ptr,
                  text.data() + text.size())
            << text;
      }
      // Comparing bits also tells 0.0 from -0.0, which a comparison of the values would accept as
      // equal.
      EXPECT_EQ(std::bit_cast<uint32_t>(t.ParDefault[i]), std::bit_cast<uint32_t>(expected))
          << p << " " << text;
      EXPECT_EQ(t.ParName[i], e.name) << p;
      EXPECT_EQ(t.ParKind[i], static_cast<float>(e.kind)) << p;
    }
  }
  // Catches parameters in the table beyond the last list entry, which the loop alone would not
  // visit.
  EXPECT_EQ(p, t.ParamCount);
}

TEST(ElementTypes, KindsByAnalysis) {
  struct Case {
    int32_t kind;
    int32_t linear;
    int32_t nonlinear;
  };
  // The pairs cover both directions of rounding: 1001 and 1002 both give 2 in a nonlinear load,
  // and 2007 gives 8 only in a linear one. 2009 passes through 10 or 9 on its way to 4, and 50 and
  // 5 lie outside the mapped ranges.
  const Case cases[] = {{1001, 1, 2}, {1002, 2, 2}, {1003, 3, 4}, {1006, 6, 6}, {2001, 2, 1},
                        {2002, 2, 2}, {2007, 8, 7}, {2008, 8, 8}, {2009, 4, 4}, {9, 4, 4},
                        {10, 4, 4},   {50, 50, 50}, {5, 5, 5}};
  for (const Case &c : cases) {
    EXPECT_EQ(MapParKind(c.kind, kAnalysisLinear), c.linear) << c.kind;
    EXPECT_EQ(MapParKind(c.kind, kAnalysisNonlinear), c.nonlinear) << c.kind;
  }
}

TEST(ElementTypes, KeywordsCaseBlind) {
  // The expected codes are places in the built-in rows, so a row inserted or moved ahead of one of
  // these breaks the test.
  EXPECT_EQ(FindElmType("RES"), 1);
  EXPECT_EQ(FindElmType("stateckt"), 110);
  EXPECT_EQ(FindElmType("rcbpf"), 128);
  EXPECT_EQ(FindElmType("zzz"), 0);
  EXPECT_EQ(FindElmType(""), 0);
  EXPECT_EQ(ElementKeyword(66), "fet");
  EXPECT_EQ(ElementKeyword(0), "");
}

} // namespace
} // namespace qjeng
