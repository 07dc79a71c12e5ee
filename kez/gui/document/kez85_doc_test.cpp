// The line document: defaults, values kept between runs, the document file and its archive
// encoding (golden bytes, length boundaries, damaged files), and the output saved as text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFile>

#include <random>

#include "kez/gui/document/kez_doc.h"
#include "kez/gui/document/mfc_archive.h"
#include "kez/gui/testing/kez85_test_support.h"

namespace kez {
namespace {

using test::GuiFixture;

// Pins down the document's byte layout, its answer to broken input and what it keeps between runs.
// The expected file is built by hand with shortString and word32, so a mistake shared by writer
// and reader still shows. bytesOf lends an array to the reader without copying it, and the span is
// valid only as long as the array is. The tests share the application's structure index, which a
// load overwrites, so they set it wherever it matters.
std::span<const uint8_t> bytesOf(const QByteArray &b) {
  return {reinterpret_cast<const uint8_t *>(b.constData()), static_cast<std::size_t>(b.size())};
}

// The encoding of short strings and small words, written out by hand from the file layout.
void shortString(QByteArray &out, const char *s) {
  // The length goes into one byte, so this helper fits texts of up to 254 characters; longer ones
  // need the wider prefixes tested below.
  out += static_cast<char>(std::strlen(s));
  out += s;
}
// Low byte first, whatever the host's order: 3 becomes 03 00 00 00.
void word32(QByteArray &out, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

class KezDocument : public GuiFixture {};

TEST_F(KezDocument, FileHoldsTheItemsInTheirOrder) {
  useProfile("");
  kezAppState().structureIndex = 3;
  CKEZDoc doc(3);
  const char *layer[kLayerStrings] = {"Gold", "au", "2.44", "5", "*None*", "", "", "", "*None*", "", "", ""};
  for (int i = 0; i < kLayerStrings; ++i)
    doc.layers[i] = layer[i];
  doc.ER = "9.8", doc.H = "0.635", doc.Z0 = "50", doc.W = "0.6", doc.S = "0.2", doc.DO = "3";
  doc.outputLines = {"line one", "#Z0=50OHM"};

  QByteArray expected;
  for (const char *s : layer)
    shortString(expected, s);
  for (const char *s : {"mm", "GHz", "9.8", "Ohm", "Deg", "uOhm*cm", "0", "", "", "0.635"})
    shortString(expected, s);
  word32(expected, 3); // structure index, by the document
  word32(expected, 3); // and again, by the application
  // The list count takes two bytes, low one first, so 2 lines give 02 00 before the strings.
  expected += '\x02', expected += '\x00';
  shortString(expected, "line one");
  shortString(expected, "#Z0=50OHM");
  // The third string is H2, which the test never sets: it is expected to repeat H, 0.635.
  for (const char *s : {"50", "0.6", "0.635", "", "0", "0", "0", "0", "0", "0.2", "", "", "", "", "", "3"})
    shortString(expected, s);
  EXPECT_EQ(doc.Serialize(), expected);

  // Both indexes are moved to 1 first, so the 3 checked below can come only from the bytes.
  kezAppState().structureIndex = 1;
  CKEZDoc back(1);
  ASSERT_TRUE(back.Serialize(expected));
  EXPECT_EQ(back.loaded, 1);
  EXPECT_EQ(kezAppState().structureIndex, 3);
  EXPECT_EQ(back.layers, doc.layers);
  EXPECT_EQ(back.H, "0.635");
  EXPECT_EQ(back.DO, "3");
  EXPECT_EQ(back.outputLines, doc.outputLines);
  EXPECT_EQ(back.Serialize(), expected);
}

TEST_F(KezDocument, ArchiveLengthAndCountBoundaries) {
  struct Case {
    int length;
    int prefix; // bytes in front of the characters
  };
  // Up to 254 the length is one byte; from 255 it is a marker byte and two length bytes; at 65534
  // it is three marker bytes and four length bytes, 7 in all.
  for (const Case c : {Case{254, 1}, Case{255, 3}, Case{65533, 3}, Case{65534, 7}}) {
    MfcArchiveWriter w;
    const QString s(c.length, 'x');
    w.writeString(s);
    ASSERT_EQ(w.bytes().size(), c.length + c.prefix) << c.length;
    MfcArchiveReader r(bytesOf(w.bytes()));
    QString back;
    EXPECT_TRUE(r.readString(back));
    EXPECT_EQ(back, s);
    EXPECT_TRUE(r.atEnd());
  }
  // A count has its own limits: 65534 still fits two bytes, 65535 needs a two-byte marker and four
  // more. Each empty string adds one zero byte, so 65534 lines take 2 + 65534 = 65536 bytes.
  for (const Case c : {Case{65534, 2}, Case{65535, 6}}) {
    MfcArchiveWriter w;
    QStringList list;
    for (int i = 0; i < c.length; ++i)
      list << QString();
    w.writeStringList(list);
    ASSERT_EQ(w.bytes().size(), c.prefix + c.length) << c.length;
    MfcArchiveReader r(bytesOf(w.bytes()));
    QStringList back;
    EXPECT_TRUE(r.readStringList(back));
    EXPECT_EQ(back.size(), c.length);
  }
  // Every Latin-1 byte survives.
  QString all;
  // The zero byte is among them, so a reader that stopped at a terminator would fail here.
  for (int b = 0; b < 256; ++b)
    all += QChar(b);
  MfcArchiveWriter w;
  w.writeString(all);
  MfcArchiveReader r(bytesOf(w.bytes()));
  QString back;
  ASSERT_TRUE(r.readString(back));
  EXPECT_EQ(back, all);
}

TEST_F(KezDocument, ArchiveRefusesImpossibleSizes) {
  const QByteArray hugeString("\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 7); // length 0xFFFFFFFF
  // The explicit sizes keep the zero bytes, at which a plain literal would end. The length is
  // 0x00100001, low byte first: 1048577.
  const QByteArray overCap = QByteArray("\xFF\xFF\xFF", 3) + QByteArray("\x01\x00\x10\x00", 4); // 1 MiB + 1
  // Announces 5 characters and brings 3. The literal is split because the hex escape would swallow
  // a, b and c as further digits.
  const QByteArray shortData("\x05"
                             "abc",
                             4);
  for (const QByteArray &b : {hugeString, overCap, shortData}) {
    MfcArchiveReader r(bytesOf(b));
    QString s;
    EXPECT_FALSE(r.readString(s));
    EXPECT_FALSE(r.ok());
  }
  const QByteArray tooMany("\xFF\xFF\xA1\x86\x01\x00", 6); // 100001 lines
  MfcArchiveReader list(bytesOf(tooMany));
  QStringList l;
  EXPECT_FALSE(list.readStringList(l));
}

TEST_F(KezDocument, DamagedFilesChangeNothing) {
  useProfile("");
  CKEZDoc source(1);
  source.W = "1.5";
  source.outputLines = {"kept"};
  const QByteArray good = source.Serialize();

  CKEZDoc target(1);
  target.W = "untouched";
  // Every shorter prefix is tried, from no bytes to all but the last, and then one byte too many;
  // target must refuse them all and keep its values.
  for (int cut = 0; cut < good.size(); ++cut)
    ASSERT_FALSE(target.Serialize(good.left(cut))) << cut;
  EXPECT_FALSE(target.Serialize(good + 'x'));
  EXPECT_EQ(target.W, "untouched");
  EXPECT_TRUE(target.outputLines.isEmpty());
  EXPECT_EQ(target.loaded, 0);

  const QString path = root + "/broken.tl1";
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(good.left(good.size() / 2));
  f.close();
  EXPECT_FALSE(target.OnOpenDocument(path));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, path + " is not a valid KEZ document.");
  EXPECT_TRUE(target.filePath().isEmpty());
}

TEST_F(KezDocument, ReaderSurvivesRandomBytes) {
  useProfile("");
  CKEZDoc doc(1);
  doc.outputLines = {"a", "b"};
  const QByteArray good = doc.Serialize();
  // A fixed seed repeats the same inputs on each run, so a failing round can be found again.
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 3000; ++round) {
    QByteArray data;
    if (round % 2 == 0) {
      data.resize(std::uniform_int_distribution<int>(0, 400)(rng));
      for (char &c : data)
        c = static_cast<char>(byte(rng));
    } else {
      data = good; // a valid file with a few bytes flipped
      for (int k = 0; k < 3; ++k)
        data[std::uniform_int_distribution<int>(0, int(data.size()) - 1)(rng)] = char(byte(rng));
    }
    CKEZDoc target(1);
    const bool ok = target.Serialize(data);
    // Either outcome is allowed, since changed bytes may still form a whole record; what must hold
    // is that the shared index stays within 1 to 5.
    if (ok) {
      EXPECT_EQ(target.loaded, 1);
    }
    EXPECT_GE(kezAppState().structureIndex, 1);
    EXPECT_LE(kezAppState().structureIndex, 5);
  }
}

TEST_F(KezDocument, StructureIndexFromAFileIsClamped) {
  struct Case {
    int32_t stored, index;
  };
  // More than a plain clamp: 7 comes down to 5, but 25 falls back to 1, as 0 and -2 do.
  for (const Case c : {Case{7, 5}, Case{0, 1}, Case{25, 1}, Case{3, 3}, Case{-2, 1}}) {
    EXPECT_EQ(ClampStructureIndex(c.stored), c.index) << c.stored;
  }
  useProfile("");
  // The document's own index is 1, so the 5 at the end must come from the application's 19, the
  // second index in the file.
  kezAppState().structureIndex = 19;
  CKEZDoc doc(1);
  const QByteArray bytes = doc.Serialize();
  CKEZDoc back(1);
  ASSERT_TRUE(back.Serialize(bytes));
  EXPECT_EQ(kezAppState().structureIndex, 5);
}

TEST_F(KezDocument, ResetKeepsOneCopyOfEveryRow) {
  useProfile("[Metal quantity]\nquantity=2\n[Metal Name]\n1=Gold\n2=Copper\n[Metal code]\n1=au\n2=cu\n"
             "[Resistivity]\n1=2.44\n2=1.673\n");
  CKEZDoc doc(1);
  doc.ResetDefaults();
  doc.ResetDefaults();
  EXPECT_EQ(doc.dimUnits.size(), 8u);
  EXPECT_EQ(doc.freqUnits.size(), 4u);
  ASSERT_EQ(doc.metals.size(), 2u);
  EXPECT_EQ(doc.metals[1].name, "Copper");
  EXPECT_EQ(doc.metals[1].resistivity, "1.673");
  // The two factors of a metric row are the same length in two units: 1 mm = 39.37 mil.
  for (const DimUnitRow &r : doc.dimUnits) {
    // Kind "M" holds mm per unit first and mil per unit second, other kinds the reverse, so the
    // pair is sorted before the ratio is taken.
    const double mmPerUnit = r.kind == "M" ? r.firstFactor : r.secondFactor;
    const double milPerUnit = r.kind == "M" ? r.secondFactor : r.firstFactor;
    EXPECT_NEAR(milPerUnit / mmPerUnit, 1000.0 / 25.4, 1e-9 * milPerUnit / mmPerUnit) << r.name.toStdString();
  }
  EXPECT_EQ(doc.DU, "mm");
  EXPECT_EQ(doc.layers[0], "*None*");
  EXPECT_EQ(doc.controlCount, 73);
}

TEST_F(KezDocument, OnlyTheFirstDocumentOfTheSavedTypeGetsTheSavedValues) {
  useProfile("[Latest setup]\nstructure_name=3\nW=1.25\nI=75\nH=0.5\nmtn=Gold\nDU=mil\n");
  kezAppState().structureIndex = 3;
  CKEZDoc first(3);
  EXPECT_EQ(first.W, "1.25");
  EXPECT_EQ(first.Z0, "75");
  EXPECT_EQ(first.H, "0.5");
  // Index 8 is the top layer's name, after two layers of four strings; the profile keeps it under
  // mtn, and Z0 under I.
  EXPECT_EQ(first.layers[8], "Gold");
  EXPECT_EQ(first.DU, "mil");
  EXPECT_EQ(first.P, ""); // a missing key is empty, not the default
  CKEZDoc second(3);
  EXPECT_EQ(second.W, "");
  EXPECT_EQ(second.DU, "mm");
  first.OnCloseDocument();
  second.OnCloseDocument();

  kezAppState().structureIndex = 1;
  CKEZDoc other(1);
  EXPECT_EQ(other.W, "");
}

TEST_F(KezDocument, ClosingSavesValuesAndOnlyTheLastSendsQuit) {
  useProfile("");
  kezAppState().structureIndex = 2;
  CKEZDoc a(2);
  CKEZDoc b(2);
  a.W = "0.3";
  a.OnCloseDocument();
  EXPECT_EQ(count("LinCmd QUIT"), 0);
  EXPECT_EQ(profileString(kLatestSetup, "W"), "0.3");
  EXPECT_EQ(profileInt(kLatestSetup, "structure_name", 0), 2);
  b.OnCloseDocument();
  // The second close of b must do nothing: QUIT stays at one and the open count at zero, not
  // below.
  b.OnCloseDocument();
  EXPECT_EQ(count("LinCmd QUIT"), 1);
  EXPECT_EQ(CKEZDoc::openDocumentCount(), 0);
}

TEST_F(KezDocument, SaveOutputAsTextTrimsAndUsesCrLf) {
  useProfile("");
  CKEZDoc doc(1);
  // Two lines are blank once trimmed and vanish; the others lose their outer spaces and tab, and
  // the last one ends in CR LF too.
  doc.outputLines = {"  Z0 = 50  ", "", "   ", "\t#W=0.6MM"};
  saveAnswer = root + "/output.txt";
  doc.OnSaveOutputAsText();
  QFile f(saveAnswer);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("Z0 = 50\r\n#W=0.6MM\r\n"));
  EXPECT_TRUE(boxes.empty());

  saveAnswer = root + "/no/such/dir/output.txt";
  doc.OnSaveOutputAsText();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].text.contains(saveAnswer)) << boxes[0].text.toStdString();

  saveAnswer.clear(); // cancelled: nothing happens
  doc.OnSaveOutputAsText();
  EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(KezDocument, SavedFileOpensWithItsValues) {
  useProfile("");
  CKEZDoc doc(4);
  doc.K = "10";
  doc.outputLines = {"stored"};
  const QString path = root + "/pair.tl5";
  ASSERT_TRUE(doc.OnSaveDocument(path));
  EXPECT_FALSE(doc.OnSaveDocument(root + "/missing/dir/pair.tl5"));
  CKEZDoc back(4);
  ASSERT_TRUE(back.OnOpenDocument(path));
  EXPECT_EQ(back.K, "10");
  EXPECT_EQ(back.outputLines, QStringList{"stored"});
  EXPECT_EQ(back.filePath(), path);
}

} // namespace
} // namespace kez
