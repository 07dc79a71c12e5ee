// The node-voltage-probe file and the probe tables: opening, creating, closing, the frequency
// section, loading the circuit records, and the circuit queries and lists.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "common/files/file_block.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/services/beside_files.h"
#include "engine/datamgr/dm_report.h"
#include "engine/datamgr/probes/vp_file.h"
#include "engine/datamgr/probes/vp_probe.h"
#include "engine/include/qjeng.h"
#include "engine/network/port_coding.h"
#include "platform/safe_file.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

constexpr std::string_view kModule = "vpfile";
constexpr int32_t kNextFreeAt = 4;
constexpr int32_t kSlotsAt = 8;
constexpr int32_t kSlotBytes = 8;
constexpr int32_t kTableHead = 16;
constexpr int32_t kTableEntryBytes = 12;
constexpr int64_t kComplexBytes = 16;

ProbeState gProbes;

void PutI32(char *p, int32_t value) {
  auto v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i, v >>= 8)
    p[i] = static_cast<char>(v & 0xffu);
}

// A breach of the format: reported once, the open fails.
bool Breach(int32_t line, std::string_view what, int64_t value) {
  dm::DmReport(kModule, line, common::kSevError, mk::kPortDataOutside, std::string(what),
               static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)));
  return false;
}

// A NUL-terminated text of a fixed field, cut at the field when no NUL ends it.
std::string FieldText(const char *p, int32_t field) {
  const void *nul = std::memchr(p, 0, static_cast<size_t>(field));
  const size_t n = nul != nullptr ? static_cast<size_t>(static_cast<const char *>(nul) - p)
                                  : static_cast<size_t>(field - 1);
  return std::string(p, n);
}

constexpr std::string_view kWhat = "probe file";

// Removes the probe file of that name when it is one the engine wrote; a file of the user's, a
// link, a folder or a missing file stay as they are.
void RemoveOurs(const std::string &name) {
  if (!name.empty() && StandingAt(name, VpFileIsOurs, kVpDataStart) == BesideStanding::kOurs)
    ::unlink(name.c_str());
}

// Extents [begin, end) of two sections overlap.
bool Overlap(int64_t b1, int64_t e1, int64_t b2, int64_t e2) { return b1 < e2 && b2 < e1; }

bool LoadRecords(VpFile &f, std::vector<VpRecord> &out);

} // namespace

namespace {
constexpr uint8_t kVpVersionsAbove = 16;
} // namespace

bool VpFileIsOurs(std::string_view head, bool whole) {
  if (head.size() < static_cast<size_t>(kVpDataStart) || head[0] == 0 ||
      static_cast<uint8_t>(head[0]) >= kVpVersionsAbove || head[1] != 0 || head[2] != 0 || head[3] != 0)
    return false;
  const int32_t nextFree = VpGetI32(head.data() + kNextFreeAt);
  return nextFree >= kVpDataStart && (!whole || nextFree <= static_cast<int32_t>(head.size()));
}

ProbeState &probeState() { return gProbes; }

int32_t VpGetI32(const char *p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | static_cast<uint8_t>(p[i]);
  return static_cast<int32_t>(v);
}

double VpGetF64(const char *p) {
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i)
    bits = (bits << 8) | static_cast<uint8_t>(p[i]);
  double v = 0.0;
  std::memcpy(&v, &bits, 8);
  return v;
}

bool VpSameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string vpFileName() {
  const common::FileBlk &fb = common::fileBlk();
  std::string base = common::WrkBaseName(fb.workName);
  if (base.empty())
    return {};
  // Under a run the circuit's directory is current: a directory goes in front only when absolute.
  const std::string dir = !fb.directory.empty() && fb.directory.front() == '/' ? fb.directory : std::string();
  return dir + base + ".vp";
}

VpFile::~VpFile() {
  if (fd_ >= 0)
    ::close(fd_);
}

int32_t VpFile::Open(bool create) {
  if (created_)
    return 1;
  if (fd_ < 0) {
    if (name_.empty())
      return 0;
    fd_ = ::open(name_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) {
      if (!create || errno != ENOENT)
        return 0;
      image_.assign(kVpDataStart, '\0');
      image_[0] = static_cast<char>(kVpVersion);
      PutI32(image_.data() + kNextFreeAt, kVpDataStart);
      std::copy_n(image_.begin(), kVpHeaderBytes, header_.begin());
      created_ = true;
      size_ = kVpDataStart;
      if (!Flush()) {
        created_ = false;
        image_.clear();
        return 0;
      }
      return -1;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd_);
      fd_ = -1;
      return 0;
    }
    size_ = st.st_size;
  }
  if (!Read(0, header_.data(), kVpHeaderBytes) || !CheckHeader() || !ReadTable()) {
    ::close(fd_);
    fd_ = -1;
    return 0;
  }
  return 1;
}

