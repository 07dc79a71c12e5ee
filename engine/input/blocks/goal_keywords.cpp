// The goal keywords of the OPT, STAT and SPEC blocks: the families built from their pattern (part
// letter, parameter letter, port digits) and the single keywords with their part variants.
#include "engine/input/blocks/goal_keywords.h"

#include <array>
#include <cctype>
#include <string>

namespace qjeng {

namespace {

// The 0 for other letters doubles as the "no match" test in Family. Selector 4 belongs to the "vg"
// words and is set there directly.
int32_t Selector(char c) { return c == 's' ? 1 : (c == 'y' ? 2 : (c == 'z' ? 3 : 0)); }
int32_t PartClass(char c) { return c == 'i' ? 2 : (c == 'm' ? 3 : (c == 'p' ? 4 : (c == 'r' ? 5 : 0))); }
// Index of a single word with a part letter: 100 plus its PartClass. Port pairs reach at most 9 *
// 8 + 9 = 81, so the two ranges cannot collide.
int32_t PartCode(char c) {
  return c == 'i' ? 102 : (c == 'm' ? 103 : (c == 'p' ? 104 : (c == 'r' ? 105 : 0)));
}
// Ports count from 1, so '0' gives the same 0 as a non-digit and "s10" is refused.
int32_t Digit(char c) { return c >= '1' && c <= '9' ? c - '0' : 0; }

GoalWord Make(int32_t selector, int32_t cls, int32_t index, int32_t form,
              std::initializer_list<GoalCheck> checks, int32_t p1 = 0, int32_t p2 = 0) {
  GoalWord w;
  w.found = true;
  w.selector = selector;
  w.cls = cls;
  w.index = index;
  w.form = form;
  for (GoalCheck c : checks)
    w.checks[static_cast<size_t>(w.checkCount++)] = c;
  w.port1 = p1;
  w.port2 = p2;
  return w;
}

// Expects lower-case text. The patterns do not overlap, so their order is free: "rho3" starts with
// the part letter r, but h is no selector. Port numbers are not compared with the circuit here;
// kWithinP passes that on to the caller.
GoalWord Family(const std::string &t, int32_t ports) {
  using enum GoalCheck;
  const size_t n = t.size();
  if (n == 1 && Selector(t[0]) > 0)
    return Make(Selector(t[0]), 1, 0, 1, {kStat204});
  if (n == 2 && PartClass(t[0]) > 0 && Selector(t[1]) > 0)
    return Make(Selector(t[1]), PartClass(t[0]), 0, 2, {kStat204});
  if (n == 3 && Selector(t[0]) > 0 && Digit(t[1]) > 0 && Digit(t[2]) > 0)
    return Make(Selector(t[0]), 1, 9 * (Digit(t[1]) - 1) + Digit(t[2]), 3, {kStat204, kWithinP}, Digit(t[1]),
                Digit(t[2]));
  if (n == 3 && t.starts_with("vg") && t[2] >= '1' && t[2] <= '3')
    return Make(4, 1, t[2] - '0', 3, {kStat204});
  // Unlike the form without a part letter, this one carries no kStat204.
  if (n == 4 && PartClass(t[0]) > 0 && Selector(t[1]) > 0 && Digit(t[2]) > 0 && Digit(t[3]) > 0)
    return Make(Selector(t[1]), PartClass(t[0]), 9 * (Digit(t[2]) - 1) + Digit(t[3]), 4, {kWithinP},
                Digit(t[2]), Digit(t[3]));
  // The negative index marks a single port, so "vswr2" gives -2 and cannot be mistaken for a pair.
  if (n == 5 && t.starts_with("vswr") && Digit(t[4]) > 0)
    return Make(1, 15, -Digit(t[4]), 4, {kWithinP, kStat204}, Digit(t[4]));
  if (n == 4 && t.starts_with("rho") && Digit(t[3]) > 0)
    return Make(1, 1, -Digit(t[3]), 3, {kWithinP, kStat204}, Digit(t[3]));
  if (n == 5 && PartClass(t[0]) > 0 && t.substr(1, 3) == "rho" && Digit(t[4]) > 0)
    return Make(1, PartClass(t[0]), -Digit(t[4]), 4, {kWithinP, kStat204}, Digit(t[4]));
  // The digit is limited to 1 to 3 and is no port, hence no kWithinP.
  if (n == 4 && PartClass(t[0]) > 0 && t.substr(1, 2) == "vg" && t[3] >= '1' && t[3] <= '3')
    return Make(4, PartClass(t[0]), t[3] - '0', 4, {});
  // Without digits the pair is 11 on a one-port (index 1) and otherwise 21 (index 9 * 1 + 1 = 10).
  if (t == "gd")
    return Make(1, 7, ports == 1 ? 1 : 10, 5, {});
  if (n == 4 && t.starts_with("gd") && Digit(t[2]) > 0 && Digit(t[3]) > 0)
    return Make(1, 7, 9 * (Digit(t[2]) - 1) + Digit(t[3]), 5, {kWithinP}, Digit(t[2]), Digit(t[3]));
  return {};
}

struct Single {
  std::string_view word;
  // Allows one leading part letter i, m, p or r, as in "pyin".
  bool variants;
  int32_t cls;
  int32_t selector;
  int32_t form;
  // Used for the bare word only; a part letter replaces it with its PartCode.
  int32_t index;
  std::array<GoalCheck, 2> checks;
};

constexpr GoalCheck kNo = GoalCheck::kNone;
// Words must be lower case, because MatchGoalWord lowers its input before comparing. The selector
// does not follow from the first letter: "yin" has 2, but "yopt" has 1.
constexpr Single kSingles[] = {
    {"nf", false, 6, 1, 6, 0, {GoalCheck::kNoise, kNo}},
    {"fmin", false, 13, 1, 12, 0, {GoalCheck::kStat204, GoalCheck::kNoise}},
    {"gopt", true, 14, 1, 3, 0, {GoalCheck::kNoise, GoalCheck::kStat204}},
    {"yin", true, 26, 2, 3, 0, {GoalCheck::kTwoPort107, GoalCheck::kStat204}},
    {"yout", true, 27, 2, 3, 0, {GoalCheck::kTwoPort107, GoalCheck::kStat204}},
    {"zin", true, 28, 3, 3, 0, {GoalCheck::kTwoPort107, GoalCheck::kStat204}},
    {"zout", true, 29, 3, 3, 0, {GoalCheck::kStat204, kNo}},
    {"yopt", true, 24, 1, 3, 0, {GoalCheck::kNoise, GoalCheck::kStat204}},
    {"zopt", true, 25, 1, 3, 0, {GoalCheck::kNoise, GoalCheck::kStat204}},
    {"k", false, 8, 1, 7, 0, {kNo, kNo}},
    {"rn", false, 30, 1, 4, 0, {GoalCheck::kStat204, GoalCheck::kNoise}},
    {"rnu", false, 31, 1, 4, 0, {GoalCheck::kStat204, GoalCheck::kNoise}},
    {"upg", false, 11, 1, 10, 0, {kNo, kNo}},
    {"gfmn", false, 12, 1, 11, 0, {kNo, kNo}},
    {"gmax", false, 9, 1, 8, 0, {GoalCheck::kStat204, kNo}},
    {"gbw", false, 10, 1, 9, 0, {GoalCheck::kStat204, kNo}},
    {"msg", false, 16, 1, 4, -93, {kNo, kNo}},
    {"ga", false, 32, 1, 4, -93, {GoalCheck::kTwoPort160, kNo}},
    {"gp", false, 33, 1, 4, -93, {GoalCheck::kTwoPort160, kNo}},
    {"tg", false, 34, 1, 4, -93, {GoalCheck::kTwoPort160, kNo}},
    {"nt", false, 17, 1, 6, 0, {GoalCheck::kTwoPort160, kNo}},
    {"gms", true, 18, 1, 3, 0, {GoalCheck::kTwoPort160, kNo}},
    {"gml", true, 19, 1, 3, 0, {GoalCheck::kTwoPort160, kNo}},
    {"yms", true, 20, 1, 3, 0, {GoalCheck::kTwoPort160, kNo}},
    {"yml", true, 21, 1, 3, 0, {GoalCheck::kTwoPort160, kNo}},
    {"zms", true, 22, 1, 3, 0, {GoalCheck::kTwoPort160, kNo}},
    {"zml", true, 23, 1, 3, 0, {GoalCheck::kTwoPort160, kNo}},
};

// A part letter changes index and form but not the class: "yin" and "pyin" share code 2026, with
// index 0 and form 3 against 104 and 4. A part of 0 means the bare word.
GoalWord FromSingle(const Single &s, char part) {
  GoalWord w = Make(s.selector, s.cls, part == 0 ? s.index : PartCode(part), part == 0 ? s.form : 4, {});
  // Filtered here instead of passed to Make, so that checkCount leaves out the padding. For "mzin"
  // only kStat204 remains.
  for (GoalCheck c : s.checks) {
    // "mzin" and "pzin" are no two-port quantities.
    if (c == GoalCheck::kNone ||
        (c == GoalCheck::kTwoPort107 && s.word == "zin" && (part == 'm' || part == 'p')))
      continue;
    w.checks[static_cast<size_t>(w.checkCount++)] = c;
  }
  return w;
}

} // namespace

// Tries the patterns first, then the table, ignoring case. If neither fits, the result has found
// unset. The port count affects only bare "gd".
GoalWord MatchGoalWord(std::string_view word, int32_t ports) {
  std::string t(word);
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF.
  for (char &c : t)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (GoalWord w = Family(t, ports); w.found)
    return w;
  for (const Single &s : kSingles) {
    if (t == s.word)
      return FromSingle(s, 0);
    if (s.variants && t.size() == s.word.size() + 1 && PartClass(t[0]) > 0 && t.substr(1) == s.word)
      return FromSingle(s, t[0]);
  }
  return {};
}

bool DecibelQuantity(const GoalWord &w) {
  // Classes 2, 3 and 5 come from the part letters i, m and r; p (4) is left out.
  if (w.cls == 2 || w.cls == 3 || w.cls == 5 || w.cls == 15 || w.cls == 16 || (w.cls >= 32 && w.cls <= 34))
    return true;
  // These are exactly the classes of the table rows with variants, where the part sits in the
  // index and not in the class. So "myin" (103) qualifies, while "yin" (0) and "pyin" (104) do
  // not. A new row with variants needs its class added here.
  const bool partClass = w.cls == 14 || (w.cls >= 18 && w.cls <= 29);
  return partClass && (w.index == 102 || w.index == 103 || w.index == 105);
}

} // namespace qjeng
