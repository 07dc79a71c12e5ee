// vantorctl: shows what the instrument link reads and does, from the command line.
#include "vantor/instdef.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kUsageExit = 2;

int usage() {
  std::fputs("usage: vantorctl defs FILE\n", stderr);
  return kUsageExit;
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
  return usage();
}