bool VpFile::CheckHeader() {
  if (static_cast<uint8_t>(header_[0]) != kVpVersion)
    return false;
  const int32_t next = VpGetI32(header_.data() + kNextFreeAt);
  if (next < kVpDataStart || next > std::max<int64_t>(size_, kVpDataStart))
    return Breach(__LINE__, "probe file next free offset", next);
  std::vector<int32_t> seen;
  for (int32_t s = 0; s < kVpSlots; ++s) {
    const char *slot = header_.data() + kSlotsAt + s * kSlotBytes;
    if (slot[0] == 0)
      continue;
    const int32_t at = VpGetI32(slot + 4);
    if (at < kVpDataStart || at >= size_ || std::find(seen.begin(), seen.end(), at) != seen.end())
      return Breach(__LINE__, "probe file section offset", at);
    seen.push_back(at);
  }
  return true;
}

bool VpFile::ReadTable() {
  table_.clear();
  frequencyCount_ = 0;
  const int32_t at = Section(kVpCircuitTable);
  if (at < 0)
    return true;
  char head[kTableHead];
  if (!Read(at, head, kTableHead))
    return Breach(__LINE__, "probe circuit table", at);
  const int32_t n = VpGetI32(head), nf = VpGetI32(head + 4);
  const int64_t tableEnd = at + kTableHead + static_cast<int64_t>(n) * kTableEntryBytes;
  if (n < 0 || tableEnd > size_)
    return Breach(__LINE__, "probe circuit count", n);
  const int32_t freqAt = Section(kVpFrequencies);
  if (nf < 0 || (freqAt >= 0 && freqAt + 8 * static_cast<int64_t>(nf) > size_))
    return Breach(__LINE__, "probe frequency count", nf);
  if (freqAt >= 0 && Overlap(freqAt, freqAt + 8 * static_cast<int64_t>(nf), at, tableEnd))
    return Breach(__LINE__, "probe file section offset", freqAt);
  std::vector<char> raw(static_cast<size_t>(n) * kTableEntryBytes);
  if (!raw.empty() && !Read(at + kTableHead, raw.data(), static_cast<int64_t>(raw.size())))
    return Breach(__LINE__, "probe circuit table", at);
  for (int32_t i = 0; i < n; ++i) {
    const char *e = raw.data() + static_cast<size_t>(i) * kTableEntryBytes;
    const TableEntry t{VpGetI32(e), VpGetI32(e + 4), VpGetI32(e + 8)};
    if (t.ports < 0 || t.ports > kVpMaxPorts)
      return Breach(__LINE__, "probe circuit ports", t.ports);
    const int64_t bytes = static_cast<int64_t>(t.nodes) * (4 + kComplexBytes * nf * t.ports) +
                          static_cast<int64_t>(nf) * (4 + kComplexBytes * t.ports * t.ports);
    if (t.nodes < 0 || t.offset < kVpDataStart || t.offset + bytes > size_)
      return Breach(__LINE__, "probe circuit block", i + 1);
    table_.push_back(t);
  }
  frequencyCount_ = nf;
  return true;
}

bool VpFile::Close() {
  const bool ok = !dirty_ || Flush();
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = -1;
  created_ = false;
  image_.clear();
  return ok;
}

bool VpFile::Read(int64_t offset, void *to, int64_t n) const {
  if (offset < 0 || n < 0 || offset > size_ || n > size_ - offset)
    return false;
  if (n == 0)
    return true;
  if (created_) {
    std::memcpy(to, image_.data() + offset, static_cast<size_t>(n));
    return true;
  }
  if (fd_ < 0)
    return false;
  auto *p = static_cast<char *>(to);
  while (n > 0) {
    const ssize_t got = ::pread(fd_, p, static_cast<size_t>(n), offset);
    if (got <= 0)
      return false;
    p += got;
    offset += got;
    n -= got;
  }
  return true;
}

