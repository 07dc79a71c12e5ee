// The line document: defaults, the values kept between runs in KEZ85.INI, the document file and
// the output saved as text.
#include "kez/gui/document/kez_doc.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/msgkeys.h"
#include "kez/gui/base/gui_profile.h"
#include "kez/gui/base/kez_app_state.h"
#include "kez/gui/base/ui_notifier.h"
#include "kez/gui/document/doc_file.h"
#include "kez/gui/document/kez_view.h"
#include "platform/safe_file.h"

namespace kez {

namespace {

const QString kMetalQuantity = QStringLiteral("Metal quantity");

} // namespace

CKEZDoc::CKEZDoc(int templateIndex, QObject *parent)
    : QObject(parent), connection_(std::make_unique<CEngConnection>()), templateIndex_(templateIndex) {
  EngineOutputList().clear();
  ++kezAppState().documentCount;
  loaded = 0;
  ResetDefaults();
  LoadLatestSetup();
}

CKEZDoc::~CKEZDoc() {
  if (!closed_)
    --kezAppState().documentCount;
}

int32_t CKEZDoc::openDocumentCount() { return kezAppState().documentCount; }

void CKEZDoc::ResetDefaults() {
  dimUnits.clear();
  freqUnits.clear();
  metals.clear();
  dimUnits = {{QStringLiteral("m"), 1000.0, 39370.078740157485, QStringLiteral("M")},
              {QStringLiteral("cm"), 10.0, 393.7007874015748, QStringLiteral("M")},
              {QStringLiteral("mm"), 1.0, 39.37007874015748, QStringLiteral("M")},
              {QStringLiteral("um"), 0.001, 0.03937007874015748, QStringLiteral("M")},
              {QStringLiteral("a"), 0.000003937007874015748, 1e-7, QStringLiteral("E")},
              {QStringLiteral("in"), 1000.0, 25.4, QStringLiteral("E")},
              {QStringLiteral("mil"), 1.0, 0.0254, QStringLiteral("E")},
              {QStringLiteral("uin"), 0.001, 0.0000254, QStringLiteral("E")}};
  freqUnits = {{QStringLiteral("Hz"), 1e-6},
               {QStringLiteral("KHz"), 0.001},
               {QStringLiteral("MHz"), 1.0},
               {QStringLiteral("GHz"), 1000.0}};
  DU = QStringLiteral("mm");
  FU = QStringLiteral("GHz");
  impedanceUnit = QStringLiteral("Ohm");
  lengthUnit = QStringLiteral("Deg");
  resistivityUnit = QStringLiteral("uOhm*cm");
  const int32_t quantity = profileInt(kMetalQuantity, QStringLiteral("quantity"), 0);
  for (int32_t i = 1; i <= quantity; ++i) {
    const QString key = QString::number(i);
    metals.push_back({profileString(QStringLiteral("Metal Name"), key),
                      profileString(QStringLiteral("Metal code"), key),
                      profileString(QStringLiteral("Resistivity"), key)});
  }
  P = QStringLiteral("0");
  for (QString *s : {&E, &F, &BL, &H, &ER})
    s->clear();
  for (std::size_t i = 0; i < layers.size(); ++i)
    layers[i] = i % 4 == 0 ? QStringLiteral("*None*") : QString();
  outputLines.clear();
  for (QString *s : {&TAND, &RGH, &MSAT, &MREM, &TANM})
    *s = QStringLiteral("0");
  for (QString *s : {&Z0, &W, &HU})
    s->clear();
  controlCount = kDefaultControlCount;
  for (QString *s : {&S, &K, &Zo, &Ze, &B, &D, &DO})
    s->clear();
}

namespace {

// The keys of "Latest setup" with the value each one holds, in the order they are read. H
// appears twice, as it always has: both read the same key.
std::vector<std::pair<QString, QString *>> setupFields(CKEZDoc &d) {
  const char *layerKeys[kLayerStrings] = {"mbn", "mbc", "mbr", "mbt", "mmn", "mmc",
                                          "mmr", "mmt", "mtn", "mtc", "mtr", "mtt"};
  std::vector<std::pair<QString, QString *>> f = {
      {"P", &d.P},       {"E", &d.E},     {"F", &d.F},       {"H", &d.H},       {"ER", &d.ER},
      {"TAND", &d.TAND}, {"RGH", &d.RGH}, {"MSAT", &d.MSAT}, {"MREM", &d.MREM}, {"TANM", &d.TANM},
      {"I", &d.Z0},      {"W", &d.W},     {"H", &d.H},       {"HU", &d.HU},     {"K", &d.K},
      {"Zo", &d.Zo},     {"Ze", &d.Ze},   {"S", &d.S}};
  for (int i = 0; i < kLayerStrings; ++i)
    f.emplace_back(QString::fromLatin1(layerKeys[i]), &d.layers[i]);
  for (auto [k, p] : std::initializer_list<std::pair<const char *, QString *>>{
           {"B", &d.B}, {"DU", &d.DU}, {"FU", &d.FU}, {"DO", &d.DO}, {"D", &d.D}, {"BL", &d.BL}})
    f.emplace_back(QString::fromLatin1(k), p);
  return f;
}

} // namespace

void CKEZDoc::LoadLatestSetup() {
  if (loaded != 0 || kezAppState().documentCount != 1)
    return;
  if (profileInt(kLatestSetup, QStringLiteral("structure_name"), 0) != kezAppState().structureIndex)
    return;
  for (auto &[key, value] : setupFields(*this))
    *value = profileString(kLatestSetup, key);
}

void CKEZDoc::SaveLatestSetup() const {
  std::vector<std::pair<QString, QString>> values;
  for (auto &[key, value] : setupFields(const_cast<CKEZDoc &>(*this)))
    values.emplace_back(key, *value);
  values.emplace_back(QStringLiteral("structure_name"), QString::number(kezAppState().structureIndex));
  profileWriteStrings(kLatestSetup, values);
}

QByteArray CKEZDoc::Serialize() const {
  DocFileItems f;
  f.layers = layers;
  const std::pair<QString *, const QString *> strings[] = {{&f.DU, &DU},
                                                           {&f.FU, &FU},
                                                           {&f.ER, &ER},
                                                           {&f.impedanceUnit, &impedanceUnit},
                                                           {&f.lengthUnit, &lengthUnit},
                                                           {&f.resistivityUnit, &resistivityUnit},
                                                           {&f.P, &P},
                                                           {&f.E, &E},
                                                           {&f.F, &F},
                                                           {&f.H, &H},
                                                           {&f.Z0, &Z0},
                                                           {&f.W, &W},
                                                           {&f.H2, &H},
                                                           {&f.HU, &HU},
                                                           {&f.TAND, &TAND},
                                                           {&f.RGH, &RGH},
                                                           {&f.MSAT, &MSAT},
                                                           {&f.MREM, &MREM},
                                                           {&f.TANM, &TANM},
                                                           {&f.S, &S},
                                                           {&f.K, &K},
                                                           {&f.Zo, &Zo},
                                                           {&f.Ze, &Ze},
                                                           {&f.B, &B},
                                                           {&f.D, &D},
                                                           {&f.DO, &DO}};
  for (auto [to, from] : strings)
    *to = *from;
  // The application's own store step writes the index a second time.
  f.index1 = f.index2 = kezAppState().structureIndex;
  f.output = outputLines;
  return WriteDocFile(f);
}

bool CKEZDoc::Serialize(const QByteArray &bytes) {
  DocFileItems f;
  if (!ReadDocFile(std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(bytes.constData()),
                                            static_cast<std::size_t>(bytes.size())),
                   f))
    return false;
  // Committed only now that every item has been read.
  layers = f.layers;
  const std::pair<QString *, QString *> strings[] = {{&DU, &f.DU},
                                                     {&FU, &f.FU},
                                                     {&ER, &f.ER},
                                                     {&impedanceUnit, &f.impedanceUnit},
                                                     {&lengthUnit, &f.lengthUnit},
                                                     {&resistivityUnit, &f.resistivityUnit},
                                                     {&P, &f.P},
                                                     {&E, &f.E},
                                                     {&F, &f.F},
                                                     {&Z0, &f.Z0},
                                                     {&W, &f.W},
                                                     {&H, &f.H2},
                                                     {&HU, &f.HU},
                                                     {&TAND, &f.TAND},
                                                     {&RGH, &f.RGH},
                                                     {&MSAT, &f.MSAT},
                                                     {&MREM, &f.MREM},
                                                     {&TANM, &f.TANM},
                                                     {&S, &f.S},
                                                     {&K, &f.K},
                                                     {&Zo, &f.Zo},
                                                     {&Ze, &f.Ze},
                                                     {&B, &f.B},
                                                     {&D, &f.D},
                                                     {&DO, &f.DO}};
  for (auto [to, from] : strings)
    *to = *from;
  // Both stored index words set the structure; the second (the application's) wins.
  kezAppState().structureIndex = ClampStructureIndex(f.index1);
  kezAppState().structureIndex = ClampStructureIndex(f.index2);
  outputLines.append(f.output);
  loaded = 1;
  return true;
}

