// vantorctl: shows what the instrument link reads and does, from the command line.
#include "platform/repeat_counter.h"
#include "tools/cli.h"
#include "vantor.h"
#include "vantor/instdef.h"
#include "vantor/instruments.h"
#include "vantor/link_settings.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

const tools::CommandLine
    kCommandLine("vantorctl",
                 "usage: vantorctl defs FILE\n"
                 "       vantorctl connect nwa|supply|meter|dmm NAME ADDR --defs FILE\n"
                 "       vantorctl read supply|meter|dmm NAME ADDR [CHANNEL] --defs FILE\n"
                 "       vantorctl probe [--lib PATH] NAME ADDR [--ports 1|2] [--cycles N]\n",
                 {{"--defs", true}, {"--lib", true}, {"--ports", true}, {"--cycles", true}});

int usage() { return kCommandLine.Usage(); }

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
  if (!kCommandLine.InputReadable(defs))
    return tools::kExitFailed;
  vantor::LoadInstrumentDefinitionsWithNotices(defs.c_str());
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
  if (!kCommandLine.InputReadable(defs))
    return tools::kExitFailed;
  using namespace vantor;
  LoadInstrumentDefinitionsWithNotices(defs.c_str());
  double value = 0;
  bool connected = false;
  int result = -1;
  if (kind == kKindPowerSupply) {
    CPowerSupply supply(args[1], address);
    connected = supply.IsConnected();
    result = connected ? supply.SupplyReadVoltage(channel, value) : -1;
  } else if (kind == kKindPowerMeter) {
    CPowerMeter meter(args[1], address);
    connected = meter.IsConnected();
    result = connected ? meter.ReadPower(value) : -1;
  } else {
    CSimpleInstrument dmm(args[1], address);
    connected = dmm.IsConnected();
    result = connected ? dmm.MeterReadVoltage(value) : -1;
  }
  if (result == 0) {
    std::printf("%.6g\n", value);
  } else {
    std::printf("failed\n");
    if (!connected)
      std::fprintf(stderr, "vantorctl: no %s named %s answers at address %d on the bus\n", args[0].c_str(),
                   args[1].c_str(), address);
    else
      std::fprintf(stderr, "vantorctl: %s at address %d did not give a reading (status %d)\n",
                   args[1].c_str(), address, result);
  }
  FreeInstrumentDefinitions();
  return result == 0 ? 0 : tools::kExitFailed;
}

// The lines the loader passed over, overrode or could not pair, each as "FILE:LINE: Error: " with
// the reason, the line (tabs as blanks) and a caret; of many of one kind the first ten, then how
// many more.
void reportPassedOver(const std::string &file, const std::vector<vantor::DefinitionNote> &notes) {
  platform::RepeatCounter repeats;
  for (const vantor::DefinitionNote &n : notes) {
    const std::string why = vantor::DefinitionNoteText(n);
    if (repeats.HoldBack(n.kind, why.substr(0, why.find(';'))))
      continue;
    const std::string front = file + ":" + std::to_string(n.line) + ": Error: ";
    std::string echo = n.text;
    std::replace(echo.begin(), echo.end(), '\t', ' ');
    std::fprintf(stderr, "%s%s\n%s%s\n%s^\n", front.c_str(), why.c_str(), front.c_str(), echo.c_str(),
                 front.c_str());
  }
  for (const platform::RepeatCounter::HeldBack &h : repeats.Take())
    std::fprintf(stderr, "Not shown: %d more of the message '%s'\n", h.count, h.sample.c_str());
}

int runDefs(const std::vector<std::string> &args) {
  if (args.size() != 1)
    return usage();
  if (!kCommandLine.InputReadable(args[0]))
    return tools::kExitFailed;
  using namespace vantor;
  std::vector<DefinitionNote> notes;
  const int result = LoadInstrumentDefinitions(args[0].c_str(), &notes);
  std::printf("loaded: %d\n", result);
  const InstrumentStore &store = instrumentStore();
  const bool empty = store.instruments.empty();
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
  reportPassedOver(args[0], notes);
  if (empty) {
    std::fprintf(stderr, "vantorctl: %s defines no instrument\n", args[0].c_str());
    return tools::kExitFailed;
  }
  return notes.empty() ? 0 : tools::kExitFailed;
}