int32_t VpFile::Section(int8_t key) const {
  for (int32_t s = 0; s < kVpSlots; ++s) {
    const char *slot = header_.data() + kSlotsAt + s * kSlotBytes;
    if (static_cast<int8_t>(slot[0]) == key)
      return VpGetI32(slot + 4);
  }
  return -1;
}

bool VpFile::AddSection(int8_t key, std::span<const char> data) {
  if (key == 0 || Section(key) >= 0)
    return false;
  int32_t free = -1;
  for (int32_t s = 0; s < kVpSlots && free < 0; ++s)
    if (header_[static_cast<size_t>(kSlotsAt + s * kSlotBytes)] == 0)
      free = s;
  const int32_t at = VpGetI32(header_.data() + kNextFreeAt);
  if (free < 0 || static_cast<int64_t>(at) + static_cast<int64_t>(data.size()) > INT32_MAX)
    return false;
  if (!created_) {
    // A file opened to read becomes an image of its own to be written whole.
    std::string whole;
    if (platform::ReadBoundedFile(name_, static_cast<size_t>(size_), whole) != platform::ReadStatus::kOk)
      return false;
    image_ = std::move(whole);
    created_ = true;
    ::close(fd_);
    fd_ = -1;
  }
  const std::string before = image_;
  const std::array<char, kVpHeaderBytes> headerBefore = header_;
  char *slot = header_.data() + kSlotsAt + free * kSlotBytes;
  slot[0] = static_cast<char>(key);
  PutI32(slot + 4, at);
  PutI32(header_.data() + kNextFreeAt, at + static_cast<int32_t>(data.size()));
  image_.resize(std::max(image_.size(), static_cast<size_t>(at) + data.size()), '\0');
  std::copy(data.begin(), data.end(), image_.begin() + at);
  std::copy(header_.begin(), header_.end(), image_.begin());
  size_ = static_cast<int64_t>(image_.size());
  if (Flush())
    return true;
  image_ = before;
  header_ = headerBefore;
  size_ = static_cast<int64_t>(image_.size());
  return false;
}

bool VpFile::Flush() {
  // Only over a probe file of ours; a file of the user's, a link or a folder stays as it is.
  dirty_ = !MayWriteBeside(name_, kWhat, VpFileIsOurs, kVpDataStart, common::kSevWarning) ||
           !platform::WriteFileAtomically(name_, image_);
  return !dirty_;
}

