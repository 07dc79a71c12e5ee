// Node-voltage-probe data: the probe file of the loaded circuit (the analysed frequencies, the
// circuit hierarchy with the port nodes of every instance, and per circuit and frequency its port
// matrix and the transfer of its port voltages to its stored nodes), the probe tables loaded from
// it, the queries on them and the two probe computations. The file, its open and close, its
// frequency list and the circuit list are declared in engine/core/seams/results.h for the floors
// below; this header adds what the results side itself uses.
//
// Every count, offset and name read from the file is checked against the file's size and the
// 23-port limit before use; a breach fails the open (outcome 0) with kPortDataOutside.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/include/qjeng.h"
#include "qjeng.h"

namespace qjeng {

// Layout of the probe file.
inline constexpr uint8_t kVpVersion = 1;
inline constexpr int32_t kVpHeaderBytes = 76;
inline constexpr int32_t kVpDataStart = 100;
inline constexpr int32_t kVpSlots = 8;
inline constexpr int8_t kVpFrequencies = 1;
inline constexpr int8_t kVpCircuitTable = 2;
inline constexpr int8_t kVpCircuitRecords = 3;
inline constexpr int32_t kVpShortNameChars = 9;
inline constexpr int32_t kVpPathNameChars = 12;
inline constexpr int32_t kVpRecordBytes = 45; // without the port nodes
inline constexpr int32_t kVpMaxPorts = 23;
inline constexpr int32_t kVpListedCircuits = 50;

// Little-endian words of the file, and the case-blind comparison of circuit names.
int32_t VpGetI32(const char *p);
double VpGetF64(const char *p);
bool VpSameName(std::string_view a, std::string_view b);

// The probe file name of the loaded circuit: its base name and ".vp", in its directory.
std::string vpFileName();

// Reads one file by the header's sections, on demand; writes go through the safe writer (the
// whole image of a file this process created).
class VpFile {
public:
  explicit VpFile(std::string name) : name_(std::move(name)) {}
  ~VpFile();
  VpFile(const VpFile &) = delete;
  VpFile &operator=(const VpFile &) = delete;

  // 1: an existing file with a valid header is open; -1 (only with create): a new file was made;
  // 0: the header or a section is invalid, or the file can be neither opened nor made. An open
  // object reads its header again.
  int32_t Open(bool create);
  // Writes the header back when it changed; false when that fails.
  bool Close();
  bool IsOpen() const { return fd_ >= 0 || created_; }

  // Reads n bytes at offset; false (nothing read) outside the file.
  bool Read(int64_t offset, void *to, int64_t n) const;
  // The data offset of the section with the key, -1 when there is none.
  int32_t Section(int8_t key) const;
  // Allocates a section of `bytes` in a free slot and writes `data` there; false when the section
  // exists, no slot is free or the write fails.
  bool AddSection(int8_t key, std::span<const char> data);

  // The circuit table (section 2): entry count, frequency count and per entry (from 1) port count,
  // stored-node count and block offset. Read and checked at the open.
  struct TableEntry {
    int32_t ports = 0, nodes = 0, offset = 0;
  };
  int32_t frequencyCount() const { return frequencyCount_; }
  const std::vector<TableEntry> &table() const { return table_; }
  int64_t size() const { return size_; }

private:
  bool CheckHeader();
  bool ReadTable();
  bool Flush();

  std::string name_;
  int fd_ = -1;
  bool created_ = false; // the image below is the whole file
  bool dirty_ = false;
  int64_t size_ = 0;
  std::string image_;
  std::array<char, kVpHeaderBytes> header_{};
  int32_t frequencyCount_ = 0;
  std::vector<TableEntry> table_;
};

// One circuit record of the hierarchy, with the coded connection nodes of an instance (the
// distinct nodes of the containing circuit its ports touch) and the node-by-port incidence.
struct VpRecord {
  int32_t parent = -1;
  int32_t definitionId = 0;
  int32_t subtreeFirst = 0;
  std::string shortName;
  std::string pathName;
  int32_t tableIndex = 0;
  int32_t ownIndex = 0;
  int32_t portCount = 0;
  std::vector<int32_t> portNodes;  // first, second node per port
  std::vector<int32_t> codedNodes; // distinct nodes, ground left out
  std::vector<int32_t> incidence;  // codedNodes.size() per port, port after port
};

// The probe state of the process: the file name, the open file, the loaded flag, the close
// counter and the tables.
struct ProbeState {
  std::string fileName;
  std::unique_ptr<VpFile> file;
  bool loaded = false;
  int32_t closeCounter = 0;
  std::vector<VpRecord> records;
  ProbeCircuitList list{};
};
ProbeState &probeState();

int32_t vpOpen();
int32_t vpLoad();
void vpReset();

// Queries (each loads the data first when nothing is loaded; names are compared case-blind).
const char *vpCurCktName();
int32_t vpCktIndex(const std::string &name);
const char *vpCktName(const std::string &name);
int32_t vpCktAttr(const std::string &name);
// Word 0 the stored-node count K, words 1..K the stored nodes; {0} for an unknown name; empty when
// nothing can be loaded.
std::vector<int32_t> vpCktNodes(const std::string &name);
// 0 when the probe (path names, first node, second node) is valid, negative otherwise.
int32_t vpValidateProbe(std::span<const std::string> path, int32_t nodeA, int32_t nodeB);

// One probe of the linear computation: its nodes, terminations and sources (ports from 1; a
// termination of form 1 names a reference circuit by its ownIndex in value, a source of form 1
// drives its port by a current) and the path of ownIndex positions, top circuit first.
struct ProbeTerm {
  int32_t port = 0;
  int32_t form = 0;
  std::complex<double> value;
};
struct ProbeSet {
  int32_t nodeA = 0, nodeB = 0;
  std::vector<ProbeTerm> terminations;
  std::vector<ProbeTerm> sources;
  std::vector<int32_t> path;
};
// Probe voltages at the frequencies (numbers from 0 in the order of section 1), set after set
// (L = frequencies per set) into re and im; 4e36 where the stored data could not be read.
void vpNodeVoltages(std::span<const ProbeSet> sets, std::span<const int32_t> frequencies, std::span<float> re,
                    std::span<float> im);

// The nonlinear computation: the probe's path names and nodes, and the harmonic-balance phasors
// (waveform w at line i at (w - 1) x stride + i) with the line frequencies in hertz. Writes one
// value per line; 1, or 0 when the data cannot be loaded.
struct ProbePath {
  std::vector<std::string> names;
  int32_t nodeA = 0, nodeB = 0;
};
struct ProbePhasors {
  std::span<const std::complex<double>> table;
  int32_t waveforms = 0;
  int32_t stride = 0;
  std::span<const double> lineFrequencies;
  std::span<std::complex<double>> out;
};
int32_t vpProbePhasors(const ProbePath &probe, const ProbePhasors &phasors);

} // namespace qjeng