bool CKEZDoc::OnOpenDocument(const QString &path) {
  QByteArray bytes;
  // Documents are a few kilobytes; a file beyond this is no document and is not read whole. Only
  // regular files are read, and the bound holds for the bytes read (a device has no size).
  constexpr std::size_t kMaxFileBytes = std::size_t{64} << 20;
  std::string contents;
  if (platform::ReadBoundedFile(QFile::encodeName(path).toStdString(), kMaxFileBytes, contents) ==
      platform::ReadStatus::kOk)
    bytes = QByteArray(contents.data(), static_cast<qsizetype>(contents.size()));
  if (bytes.isEmpty() || !Serialize(bytes)) {
    uiShow(UiBoxKind::Error, guiMessage(common::msgkey::kGuiBadDocument, {QDir::toNativeSeparators(path)}));
    return false;
  }
  filePath_ = path;
  modified_ = false;
  return true;
}

bool CKEZDoc::OnSaveDocument(const QString &path) {
  const auto v = views();
  if (!v.empty())
    v.front()->UpdateData(true);
  const QByteArray text = Serialize();
  if (!platform::WriteFileAtomically(QFile::encodeName(path).toStdString(),
                                     {text.constData(), size_t(text.size())})) {
    uiShow(UiBoxKind::Error, guiMessage(common::msgkey::kGuiCannotWrite, {QDir::toNativeSeparators(path)}));
    return false;
  }
  filePath_ = path;
  modified_ = false;
  return true;
}