namespace {

bool LoadRecords(VpFile &f, std::vector<VpRecord> &out) {
  out.clear();
  const int32_t at = f.Section(kVpCircuitRecords);
  if (at < 0)
    return true;
  char word[4];
  if (!f.Read(at, word, 4))
    return Breach(__LINE__, "probe circuit records", at);
  const int32_t count = VpGetI32(word);
  if (count < 0 || static_cast<int64_t>(count) * kVpRecordBytes > f.size() - at - 4)
    return Breach(__LINE__, "probe circuit records", count);
  int64_t pos = at + 4;
  for (int32_t i = 0; i < count; ++i) {
    char fixed[kVpRecordBytes];
    if (!f.Read(pos, fixed, kVpRecordBytes))
      return Breach(__LINE__, "probe circuit record", i);
    VpRecord r;
    r.parent = VpGetI32(fixed);
    r.definitionId = VpGetI32(fixed + 4);
    r.subtreeFirst = VpGetI32(fixed + 8);
    r.shortName = FieldText(fixed + 12, kVpShortNameChars);
    r.pathName = FieldText(fixed + 12 + kVpShortNameChars, kVpPathNameChars);
    const char *rest = fixed + 12 + kVpShortNameChars + kVpPathNameChars;
    r.tableIndex = VpGetI32(rest);
    r.ownIndex = VpGetI32(rest + 4);
    r.portCount = VpGetI32(rest + 8);
    if (r.portCount < 0 || r.portCount > kVpMaxPorts)
      return Breach(__LINE__, "probe circuit ports", r.portCount);
    if (r.ownIndex != i)
      return Breach(__LINE__, "probe circuit record", r.ownIndex);
    pos += kVpRecordBytes;
    std::vector<char> nodes(static_cast<size_t>(8 * r.portCount));
    if (!nodes.empty() && !f.Read(pos, nodes.data(), static_cast<int64_t>(nodes.size())))
      return Breach(__LINE__, "probe circuit record", i);
    pos += static_cast<int64_t>(nodes.size());
    for (size_t k = 0; k < nodes.size(); k += 4)
      r.portNodes.push_back(VpGetI32(nodes.data() + k));
    if (r.portCount > 0) {
      PortCoding coding;
      const int32_t flag = common::errorWords().ErrFlag;
      CodePorts(r.portNodes, r.portCount, coding);
      if (common::errorWords().ErrFlag != flag)
        return Breach(__LINE__, "probe circuit ports", r.portCount);
      r.codedNodes.assign(coding.nodes.begin(), coding.nodes.begin() + coding.nd);
      const size_t nd = r.codedNodes.size();
      r.incidence.assign(nd * static_cast<size_t>(r.portCount), 0);
      for (int32_t p = 0; p < r.portCount; ++p)
        for (size_t k = 0; k < nd; ++k) {
          const int32_t node = r.codedNodes[k];
          const int32_t plus = r.portNodes[static_cast<size_t>(2 * p)];
          const int32_t minus = r.portNodes[static_cast<size_t>(2 * p + 1)];
          r.incidence[static_cast<size_t>(p) * nd + k] = (node == plus ? 1 : 0) - (node == minus ? 1 : 0);
        }
    }
    out.push_back(std::move(r));
  }
  // Section 3 must not run into sections 1 or 2.
  for (int8_t key : {kVpFrequencies, kVpCircuitTable}) {
    const int32_t other = f.Section(key);
    const int64_t end = key == kVpFrequencies
                            ? other + 8LL * f.frequencyCount()
                            : other + kTableHead + kTableEntryBytes * 1LL * f.table().size();
    if (other >= 0 && Overlap(at, pos, other, std::max<int64_t>(end, other + 1)))
      return Breach(__LINE__, "probe file section offset", at);
  }
  return true;
}

bool EnsureLoaded() { return gProbes.loaded || vpLoad() == 1; }

// The object for the file name, made when nothing is loaded, and opened; the circuit records are
// checked too, so that no open succeeds on a file that breaks the format.
int32_t OpenCurrent(bool create, std::vector<VpRecord> &records) {
  if (!gProbes.loaded || !gProbes.file)
    gProbes.file = std::make_unique<VpFile>(gProbes.fileName);
  const int32_t outcome = gProbes.file->Open(create);
  if (outcome == 1 && !LoadRecords(*gProbes.file, records)) {
    records.clear();
    gProbes.file->Close();
    gProbes.file.reset();
    gProbes.loaded = false;
    return 0;
  }
  return outcome;
}

void CopyName(char (&to)[QJENG_PROBE_NAME_CHARS], const std::string &from) {
  const size_t n = std::min(from.size(), static_cast<size_t>(QJENG_PROBE_NAME_CHARS - 1));
  std::memcpy(to, from.data(), n);
  std::memset(to + n, 0, QJENG_PROBE_NAME_CHARS - n);
}

} // namespace

void vpInit() {
  gProbes.records.clear();
  gProbes.fileName = vpFileName();
  if (gProbes.file)
    gProbes.file->Close();
  gProbes.file.reset();
  gProbes.loaded = false;
  RemoveOurs(gProbes.fileName);
  gProbes.closeCounter = 0;
}

int32_t vpIsOn() {
  gProbes.fileName = vpFileName();
  if ((circuitTable().probeSwitch & 1) == 0)
    return 0;
  return EnsureLoaded() ? 1 : 0;
}

int32_t vpCreate() {
  if (gProbes.file)
    gProbes.file->Close();
  gProbes.file = std::make_unique<VpFile>(gProbes.fileName);
  RemoveOurs(gProbes.fileName);
  if (gProbes.file->Open(true) == 0)
    return 0;
  gProbes.loaded = true;
  return 1;
}

int32_t vpOpenForRun() { return gProbes.closeCounter == 0 ? 0 : vpOpen(); }

int32_t vpOpen() {
  std::vector<VpRecord> checked;
  if (OpenCurrent(false, checked) != 1)
    return 0;
  gProbes.loaded = true;
  return 1;
}

int32_t vpLoad() {
  vpReset();
  std::vector<VpRecord> records;
  if (OpenCurrent(false, records) != 1)
    return 0;
  gProbes.records = std::move(records);
  gProbes.loaded = true;
  return 1;
}

void vpReset() { gProbes.closeCounter = 0; }

