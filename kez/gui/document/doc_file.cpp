// Writing and reading the line document's record from the archive encoding.
#include "kez/gui/document/doc_file.h"

#include "kez/gui/document/mfc_archive.h"

namespace kez {

// Turns the document record into one byte sequence and back. No field names are written, so the
// order of the calls is the format: writer and reader must change together, item for item.
QByteArray WriteDocFile(const DocFileItems &f) {
  MfcArchiveWriter w;
  for (const QString &s : f.layers)
    w.writeString(s);
  for (const QString *s :
       {&f.DU, &f.FU, &f.ER, &f.impedanceUnit, &f.lengthUnit, &f.resistivityUnit, &f.P, &f.E, &f.F, &f.H})
    w.writeString(*s);
  w.writeInt32(f.index1);
  w.writeInt32(f.index2);
  w.writeStringList(f.output);
  for (const QString *s : {&f.Z0, &f.W, &f.H2, &f.HU, &f.TAND, &f.RGH, &f.MSAT, &f.MREM, &f.TANM, &f.S, &f.K,
                           &f.Zo, &f.Ze, &f.B, &f.D, &f.DO})
    w.writeString(*s);
  return w.bytes();
}

// Reads on after a failed item and judges once at the end, so f may be partly filled when this
// returns false; callers may use it only after true.
bool ReadDocFile(std::span<const uint8_t> bytes, DocFileItems &f) {
  MfcArchiveReader r(bytes);
  for (QString &s : f.layers)
    r.readString(s);
  for (QString *s :
       {&f.DU, &f.FU, &f.ER, &f.impedanceUnit, &f.lengthUnit, &f.resistivityUnit, &f.P, &f.E, &f.F, &f.H})
    r.readString(*s);
  r.readInt32(f.index1);
  r.readInt32(f.index2);
  r.readStringList(f.output);
  for (QString *s : {&f.Z0, &f.W, &f.H2, &f.HU, &f.TAND, &f.RGH, &f.MSAT, &f.MREM, &f.TANM, &f.S, &f.K, &f.Zo,
                     &f.Ze, &f.B, &f.D, &f.DO})
    r.readString(*s);
  // A file of this layout ends exactly after its last item.
  return r.ok() && r.atEnd();
}

} // namespace kez