void CKEZDoc::OnCloseDocument() {
  if (closed_)
    return;
  SaveLatestSetup();
  closed_ = true;
  const int32_t before = kezAppState().documentCount--;
  if (before == 1)
    connection_->SendLine(QStringLiteral("QUIT"));
}

QByteArray CKEZDoc::outputText() const {
  QByteArray text;
  for (const QString &line : outputLines) {
    const QString t = line.trimmed();
    if (t.isEmpty())
      continue;
    text += t.toLatin1();
    text += "\r\n";
  }
  return text;
}

bool CKEZDoc::writeOutputText(const QString &path) const {
  const QByteArray text = outputText();
  if (!platform::WriteFileAtomically(QFile::encodeName(path).toStdString(),
                                     {text.constData(), size_t(text.size())})) {
    uiShow(UiBoxKind::Error, guiMessage(common::msgkey::kGuiCannotWrite, {QDir::toNativeSeparators(path)}));
    return false;
  }
  return true;
}

void CKEZDoc::OnSaveOutputAsText() {
  const QString path = uiSaveFileName(QStringLiteral("Save Output As a Text"), QStringLiteral("output.txt"),
                                      QStringLiteral("*.txt (*.*)"));
  if (!path.isEmpty())
    writeOutputText(path);
}

QString CKEZDoc::title() const {
  if (!filePath_.isEmpty())
    return QFileInfo(filePath_).fileName();
  return QString();
}

void CKEZDoc::addView(CKezView *view) { views_.emplace_back(view); }

void CKEZDoc::removeView(CKezView *view) {
  std::erase_if(views_, [view](const QPointer<CKezView> &p) { return p.isNull() || p.data() == view; });
}

std::vector<CKezView *> CKEZDoc::views() const {
  std::vector<CKezView *> out;
  for (const auto &p : views_)
    if (!p.isNull())
      out.push_back(p.data());
  return out;
}

} // namespace kez
