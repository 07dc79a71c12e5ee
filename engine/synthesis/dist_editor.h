// The identities of the distributed network editor (DistributedEditor, syn_levels.h): adjacent
// pairs of stubs and unit elements (x the first, y the second; a the value of y, b that of x)
// exchanged with or without a change of the impedance level behind them, or replaced by three
// elements that move the load termination by a chosen ratio r.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace qjeng {

enum class KurodaType { kSwap, kFixed, kUp, kDown };

struct KurodaElement {
  int32_t code = 0;
  double value = 0.0;
};
struct KurodaPair {
  KurodaElement x, y;
};
using KurodaTriple = std::array<KurodaElement, 3>;

// The codes (x, y) of identities 1..16 (element codes of syn_store.h: OS 1, SS 2, OP 3, SP 4, UE 5).
inline constexpr std::array<std::array<int32_t, 2>, 16> kKurodaPairs = {{{4, 3},
                                                                         {4, 2},
                                                                         {4, 5},
                                                                         {3, 4},
                                                                         {3, 1},
                                                                         {3, 5},
                                                                         {2, 1},
                                                                         {2, 4},
                                                                         {2, 5},
                                                                         {1, 2},
                                                                         {1, 3},
                                                                         {1, 5},
                                                                         {5, 1},
                                                                         {5, 2},
                                                                         {5, 3},
                                                                         {5, 4}}};

// The identity (1..16) of the codes of x and y; 0 when the pair has none.
int32_t KurodaIdentity(int32_t x, int32_t y);
KurodaType KurodaTypeOf(int32_t identity);
// The pair's impedance ratio k: (a + b)/a up, b/(a + b) down, 1 for swap and fixed pairs.
double KurodaRatio(int32_t identity, double a, double b);
// The exchange of the pair; behind an up or down pair the level changes by k².
KurodaPair KurodaExchange(int32_t identity, double a, double b);
// The three elements that replace the pair for a ratio r (network 1 or 2 of a stub pair, the single
// replacement of a pair with a unit element); nothing when the identity has none or a value is not
// finite and above 0.
std::optional<KurodaTriple> KurodaReplacement(int32_t identity, int32_t network, double a, double b,
                                              double r);

} // namespace qjeng
