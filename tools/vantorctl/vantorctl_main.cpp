// vantorctl: shows what the instrument link reads and does, from the command line.
#include "vantor/instdef.h"
#include "vantor/instruments.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kUsageExit = 2;

int usage() {
  std::fputs("usage: vantorctl defs FILE\n"
             "       vantorctl connect nwa|supply|meter|dmm NAME ADDR --defs FILE\n"
             "       vantorctl read supply|meter|dmm NAME ADDR [CHANNEL] --defs FILE\n",
             stderr);
  return kUsageExit;
}

constexpr int kMaxAddress = 30;

bool parseInt(const std::string &text, int low, int high, int &out) {
  char *end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < low || v > high)
    return false;
  out = static_cast<int>(v);
  return true;
}

// Takes "--defs FILE" out of args; false when it is missing or given twice.
bool takeDefs(std::vector<std::string> &args, std::string &defs) {
  int found = 0;
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--defs") {
      defs = args[i + 1];
      args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
      ++found;
      --i;
    }
  return found == 1;
}

int kindOf(const std::string &name) {
  static const char *const names[] = {"nwa", "supply", "dmm", "meter"};
  for (int i = 0; i < 4; ++i)
    if (name == names[i])
      return i + 1;
  return -1;
}

int runConnect(std::vector<std::string> args) {
  std::string defs;
  int address = 0;
  if (!takeDefs(args, defs) || args.size() != 3 || kindOf(args[0]) < 1 ||
      !parseInt(args[2], 0, kMaxAddress, address))
    return usage();
  vantor::LoadInstrumentDefinitions(defs.c_str());
  int connected = 0;
  {
    const vantor::CInstrument instrument(args[1], kindOf(args[0]), address);
    connected = instrument.IsConnected();
  }
  std::printf("connected: %d\n", connected);
  vantor::FreeInstrumentDefinitions();
  return 0;
}

int runRead(std::vector<std::string> args) {
  std::string defs;
  int address = 0;
  int channel = 1;
  const int kind = args.empty() ? -1 : kindOf(args[0]);
  if (!takeDefs(args, defs) || args.size() < 3 || args.size() > 4 || kind < 2 ||
      !parseInt(args[2], 0, kMaxAddress, address) || (args.size() == 4 && !parseInt(args[3], 0, 99, channel)))
    return usage();
  using namespace vantor;
  LoadInstrumentDefinitions(defs.c_str());
  double value = 0;
  int result = -1;
  if (kind == kKindPowerSupply) {
    CPowerSupply supply(args[1], address);
    result = supply.IsConnected() ? supply.SupplyReadVoltage(channel, value) : -1;
  } else if (kind == kKindPowerMeter) {
    CPowerMeter meter(args[1], address);
    result = meter.IsConnected() ? meter.ReadPower(value) : -1;
  } else {
    CSimpleInstrument dmm(args[1], address);
    result = dmm.IsConnected() ? dmm.MeterReadVoltage(value) : -1;
  }
  if (result == 0)
    std::printf("%.6g\n", value);
  else
    std::printf("failed\n");
  FreeInstrumentDefinitions();
  return 0;
}

int runDefs(const std::vector<std::string> &args) {
  if (args.size() != 1)
    return usage();
  using namespace vantor;
  const int result = LoadInstrumentDefinitions(args[0].c_str());
  std::printf("loaded: %d\n", result);
  const InstrumentStore &store = instrumentStore();
  for (const auto &[name, entry] : store.instruments) {
    const char *kind = KindName(entry->kind);
    std::printf("%s %s %zu\n", kind != nullptr ? kind : "?", name.c_str(), entry->commands.size());
    for (const auto &[id, command] : entry->commands) {
      const char *keyword = CommandKeyword(id);
      std::printf("  %s %d \"%s\"", keyword != nullptr ? keyword : "?", id, command->text.c_str());
      for (int i = 0; i < command->slotCount; ++i)
        std::printf(" %d", command->slots[static_cast<std::size_t>(i)]);
      std::printf("\n");
    }
  }
  for (const auto &[alias, pair] : store.aliases)
    std::printf("%s -> %s [%s]\n", alias.c_str(), pair->definitionName.c_str(), pair->idText.c_str());
  FreeInstrumentDefinitions();
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2)
    return usage();
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "defs")
    return runDefs(args);
  if (command == "connect")
    return runConnect(args);
  if (command == "read")
    return runRead(args);
  return usage();
}
