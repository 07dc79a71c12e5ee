// Fuzzes the line document file of kez85: the input is a whole .tl1/.tl2/.tl4/.tl5/.t17 file. A
// record that reads must write back to bytes that read to the same record.
#include <cstddef>
#include <cstdint>
#include <span>

#include "kez/gui/document/doc_file.h"

namespace {

bool Same(const kez::DocFileItems &a, const kez::DocFileItems &b) {
  return a.layers == b.layers && a.DU == b.DU && a.FU == b.FU && a.ER == b.ER &&
         a.impedanceUnit == b.impedanceUnit && a.lengthUnit == b.lengthUnit &&
         a.resistivityUnit == b.resistivityUnit && a.P == b.P && a.E == b.E && a.F == b.F && a.H == b.H &&
         a.index1 == b.index1 && a.index2 == b.index2 && a.output == b.output && a.Z0 == b.Z0 && a.W == b.W &&
         a.H2 == b.H2 && a.HU == b.HU && a.TAND == b.TAND && a.RGH == b.RGH && a.MSAT == b.MSAT &&
         a.MREM == b.MREM && a.TANM == b.TANM && a.S == b.S && a.K == b.K && a.Zo == b.Zo && a.Ze == b.Ze &&
         a.B == b.B && a.D == b.D && a.DO == b.DO;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  kez::DocFileItems items;
  if (!kez::ReadDocFile(std::span<const uint8_t>(data, size), items))
    return 0;
  const QByteArray again = kez::WriteDocFile(items);
  kez::DocFileItems back;
  if (!kez::ReadDocFile(std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(again.constData()),
                                                 static_cast<std::size_t>(again.size())),
                        back) ||
      !Same(items, back))
    __builtin_trap();
  return 0;
}