// The exports of a loaded libvantor.so.
struct LinkExports {
  int (*RegisterNwa)(const char *, int) = nullptr;
  GetVNANopProc GetVNANop = nullptr;
  GetVNADataProc GetVNAData = nullptr;
  int (*SetStartCycle)(int) = nullptr;
  int (*DisableNwa)() = nullptr;
  int (*SetFrequency)(int, int, int, int, int) = nullptr;
};

template <class F> bool resolve(void *lib, const char *name, F &out) {
  out = reinterpret_cast<F>(::dlsym(lib, name));
  if (out == nullptr)
    std::fprintf(stderr, "vantorctl: %s is not exported by the library\n", name);
  return out != nullptr;
}

// Takes "OPTION VALUE" out of args; false when the option has no value.
bool takeOption(std::vector<std::string> &args, const std::string &option, std::string &value) {
  for (std::size_t i = 0; i < args.size(); ++i)
    if (args[i] == option) {
      if (i + 1 >= args.size())
        return false;
      value = args[i + 1];
      args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
      return true;
    }
  return true;
}

constexpr int kMaxCycles = 1000;

int runProbe(std::vector<std::string> args) {
  std::string lib = VANTOR_DEFAULT_LIB;
  std::string portsText = "1";
  std::string cyclesText = "1";
  int address = 0;
  int ports = 1;
  int cycles = 1;
  if (!takeOption(args, "--lib", lib) || !takeOption(args, "--ports", portsText) ||
      !takeOption(args, "--cycles", cyclesText) || args.size() != 2 ||
      !parseInt(args[1], 0, kMaxAddress, address) || !parseInt(portsText, 1, 2, ports) ||
      !parseInt(cyclesText, 1, kMaxCycles, cycles))
    return usage();
  void *handle = ::dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "vantorctl: cannot load %s: %s\n", lib.c_str(), ::dlerror());
    return 1;
  }
  LinkExports x;
  if (!resolve(handle, "RegisterNwa", x.RegisterNwa) || !resolve(handle, "GetVNANop", x.GetVNANop) ||
      !resolve(handle, "GetVNAData", x.GetVNAData) || !resolve(handle, "SetStartCycle", x.SetStartCycle) ||
      !resolve(handle, "DisableNwa", x.DisableNwa) || !resolve(handle, "SetFrequency", x.SetFrequency)) {
    ::dlclose(handle);
    return 1;
  }
  bool ok = true;
  const int registered = x.RegisterNwa(args[0].c_str(), address);
  std::printf("register: %d\n", registered);
  ok = ok && registered == 1;
  if (!ok) {
    // Say what the library could not find: its settings file, the DataFile entry or the file.
    const std::optional<std::string> defs = vantor::DefinitionFilePath();
    if (!defs)
      std::fprintf(stderr,
                   "vantorctl: the link finds no definition file: %s has no DataFile in [VNASettings] (see "
                   "docs/vantor.md)\n",
                   vantor::LinkSettingsPath().c_str());
    else if (!kCommandLine.InputReadable(*defs))
      std::fprintf(stderr, "vantorctl: the link's definition file (DataFile in %s) cannot be read\n",
                   vantor::LinkSettingsPath().c_str());
    else
      std::fprintf(stderr, "vantorctl: no analyser %s answers at address %d (definitions: %s)\n",
                   args[0].c_str(), address, defs->c_str());
  }
  const int points = x.GetVNANop();
  std::printf("nop: %d\n", points);
  ok = ok && points >= 1;
  static const char *const kBlocks[] = {"S11", "S12", "S21", "S22"};
  for (int cycle = 0; ok && cycle < cycles; ++cycle) {
    x.SetStartCycle(1);
    const auto n = static_cast<std::size_t>(points);
    const std::size_t blocks = ports == 2 ? 4 : 1;
    std::vector<float> freq(n), re(blocks * n), im(blocks * n);
    const int result = x.GetVNAData(points, ports, freq.data(), re.data(), im.data());
    std::printf("data: %d\n", result);
    ok = result == 0;
    for (std::size_t b = 0; ok && b < blocks; ++b)
      for (std::size_t i = 0; i < n; ++i)
        std::printf("%s %g %g %g\n", kBlocks[b], static_cast<double>(freq[i]),
                    static_cast<double>(re[b * n + i]), static_cast<double>(im[b * n + i]));
  }
  std::printf("disable: %d\n", x.DisableNwa());
  ::dlclose(handle);
  return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
  if (int status = 0; !kCommandLine.Check(argc, argv, status))
    return status;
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
  if (command == "probe")
    return runProbe(args);
  return kCommandLine.UsageError("unknown command " + command);
}