int32_t vpClose() {
  if (gProbes.file) {
    if (gProbes.loaded)
      gProbes.file->Close();
    gProbes.file.reset();
  }
  gProbes.loaded = false;
  return ++gProbes.closeCounter;
}

int32_t vpPutFrequencies(int32_t count, std::span<const double> values) {
  if (!gProbes.file || !gProbes.file->IsOpen() || count < 0 || static_cast<size_t>(count) > values.size() ||
      count > (INT32_MAX - kVpDataStart) / 8)
    return 0;
  std::vector<char> data(static_cast<size_t>(count) * 8);
  for (int32_t i = 0; i < count; ++i) {
    uint64_t bits = 0;
    std::memcpy(&bits, &values[static_cast<size_t>(i)], 8);
    for (int b = 0; b < 8; ++b, bits >>= 8)
      data[static_cast<size_t>(8 * i + b)] = static_cast<char>(bits & 0xffu);
  }
  return gProbes.file->AddSection(kVpFrequencies, data) ? 1 : 0;
}

const char *vpCurCktName() {
  if (!EnsureLoaded() || gProbes.records.empty())
    return nullptr;
  return gProbes.records.back().shortName.c_str();
}

int32_t vpCktIndex(const std::string &name) {
  if (!EnsureLoaded())
    return -1;
  for (const VpRecord &r : gProbes.records)
    if (VpSameName(r.pathName, name))
      return r.ownIndex;
  return -1;
}

const char *vpCktName(const std::string &name) {
  const int32_t i = vpCktIndex(name);
  return i < 0 ? nullptr : gProbes.records[static_cast<size_t>(i)].shortName.c_str();
}

int32_t vpCktAttr(const std::string &name) {
  if (!EnsureLoaded())
    return -1;
  for (const VpRecord &r : gProbes.records)
    if (VpSameName(r.pathName, name))
      return r.portCount;
  return 0;
}

std::vector<int32_t> vpCktNodes(const std::string &name) {
  if (!EnsureLoaded())
    return {};
  const int32_t i = vpCktIndex(name);
  if (i < 0)
    return {0};
  const VpRecord &r = gProbes.records[static_cast<size_t>(i)];
  const auto &table = gProbes.file->table();
  if (r.tableIndex < 1 || static_cast<size_t>(r.tableIndex) > table.size())
    return {0};
  const VpFile::TableEntry &e = table[static_cast<size_t>(r.tableIndex - 1)];
  std::vector<char> raw(static_cast<size_t>(e.nodes) * 4);
  if (!raw.empty() && !gProbes.file->Read(e.offset, raw.data(), static_cast<int64_t>(raw.size()))) {
    dm::DmReport(kModule, __LINE__, common::kSevWarning, mk::kDmText,
                 "Unable to load nodes[" + std::to_string(r.tableIndex) + "]");
    return {0};
  }
  std::vector<int32_t> out{e.nodes};
  for (size_t k = 0; k < raw.size(); k += 4)
    out.push_back(VpGetI32(raw.data() + k));
  return out;
}

int32_t vpCircuitList(const char *circuit, ProbeCircuitList *record) {
  if (!EnsureLoaded())
    return 0;
  ProbeCircuitList &list = gProbes.list;
  list = ProbeCircuitList{};
  const std::vector<VpRecord> &recs = gProbes.records;
  const auto add = [&](const VpRecord &r) {
    if (list.count >= QJENG_PROBE_CIRCUITS)
      return;
    CopyName(list.pathNames[list.count], r.pathName);
    CopyName(list.shortNames[list.count], r.shortName);
    ++list.count;
  };
  if (circuit == nullptr) {
    for (const VpRecord &r : recs)
      if (r.parent == -1)
        add(r);
  } else {
    const std::string name(circuit, strnlen(circuit, QJENG_PROBE_NAME_CHARS));
    const auto x = std::find_if(recs.rbegin(), recs.rend(), [&](const VpRecord &r) {
      return VpSameName(r.shortName, name) && VpSameName(r.pathName, name);
    });
    if (x != recs.rend())
      for (const VpRecord &r : recs)
        if (r.ownIndex >= x->subtreeFirst && r.ownIndex <= x->ownIndex &&
            !VpSameName(r.shortName, r.pathName))
          add(r);
  }
  if (record != nullptr)
    *record = list;
  return 1;
}

} // namespace qjeng
