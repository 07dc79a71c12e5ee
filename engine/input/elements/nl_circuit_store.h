// The nonlinear circuit store: while a file is read for a nonlinear analysis, or with probes, every
// circuit block keeps its name, ports, nonlinear devices, dev elements, bias elements and the names
// of its instances; closing a circuit renumbers its nodes (ports first), instancing one flattens its
// elements into the enclosing circuit under hierarchical names. Names cross as one integer per
// character ended by 0. With no store every operation does nothing: statuses 0, counts and
// positions 0, `nlckt_find_ports` -1.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/msgkeys.h"

namespace qjeng {

inline constexpr int32_t kStoreNoMemory = 2042;
inline constexpr int32_t kStorePortNotCoded = 60;
inline constexpr int32_t kStoreNoCircuit = 189;
inline constexpr int32_t kStoreGroundsDiffer = 190;
// More nodes than a block has terminals: the status is the key the port coding reports.
inline constexpr int32_t kStoreMapFull = common::msgkey::kOver23Terminals;
inline constexpr int32_t kStoreMaxNodes = 23;

// The DC start-up's table of one device: row count x entry count values, two index lists.
struct DeviceStateBlock {
  int32_t rows = 0;
  int32_t entries = 0;
  std::vector<int32_t> listA, listB;
  std::vector<double> valuesA, valuesB;
};

struct NlNameEntry {
  int32_t seq = 0;
  std::string name;
};

struct NlDeviceRecord {
  int32_t seq = 0;
  std::string name;
  int32_t position = 0;
  int32_t nameIndex = 0;
  int32_t modelKey = 0;
  int32_t nodeCount = 0;
  std::array<int32_t, 5> nodes{};
  std::array<int32_t, 5> mapped{};
  // A probe of a linear run (a current probe's short, a voltage probe's open), whose nodes the
  // block keeps as none of its terminals (nothing of such a run reads its current or voltage);
  // its mapped nodes stay 0.
  bool linearProbe = false;
  std::unique_ptr<DeviceStateBlock> state;
};

struct NlDevElementRecord {
  int32_t seq = 0;
  std::string name;
  int32_t position = 0;
  int32_t nameIndex = 0;
  int32_t modelKey = 0;
  int32_t nodeCount = 0;
  std::array<int32_t, 8> nodes{};
  std::array<int32_t, 8> mapped{};
};

struct NlBiasRecord {
  int32_t seq = 0;
  std::string name;
  int32_t position = 0;
  int32_t nameIndex = 0;
  std::array<int32_t, 2> nodes{};
  // 0 in a linear run, whose bias elements (resistors there) are no terminals of their block.
  std::array<int32_t, 2> mapped{};
};

struct NlCircuitRecord {
  std::string name;
  int32_t elementTotal = 0;
  int32_t position = 0;
  int32_t circuitNumber = 0;
  int32_t instantiations = 0;
  int32_t portCount = 0;
  int32_t nodeTotal = 0;
  std::vector<int32_t> portNodes;
  std::vector<NlDeviceRecord> devices;
  std::vector<NlDevElementRecord> devElements;
  std::vector<NlBiasRecord> biases;
  std::vector<NlNameEntry> names;
};

struct NlCircuitStore {
  std::vector<std::unique_ptr<NlCircuitRecord>> circuits;
  int32_t current = -1; // index of the current circuit, -1 for none
  bool closed = false;
  int32_t stateDevice = -1; // device whose state block is current (its owner), -1 for none
};

struct ElabWorkArrays {
  std::vector<double> a, b, c;
};

// The store; null when none exists.
NlCircuitStore *nlStore();
ElabWorkArrays &elabWorkArrays();

// --- writers
void nlckt_reset(int32_t create, int32_t &status);
void nlckt_new_circuit(int32_t &status);
void nlckt_add_element(int32_t code, int32_t nameIndex, int32_t position, int32_t nodeCount, int32_t modelKey,
                       int32_t &status);
void nlckt_close_circuit(int32_t &hasNonlinear, int32_t nameIndex, int32_t position, int32_t portCount,
                         int32_t &nodeTotal, std::span<int32_t> renumberMap, int32_t &status);
void nlckt_instantiate(int32_t &hasNonlinear, int32_t circuitNo, int32_t connection, int32_t instanceName,
                       int32_t mapSize, int32_t &nodeCounter, std::span<int32_t> instanceMap,
                       int32_t &status);
int32_t nlckt_find_ports(int32_t circuitNo, int32_t &hasNonlinear, int32_t &portCount,
                         std::span<int32_t> portNodes);

// --- queries of the current circuit
int32_t nlckt_device_count();
int32_t nlckt_device_count_c();
int32_t nlckt_dev_elem_count();
int32_t nlckt_bias_count();
int32_t nlckt_vi_item_count();
int32_t nlckt_name_count();
int32_t nlckt_circuit_number();
int32_t nlckt_port_count(int32_t &portCount);
int32_t nlckt_port_nodes(int32_t &portCount, std::span<int32_t> portNodes);
int32_t nlckt_device_get(int32_t seq, int32_t &modelKey, std::span<int32_t> nodes);
int32_t nlckt_device_pos(int32_t seq, int32_t &position);
int32_t nlckt_device_pos_by_key(int32_t modelKey);
int32_t nlckt_dev_elem_get(int32_t seq, std::span<int32_t> nodes);
int32_t nlckt_dev_elem_pos(int32_t seq, int32_t &position);
int32_t nlckt_bias_get(int32_t seq, std::span<int32_t> nodes);
void nlckt_device_name_ichr(int32_t seq, std::span<int32_t> text);
void nlckt_dev_elem_name_ichr(int32_t seq, std::span<int32_t> text);
void nlckt_bias_name_ichr(int32_t seq, std::span<int32_t> text);
int32_t nlckt_name_get(int32_t i, std::span<int32_t> text);
int32_t nlckt_has_shared_device();

// --- queries over all circuits (1-based)
int32_t nlckt_circuit_count();
void nlckt_circuit_info(int32_t i, std::span<int32_t> name, int32_t &position, int32_t &circuitNumber,
                        int32_t &isCurrent, int32_t &portCount, int32_t &distinctPortNodes,
                        std::span<int32_t> portNodes);
// The count of circuit i's renumbered nodes (ports first, then the nodes of its elements).
int32_t nlckt_circuit_node_total(int32_t i);
int32_t nlckt_circuit_device_count(int32_t i);
int32_t nlckt_circuit_dev_elem_count(int32_t i);
int32_t nlckt_circuit_bias_count(int32_t i);
void nlckt_circuit_device_get(int32_t i, int32_t j, std::span<int32_t> name, int32_t &position, int32_t &seq,
                              int32_t &nodeCount, std::span<int32_t> nodes, std::span<int32_t> mapped);
void nlckt_circuit_dev_elem_get(int32_t i, int32_t j, std::span<int32_t> name, int32_t &position,
                                int32_t &nodeCount, std::span<int32_t> nodes, std::span<int32_t> mapped);
void nlckt_circuit_bias_get(int32_t i, int32_t j, std::span<int32_t> name, int32_t &position, int32_t &seq,
                            std::span<int32_t> nodes, std::span<int32_t> mapped);
int32_t nlckt_select_top(int32_t &count);
int32_t nlckt_top_name_char(int32_t i, int32_t j);
void nlckt_max_port_nodes(int32_t &result);
void nlckt_build_name_list(int32_t &status);

// --- device state blocks and work arrays
int32_t nlckt_select_device_state(int32_t k);
void nlckt_state_setup(int32_t rows, int32_t entries, std::span<const int32_t> listA,
                       std::span<const int32_t> listB);
void nlckt_state_layout(int32_t &rows, int32_t &entries, std::span<int32_t> listA, std::span<int32_t> listB);
void nlckt_state_put(int32_t r, std::span<const double> valuesA, std::span<const double> valuesB);
void nlckt_state_get(int32_t r, std::span<double> valuesA, std::span<double> valuesB);
void nlckt_free_device_states();
void alloc_elab_work_arrays(int32_t n, int32_t m, int32_t r, int32_t &status);

// End of reading: the longest name of the current circuit against its limit (78 for subcircuit
// names, 68 for the rest); 0 when all fit, else its length with the kind (1 subcircuit, 2 device,
// 4 bias element, 3 a symbol) and the limit.
int32_t nlckt_check_names(int32_t &kind, int32_t &limit);
// The same check against the given limits: names of the circuit's name list against nameLimit,
// the others against otherLimit.
int32_t nlckt_check_names(int32_t nameLimit, int32_t otherLimit, int32_t &kind, int32_t &limit);

// The port terminal nodes of circuit `circuitNo` of the store from the compiled circuit: status 0,
// or -1 when the store does not know the circuit.
void GetElmNodes(int32_t circuitNo, std::span<int32_t> pairs, int32_t &portCount, int32_t &status);

// --- names and the circuit dump
// The hierarchical name of device `device` (or else dev element `devElement`) of the current circuit,
// blank-padded into text (80 characters); length the characters copied.
void ElmFullName(std::span<char> text, int32_t device, int32_t devElement, int32_t &length);
// The full name, then the parameter name from column c + 1 (c = name length + 2, at least 16, at
// most 80 - its length).
void ElmParName(std::span<char> text, int32_t device, int32_t devElement, std::string_view parameter);
// The terminal pairs of the nonlinear ports (device branches, then outer ports), filled by the
// elaboration.
std::vector<std::pair<int32_t, int32_t>> &nlPortPairs();
// The circuit dump, line by line, and the same written to the report unit.
std::vector<std::string> NlDumpLines();
void DumpNlCircuits();

} // namespace qjeng
