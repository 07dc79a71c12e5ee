// Services around the response evaluation: the validity of a response request, the reported
// frequency list, the port impedance of a reduced matrix with its node elimination, and the
// circuit-table and histogram accessors of the engine's front-end functions.
#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <string_view>

namespace qjeng {

// 0 when the response `code` of circuit `circuit` (1-based) between ports portI and portJ can be
// evaluated, -1 when not.
int32_t BadResp(int32_t circuit, int32_t code, int32_t portI, int32_t portJ);

// The reported analysis frequencies (the reported point of each group-delay pair). A capacity
// too small for them is set to 0 and nothing is copied.
int32_t GetFrqList(int32_t &capacity, std::span<float> list);
int32_t NFreq();

// The admittance at port 1 (or 2) of the reduced matrix m (n x n, column-major, ld) with the other
// port terminated for codes 1011..1014, in m(1, 1); kind becomes 2. A reduction that tied nodes
// gives 1.00001e38 and leaves the kind.
void PortImp(int32_t code, int32_t &kind, int32_t n, int32_t ld, std::span<std::complex<float>> m,
             std::span<const std::complex<float>> terminations);
// Eliminates nodes n down to m + 1 of a (double, column-major, ld), saturating at 1.00001e38.
void ElimNodes(std::span<std::complex<double>> a, int32_t ld, int32_t &n, int32_t m);

// The name of the last circuit with ports, copied into text (blank-padded); untouched when none.
void BlkCktName(std::span<char> text);
// -1 unknown name, 0 a circuit with ports, 1 any other circuit-table entry.
int32_t IsBlkCkt(std::string_view name);
// Title start, unit word and leading word of histogram index (1..number of responses).
void GetHistInfo(int32_t index, std::span<char> text1, int32_t &word, std::span<char> text2);

// Walks the compiled circuit from its start to the next record of kind 12: 0 when found; -1 at
// the end, after key 5010001.
int32_t FndElm12();

} // namespace qjeng
